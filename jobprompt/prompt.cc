/*
 * Answers one prompt request that another process left in a named shared memory block. Run maps
 * the first 8 bytes to learn the magic and the size, maps the block at that size and passes it to
 * AnswerBlock, which opens the printer, loads the data file and the UI library and lets Ask call
 * the export for the request kind. The export works on stack copies, so the block changes only
 * after it has answered 1. The records go back first and the answered flag last, so a set flag
 * means that the records are in place.
 */
#include "jobprompt/prompt.h"

#include <cstring>

#include "uispec/shared/jobinfo_block.h"

namespace jobprompt {
namespace {

using jobinfo::DeptPromptRecord;
using jobinfo::JobInfoRecord;
using jobinfo::JobInfoSharedBlock;
using jobinfo::JobTypeRecord;

typedef BOOL(WINAPI* PFN_uiInputJobSpoolUserPwdInfo)(HANDLE, const ModelSpecFile*, JobTypeRecord*);
typedef BOOL(WINAPI* PFN_uiInputDeptCodeInfo)(HANDLE, const ModelSpecFile*, DeptPromptRecord*);
typedef BOOL(WINAPI* PFN_uiInputJobSpoolExt)(HANDLE, const ModelSpecFile*, JobTypeRecord*,
                                             JobInfoRecord*, DeptPromptRecord*);

// A path of the block, terminated within its own 260 characters.
void TakePath(WCHAR (&to)[jobinfo::kPathChars + 1], const char16_t* from) {
    // All 260 characters are taken, since a path that fills its field has no terminator there; the
    // extra element of the target supplies one.
    std::memcpy(to, from, jobinfo::kPathChars * sizeof(WCHAR));
    to[jobinfo::kPathChars] = 0;
}

// A record's copy on the program's stack, zeroed when it goes: it holds the
// user's IDs and password.
template <typename Record>
struct Copy {
    Record r;
    explicit Copy(const BYTE* from) { std::memcpy(&r, from, sizeof r); }
    // SecureZeroMemory rather than memset, because the compiler may drop a memset on an object
    // that is about to end. It runs on the refused paths too.
    ~Copy() { SecureZeroMemory(&r, sizeof r); }
    void Back(BYTE* to) const { std::memcpy(to, &r, sizeof r); }
};

// Calls the export of the request kind; true when it answered 1 and the
// records are back in the block.
bool Ask(HMODULE ui, HANDLE printer, const ModelSpecFile* image, BYTE* block, uint32_t kind) {
    BYTE* records = block + jobinfo::kRecordsOffset;
    switch (kind) {
        case jobinfo::kRequestJobType: {
            auto fn = reinterpret_cast<PFN_uiInputJobSpoolUserPwdInfo>(
                GetProcAddress(ui, "uiInputJobSpoolUserPwdInfo"));
            if (!fn) return false;
            Copy<JobTypeRecord> jt(records);
            // BOOL is an int, so an answer of 2 is possible and counts as a refusal; returning
            // before Back leaves the block's record as it was.
            if (fn(printer, image, &jt.r) != 1) return false;
            jt.Back(records);
            return true;
        }
        case jobinfo::kRequestDeptCode: {
            auto fn = reinterpret_cast<PFN_uiInputDeptCodeInfo>(
                GetProcAddress(ui, "uiInputDeptCodeInfo"));
            if (!fn) return false;
            Copy<DeptPromptRecord> dc(records);
            if (fn(printer, image, &dc.r) != 1) return false;
            dc.Back(records);
            return true;
        }
        case jobinfo::kRequestAll: {
            auto fn =
                reinterpret_cast<PFN_uiInputJobSpoolExt>(GetProcAddress(ui, "uiInputJobSpoolExt"));
            if (!fn) return false;
            Copy<JobTypeRecord> jt(records);
            Copy<JobInfoRecord> ji(block + jobinfo::kAllJobInfoOffset);
            Copy<DeptPromptRecord> dc(block + jobinfo::kAllDeptOffset);
            // One test covers the three copies, so either all go back or none does.
            if (fn(printer, image, &jt.r, &ji.r, &dc.r) != 1) return false;
            jt.Back(records);
            ji.Back(block + jobinfo::kAllJobInfoOffset);
            dc.Back(block + jobinfo::kAllDeptOffset);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

ModelSpecFile* ReadDataFileImage(const WCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    BYTE start[16] = {};
    DWORD got = 0;
    const DWORD fileSize = GetFileSize(file, nullptr);
    uint32_t total = 0, directoryEnd = 0;
    bool ok = ReadFile(file, start, sizeof start, &got, nullptr) && got == sizeof start &&
              fileSize != INVALID_FILE_SIZE && std::memcmp(start, "QJSF", 4) == 0;
    if (ok) {
        std::memcpy(&total, start + 4, 4);
        std::memcpy(&directoryEnd, start + 8, 4);
        // The limit keeps fileSize + 2 within 32 bits: 0xFFFFFFFD + 2 is 0xFFFFFFFF, while one
        // more would wrap to 0 and allocate almost nothing.
        ok = total == fileSize && directoryEnd < fileSize && fileSize <= 0xFFFFFFFDu;
    }
    ModelSpecFile* image = nullptr;
    // GPTR gives fixed memory, whose handle is the pointer itself, so the cast holds and
    // GlobalFree takes the same value.
    if (ok) image = static_cast<ModelSpecFile*>(GlobalAlloc(GPTR, fileSize + 2));
    if (image) {
        got = 0;
        // The check above moved the file position by 16 bytes; the image has to start at 0.
        if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 ||
            !ReadFile(file, image, fileSize, &got, nullptr) || got != fileSize) {
            GlobalFree(image);
            image = nullptr;
        }
    }
    CloseHandle(file);
    return image;
}

void AnswerBlock(BYTE* block, size_t size) {
    if (!block || size < sizeof(JobInfoSharedBlock)) return;
    JobInfoSharedBlock head;
    std::memcpy(&head, block, sizeof head);
    if (head.magic != jobinfo::kBlockMagic) return;

    // The printer only when its whole name, terminator included, is inside.
    HANDLE printer = nullptr;
    // The offset is tested first, since size - offset would wrap for one past the end. Without a
    // usable name the request still runs, with a null printer handle.
    if (head.printerNameOffset < size) {
        const char* name = reinterpret_cast<const char*>(block + head.printerNameOffset);
        const size_t room = size - head.printerNameOffset;
        if (strnlen(name, room) < room && !OpenPrinterA(const_cast<LPSTR>(name), &printer, nullptr))
            printer = nullptr;
    }
    WCHAR dataFile[jobinfo::kPathChars + 1], uiLibrary[jobinfo::kPathChars + 1];
    TakePath(dataFile, head.dataFilePath);
    TakePath(uiLibrary, head.uiLibraryPath);
    ModelSpecFile* image = ReadDataFileImage(dataFile);
    HMODULE ui = LoadLibraryW(uiLibrary);
    // A kind without a records end gives 0 and is refused here, before Ask copies a record.
    const uint32_t end = jobinfo::RecordsEnd(head.requestKind);
    if (image && ui && end && end <= size) {
        if (Ask(ui, printer, image, block, head.requestKind)) {
            head.answered = 1;
            std::memcpy(block + offsetof(JobInfoSharedBlock, answered), &head.answered,
                        sizeof head.answered);
        }
    }
    if (image) GlobalFree(image);
    if (ui) FreeLibrary(ui);
    if (printer) ClosePrinter(printer);
}

void Run(const WCHAR* blockName) {
    if (!blockName || !*blockName) return;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, blockName);
    if (!mapping) return;
    // The start first: the magic and the size to map.
    uint32_t size = 0;
    if (const auto* start =
            static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 8))) {
        uint32_t magic = 0;
        std::memcpy(&magic, start, 4);
        if (magic == jobinfo::kBlockMagic) std::memcpy(&size, start + 4, 4);
        UnmapViewOfFile(start);
    }
    // MapViewOfFile takes a length of 0 as the whole mapping, so a zero size, also the result of a
    // wrong magic, must not reach it.
    if (size) {
        // A size beyond the mapping does not map.
        if (auto* block =
                static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size))) {
            AnswerBlock(block, size);
            UnmapViewOfFile(block);
        }
    }
    CloseHandle(mapping);
}

}  // namespace jobprompt
