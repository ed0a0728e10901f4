// Profiles: named, commented sets of printing preferences, each a whole ANSI
// driver DEVMODE, kept in one file per user (and shipped in the driver folder,
// and exported as ".PRO" files of the same format). One ProfileFile object
// works on one file; it holds no file open between calls and every rewrite
// replaces the file whole, so the file is always either the old or the new
// content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mdlspec/devmode.h"
#include "uispec/src/installed_options.h"
#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

namespace uispec {

// Why the last operation failed (ProfileFile::lastError).
enum ProfileError : DWORD {
    kProfileOk = 0,
    kProfileErrMagic = 1,       // the file does not begin with "VQRP"
    kProfileErrHeader = 2,      // a header's size word is wrong
    kProfileErrOtherModel = 3,  // written for another model
    kProfileErrVersion = 4,     // a header's version word is wrong
    kProfileErrDevmode = 5,     // a stored DEVMODE is not a driver DEVMODE
    kProfileErrOpen = 6,        // the file cannot be opened for reading
    kProfileErrCreate = 7,      // the temporary file cannot be created
    kProfileErrRead = 8,        // a short read, or a chunk not as expected
    kProfileErrWrite = 9,       // a write, flush or replace failed
    kProfileErrNotFound = 10,   // an old-format file has no profile of that name
};

// ProfileEntry::flags
inline constexpr DWORD kProfileNoPaper = 0x1;  // paper size and orientation not carried

// Who wrote a file (set header's writerKind).
inline constexpr DWORD kProfileWriterWin9x = 0x20000;
inline constexpr DWORD kProfileWriterNt4 = 0x80000;
inline constexpr DWORD kProfileWriterCurrent = 0x100000;

inline constexpr size_t kProfileNameBytes = 64;  // 63 ANSI characters and a zero
inline constexpr size_t kProfileCommentBytes = 128;

// One profile as listed; the same shape as an old-format entry header.
struct ProfileEntry {
    char name[kProfileNameBytes];  // compared without regard to case
    char comment[kProfileCommentBytes];
    DWORD flags;
    DWORD reserved1;
    DWORD devmodeSize;  // 1216 in current files; the stored size in old ones
    DWORD reserved2;
};
static_assert(sizeof(ProfileEntry) == 208);

// ---------------------------------------------------------------------------
// The file, little-endian throughout. Current format (version 9):
//   ProfileFileHeader, a "hea-" chunk holding a ProfileSetHeader, one "inf-"
//   chunk per profile (ProfileInfoHeader, then the DEVMODE), an "eof-" chunk.
// Old format (version 3, read and converted): OldProfileFileHeader, then per
//   profile an entry header of 200 or 208 bytes and the stored DEVMODE.

inline constexpr char kProfileMagic[4] = {'V', 'Q', 'R', 'P'};
inline constexpr DWORD kProfileVersion = 9;
inline constexpr DWORD kProfileOldVersion = 3;

struct ProfileFileHeader {
    char magic[4];
    DWORD zero1;
    DWORD version;
    DWORD zero2;
};
static_assert(sizeof(ProfileFileHeader) == 16);

struct ProfileChunkHeader {
    char tag[4];  // "hea-", "inf-", "eof-"
    DWORD size;   // with these 8 bytes
};
static_assert(sizeof(ProfileChunkHeader) == 8);

struct ProfileSetHeader {
    DWORD headSize;  // 16
    DWORD version;   // 9
    DWORD entryCount;
    DWORD zero1;
    char familyName[16];
    char modelName[16];
    DWORD writerKind;
    BYTE zero2[12];
};
static_assert(sizeof(ProfileSetHeader) == 64);
static_assert(offsetof(ProfileSetHeader, writerKind) == 48);

struct ProfileInfoHeader {
    DWORD headerSize;  // 208: where the DEVMODE starts in the chunk's body
    DWORD flags;
    BYTE zero[8];
    char name[kProfileNameBytes];
    char comment[kProfileCommentBytes];
};
static_assert(sizeof(ProfileInfoHeader) == 208);
static_assert(offsetof(ProfileInfoHeader, name) == 16 &&
              offsetof(ProfileInfoHeader, comment) == 80);

struct OldProfileFileHeader {
    char magic[4];
    DWORD headSize;  // 52
    DWORD version;   // 3
    DWORD entryCount;
    char familyName[16];
    char modelName[16];
    DWORD writerKind;
};
static_assert(sizeof(OldProfileFileHeader) == 52);

// Sizes of whole files of the current format.
inline constexpr DWORD kProfileInfoChunkSize =
    sizeof(ProfileChunkHeader) + sizeof(ProfileInfoHeader) + sizeof(DriverDevmodeA);
static_assert(kProfileInfoChunkSize == 1432);
inline constexpr DWORD kProfileFileFixedSize =
    sizeof(ProfileFileHeader) + sizeof(ProfileChunkHeader) + sizeof(ProfileSetHeader) +
    sizeof(ProfileChunkHeader);
static_assert(kProfileFileFixedSize == 96);

// ---------------------------------------------------------------------------

class ProfileFile {
  public:
    // `binding` is copied (zero when null). A read-only object never changes
    // its file: an old-format file is read as it stands, never converted, and
    // every rewrite fails with kProfileErrCreate. Import sources and the
    // shipped second file are opened read-only.
    ProfileFile(const ModelBinding* binding, const WCHAR* path, bool readOnly = false);
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // The profiles in file order, valid until the next reload. Reloads when
    // the table is stale and returns what Reload returns, else 1.
    BOOL GetEntries(ProfileEntry** entries, DWORD* count);
    // Reads the table afresh (converting an old-format file in place unless
    // read-only); 1 only when at least one profile was loaded.
    BOOL Reload();
    // The table's entry of that name (without regard to case), or null;
    // loads the table first when it is stale.
    ProfileEntry* FindEntry(const char* name);
    ProfileEntry* FindEntryW(const WCHAR* name);

    // Reads the named profile (entry->name) into `devmode`, whose dmSize 156
    // and dmDriverExtra 1060 the caller presets; entry->comment and flags
    // receive the stored ones and *writerKind (optional) the file's writer.
    BOOL ReadEntry(DriverDevmodeA* devmode, ProfileEntry* entry, DWORD* writerKind = nullptr);
    // Adds the profile, or replaces the one of the same name (in place, or
    // moved to the front with putFirst).
    BOOL WriteEntry(const DriverDevmodeA* devmode, const ProfileEntry* entry, BOOL putFirst);
    BOOL DeleteEntry(const char* name);
    // Copies one profile of `source` into this file, adjusted for this
    // printer; under `newName`'s name, comment and flags when given.
    BOOL ImportEntry(ProfileFile* source, const ProfileEntry* entry, const ProfileEntry* newName,
                     BOOL putFirst);
    // Applies the named profile to `target` (a whole wide driver DEVMODE);
    // `entry` receives the stored comment and flags. 0 and `target`
    // unchanged when the profile cannot be read.
    BOOL ApplyProfileToDevmode(DriverDevmode* target, ProfileEntry* entry);
    // Adjusts every stored DEVMODE once to this driver and printer (the
    // driver folder's file at printer initialisation).
    BOOL ReviseAllEntries();
    // Adjusts one DEVMODE (a whole wide driver DEVMODE) written by
    // `writerKind` to this platform and printer.
    BOOL ReviseProfileDevmode(DriverDevmode* devmode, DWORD writerKind);

    ProfileError lastError() const { return lastError_; }
    DWORD lastSystemError() const { return lastSystemError_; }
    const std::u16string& path() const { return path_; }
    bool readOnly() const { return readOnly_; }

    // Set by the users that have them (not owned): the Profile page's
    // installed options, the page's or the event's printer.
    InstalledOptionTable* installedOptions = nullptr;
    HANDLE printer = nullptr;

  private:
    struct Impl;
    friend struct Impl;

    void Fail(ProfileError code);
    void FailWithSystemError(ProfileError code);

    ModelBinding binding_{};
    std::u16string path_;
    bool readOnly_;
    int entriesStale_ = 1;
    std::vector<ProfileEntry> entries_;
    ProfileError lastError_ = kProfileOk;
    DWORD lastSystemError_ = 0;
};

// The file keeps names in the system's one-byte (ANSI) code page. A wide name
// fits when it comes back whole from the file: every character is one of the
// code page's own (none given up for '?' or a look-alike) and the bytes fit
// the name field with its zero. Two names that fit are two names in the file
// unless they differ only by case.
bool ProfileNameFits(const WCHAR* name);
// A stored name (at most kProfileNameBytes bytes, up to its zero) is text of
// the code page in use: a name written under another code page may not be.
bool ProfileNameReadable(const char* name);

// Copies the settings a profile carries from `source` (the profile's DEVMODE)
// into `target` (the DEVMODE being edited); both whole wide driver DEVMODEs.
// Paper and orientation only when `entry` is null or lacks kProfileNoPaper.
// No secret travels: the target keeps its own user and box IDs, password,
// department code, owner, computer name and install time.
BOOL CopyProfileSettings(const ProfileEntry* entry, const DriverDevmode* source,
                         DriverDevmode* target);

}  // namespace uispec
