// A stand-in for the printer maker's colour-adjust library: caColorAdjust
// checks the record it is handed, loads the resource module the record
// names from its own folder and runs its "Color Adjustment" dialog, which
// shows the mode and the flags and edits the level, the brightness and, for
// ICM, the intent. 1 for OK, 2 for Cancel, 0 for a record it refuses.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "uispec/shared/color_adjust_block.h"
#include "winplat/htmlhelp.h"
#include "winplat/windows.h"

namespace {

using uispec::ColorAdjustBlock;

constexpr int kInfo = 101, kLevel = 102, kBrightness = 103, kIntent = 104, kDefaults = 105;
constexpr int kIntentLabel = 106, kHelp = 3;
constexpr WORD kDialog = 100;

// Set when the library is loaded. It serves to check the module handle in the record and to find
// the folder the resource module is loaded from.
HINSTANCE g_self = nullptr;

// Lives on the stack of caColorAdjust. The dialog may keep a pointer to it because DialogBoxParamW
// returns only after the dialog has ended.
struct Session {
    ColorAdjustBlock* block;
    WORD mode;
};

// Looks no further than the field itself. Widen and strpbrk run on until they meet a zero, so a
// field filled to its last byte without one has to be refused beforehand.
bool NulEnded(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

// The null test comes first, then signature and size, and only after those are the later fields
// read. The size must match exactly, so a record of another layout is refused.
bool Acceptable(const ColorAdjustBlock* b, WORD mode) {
    if (!b || std::memcmp(b->signature, uispec::kColorAdjustSignature, 4) != 0) return false;
    if (b->size != sizeof(ColorAdjustBlock)) return false;
    if (mode < uispec::kColorAdjustIcm || mode > uispec::kColorAdjustDevice) return false;
    if (!NulEnded(b->resourceModule, sizeof b->resourceModule) ||
        !NulEnded(b->colorPicture, sizeof b->colorPicture) ||
        !NulEnded(b->grayPicture, sizeof b->grayPicture) ||
        !NulEnded(b->helpFile, sizeof b->helpFile))
        return false;
#if !defined(__i386__)
    // The record must carry this library's own handle; builds for 32-bit x86 leave the comparison
    // out.
    if (b->module != g_self) return false;
#endif
    return true;
}

// Each byte becomes the character of the same number, without a code page. The step through
// unsigned char matters where char is signed: 0xE9 would otherwise turn into 0xFFE9.
std::u16string Widen(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += static_cast<char16_t>(static_cast<unsigned char>(*s));
    return out;
}

// The resource module named in the record, from this library's folder; a
// name with a folder of its own is refused.
HMODULE LoadResourceModule(const char* name) {
    if (!name[0] || std::strpbrk(name, "\\/:")) return nullptr;
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(g_self, path, MAX_PATH);
    // A return value equal to the buffer size means the path was cut short, and the folder taken
    // from it would be wrong.
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::u16string folder(path);
    const size_t slash = folder.find_last_of(u"\\/");
    // The + 1 keeps the separator, so the name can be appended directly.
    folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
    return LoadLibraryW((folder + Widen(name)).c_str());
}

// The result is and-ed into *ok, so the caller can read several fields with one flag and a failure
// in any of them sticks. FALSE asks for an unsigned number, so text with a minus sign does not
// translate.
int ReadNumber(HWND dialog, int id, bool* ok) {
    BOOL translated = FALSE;
    const UINT v = GetDlgItemInt(dialog, id, &translated, FALSE);
    *ok = *ok && translated;
    return static_cast<int>(v);
}

// Fills the controls only. It serves both the opening and the Defaults button, and the record
// stays as it was until OK.
void Show(HWND dialog, const ColorAdjustmentBlock& adjustment, DWORD intent) {
    SetDlgItemInt(dialog, kLevel, static_cast<UINT>(adjustment.level), FALSE);
    SetDlgItemInt(dialog, kBrightness, adjustment.value, FALSE);
    SetDlgItemInt(dialog, kIntent, intent, FALSE);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; a dialog gets some messages before that
    // one, hence the test under WM_COMMAND.
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            s = reinterpret_cast<Session*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            char info[64];
            std::snprintf(info, sizeof info, "Mode %u, flags 0x%X", s->mode,
                          static_cast<unsigned>(s->block->flags));
            SetDlgItemTextW(dialog, kInfo, Widen(info).c_str());
            Show(dialog, s->block->adjustment, s->block->icmIntent);
            const bool icm = s->mode == uispec::kColorAdjustIcm;
            ShowWindow(GetDlgItem(dialog, kIntent), icm ? SW_SHOW : SW_HIDE);
            ShowWindow(GetDlgItem(dialog, kIntentLabel), icm ? SW_SHOW : SW_HIDE);
            // OK and Cancel are not in the list, so a read-only dialog can still be closed either
            // way.
            if (s->block->flags & uispec::kColorAdjustReadOnly)
                for (int id : {kLevel, kBrightness, kIntent, kDefaults, kHelp})
                    EnableWindow(GetDlgItem(dialog, id), FALSE);
            return TRUE;
        }
        case WM_COMMAND:
            if (!s) return FALSE;
            switch (LOWORD(wParam)) {
                case IDOK: {
                    // When read-only, OK skips the fields altogether and leaves the record
                    // untouched, yet still returns 1.
                    if (!(s->block->flags & uispec::kColorAdjustReadOnly)) {
                        bool ok = true;
                        const int level = ReadNumber(dialog, kLevel, &ok);
                        const int brightness = ReadNumber(dialog, kBrightness, &ok);
                        // Outside ICM the intent field is hidden and not read. The fixed 1 just
                        // passes the range test below and is never stored.
                        const int intent = s->mode == uispec::kColorAdjustIcm
                                               ? ReadNumber(dialog, kIntent, &ok)
                                               : 1;
                        // All fields are tested before the first is stored, so a refused entry
                        // changes nothing in the record. Returning without EndDialog keeps the
                        // dialog open for another try.
                        if (!ok || level < 1 || level > 3 || brightness > 100 || intent < 1 ||
                            intent > 4) {
                            MessageBeep(MB_ICONWARNING);
                            return TRUE;
                        }
                        s->block->adjustment.level = static_cast<SHORT>(level);
                        s->block->adjustment.value = static_cast<WORD>(brightness);
                        if (s->mode == uispec::kColorAdjustIcm) {
                            s->block->icmMethod = 2;
                            s->block->icmIntent = static_cast<uint32_t>(intent);
                        }
                    }
                    // This number comes back as the result of DialogBoxParamW: 1 here, 2 for
                    // Cancel.
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 2);
                    return TRUE;
                case kDefaults:
                    // The defaults appear in the fields only; Cancel after this button still
                    // leaves the record unchanged.
                    Show(dialog, s->block->defaults, s->block->defaultIcmIntent);
                    return TRUE;
                case kHelp:
                    HtmlHelpW(dialog, Widen(s->block->helpFile).c_str(), HH_DISPLAY_TOPIC, 0);
                    return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

DRV_EXPORT BOOL DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_self = self;
    return TRUE;
}

DRV_EXPORT int caColorAdjust(HWND owner, ColorAdjustBlock* block, WORD mode) {
    if (!Acceptable(block, mode)) return 0;
    HMODULE resources = LoadResourceModule(block->resourceModule);
    if (!resources) return 0;
    Session session{block, mode};
    const INT_PTR result = DialogBoxParamW(resources, MAKEINTRESOURCEW(kDialog), owner, DialogProc,
                                           reinterpret_cast<LPARAM>(&session));
    // The dialog template comes from this module, so it is released only after the dialog has
    // closed.
    FreeLibrary(resources);
    // DialogBoxParamW gives 0 or -1 when the dialog cannot be run; both reach the caller as 0, the
    // same as a refused record.
    return result == 1 ? 1 : result == 2 ? 2 : 0;
}
