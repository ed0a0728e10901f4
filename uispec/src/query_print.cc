#include "uispec/src/query_print.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "localize.h"
#include "mdlspec/devmode.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/common/query_message.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/form_tray.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/printer_info.h"
#include "uispec/src/user_paper.h"

namespace uispec {
namespace {

constexpr SHORT kAutomaticSource = 7;
constexpr UINT kNotInAnyTray = 3041;
constexpr UINT kSourceNotSupported = 3042;
constexpr UINT kNotInTray = 3043;
constexpr size_t kSourceRecordSize = 200;

// Trays that automatic selection leaves out: a standard or optional-tray
// source record with bit 0x40 at byte 24.
bool SkippedByAutomaticSelection(const ModelBinding* model, SHORT tray) {
    for (WORD id : {static_cast<WORD>(MI_PAPER_SOURCES), static_cast<WORD>(MI_OPTIONAL_TRAYS)}) {
        ModelAnswer a(model, id, 0, 3);
        // Steps through the answer record by record; Has ends the loop before a trailing piece
        // shorter than 200 bytes.
        for (uint64_t off = 0; a.Has(off, kSourceRecordSize); off += kSourceRecordSize)
            if (a.I16(off) == tray && (a.U8(off + 24) & 0x40)) return true;
    }
    return false;
}

// Whether the public part of the DEVMODE holds the field at `offset`: a
// caller's DEVMODE may be shorter than this system's, in a block of its own
// size, and a field it does not hold counts as absent.
bool Holds(const DEVMODEW* dm, size_t offset, size_t size) {
    // For example, dmPaperSize lies at offset 78 and takes 2 bytes, so dmSize must be at least 80.
    // dmFields is not consulted.
    return dm->dmSize >= offset + size;
}

// The job's paper: the output paper when the DEVMODE is the driver's and
// carries one, else dmPaperSize; 0 when the DEVMODE holds neither: a job
// without a paper has none to find in a tray. Nothing is read past dmSize +
// dmDriverExtra.
SHORT JobPaper(const DEVMODEW* dm) {
    const SHORT paper = Holds(dm, offsetof(DEVMODEW, dmPaperSize), sizeof(dm->dmPaperSize))
                            ? dm->dmPaperSize
                            : SHORT{0};
    // The private part is looked for at a fixed offset behind the full public part; with any other
    // dmSize that offset would point at different data.
    if (dm->dmSize != sizeof(DEVMODEW)) return paper;
    constexpr size_t kAt = sizeof(DEVMODEW) + offsetof(PrivateDevmode, outputPaperSize);
    if (static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra < kAt + sizeof(WORD)) return paper;
    const auto* bytes = reinterpret_cast<const BYTE*>(dm);
    // Another driver's private data may follow the public part, and without the signature its
    // bytes would pass for a paper id.
    if (std::memcmp(bytes + sizeof(DEVMODEW) + offsetof(PrivateDevmode, signature),
                    kPrivateDevmodeSignature, 4) != 0)
        return paper;
    WORD output = 0;
    std::memcpy(&output, bytes + kAt, sizeof output);
    return output ? static_cast<SHORT>(output) : paper;
}

// Returns FALSE on every path, so a caller can return its result directly. cchNeeded is set only
// when both modules load.
BOOL Refuse(DEVQUERYPRINT_INFO* info, UINT message, SHORT paper, SHORT media, SHORT source) {
    HANDLE printer = info->hPrinter;
    // Cleared first, so an early return for lack of driver data leaves an empty string and not old
    // buffer contents.
    if (info->pszErrorString && info->cchErrorString)
        std::memset(info->pszErrorString, 0, info->cchErrorString * sizeof(WCHAR));
    ModelSpecFile* image = pclscript::ReadDriverDataFile(printer);
    if (!image) return FALSE;
    HMODULE resources = pclscript::LoadDriverModule(printer, image, pclscript::kResourceLibrary);
    HMODULE library = pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary);
    if (resources && library) {
        ModelBinding model{library, image};
        CLocalize strings(resources);
        CUserPaper papers;
        // The folder comes from the model and has to be set before Load reads the papers.
        papers.SetFolderFromModel(&model);
        papers.Load();
        std::u16string paperName;
        GetPaperName(&paperName, &model, paper, &papers, &strings);
        // Id 0 stands for no name and gives an empty string, which still fills its place in the
        // message.
        auto text = [&](UINT id) {
            LString s;
            if (id) strings.LoadString(id, s);
            return std::u16string(s);
        };
        const std::u16string mediaName = text(static_cast<UINT>(GetMediaTypeNameId(&model, media)));
        const std::u16string sourceName = text(static_cast<UINT>(GetTrayNameId(&model, source)));
        const std::u16string format = text(message);
        // The formatter takes an int; a larger DWORD count would turn negative without this cap.
        const int size =
            static_cast<int>(info->cchErrorString > 0x7FFFFFFF ? 0x7FFFFFFF : info->cchErrorString);
        WCHAR* target = info->pszErrorString;
        DWORD needed = 0;
        // The arguments must match the inserts of each format text in number and order: paper and
        // media, source alone, or all three.
        if (message == kNotInAnyTray)
            pclscript::FormatQueryMessage(resources, target, size, &needed, format.c_str(),
                                          {paperName.c_str(), mediaName.c_str()});
        else if (message == kSourceNotSupported)
            pclscript::FormatQueryMessage(resources, target, size, &needed, format.c_str(),
                                          {sourceName.c_str()});
        else
            pclscript::FormatQueryMessage(
                resources, target, size, &needed, format.c_str(),
                {paperName.c_str(), mediaName.c_str(), sourceName.c_str()});
        info->cchNeeded = needed;
    }
    if (library) FreeLibrary(library);
    if (resources) FreeLibrary(resources);
    GlobalFree(image);
    return FALSE;
}

}  // namespace

BOOL QueryPrintJob(DEVQUERYPRINT_INFO* info) {
    if (!info || !info->pDevMode) return TRUE;
    FormTrayTable table(info->hPrinter);
    // Without a tray table there is nothing to contradict the job, so it may print.
    if (!table.Load() || table.count == 0) return TRUE;
    const DEVMODEW* dm = info->pDevMode;
    const SHORT paper = JobPaper(dm);
    // Absent fields: any media (0, which every tray takes), automatic
    // selection.
    const SHORT media = Holds(dm, offsetof(DEVMODEW, dmMediaType), sizeof(dm->dmMediaType))
                            ? static_cast<SHORT>(dm->dmMediaType)
                            : SHORT{0};
    const SHORT source = Holds(dm, offsetof(DEVMODEW, dmDefaultSource), sizeof(dm->dmDefaultSource))
                             ? dm->dmDefaultSource
                             : kAutomaticSource;
    if (source == kAutomaticSource) {
        ModelSpecFile* image = pclscript::ReadDriverDataFile(info->hPrinter);
        HMODULE library =
            image ? pclscript::LoadDriverModule(info->hPrinter, image, pclscript::kModelLibrary)
                  : nullptr;
        // A missing library is tolerated: no tray is then skipped and all entries are tested.
        ModelBinding model{library, image};
        bool fits = false;
        // Zero on either side matches anything. A job with paper 9 and media 0 fits a tray holding
        // paper 9 and media 4, but not one holding paper 1.
        for (DWORD i = 0; i < table.count && !fits; ++i) {
            const FormTrayEntry& e = table.entries[i];
            if (library && SkippedByAutomaticSelection(&model, e.trayId)) continue;
            if (e.paperId != 0 && paper != 0 && e.paperId != paper) continue;
            fits = e.mediaType == 0 || media == 0 || e.mediaType == media;
        }
        if (library) FreeLibrary(library);
        if (image) GlobalFree(image);
        return fits ? TRUE : Refuse(info, kNotInAnyTray, paper, media, source);
    }
    const FormTrayEntry* e = table.FindEntry(source);
    if (!e) return Refuse(info, kSourceNotSupported, paper, media, source);
    // The same zero rule as for automatic selection, applied to the named tray only: a mismatch in
    // either paper or media refuses the job.
    if ((e->paperId != 0 && paper != 0 && e->paperId != paper) ||
        (e->mediaType != 0 && media != 0 && e->mediaType != media))
        return Refuse(info, kNotInTray, paper, media, source);
    return TRUE;
}

// Failure to load the driver data or the model library also answers FALSE.
BOOL IsRequestedSourceInstalled(HANDLE printer, SHORT source) {
    ModelSpecFile* image = pclscript::ReadDriverDataFile(printer);
    if (!image) return FALSE;
    HMODULE library = pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary);
    BOOL result = FALSE;
    if (library) {
        ModelBinding model{library, image};
        InstalledOptionTable options(printer, &model);
        CapabilityChecker checker(&model, &options);
        result = checker.IsSourceAvailable(source);
        FreeLibrary(library);
    }
    GlobalFree(image);
    return result;
}

}  // namespace uispec
