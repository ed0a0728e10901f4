// Clipboard texts pasted into the number and rule edits: the first byte
// picks the edit's limit and rules, the rest is the clipboard's block as
// another program left it (any length, NUL-terminated or not). Whatever is
// pasted, a rule edit holds only characters its rules allow within its byte
// limit, a byte-limited edit stays within its limit, and the number readers
// never take more characters than there are.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input_rules.h"
#include "number_edits.h"
#include "rule_edits.h"
#include "uispec/src/locale_decimal.h"
#include "winplat/testing.h"

namespace {

HWND g_parent = nullptr;

void PutOnClipboard(const uint8_t* data, size_t size) {
    if (!OpenClipboard(g_parent)) std::abort();
    EmptyClipboard();
    if (size) {
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
        if (!mem) std::abort();
        std::memcpy(GlobalLock(mem), data, size);
        GlobalUnlock(mem);
        SetClipboardData(CF_UNICODETEXT, mem);
    }
    CloseClipboard();
}

std::u16string Text(HWND h) {
    WCHAR buf[512] = {};
    GetWindowTextW(h, buf, 512);
    return buf;
}

HWND Edit(DWORD style) {
    return CreateWindowExW(0, u"EDIT", u"ab", WS_CHILD | style, 0, 0, 100, 20, g_parent, nullptr,
                           nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static winplat::test::ScopedSandbox sandbox;
    winplat::test::ApplySettings("decimal = ,");
    g_parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;
    PutOnClipboard(data, size);

    // The readers, on the text as the edits see it.
    const std::u16string clip = ReadClipboardText(g_parent);
    if (clip.size() > size / 2) std::abort();
    size_t used = 0;
    uispec::ReadLeadingDouble(clip, &used);
    if (used > clip.size()) std::abort();
    uispec::ReadLeadingLong(clip, &used);
    if (used > clip.size() || (used && !(clip[used - 1] >= u'0' && clip[used - 1] <= u'9')))
        std::abort();
    std::u16string dotted = clip;
    uispec::ToLocaleDecimal(dotted, u",");
    uispec::ToDotDecimal(dotted, u",");

    const DWORD limit = 1 + (pick & 0x0F);
    const DWORD flags = kRulesOn | ((pick >> 4) & 0x3) |
                        ((pick & 0x40) ? kRuleAnyExceptForbidden : 0) |
                        ((pick & 0x80) ? kRuleExtraChars : 0);
    {
        CMultiCapEdit edit;
        HWND h = Edit((pick & 0x10) ? ES_PASSWORD : 0);
        edit.SubclassWindow(h);
        ConfigureRuleEdit(h, flags, limit, "-_\xE9", 0, edit.rules);
        SetWindowTextW(h, u"");
        SendMessageW(h, WM_PASTE, 0, 0);
        const std::u16string t = Text(h);
        if (CountMultiByteLength(t.c_str(), 0) > static_cast<int>(limit)) std::abort();
        const BOOL password = (pick & 0x10) != 0;
        for (char16_t c : t)
            if (!IsRuleCharAllowed(c, password, edit.rules)) std::abort();
        DestroyWindow(edit.UnsubclassWindow());
    }
    {
        CMultiByteLimitEdit edit;
        HWND h = Edit(0);
        edit.SubclassWindow(h);
        edit.SetLimitText(limit);
        SendMessageW(h, EM_SETSEL, 1, 1);
        SendMessageW(h, WM_PASTE, 0, 0);
        const std::u16string t = Text(h);
        if (limit >= 2 && CountMultiByteLength(t.c_str(), 0) > static_cast<int>(limit))
            std::abort();
        DestroyWindow(edit.UnsubclassWindow());
    }
    {
        CDoubleEdit d;
        HWND h = Edit(0);
        d.SubclassWindow(h);
        d.SetLimitText(limit + 2);
        SendMessageW(h, WM_PASTE, 0, 0);
        if (Text(h).size() > limit + 2) std::abort();
        (void)d.GetValue();
        DestroyWindow(d.UnsubclassWindow());
        CIntEdit i;
        h = Edit(0);
        i.SubclassWindow(h);
        SendMessageW(h, EM_SETSEL, 0, 2);
        SendMessageW(h, WM_PASTE, 0, 0);
        DestroyWindow(i.UnsubclassWindow());
    }
    return 0;
}
