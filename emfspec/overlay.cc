// Overlays: the ".POL" file, its writer (a collection that makes an overlay
// prints nothing), its reader, the name dialog, and the drawing of an
// overlay behind or over chosen pages.
#include "emfspec/overlay.h"

#include <algorithm>
#include <cstring>

#include "emfspec/replay.h"
#include "localize.h"
#include "winplat/module_activation.h"

// The platform dialog manager's note of the resource id of the next modal
// dialog run from a template in memory, so that a script knows the dialog.
WINPLAT_API void WinplatNoteDialogTemplateId(int templateId);

namespace emfspec {

namespace {

// Builds the value byte by byte, low byte first, so `p` needs no alignment: 2C 01 00 00 reads as
// 300. Four bytes must be readable; callers check the size first.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The counterpart of Le32: byte i takes bits 8i to 8i+7, so 300 is stored as 2C 01 00 00 whatever
// the alignment of `p`.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Strings of the library's table used here.
constexpr UINT kStringMakeOverlay = 11;
constexpr UINT kStringPrintOverlay = 12;
constexpr UINT kStringReplaceName = 14;
constexpr UINT kStringCannotRead = 15;
constexpr UINT kStringBadCharacters = 17;
constexpr UINT kStringTypeName = 18;
constexpr int kOverlayNameDialog = 102;
constexpr int kOverlayNameEdit = 1000;

std::string LoadText(UINT id) {
    // Zeroed first, so a load that writes nothing gives an empty string.
    char text[512] = {};
    CLocalize loc(ReplayModule());
    loc.LoadStringToBuffer(id, text, sizeof text);
    return text;
}

// The first "%s" of a table text replaced by `value`; a localised text is
// never used as a format, so a stray directive prints as it stands.
std::string WithName(const std::string& text, const std::string& value) {
    // A text without "%s" comes back unchanged, and the value then does not appear in it.
    const size_t at = text.find("%s");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + value + text.substr(at + 2);
}

// The name fields are 64 bytes and may be full with no terminator; the bounded length keeps the
// copy inside the field.
std::string NameOf(const char* field) {
    return std::string(field, strnlen(field, 64));
}

}  // namespace

// --- The file ------------------------------------------------------------------------

std::vector<uint8_t> BuildOverlayFile(const uint8_t* emf, size_t emfSize, const OverlayPaper& paper,
                                      uint32_t osVersionCode) {
    // Header and metafile together must fit in 32 bits, because the size is stored with Put32 and
    // the file is written with one DWORD count. An empty vector tells the caller that nothing was
    // built.
    if (!emf || emfSize == 0 || emfSize > 0xFFFFFFFFu - kOverlayHeaderSize) return {};
    // Zero filled, so the header bytes that are not set below, such as offsets 28 to 283, are
    // written as zeros.
    std::vector<uint8_t> out(kOverlayHeaderSize + emfSize, 0);
    std::memcpy(out.data(), "VQRD", 4);
    // The metafile's offset. It equals the header size here, but ReadOverlayFile follows the
    // stored value and accepts a larger one.
    Put32(&out[4], kOverlayHeaderSize);
    Put32(&out[8], kOverlayFormatVersion);
    Put32(&out[12], 1);
    Put32(&out[16], osVersionCode);
    Put16(&out[20], paper.paperSize);
    Put16(&out[22], paper.paperWidth);
    Put16(&out[24], paper.paperLength);
    Put16(&out[26], paper.orientation);
    Put32(&out[284], static_cast<uint32_t>(emfSize));
    std::memcpy(&out[kOverlayHeaderSize], emf, emfSize);
    return out;
}

// Validates the file image and hands out its parts; each output pointer may be null. On false no
// output has been touched.
bool ReadOverlayFile(const uint8_t* data, size_t size, OverlayFileHeader* header,
                     const uint8_t** emf, size_t* emfSize) {
    // The size test comes first: the comparison and the fixed-offset reads below rely on a whole
    // header being present.
    if (!data || size < kOverlayHeaderSize || std::memcmp(data, "VQRD", 4) != 0) return false;
    if (Le32(data + 8) != kOverlayFormatVersion) return false;
    // Both are held in 64 bits, and the test below rules out offset > size before it subtracts, so
    // size - offset cannot wrap. In a file of 1000 bytes, an offset of 600 leaves room for 400
    // metafile bytes; a count of 401 is refused.
    const uint64_t offset = Le32(data + 4), bytes = Le32(data + 284);
    // The metafile must lie behind the header and inside the file.
    if (offset < kOverlayHeaderSize || bytes == 0 || offset > size || bytes > size - offset)
        return false;
    if (header) std::memcpy(header, data, sizeof *header);
    // Points into `data` without copying, so the caller's buffer must outlive its use of `emf`.
    if (emf) *emf = data + offset;
    if (emfSize) *emfSize = static_cast<size_t>(bytes);
    return true;
}

// Returns the first forbidden character, or null when there is none. The text must be terminated.
// It is walked by characters of `codePage`: in code page 932 the bytes 83 5C are one character,
// and the 5C is not taken for a backslash.
const char* FindForbiddenCharacter(const char* text, UINT codePage) {
    for (const char* p = text; *p;) {
        const auto c = static_cast<BYTE>(*p);
        // The p[1] test keeps the two-byte step from jumping over the terminator. A lead byte at
        // the very end is checked as a single byte instead.
        if (IsDBCSLeadByteEx(codePage, c) && p[1]) {
            p += 2;  // a trail byte may look like a backslash; it is not one
            continue;
        }
        if (std::strchr(kOverlayNameForbidden, *p)) return p;
        ++p;
    }
    return nullptr;
}

// The length test must precede the character search, which runs to the terminator and would leave
// a field that has none. A 64-byte field therefore holds at most 63 bytes of name.
OverlayName CheckOverlayName(const char* field, size_t fieldSize, UINT codePage) {
    if (!field || fieldSize == 0) return OverlayName::kRefused;
    const size_t n = strnlen(field, fieldSize);
    if (n == fieldSize) return OverlayName::kRefused;  // no terminator inside the field
    if (n == 0) return OverlayName::kEmpty;
    return FindForbiddenCharacter(field, codePage) ? OverlayName::kRefused : OverlayName::kValid;
}

// Pages count from 1. Choice 1 is every page but the first, 2 the first only, 3 the odd pages, 4
// the even ones; other values take every page. Page 3 is thus chosen by 1 and 3 but not by 2 or 4.
bool PageChosen(WORD pages, uint32_t page) {
    switch (pages) {
        case 1:
            return page != 1;
        case 2:
            return page == 1;
        case 3:
            return (page & 1) != 0;
        case 4:
            return (page & 1) == 0;
        default:
            return true;
    }
}

uint32_t OsVersionCode() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) return 0;
    const uint32_t code = (v.dwMajorVersion & 0xFFFF) << 16 | (v.dwMinorVersion & 0xFFFF);
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) return code | 0x80000000u;
    if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return code;
    return 0;
}

// Tries the folder itself, and only when its path is missing makes the parent by recursion and
// tries again. For "C:\a\b\" the parents are "C:\a\b", then "C:\a"; once they are made, the retry
// of the full path finds it existing and succeeds.
BOOL CreateDirectoryTreeA(const char* path) {
    if (!path || !path[0]) return FALSE;
    std::string copy(path, strnlen(path, 259));
    // A pass reaches the end of the body only after the parent was made, so the second pass
    // normally settles it. The bound ends the loop if the path is still reported missing.
    for (int depth = 0; depth < 64; ++depth) {
        if (CreateDirectoryA(copy.c_str(), nullptr)) return TRUE;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) return TRUE;
        if (error != ERROR_PATH_NOT_FOUND) return FALSE;
        // The parent first (a trailing backslash counts as the last one).
        const size_t cut = copy.find_last_of('\\');
        if (cut == std::string::npos || cut == 0) return FALSE;
        const std::string parent = copy.substr(0, cut);
        // A parent of two characters or fewer, such as "C:", is a drive and cannot be created, so
        // the recursion stops there.
        if (parent.size() <= 2 || !CreateDirectoryTreeA(parent.c_str())) return FALSE;
    }
    return FALSE;
}

// Points to device pixels at a percentage: scale * points * dpi / (100 * 72). 48 points at 600 dpi
// and 100 % give 2880000 / 7200 = 400, returned as -400, since a negative font height asks GDI for
// character height rather than cell height.
LONG WatermarkFontHeight(int scalePercent, LONG pointSize, int dpi) {
    const int64_t numerator = int64_t{scalePercent} * pointSize * dpi;
    // MulDiv rounds half away from zero.
    const int64_t h = numerator >= 0 ? (numerator + 3600) / 7200 : -((-numerator + 3600) / 7200);
    // A height that rounds to nothing or does not fit a LONG becomes 0, which GDI takes as its
    // default height.
    if (h == 0 || h > 0x7FFFFFFF || h < -0x7FFFFFFF) return 0;
    return static_cast<LONG>(-h);
}

// Without `recorded` the overlay is stretched to the sheet or play rectangle. With it, a
// whole-sheet overlay takes its recorded printable size at the sheet's corner, and any other is
// resized only if `ownSize` is set.
RECT OverlayTarget(const RECT& play, const RECT& sheet, bool wholeSheet, bool ownSize,
                   const PaperGeometry* recorded, int contentScale) {
    RECT target = wholeSheet ? sheet : play;
    if (!recorded) return target;
    const int64_t d = recorded->PrintableWidth(), e = recorded->PrintableHeight();
    if (ownSize) {
        // The overlay keeps its own proportions and is scaled like the page.
        const int64_t w = d * contentScale / 100, h = e * contentScale / 100;
        // The sign follows the play rectangle, so a mirrored one keeps its direction. With a
        // printable width of 4000 at 50 %, the target runs 2000 to the right of `left`, or 2000 to
        // the left when play.right < play.left.
        target.right = static_cast<LONG>(target.left + (play.right >= play.left ? w : -w));
        target.bottom = static_cast<LONG>(target.top + (play.bottom >= play.top ? h : -h));
    }
    // Replaces whatever the ownSize step worked out: over the whole sheet, `contentScale` has no
    // effect.
    if (wholeSheet)
        target = RECT{sheet.left, sheet.top, static_cast<LONG>(sheet.left + d),
                      static_cast<LONG>(sheet.top + e)};
    return target;
}

// --- The name dialog ----------------------------------------------------------------

INT_PTR CALLBACK OverlayNameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // `lParam` is the caller's 64-byte name buffer, kept with the window for the OK
            // branch. It must stay valid until the modal dialog ends.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            const auto* name = reinterpret_cast<const char*>(lParam);
            if (name) SetDlgItemTextA(dialog, kOverlayNameEdit, NameOf(name).c_str());
            // One less than the 64-byte field, leaving room for the terminator.
            SendDlgItemMessageA(dialog, kOverlayNameEdit, EM_LIMITTEXT, 63, 0);
            return TRUE;
        }
        case WM_SYSCOMMAND:
            // The low four bits of `wParam` are used by the system and must be masked off before
            // the comparison.
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                // 0 is not IDOK, so MakeOverlayFile treats closing the window like Cancel.
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                char text[64] = {};
                GetDlgItemTextA(dialog, kOverlayNameEdit, text, sizeof text);
                const std::string caption = LoadText(kStringMakeOverlay);
                // A rejected entry returns without EndDialog: the dialog stays open, and the
                // caller's buffer keeps its old name.
                if (!text[0]) {
                    MessageBoxA(dialog, LoadText(kStringTypeName).c_str(), caption.c_str(),
                                MB_ICONEXCLAMATION);
                    SendDlgItemMessageA(dialog, kOverlayNameEdit, EM_SETSEL, 0, 0);
                    SetFocus(GetDlgItem(dialog, kOverlayNameEdit));
                    return TRUE;
                }
                if (FindForbiddenCharacter(text, GetACP())) {
                    MessageBoxA(dialog, LoadText(kStringBadCharacters).c_str(), caption.c_str(),
                                MB_ICONEXCLAMATION);
                    // Selects the whole entry, so that typing replaces the rejected name.
                    SendDlgItemMessageA(dialog, kOverlayNameEdit, EM_SETSEL, 0, -1);
                    SetFocus(GetDlgItem(dialog, kOverlayNameEdit));
                    return TRUE;
                }
                auto* name = reinterpret_cast<char*>(GetWindowLongPtrW(dialog, DWLP_USER));
                if (name) {
                    // Clears the whole field first, so no tail of a longer earlier name remains
                    // and the 63 bytes copied at most are followed by a zero.
                    std::memset(name, 0, 64);
                    std::memcpy(name, text, strnlen(text, 63));
                }
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

// --- Making an overlay --------------------------------------------------------------

BOOL CPageCollection::MakeOverlayFile() {
    // FALSE means that no overlay was attempted: no settings, an empty name, or a name dialog that
    // could not be loaded or was not confirmed. TRUE covers success and also every failure already
    // shown to the user, so it does not prove that the file exists.
    if (!pageDevmode) return FALSE;
    char name[64] = {};
    std::memcpy(name, currentLayout ? overlayMakeName : pageDevmode->Private().overlayMakeName,
                sizeof name);
    const OverlayName check = CheckOverlayName(name, sizeof name, GetACP());
    if (check == OverlayName::kEmpty) return FALSE;
    if (check == OverlayName::kRefused) {
        // A name that would leave the overlay folder is not a file name.
        ShowReplayError(kErrorOverlayCreate);
        return TRUE;
    }
    // With the flag set, an existing file makes the creation fail, which leads to the replace
    // question below; without it the file is overwritten unasked.
    DWORD mode = (reader_->jobFlags() & pclscript::kReplayOverlays) ? CREATE_NEW : CREATE_ALWAYS;
    const std::string folder = reader_->GetOverlayFolder();
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string path;
    bool madeFolder = false;
    // Repeats until a file is open. The path is rebuilt in each pass because the dialog may have
    // changed `name`.
    for (;;) {
        path = folder + NameOf(name) + ".POL";
        file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, mode, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
        const DWORD error = GetLastError();
        // The folder is made once at most; if the path is still missing afterwards, the error is
        // reported instead of looping.
        if (error == ERROR_PATH_NOT_FOUND && !madeFolder) {
            madeFolder = true;
            if (CreateDirectoryTreeA(folder.c_str())) continue;
            ShowReplayError(kErrorOverlayCreate);
            return TRUE;
        }
        if (error == ERROR_FILE_EXISTS && mode == CREATE_NEW) {
            int answer;
            if (currentLayout) {
                answer = MessageBoxA(nullptr,
                                     WithName(LoadText(kStringReplaceName), NameOf(name)).c_str(),
                                     LoadText(kStringMakeOverlay).c_str(),
                                     MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2 |
                                         MB_SYSTEMMODAL | MB_SETFOREGROUND);
            } else {
                answer = ShowReplayError(kErrorOverlayExists);
            }
            if (answer == IDYES) {
                DeleteFileA(path.c_str());
                // The next pass can no longer fail with ERROR_FILE_EXISTS, so the question is not
                // repeated after a Yes.
                mode = CREATE_ALWAYS;
                continue;
            }
            CLocalize loc(ReplayModule());
            const void* tmpl = loc.LoadDialogTemplate(kOverlayNameDialog);
            if (!tmpl) return FALSE;
            // The dialog takes the common controls of the library's own manifest.
            winplat::ModuleActivation activation(ReplayModule());
            WinplatNoteDialogTemplateId(kOverlayNameDialog);
            const INT_PTR result = DialogBoxIndirectParamA(
                reinterpret_cast<HINSTANCE>(ReplayModule()), static_cast<LPCDLGTEMPLATE>(tmpl),
                nullptr, OverlayNameDialogProc, reinterpret_cast<LPARAM>(name));
            if (result != IDOK) return FALSE;
            // The loop then retries with CREATE_NEW, so a new name that also exists brings up the
            // question again.
            if (currentLayout) std::memcpy(overlayMakeName, name, sizeof name);
            continue;
        }
        ShowReplayError(kErrorOverlayCreate);
        return TRUE;
    }
    // The first page of the collection becomes the overlay.
    HENHMETAFILE emf = reader_->GetPageEmf(currentPage);
    // The first call asks only for the size; the second must deliver exactly that many bytes, or
    // the overlay counts as not written.
    const UINT size = emf ? GetEnhMetaFileBits(emf, 0, nullptr) : 0;
    bool written = false;
    if (size != 0) {
        std::vector<uint8_t> bits(size);
        if (GetEnhMetaFileBits(emf, size, bits.data()) == size) {
            const DEVMODEA& dm = pageDevmode->Public();
            OverlayPaper paper;
            paper.paperSize = static_cast<uint16_t>(dm.dmPaperSize);
            paper.paperWidth = static_cast<uint16_t>(dm.dmPaperWidth);
            paper.paperLength = static_cast<uint16_t>(dm.dmPaperLength);
            paper.orientation = static_cast<uint16_t>(dm.dmOrientation);
            const std::vector<uint8_t> out =
                BuildOverlayFile(bits.data(), bits.size(), paper, OsVersionCode());
            DWORD done = 0;
            // A short write is a failure too: the count written must equal the whole image.
            written = !out.empty() &&
                      WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &done, nullptr) &&
                      done == out.size() && SetEndOfFile(file);
        }
    }
    // Must come before the deletion below: the file was opened without sharing, and DeleteFileA
    // would fail while the handle is open.
    CloseHandle(file);
    if (!written) {
        // An empty or partial file would read as a broken overlay later.
        DeleteFileA(path.c_str());
        ShowReplayError(kErrorOverlayCreate);
    }
    return TRUE;
}

// --- Reading an overlay -------------------------------------------------------------

void CVqrEmfFile::DropOverlay() {
    // Handle and name are reset together, since GetOverlayEmf takes a handle with a matching name
    // as a loaded overlay.
    if (overlayEmf_) DeleteEnhMetaFile(overlayEmf_);
    overlayEmf_ = nullptr;
    overlayName_.clear();
}

// Keeps one overlay loaded, keyed by its name. The handle returned stays owned by this object and
// is deleted when another name is asked for, so callers must neither delete nor keep it. `header`
// is filled only when a handle is returned.
HENHMETAFILE CVqrEmfFile::GetOverlayEmf(DWORD pass, const char* field, bool currentLayout,
                                        OverlayFileHeader* header) {
    if (!(pass & 0x2) || !field) return nullptr;
    const std::string name = NameOf(field);
    if (overlayEmf_ && name == overlayName_) {
        if (header) *header = overlayHeader_;
        return overlayEmf_;
    }
    DropOverlay();
    // Only a valid name is joined to the folder; an empty or refused one goes on to the same
    // report as an unreadable file.
    if (CheckOverlayName(field, 64, GetACP()) == OverlayName::kValid) {
        const std::string path = folder_ + name + ".POL";
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const DWORD size = GetFileSize(file, nullptr);
            std::vector<uint8_t> bytes;
            if (size != INVALID_FILE_SIZE && size >= kOverlayHeaderSize) {
                // The size comes from the file, so running out of memory is handled as an overlay
                // that cannot be read.
                try {
                    bytes.resize(size);
                } catch (const std::bad_alloc&) {
                    bytes.clear();
                }
            }
            DWORD got = 0;
            if (!bytes.empty() && ReadFile(file, bytes.data(), size, &got, nullptr) &&
                got == size) {
                OverlayFileHeader h{};
                const uint8_t* emf = nullptr;
                size_t emfSize = 0;
                if (ReadOverlayFile(bytes.data(), bytes.size(), &h, &emf, &emfSize)) {
                    // `emf` points into `bytes`, which is freed at the end of this block;
                    // SetEnhMetaFileBits makes its own copy, so the handle outlives it.
                    overlayEmf_ = SetEnhMetaFileBits(static_cast<UINT>(emfSize), emf);
                    if (overlayEmf_) {
                        overlayName_ = name;
                        overlayHeader_ = h;
                    }
                }
            }
            CloseHandle(file);
        }
    }
    if (overlayEmf_) {
        if (header) *header = overlayHeader_;
        return overlayEmf_;
    }
    // Asked once per job: after a Yes the job prints on without it.
    if (overlayMissingAsked_) return nullptr;
    overlayMissingAsked_ = true;
    if (currentLayout) {
        const int answer = MessageBoxA(
            nullptr, WithName(LoadText(kStringCannotRead), name).c_str(),
            LoadText(kStringPrintOverlay).c_str(),
            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND | MB_SYSTEMMODAL);
        // Any answer but Yes is recorded as a refusal. Either way this call returns null.
        if (answer != IDYES) overlayDeclined_ = true;
    } else {
        ShowReplayError(kErrorOverlayRead);
    }
    return nullptr;
}

// --- Drawing an overlay -------------------------------------------------------------

void CPageCollection::ReadEffectSettings(const PageDevmode& d) {
    const PrivateDevmode& p = d.Private();
    overlayPages = p.overlayPages;
    overlayLayer = p.overlayLayer;
    std::memcpy(overlayMakeName, p.overlayMakeName, sizeof overlayMakeName);
    std::memcpy(overlayPrintName, p.overlayPrintName, sizeof overlayPrintName);
    watermarkFlags = p.watermarkFlags;
    // Otherwise `watermark` keeps its previous value, while the fields above are always taken
    // over.
    if (d.IsCurrentLayout()) watermark = p.watermark;
}

// Returns TRUE when this page or pass has nothing to draw, FALSE when the overlay could not be
// obtained, and otherwise the result of playing it.
BOOL CPageCollection::DrawOverlay(HDC dc, WORD pass, const RECT* play) {
    if (!pageDevmode || !play) return TRUE;
    const PrivateDevmode& page = pageDevmode->Private();
    const DWORD flags = currentLayout ? overlayFlags : page.overlayFlags;
    const char* name = currentLayout ? overlayPrintName : page.overlayPrintName;
    if (!(flags & 0x2) || !name[0]) return TRUE;
    const DWORD caps = reader_->overlayCaps();
    const bool wholeSheet =
        (layoutMode == 0 || layoutMode == LAYOUT_ZOOM) && sheetAreaValid && (caps & 0x400);
    bool foreground;
    if (currentLayout) {
        if (!PageChosen(overlayPages, currentPage)) return TRUE;
        foreground = overlayLayer == 1;
    } else {
        // In this form the flags carry the choice: 0x4 limits the overlay to page 1, and 0x8 puts
        // it in the foreground.
        if ((flags & 0x4) && currentPage != 1) return TRUE;
        foreground = (flags & 0x8) != 0;
    }
    // Bit 0x8 of the pass marks the foreground pass, so an overlay is drawn in just one of the
    // two. A foreground overlay is drawn in pass 0xA and skipped in pass 0x2.
    if (foreground != ((pass & 0x8) != 0)) return TRUE;
    // Fetched only after the page and layer tests, so a page without the overlay neither loads the
    // file nor raises the question about a missing one.
    HENHMETAFILE overlay = reader_->GetOverlayEmf(pass, name, currentLayout, &overlayHeader);
    if (!overlay) return FALSE;
    PaperGeometry paper{};
    const BOOL known = GetPaperGeometry(
        reader_->model(), overlayHeader.paperSize, static_cast<uint16_t>(overlayHeader.paperWidth),
        static_cast<uint16_t>(overlayHeader.paperLength),
        static_cast<WORD>(overlayHeader.orientation), static_cast<SHORT>(resolution), &paper);
    const RECT target = OverlayTarget(*play, sheetArea, wholeSheet, currentLayout && (caps & 0x100),
                                      known ? &paper : nullptr, contentScale);
    // A null region lifts the clipping so that the overlay can cover the sheet beyond this page's
    // cell. The collection's own clip region is put back after playing, whatever the result.
    SelectClipRgn(dc, wholeSheet ? nullptr : cellRegion);
    const BOOL result = PlayPageRecords(dc, overlay, target);
    SelectClipRgn(dc, clipRegion);
    return result;
}

}  // namespace emfspec
