#include "input_rules.h"

#include <algorithm>
#include <cstring>

#include "text.h"
#include "afxwin.h"
#include "localize.h"
#include "uispec/src/model_query.h"

namespace {

// The model information of job types 1..5.
constexpr WORD kJobTypeInfo[5] = {MI_JOB_CHECK_THEN_PRINT, MI_JOB_MAILBOX, MI_JOB_SECURE_MAILBOX,
                                  MI_JOB_MEMORY_PRINT, MI_JOB_CONFIDENTIAL_PRINT};
// Rule block (selector 2) and the record of extra characters (selector 3).
constexpr DWORD kRuleBlockSize = 24;
constexpr DWORD kExtraRecordSize = 88;
constexpr DWORD kUsableBlock = 0xb0;

struct RuleBlock {
    DWORD flags;
    DWORD idClasses;
    SHORT idLength;
    DWORD passwordClasses;
    SHORT passwordLength;
};

bool ReadRuleBlock(const uispec::ModelBinding* model, int jobType, RuleBlock& out) {
    if (jobType < 1 || jobType > 5) return false;
    uispec::ModelSpecQuery q(model, JobTypeInfoIndex(jobType), 0, 2);
    drv::LeReader r = q.Reader();
    if (r.size() < kRuleBlockSize) return false;
    out.flags = r.U32(0);
    out.idClasses = r.U32(8);
    out.idLength = static_cast<SHORT>(r.U16(12));
    out.passwordClasses = r.U32(16);
    out.passwordLength = static_cast<SHORT>(r.U16(20));
    return r.ok();
}

// A 32-character set of the model: NUL at index 31 whatever the record says.
void CopyCharSet(char (&to)[32], drv::LeReader& r, size_t at) {
    for (size_t i = 0; i < 31; ++i) to[i] = static_cast<char>(r.U8(at + i));
    to[31] = 0;
}

std::u16string Widen(const char* ansi, int bytes) {
    if (!ansi || bytes <= 0) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, ansi, bytes, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, bytes, out.data(), n);
    return out;
}

// A set held in a 32-byte field, NUL-terminated or not.
std::u16string WidenSet(const char (&set)[32]) {
    return Widen(set, static_cast<int>(strnlen(set, sizeof set)));
}

bool Contains(const std::u16string& set, WCHAR c) {
    return c != 0 && set.find(c) != std::u16string::npos;
}

// The edit's text split at its selection: left of the start, right of the end.
void SplitAtSelection(HWND edit, const std::u16string& text, std::u16string& left,
                      std::u16string& right) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    size_t s = std::min<size_t>(start, text.size()), e = std::min<size_t>(end, text.size());
    if (e < s) std::swap(s, e);
    left = text.substr(0, s);
    right = text.substr(e);
}

int Bytes(const std::u16string& s) {
    return CountMultiByteLength(s.c_str(), static_cast<int>(s.size()));
}

}  // namespace

WORD JobTypeInfoIndex(int jobType) {
    return jobType >= 1 && jobType <= 5 ? kJobTypeInfo[jobType - 1] : 0;
}

std::u16string ReadClipboardText(HWND owner) {
    std::u16string out;
    if (!OpenClipboard(owner)) return out;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
        // Another program wrote the block: read no further than its size,
        // whether or not it ends in a NUL.
        const size_t units = GlobalSize(mem) / sizeof(WCHAR);
        if (const auto* p = static_cast<const WCHAR*>(GlobalLock(mem))) {
            size_t n = 0;
            while (n < units && p[n]) ++n;
            out.assign(p, n);
            GlobalUnlock(mem);
        }
    }
    CloseClipboard();
    return out;
}

int CountMultiByteLength(const WCHAR* text, int n) {
    if (!text) return 0;
    int bytes = 0;
    for (int i = 0; text[i] && (n <= 0 || i < n); ++i) bytes += text[i] > 0xFF ? 2 : 1;
    return bytes;
}

BOOL GetInputRules(const uispec::ModelBinding* model, int jobType, InputRules& rules) {
    std::memset(&rules, 0, sizeof rules);
    RuleBlock block{};
    const bool own = ReadRuleBlock(model, jobType, block);
    if (own) {
        rules.userIdFullLength = (block.flags & 0x2) ? 1 : 0;
        rules.passwordFullLength = (block.flags & 0x4) ? 1 : 0;
        rules.modelFlags = block.flags;
        rules.userIdLength = block.idLength;
        rules.passwordLength = block.passwordLength;
        rules.userIdClasses = block.idClasses;
        rules.passwordClasses = block.passwordClasses;
        uispec::ModelSpecQuery q(model, kJobTypeInfo[jobType - 1], 0, 3);
        drv::LeReader r = q.Reader();
        if (r.size() >= kExtraRecordSize) {
            CopyCharSet(rules.userIdExtra, r, 16);
            CopyCharSet(rules.passwordExtra, r, 56);
        }
    }
    if (!own && rules.modelFlags == 0) {
        for (int type = 1; type <= 5; ++type) {
            RuleBlock other{};
            if (ReadRuleBlock(model, type, other) && (other.flags & kUsableBlock) == kUsableBlock) {
                rules.modelFlags = other.flags;
                rules.userIdLength = other.idLength;
                rules.passwordLength = other.passwordLength;
                break;
            }
        }
    }
    rules.userIdClasses = rules.userIdClasses ? (rules.userIdClasses | kRulesOn) : 0x1001;
    rules.passwordClasses = rules.passwordClasses ? (rules.passwordClasses | kRulesOn) : 0x1001;
    if (rules.userIdLength == 0) rules.userIdLength = 8;
    if (rules.passwordLength == 0) rules.passwordLength = 8;
    return TRUE;
}

void ConfigureRuleEdit(HWND edit, DWORD flagWord, DWORD length, const char* extra, DWORD,
                       EditInputRules& rules) {
    if (length == 0) length = 8;
    SendMessageW(edit, EM_LIMITTEXT, length, 0);
    rules.length = length;
    rules.enabled = rules.digits = rules.letters = rules.anyExceptForbidden = rules.extraOn = 0;
    std::memset(rules.extra, 0, sizeof rules.extra);
    std::memset(rules.forbidden, 0, sizeof rules.forbidden);
    std::memcpy(rules.forbidden, "\"\\<>|/:*?.;", 11);
    rules.flagWord = flagWord;
    if (flagWord & kRulesOn) {
        rules.enabled = 1;
        rules.digits = (flagWord & kRuleDigits) ? 1 : 0;
        rules.letters = (flagWord & kRuleLetters) ? 1 : 0;
        rules.anyExceptForbidden = (flagWord & kRuleAnyExceptForbidden) ? 1 : 0;
        if (flagWord & kRuleExtraChars) {
            rules.extraOn = 1;
            if (extra) std::strncpy(rules.extra, extra, sizeof rules.extra - 1);
        }
    }
    const bool digitsOnly = rules.enabled && rules.digits && !rules.letters &&
                            !rules.anyExceptForbidden && !(rules.extraOn && rules.extra[0]);
    if (!edit) return;
    LONG style = GetWindowLongW(edit, GWL_STYLE);
    SetWindowLongW(edit, GWL_STYLE, digitsOnly ? (style | ES_NUMBER) : (style & ~ES_NUMBER));
    SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

BOOL IsRuleCharAllowed(WCHAR c, BOOL password, const EditInputRules& rules) {
    const bool passwordOk = !password || c <= 0xFF;
    if (rules.anyExceptForbidden && passwordOk && !Contains(WidenSet(rules.forbidden), c))
        return TRUE;
    if (rules.digits && c >= u'0' && c <= u'9') return TRUE;
    if (rules.letters && ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return TRUE;
    if (rules.extraOn && passwordOk && Contains(WidenSet(rules.extra), c)) return TRUE;
    return FALSE;
}

namespace {

bool IsPasswordEdit(HWND edit) {
    return edit && (GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD);
}

// Bytes the edit can still take in place of its selection (limit 0: no limit).
int64_t Room(HWND edit, const std::u16string& left, const std::u16string& right, bool* limited) {
    const auto limit = static_cast<int64_t>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
    *limited = limit > 0;
    return limit - Bytes(left) - Bytes(right);
}

}  // namespace

BOOL FilterRuleEditChar(HWND edit, WCHAR c, const EditInputRules& rules) {
    if (c < 32 || c == 127) return TRUE;
    std::u16string left, right;
    SplitAtSelection(edit, WindowText(edit), left, right);
    bool limited = false;
    const int64_t room = Room(edit, left, right, &limited);
    if (limited && (c > 0xFF ? 2 : 1) > room) return FALSE;
    return !rules.enabled || IsRuleCharAllowed(c, IsPasswordEdit(edit), rules);
}

BOOL FilterRuleEditPaste(HWND edit, const EditInputRules& rules) {
    std::u16string text = ReadClipboardText(edit);
    if (rules.enabled) {
        const BOOL password = IsPasswordEdit(edit);
        size_t n = 0;
        while (n < text.size() && IsRuleCharAllowed(text[n], password, rules)) ++n;
        text.resize(n);
    }
    std::u16string left, right;
    SplitAtSelection(edit, WindowText(edit), left, right);
    bool limited = false;
    int64_t room = Room(edit, left, right, &limited);
    if (limited) {
        size_t n = 0;
        for (; n < text.size(); ++n) {
            const int bytes = text[n] > 0xFF ? 2 : 1;
            if (bytes > room) break;
            room -= bytes;
        }
        text.resize(n);
    }
    if (text.empty()) return FALSE;
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    return TRUE;
}

int CheckInputText(HWND edit, const char* text, const EditInputRules& rules) {
    if (!text || !*text) return kInputEmpty;
    const size_t bytes = std::strlen(text);
    if ((rules.flagWord & kRuleFullLength) && rules.length != 0 && bytes < rules.length)
        return kInputTooShort;
    const BOOL password = IsPasswordEdit(edit);
    for (WCHAR c : Widen(text, static_cast<int>(std::min<size_t>(bytes, 0x7FFFFFFF))))
        if (!IsRuleCharAllowed(c, password, rules)) return kInputBadChar;
    return kInputValid;
}

BOOL HasInvalidNameChars(const WCHAR* text) {
    if (!text) return FALSE;
    LString set;
    CLocalize loc(AfxGetResourceHandle());
    loc.LoadString(4000, set);
    // Without the resource the same characters apply, so that a missing
    // string never lets a bad name through.
    if (set.empty()) set = u"\\/*?:.;\"<>|";
    for (const WCHAR* p = text; *p; ++p)
        if (set.find(*p) != LString::npos) return TRUE;
    return FALSE;
}

BOOL IsBlankText(const WCHAR* text) {
    if (!text || !*text) return FALSE;
    for (const WCHAR* p = text; *p; ++p)
        if (*p != u' ') return FALSE;
    return TRUE;
}
