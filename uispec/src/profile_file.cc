#include "uispec/src/profile_file.h"

namespace uispec {

ProfileFile::ProfileFile(const ModelBinding* binding, const WCHAR* path, bool readOnly)
    : binding_(binding ? *binding : ModelBinding{}),
      path_(path ? path : u""),
      readOnly_(readOnly) {}
ProfileFile::~ProfileFile() = default;

void ProfileFile::Fail(ProfileError code) {
    lastError_ = code;
}
void ProfileFile::FailWithSystemError(ProfileError code) {
    lastError_ = code;
    lastSystemError_ = GetLastError();
}

BOOL ProfileFile::GetEntries(ProfileEntry** entries, DWORD* count) {
    if (entries) *entries = entries_.data();
    if (count) *count = static_cast<DWORD>(entries_.size());
    return FALSE;
}
BOOL ProfileFile::Reload() {
    return FALSE;
}
ProfileEntry* ProfileFile::FindEntry(const char*) {
    return nullptr;
}
ProfileEntry* ProfileFile::FindEntryW(const WCHAR*) {
    return nullptr;
}
BOOL ProfileFile::ReadEntry(DriverDevmodeA*, ProfileEntry*, DWORD*) {
    return FALSE;
}
BOOL ProfileFile::WriteEntry(const DriverDevmodeA*, const ProfileEntry*, BOOL) {
    return FALSE;
}
BOOL ProfileFile::DeleteEntry(const char*) {
    return FALSE;
}
BOOL ProfileFile::ImportEntry(ProfileFile*, const ProfileEntry*, const ProfileEntry*, BOOL) {
    return FALSE;
}
BOOL ProfileFile::ApplyProfileToDevmode(DriverDevmode*, ProfileEntry*) {
    return FALSE;
}
BOOL ProfileFile::ReviseAllEntries() {
    return FALSE;
}
BOOL ProfileFile::ReviseProfileDevmode(DriverDevmode*, DWORD) {
    return FALSE;
}

BOOL CopyProfileSettings(const ProfileEntry*, const DriverDevmode*, DriverDevmode*) {
    return FALSE;
}

}  // namespace uispec
