/*
 * Reads, writes and clears a user's job settings for one printer, kept either as registry values
 * or inside the user's level-9 DEVMODE; the JOBFIELD_IN_REGISTRY bit of the mask picks the form.
 * In both forms the four fields of kSecrets are sealed with DPAPI and stored under a key path
 * built from the model, the printer and the owner name, so ownerUserName decides which key is
 * used. ReadJobInfo and SaveJobInfo branch between the forms. A save seals the secrets before it
 * touches any stored value, and in the DEVMODE form it calls SetPrinter last.
 */
#include "uispec/src/jobinfo_store.h"

#include <cstring>
#include <string>
#include <vector>

#include "uispec/src/devmode_reviser.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/printer_access.h"
#include "winplat/dpapi.h"

namespace uispec {

namespace {

// The secrets and the user name are 32-byte fields. Reads from the registry keep the last byte
// zero, so at most 31 bytes of text survive.
constexpr DWORD kStringFieldSize = 32;
constexpr DWORD kJobNameSize = 84;
// A protected value is never this long; longer ones are refused unread.
constexpr DWORD kMaxStoredValue = 4096;

// Secrets are wiped where the compiler cannot drop the stores.
void Wipe(void* p, size_t n) {
    volatile BYTE* b = static_cast<volatile BYTE*>(p);
    while (n--) *b++ = 0;
}

std::u16string Widen(const std::string& s) {
    if (s.empty()) return {};
    // The first call only measures. The length is passed explicitly, so n counts no terminator and
    // the result needs no trimming.
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string FieldText(const char* field, size_t size) {
    // A field filled to its last byte has no terminator, so the search for one stops at the
    // field's size.
    return std::string(field, strnlen(field, size));
}

PrivateDevmode* PrivateOf(DEVMODEW* dm) {
    // The private part starts dmSize bytes into the block. This holds only for a DEVMODE that
    // IsDriverDevmode accepts or that is known to be a whole DriverDevmode.
    return reinterpret_cast<PrivateDevmode*>(reinterpret_cast<BYTE*>(dm) + dm->dmSize);
}

struct SecretField {
    DWORD bit;
    const char* value;
    size_t offset;
};
// The order matters: WriteJobInfoToRegistry addresses these rows by index 0 to 3, and the savers
// keep a parallel array of four sealed blocks. A new row means changing those sizes and loops too.
constexpr SecretField kSecrets[] = {
    {JOBFIELD_USER_ID, "MailboxID", offsetof(PrivateDevmode, jobUserId)},
    {JOBFIELD_SECURE_BOX_ID, "SecureBoxID", offsetof(PrivateDevmode, secureBoxId)},
    {JOBFIELD_PASSWORD, "SecurePassword", offsetof(PrivateDevmode, jobPassword)},
    {JOBFIELD_DEPT_CODE, "DeptCode", offsetof(PrivateDevmode, deptCode)},
};

char* SecretOf(PrivateDevmode* priv, const SecretField& f) {
    return reinterpret_cast<char*>(priv) + f.offset;
}
const char* SecretOf(const PrivateDevmode* priv, const SecretField& f) {
    return reinterpret_cast<const char*>(priv) + f.offset;
}

class Key {
  public:
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    // Tries to open first and creates only on request, so a plain read leaves no empty keys
    // behind. Creating also makes the missing parent levels. Open an object once: a second call
    // would overwrite a handle that is still open.
    BOOL Open(const std::u16string& path, bool create) {
        LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key_);
        if (rc != ERROR_SUCCESS && create)
            rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        // A failed call must leave null here, because the destructor closes whatever is not null.
        if (rc != ERROR_SUCCESS) key_ = nullptr;
        return key_ != nullptr;
    }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// The whole value and its type; empty when missing or implausibly long.
std::vector<BYTE> ReadValue(HKEY key, const char* name, DWORD* type) {
    DWORD size = 0;
    *type = 0;
    // With no buffer the call reports only type and size, so a value over 4096 bytes is turned
    // down before anything is allocated for it.
    if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS || size == 0 ||
        size > kMaxStoredValue)
        return {};
    std::vector<BYTE> bytes(size);
    // If the value grew between the two calls, this one fails for lack of room and the result is
    // empty rather than cut off.
    if (RegQueryValueExA(key, name, nullptr, type, bytes.data(), &size) != ERROR_SUCCESS) return {};
    // The value may also have shrunk since it was measured, so the size from the second call is
    // the one that counts.
    bytes.resize(size);
    return bytes;
}

void ReadString(HKEY key, const char* name, char* field, DWORD size) {
    // The field is zeroed first, so a missing value reads as empty text.
    std::memset(field, 0, size);
    DWORD n = size;
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(field), &n);
    // Registry strings need not end in a zero, so the last byte is forced to one.
    field[size - 1] = 0;
}

// Text of a field (up to its first zero, at most 31 bytes) protected for the
// current user.
bool Protect(const char* field, std::vector<BYTE>* out) {
    // The terminator is not sealed; RecoverSecret gets it back by copying into a zeroed field.
    // Callers skip empty fields, since an empty sealed block means "delete the value" to them.
    DATA_BLOB in{static_cast<DWORD>(strnlen(field, kStringFieldSize - 1)),
                 reinterpret_cast<BYTE*>(const_cast<char*>(field))};
    DATA_BLOB sealed{};
    // With UI forbidden the call fails instead of opening a prompt, which matters when no desktop
    // is there to answer it.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &sealed))
        return false;
    out->assign(sealed.pbData, sealed.pbData + sealed.cbData);
    // The system allocated this block, so it must go back through LocalFree once the vector has
    // its copy.
    Wipe(sealed.pbData, sealed.cbData);
    LocalFree(sealed.pbData);
    return true;
}

// A stored secret back into its zeroed 32-byte field.
void RecoverSecret(const std::vector<BYTE>& stored, DWORD type, bool password, char* field) {
    std::memset(field, 0, kStringFieldSize);
    if (stored.empty()) return;
    // Only the type tells clear text from a sealed block. The password is excluded because its
    // earlier form was scrambled, so it has to reach the XOR step below.
    if (type == REG_SZ && !password) {
        // The earlier clear form: read now, rewritten protected at the next save.
        std::memcpy(field, stored.data(), std::min<size_t>(stored.size(), kStringFieldSize - 1));
        field[kStringFieldSize - 1] = 0;
        return;
    }
    DATA_BLOB in{static_cast<DWORD>(stored.size()), const_cast<BYTE*>(stored.data())};
    DATA_BLOB plain{};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                           &plain)) {
        // Limited to 31 bytes, so the zeroed last byte stays as the terminator.
        std::memcpy(field, plain.pbData, std::min<DWORD>(plain.cbData, kStringFieldSize - 1));
        Wipe(plain.pbData, plain.cbData);
        LocalFree(plain.pbData);
        return;
    }
    // Only the password had an earlier scrambled form, and it fits the field;
    // a longer value is a protected block of another user, not a password.
    if (!password || stored.size() > kStringFieldSize) return;
    std::memcpy(field, stored.data(), stored.size());
    // The scrambled byte is tested before it is changed, so the first stored zero ends the text.
    // For example, stored 6B F1 00 gives 6B^5A = 31 and F1^C3 = 32, the text "12". The key byte
    // repeats every four positions.
    for (DWORD i = 0; i < kStringFieldSize - 1 && field[i]; ++i)
        field[i] = static_cast<char>(field[i] ^ kLegacyPasswordScramble[i % 4]);
    field[kStringFieldSize - 1] = 0;
}

bool WriteOk(LONG rc) {
    return rc == ERROR_SUCCESS;
}
// Deleting a value that is not there already gives the wanted state, so it counts as success.
bool DeleteOk(LONG rc) {
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// GetPrinter level 9 into a zero-filled block; empty without a DEVMODE.
std::vector<BYTE> ReadUserDevmodeInfo(HANDLE printer) {
    DWORD needed = 0;
    if (!printer) return {};
    // This call is expected to fail; it is made for the size it leaves in needed. A size still
    // zero means there is nothing to read.
    GetPrinterW(printer, 9, nullptr, 0, &needed);
    if (needed == 0) return {};
    std::vector<BYTE> block(needed, 0);
    if (!GetPrinterW(printer, 9, block.data(), needed, &needed)) return {};
    return block;
}

// The level-9 DEVMODE within the block, when it is the driver's own.
DEVMODEW* DriverDevmodeIn(std::vector<BYTE>& block) {
    // The returned pointer points into the block, so the vector must outlive it and must not be
    // resized.
    if (block.size() < sizeof(PRINTER_INFO_9W)) return nullptr;
    auto* info = reinterpret_cast<PRINTER_INFO_9W*>(block.data());
    auto* dm = reinterpret_cast<BYTE*>(info->pDevMode);
    // pDevMode is null when the user has no DEVMODE of their own, and otherwise must lie inside
    // this buffer before anything is read through it.
    if (!dm || dm < block.data() || dm >= block.data() + block.size()) return nullptr;
    // Only the bytes from the DEVMODE to the end of the block count, so a truncated one fails the
    // size check in IsDriverDevmode.
    const size_t available = static_cast<size_t>(block.data() + block.size() - dm);
    return IsDriverDevmode(dm, available) ? reinterpret_cast<DEVMODEW*>(dm) : nullptr;
}

// With secrets false the target's secret fields are left alone, not cleared; SaveJobInfo clears
// them itself afterwards.
void CopyFields(PrivateDevmode* to, const PrivateDevmode* from, DWORD mask, bool secrets) {
    if (mask & JOBFIELD_JOB_TYPE) to->jobType = from->jobType;
    if (secrets && (mask & JOBFIELD_USER_ID))
        std::memcpy(to->jobUserId, from->jobUserId, kStringFieldSize);
    if (secrets && (mask & JOBFIELD_SECURE_BOX_ID))
        std::memcpy(to->secureBoxId, from->secureBoxId, kStringFieldSize);
    if (secrets && (mask & JOBFIELD_PASSWORD))
        std::memcpy(to->jobPassword, from->jobPassword, kStringFieldSize);
    if (mask & JOBFIELD_JOB_INFO_FLAGS) to->jobInfoFlags = from->jobInfoFlags;
    if (mask & JOBFIELD_USER_NAME) std::memcpy(to->userName, from->userName, kStringFieldSize);
    if (mask & JOBFIELD_JOB_NAME) std::memcpy(to->jobName, from->jobName, kJobNameSize);
    if (mask & JOBFIELD_DEPT_CODE) {
        if (secrets) std::memcpy(to->deptCode, from->deptCode, kStringFieldSize);
        // Only the ask bit is taken over, and that happens even without secrets. For example,
        // target 0x9 and source 0x4 give 0xD: the target's other bits stay.
        to->deptCounterFlags = static_cast<WORD>((to->deptCounterFlags & ~kDeptCounterAskBit) |
                                                 (from->deptCounterFlags & kDeptCounterAskBit));
    }
}

void ClearSecrets(PrivateDevmode* priv) {
    for (const SecretField& f : kSecrets) Wipe(SecretOf(priv, f), kStringFieldSize);
}

}  // namespace

bool IsDriverDevmode(const void* dm, size_t bytes) {
    // The size is checked first because the next lines read the header and the signature behind
    // it.
    if (!dm || bytes < sizeof(DriverDevmode)) return false;
    const auto* d = static_cast<const DEVMODEW*>(dm);
    // Both sizes must match exactly, so a DEVMODE with a longer or shorter private part is
    // rejected as well. PrivateOf relies on this.
    return d->dmSize == sizeof(DEVMODEW) && d->dmDriverExtra == sizeof(PrivateDevmode) &&
           std::memcmp(static_cast<const BYTE*>(dm) + sizeof(DEVMODEW), kPrivateDevmodeSignature,
                       4) == 0;
}

BOOL GetModelOptionFlags(HMODULE library, ModelSpecFile* image, DWORD* flags) {
    return GetModelOptionFlagsFor(drv::kBuildTarget, library, image, flags);
}

BOOL GetModelOptionFlagsFor(drv::Target target, HMODULE library, ModelSpecFile* image,
                            DWORD* flags) {
    if (!flags) return FALSE;
    const PlatformKeys keys = PlatformKeysFor(target);
    const ModelBinding binding{library, image};
    ModelAnswer pairs(&binding, MI_PLATFORM_FLAGS, 0, 1);
    bool own = false, other = false;
    DWORD ownValue = 0, otherValue = 0;
    // The answer is a run of 8-byte pairs, key then value, and an incomplete pair at the end is
    // ignored. The loop does not stop at a match, so the last pair of a key wins.
    for (uint64_t off = 0; pairs.Has(off, 8); off += 8) {
        const DWORD key = pairs.U32(off);
        if (key == keys.own) {
            own = true;
            ownValue = pairs.U32(off + 4);
        } else if (key == keys.other) {
            other = true;
            otherValue = pairs.U32(off + 4);
        }
    }
    // The build's own key wins even when its value is zero. On x86 the pairs (16, 0x20) and (3, 0)
    // give 0, not 0x20.
    if (!own && !other) return FALSE;
    *flags = own ? ownValue : otherValue;
    return TRUE;
}

// A null DEVMODE counts as already clear and returns TRUE. The mask matters only when bit 4 of
// what is set.
BOOL ClearJobInfoFields(DEVMODEW* dm, int what, DWORD mask) {
    if (!dm) return TRUE;
    PrivateDevmode* priv = PrivateOf(dm);
    if (what & 1) std::memset(priv->ownerUserName, 0, sizeof priv->ownerUserName);
    if (what & 2) std::memset(priv->computerName, 0, sizeof priv->computerName);
    if (!(what & 4)) return TRUE;
    if (mask & JOBFIELD_JOB_TYPE) priv->jobType = 0;
    if (mask & JOBFIELD_USER_ID) Wipe(priv->jobUserId, kStringFieldSize);
    if (mask & JOBFIELD_SECURE_BOX_ID) Wipe(priv->secureBoxId, kStringFieldSize);
    if (mask & JOBFIELD_PASSWORD) Wipe(priv->jobPassword, kStringFieldSize);
    if (mask & JOBFIELD_USER_NAME) std::memset(priv->userName, 0, kStringFieldSize);
    if (mask & JOBFIELD_JOB_NAME) std::memset(priv->jobName, 0, kJobNameSize);
    if (mask & JOBFIELD_DEPT_CODE) {
        Wipe(priv->deptCode, kStringFieldSize);
        // The ask bit is set to the mask's default, not simply cleared: mask 0x80 turns it off and
        // 0x10080 turns it on.
        priv->deptCounterFlags =
            static_cast<WORD>((priv->deptCounterFlags & ~kDeptCounterAskBit) |
                              ((mask & JOBFIELD_ASK_DEPT_DEFAULT) ? kDeptCounterAskBit : 0));
    }
    // Only the bits 0x30000 are dropped; the rest of the flag word is kept.
    if (mask & JOBFIELD_JOB_INFO_FLAGS) priv->jobInfoFlags &= ~kJobInfoFlagsCleared;
    return TRUE;
}

BOOL DevmodeReviser::UsesRegistryForm() {
    DWORD flags = 0;
    // A model without the flag word gives FALSE, the same answer as a model that has the word
    // without bit 0x20.
    return model && GetModelOptionFlags(model->library, model->image, &flags) &&
           (flags & kPlatformFlagJobInfoInRegistry);
}

BOOL DevmodeReviser::GetJobInfoKeyPath(std::u16string* path) {
    if (!path || !model || !printer) return FALSE;
    const std::string maker = ModelAnswer(model, MI_MAKER_NAME, 0, 1).Text();
    const std::string family = ModelAnswer(model, MI_FAMILY_NAME, 0, 1).Text();
    const std::string name = ModelAnswer(model, MI_MODEL_NAME, 0, 1).Text();
    // An empty part would collapse a level of the path and let different models share a key, so
    // all three names are required.
    if (maker.empty() || family.empty() || name.empty()) return FALSE;
    DWORD needed = 0;
    GetPrinterW(printer, 1, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_1W)) return FALSE;
    std::vector<BYTE> info(needed, 0);
    if (!GetPrinterW(printer, 1, info.data(), needed, &needed)) return FALSE;
    const WCHAR* p = reinterpret_cast<PRINTER_INFO_1W*>(info.data())->pName;
    if (!p || !p[0]) return FALSE;
    std::u16string printerName(p);
    // The leading backslashes of a network printer name would make empty key levels. What remains
    // may still hold one: \\srv\lp becomes srv\lp, which is two nested keys.
    if (printerName.size() >= 2 && printerName[0] == u'\\' && printerName[1] == u'\\')
        printerName.erase(0, 2);
    if (printerName.empty()) return FALSE;
    *path = u"SOFTWARE\\" + Widen(maker) + u"\\PrinterDriver\\" + Widen(family) + u"\\" +
            Widen(name) + u"\\" + printerName;
    return TRUE;
}

namespace {

bool JobKeyPath(DevmodeReviser* r, const PrivateDevmode* priv, std::u16string* path) {
    // On failure the path may be partly built, so callers must not use it.
    if (!r->GetJobInfoKeyPath(path)) return false;
    *path += u"\\Secure";
    const std::string owner = FieldText(priv->ownerUserName, sizeof priv->ownerUserName);
    // Without an owner name the values go directly under Secure, so an empty and a filled
    // ownerUserName lead to different stores.
    if (!owner.empty()) {
        const std::u16string wide = Widen(owner);
        // An owner name is one key level; one that would climb or branch is not used.
        if (wide.find(u'\\') != std::u16string::npos) return false;
        *path += u"\\" + wide;
    }
    return true;
}

}  // namespace

BOOL DevmodeReviser::GetInstalledTime(SYSTEMTIME* time, int create) {
    if (!time) return FALSE;
    std::u16string path;
    if (!GetJobInfoKeyPath(&path)) return FALSE;
    {
        Key key;
        if (key.Open(path, false)) {
            SYSTEMTIME stored{};
            DWORD size = sizeof stored;
            // Read into a local copy, so a failed query leaves the caller's time untouched.
            if (RegQueryValueExA(key.get(), "InstalledTime", nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&stored), &size) == ERROR_SUCCESS) {
                *time = stored;
                return TRUE;
            }
        }
    }
    if (!create) return FALSE;
    // From here the caller's time is filled in even when storing it fails and FALSE is returned.
    GetLocalTime(time);
    Key key;
    if (!key.Open(path, true)) return FALSE;
    return RegSetValueExA(key.get(), "InstalledTime", 0, REG_BINARY,
                          reinterpret_cast<const BYTE*>(time), sizeof *time) == ERROR_SUCCESS;
}

BOOL DevmodeReviser::FillSecretsFromStore(PrivateDevmode* priv, DWORD mask) {
    if (!priv) return FALSE;
    std::u16string path;
    if (!JobKeyPath(this, priv, &path)) return FALSE;
    Key key;
    if (!key.Open(path, false)) return FALSE;
    for (const SecretField& f : kSecrets) {
        // Fills gaps only: a field that already holds text is kept, so ReadJobInfo can copy from
        // the DEVMODE first and then call this.
        if (!(mask & f.bit) || SecretOf(priv, f)[0]) continue;
        DWORD type = 0;
        std::vector<BYTE> stored = ReadValue(key.get(), f.value, &type);
        RecoverSecret(stored, type, f.bit == JOBFIELD_PASSWORD, SecretOf(priv, f));
        // The bytes may be the earlier clear or scrambled form, so they are wiped before the
        // vector is freed.
        Wipe(stored.data(), stored.size());
    }
    // TRUE means the key could be opened. A secret that was missing or could not be unsealed is
    // just left empty.
    return TRUE;
}

BOOL DevmodeReviser::WriteSecretsToStore(const PrivateDevmode* priv, DWORD mask) {
    if (!priv) return FALSE;
    std::u16string path;
    if (!JobKeyPath(this, priv, &path)) return FALSE;
    // All selected fields are sealed before the key is opened, so a failure while sealing changes
    // nothing in the registry.
    std::vector<BYTE> sealed[4];
    for (int i = 0; i < 4; ++i) {
        const SecretField& f = kSecrets[i];
        if ((mask & f.bit) && SecretOf(priv, f)[0] && !Protect(SecretOf(priv, f), &sealed[i]))
            return FALSE;
    }
    Key key;
    if (!key.Open(path, true)) return FALSE;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const SecretField& f = kSecrets[i];
        if (!(mask & f.bit)) continue;
        // An empty block here means the field itself was empty, because a failed Protect has
        // already returned. The stored value is removed so that it cannot come back at the next
        // read.
        if (sealed[i].empty())
            ok = DeleteOk(RegDeleteValueA(key.get(), f.value)) && ok;
        else
            ok = WriteOk(RegSetValueExA(key.get(), f.value, 0, REG_BINARY, sealed[i].data(),
                                        static_cast<DWORD>(sealed[i].size()))) &&
                 ok;
    }
    return ok;
}

BOOL DevmodeReviser::ReadJobInfoFromRegistry(PrivateDevmode* priv, DWORD mask) {
    if (!priv) return FALSE;
    std::u16string path;
    if (!JobKeyPath(this, priv, &path)) return FALSE;
    Key key;
    if (!key.Open(path, false)) return FALSE;
    HKEY k = key.get();
    if (mask & JOBFIELD_JOB_TYPE) {
        DWORD v = 0, n = sizeof v;
        RegQueryValueExA(k, "JobType", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &n);
        // One DWORD holds both halves: 0x00020001 gives jobType 1 and jobTypeFlags 2. A missing
        // value sets both to zero.
        priv->jobType = LOWORD(v);
        priv->jobTypeFlags = HIWORD(v);
    }
    if (mask & JOBFIELD_JOB_INFO_FLAGS) {
        // The bits are cleared first, so without a stored value they end up off while the other
        // flags keep what the caller had. A stored value replaces the whole word.
        priv->jobInfoFlags &= ~kJobInfoFlagsCleared;
        DWORD n = sizeof priv->jobInfoFlags;
        RegQueryValueExA(k, "JobInformation", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&priv->jobInfoFlags), &n);
    }
    if (mask & JOBFIELD_JOB_NAME) ReadString(k, "JobName", priv->jobName, kJobNameSize);
    if (mask & JOBFIELD_USER_NAME) ReadString(k, "UserName", priv->userName, kStringFieldSize);
    {
        priv->deptCounterFlags &= static_cast<WORD>(~kDeptCounterAskBit);
        DWORD v = priv->deptCounterFlags;
        // This default only survives when "DeptCounter" is missing, since a successful query
        // overwrites v.
        if (mask & JOBFIELD_ASK_DEPT_DEFAULT) v |= kDeptCounterAskBit;
        DWORD n = sizeof v;
        RegQueryValueExA(k, "DeptCounter", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &n);
        // Only the ask bit of the stored word is used, although the whole word is written.
        priv->deptCounterFlags |= static_cast<WORD>(v & kDeptCounterAskBit);
    }
    // Unlike FillSecretsFromStore, this replaces fields that already hold text, and a missing
    // value empties them.
    for (const SecretField& f : kSecrets) {
        if (!(mask & f.bit)) continue;
        DWORD type = 0;
        std::vector<BYTE> stored = ReadValue(k, f.value, &type);
        RecoverSecret(stored, type, f.bit == JOBFIELD_PASSWORD, SecretOf(priv, f));
        Wipe(stored.data(), stored.size());
    }
    return TRUE;
}

BOOL DevmodeReviser::ReadJobInfo(PrivateDevmode* priv, DWORD mask) {
    if (!priv) return FALSE;
    if (mask & JOBFIELD_IN_REGISTRY) return ReadJobInfoFromRegistry(priv, mask);
    std::vector<BYTE> block = ReadUserDevmodeInfo(printer);
    if (block.empty()) return FALSE;
    DEVMODEW* dm = DriverDevmodeIn(block);
    if (!dm) return FALSE;
    const PrivateDevmode* stored = PrivateOf(dm);
    // Secrets are copied as well, so one found in a stored DEVMODE still gets read. An empty one
    // zeroes the caller's field, which lets the next step fill it.
    CopyFields(priv, stored, mask, true);
    // The level-9 DEVMODE carries no secrets; the protected values fill them.
    FillSecretsFromStore(priv, mask);
    // The buffer is about to be freed, so any secrets it held are wiped first.
    ClearSecrets(PrivateOf(dm));
    return TRUE;
}

// There is no mask here: all fields are written, and an empty one deletes its stored value. The
// caller must pass a completely filled structure.
BOOL DevmodeReviser::WriteJobInfoToRegistry(const PrivateDevmode* priv) {
    if (!priv) return FALSE;
    std::u16string path;
    if (!JobKeyPath(this, priv, &path)) return FALSE;
    // Protect first: a protection that fails leaves every stored value as it was.
    std::vector<BYTE> sealed[4];
    for (int i = 0; i < 4; ++i)
        if (SecretOf(priv, kSecrets[i])[0] && !Protect(SecretOf(priv, kSecrets[i]), &sealed[i]))
            return FALSE;
    Key key;
    if (!key.Open(path, true)) return FALSE;
    HKEY k = key.get();
    bool ok = true;
    auto dword = [&](const char* name, DWORD v) {
        // The write stands before "&& ok", so one failure does not skip the remaining values but
        // still makes the result FALSE.
        ok = WriteOk(RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4)) &&
             ok;
    };
    auto text = [&](const char* name, const char* field, DWORD written) {
        if (!field[0])
            ok = DeleteOk(RegDeleteValueA(k, name)) && ok;
        else
            ok = WriteOk(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(field),
                                        written)) &&
                 ok;
    };
    auto secret = [&](int i) {
        if (sealed[i].empty())
            ok = DeleteOk(RegDeleteValueA(k, kSecrets[i].value)) && ok;
        else
            ok = WriteOk(RegSetValueExA(k, kSecrets[i].value, 0, REG_BINARY, sealed[i].data(),
                                        static_cast<DWORD>(sealed[i].size()))) &&
                 ok;
    };
    // Packed the way ReadJobInfoFromRegistry splits it: jobType in the low word, jobTypeFlags in
    // the high word.
    dword("JobType", MAKELONG(priv->jobType, priv->jobTypeFlags));
    secret(0);
    secret(1);
    secret(2);
    dword("JobInformation", priv->jobInfoFlags);
    text("JobName", priv->jobName, kJobNameSize - 1);
    text("UserName", priv->userName, kStringFieldSize - 1);
    dword("DeptCounter", priv->deptCounterFlags);
    secret(3);
    return ok;
}

BOOL DevmodeReviser::SaveJobInfo(const PrivateDevmode* priv, DWORD mask) {
    if (!priv) return FALSE;
    if (mask & JOBFIELD_IN_REGISTRY) return WriteJobInfoToRegistry(priv);
    std::vector<BYTE> block = ReadUserDevmodeInfo(printer);
    if (block.empty()) return FALSE;
    auto* info = reinterpret_cast<PRINTER_INFO_9W*>(block.data());
    DriverDevmode made{};
    DEVMODEW* dm = nullptr;
    // A null pDevMode means the user has no DEVMODE for this printer yet, so one is built from the
    // printer's own below.
    if (block.size() >= sizeof(PRINTER_INFO_9W) && info->pDevMode) {
        dm = DriverDevmodeIn(block);
        // Another driver's DEVMODE is the user's own choice: left as it is.
        if (!dm) return FALSE;
    } else {
        if (!ReadPrinterDevmode(printer, reinterpret_cast<BYTE*>(&made))) return FALSE;
        if (!IsDriverDevmode(&made, sizeof made)) return FALSE;
        dm = &made.dm;
        // The printer's DEVMODE may carry job fields that are not this user's. The masked ones are
        // cleared, and the owner, computer name and install time come from the caller.
        ClearJobInfoFields(dm, 4, mask);
        std::memcpy(made.priv.ownerUserName, priv->ownerUserName, sizeof priv->ownerUserName);
        std::memcpy(made.priv.computerName, priv->computerName, sizeof priv->computerName);
        made.priv.installTime = priv->installTime;
    }
    // Stored before SetPrinter, so if the secrets cannot be kept the user's DEVMODE stays as it
    // was.
    if (!WriteSecretsToStore(priv, mask)) return FALSE;
    PrivateDevmode* target = PrivateOf(dm);
    CopyFields(target, priv, mask, false);
    // Every application sees this DEVMODE: it never carries a secret.
    ClearSecrets(target);
    // This structure holds just the pointer, so block or made must stay alive until SetPrinter
    // returns.
    PRINTER_INFO_9W out{dm};
    const BOOL result = SetPrinterW(printer, 9, reinterpret_cast<BYTE*>(&out), 0);
    Wipe(&made, sizeof made);
    return result;
}

}  // namespace uispec
