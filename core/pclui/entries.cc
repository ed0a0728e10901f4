// The entries the spooler and GDI call for DEVMODEs and documents: DEVMODE
// conversion, device capabilities, the print-time job check and document
// events. Nothing outlives a call; the UI library is bound by name each time.
#include <algorithm>
#include <cstring>
#include <memory>

#include "pclscript/common/driverfiles.h"
#include "pclscript/common/query_message.h"
#include "pclui/context.h"

using namespace pclui;

namespace {

// Private escapes of the graphics driver.
constexpr int kEscapeAbortJob = 32765;
constexpr int kEscapeMoveOutputFile = 32766;
constexpr int kEscapeSetOutputFile = 32767;

// The public part of 188 bytes plus 112 private bytes, 300 in all; CDM_CONVERT351 writes the same
// two numbers into the output's header.
constexpr LONG kConvert351Size = 188 + 112;

// UI library levels and record sizes.
constexpr WORD kLevelPapers = 1, kLevelMedia = 2, kLevelSources = 3, kLevelResolutions = 6,
               kLevelDeviceCaps = 8, kLevelNup = 9, kLevelTrayForms = 10, kLevelTrueType = 11;
// Capability reads a paper record as a WORD id at 0, a 64-character name at 2 and the width and
// length at 130 and 132 (2 + 64 * 2 = 130). A source is an id and a 24-character name (2 + 48 =
// 50), a media type a DWORD id and a 64-character name (4 + 128 = 132).
constexpr DWORD kPaperRecord = 154, kMediaRecord = 132, kSourceRecord = 50, kResolutionRecord = 8,
                kNupRecord = 4, kTrayFormRecord = 128;

// The UI library's device-capability answer (level 8).
struct DeviceCaps {
    // The caller sets one bit in flags. The items after answered stand in bit order: 0x1 goes with
    // duplex, 0x2 with maxCopies, 0x4 with landscapeAngle, and so on to 0x800 with maxExtent. Keep
    // that order when adding an item.
    DWORD flags, answered, duplex, maxCopies, landscapeAngle, color, memory, printRate,
        printRateUnit, printRatePpm, staple, collate, minExtent, maxExtent;
};
// Fourteen DWORDs of 4 bytes; this size is passed to the UI library with the record, so padding or
// a new field would change what it is told.
static_assert(sizeof(DeviceCaps) == 56);

constexpr DWORD kAnswerFailed = static_cast<DWORD>(-1);

typedef BOOL (*UiDevQueryPrintFn)(DEVQUERYPRINT_INFO*);
typedef INT (*UiDocumentEventFn)(HANDLE, HDC, INT, ULONG, PVOID, ULONG, PVOID);

// The libraries and image of one capability question.
struct Loaded {
    // Each member stays null until its step succeeds, which is how the destructor knows what there
    // is to release.
    HMODULE ui = nullptr, model = nullptr;
    ModelSpecFile* image = nullptr;
    explicit Loaded(HANDLE printer) {
        image = pclscript::ReadDriverDataFile(printer);
        // Both module loads take the image, so without it neither is tried and all three members
        // stay null.
        if (!image) return;
        ui = pclscript::LoadDriverModule(printer, image, pclscript::kUiLibrary);
        model = pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary);
    }
    ~Loaded() {
        if (ui) FreeLibrary(ui);
        if (model) FreeLibrary(model);
        if (image) GlobalFree(image);
    }
    // A copy would free the same libraries and image a second time.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
};

// Owns a GlobalAlloc block until the end of the scope, so that early returns release it; a null
// block is allowed.
struct GlobalBlock {
    void* p = nullptr;
    explicit GlobalBlock(void* q) : p(q) {}
    ~GlobalBlock() {
        if (p) GlobalFree(p);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
};

// A list answer: with no output the count of records, else the records of the
// level converted by `put` into the output.
template <typename Put>
DWORD ListAnswer(HANDLE printer, Loaded& l, WORD level, DWORD recordSize, void* output, Put put) {
    // Callers ask twice: first with no output to learn how much room to provide, then with a
    // buffer. The count comes from the byte size, so 462 bytes of paper records make 462 / 154 =
    // 3.
    if (!output) {
        DWORD size = 0, count = 0;
        // Zero means success here; a failed query is reported as an empty list.
        if (QueryEnumLevel(printer, l.ui, l.model, l.image, level, nullptr, &size, &count) != 0)
            return 0;
        return size / recordSize;
    }
    DWORD size = 0, count = 0;
    GlobalBlock records(FetchEnumLevel(printer, l.ui, l.model, l.image, level, &size, &count));
    if (!records.p) return 0;
    // The division drops an incomplete record at the end. The output's capacity is not passed in,
    // so the caller must have room for n converted records.
    const DWORD n = size / recordSize;
    const auto* bytes = static_cast<const BYTE*>(records.p);
    for (DWORD i = 0; i < n; ++i) put(bytes + size_t(i) * recordSize, i);
    return n;
}

// Writes one name into an array of fixed slots, width being in characters and at least 1. With
// width 24, index 2 starts at character 48.
void PutName(void* output, DWORD index, DWORD width, const BYTE* from, DWORD fromChars) {
    auto* out = static_cast<WCHAR*>(output) + size_t(index) * width;
    // Clearing the whole slot first leaves zeros after a source shorter than the slot.
    std::memset(out, 0, width * sizeof(WCHAR));
    std::memcpy(out, from, std::min(width, fromChars) * sizeof(WCHAR));
    // A name that fills the slot has no terminator of its own, so its last character gives way to
    // one: 24 characters become 23 and a zero.
    out[width - 1] = 0;
}

// Level 8 with one item asked; false when the UI library does not answer it.
bool DeviceCap(HANDLE printer, Loaded& l, DWORD flag, DeviceCaps* caps) {
    // Everything but the asked bit goes in as zero, so nothing from an earlier question is left in
    // the record.
    std::memset(caps, 0, sizeof *caps);
    caps->flags = flag;
    DWORD size = sizeof *caps, count = 0;
    return QueryEnumLevel(printer, l.ui, l.model, l.image, kLevelDeviceCaps, caps, &size, &count) ==
           0;
}

// Copying the bytes lets a field be read at any offset, whatever its alignment; the caller keeps
// the offset within the record.
WORD Word(const BYTE* p, size_t off) {
    WORD w;
    std::memcpy(&w, p + off, 2);
    return w;
}

DWORD Dword(const BYTE* p, size_t off) {
    DWORD d;
    std::memcpy(&d, p + off, 4);
    return d;
}

// The printer's own DEVMODE, at most 1280 bytes, its sizes cut to what was
// copied so that nothing reads past the copy.
DEVMODEW* PrinterDevmodeCopy(HANDLE printer) {
    PRINTER_INFO_2W* info = GetPrinterInfo2(printer);
    if (!info) return nullptr;
    DEVMODEW* copy = nullptr;
    if (const DEVMODEW* dm = info->pDevMode) {
        // The block is zero-filled, so a printer DEVMODE shorter than 1280 bytes is followed by
        // zeros.
        copy = static_cast<DEVMODEW*>(GlobalAlloc(GPTR, kWorkingDevmodeSize));
        if (copy) {
            // Added as DWORDs, because the sum of two WORDs can exceed what a WORD holds.
            const DWORD claimed = DWORD(dm->dmSize) + dm->dmDriverExtra;
            std::memcpy(copy, dm, std::min(claimed, kWorkingDevmodeSize));
            // Sizes of 220 + 2000 claim 2220 bytes: dmSize stays 220 and dmDriverExtra becomes
            // 1280 - 220 = 1060. A dmSize of 1300 is cut to 1280, which leaves 0 for
            // dmDriverExtra.
            if (claimed > kWorkingDevmodeSize) {
                if (copy->dmSize > kWorkingDevmodeSize) copy->dmSize = kWorkingDevmodeSize;
                copy->dmDriverExtra = static_cast<WORD>(kWorkingDevmodeSize - copy->dmSize);
            }
        }
    }
    // The DEVMODE lies in the block that came with the printer info, so this has to wait until the
    // copy is made.
    GlobalFree(info);
    return copy;
}

// Names the capabilities whose cases in Capability read the working DEVMODE. For the others that
// pointer is null, so a new case that uses it must be listed here as well.
bool NeedsWorkingDevmode(WORD index) {
    switch (index) {
        case DC_FIELDS:
        case DC_SIZE:
        case DC_EXTRA:
        case DC_VERSION:
        case DC_DRIVER:
        case DC_TRUETYPE:
        case DC_ORIENTATION:
            return true;
        default:
            return false;
    }
}

DWORD Capability(HANDLE printer, WORD index, void* output, Loaded& l, const DriverDevmode* w) {
    DeviceCaps caps;
    // Asks level 8 for one item and picks its field. The failure value differs by item: duplex,
    // copies, staple and colour fall back to 0, meaning not available, while the rest report -1.
    auto cap = [&](DWORD flag, DWORD DeviceCaps::*field, DWORD failed) {
        return DeviceCap(printer, l, flag, &caps) ? caps.*field : failed;
    };
    switch (index) {
        case DC_FIELDS:
            return w->dm.dmFields;
        case DC_PAPERS:
            return ListAnswer(printer, l, kLevelPapers, kPaperRecord, output,
                              [&](const BYTE* r, DWORD i) {
                                  const WORD id = Word(r, 0);
                                  std::memcpy(static_cast<WORD*>(output) + i, &id, 2);
                              });
        case DC_PAPERSIZE:
            return ListAnswer(printer, l, kLevelPapers, kPaperRecord, output,
                              [&](const BYTE* r, DWORD i) {
                                  // Width and length are signed 16-bit values in the record and
                                  // are widened to the LONGs of a POINT.
                                  POINT pt{SHORT(Word(r, 130)), SHORT(Word(r, 132))};
                                  std::memcpy(static_cast<POINT*>(output) + i, &pt, sizeof pt);
                              });
        case DC_MINEXTENT:
            return cap(0x400, &DeviceCaps::minExtent, kAnswerFailed);
        case DC_MAXEXTENT:
            return cap(0x800, &DeviceCaps::maxExtent, kAnswerFailed);
        case DC_BINS:
            return ListAnswer(printer, l, kLevelSources, kSourceRecord, output,
                              [&](const BYTE* r, DWORD i) {
                                  const WORD id = Word(r, 0);
                                  std::memcpy(static_cast<WORD*>(output) + i, &id, 2);
                              });
        case DC_DUPLEX:
            return cap(0x1, &DeviceCaps::duplex, 0);
        case DC_SIZE:
            return w->dm.dmSize;
        case DC_EXTRA:
            return w->dm.dmDriverExtra;
        case DC_VERSION:
            return w->dm.dmSpecVersion;
        case DC_DRIVER:
            return w->dm.dmDriverVersion;
        case DC_BINNAMES:
            return ListAnswer(printer, l, kLevelSources, kSourceRecord, output,
                              [&](const BYTE* r, DWORD i) { PutName(output, i, 24, r + 2, 24); });
        case DC_ENUMRESOLUTIONS:
            return ListAnswer(printer, l, kLevelResolutions, kResolutionRecord, output,
                              [&](const BYTE* r, DWORD i) {
                                  // Each 8-byte record gives two LONGs, taken from the words at 0
                                  // and 4; record i fills elements 2 * i and 2 * i + 1 of the
                                  // output.
                                  const LONG pair[2] = {SHORT(Word(r, 0)), SHORT(Word(r, 4))};
                                  std::memcpy(static_cast<LONG*>(output) + 2 * i, pair,
                                              sizeof pair);
                              });
        case DC_TRUETYPE: {
            if (!(w->dm.dmFields & DM_TTOPTION)) return 0;
            // The answer starts from device substitution, and the first byte of the level 11 data
            // adds to it: 0x5 adds both download and bitmap. If the fetch fails, substitution
            // alone is reported.
            DWORD answer = DCTT_SUBDEV;
            DWORD size = 0, count = 0;
            GlobalBlock modes(
                FetchEnumLevel(printer, l.ui, l.model, l.image, kLevelTrueType, &size, &count));
            if (modes.p && size >= 1) {
                const BYTE first = *static_cast<const BYTE*>(modes.p);
                if (first & 0x3) answer |= DCTT_DOWNLOAD;
                if (first & 0x4) answer |= DCTT_BITMAP;
            }
            return answer;
        }
        case DC_PAPERNAMES:
            return ListAnswer(printer, l, kLevelPapers, kPaperRecord, output,
                              [&](const BYTE* r, DWORD i) { PutName(output, i, 64, r + 2, 64); });
        case DC_ORIENTATION: {
            if (!DeviceCap(printer, l, 0x4, &caps)) return 0;
            const PrivateDevmode& p = w->priv;
            // With both model feature bits present and rotate180 equal to 1, landscape is reported
            // as 270 degrees in place of the UI library's angle.
            if ((p.modelFeatures1 & 0x2) && (p.modelFeatures5 & 0x2) && p.rotate180 == 1)
                return 270;
            return caps.landscapeAngle;
        }
        case DC_COPIES:
            return cap(0x2, &DeviceCaps::maxCopies, 0);
        case DC_COLLATE:
            return cap(0x200, &DeviceCaps::collate, kAnswerFailed);
        case DC_PERSONALITY: {
            if (output && printer && l.ui && l.image) {
                auto get =
                    reinterpret_cast<GetPrinterInfoFn>(GetProcAddress(l.ui, "uiGetMyPrinterInfo"));
                DWORD size = 0, count = 0;
                // The first call, with no buffer, gets the length and the second fetches the text.
                // If either fails the output is left as it was, yet the count returned is still 1.
                if (get &&
                    get(printer, l.image, MI_MODEL_NAME, 0, 2, nullptr, &size, &count) == 0 &&
                    size > 0) {
                    // The extra zero-filled byte ends the text even if the returned size does not
                    // count a terminator.
                    GlobalBlock text(GlobalAlloc(GPTR, size + 1));
                    if (text.p &&
                        get(printer, l.image, MI_MODEL_NAME, 0, 2, text.p, &size, &count) == 0)
                        pclscript::ToWide(static_cast<WCHAR*>(output),
                                          static_cast<const char*>(text.p), 32);
                }
            }
            return 1;
        }
        case DC_PRINTRATE:
            return cap(0x20, &DeviceCaps::printRate, kAnswerFailed);
        case DC_PRINTRATEUNIT:
            return cap(0x40, &DeviceCaps::printRateUnit, kAnswerFailed);
        case DC_PRINTERMEM:
            return cap(0x10, &DeviceCaps::memory, kAnswerFailed);
        case DC_MEDIAREADY:
            // A tray form record is a name and nothing else (64 characters, 128 bytes), so it is
            // read from offset 0, unlike the other names.
            return ListAnswer(printer, l, kLevelTrayForms, kTrayFormRecord, output,
                              [&](const BYTE* r, DWORD i) { PutName(output, i, 64, r, 64); });
        case DC_STAPLE:
            return cap(0x100, &DeviceCaps::staple, 0);
        case DC_PRINTRATEPPM:
            return cap(0x80, &DeviceCaps::printRatePpm, kAnswerFailed);
        case DC_COLORDEVICE:
            return cap(0x8, &DeviceCaps::color, 0);
        case DC_NUP:
            return ListAnswer(printer, l, kLevelNup, kNupRecord, output,
                              [&](const BYTE* r, DWORD i) {
                                  // The record's first word is widened, since the caller's array
                                  // for this capability is made of DWORDs.
                                  const DWORD v = Word(r, 0);
                                  std::memcpy(static_cast<DWORD*>(output) + i, &v, 4);
                              });
        case DC_MEDIATYPENAMES:
            return ListAnswer(printer, l, kLevelMedia, kMediaRecord, output,
                              [&](const BYTE* r, DWORD i) { PutName(output, i, 64, r + 4, 64); });
        case DC_MEDIATYPES:
            return ListAnswer(printer, l, kLevelMedia, kMediaRecord, output,
                              [&](const BYTE* r, DWORD i) {
                                  const DWORD v = Dword(r, 0);
                                  std::memcpy(static_cast<DWORD*>(output) + i, &v, 4);
                              });
        default:
            return kAnswerFailed;
    }
}

}  // namespace

DRV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // The handle is needed later by DevQueryPrintEx when it formats its error text.
    if (reason == DLL_PROCESS_ATTACH) g_module = module;
    return TRUE;
}

DRV_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size,
                                  DWORD mode) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (mode) {
        case CDM_CONVERT: {
            // The output's own dmSize and dmDriverExtra choose the layout to convert to, so the
            // caller must fill them in beforehand; 220 + 1060 needs a *size of at least 1280.
            if (out && *size >= LONG(out->dmSize) + out->dmDriverExtra &&
                CopyDevmodeForSize(in, out) > 0) {
                *size = LONG(out->dmSize) + out->dmDriverExtra;
                return TRUE;
            }
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        case CDM_CONVERT351: {
            // The needed size is handed back with the error, so the caller can allocate 300 bytes
            // and call again.
            if (!out || *size < kConvert351Size) {
                *size = kConvert351Size;
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            // These fields must be set before the copy, because CopyDevmodeForSize keeps its
            // writes within the output's dmSize + dmDriverExtra, here 188 + 112.
            out->dmSpecVersion = 0x320;
            out->dmSize = 188;
            out->dmDriverVersion = 0x350;
            out->dmDriverExtra = 112;
            if (CopyDevmodeForSize(in, out) > 0) {
                *size = kConvert351Size;
                return TRUE;
            }
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        case CDM_DRIVER_DEFAULT: {
            if (!out || *size < LONG(kWorkingDevmodeSize)) {
                *size = kWorkingDevmodeSize;
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            *size = kWorkingDevmodeSize;
            HANDLE printer = nullptr;
            if (!OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
            BOOL ok = FALSE;
            if (!CheckDriverFiles(printer, kCheckDefaults)) {
                ClosePrinter(printer);
                // Set after ClosePrinter, so that closing the handle cannot replace the error the
                // caller sees.
                SetLastError(ERROR_FILE_NOT_FOUND);
                return FALSE;
            }
            // The driver's name from this record becomes the device name of the defaults, so the
            // record is freed after they are built.
            if (DRIVER_INFO_2W* di = pclscript::GetDriverInfo2(printer)) {
                MakeDefaultDevmode(printer, nullptr, out, di->pName);
                MatchSpoolerForm(printer, out, nullptr);
                GlobalFree(di);
                ok = TRUE;
            }
            ClosePrinter(printer);
            return ok;
        }
        default:
            return FALSE;
    }
}

DRV_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD index, void* output,
                                       DEVMODEW* devmode) {
    if (index < DC_FIELDS || index > DC_MEDIATYPES) return kAnswerFailed;
    switch (index) {
        // These are within the accepted range but have no answer here; refusing them first avoids
        // loading the data file and libraries.
        case DC_FILEDEPENDENCIES:
        case DC_BINADJUST:
        case DC_EMF_COMPLIANT:
        case DC_DATATYPE_PRODUCED:
        case DC_MANUFACTURER:
        case DC_MODEL:
            return kAnswerFailed;
    }
    // Loaded ahead of the working DEVMODE, which is built from the same image; both are released
    // on every return below.
    Loaded l(printer);
    std::unique_ptr<DriverDevmode, void (*)(DriverDevmode*)> working(
        nullptr, [](DriverDevmode* p) { GlobalFree(p); });
    if (NeedsWorkingDevmode(index)) {
        working.reset(static_cast<DriverDevmode*>(GlobalAlloc(GPTR, kWorkingDevmodeSize)));
        if (!working) return kAnswerFailed;
        if (!MakeDefaultDevmode(printer, l.image, &working->dm, deviceName)) return kAnswerFailed;
        // The caller's DEVMODE takes precedence, and the printer's own is fetched when none was
        // given. It can be null too, if the printer has none or the copy fails.
        DEVMODEW* own = devmode ? nullptr : PrinterDevmodeCopy(printer);
        const BOOL revised =
            ReviseDevmodeWith(l.image, &working->dm, devmode ? devmode : own, printer);
        // Freed before the result is tested, so the failure return does not leak it.
        if (own) GlobalFree(own);
        if (!revised) return kAnswerFailed;
        // Comes last, since the form to match depends on the paper fields left by the revision.
        MatchSpoolerForm(printer, &working->dm, nullptr);
    }
    return Capability(printer, index, output, l, working.get());
}

DRV_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
    // With no DEVMODE there is nothing to check, and the job is allowed to print.
    if (!info || !info->pDevMode) return TRUE;
    // Stays null as long as the job is acceptable; setting it is what refuses the job further
    // down.
    const WCHAR* message = nullptr;
    auto* revised = static_cast<DriverDevmode*>(GlobalAlloc(GPTR, kWorkingDevmodeSize));
    HANDLE printer = info->hPrinter;
    if (!revised) {
        message = u"Memory allocation failed";
    } else if (!MakeDefaultDevmode(printer, nullptr, &revised->dm, nullptr) ||
               !ReviseDevmodeWith(nullptr, &revised->dm, info->pDevMode, printer)) {
        message = u"Invalid DEVMODE structure";
    } else {
        // The libraries and image are needed for the resolution list alone and are released at the
        // end of this branch.
        Loaded l(printer);
        DWORD size = 0, count = 0;
        bool supported = false;
        GlobalBlock records(
            FetchEnumLevel(printer, l.ui, l.model, l.image, kLevelResolutions, &size, &count));
        if (records.p) {
            const auto* bytes = static_cast<const BYTE*>(records.p);
            // Compares the first word of each complete record with the job's print quality and
            // stops at the first match. When the list cannot be fetched nothing matches, and the
            // job is refused as having an invalid resolution.
            for (DWORD off = 0; !supported && off + kResolutionRecord <= size;
                 off += kResolutionRecord)
                supported = SHORT(Word(bytes, off)) == revised->dm.dmPrintQuality;
        }
        if (!supported) message = u"Invalid resolution";
    }
    if (message) {
        // A caller that gives a length of 0 gets no text, but cchNeeded is still passed on. The
        // length is capped at 0x7FFFFFFF because the formatter takes an int.
        pclscript::FormatQueryMessage(
            g_module, info->cchErrorString ? info->pszErrorString : nullptr,
            static_cast<int>(std::min<DWORD>(info->cchErrorString, 0x7FFFFFFF)), &info->cchNeeded,
            u"%s", {message});
        // Null when the allocation itself was what failed.
        if (revised) GlobalFree(revised);
        return FALSE;
    }
    // Stands if the UI library cannot be loaded or lacks the export: a job that passed the checks
    // above is then accepted.
    BOOL answer = TRUE;
    if (HMODULE ui = LoadUiLibraryForPrinter(printer)) {
        if (auto check =
                reinterpret_cast<UiDevQueryPrintFn>(GetProcAddress(ui, "uiDevQueryPrintEx"))) {
            DEVMODEW* job = info->pDevMode;
            // The UI library sees the revised DEVMODE, not the job's raw one. The caller's pointer
            // is put back right after the call, because the revised block is freed before
            // returning.
            info->pDevMode = &revised->dm;
            answer = check(info);
            info->pDevMode = job;
        }
        FreeLibrary(ui);
    }
    GlobalFree(revised);
    return answer;
}

DRV_EXPORT INT DrvDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID pvIn,
                                ULONG cbOut, PVOID pvOut) {
    switch (event) {
        case DOCUMENTEVENT_CREATEDCPRE:
            // A failed check stops the DC from being created; otherwise the event goes on to the
            // UI library below, unlike the document events that follow.
            if (!CheckDriverFiles(printer, kCheckDocumentEvents)) return DOCUMENTEVENT_FAILURE;
            break;
        case DOCUMENTEVENT_STARTDOC: {
            if (!CheckDriverFiles(printer, kCheckDocumentEvents)) return DOCUMENTEVENT_FAILURE;
            // A record too short to hold the output name sends no name.
            const WCHAR* output = nullptr;
            if (pvIn && cbIn >= sizeof(DOCINFOW))
                output = static_cast<const DOCINFOW*>(pvIn)->lpszOutput;
            if (output) {
                size_t n = 0;
                while (output[n]) ++n;
                // The length is in bytes and includes the terminator: a 7-character name is sent
                // as (7 + 1) * 2 = 16 bytes.
                ExtEscape(hdc, kEscapeSetOutputFile, static_cast<int>((n + 1) * sizeof(WCHAR)),
                          reinterpret_cast<LPCSTR>(output), 0, nullptr);
            } else {
                // Sent even without a name, with length 0, so the graphics driver hears of every
                // document start that passes the check.
                ExtEscape(hdc, kEscapeSetOutputFile, 0, nullptr, 0, nullptr);
            }
            return DOCUMENTEVENT_SUCCESS;
        }
        case DOCUMENTEVENT_ENDDOC:
            return DOCUMENTEVENT_SUCCESS;
        case DOCUMENTEVENT_ABORTDOC:
            ExtEscape(hdc, kEscapeAbortJob, 0, nullptr, 0, nullptr);
            return DOCUMENTEVENT_SUCCESS;
        case DOCUMENTEVENT_ENDDOCPOST:
            ExtEscape(hdc, kEscapeMoveOutputFile, 0, nullptr, 0, nullptr);
            return DOCUMENTEVENT_SUCCESS;
        default:
            break;
    }
    // The answer for a forwarded event when the UI library or its export is not available.
    INT answer = DOCUMENTEVENT_UNSUPPORTED;
    if (HMODULE ui = LoadUiLibraryForPrinter(printer)) {
        if (auto forward =
                reinterpret_cast<UiDocumentEventFn>(GetProcAddress(ui, "uiDrvDocumentEvent")))
            answer = forward(printer, hdc, event, cbIn, pvIn, cbOut, pvOut);
        // The library is loaded and freed for each event, so it must not be unloaded until the
        // forwarded call has returned.
        FreeLibrary(ui);
    }
    return answer;
}
