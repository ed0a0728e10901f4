// Security descriptors, DACLs and account SIDs: only what named shared memory
// needs to admit the users a descriptor names and no one else.
#include "internal/security.h"

#include <cstring>

#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/windows.h"

namespace winplat::security {
namespace {

// Derives a fixed SID from an account name, and packs and unpacks the descriptor, ACL and ACE
// layouts that carry such SIDs. A caller gets a SID from LookupAccountNameW, prepares an ACL with
// InitializeAcl, appends the SID with AddAccessAllowedAce and ties the ACL to a descriptor with
// SetSecurityDescriptorDacl. AllowedSids later walks that descriptor back into SID byte strings,
// which can be compared with what UserSid gives for a user. No state is kept here between calls:
// everything lives in the caller's buffers.
constexpr BYTE kNtAuthority[6] = {0, 0, 0, 0, 0, 5};
constexpr DWORD kNtNonUnique = 21;
constexpr int kUserSubAuthorities = 5;  // 21, three machine words, the RID
// Revision, count and six authority bytes make 8, and five 4-byte words make 20, so a user SID
// takes 28 bytes.
constexpr DWORD kUserSidBytes = 8 + 4 * kUserSubAuthorities;

// FNV-1a over the bytes with a given basis: stable across processes and builds.
uint64_t Fnv(std::string_view bytes, uint64_t basis) {
    uint64_t h = basis;
    // Reading as unsigned char keeps UTF-8 bytes above 0x7F from being sign-extended into the
    // upper bits of the hash.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// Folds only A to Z, so the result does not depend on the host locale; other letters keep their
// case and stay distinct.
std::u16string Fold16(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// The size of a SID inside `limit` bytes, 0 when it is not a valid one.
DWORD SidSize(const BYTE* p, size_t limit) {
    if (!p || limit < 8 || p[0] != SID_REVISION || p[1] > 15) return 0;
    // A count of 5 gives 28 bytes and the largest, 15, gives 68. If only 12 bytes are left for a
    // count of 5, the result is 0.
    const DWORD n = 8u + 4u * p[1];
    return n <= limit ? n : 0;
}

}  // namespace

// The SID is computed from the folded name alone, with no account table, so "Anna" and "ANNA" give
// the same bytes in every process. Changing the folding, a basis or the word order changes every
// user's SID.
std::string UserSid(std::u16string_view user) {
    const std::string key = ToUtf8(Fold16(user));
    const uint64_t a = Fnv(key, 0xCBF29CE484222325ull);
    const uint64_t b = Fnv(key, 0x84222325CBF29CE4ull);
    // Two hashes of the same key fill the three machine words and the RID. The modulo and the
    // offset keep the RID between 1000 and 1000000999.
    const DWORD words[kUserSubAuthorities] = {kNtNonUnique, static_cast<DWORD>(a),
                                              static_cast<DWORD>(a >> 32), static_cast<DWORD>(b),
                                              1000u + static_cast<DWORD>((b >> 32) % 1000000000u)};
    std::string sid(kUserSidBytes, '\0');
    sid[0] = SID_REVISION;
    sid[1] = kUserSubAuthorities;
    std::memcpy(&sid[2], kNtAuthority, 6);
    std::memcpy(&sid[8], words, sizeof words);
    return sid;
}

// Three outcomes must be kept apart: nullopt with bad false means there is no DACL and so no
// restriction, an empty vector means a DACL that admits nobody, and nullopt with bad true means a
// malformed descriptor.
std::optional<std::vector<std::string>> AllowedSids(const void* descriptor, bool* bad) {
    *bad = false;
    if (!descriptor) return std::nullopt;
    SECURITY_DESCRIPTOR sd;
    // Copying into a local avoids assuming that the caller's pointer is aligned for the structure.
    std::memcpy(&sd, descriptor, sizeof sd);
    if (sd.Revision != SECURITY_DESCRIPTOR_REVISION) {
        *bad = true;
        return std::nullopt;
    }
    if (!(sd.Control & SE_DACL_PRESENT) || !sd.Dacl) return std::nullopt;
    const auto* acl = reinterpret_cast<const BYTE*>(sd.Dacl);
    ACL head;
    std::memcpy(&head, acl, sizeof head);
    if (head.AclRevision != ACL_REVISION || head.AclSize < sizeof(ACL)) {
        *bad = true;
        return std::nullopt;
    }
    std::vector<std::string> sids;
    size_t at = sizeof(ACL);
    for (WORD i = 0; i < head.AceCount; ++i) {
        ACE_HEADER ace;
        // The offset never passes AclSize, because the head check and each ACE's size check bound
        // it, so this unsigned subtraction cannot wrap.
        if (head.AclSize - at < sizeof ace) {
            *bad = true;
            return std::nullopt;
        }
        std::memcpy(&ace, acl + at, sizeof ace);
        // A size below the header's would let the walk stall at zero, and one beyond the remainder
        // would carry it out of the ACL.
        if (ace.AceSize < sizeof ace || ace.AceSize > head.AclSize - at) {
            *bad = true;
            return std::nullopt;
        }
        if (ace.AceType == ACCESS_ALLOWED_ACE_TYPE) {
            constexpr size_t kSidAt = offsetof(ACCESS_ALLOWED_ACE, SidStart);
            if (ace.AceSize < kSidAt) {
                *bad = true;
                return std::nullopt;
            }
            const BYTE* sid = acl + at + kSidAt;
            // The SID is bounded by its own ACE, not by the whole ACL, so it cannot run into the
            // next entry.
            const DWORD n = SidSize(sid, ace.AceSize - kSidAt);
            if (!n) {
                *bad = true;
                return std::nullopt;
            }
            sids.emplace_back(reinterpret_cast<const char*>(sid), n);
        }
        at += ace.AceSize;
    }
    return sids;
}

}  // namespace winplat::security

using namespace winplat;

namespace {
BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}
}  // namespace

WINPLAT_API BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
    if (!sd) return FailWith(ERROR_INVALID_PARAMETER);
    if (revision != SECURITY_DESCRIPTOR_REVISION) return FailWith(1305);  // ERROR_UNKNOWN_REVISION
    // Starting from zero leaves SE_DACL_PRESENT clear, so AllowedSids reports no restriction until
    // a DACL is set.
    SECURITY_DESCRIPTOR fresh{};
    fresh.Revision = SECURITY_DESCRIPTOR_REVISION;
    std::memcpy(sd, &fresh, sizeof fresh);
    return TRUE;
}

WINPLAT_API BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl,
                                           BOOL defaulted) {
    (void)defaulted;
    if (!sd) return FailWith(ERROR_INVALID_PARAMETER);
    auto* d = static_cast<SECURITY_DESCRIPTOR*>(sd);
    if (d->Revision != SECURITY_DESCRIPTOR_REVISION) return FailWith(1305);
    if (present) {
        d->Control |= SE_DACL_PRESENT;
        // Only the pointer is kept, so the ACL must outlive the descriptor. Present with a null
        // pointer reads back as no DACL.
        d->Dacl = dacl;
    } else {
        d->Control &= static_cast<WORD>(~SE_DACL_PRESENT);
        d->Dacl = nullptr;
    }
    return TRUE;
}

WINPLAT_API BOOL InitializeAcl(PACL acl, DWORD size, DWORD revision) {
    if (!acl || size < sizeof(ACL) || size > 0xFFFF) return FailWith(ERROR_INSUFFICIENT_BUFFER);
    if (revision != ACL_REVISION) return FailWith(1305);
    ACL head{};
    head.AclRevision = ACL_REVISION;
    // Rounds down to a multiple of four, so a 30-byte buffer yields an ACL of 28. The upper limit
    // on size exists because AclSize is a WORD.
    head.AclSize = static_cast<WORD>(size & ~3u);
    std::memcpy(acl, &head, sizeof head);
    return TRUE;
}

// Looks at the first two bytes only; the caller must make sure that the memory behind them holds
// the whole SID.
WINPLAT_API BOOL IsValidSid(PSID sid) {
    const auto* p = static_cast<const BYTE*>(sid);
    return p && p[0] == SID_REVISION && p[1] <= 15 ? TRUE : FALSE;
}

WINPLAT_API DWORD GetLengthSid(PSID sid) {
    return IsValidSid(sid) ? 8u + 4u * static_cast<const BYTE*>(sid)[1] : 0u;
}

WINPLAT_API BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    if (!acl || !IsValidSid(sid)) return FailWith(ERROR_INVALID_PARAMETER);
    if (revision != ACL_REVISION || acl->AclRevision != ACL_REVISION) return FailWith(1305);
    auto* bytes = reinterpret_cast<BYTE*>(acl);
    size_t end = sizeof(ACL);
    // Entries are packed one after another, so the free space is found by stepping over each
    // existing one.
    for (WORD i = 0; i < acl->AceCount; ++i) {
        ACE_HEADER ace;
        if (acl->AclSize - end < sizeof ace) return FailWith(1336);  // ERROR_INVALID_ACL
        std::memcpy(&ace, bytes + end, sizeof ace);
        if (ace.AceSize < sizeof ace || ace.AceSize > acl->AclSize - end) return FailWith(1336);
        end += ace.AceSize;
    }
    const DWORD sidBytes = GetLengthSid(sid);
    const size_t aceBytes = offsetof(ACCESS_ALLOWED_ACE, SidStart) + sidBytes;
    // A user SID needs 8 + 28 = 36 bytes of ACE, so an ACL for one user must be at least 44 bytes.
    if (aceBytes > acl->AclSize - end) return FailWith(1344);  // ERROR_ALLOTTED_SPACE_EXCEEDED
    ACCESS_ALLOWED_ACE ace{};
    ace.Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
    ace.Header.AceSize = static_cast<WORD>(aceBytes);
    ace.Mask = mask;
    std::memcpy(bytes + end, &ace, offsetof(ACCESS_ALLOWED_ACE, SidStart));
    std::memcpy(bytes + end + offsetof(ACCESS_ALLOWED_ACE, SidStart), sid, sidBytes);
    // The count goes up last, and every failure returns before the first write, leaving the ACL as
    // it was.
    ++acl->AceCount;
    return TRUE;
}

// Meant to be called twice: first with short or null buffers to learn both sizes, then with
// buffers of those sizes. Any name that is not empty resolves.
WINPLAT_API BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid,
                                    LPDWORD sidSize, LPWSTR domain, LPDWORD domainSize,
                                    PSID_NAME_USE use) {
    (void)systemName;  // every lookup is answered by this computer
    if (!accountName || !sidSize || !domainSize) return FailWith(ERROR_INVALID_PARAMETER);
    std::u16string name = WStr(accountName);
    const size_t slash = name.find(u'\\');
    // "LAB\anna" becomes "anna"; the part before the first backslash is not checked.
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    if (name.empty()) return FailWith(1332);  // ERROR_NONE_MAPPED
    const std::string bytes = security::UserSid(name);
    const std::u16string computer = ComputerName();
    const DWORD needSid = static_cast<DWORD>(bytes.size());
    const DWORD needDomain = static_cast<DWORD>(computer.size() + 1);
    // One short buffer is enough to fail, and both sizes are then reported. The domain size
    // includes the terminator here but not on success: "LAB" needs 4 and returns 3.
    if (!sid || *sidSize < needSid || !domain || *domainSize < needDomain) {
        *sidSize = needSid;
        *domainSize = needDomain;
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(sid, bytes.data(), bytes.size());
    std::memcpy(domain, computer.c_str(), needDomain * sizeof(WCHAR));
    *sidSize = needSid;
    *domainSize = needDomain - 1;
    if (use) *use = SidTypeUser;
    return TRUE;
}

WINPLAT_API PVOID SecureZeroMemory(PVOID ptr, SIZE_T count) {
    // explicit_bzero is used because a plain memset of memory that is not read again may be
    // optimized away.
    if (ptr && count) explicit_bzero(ptr, count);
    return ptr;
}
