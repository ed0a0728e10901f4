// The profile file engine. A file is read whole and parsed through a bounded
// reader (profiles come from other machines as ".PRO" files, so every size and
// offset in them is checked against the bytes present); a rewrite builds the
// complete new file in memory from the file as it is on disk at that moment,
// writes it to a temporary file beside it and renames that over the old one.
#include "uispec/src/profile_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/model_query.h"

namespace uispec {
namespace {

constexpr char kHeadTag[4] = {'h', 'e', 'a', '-'};
constexpr char kInfoTag[4] = {'i', 'n', 'f', '-'};
constexpr char kEndTag[4] = {'e', 'o', 'f', '-'};

// Smallest "inf-" chunk a reader takes: its header, the info header's first
// word and a byte of DEVMODE.
constexpr uint32_t kMinInfoChunk = 217;
// The largest DEVMODE an old-format entry may claim: two 64 KB halves at most.
constexpr uint32_t kMaxOldDevmodeSize = 131070;
constexpr uint32_t kOldShortEntry = 200;
constexpr uint32_t kOldLongEntry = 208;
// 64 MB: some 46,000 profiles.
constexpr DWORD kMaxProfileFileBytes = 64u << 20;

constexpr size_t kDevmodeSizeOffset = offsetof(DEVMODEA, dmSize);         // 36
constexpr size_t kDriverExtraOffset = offsetof(DEVMODEA, dmDriverExtra);  // 38
constexpr size_t kMinStoredPublic = kDriverExtraOffset + sizeof(WORD);    // 40
static_assert(kDevmodeSizeOffset == 36 && kDriverExtraOffset == 38);
static_assert(sizeof(DEVMODEA) == 156 && sizeof(DriverDevmodeA) == 1216);

bool TagIs(drv::ByteSpan tag, const char (&want)[4]) {
    return tag.size() == 4 && std::memcmp(tag.data(), want, 4) == 0;
}

// A text field of the file as a C string: at most size - 1 bytes, always
// terminated (a name without its zero stops at the field's end).
void CopyForcedText(char* out, drv::ByteSpan field, size_t size) {
    std::memset(out, 0, size);
    const size_t n = std::min(field.size(), size - 1);
    for (size_t i = 0; i < n && field[i]; ++i) out[i] = static_cast<char>(field[i]);
}

bool SameName(const char* a, const char* b) {
    return lstrcmpiA(a, b) == 0;
}

// A caller's name as the file keeps it: at most 63 bytes and a zero.
void CopyName(char (&out)[kProfileNameBytes], const char* name) {
    std::memset(out, 0, sizeof out);
    for (size_t i = 0; name && i + 1 < sizeof out && name[i]; ++i) out[i] = name[i];
}

// One profile found in the file: where its DEVMODE lies in the file's bytes.
struct StoredProfile {
    ProfileEntry entry{};
    size_t devmodeOffset = 0;  // file offset of the stored DEVMODE
    uint32_t publicSize = 0;   // the stored dmSize
};

struct ParsedFile {
    std::vector<uint8_t> bytes;
    bool exists = false;
    bool unreadable = false;  // there, but its bytes could not be taken
    bool current = false;     // version 9; else version 3
    bool headerOk = false;
    DWORD writerKind = kProfileWriterCurrent;
    std::vector<StoredProfile> profiles;
    ProfileError error = kProfileOk;  // the first thing refused
    DWORD systemError = 0;
};

// The stored DEVMODE at [offset, offset + available) of the file when it is a
// driver DEVMODE: a public part of at least 40 bytes (it holds the two size
// words), 1060 private bytes beginning with the signature, all inside.
bool AcceptStoredDevmode(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t available,
                         uint32_t* publicSize) {
    drv::LeReader r(bytes.data(), bytes.size());
    drv::LeReader dm = r.Sub(offset, available);
    if (!dm.ok()) return false;
    const uint32_t size = dm.U16(kDevmodeSizeOffset);
    const uint32_t extra = dm.U16(kDriverExtraOffset);
    if (!dm.ok() || size < kMinStoredPublic || extra != kPrivateDevmodeSize) return false;
    if (!dm.Has(size, kPrivateDevmodeSize)) return false;
    if (std::memcmp(dm.Span(size, 4).data(), "DRQV", 4) != 0) return false;
    *publicSize = size;
    return true;
}

// Copies an accepted stored DEVMODE into the caller's 156 + 1060 template.
void ConvertStoredDevmode(const ParsedFile& f, const StoredProfile& p, DriverDevmodeA* out) {
    const uint8_t* src = f.bytes.data() + p.devmodeOffset;
    const size_t publicCopy = std::min<size_t>(sizeof(DEVMODEA), p.publicSize);
    std::memcpy(&out->dm, src, publicCopy);
    out->dm.dmSize = sizeof(DEVMODEA);
    out->dm.dmDriverExtra = kPrivateDevmodeSize;
    std::memcpy(&out->priv, src + p.publicSize, sizeof(PrivateDevmode));
}

std::string ModelText(const ModelBinding* binding, WORD id) {
    ModelAnswer answer(binding, id, 0, 1);
    std::string text = answer.Text();
    if (text.size() > 15) text.resize(15);
    return text;
}

// The family and model names of a file's header against the model's: the
// family may also be one of the model's compatible family names.
bool ModelMatches(const ModelBinding* binding, drv::ByteSpan family, drv::ByteSpan model) {
    char fileFamily[16], fileModel[16];
    CopyForcedText(fileFamily, family, sizeof fileFamily);
    CopyForcedText(fileModel, model, sizeof fileModel);
    const std::string ownModel = ModelText(binding, MI_MODEL_NAME);
    if (ownModel.empty() || ownModel != fileModel) return false;
    const std::string ownFamily = ModelText(binding, MI_FAMILY_NAME);
    if (ownFamily.empty()) return false;
    if (ownFamily == fileFamily) return true;
    ModelSpecQuery compatible(binding, MI_DEVICE_QUERY, 0, 3);
    drv::LeReader r = compatible.Reader();
    for (uint64_t off = 0; r.Has(off, sizeof(DeviceQueryRecord));
         off += sizeof(DeviceQueryRecord)) {
        char name[16];
        CopyForcedText(name, r.Span(off + offsetof(DeviceQueryRecord, name), 16), sizeof name);
        if (name[0] && std::strcmp(name, fileFamily) == 0) return true;
    }
    return false;
}

void AddProfile(ParsedFile* f, const StoredProfile& p) {
    // Names are compared without regard to case: a second profile of an equal
    // name could never be told apart from the first, so only the first counts.
    if (!p.entry.name[0]) return;
    for (const StoredProfile& q : f->profiles)
        if (SameName(q.entry.name, p.entry.name)) return;
    f->profiles.push_back(p);
}

void Refuse(ParsedFile* f, ProfileError code) {
    if (f->error == kProfileOk) f->error = code;
}

void ParseCurrent(const ModelBinding* binding, ParsedFile* f) {
    drv::LeReader r(f->bytes.data(), f->bytes.size());
    const drv::ByteSpan tag = r.Span(16, 4);
    const uint32_t headSize = r.U32(20);
    if (!r.ok() || !TagIs(tag, kHeadTag) || headSize <= 8 || !r.Has(24, uint64_t{headSize} - 8) ||
        headSize - 8 < sizeof(ProfileSetHeader))
        return Refuse(f, kProfileErrRead);
    drv::LeReader set = r.Sub(24, sizeof(ProfileSetHeader));
    if (set.U32(0) != 16) return Refuse(f, kProfileErrHeader);
    if (set.U32(4) != kProfileVersion) return Refuse(f, kProfileErrVersion);
    if (!ModelMatches(binding, set.Span(16, 16), set.Span(32, 16)))
        return Refuse(f, kProfileErrOtherModel);
    f->headerOk = true;
    f->writerKind = set.U32(48);
    const uint32_t entryCount = set.U32(8);
    // The count is only a bound for the walk: every chunk has to be present.
    uint64_t pos = 16 + uint64_t{headSize};
    for (uint32_t i = 0; i < entryCount; ++i) {
        const drv::ByteSpan chunkTag = r.Span(pos, 4);
        const uint32_t size = r.U32(pos + 4);
        if (!r.ok() || !TagIs(chunkTag, kInfoTag) || size < kMinInfoChunk || !r.Has(pos, size))
            return Refuse(f, kProfileErrRead);
        const uint64_t body = pos + 8;
        const uint64_t bodySize = size - 8;
        const uint32_t devmodeAt = r.U32(body);
        StoredProfile p;
        if (devmodeAt < sizeof(ProfileInfoHeader) || devmodeAt > bodySize ||
            !AcceptStoredDevmode(f->bytes, body + devmodeAt, bodySize - devmodeAt, &p.publicSize)) {
            Refuse(f, kProfileErrDevmode);
        } else {
            CopyForcedText(p.entry.name, r.Span(body + 16, kProfileNameBytes), kProfileNameBytes);
            CopyForcedText(p.entry.comment, r.Span(body + 80, kProfileCommentBytes),
                           kProfileCommentBytes);
            p.entry.flags = r.U32(body + 4);
            p.entry.devmodeSize = sizeof(DriverDevmodeA);
            p.devmodeOffset = static_cast<size_t>(body + devmodeAt);
            AddProfile(f, p);
        }
        pos += size;
    }
}

// Old files carry 200- or 208-byte entry headers, told apart by whether the
// first entry's DEVMODE, read as if behind a 200-byte header, is a driver one.
uint32_t DetectOldEntrySize(drv::LeReader r) {
    const uint32_t devmodeSize = r.U32(52 + 196);
    if (!r.ok() || devmodeSize == 0 || !r.Has(52 + kOldShortEntry, devmodeSize))
        return kOldLongEntry;
    const uint16_t extra = r.U16(52 + kOldShortEntry + kDriverExtraOffset);
    return r.ok() && extra == kPrivateDevmodeSize ? kOldShortEntry : kOldLongEntry;
}

void ParseOld(const ModelBinding* binding, ParsedFile* f) {
    drv::LeReader r(f->bytes.data(), f->bytes.size());
    if (!r.Has(0, sizeof(OldProfileFileHeader))) return Refuse(f, kProfileErrRead);
    if (std::memcmp(f->bytes.data(), kProfileMagic, 4) != 0) return Refuse(f, kProfileErrMagic);
    if (r.U32(4) != sizeof(OldProfileFileHeader)) return Refuse(f, kProfileErrHeader);
    if (r.U32(8) != kProfileOldVersion) return Refuse(f, kProfileErrVersion);
    if (!ModelMatches(binding, r.Span(16, 16), r.Span(32, 16)))
        return Refuse(f, kProfileErrOtherModel);
    f->headerOk = true;
    f->writerKind = r.U32(48);
    const uint32_t entryCount = r.U32(12);
    const uint32_t entrySize = DetectOldEntrySize(r);
    const uint64_t sizeField = entrySize == kOldShortEntry ? 196 : 200;
    uint64_t pos = sizeof(OldProfileFileHeader);
    for (uint32_t i = 0; i < entryCount; ++i) {
        if (!r.Has(pos, entrySize)) return Refuse(f, kProfileErrRead);
        const uint32_t devmodeSize = r.U32(pos + sizeField);
        const uint64_t devmode = pos + entrySize;
        if (devmodeSize == 0) {
            pos = devmode;
            continue;
        }
        if (devmodeSize > kMaxOldDevmodeSize || !r.Has(devmode, devmodeSize))
            return Refuse(f, kProfileErrRead);
        StoredProfile p;
        if (!AcceptStoredDevmode(f->bytes, devmode, devmodeSize, &p.publicSize)) {
            Refuse(f, kProfileErrDevmode);
        } else {
            CopyForcedText(p.entry.name, r.Span(pos, kProfileNameBytes), kProfileNameBytes);
            CopyForcedText(p.entry.comment, r.Span(pos + 64, kProfileCommentBytes),
                           kProfileCommentBytes);
            p.entry.flags = r.U32(pos + 192);
            p.entry.devmodeSize = devmodeSize;
            p.devmodeOffset = static_cast<size_t>(devmode);
            AddProfile(f, p);
        }
        pos = devmode + devmodeSize;
    }
}

bool IsMissingFileError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Reads and parses the whole file. A file that is not there parses as an
// empty one (exists false) with kProfileErrOpen.
ParsedFile LoadFile(const ModelBinding* binding, const std::u16string& path) {
    ParsedFile f;
    HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        f.systemError = path.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
        f.error = kProfileErrOpen;
        return f;
    }
    f.exists = true;
    // Any file may be offered for import: one far larger than a profile file
    // can sensibly be is refused before it is read into memory.
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (high != 0 || low > kMaxProfileFileBytes) {
        f.unreadable = true;
        f.error = kProfileErrRead;
        CloseHandle(file);
        return f;
    }
    uint8_t block[0x10000];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block, sizeof block, &got, nullptr)) {
            f.unreadable = true;
            f.systemError = GetLastError();
            f.error = kProfileErrRead;
            CloseHandle(file);
            f.bytes.clear();
            return f;
        }
        if (got == 0) break;
        f.bytes.insert(f.bytes.end(), block, block + got);
    }
    CloseHandle(file);
    drv::LeReader r(f.bytes.data(), f.bytes.size());
    f.current = r.Has(0, 16) && std::memcmp(f.bytes.data(), kProfileMagic, 4) == 0 && r.U32(8) > 8;
    if (f.current)
        ParseCurrent(binding, &f);
    else
        ParseOld(binding, &f);
    return f;
}

const StoredProfile* FindStored(const ParsedFile& f, const char* name) {
    for (const StoredProfile& p : f.profiles)
        if (SameName(p.entry.name, name)) return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Writing

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>* out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out->insert(out->end(), b, b + n);
}
void PutText(std::vector<uint8_t>* out, const std::string& text, size_t field) {
    std::vector<uint8_t> bytes(field, 0);
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), field - 1));
    PutBytes(out, bytes.data(), field);
}

// A profile to write: its entry and its whole ANSI DEVMODE.
struct OutgoingProfile {
    ProfileEntry entry;
    DriverDevmodeA devmode;
};

// Profiles travel between users and machines: none of the user's secrets or
// identity goes into a chunk.
void ClearSecrets(PrivateDevmode* priv) {
    std::memset(priv->jobUserId, 0, sizeof priv->jobUserId);
    std::memset(priv->secureBoxId, 0, sizeof priv->secureBoxId);
    std::memset(priv->jobPassword, 0, sizeof priv->jobPassword);
    std::memset(priv->deptCode, 0, sizeof priv->deptCode);
    std::memset(priv->ownerUserName, 0, sizeof priv->ownerUserName);
    std::memset(priv->computerName, 0, sizeof priv->computerName);
    std::memset(&priv->installTime, 0, sizeof priv->installTime);
}

void WriteInfoChunk(std::vector<uint8_t>* out, const OutgoingProfile& p) {
    DriverDevmodeA dm = p.devmode;
    dm.dm.dmSize = sizeof(DEVMODEA);
    dm.dm.dmDriverExtra = kPrivateDevmodeSize;
    ClearSecrets(&dm.priv);
    PutBytes(out, kInfoTag, 4);
    Put32(out, kProfileInfoChunkSize);
    ProfileInfoHeader h{};
    h.headerSize = sizeof(ProfileInfoHeader);
    h.flags = p.entry.flags;
    std::memcpy(h.name, p.entry.name, kProfileNameBytes);
    h.name[kProfileNameBytes - 1] = 0;
    std::memcpy(h.comment, p.entry.comment, kProfileCommentBytes);
    h.comment[kProfileCommentBytes - 1] = 0;
    PutBytes(out, &h, sizeof h);
    PutBytes(out, &dm, sizeof dm);
}

std::vector<uint8_t> BuildFile(const ModelBinding* binding, DWORD writerKind,
                               const std::vector<OutgoingProfile>& profiles) {
    std::vector<uint8_t> out;
    out.reserve(kProfileFileFixedSize + profiles.size() * kProfileInfoChunkSize);
    PutBytes(&out, kProfileMagic, 4);
    Put32(&out, 0);
    Put32(&out, kProfileVersion);
    Put32(&out, 0);
    PutBytes(&out, kHeadTag, 4);
    Put32(&out, sizeof(ProfileChunkHeader) + sizeof(ProfileSetHeader));
    Put32(&out, 16);
    Put32(&out, kProfileVersion);
    Put32(&out, static_cast<uint32_t>(profiles.size()));
    Put32(&out, 0);
    PutText(&out, ModelText(binding, MI_FAMILY_NAME), 16);
    PutText(&out, ModelText(binding, MI_MODEL_NAME), 16);
    Put32(&out, writerKind);
    out.resize(out.size() + 12, 0);
    for (const OutgoingProfile& p : profiles) WriteInfoChunk(&out, p);
    PutBytes(&out, kEndTag, 4);
    Put32(&out, sizeof(ProfileChunkHeader));
    return out;
}

OutgoingProfile FromStored(const ParsedFile& f, const StoredProfile& p) {
    OutgoingProfile o{};
    o.entry = p.entry;
    ConvertStoredDevmode(f, p, &o.devmode);
    return o;
}

}  // namespace

// ---------------------------------------------------------------------------

struct ProfileFile::Impl {
    // Writes `bytes` to a "ZUQ" temporary file beside the file, flushes it and
    // renames it over the file. Whatever fails, the old file stays as it was
    // and the temporary file is gone.
    static BOOL ReplaceFile(ProfileFile* self, const std::vector<uint8_t>& bytes) {
        if (self->readOnly_) {
            self->lastError_ = kProfileErrCreate;
            self->lastSystemError_ = ERROR_ACCESS_DENIED;
            return FALSE;
        }
        const size_t cut = self->path_.find_last_of(u"\\/");
        const std::u16string folder =
            cut == std::u16string::npos ? std::u16string(u".") : self->path_.substr(0, cut);
        WCHAR temp[MAX_PATH] = {};
        if (self->path_.empty() || !GetTempFileNameW(folder.c_str(), u"ZUQ", 0, temp)) {
            self->FailWithSystemError(kProfileErrCreate);
            return FALSE;
        }
        self->entriesStale_ = 1;
        HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            self->FailWithSystemError(kProfileErrCreate);
            DeleteFileW(temp);
            return FALSE;
        }
        bool ok = true;
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 0x10000));
            DWORD written = 0;
            ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
            done += chunk;
        }
        if (ok) ok = FlushFileBuffers(file);
        if (!ok) self->FailWithSystemError(kProfileErrWrite);
        CloseHandle(file);
        if (ok) {
            const DWORD attributes = GetFileAttributesW(self->path_.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
                SetFileAttributesW(self->path_.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            ok = MoveFileExW(temp, self->path_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            if (!ok) self->FailWithSystemError(kProfileErrWrite);
        }
        if (!ok) DeleteFileW(temp);
        return ok ? TRUE : FALSE;
    }

    // The file as it is now, for a rewrite. FALSE when a file is there that
    // cannot be read: replacing it would lose whatever it holds.
    static bool LoadForRewrite(ProfileFile* self, ParsedFile* f) {
        *f = LoadFile(&self->binding_, self->path_);
        if (!f->exists && f->error == kProfileErrOpen && !IsMissingFileError(f->systemError)) {
            self->lastError_ = kProfileErrOpen;
            self->lastSystemError_ = f->systemError;
            return false;
        }
        if (f->unreadable) {
            self->lastError_ = kProfileErrRead;
            self->lastSystemError_ = f->systemError;
            return false;
        }
        return true;
    }

    static void TakeTable(ProfileFile* self, const ParsedFile& f) {
        self->entries_.clear();
        self->entries_.reserve(f.profiles.size());
        for (const StoredProfile& p : f.profiles) self->entries_.push_back(p.entry);
        self->entriesStale_ = 0;
    }

    // Converts an old-format file in place (not for a read-only object).
    static BOOL Upgrade(ProfileFile* self) {
        ParsedFile f = LoadFile(&self->binding_, self->path_);
        if (!f.exists) {
            self->lastError_ = kProfileErrOpen;
            self->lastSystemError_ = f.systemError;
            return FALSE;
        }
        if (f.current) return TRUE;
        if (!f.headerOk) {
            self->lastError_ = f.error;
            return FALSE;
        }
        std::vector<OutgoingProfile> out;
        out.reserve(f.profiles.size());
        for (const StoredProfile& p : f.profiles) out.push_back(FromStored(f, p));
        return ReplaceFile(self, BuildFile(&self->binding_, f.writerKind, out));
    }
};

ProfileFile::ProfileFile(const ModelBinding* binding, const WCHAR* path, bool readOnly)
    : binding_(binding ? *binding : ModelBinding{}),
      path_(path ? path : u""),
      readOnly_(readOnly) {}

ProfileFile::~ProfileFile() = default;

void ProfileFile::Fail(ProfileError code) {
    lastError_ = code;
}

void ProfileFile::FailWithSystemError(ProfileError code) {
    lastSystemError_ = GetLastError();
    lastError_ = code;
}

BOOL ProfileFile::Reload() {
    lastError_ = kProfileOk;
    lastSystemError_ = 0;
    entries_.clear();
    if (!readOnly_) Impl::Upgrade(this);
    ParsedFile f = LoadFile(&binding_, path_);
    if (f.error != kProfileOk) {
        lastError_ = f.error;
        if (f.systemError) lastSystemError_ = f.systemError;
    }
    Impl::TakeTable(this, f);
    return entries_.empty() ? FALSE : TRUE;
}

BOOL ProfileFile::GetEntries(ProfileEntry** entries, DWORD* count) {
    BOOL result = TRUE;
    if (entriesStale_) result = Reload();
    if (entries) *entries = entries_.empty() ? nullptr : entries_.data();
    if (count) *count = static_cast<DWORD>(entries_.size());
    return result;
}

ProfileEntry* ProfileFile::FindEntry(const char* name) {
    if (!name) return nullptr;
    if (entriesStale_) Reload();
    char wanted[kProfileNameBytes];
    CopyName(wanted, name);
    for (ProfileEntry& e : entries_)
        if (SameName(e.name, wanted)) return &e;
    return nullptr;
}

ProfileEntry* ProfileFile::FindEntryW(const WCHAR* name) {
    // A name the file cannot keep would be looked up as the '?'s it became,
    // and find another profile that became the same.
    if (!name || !ProfileNameFits(name)) return nullptr;
    char narrow[kProfileNameBytes] = {};
    ToNarrow(narrow, name, kProfileNameBytes);
    return FindEntry(narrow);
}

BOOL ProfileFile::ReadEntry(DriverDevmodeA* devmode, ProfileEntry* entry, DWORD* writerKind) {
    if (!devmode || !entry) {
        lastError_ = kProfileErrNotFound;
        return FALSE;
    }
    char wanted[kProfileNameBytes];
    CopyName(wanted, entry->name);
    ParsedFile f = LoadFile(&binding_, path_);
    if (!f.exists || !f.headerOk) {
        lastError_ = f.error;
        lastSystemError_ = f.systemError;
        return FALSE;
    }
    const StoredProfile* p = FindStored(f, wanted);
    if (!p) {
        // An old file's miss is always told as such; a current file's says
        // what ended the walk, if anything did.
        lastError_ = !f.current              ? kProfileErrNotFound
                     : f.error != kProfileOk ? f.error
                                             : kProfileErrNotFound;
        return FALSE;
    }
    ConvertStoredDevmode(f, *p, devmode);
    std::memcpy(entry->comment, p->entry.comment, kProfileCommentBytes);
    entry->flags = p->entry.flags;
    if (writerKind) *writerKind = f.writerKind;
    return TRUE;
}

BOOL ProfileFile::WriteEntry(const DriverDevmodeA* devmode, const ProfileEntry* entry,
                             BOOL putFirst) {
    if (!devmode || !entry || !entry->name[0]) {
        lastError_ = kProfileErrWrite;
        lastSystemError_ = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // The entry may belong to this object's own table, which the reload below
    // replaces.
    OutgoingProfile incoming{};
    incoming.entry = *entry;
    incoming.entry.name[kProfileNameBytes - 1] = 0;
    incoming.entry.comment[kProfileCommentBytes - 1] = 0;
    incoming.entry.devmodeSize = sizeof(DriverDevmodeA);
    incoming.devmode = *devmode;

    // Another sheet may have saved since this object last looked: every
    // rewrite starts from the file as it is now.
    ParsedFile f;
    if (!Impl::LoadForRewrite(this, &f)) return FALSE;
    std::vector<OutgoingProfile> out;
    out.reserve(f.profiles.size() + 1);
    if (putFirst) out.push_back(incoming);
    bool placed = putFirst != 0;
    for (const StoredProfile& p : f.profiles) {
        if (SameName(p.entry.name, incoming.entry.name)) {
            if (!placed) out.push_back(incoming);
            placed = true;
            continue;
        }
        out.push_back(FromStored(f, p));
    }
    if (!placed) out.push_back(incoming);
    return Impl::ReplaceFile(this, BuildFile(&binding_, kProfileWriterCurrent, out));
}

BOOL ProfileFile::DeleteEntry(const char* name) {
    char wanted[kProfileNameBytes];
    CopyName(wanted, name);
    ParsedFile f;
    if (!Impl::LoadForRewrite(this, &f)) return FALSE;
    std::vector<OutgoingProfile> out;
    out.reserve(f.profiles.size());
    for (const StoredProfile& p : f.profiles)
        if (!SameName(p.entry.name, wanted)) out.push_back(FromStored(f, p));
    return Impl::ReplaceFile(this, BuildFile(&binding_, kProfileWriterCurrent, out));
}

BOOL ProfileFile::ImportEntry(ProfileFile* source, const ProfileEntry* entry,
                              const ProfileEntry* newName, BOOL putFirst) {
    if (!source || !entry) return FALSE;
    DriverDevmodeA narrow{};
    narrow.dm.dmSize = sizeof(DEVMODEA);
    narrow.dm.dmDriverExtra = kPrivateDevmodeSize;
    ProfileEntry read = *entry;
    DWORD writerKind = kProfileWriterCurrent;
    if (!source->ReadEntry(&narrow, &read, &writerKind)) {
        lastError_ = source->lastError_;
        lastSystemError_ = source->lastSystemError_;
        return FALSE;
    }
    DriverDevmode wide{};
    DevmodeAToW(&narrow.dm, &wide.dm, sizeof wide);
    ReviseProfileDevmode(&wide, writerKind);
    DevmodeWToA(&wide.dm, &narrow.dm, sizeof narrow);
    const ProfileEntry* target = &read;
    if (newName) {
        std::memcpy(narrow.priv.profileName, newName->name, sizeof narrow.priv.profileName);
        narrow.priv.profileName[sizeof narrow.priv.profileName - 1] = 0;
        target = newName;
    }
    return WriteEntry(&narrow, target, putFirst);
}

BOOL ProfileFile::ApplyProfileToDevmode(DriverDevmode* target, ProfileEntry* entry) {
    if (!target || !entry) return FALSE;
    DriverDevmodeA narrow{};
    narrow.dm.dmSize = sizeof(DEVMODEA);
    narrow.dm.dmDriverExtra = kPrivateDevmodeSize;
    DWORD writerKind = kProfileWriterCurrent;
    if (!ReadEntry(&narrow, entry, &writerKind)) return FALSE;
    DriverDevmode wide{};
    DevmodeAToW(&narrow.dm, &wide.dm, sizeof wide);
    wide.dm.dmSize = sizeof(DEVMODEW);
    wide.dm.dmDriverExtra = kPrivateDevmodeSize;
    ReviseProfileDevmode(&wide, writerKind);
    return CopyProfileSettings(entry, &wide, target);
}

BOOL ProfileFile::ReviseAllEntries() {
    if (readOnly_) {
        lastError_ = kProfileErrCreate;
        return FALSE;
    }
    Reload();
    ParsedFile f;
    if (!Impl::LoadForRewrite(this, &f)) return FALSE;
    if (f.profiles.empty() || !f.headerOk || f.writerKind == kProfileWriterCurrent) return TRUE;
    // One rewrite for the whole file: the file is either revised throughout
    // or not at all (a file half revised would be marked current and its
    // other profiles never adjusted).
    std::vector<OutgoingProfile> out;
    out.reserve(f.profiles.size());
    for (const StoredProfile& p : f.profiles) {
        OutgoingProfile o = FromStored(f, p);
        DriverDevmode wide{};
        DevmodeAToW(&o.devmode.dm, &wide.dm, sizeof wide);
        ReviseProfileDevmode(&wide, f.writerKind);
        DevmodeWToA(&wide.dm, &o.devmode.dm, sizeof o.devmode);
        out.push_back(o);
    }
    return Impl::ReplaceFile(this, BuildFile(&binding_, kProfileWriterCurrent, out));
}

BOOL ProfileFile::ReviseProfileDevmode(DriverDevmode* devmode, DWORD writerKind) {
    if (!devmode) return FALSE;
    PrivateDevmode* priv = &devmode->priv;
    if (writerKind & kProfileWriterWin9x) {
        priv->nupMixedOrientation = 0;
        priv->bookletMixedOrientation = 0;
    }
    if (writerKind & kProfileWriterNt4) {
        devmode->dm.dmICMMethod = priv->colorManagement == 3 ? 2 : 1;
        devmode->dm.dmICMIntent = 2;
    }
    if (printer || installedOptions) {
        std::unique_ptr<InstalledOptionTable> own;
        InstalledOptionTable* table = installedOptions;
        if (!table) {
            own = std::make_unique<InstalledOptionTable>(printer, &binding_);
            table = own.get();
        }
        CapabilityChecker checker(&binding_, table);
        if (priv->modelFeatures1 & 0x200) {
            bool duplexInstalled = false;
            for (DWORD i = 0; table->entries && i < table->count; ++i)
                if (table->entries[i].optionType == kOptionDuplex && table->entries[i].installed)
                    duplexInstalled = true;
            if (priv->duplexType == 0) {
                if (!checker.CanAutoDuplex() && priv->duplexUnit != 0 && !duplexInstalled)
                    priv->duplexType = 1;
            } else if (checker.CanAutoDuplex() && priv->duplexUnit == 0 && duplexInstalled) {
                priv->duplexType = 0;
            }
        }
        if (priv->modelFeatures1 & 0x8000) {
            ModelAnswer copies(&binding_, MI_COPY_CONTROL, 0, 1);
            if (!(copies.ok() && (copies.U32(0) & 0x4)))
                priv->driverCopies = checker.CanPrinterControlCopies() ? 0 : 1;
        }
    }
    if (writerKind != kProfileWriterCurrent) {
        UpdatePageProcessingFlag(&devmode->dm, priv);
        priv->noMetafileSpooling = 1;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------

BOOL CopyProfileSettings(const ProfileEntry* entry, const DriverDevmode* source,
                         DriverDevmode* target) {
    if (!source || !target) return FALSE;
    const DEVMODEW& s = source->dm;
    DEVMODEW& t = target->dm;
    const PrivateDevmode& sp = source->priv;
    PrivateDevmode& tp = target->priv;

    if (!entry || !(entry->flags & kProfileNoPaper)) {
        t.dmOrientation = s.dmOrientation;
        t.dmPaperSize = s.dmPaperSize;
        t.dmPaperLength = s.dmPaperLength;
        t.dmPaperWidth = s.dmPaperWidth;
        // The form name goes with its claim: a name the stored DEVMODE does
        // not claim is no setting, and would only make the working DEVMODE
        // differ from itself once revised (no revision keeps an unclaimed name).
        std::memset(t.dmFormName, 0, sizeof t.dmFormName);
        t.dmFields &= ~DWORD{DM_FORMNAME};
        if (s.dmFields & DM_FORMNAME) {
            for (size_t i = 0; i + 1 < CCHFORMNAME && s.dmFormName[i]; ++i)
                t.dmFormName[i] = s.dmFormName[i];
            t.dmFields |= DM_FORMNAME;
        }
        tp.rotate180 = sp.rotate180;
    }

    t.dmScale = s.dmScale;
    t.dmCopies = s.dmCopies;
    t.dmDefaultSource = s.dmDefaultSource;
    t.dmPrintQuality = s.dmPrintQuality;
    t.dmColor = s.dmColor;
    t.dmDuplex = s.dmDuplex;
    t.dmYResolution = s.dmYResolution;
    t.dmTTOption = s.dmTTOption;
    t.dmCollate = s.dmCollate;
    t.dmLogPixels = s.dmLogPixels;
    t.dmICMMethod = s.dmICMMethod;
    t.dmICMIntent = s.dmICMIntent;
    t.dmMediaType = s.dmMediaType;

#define DRV_COPY(field) std::memcpy(&tp.field, &sp.field, sizeof tp.field)
    DRV_COPY(duplexMarginOn);
    DRV_COPY(processingFlags);
    DRV_COPY(baseResolution);
    DRV_COPY(duplexType);
    DRV_COPY(duplexMargin);
    DRV_COPY(duplexReserved);
    DRV_COPY(reverseOrder);
    DRV_COPY(mirrorImage);
    DRV_COPY(skipBlankPages);
    DRV_COPY(driverCopies);
    DRV_COPY(staple);
    DRV_COPY(outputTray);
    DRV_COPY(punch);
    DRV_COPY(sortMethod);
    DRV_COPY(coverFlags);
    DRV_COPY(jobType);
    DRV_COPY(jobTypeFlags);
    DRV_COPY(layoutMode);
    DRV_COPY(lengthResolution);
    DRV_COPY(colorMode);
    DRV_COPY(colorReserved);
    DRV_COPY(colorManagement);
    DRV_COPY(colorGrayFlag);
    DRV_COPY(colorAdjustment);
    DRV_COPY(density);
    DRV_COPY(textAsBlack);
    DRV_COPY(contrast);
    DRV_COPY(printQualityMode);
    DRV_COPY(trueTypeMode);
    DRV_COPY(tonerSave);
    DRV_COPY(fineMode);
    DRV_COPY(imageReduction);
    DRV_COPY(graphicsMode);
    DRV_COPY(halftone);
    DRV_COPY(overlayFlags);
    DRV_COPY(watermarkFlags);
    DRV_COPY(profileName);
    DRV_COPY(optionListIndex);
    DRV_COPY(printerStatusCheck);
    DRV_COPY(duplexNotice);
    DRV_COPY(reserved8);
    DRV_COPY(jobInfoFlags);
    // The owner, computer name and install time are the target's own.

    if (sp.layoutMode != 0) {
        DRV_COPY(outputPaperSize);
        DRV_COPY(outputPaperWidth);
        DRV_COPY(outputPaperLength);
    } else {
        tp.outputPaperSize = 0;
        tp.outputPaperWidth = static_cast<WORD>(t.dmPaperWidth);
        tp.outputPaperLength = static_cast<WORD>(t.dmPaperLength);
        if (t.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH))
            tp.modelFeatures1 |= 0x40;
        else
            tp.modelFeatures1 &= ~DWORD{0x40};
    }
    if (sp.coverFlags & 0x1) {
        DRV_COPY(frontCoverPrinted);
        DRV_COPY(frontCoverSource);
        DRV_COPY(frontCoverMedia);
    }
    if (sp.coverFlags & 0x2) {
        DRV_COPY(backCoverPrinted);
        DRV_COPY(backCoverSource);
        DRV_COPY(backCoverMedia);
    }
    // The department counter switch is the target's; the department code and
    // the job type's IDs and password are secrets and stay the target's too.
    tp.deptCounterFlags =
        static_cast<WORD>((sp.deptCounterFlags & ~1u) | (tp.deptCounterFlags & 1u));
    switch (sp.layoutMode) {
        case LAYOUT_NUP:
            DRV_COPY(pagesPerSheet);
            DRV_COPY(pageOrder);
            DRV_COPY(borderStyle);
            DRV_COPY(borderWidth);
            DRV_COPY(nupMixedOrientation);
            break;
        case LAYOUT_BOOKLET:
            DRV_COPY(bookletBinding);
            DRV_COPY(bookletUnit);
            DRV_COPY(bookletGutter);
            DRV_COPY(bookletMixedOrientation);
            break;
        case LAYOUT_POSTER:
            DRV_COPY(posterColumns);
            DRV_COPY(posterRows);
            DRV_COPY(posterOverlap);
            break;
        case LAYOUT_FIT_TO_PAPER:
            DRV_COPY(fitKeepAspect);
            break;
        case LAYOUT_ZOOM:
            DRV_COPY(zoomPercent);
            DRV_COPY(zoomPosition);
            break;
        default:
            break;
    }
    if (sp.overlayFlags & 0x1) DRV_COPY(overlayMakeName);
    if (sp.overlayFlags & 0x2) {
        DRV_COPY(overlayPages);
        DRV_COPY(overlayLayer);
        DRV_COPY(overlayPrintName);
    }
    if (sp.watermarkFlags & 0x2) DRV_COPY(watermark);
    if (sp.jobInfoFlags & 0x1) DRV_COPY(userName);
    if (sp.jobInfoFlags & 0x2) DRV_COPY(jobName);
#undef DRV_COPY
    return TRUE;
}

bool ProfileNameFits(const WCHAR* name) {
    if (!name) return false;
    char narrow[kProfileNameBytes] = {};
    BOOL replaced = FALSE;
    // A name longer than the field fails here rather than being cut.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, narrow,
                                          kProfileNameBytes, nullptr, &replaced);
    if (bytes <= 0 || replaced) return false;
    // A code page that maps a character to a look-alike of its own without
    // saying so is caught by the way back.
    WCHAR back[kProfileNameBytes] = {};
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, back, kProfileNameBytes) <= 0) return false;
    return std::u16string(back) == std::u16string(name);
}

bool ProfileNameReadable(const char* name) {
    if (!name) return false;
    const size_t length = strnlen(name, kProfileNameBytes);
    if (length == 0) return true;
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, static_cast<int>(length),
                               nullptr, 0) > 0;
}

}  // namespace uispec
