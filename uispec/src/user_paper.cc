/*
 * Keeps a table of user-defined paper sizes in memory and stores it in a small binary file. A
 * folder must be set first, directly or from the model, because loading and saving fail while the
 * path is empty. Loading replaces the whole table and drops records that are out of range; adding
 * assigns the paper id itself and changes memory only, so a save must follow to keep the result.
 * The record array and its count change together, while the next id is saved with them so that
 * numbering carries on.
 */
#include "uispec/src/user_paper.h"

#include <cstring>
#include <vector>

#include "pclscript/common/driverfiles.h"
#include "pclscript/common/userfolder.h"
#include "uispec/src/model_query.h"
#include "uispec/src/whole_file.h"

namespace uispec {

namespace {

constexpr char kMagic[4] = {'H', 'L', 'O', 'Y'};
// The fields in use all lie in the first 16 bytes. Save writes 32, and LoadFrom skips whatever the
// stored header size adds.
constexpr DWORD kHeaderRead = 16;
constexpr DWORD kHeaderWritten = 32;
constexpr DWORD kRecordSize = sizeof(UserPaperRecord);
constexpr char16_t kFileName[] = u"UDPAPER.DAT";

// Borrows the handle; Load opens and closes it. A read that returns fewer bytes than asked for
// counts as failed.
class FileSource : public UserPaperSource {
  public:
    explicit FileSource(HANDLE file) : file_(file) {}
    BOOL Read(void* buffer, DWORD n) override {
        DWORD got = 0;
        return ReadFile(file_, buffer, n, &got, nullptr) && got == n;
    }

  private:
    HANDLE file_;
};

// A record is kept only when its id is a user paper id and its sizes fit the
// DEVMODE's 16-bit fields.
bool Acceptable(const UserPaperRecord& r) {
    // Zero is refused as well. The upper limit lets GetPaperSize return the sizes as SHORT without
    // turning negative.
    auto size = [](WORD v) { return v >= 1 && v <= 32767; };
    return r.paperId >= kFirstUserPaperId && r.paperId <= kLastUserPaperId && size(r.widthMm10) &&
           size(r.lengthMm10) && size(r.widthIn100) && size(r.lengthIn100);
}

}  // namespace

CUserPaper::~CUserPaper() {
    Clear();
}

// Pointer and count are reset together, so the loops over count never touch freed memory. nextId
// is left alone.
void CUserPaper::FreeRecords() {
    if (records) GlobalFree(records);
    records = nullptr;
    count = 0;
}

void CUserPaper::Clear() {
    FreeRecords();
    path_.clear();
}

void CUserPaper::SetFolder(const WCHAR* folder) {
    path_.clear();
    if (!folder || !folder[0]) return;
    path_ = folder;
    if (path_.back() != u'\\') path_ += u'\\';
    path_ += kFileName;
}

void CUserPaper::SetFolderFromModel(const ModelBinding* model) {
    ModelInfoFunction bound{};
    // Without a model, bound stays zeroed; the missing proc then clears the path, and a later Load
    // or Save returns FALSE.
    if (model) BindModelInfoFunction(&bound, model);
    WCHAR folder[pclscript::kMaxPath] = {};
    if (!bound.proc || !pclscript::BuildUserDataFolder(bound.proc, bound.image, folder)) {
        path_.clear();
        return;
    }
    SetFolder(folder);
}

BOOL CUserPaper::Load() {
    // The old records go before the file is opened, so a failed load leaves an empty table, not
    // the previous one.
    FreeRecords();
    if (path_.empty()) return FALSE;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    FileSource source(file);
    const BOOL ok = LoadFrom(source);
    CloseHandle(file);
    return ok;
}

// TRUE means the header was accepted, not that records were found: a cut-off file or a failed
// allocation also returns TRUE, with the records read so far or none.
BOOL CUserPaper::LoadFrom(UserPaperSource& source) {
    FreeRecords();
    uint8_t header[kHeaderRead];
    if (!source.Read(header, sizeof header)) return FALSE;
    // Numbers are stored low byte first: 0x2C, 0x01 reads as 300.
    auto u16 = [&](int off) { return static_cast<WORD>(header[off] | header[off + 1] << 8); };
    const WORD version = u16(4), headerSize = u16(6), recordSize = u16(8);
    const WORD recordVersion = u16(10), recordCount = u16(12);
    // Versions 0 and 1 pass. A header size below 16 is refused, which also keeps the subtraction
    // below from wrapping.
    if (std::memcmp(header, kMagic, 4) != 0 || version >= 2 || headerSize <= 15 ||
        recordVersion >= 2)
        return FALSE;
    bool readable = true;
    if (headerSize > kHeaderRead) {
        std::vector<uint8_t> rest(headerSize - kHeaderRead);
        readable = source.Read(rest.data(), static_cast<DWORD>(rest.size()));
    }
    nextId = u16(14);
    if (!readable || recordCount == 0) return TRUE;
    // Sized for the stored number of records, while count rises only for those that are kept.
    records = static_cast<UserPaperRecord*>(GlobalAlloc(GPTR, size_t{recordCount} * kRecordSize));
    if (!records) return TRUE;
    std::vector<uint8_t> scratch(recordSize);
    WORD highest = 0;
    for (DWORD i = 0; i < recordCount; ++i) {
        if (recordSize && !source.Read(scratch.data(), recordSize)) break;
        // Records of version 0 are read past but not used.
        if (recordVersion != 1) continue;
        // At most one record's bytes; a shorter stored record is filled with zeros.
        UserPaperRecord r{};
        // A record size of 0 leaves the record empty (and scratch without storage).
        if (recordSize)
            std::memcpy(&r, scratch.data(), recordSize < kRecordSize ? recordSize : kRecordSize);
        r.name[sizeof r.name - 1] = 0;
        if (!Acceptable(r)) continue;
        records[count++] = r;
        if (r.paperId > highest) highest = r.paperId;
    }
    // A damaged header must not make Add hand out an id that is in use.
    if (highest && nextId <= highest) nextId = static_cast<WORD>(highest + 1);
    return TRUE;
}

BOOL CUserPaper::Save() {
    if (path_.empty()) return FALSE;
    // The zero fill also sets header bytes 16 to 31, which no field uses.
    std::vector<uint8_t> bytes(kHeaderWritten + size_t{count} * kRecordSize, 0);
    uint8_t* header = bytes.data();
    std::memcpy(header, "HLOY", 4);
    auto put16 = [&](int off, WORD v) {
        header[off] = static_cast<uint8_t>(v);
        header[off + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(4, 1);
    put16(6, kHeaderWritten);
    put16(8, kRecordSize);
    put16(10, 1);
    put16(12, count);
    put16(14, nextId);
    if (count) std::memcpy(header + kHeaderWritten, records, size_t{count} * kRecordSize);
    return WriteFileWhole(path_.c_str(), bytes, {u"UDP", true, false});
}

BOOL CUserPaper::Add(const UserPaperRecord* record) {
    if (!record || count == 0xFFFF) return FALSE;
    WORD id;
    if (nextId < kFirstUserPaperId) nextId = kFirstUserPaperId;
    // Below the limit, ids are simply counted up. From there on, the lowest id not in the table is
    // taken, so ids of removed papers can be used again; Add fails when none is left.
    if (nextId >= kUserPaperIdSearch) {
        std::vector<bool> used(kLastUserPaperId + 1u);
        for (WORD i = 0; i < count; ++i)
            if (records[i].paperId <= kLastUserPaperId) used[records[i].paperId] = true;
        id = 0;
        for (DWORD candidate = kFirstUserPaperId; candidate <= kLastUserPaperId && !id; ++candidate)
            if (!used[candidate]) id = static_cast<WORD>(candidate);
        if (!id) return FALSE;
    } else {
        id = nextId;
    }
    auto* grown =
        static_cast<UserPaperRecord*>(GlobalAlloc(GPTR, (size_t{count} + 1) * kRecordSize));
    if (!grown) return FALSE;
    // The old array is freed only after the copy, so a failed allocation leaves the table as it
    // was.
    if (count) std::memcpy(grown, records, size_t{count} * kRecordSize);
    if (records) GlobalFree(records);
    records = grown;
    UserPaperRecord& added = records[count++];
    added = *record;
    added.name[sizeof added.name - 1] = 0;
    // The id in the caller's record is ignored. In search mode nextId stays put, so later calls
    // search too.
    added.paperId = id;
    if (nextId < kUserPaperIdSearch) ++nextId;
    return TRUE;
}

// The comparison ignores case and the first match wins. The pointer leads into the array and is no
// longer valid after Add, Load or Clear.
UserPaperRecord* CUserPaper::FindByName(const WCHAR* name) {
    if (!name) return nullptr;
    char narrow[32];
    ToNarrow(narrow, name, sizeof narrow);
    for (WORD i = 0; i < count; ++i)
        if (lstrcmpiA(records[i].name, narrow) == 0) return &records[i];
    return nullptr;
}

UserPaperRecord* CUserPaper::FindById(SHORT paperId) {
    for (WORD i = 0; i < count; ++i)
        if (records[i].paperId == static_cast<WORD>(paperId)) return &records[i];
    return nullptr;
}

BOOL CUserPaper::GetPaperSize(SHORT paperId, SHORT* width, SHORT* length) {
    if (!width || !length) return FALSE;
    const UserPaperRecord* r = FindById(paperId);
    if (!r) return FALSE;
    *width = static_cast<SHORT>(r->widthMm10);
    *length = static_cast<SHORT>(r->lengthMm10);
    return TRUE;
}

}  // namespace uispec
