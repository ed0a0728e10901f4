// The user's own paper sizes: the per-user, per-model file "UDPAPER.DAT" and
// its list in memory. User papers have the ids 456 to 0x7FFE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

inline constexpr WORD kFirstUserPaperId = 456;
inline constexpr WORD kLastUserPaperId = 0x7FFE;
// A nextId of this value (or above) hands out the lowest free id instead.
inline constexpr WORD kUserPaperIdSearch = 0x7FFF;

#pragma pack(push, 1)
// The same 46 bytes in memory and in the file.
struct UserPaperRecord {
    char name[32];  // ANSI, NUL-terminated
    WORD paperId;
    LONG metric;  // non-zero: entered in millimetres
    WORD widthMm10;
    WORD widthIn100;
    WORD lengthMm10;
    WORD lengthIn100;
};
#pragma pack(pop)
static_assert(sizeof(UserPaperRecord) == 46);
static_assert(offsetof(UserPaperRecord, paperId) == 32);
static_assert(offsetof(UserPaperRecord, metric) == 34);
static_assert(offsetof(UserPaperRecord, widthMm10) == 38);
static_assert(offsetof(UserPaperRecord, lengthIn100) == 44);

// Where the reader takes the file's bytes from: a file, or memory for the
// fuzz target. Read gives FALSE when fewer than n bytes could be read.
class UserPaperSource {
  public:
    virtual ~UserPaperSource() = default;
    virtual BOOL Read(void* buffer, DWORD n) = 0;
};

class CUserPaper {
  public:
    CUserPaper() = default;
    virtual ~CUserPaper();
    CUserPaper(const CUserPaper&) = delete;
    CUserPaper& operator=(const CUserPaper&) = delete;

    void Clear();
    // path = folder + "UDPAPER.DAT"; a null or empty folder leaves it empty.
    void SetFolder(const WCHAR* folder);
    void SetFolderFromModel(const ModelBinding* model);
    // TRUE when the file was opened and its header accepted, even when no
    // record was taken.
    BOOL Load();
    BOOL LoadFrom(UserPaperSource& source);
    // Replaces the file through a complete temporary file in the same folder;
    // on FALSE the old file is unchanged.
    BOOL Save();
    // Appends a copy with a new paper id. FALSE, and the list unchanged, for a
    // null record, when no id is free or the block cannot be grown.
    BOOL Add(const UserPaperRecord* record);
    UserPaperRecord* FindByName(const WCHAR* name);
    UserPaperRecord* FindById(SHORT paperId);
    BOOL GetPaperSize(SHORT paperId, SHORT* width, SHORT* length);

    const std::u16string& path() const { return path_; }

    UserPaperRecord* records = nullptr;  // global block, owned
    WORD count = 0;
    WORD nextId = 0;

  private:
    void FreeRecords();
    std::u16string path_;
};

}  // namespace uispec
