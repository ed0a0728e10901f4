// The common dialogs without windows: the test script answers each request
// (scripted.h), and the choice is checked against the request's flags in
// the sandbox as the real dialog would check what a user typed. Outside
// tests every dialog is cancelled, since nobody could answer it.
#include "winplat/commdlg.h"

#include <cstdio>
#include <optional>
#include <string>

#include "internal/sandbox.h"
#include "internal/text.h"
#include "scripted.h"
#include "winplat/windows.h"

using namespace winplat;
using winplat::user::Asked;
using winplat::user::CommonTicket;

namespace {

// Per thread, and set back to 0 at the start of each dialog call. After a FALSE result, 0 means
// the user cancelled or the choice was turned down, while another value means the request could
// not be served.
thread_local DWORD t_error = 0;  // CommDlgExtendedError

// Records the reason and yields FALSE, so a caller can do both in one return statement.
BOOL Refuse(DWORD error) {
    t_error = error;
    return FALSE;
}

// A string handed over by pointer, read as far as its terminator or `max`.
std::u16string Bounded(LPCWSTR s, size_t max) {
    // The file buffer comes from the caller with a stated size and may lack a terminator, so
    // reading stops at `max` even when no null was met. A null pointer gives an empty string.
    std::u16string out;
    if (!s) return out;
    for (size_t i = 0; i < max && s[i]; ++i) out.push_back(s[i]);
    return out;
}

std::u16string Str(LPCWSTR s) {
    return s ? std::u16string(s) : std::u16string();
}

// Splits a list of label and pattern strings that ends with an empty string. "Text\0*.txt\0\0"
// gives the single pair ("Text", "*.txt"). If the list ends right after a label, the pattern is
// empty: the pointer then stays on the final null and the loop breaks, since stepping further
// would read past the list.
std::vector<std::pair<std::u16string, std::u16string>> Filters(LPCWSTR list) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    if (!list) return out;
    while (*list) {
        std::u16string text = list;
        list += text.size() + 1;
        std::u16string pattern = list;
        list += pattern.size() + (*list ? 1 : 0);
        out.emplace_back(text, pattern);
        if (pattern.empty()) break;
    }
    return out;
}

// A drive prefix or a leading separator is enough, so "C:a.txt" counts as absolute and gets no
// folder put before it.
bool IsAbsolute(const std::u16string& p) {
    return (p.size() >= 2 && p[1] == u':') || (!p.empty() && (p[0] == u'\\' || p[0] == u'/'));
}

// Index of the first character after the last separator, or after a bare drive prefix: 2 for
// "C:a.txt", 0 for "a.txt". For a path that ends in a separator it equals the path's size, which
// CheckFile takes as a missing name.
size_t NameStart(const std::u16string& p) {
    size_t slash = p.find_last_of(u"\\/");
    return slash == std::u16string::npos ? (p.size() >= 2 && p[1] == u':' ? 2 : 0) : slash + 1;
}

// The path the dialog would return for the user's choice, or the reason it
// refuses the choice ("" when it accepts).
std::string CheckFile(const test::ui::FileRequest& r, std::u16string& path) {
    // `path` is both input and output. It is made absolute, then given its extension, then
    // resolved, and the later checks look at the resolved result. The order matters because the
    // extension decides which file is looked up.
    if (path.empty()) return "no file name";
    if (!IsAbsolute(path)) {
        std::u16string dir = r.initialDir.empty() ? CurrentFolder() : r.initialDir;
        if (!dir.empty() && dir.back() != u'\\') dir += u'\\';
        path = dir + path;
    }
    // Only the first three characters of the default extension count; a
    // leading dot is the caller's spelling of the same extension.
    std::u16string ext = r.defaultExtension;
    // ".html" becomes "html" and then "htm", so a choice of "notes" turns into "notes.htm".
    if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
    if (ext.size() > 3) ext.resize(3);
    size_t name = NameStart(path);
    if (name == path.size()) return "no file name";
    // The search starts at the name, so a dot in a folder such as "v1.2\notes" does not pass for
    // an extension.
    if (!ext.empty() && path.find(u'.', name) == std::u16string::npos) path += u"." + ext;

    sandbox::HostPath host;
    DWORD err = sandbox::Resolve(path, host);
    // A missing folder is accepted unless the flags demand that the path or file exists. In that
    // case `path` stays as put together above, because there is no resolved form to take over.
    if (err == ERROR_PATH_NOT_FOUND) {
        if (r.flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) return "path must exist";
        return "";
    }
    if (err) return "invalid path";
    path = host.windows;
    if (host.isDir) return "a folder";
    if ((r.flags & OFN_FILEMUSTEXIST) && !host.exists) return "file must exist";
    // A file that does not exist yet has no attributes to look at. If the attributes cannot be
    // read, the choice is accepted.
    if ((r.flags & OFN_NOREADONLYRETURN) && host.exists) {
        DWORD attrs = GetFileAttributesW(path.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
            return "read-only file";
    }
    return "";
}

// Serves both dialogs in a fixed order: check the request, ask the script, check the choice, ask
// about replacing, then fill the caller's structure. Apart from the size hint in a buffer that is
// too small, the structure is written only once the choice has been accepted.
BOOL FileDialog(LPOPENFILENAMEW ofn, bool save) {
    t_error = 0;
    if (!ofn) return Refuse(CDERR_INITIALIZATION);
    // The shorter, older layout is accepted too. It has no FlagsEx member, which is why that field
    // is read further down only for the full size.
    if (ofn->lStructSize != sizeof(OPENFILENAMEW) &&
        ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W)
        return Refuse(CDERR_STRUCTSIZE);
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) return Refuse(CDERR_INITIALIZATION);
    // Hooks, templates and several files at once need a dialog window.
    if (ofn->Flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ALLOWMULTISELECT))
        return Refuse(CDERR_DIALOGFAILURE);

    test::ui::FileRequest r;
    r.save = save;
    r.owner = ofn->hwndOwner;
    r.title = ofn->lpstrTitle ? Str(ofn->lpstrTitle) : (save ? u"Save As" : u"Open");
    r.initialDir = Str(ofn->lpstrInitialDir);
    // The buffer doubles as input: its text on entry is the name the dialog proposes.
    r.fileName = Bounded(ofn->lpstrFile, ofn->nMaxFile);
    r.defaultExtension = Str(ofn->lpstrDefExt);
    r.filters = Filters(ofn->lpstrFilter);
    r.filterIndex = ofn->nFilterIndex;
    r.flags = ofn->Flags;
    r.flagsEx = ofn->lStructSize == sizeof(OPENFILENAMEW) ? ofn->FlagsEx : 0;

    std::optional<test::ui::FileChoice> choice;
    // From here on each way out hands the ticket to FinishCommon, with 0 for a failure and 1 for
    // success. A new early return has to do the same.
    CommonTicket ticket;
    if (user::AskFile(r, choice, ticket) != Asked::kAnswered || !choice) {
        user::FinishCommon(ticket, u"", 0);
        return FALSE;
    }
    // Filter numbers start at 1 and 0 means the script chose none, so a number equal to the count
    // of filters is still valid.
    if (choice->filterIndex > r.filters.size()) {
        user::ScriptMistake("file dialog \"" + ToUtf8(r.title) + "\" has no filter " +
                            std::to_string(choice->filterIndex));
        user::FinishCommon(ticket, u"", 0);
        return FALSE;
    }
    std::u16string path = choice->path;
    std::string refused = CheckFile(r, path);
    if (!refused.empty()) {
        user::FinishCommon(ticket, u"refused (" + FromUtf8OrEmpty(refused) + u"): " + path, 0);
        return FALSE;
    }
    // Asked after CheckFile, so that the question names the resolved path with its extension,
    // which is the file that would be replaced. The message box runs while this dialog's ticket is
    // still open.
    if (save && (r.flags & OFN_OVERWRITEPROMPT) &&
        GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::u16string text = path + u" already exists.\nDo you want to replace it?";
        if (MessageBoxW(r.owner, text.c_str(), r.title.c_str(), MB_YESNO | MB_ICONWARNING) !=
            IDYES) {
            user::FinishCommon(ticket, u"not replaced: " + path, 0);
            return FALSE;
        }
    }
    // The terminator counts: the 8 characters of "C:\a.txt" need a buffer of 9.
    if (path.size() + 1 > ofn->nMaxFile) {
        // The first character of the buffer tells the size it needs.
        if (path.size() + 1 <= 0xFFFF) ofn->lpstrFile[0] = static_cast<WCHAR>(path.size() + 1);
        user::FinishCommon(ticket, u"buffer too small: " + path, 0);
        return Refuse(FNERR_BUFFERTOOSMALL);
    }
    std::copy(path.begin(), path.end(), ofn->lpstrFile);
    ofn->lpstrFile[path.size()] = 0;
    // Both offsets index the final path, not the text the user chose. For "C:\docs\a.txt" the name
    // starts at 8 and the extension at 10. A dot before the name belongs to a folder and is passed
    // over, and the extension offset then points at the terminator.
    size_t name = NameStart(path);
    size_t dot = path.find_last_of(u'.');
    ofn->nFileOffset = static_cast<WORD>(name);
    ofn->nFileExtension =
        static_cast<WORD>(dot == std::u16string::npos || dot < name ? path.size() : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        // The title is cut to fit, leaving room for the terminator. Unlike a short path buffer, a
        // short title buffer is not an error.
        size_t n = std::min<size_t>(path.size() - name, ofn->nMaxFileTitle - 1);
        std::copy(path.begin() + static_cast<ptrdiff_t>(name),
                  path.begin() + static_cast<ptrdiff_t>(name + n), ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
    }
    if (choice->filterIndex) ofn->nFilterIndex = choice->filterIndex;
    // `readOnly` is optional: when the script says nothing about it, the caller's flag stays as it
    // was.
    if (!(r.flags & OFN_HIDEREADONLY) && choice->readOnly) {
        if (*choice->readOnly)
            ofn->Flags |= OFN_READONLY;
        else
            ofn->Flags &= ~static_cast<DWORD>(OFN_READONLY);
    }
    user::FinishCommon(ticket, path, 1);
    return TRUE;
}

}  // namespace

// Reading does not clear the value; the next dialog call on the same thread does.
WINPLAT_API DWORD CommDlgExtendedError(void) {
    return t_error;
}

WINPLAT_API BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    return FileDialog(ofn, false);
}

WINPLAT_API BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) {
    return FileDialog(ofn, true);
}

WINPLAT_API BOOL ChooseFontA(LPCHOOSEFONTA cf) {
    t_error = 0;
    if (!cf) return Refuse(CDERR_INITIALIZATION);
    if (cf->lStructSize != sizeof(CHOOSEFONTA)) return Refuse(CDERR_STRUCTSIZE);
    if (!cf->lpLogFont) return Refuse(CDERR_INITIALIZATION);
    constexpr DWORD kWindowed = CF_ENABLEHOOK | 0x10 | 0x20;  // hook, templates
    if (cf->Flags & kWindowed) return Refuse(CDERR_DIALOGFAILURE);
    // Printer fonts alone come from the printer's context; without one
    // there is nothing to list.
    if ((cf->Flags & CF_BOTH) == CF_PRINTERFONTS && (!cf->hDC || !GetObjectType(cf->hDC)))
        return Refuse(CFERR_NOFONTS);
    // The limits count only with CF_LIMITSIZE; without it the size members may hold anything.
    if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin)
        return Refuse(CFERR_MAXLESSTHANMIN);

    test::ui::FontRequest r;
    r.owner = cf->hwndOwner;
    r.dc = cf->hDC;
    r.flags = cf->Flags;
    // Without this flag the caller's structure is treated as output only, and its contents are not
    // passed on.
    if (cf->Flags & CF_INITTOLOGFONTSTRUCT) r.font = *cf->lpLogFont;

    std::optional<test::ui::FontChoice> choice;
    CommonTicket ticket;
    if (user::AskFont(r, choice, ticket) != Asked::kAnswered || !choice) {
        user::FinishCommon(ticket, u"", 0);
        return FALSE;
    }
    std::string refused;
    // LF_FACESIZE includes the terminator, so a face name of exactly that length would not fit.
    // The sizes below it compare tenths of a point with limits in whole points: a minimum of 8
    // admits 80 and up.
    if (choice->face.empty() || choice->face.size() >= LF_FACESIZE)
        refused = "face name";
    else if (choice->pointSize10 <= 0 ||
             ((cf->Flags & CF_LIMITSIZE) &&
              (choice->pointSize10 < cf->nSizeMin * 10 || choice->pointSize10 > cf->nSizeMax * 10)))
        refused = "size";
    // Text for the log only. The division drops the fraction, so 105 tenths is shown as 10.
    std::u16string shown = FromUtf8OrEmpty(choice->face) + u" " +
                           FromUtf8OrEmpty(std::to_string(choice->pointSize10 / 10));
    if (!refused.empty()) {
        user::FinishCommon(ticket, u"refused (" + FromUtf8OrEmpty(refused) + u"): " + shown, 0);
        return FALSE;
    }
    // The height is for the screen, where the dialog shows its sample.
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    // Keeps the height from becoming 0 when there is no screen context or it reports no
    // resolution.
    if (dpi <= 0) dpi = 96;
    // Starts from the requested font, so members the choice does not cover, such as the character
    // set, carry over.
    LOGFONTA lf = r.font;
    // 720 is 72 points to the inch times ten. 12 points at 96 dpi gives 120 * 96 / 720 = 16,
    // stored as -16, since a negative height means character height rather than cell height.
    lf.lfHeight = -MulDiv(choice->pointSize10, dpi, 720);
    // A width of 0 lets the font mapper pick one that suits the height; an old width would distort
    // the new size.
    lf.lfWidth = 0;
    lf.lfWeight = choice->weight;
    lf.lfItalic = choice->italic ? 1 : 0;
    // Clearing the whole array first supplies the terminator and leaves no tail of a longer
    // earlier name.
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), '\0');
    std::copy(choice->face.begin(), choice->face.end(), lf.lfFaceName);
    *cf->lpLogFont = lf;
    cf->iPointSize = choice->pointSize10;
    WORD type = choice->weight >= FW_BOLD ? BOLD_FONTTYPE : REGULAR_FONTTYPE;
    if (choice->italic) type |= ITALIC_FONTTYPE;
    type |= (cf->Flags & CF_PRINTERFONTS) && cf->hDC ? PRINTER_FONTTYPE : SCREEN_FONTTYPE;
    cf->nFontType = type;
    user::FinishCommon(ticket, shown, 1);
    return TRUE;
}

WINPLAT_API BOOL ChooseColorW(LPCHOOSECOLORW cc) {
    t_error = 0;
    if (!cc) return Refuse(CDERR_INITIALIZATION);
    if (cc->lStructSize != sizeof(CHOOSECOLORW)) return Refuse(CDERR_STRUCTSIZE);
    if (!cc->lpCustColors) return Refuse(CDERR_INITIALIZATION);
    constexpr DWORD kWindowed = 0x10 | 0x20 | 0x40;  // hook, templates
    if (cc->Flags & kWindowed) return Refuse(CDERR_DIALOGFAILURE);

    test::ui::ColorRequest r;
    r.owner = cc->hwndOwner;
    // The mask drops the high byte, which is not part of the colour. Without CC_RGBINIT the
    // request starts from black and the caller's value is not looked at.
    r.initial = (cc->Flags & CC_RGBINIT) ? cc->rgbResult & 0x00FFFFFF : 0;
    r.flags = cc->Flags;
    // The caller must supply an array of 16 colours, as the Windows call demands; they are copied
    // into the request.
    r.custom.assign(cc->lpCustColors, cc->lpCustColors + 16);

    std::optional<COLORREF> choice;
    CommonTicket ticket;
    if (user::AskColor(r, choice, ticket) != Asked::kAnswered || !choice) {
        user::FinishCommon(ticket, u"", 0);
        return FALSE;
    }
    // Written only for an accepted choice, so a cancelled dialog leaves the caller's colour alone.
    cc->rgbResult = *choice & 0x00FFFFFF;
    char buf[16];
    // The digits follow COLORREF order, blue first: pure red is logged as 0x0000FF. Eight
    // characters and the terminator fit the buffer.
    snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(cc->rgbResult));
    user::FinishCommon(ticket, FromUtf8OrEmpty(buf), 1);
    return TRUE;
}
