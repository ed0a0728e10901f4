// The support-link library: UrlJumpDialog(HWND, block) shows the "Support
// Contacts" dialog over the lines of section [Contacts] of the INI file
// beside the data file the block names (its name with ".INI"): read-only in
// mode 2, edited in mode 1 and written back on OK. A block it cannot trust
// is refused (0, no dialog); OK answers 1, Cancel 2.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "winplat/windows.h"

namespace {

// Checks a caller's block, derives an INI path from it and runs a modal dialog over the contact
// lines found there. UrlJumpDialog joins the lines from ReadContacts into a Session on its own
// stack and hands it to ContactsProc as the dialog's init parameter. The dialog procedure fills
// the edit control from it and, on OK in mode 1, passes the edited text to WriteContacts. The
// module handle kept by DllMain serves as the dialog's instance and, outside x86, is compared with
// the one in the block.
struct SupportLinkBlock {
    DWORD size;
    DWORD mode;  // 1 edit, 2 show
    char dataFilePath[260];
#if !defined(__i386__)
    DWORD reserved;
    HMODULE module;  // this library, as its caller loaded it
#endif
};
// 4 + 4 + 260 bytes make 268; with 8-byte pointers the reserved DWORD puts the handle at offset
// 272 and the total at 280. UrlJumpDialog compares the size field with this number, so a changed
// layout refuses existing callers.
static_assert(sizeof(SupportLinkBlock) == (sizeof(void*) == 8 ? 280 : 268));

constexpr int kList = 100;
HMODULE g_self = nullptr;

struct Session {
    std::u16string ini;
    DWORD mode;
    std::u16string text;  // the lines, "\r\n" between them
};

// Section [Contacts] as lines.
std::vector<std::u16string> ReadContacts(const std::u16string& ini) {
    std::vector<WCHAR> buffer(32768);
    const DWORD n = GetPrivateProfileSectionW(u"Contacts", buffer.data(),
                                              static_cast<DWORD>(buffer.size()), ini.c_str());
    std::vector<std::u16string> lines;
    // The section arrives as NUL-terminated strings, one after another. A 14-character line such
    // as "Phone=555 0100" moves i on by 15, past its NUL; a missing section gives n = 0 and no
    // lines.
    for (DWORD i = 0; i < n && buffer[i];) {
        std::u16string line(buffer.data() + i);
        i += static_cast<DWORD>(line.size()) + 1;
        lines.push_back(line);
    }
    return lines;
}

void WriteContacts(const std::u16string& ini, const std::u16string& text) {
    // A null key deletes the whole section, so contacts removed or renamed in the dialog do not
    // stay behind beside the new ones.
    WritePrivateProfileStringW(u"Contacts", nullptr, nullptr, ini.c_str());
    size_t start = 0;
    int unnamed = 0;
    // With <= the last line is handled although no line break follows it; start then lands two
    // past the end and stops the loop. Empty text takes one pass and writes nothing.
    while (start <= text.size()) {
        size_t end = text.find(u"\r\n", start);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string line = text.substr(start, end - start);
        start = end + 2;
        if (line.empty()) continue;
        // Only the first '=' separates, so "Web=a=b" stores "a=b" under Web. A line starting with
        // '=' has no key and takes the numbered branch.
        const size_t eq = line.find(u'=');
        if (eq != std::u16string::npos && eq > 0) {
            WritePrivateProfileStringW(u"Contacts", line.substr(0, eq).c_str(),
                                       line.substr(eq + 1).c_str(), ini.c_str());
        } else {
            // A line without a key keeps its place under a numbered one.
            std::string key = "Line" + std::to_string(++unnamed);
            WritePrivateProfileStringW(u"Contacts", std::u16string(key.begin(), key.end()).c_str(),
                                       line.c_str(), ini.c_str());
        }
    }
}

INT_PTR CALLBACK ContactsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the Session; messages can arrive before that.
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            s = reinterpret_cast<Session*>(lParam);
            SetDlgItemTextW(dialog, kList, s->text.c_str());
            SendDlgItemMessageW(dialog, kList, EM_SETREADONLY, s->mode == 2, 0);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK && s) {
                if (s->mode == 1) {
                    HWND edit = GetDlgItem(dialog, kList);
                    const int n = GetWindowTextLengthW(edit);
                    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
                    GetWindowTextW(edit, text.data(), n + 1);
                    text.resize(static_cast<size_t>(n));
                    WriteContacts(s->ini, text);
                }
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 2);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// The dialog's template, made in memory: a multi-line edit, OK and Cancel.
class Template {
  public:
    std::vector<WORD> words;
    // Items of a dialog template start on DWORD boundaries, which are even indexes in words.
    void Align() {
        if (words.size() % 2) words.push_back(0);
    }
    void Dword(DWORD v) {
        words.push_back(LOWORD(v));
        words.push_back(HIWORD(v));
    }
    void Text(const char16_t* s) {
        for (; *s; ++s) words.push_back(*s);
        words.push_back(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom,
              const char16_t* text) {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (short v : {x, y, cx, cy}) words.push_back(static_cast<WORD>(v));
        words.push_back(id);
        // 0xFFFF announces a predefined class atom instead of a class name: 0x81 is an edit
        // control, 0x80 a button.
        words.push_back(0xFFFF);
        words.push_back(atom);
        Text(text);
        words.push_back(0);
    }
};

std::vector<WORD> ContactsTemplate() {
    Template t;
    t.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.Dword(0);
    // The number of items, which must match the Item calls below.
    t.words.push_back(3);
    for (short v : {0, 0, 260, 150}) t.words.push_back(static_cast<WORD>(v));
    t.words.push_back(0);  // no menu
    t.words.push_back(0);  // the dialog class
    t.Text(u"Support Contacts");
    // DS_SETFONT makes the dialog manager expect a point size and a typeface here; style and
    // fields must be changed together.
    t.words.push_back(8);
    t.Text(u"MS Shell Dlg");
    t.Item(ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 246, 114,
           kList, 0x81, u"");
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 129, 50, 14, IDOK, 0x80, u"OK");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 203, 129, 50, 14, IDCANCEL, 0x80, u"Cancel");
    return t.words;
}

}  // namespace

DRV_EXPORT BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_self = module;
    return TRUE;
}

DRV_EXPORT INT_PTR UrlJumpDialog(HWND owner, const void* block) {
    if (!block) return 0;
    SupportLinkBlock b;
    DWORD size = 0;
    // Only the size is read until it is known to match, since a shorter block may end before the
    // other fields.
    std::memcpy(&size, block, sizeof size);
    if (size != sizeof b) return 0;
    std::memcpy(&b, block, sizeof b);
    if (b.mode != 1 && b.mode != 2) return 0;
    if (!std::memchr(b.dataFilePath, 0, sizeof b.dataFilePath) || !b.dataFilePath[0]) return 0;
#if !defined(__i386__)
    if (b.module != g_self) return 0;
#endif
    WCHAR wide[260] = {};
    if (!MultiByteToWideChar(CP_ACP, 0, b.dataFilePath, -1, wide, 260)) return 0;
    std::u16string ini(wide);
    const size_t slash = ini.find_last_of(u'\\');
    const size_t dot = ini.find_last_of(u'.');
    // A dot counts as an extension only after the last backslash: "C:\D\MODEL.SPC" becomes
    // "C:\D\MODEL.INI", while "C:\A.B\MODEL" keeps its folder and becomes "C:\A.B\MODEL.INI".
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        ini.resize(dot);
    ini += u".INI";
    Session s{ini, b.mode, {}};
    for (const std::u16string& line : ReadContacts(ini)) {
        if (!s.text.empty()) s.text += u"\r\n";
        s.text += line;
    }
    const std::vector<WORD> tmpl = ContactsTemplate();
    return DialogBoxIndirectParamW(g_self, reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data()), owner,
                                   ContactsProc, reinterpret_cast<LPARAM>(&s));
}
