#include "pclscript/job/document.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pclscript/common/console_user.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/common/replay_request.h"
#include "pclscript/ddi/hooks.h"
#include "pclscript/font/download.h"
#include "pclscript/job/commands.h"
#include "pclscript/job/jobinfo.h"
#include "pclscript/job/output.h"
#include "pclscript/job/pjl.h"
#include "pclscript/record/emf_page_file.h"
#include "pclscript/record/spool_set.h"
#include "pclscript/render/band_hooks.h"
#include "pclscript/render/banding.h"
#include "pclscript/render/jbig2_page.h"
#include "pclscript/render/page_image.h"
#include "uispec/shared/model_binding.h"

namespace pclscript {
namespace {

// The UI library's exports around a job, bound by name. The binding is the
// UI library's own record, so that a checked call sees the types it was
// built with.
using UiModelBinding = uispec::ModelBinding;
typedef BOOL (*PFN_uiDeptCode)(UiModelBinding* model, DEVMODEW* devmode);
typedef BOOL (*PFN_uiCheckPriorPrint)(HANDLE printer, HWND owner, LPWSTR port, DEVMODEW* devmode,
                                      PrivateDevmode* priv, ModelSpecFile* image, int mode);
typedef BOOL (*PFN_uiCheckCancelJob)(ModelSpecFile* image, void** state, int post);

constexpr int kCheckAtPrintTime = 1;

// Job-information request kinds.
constexpr DWORD kAskUserIdAndPassword = 1;
constexpr DWORD kAskNames = 2;
constexpr DWORD kAskDepartment = 4;
constexpr DWORD kAskCombined = 8;
constexpr DWORD kJobInfoAskUserName = 0x10000;
constexpr DWORD kJobInfoAskJobName = 0x20000;
constexpr WORD kDeptAskAtPrint = 0x4;
constexpr WORD kDeptKeepCode = 0x2;

PageImageSender g_pageImageSender = SendPageSurfaceImage;

// The context of a document hook. The abort test's clock restarts for a
// drawing call left current, which no longer is once the hook runs.
PdevContext* DocumentContext(SURFOBJ* so) {
    PdevContext* pdev = CheckedPdev(so);
    if (!pdev) return nullptr;
    if (!(pdev->jobFlags & kJobAborted)) ResetAbortCheckTimer(pdev);
    pdev->currentSurface = nullptr;
    return pdev;
}

// A copy of a wide string on the context's heap (null for null); *ok is
// cleared when the copy cannot be made.
WCHAR* HeapCopy(PdevContext* pdev, const WCHAR* text, bool* ok) {
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    auto* copy =
        static_cast<WCHAR*>(HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, (n + 1) * sizeof(WCHAR)));
    if (!copy) {
        *ok = false;
        return nullptr;
    }
    std::memcpy(copy, text, n * sizeof(WCHAR));
    return copy;
}

void ReplaceString(PdevContext* pdev, WCHAR** field, const WCHAR* text, bool* ok) {
    if (*field) HeapFree(pdev->heap, 0, *field);
    *field = HeapCopy(pdev, text, ok);
}

// GetJobW after a size probe, in a zero-filled global block.
BYTE* JobInfo(PdevContext* pdev, DWORD level) {
    DWORD needed = 0;
    if (GetJobW(pdev->printer, pdev->jobId, level, nullptr, 0, &needed) || needed == 0)
        return nullptr;
    auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
    if (block && GetJobW(pdev->printer, pdev->jobId, level, block, needed, &needed)) return block;
    if (block) GlobalFree(block);
    return nullptr;
}

// GetPrinterW level 2 after a size probe, in a zero-filled global block.
PRINTER_INFO_2W* PrinterInfo(HANDLE printer) {
    DWORD needed = 0;
    if (GetPrinterW(printer, 2, nullptr, 0, &needed) || needed < sizeof(PRINTER_INFO_2W))
        return nullptr;
    auto* info = static_cast<PRINTER_INFO_2W*>(GlobalAlloc(GPTR, needed));
    if (info && GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed))
        return info;
    if (info) GlobalFree(info);
    return nullptr;
}

// The context's data file image, or one read for the call and freed with it.
class DataFileImage {
  public:
    explicit DataFileImage(PdevContext* pdev)
        : image_(pdev->modelSpecFile),
          owned_(image_ ? nullptr : ReadDriverDataFile(pdev->printer)) {
        if (owned_) image_ = owned_;
    }
    ~DataFileImage() {
        if (owned_) GlobalFree(owned_);
    }
    DataFileImage(const DataFileImage&) = delete;
    DataFileImage& operator=(const DataFileImage&) = delete;
    ModelSpecFile* get() const { return image_; }

  private:
    ModelSpecFile* image_;
    ModelSpecFile* owned_;
};

bool RecordingPass(const PdevContext* pdev) {
    return (pdev->jobModeFlags & kModeOwnEmf) && !(pdev->jobModeFlags & kModeComposedSheet);
}

bool CollatedByPrinter(const PdevContext* pdev) {
    const DEVMODEW& dm = pdev->devmode.dm;
    const PrivateDevmode& p = pdev->devmode.priv;
    return (dm.dmCollate == 1 && (dm.dmFields & DM_COLLATE)) ||
           (p.driverCopies == 1 && (p.modelFeatures1 & MF1_COPY_CONTROL)) ||
           ((p.modelFeatures1 & MF1_JOB_CHECK_THEN_PRINT) &&
            p.jobType == JOB_TYPE_CHECK_THEN_PRINT);
}

// The job goes no further: its pages are counted and nothing is sent.
void RefuseJob(PdevContext* pdev) {
    ++pdev->pageCount;
    pdev->jobFlags |= kJobCancelled;
}

// A job refused for the value of one of its settings: the user sees the
// driver's error box, and the job's status text in the spooler names the
// setting (never its value), so that the queue and the printing program can
// say why nothing came out. The job itself ends as a refused job does.
void RefuseJobForSetting(PdevContext* pdev, const char* setting) {
    RefuseJob(pdev);
    if (BYTE* block = JobInfo(pdev, 1)) {
        std::u16string status = u"Refused: the ";
        for (const char* c = setting; c && *c; ++c) status += static_cast<char16_t>(*c);
        status += u" holds a quote or a control character";
        auto* info = reinterpret_cast<JOB_INFO_1W*>(block);
        info->pStatus = status.data();
        SetJobW(pdev->printer, pdev->jobId, 1, block, 0);
        GlobalFree(block);
    }
    ShowPrintError(pdev, ERROR_INVALID_DATA);
}

// What the first page decides: the job prints, or its first page is done
// (counted, nothing sent: the job is refused or its pages are skipped), or
// the job is aborted.
enum class FirstPage { kPrint, kPageDone, kAbort };

FirstPage DecideFirstPage(PdevContext* pdev) {
    // The job-information prompts, one request kind after the other; the
    // first that is not answered ends the job here.
    if ((pdev->jobFlags & kJobStarted) && !RecordingPass(pdev)) {
        const DWORD kinds = JobInfoRequestKinds(pdev);
        for (DWORD kind : {kAskUserIdAndPassword, kAskDepartment, kAskCombined}) {
            if (!(kinds & kind)) continue;
            if (RunJobInfoHelper(pdev, kind) != kJobInfoAnswered) {
                RefuseJob(pdev);
                return FirstPage::kPageDone;
            }
        }
    }
    if (!RunPriorPrintCheck(pdev)) {
        if (RunPreCheckCancel(pdev)) {
            ++pdev->pageCount;
            pdev->jobFlags |= kJobSkipPages;
            return FirstPage::kPageDone;
        }
        pdev->jobFlags |= kJobAborted;
        return FirstPage::kAbort;
    }
    pdev->abortCheckTick = 0;
    // An ID or password cannot be sent altered. Checked last, on the values
    // the UI library's checks may have filled in.
    const char* refused = nullptr;
    if (!PjlIdsAcceptable(pdev, &refused)) {
        RefuseJobForSetting(pdev, refused);
        return FirstPage::kPageDone;
    }
    return FirstPage::kPrint;
}

// The page image of a raster page that no band finished, turned for a
// landscape page.
BOOL SendOpenRasterPage(PdevContext* pdev) {
    SURFOBJ* page = pdev->pageSurface;
    if (!page) return TRUE;
    // The page bitmap is made a multiple of 32 pixels in both directions, so
    // it already has the shape the rotation and the image output need.
    const LONG width = page->sizlBitmap.cx;
    const LONG height = page->sizlBitmap.cy;
    SURFOBJ* send = page;
    HSURF turned = nullptr;
    if (pdev->devmode.dm.dmOrientation == DMORIENT_LANDSCAPE) {
        const LONG rowBytes = (height + 31) / 32 * 4;
        HBITMAP bitmap =
            EngCreateBitmap(SIZEL{height, width}, rowBytes, BMF_1BPP, BMF_TOPDOWN, nullptr);
        if (!bitmap) return FALSE;
        turned = reinterpret_cast<HSURF>(bitmap);
        send = EngLockSurface(turned);
        if (!send) {
            EngDeleteSurface(turned);
            return FALSE;
        }
        send->dhpdev = reinterpret_cast<DHPDEV>(pdev);
        RotatePageImage(page, send, page);
    }
    if (send->pvBits && send->pvScan0 && send->lDelta) {
        RECTL source{0, 0, send->sizlBitmap.cx, send->sizlBitmap.cy};
        RECTL target = source;
        g_pageImageSender(send, &target, &source);
    }
    if (turned) {
        EngUnlockSurface(send);
        EngDeleteSurface(turned);
    }
    return TRUE;
}

constexpr DWORD kFirstWindows2000 = 0x50000;

// Pages of this context go into the own spool set.
bool RecordsPages(const PdevContext* pdev) {
    return (pdev->jobModeFlags & kModeOwnEmf) && pdev->osVersion >= kFirstWindows2000 &&
           pdev->documentStarted;
}

// A recorded job that goes no further: its open page and the job file are
// finished, then every file of the set is deleted.
void DropSpoolSet(PdevContext* pdev) {
    if (pdev->emfPageOpen) {
        CloseEmfPageFile(pdev);
        pdev->emfPageOpen = 0;
        if (pdev->spoolJobFile) WriteSpoolPageRecord(pdev);
    }
    if (pdev->spoolJobFile) WriteSpoolEndRecord(pdev);
    DeleteSpoolSet(pdev);
}

// The thread's last error, or `fallback` when a failed call left none.
DWORD LastErrorOr(DWORD fallback) {
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

// The launch file and the start of the outside replay program. The program
// is not waited for; the set and the launch file are its own from here.
// Returns 0 when the program was started, else the error that stopped it.
DWORD LaunchReplayProgram(PdevContext* pdev, DWORD flags, const WCHAR* driverFolder) {
    if (!driverFolder || !driverFolder[0]) return ERROR_PATH_NOT_FOUND;
    ReplayLaunchFile launch{};
    launch.version = 1;
    launch.flags = flags;
    WCHAR folder[kMaxPath] = {};
    if (GetModelDataFolder(pdev, folder)) ToAnsi(launch.modelDataFolder, folder, kMaxPath);
    DRIVER_INFO_2W* info = GetDriverInfo2(pdev->printer);
    if (!info || !info->pDataFile || !info->pDataFile[0]) {
        if (info) GlobalFree(info);
        return ERROR_FILE_NOT_FOUND;
    }
    ToAnsi(launch.dataFile, info->pDataFile, kMaxPath);
    GlobalFree(info);

    WCHAR temp[kMaxPath] = {};
    const DWORD length = GetTempPathW(kMaxPath, temp);
    if (length == 0 || length >= kMaxPath) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    std::u16string path(temp);
    if (pdev->osVersion >= 0x60000) {
        if (path.empty() || path.back() != u'\\') path += u'\\';
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
        const std::u16string tail = path.size() >= 4 ? path.substr(path.size() - 4) : u"";
        bool low = tail.size() == 4;
        for (size_t i = 0; low && i < 4; ++i) low = lower(tail[i]) == lower(u"low\\"[i]);
        if (!low) {
            path += u"Low\\";
            CreateDirectoryTree(path.c_str());
        }
    }
    char name[32];
    std::snprintf(name, sizeof name, "ZUQ%05lu.KPI", static_cast<unsigned long>(pdev->jobNumber));
    for (const char* c = name; *c; ++c) path.push_back(static_cast<char16_t>(*c));
    if (path.size() >= static_cast<size_t>(kMaxPath)) return ERROR_FILENAME_EXCED_RANGE;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastErrorOr(ERROR_OPEN_FAILED);
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, &launch, sizeof launch, &written, nullptr);
    CloseHandle(file);
    if (!wrote || written != sizeof launch) {
        const DWORD error = LastErrorOr(ERROR_WRITE_FAULT);
        DeleteFileW(path.c_str());
        return error;
    }

    std::u16string command = u"\"";
    command += driverFolder;
    command += kReplayProgramName;
    command += u"\" ";
    const std::string number = std::to_string(pdev->jobNumber);
    for (char c : number) command.push_back(static_cast<char16_t>(c));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    HANDLE token = pdev->osVersion >= 0x60000 ? GetConsoleUserToken() : nullptr;
    BOOL started = FALSE;
    if (token)
        started = CreateProcessAsUserW(token, nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                       nullptr, nullptr, &startup, &process);
    if (!started)
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process);
    const DWORD error = started ? 0 : LastErrorOr(ERROR_FILE_NOT_FOUND);
    if (token) CloseHandle(token);
    if (!started) {
        DeleteFileW(path.c_str());
        return error;
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return 0;
}

// The replay library in this process. Returns 0 when the job was printed,
// ERROR_CANCELLED when the replay ran and failed (it told the user, or the
// user declined), else the error that kept it from running.
DWORD CallReplayLibrary(PdevContext* pdev, DWORD flags, const WCHAR* driverFolder) {
    const std::u16string path = std::u16string(driverFolder) + kReplayLibraryName;
    HMODULE replay =
        path.size() < static_cast<size_t>(kMaxPath) ? LoadLibraryW(path.c_str()) : nullptr;
    if (!replay) return ERROR_MOD_NOT_FOUND;
    DataFileImage image(pdev);
    HMODULE model =
        image.get() ? LoadDriverModule(pdev->printer, image.get(), kModelLibrary) : nullptr;
    auto print = reinterpret_cast<PFN_VQRPrintEMF>(GetProcAddress(replay, kReplayExportName));
    DWORD result = ERROR_MOD_NOT_FOUND;
    if (!model || !image.get()) {
        result = ERROR_MOD_NOT_FOUND;
    } else if (!print) {
        result = ERROR_PROC_NOT_FOUND;
    } else {
        ReplayJobRecord record{};
        record.jobNumber = pdev->jobNumber;
        record.flags = flags;
        WCHAR folder[kMaxPath] = {};
        if (GetModelDataFolder(pdev, folder))
            ToAnsi(record.modelDataFolder, folder, sizeof record.modelDataFolder);
        ReplayModelBinding binding{model, image.get()};
        result = print(&record, &binding) ? 0 : ERROR_CANCELLED;
    }
    if (model) FreeLibrary(model);
    FreeLibrary(replay);
    return result;
}

// The end of a recorded document that is handed on: the last page listed,
// END written and the page count patched, then the replay: the library in
// this process, or the outside program when the model asks for it. A job
// that no replay printed is not reported as printed: a replay that could
// not run shows the error box and leaves the set for the clean-up at the
// next logon; a replay that ran and failed has told the user already.
BOOL FinishRecordedJob(PdevContext* pdev) {
    if (pdev->emfPageOpen) {
        CloseEmfPageFile(pdev);
        pdev->emfPageOpen = 0;
        if (!WriteSpoolPageRecord(pdev)) {
            AbandonSpoolJob(pdev);
            ShowPrintError(pdev, pdev->spoolError);
            return FALSE;
        }
        pdev->jobFlags &= ~kJobPageOpen;
    }
    if (!WriteSpoolEndRecord(pdev)) return FALSE;
    const bool printToFile = AddOutFileEntry(pdev) != FALSE;

    DWORD flags = kReplayAlways;
    if (pdev->overlayReplayFlag == 1) flags |= kReplayOverlays;
    if (printToFile) flags |= kReplayPrintToFile;
    flags |= kReplayOwnSpoolSet;
    WCHAR driverFolder[kMaxPath] = {};
    DWORD error = ERROR_PATH_NOT_FOUND;
    if (GetPrinterDriverFolder(pdev->printer, driverFolder, kMaxPath)) {
        error = (pdev->modelCaps & kCapReplayProgram)
                    ? LaunchReplayProgram(pdev, flags, driverFolder)
                    : CallReplayLibrary(pdev, flags, driverFolder);
    }
    pdev->jobFlags &= ~(kJobStarted | kJobHeaderSent | kJobTookOver);
    if (error == 0) return TRUE;
    if (error != ERROR_CANCELLED) ShowPrintError(pdev, error);
    SetLastError(error);
    return FALSE;
}

}  // namespace

PageImageSender SetPageImageSenderForTesting(PageImageSender sender) {
    PageImageSender old = g_pageImageSender;
    g_pageImageSender = sender ? sender : SendPageSurfaceImage;
    return old;
}

DWORD JobInfoRequestKinds(PdevContext* pdev) {
    const PrivateDevmode& p = pdev->devmode.priv;
    DWORD kinds = 0;
    if (pdev->jobFlags & kJobAskUserAtPrint) kinds |= kAskUserIdAndPassword;
    if (p.jobInfoFlags & (kJobInfoAskUserName | kJobInfoAskJobName)) kinds |= kAskNames;
    if (p.deptCounterFlags & kDeptAskAtPrint) kinds |= kAskDepartment;
    if ((pdev->modelCaps & kCapCombinedPrompt) && kinds) return kAskCombined;
    // The names alone are not asked for: they come with the combined prompt.
    return kinds & ~kAskNames;
}

BOOL RunPriorPrintCheck(PdevContext* pdev) {
    if (pdev->printToFile == 1 || RecordingPass(pdev)) return TRUE;
    DataFileImage image(pdev);
    if (!image.get()) return TRUE;
    HMODULE ui = LoadDriverModule(pdev->printer, image.get(), kUiLibrary);
    if (!ui) return TRUE;
    if (HMODULE model = LoadDriverModule(pdev->printer, image.get(), kModelLibrary)) {
        if (auto get = reinterpret_cast<PFN_uiDeptCode>(GetProcAddress(ui, "uiGetDeptCode"))) {
            UiModelBinding binding{model, image.get()};
            get(&binding, &pdev->devmode.dm);
        }
        FreeLibrary(model);
    }
    BOOL result = TRUE;
    PRINTER_INFO_2W* info = PrinterInfo(pdev->printer);
    auto check = reinterpret_cast<PFN_uiCheckPriorPrint>(GetProcAddress(ui, "uiCheckPriorPrint"));
    if (check && info && info->pPortName) {
        PrivateDevmode& p = pdev->devmode.priv;
        const WORD colorBefore = p.colorMode;
        result = check(pdev->printer, nullptr, info->pPortName, &pdev->devmode.dm, &p, image.get(),
                       kCheckAtPrintTime);
        if (p.colorMode != colorBefore) {
            pdev->colorOverride.active = 1;
            pdev->colorOverride.colorMode = p.colorMode;
            pdev->colorOverride.icmMethod = pdev->devmode.dm.dmICMMethod;
            pdev->colorOverride.grayFlag = p.colorGrayFlag;
        }
    }
    if (info) GlobalFree(info);
    FreeLibrary(ui);
    return result;
}

BOOL RunPreCheckCancel(PdevContext* pdev) {
    DataFileImage image(pdev);
    if (!image.get()) return FALSE;
    HMODULE ui = LoadDriverModule(pdev->printer, image.get(), kUiLibrary);
    if (!ui) return FALSE;
    BOOL agreed = FALSE;
    void* state = reinterpret_cast<void*>(pdev->cancelCheckState);
    if (auto pre =
            reinterpret_cast<PFN_uiCheckCancelJob>(GetProcAddress(ui, "uiPreCheckCancelJob")))
        agreed = pre(image.get(), &state, 0);
    if (!agreed) {
        FreeLibrary(ui);
        return FALSE;
    }
    if (pdev->cancelCheckLibrary) FreeLibrary(pdev->cancelCheckLibrary);
    pdev->cancelCheckLibrary = ui;
    pdev->cancelCheckState = reinterpret_cast<ULONG_PTR>(state);
    return agreed;
}

BOOL RunPostCheckCancel(PdevContext* pdev) {
    DataFileImage image(pdev);
    HMODULE ui = pdev->cancelCheckLibrary;
    pdev->cancelCheckLibrary = nullptr;
    if (!image.get()) {
        if (ui) FreeLibrary(ui);
        pdev->cancelCheckState = 0;
        return TRUE;
    }
    if (!ui) ui = LoadDriverModule(pdev->printer, image.get(), kUiLibrary);
    BOOL result = TRUE;
    void* state = reinterpret_cast<void*>(pdev->cancelCheckState);
    if (ui) {
        if (auto post =
                reinterpret_cast<PFN_uiCheckCancelJob>(GetProcAddress(ui, "uiPostCheckCancelJob")))
            result = post(image.get(), &state, 1);
        FreeLibrary(ui);
    }
    pdev->cancelCheckState = 0;
    return result;
}

BOOL IsJobDeleted(PdevContext* pdev) {
    BYTE* block = JobInfo(pdev, 1);
    if (!block) return FALSE;
    const DWORD status = reinterpret_cast<JOB_INFO_1W*>(block)->Status;
    GlobalFree(block);
    return (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) ? TRUE : FALSE;
}

void RotatePageImage(SURFOBJ* page, SURFOBJ* target, SURFOBJ* source) {
    PdevContext* pdev = CheckedPdev(page);
    if (!pdev || !target || !source) return;
    // Without the codec the target stays as created.
    RotateThroughCodec(pdev, source, target);
}

BOOL APIENTRY DrvStartDoc(SURFOBJ* so, LPWSTR documentName, DWORD jobId) {
    PdevContext* pdev = DocumentContext(so);
    if (!pdev) return FALSE;
    pdev->jobFlags |= kJobStarted;
    if (pdev->jobFlags & kJobTookOver) return TRUE;
    pdev->pageCount = 0;
    pdev->jobFlags &= ~(kJobHeaderSent | kJobPageOpen);
    // A spool set belongs to one document: the next one starts without.
    pdev->spoolFolder[0] = 0;
    pdev->spoolError = 0;
    bool ok = true;
    ReplaceString(pdev, &pdev->documentName, documentName, &ok);
    pdev->jobId = pdev->jobNumber = jobId;

    WCHAR user[kMaxPath] = {}, computer[kMaxPath] = {};
    DWORD size = kMaxPath;
    if (!GetComputerNameW(computer, &size)) computer[0] = 0;
    if (BYTE* block = JobInfo(pdev, 2)) {
        const auto* job = reinterpret_cast<const JOB_INFO_2W*>(block);
        ReplaceString(pdev, &pdev->userName, job->pUserName, &ok);
        const WCHAR* machine = job->pMachineName;
        // The spooler names the machine with two leading backslashes.
        for (int i = 0; machine && i < 2 && *machine; ++i) ++machine;
        ReplaceString(pdev, &pdev->machineName, machine ? machine : computer, &ok);
        GlobalFree(block);
    } else {
        size = kMaxPath;
        if (!GetUserNameW(user, &size)) user[0] = 0;
        ReplaceString(pdev, &pdev->userName, user, &ok);
        ReplaceString(pdev, &pdev->machineName, computer, &ok);
    }
    if (!ok) return FALSE;
    pdev->documentStarted = 1;

    ForgetFontDownloads(pdev);

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    pdev->osVersion = GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT
                          ? (version.dwMajorVersion << 16 | version.dwMinorVersion)
                          : 0;
    return TRUE;
}

BOOL APIENTRY DrvStartPage(SURFOBJ* so) {
    PdevContext* pdev = DocumentContext(so);
    if (!pdev) return FALSE;
    if (pdev->jobFlags & kJobAborted) return FALSE;
    if (pdev->jobFlags & kJobCancelled) {
        ++pdev->pageCount;
        return TRUE;
    }
    const bool first = pdev->pageCount == 0;
    if (first) {
        if (OutputNamesDiskFile(pdev->outputFileName)) pdev->printToFile = 1;
        pdev->firstPageOnly = pdev->devmode.priv.overlayFlags;
    }
    if (FirstPageOnly(pdev) && !first) {
        ++pdev->pageCount;
        return TRUE;
    }
    if (first) {
        switch (DecideFirstPage(pdev)) {
            case FirstPage::kAbort:
                return FALSE;
            case FirstPage::kPageDone:
                return TRUE;
            case FirstPage::kPrint:
                break;
        }
    } else if (pdev->jobFlags & kJobSkipPages) {
        ++pdev->pageCount;
        return TRUE;
    }

    // The band goes white for the page. A finished page left it white already,
    // so only what is not white yet is written.
    if (pdev->rasterMode && so->iType == STYPE_BITMAP && so->pvBits && so->pvScan0 && so->lDelta)
        Whiten(static_cast<BYTE*>(so->pvBits), so->cjBits);

    if (pdev->jobModeFlags & kModeOwnEmf) {
        if (RecordsPages(pdev)) {
            ++pdev->pageCount;
            pdev->jobFlags |= kJobPageOpen;
            return BeginSpoolPage(pdev);
        }
        if (!pdev->documentStarted) {
            ++pdev->pageCount;
            return TRUE;
        }
    }

    if (pdev->jobFlags & kJobPageOpen) return TRUE;

    if (first) {
        if (!(pdev->jobFlags & kJobHeaderSent)) {
            WriteSpoolBytes(pdev, kUniversalExit, sizeof(kUniversalExit));
            WriteJobHeader(pdev);
            if (CollatedByPrinter(pdev)) pdev->jobFlags |= kJobFlushBeforeTrailer;
            pdev->jobFlags |= kJobHeaderSent;
        }
        if (!WriteJobStartCommands(pdev)) return FALSE;
        pdev->jobFlags &= ~kJobTookOver;
    } else if (pdev->jobFlags & kJobTookOver) {
        if (!WriteJobStartCommands(pdev)) return FALSE;
        pdev->jobFlags &= ~kJobTookOver;
    }

    pdev->jobFlags |= kJobPageOpen;
    ++pdev->pageCount;
    ++pdev->printedPageCount;
    if (pdev->rasterMode) StartRasterPage(pdev, so);
    WritePageStartCommands(pdev, pdev->pageCount == 1);
    return TRUE;
}

BOOL APIENTRY DrvSendPage(SURFOBJ* so) {
    PdevContext* pdev = DocumentContext(so);
    if (!pdev) return FALSE;
    if (!(pdev->jobFlags & kJobPageOpen)) return TRUE;
    pdev->jobFlags &= ~kJobPageOpen;
    if (FirstPageOnlyPassed(pdev)) return TRUE;
    if (pdev->jobModeFlags & kModeOwnEmf) {
        if (RecordsPages(pdev)) {
            if (!(pdev->jobFlags & kJobAborted) && IsJobDeleted(pdev))
                pdev->jobFlags |= kJobAborted;
            return EndSpoolPage(pdev);
        }
        if (!pdev->documentStarted) return TRUE;
    }
    // A page that a band already finished has no open page left (above).
    if (pdev->rasterMode && !SendOpenRasterPage(pdev)) return FALSE;
    WritePageEndCommands(pdev);
    return TRUE;
}

BOOL APIENTRY DrvEndDoc(SURFOBJ* so, FLONG) {
    PdevContext* pdev = DocumentContext(so);
    if (!pdev) return FALSE;
    const bool recorded = (pdev->jobModeFlags & kModeOwnEmf) &&
                          (!pdev->documentStarted || RecordsPages(pdev)) && pdev->pageCount >= 1;
    if (pdev->emfWriteError) {
        // A page file that lost a write is no page to replay: the set goes
        // before the job is dropped.
        if (recorded) DropSpoolSet(pdev);
        ShowPrintError(pdev, pdev->emfWriteError);
        pdev->jobFlags |= kJobCancelled;
        pdev->emfWriteError = 0;
    }
    if (pdev->jobFlags & kJobCancelled) {
        pdev->jobFlags &= ~(kJobStarted | kJobHeaderSent | kJobTookOver | kJobCancelled);
        return TRUE;
    }
    if (pdev->jobFlags & kJobSkipPages) {
        RunPostCheckCancel(pdev);
        pdev->jobFlags &= ~(kJobStarted | kJobHeaderSent | kJobTookOver | kJobSkipPages);
        return TRUE;
    }
    if (recorded) {
        if (!(pdev->jobFlags & kJobAborted) && IsJobDeleted(pdev)) pdev->jobFlags |= kJobAborted;
        if (!pdev->spoolFolder[0]) {
            // Nothing was recorded here (no document start on this system).
            pdev->jobFlags &= ~(kJobStarted | kJobHeaderSent | kJobTookOver);
            return TRUE;
        }
        if ((pdev->jobFlags & kJobAborted) || (pdev->jobFlags & kJobPageOpen)) {
            DropSpoolSet(pdev);
            pdev->jobFlags &= ~kJobPageOpen;
            return TRUE;
        }
        return FinishRecordedJob(pdev);
    }
    if (pdev->jobFlags & kJobHeaderSent) {
        RemoveAllFontDownloads(pdev);
        WriteJobEndCommands(pdev);
        WriteSpoolBytes(pdev, kUniversalExit, sizeof(kUniversalExit));
        FlushSpoolBuffer(pdev);
    }
    pdev->jobFlags &= ~(kJobStarted | kJobHeaderSent | kJobTookOver);

    if (ModelSpecFile* image = pdev->modelSpecFile) {
        HMODULE model = LoadDriverModule(pdev->printer, image, kModelLibrary);
        HMODULE ui = LoadDriverModule(pdev->printer, image, kUiLibrary);
        auto set =
            ui ? reinterpret_cast<PFN_uiDeptCode>(GetProcAddress(ui, "uiSetDeptCode")) : nullptr;
        if (set) {
            PrivateDevmode& p = pdev->devmode.priv;
            if (!(p.deptCounterFlags & kDeptKeepCode))
                std::memset(p.deptCode, 0, sizeof p.deptCode);
            if (PRINTER_INFO_2W* info = PrinterInfo(pdev->printer)) {
                WCHAR* name = pdev->devmode.dm.dmDeviceName;
                std::memset(name, 0, sizeof(pdev->devmode.dm.dmDeviceName));
                for (int i = 0; info->pPrinterName && i < 31 && info->pPrinterName[i]; ++i)
                    name[i] = info->pPrinterName[i];
                GlobalFree(info);
            }
            UiModelBinding binding{model, image};
            set(&binding, &pdev->devmode.dm);
        }
        if (ui) FreeLibrary(ui);
        if (model) FreeLibrary(model);
    }
    return TRUE;
}

}  // namespace pclscript
