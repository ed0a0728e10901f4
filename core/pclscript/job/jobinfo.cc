#include "pclscript/job/jobinfo.h"

#include <cstdio>
#include <cstring>

#include "pclscript/common/console_user.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/ddi/target.h"
#include "uispec/shared/jobinfo_block.h"

namespace pclscript {
namespace {

using jobinfo::DeptPromptRecord;
using jobinfo::JobInfoRecord;
using jobinfo::JobInfoSharedBlock;
using jobinfo::JobTypeRecord;

constexpr DWORD kFirstVista = 0x60000;
constexpr WORD kJobTypeSecureMailbox = 3;

JobInfoTrace g_trace;
bool g_capture = false;

// Copies a NUL-terminated text into a fixed field, cut to the field and always
// terminated inside it; the rest of the field is zero.
template <size_t N, size_t M>
void CopyField(char (&to)[N], const char (&from)[M]) {
    constexpr size_t kMax = (N < M ? N : M) - 1;
    const size_t n = strnlen(from, kMax);
    std::memset(to, 0, N);
    std::memcpy(to, from, n);
}

// The block's mapping and its one view, zeroed whole and let go on every path.
class SharedBlock {
  public:
    ~SharedBlock() { Close(); }
    bool Create(const WCHAR* name, DWORD size, SECURITY_ATTRIBUTES* sa) {
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, size, name);
        if (!mapping_) return false;
        // Someone else's block of this name: not ours to fill or to read.
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(mapping_);
            mapping_ = nullptr;
            return false;
        }
        size_ = size;
        return true;
    }
    BYTE* Map() {
        if (!view_)
            view_ = static_cast<BYTE*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, size_));
        return view_;
    }
    void Close() {
        if (mapping_) {
            // A view to zero through, even when the last one failed.
            if (BYTE* v = Map()) {
                SecureZeroMemory(v, size_);
                g_trace.blockZeroAtClose = true;
                for (DWORD i = 0; i < size_; ++i)
                    if (v[i]) g_trace.blockZeroAtClose = false;
            }
        }
        if (view_) UnmapViewOfFile(view_);
        view_ = nullptr;
        if (mapping_) CloseHandle(mapping_);
        mapping_ = nullptr;
    }

  private:
    HANDLE mapping_ = nullptr;
    BYTE* view_ = nullptr;
    DWORD size_ = 0;
};

// A security descriptor whose DACL admits the job's user alone.
class JobUserOnly {
  public:
    bool Build(const WCHAR* user) {
        if (!user || !*user) return false;
        DWORD sidSize = sizeof sid_;
        WCHAR domain[kMaxPath];
        DWORD domainSize = kMaxPath;
        SID_NAME_USE use;
        if (!LookupAccountNameW(nullptr, user, sid_, &sidSize, domain, &domainSize, &use))
            return false;
        auto* acl = reinterpret_cast<PACL>(acl_);
        return InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) &&
               InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
               AddAccessAllowedAce(acl, ACL_REVISION, FILE_MAP_ALL_ACCESS, sid_) &&
               SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE);
    }
    SECURITY_ATTRIBUTES* Attributes() {
        sa_ = {sizeof(SECURITY_ATTRIBUTES), &sd_, FALSE};
        return &sa_;
    }

  private:
    BYTE sid_[SECURITY_MAX_SID_SIZE] = {};
    alignas(8) BYTE acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE] = {};
    SECURITY_DESCRIPTOR sd_{};
    SECURITY_ATTRIBUTES sa_{};
};

// The printer's ANSI name (GetPrinterA level 2); empty when there is none.
void PrinterNameA(HANDLE printer, char* name, size_t size) {
    name[0] = 0;
    DWORD needed = 0;
    if (GetPrinterA(printer, 2, nullptr, 0, &needed) || needed < sizeof(PRINTER_INFO_2A)) return;
    auto* info = static_cast<PRINTER_INFO_2A*>(GlobalAlloc(GPTR, needed));
    if (!info) return;
    if (GetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed) &&
        info->pPrinterName) {
        const size_t n = strnlen(info->pPrinterName, size - 1);
        std::memcpy(name, info->pPrinterName, n);
        name[n] = 0;
    }
    GlobalFree(info);
}

void CopyWide(char16_t* to, const WCHAR* from, int count) {
    int i = 0;
    for (; from && from[i] && i < count - 1; ++i) to[i] = from[i];
    for (; i < count; ++i) to[i] = 0;
}

// The block's paths: the printer's data file and the UI library's full name.
bool WritePaths(PdevContext* pdev, JobInfoSharedBlock* head) {
    DRIVER_INFO_2W* info = GetDriverInfo2(pdev->printer);
    if (info) {
        CopyWide(head->dataFilePath, info->pDataFile, jobinfo::kPathChars);
        GlobalFree(info);
    }
    ModelSpecFile* image = pdev->modelSpecFile;
    ModelSpecFile* owned = image ? nullptr : ReadDriverDataFile(pdev->printer);
    if (owned) image = owned;
    HMODULE ui = image ? LoadDriverModule(pdev->printer, image, kUiLibrary) : nullptr;
    if (ui) {
        WCHAR path[kMaxPath] = {};
        const DWORD n = GetModuleFileNameW(ui, path, kMaxPath);
        if (n > 0 && n < kMaxPath) CopyWide(head->uiLibraryPath, path, jobinfo::kPathChars);
        FreeLibrary(ui);
    }
    if (owned) GlobalFree(owned);
    return true;
}

void WriteRecords(PdevContext* pdev, BYTE* block, DWORD kind) {
    const PrivateDevmode& p = pdev->devmode.priv;
    auto jobType = [&](JobTypeRecord* r) {
        std::memset(r, 0, sizeof *r);
        r->size = sizeof *r;
        r->jobType = p.jobType;
        r->ask = (pdev->jobFlags & kJobAskUserAtPrint) ? jobinfo::kAskJobTypeIds : 0;
        if (p.jobType == kJobTypeSecureMailbox)
            CopyField(r->userId, p.secureBoxId);
        else if (p.jobType >= 1 && p.jobType <= 5)
            CopyField(r->userId, p.jobUserId);
        if (p.jobType >= 1 && p.jobType <= 5) CopyField(r->password, p.jobPassword);
    };
    auto dept = [&](DeptPromptRecord* r) {
        std::memset(r, 0, sizeof *r);
        r->size = sizeof *r;
        r->flags = p.deptCounterFlags;
        CopyField(r->deptCode, p.deptCode);
    };
    if (kind == jobinfo::kRequestJobType || kind == jobinfo::kRequestAll)
        jobType(reinterpret_cast<JobTypeRecord*>(block + jobinfo::kRecordsOffset));
    if (kind == jobinfo::kRequestDeptCode)
        dept(reinterpret_cast<DeptPromptRecord*>(block + jobinfo::kRecordsOffset));
    if (kind == jobinfo::kRequestAll) {
        auto* info = reinterpret_cast<JobInfoRecord*>(block + jobinfo::kAllJobInfoOffset);
        std::memset(info, 0, sizeof *info);
        info->size = sizeof *info;
        info->flags = p.jobInfoFlags;
        CopyField(info->jobName, p.jobName);
        CopyField(info->userName, p.userName);
        dept(reinterpret_cast<DeptPromptRecord*>(block + jobinfo::kAllDeptOffset));
    }
}

}  // namespace

bool TakeJobInfoAnswers(PrivateDevmode& p, const BYTE* block, size_t size, DWORD kind) {
    const DWORD end = jobinfo::RecordsEnd(kind);
    if (!block || !end || size < end) return false;
    JobInfoSharedBlock head;
    std::memcpy(&head, block, sizeof head);
    if (!head.answered) return false;
    if (kind == jobinfo::kRequestJobType || kind == jobinfo::kRequestAll) {
        JobTypeRecord r;
        std::memcpy(&r, block + jobinfo::kRecordsOffset, sizeof r);
        if (r.jobType == kJobTypeSecureMailbox)
            CopyField(p.secureBoxId, r.userId);
        else
            CopyField(p.jobUserId, r.userId);
        CopyField(p.jobPassword, r.password);
        SecureZeroMemory(&r, sizeof r);
    }
    // The department code's first 31 bytes; the job name and user name of
    // the combined prompt are not taken over.
    const DWORD deptAt = kind == jobinfo::kRequestDeptCode ? jobinfo::kRecordsOffset
                         : kind == jobinfo::kRequestAll    ? jobinfo::kAllDeptOffset
                                                           : 0;
    if (deptAt) {
        DeptPromptRecord r;
        std::memcpy(&r, block + deptAt, sizeof r);
        CopyField(p.deptCode, r.deptCode);
        SecureZeroMemory(&r, sizeof r);
    }
    return true;
}

namespace {

// Starts the program: as the console user on Vista and later, else (and when
// that fails) as an ordinary child process.
bool StartProgram(PdevContext* pdev, const WCHAR* program, WCHAR* commandLine,
                  PROCESS_INFORMATION* pi) {
    STARTUPINFOW si;
    GetStartupInfoW(&si);
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    if (pdev->osVersion >= kFirstVista) {
        g_trace.triedAsConsoleUser = true;
        if (HANDLE token = GetConsoleUserToken()) {
            const BOOL started =
                CreateProcessAsUserW(token, program, commandLine, nullptr, nullptr, FALSE,
                                     CREATE_NEW_CONSOLE, nullptr, nullptr, &si, pi);
            CloseHandle(token);
            if (started) {
                g_trace.start = JobInfoStart::kAsConsoleUser;
                return true;
            }
        }
    }
    if (CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       pi)) {
        g_trace.start = JobInfoStart::kPlain;
        return true;
    }
    return false;
}

DWORD Ask(PdevContext* pdev, DWORD kind) {
    // The program beside the driver's own module file.
    WCHAR program[kMaxPath] = {};
    const DWORD n =
        pdev->driverModule ? GetModuleFileNameW(pdev->driverModule, program, kMaxPath) : 0;
    if (n == 0 || n >= kMaxPath) return kJobInfoFailed;
    size_t slash = n;
    while (slash > 0 && program[slash - 1] != u'\\' && program[slash - 1] != u'/') --slash;
    const WCHAR* base = JobInfoProgramName();
    size_t baseLength = 0;
    while (base[baseLength]) ++baseLength;
    if (slash + baseLength >= kMaxPath) return kJobInfoFailed;
    std::memcpy(program + slash, base, (baseLength + 1) * sizeof(WCHAR));

    char nameA[32];
    std::snprintf(nameA, sizeof nameA, "ZUQOJOB%04u", static_cast<unsigned>(pdev->jobId));
    WCHAR name[32] = {};
    for (size_t i = 0; nameA[i]; ++i) name[i] = static_cast<unsigned char>(nameA[i]);
    g_trace.blockName = name;

    const DWORD nameOffset = jobinfo::RecordsEnd(kind);
    if (!nameOffset) return kJobInfoFailed;
    char printer[kMaxPath * 2];
    PrinterNameA(pdev->printer, printer, sizeof printer);
    const size_t printerLength = std::strlen(printer);
    const DWORD blockSize =
        nameOffset + (printerLength ? static_cast<DWORD>(printerLength) + 1 : 0);
    g_trace.blockSize = blockSize;

    // Only the job's user may open the block: another user's console would
    // show these IDs.
    WCHAR userBuffer[kMaxPath] = {};
    const WCHAR* user = pdev->userName;
    if (!user || !*user) {
        DWORD size = kMaxPath;
        if (GetUserNameW(userBuffer, &size)) user = userBuffer;
    }
    JobUserOnly security;
    if (!security.Build(user)) return kJobInfoFailed;
    SharedBlock shared;
    if (!shared.Create(name, blockSize, security.Attributes())) return kJobInfoFailed;
    BYTE* block = shared.Map();
    if (!block) return kJobInfoFailed;
    std::memset(block, 0, jobinfo::kRecordsOffset);
    auto* head = reinterpret_cast<JobInfoSharedBlock*>(block);
    head->magic = jobinfo::kBlockMagic;
    head->blockSize = blockSize;
    head->printerNameOffset = nameOffset;
    if (printerLength) std::memcpy(block + nameOffset, printer, printerLength + 1);
    WritePaths(pdev, head);
    head->requestKind = kind;
    WriteRecords(pdev, block, kind);

    // Quoted, so that a folder with a blank cannot start another program.
    WCHAR commandLine[kMaxPath + 48] = {};
    size_t at = 0;
    commandLine[at++] = u'"';
    for (size_t i = 0; program[i]; ++i) commandLine[at++] = program[i];
    commandLine[at++] = u'"';
    commandLine[at++] = u' ';
    for (size_t i = 0; name[i]; ++i) commandLine[at++] = name[i];
    g_trace.commandLine = commandLine;
    if (g_capture) g_trace.written.assign(block, block + blockSize);
    PROCESS_INFORMATION pi{};
    if (!StartProgram(pdev, program, commandLine, &pi)) return kJobInfoFailed;
    const DWORD waited = WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (waited != WAIT_OBJECT_0) return kJobInfoFailed;

    if (!TakeJobInfoAnswers(pdev->devmode.priv, block, blockSize, kind)) {
        pdev->jobFlags |= kJobCancelled;
        return kJobInfoCancelled;
    }
    return kJobInfoAnswered;
}

}  // namespace

const WCHAR* JobInfoProgramName() {
    return JobInfoProgramFor(drv::kBuildTarget);
}

DWORD RunJobInfoHelper(PdevContext* pdev, DWORD kind) {
    g_trace = JobInfoTrace{};
    return Ask(pdev, kind);
}

JobInfoTrace LastJobInfoTraceForTesting() {
    return g_trace;
}

void CaptureJobInfoBlockForTesting(bool capture) {
    g_capture = capture;
    if (!capture) {
        SecureZeroMemory(g_trace.written.data(), g_trace.written.size());
        g_trace.written.clear();
    }
}

}  // namespace pclscript
