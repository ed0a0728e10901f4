// The export, the job object and the error boxes of the replay library.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "emfspec/replay.h"
#include "localize.h"

namespace emfspec {

namespace {

// Runs one recorded job from opening to clean-up. PrintRecordedJob has CVqrPrint open a reader on
// the job, builds the page collections, and then Run starts the document, plays the collections
// and ends it. CVqrPrint owns the reader, the printer DC and the copied data file, and Reset
// releases them after success and failure alike. printJobId tells Reset whether a document is
// still open and must be aborted. The module handle kept here is where ShowReplayError finds its
// strings.
HMODULE g_module = nullptr;

struct ErrorEntry {
    UINT text, caption;
    UINT flags;
};
// ShowReplayError's index picks the row, so the order of rows must match the error codes, and the
// row count its range check. Rows 3 and 5 ask a question, with No as the default button.
constexpr ErrorEntry kErrorTable[7] = {
    {6, 10, MB_SETFOREGROUND | MB_ICONHAND},
    {7, 10, MB_SETFOREGROUND | MB_ICONHAND},
    {4, 12, MB_SETFOREGROUND | MB_ICONEXCLAMATION},
    {5, 13, MB_SETFOREGROUND | MB_DEFBUTTON2 | MB_ICONEXCLAMATION | MB_YESNO},
    {2, 11, MB_SETFOREGROUND | MB_ICONHAND},
    {3, 11, MB_SETFOREGROUND | MB_DEFBUTTON2 | MB_ICONEXCLAMATION | MB_YESNO},
    {8, 10, MB_SETFOREGROUND | MB_ICONHAND},
};

// Eight upper-case digits with leading zeros, so 26 gives 0000001A. StartDocument builds its INI
// keys and compares job numbers in this form.
std::string Hex8(DWORD v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08lX", static_cast<unsigned long>(v));
    return s;
}

}  // namespace

HMODULE ReplayModule() {
    return g_module;
}

void SetReplayModule(HMODULE module) {
    g_module = module;
}

// Returns the button pressed, or 0 without showing anything when the index lies outside the table.
int ShowReplayError(int index) {
    if (index < 0 || index > 6) return 0;
    const ErrorEntry& e = kErrorTable[index];
    char text[256] = {}, caption[256] = {};
    CLocalize loc(g_module);
    loc.LoadStringToBuffer(e.text, text, 256);
    loc.LoadStringToBuffer(e.caption, caption, 256);
    return MessageBoxA(nullptr, text, caption, e.flags | MB_SYSTEMMODAL);
}

BOOL ConvertDevmodeWToA(const DEVMODEW* source, size_t sourceBytes, DEVMODEA* target,
                        size_t targetBytes) {
    if (!source || !target || sourceBytes < sizeof(DEVMODEW)) return FALSE;
    const size_t extra = source->dmDriverExtra;
    // The stated size must be exactly that of DEVMODEW, and both buffers must hold the driver's
    // extra bytes. Sizes are compared before they are subtracted, so the differences cannot wrap.
    if (source->dmSize != sizeof(DEVMODEW) || sourceBytes - sizeof(DEVMODEW) < extra ||
        targetBytes < sizeof(DEVMODEA) || targetBytes - sizeof(DEVMODEA) < extra)
        return FALSE;
    WideCharToMultiByte(CP_ACP, 0, source->dmDeviceName, CCHDEVICENAME,
                        reinterpret_cast<LPSTR>(target->dmDeviceName), CCHDEVICENAME, nullptr,
                        nullptr);
    std::memcpy(&target->dmSpecVersion, &source->dmSpecVersion,
                offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion));
    WideCharToMultiByte(CP_ACP, 0, source->dmFormName, CCHFORMNAME,
                        reinterpret_cast<LPSTR>(target->dmFormName), CCHFORMNAME, nullptr, nullptr);
    std::memcpy(&target->dmLogPixels, &source->dmLogPixels,
                sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels));
    // Two names of 32 characters shrink by one byte each, which makes 64: 220 becomes 156. This
    // must follow the block copy above, which brought over the wide size.
    target->dmSize = static_cast<WORD>(source->dmSize - 64);
    std::memcpy(reinterpret_cast<BYTE*>(target) + sizeof(DEVMODEA),
                reinterpret_cast<const BYTE*>(source) + sizeof(DEVMODEW), extra);
    return TRUE;
}

void CVqrPrint::Reset() {
    // Run sets printJobId back to -1 once EndDoc succeeds, so only an unfinished document is
    // aborted, and that while its DC still exists.
    if (printJobId != -1 && printerDC) AbortDoc(printerDC);
    printJobId = -1;
    if (printerDC) DeleteDC(printerDC);
    printerDC = nullptr;
    // The reader goes before dataFileCopy, because on 9x its binding points into that copy.
    delete reader;
    reader = nullptr;
    if (dataFileCopy) GlobalFree(dataFileCopy);
    dataFileCopy = nullptr;
}

BOOL CVqrPrint::Open(ReplayModelBinding* binding, ReplayJobRecord* job) {
    Reset();
    reader = CreateSpoolJobReader(job);
    if (!reader) return FALSE;
    reader->SetBinding(*binding);
    reader->ReadModelSettings();
    if (reader->osKind() != kOsWin9x) return TRUE;
    // The 9x reader works on its own copy of the data file image, as long as
    // the image's header says: only a model data file whose stated size lies
    // within the image's block (and holds the header) is copied.
    const auto* image = reinterpret_cast<const BYTE*>(binding->image);
    const SIZE_T block = image ? GlobalSize(const_cast<BYTE*>(image)) : 0;
    DWORD size = 0;
    // The block is known to hold a whole header before the magic and the size are read. On a
    // mismatch size stays 0, and no copy is made.
    if (block >= sizeof(ModelSpecFile) && std::memcmp(image, kModelSpecMagic, 4) == 0)
        std::memcpy(&size, image + offsetof(ModelSpecFile, totalSize), sizeof size);
    if (size >= sizeof(ModelSpecFile) && size <= block)
        dataFileCopy = static_cast<ModelSpecFile*>(GlobalAlloc(GMEM_FIXED, size));
    if (!dataFileCopy) {
        delete reader;
        reader = nullptr;
        return FALSE;
    }
    std::memcpy(dataFileCopy, image, size);
    reader->SetBinding(ReplayModelBinding{binding->library, dataFileCopy});
    return TRUE;
}

BOOL CVqrPrint::StartDocument() {
    auto fail = [&] {
        ShowReplayError(kErrorPrint);
        return FALSE;
    };
    printerDC = reader->CreatePrinterDC();
    if (!printerDC) return fail();
    const std::string document = reader->GetDocumentName();
    DOCINFOA di{};
    di.cbSize = sizeof di;
    di.lpszDocName = document.c_str();
    std::string output, list, section = "OutputFileFlag";
    int entry = -1;
    if (jobRecord.flags & pclscript::kReplayPrintToFile) {
        const std::string spool = reader->folder() + "spool\\";
        list = spool + "OutFile.INI";
        const std::string job = Hex8(jobRecord.jobNumber);
        // An entry fits when its JobID is this job's number, it has a destination and its source
        // is still empty. The first empty JobID ends the list.
        for (int i = 0; i < 10000 && entry < 0; ++i) {
            char value[300] = {};
            const std::string id = "JobID_" + Hex8(static_cast<DWORD>(i));
            GetPrivateProfileStringA(section.c_str(), id.c_str(), "", value, sizeof value,
                                     list.c_str());
            if (strcasecmp(value, job.c_str()) != 0) {
                if (!value[0]) break;
                continue;
            }
            GetPrivateProfileStringA(section.c_str(),
                                     ("Dest_" + Hex8(static_cast<DWORD>(i))).c_str(), "", value,
                                     sizeof value, list.c_str());
            if (!value[0]) continue;
            GetPrivateProfileStringA(section.c_str(),
                                     ("Source_" + Hex8(static_cast<DWORD>(i))).c_str(), "", value,
                                     sizeof value, list.c_str());
            if (value[0]) continue;
            for (int n = 0; n < 10000; ++n) {
                char name[300];
                std::snprintf(name, sizeof name, "%s~tmp%04X.tmp", spool.c_str(), n);
                // Creating the file tests the name as well as reserving it: a name that cannot be
                // opened for writing is passed over, an existing writable file is emptied and
                // used.
                HANDLE f = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
                if (f == INVALID_HANDLE_VALUE) continue;
                CloseHandle(f);
                output = name;
                break;
            }
            // No free temporary name: the document cannot start.
            if (output.empty()) return fail();
            WritePrivateProfileStringA(section.c_str(),
                                       ("Source_" + Hex8(static_cast<DWORD>(i))).c_str(),
                                       output.c_str(), list.c_str());
            di.lpszOutput = output.c_str();
            entry = i;
        }
    }
    printJobId = StartDocA(printerDC, &di);
    if (printJobId <= 0) {
        // Back to the no-document value, so that Reset does not abort a document that never
        // started.
        printJobId = -1;
        return fail();
    }
    // From here on the list knows the job by its spooler id instead of the recorded number used
    // for the search above.
    if (entry >= 0)
        WritePrivateProfileStringA(section.c_str(),
                                   ("JobID_" + Hex8(static_cast<DWORD>(entry))).c_str(),
                                   Hex8(static_cast<DWORD>(printJobId)).c_str(), list.c_str());
    if (!reader->RestoreDocumentName(printJobId)) return fail();
    SetGraphicsMode(printerDC, GM_ADVANCED);
    return TRUE;
}

BOOL CVqrPrint::Run() {
    // A job that makes nothing but overlays needs no document, so PrintAll then gets a null DC.
    const bool prints = !reader->AllCollectionsMakeOverlays();
    if (prints && !StartDocument()) return FALSE;
    const BOOL result = reader->PrintAll(printerDC);
    if (!prints) return result;
    if (!result || printJobId == -1) return FALSE;
    if (EndDoc(printerDC) <= 0) {
        ShowReplayError(kErrorPrint);
        return FALSE;
    }
    printJobId = -1;
    return TRUE;
}

BOOL PrintRecordedJob(ReplayJobRecord* job, ReplayModelBinding* binding) {
    if (!job || !binding || !binding->library || !binding->image) return FALSE;
    CVqrPrint print;
    BOOL result = FALSE;
    try {
        if (print.Open(binding, job)) {
            std::memcpy(&print.jobRecord, job, sizeof *job);
            char folder[261] = {};
            std::memcpy(folder, job->modelDataFolder, sizeof job->modelDataFolder);
            print.reader->SetWorkingFolder(folder);
            result = print.reader->OpenJob(job->jobNumber, job->flags);
            // Set a second time so that the record's folder applies whatever OpenJob left behind.
            print.reader->SetWorkingFolder(folder);
            if (result) result = print.reader->SelectPage(1);
            if (result) {
                result = print.reader->BuildPageCollections();
                if (!result) ShowReplayError(kErrorMemory);
            }
            if (result) result = print.Run();
        }
    } catch (const std::bad_alloc&) {
        ShowReplayError(kErrorMemory);
        result = FALSE;
    }
    print.Reset();
    return result;
}

}  // namespace emfspec
