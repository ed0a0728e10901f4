/*
 * Pairs the installed TrueType faces with the printer's own fonts and keeps the pairs in a file in
 * the user's folder. Opening the dialog loads the device fonts, enumerates the faces, applies
 * defaults, merges the file over them, then numbers the faces and blanks duplicates. List rows
 * carry an index into faceTable_ as item data, so once numbered the table must keep its size and
 * order. Selecting a row sets the combo, a choice in the combo changes that row's entry and
 * refills the list, and OK writes the file.
 */
#include "font_sub_dialog.h"

#include <algorithm>
#include <cstring>

#include "help.h"
#include "pclscript/common/driverfiles.h"
#include "text.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/model_query.h"
#include "uispec/src/printer_access.h"
#include "winplat/htmlhelp.h"

namespace {

using uispec::FontSubstitutionEntry;
using uispec::FontTable;

constexpr int kList = 367, kCombo = 368, kRestore = 369, kFaceLabel = 371, kSubstituteLabel = 372,
              kComboLabel = 373;
constexpr UINT kDontSubstituteText = 5200;
// The size in bytes of an ANSI name field, terminator included; the comparisons below never read
// past it.
constexpr size_t kName = sizeof(FontSubstitutionEntry::faceName);
// A device-font record of the model: {char name[64]; char[32]; u32; u32}.
constexpr uint64_t kDeviceFontRecord = 104;

// Exact, case included, unlike CompareNoCase: "arial" and "Arial" are two names here but sort as
// equal.
bool SameName(const char* a, const char* b) {
    return std::strncmp(a, b, kName) == 0;
}

// Orders byte by byte after folding case, and stops at a terminator both names share. "Arial"
// against "ARIAL B" gives -1, because at index 5 the terminator meets a space. The casts matter:
// tolower is undefined for negative char values.
int CompareNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

// A wide name of at most `cap` characters, up to its terminator.
std::u16string WideName(const WCHAR* s, size_t cap) {
    // The cap comes first in the test, so a field filled to its end without a terminator isn't
    // read beyond its array.
    size_t n = 0;
    while (n < cap && s[n]) ++n;
    return std::u16string(s, n);
}

std::u16string NameText(const char* field) {
    return AnsiFieldText(field, kName);
}

// The face names enumeration gave, as ANSI fields.
struct Family {
    // The family name is what EnumTrueTypeFaces asks for first; the full name is its second try.
    char name[kName];
    char full[kName];
};

struct FamilyPass {
    std::vector<Family> families;
};

// Called once per font while all families are listed. It returns 1 even for fonts it skips, since
// 0 would end the enumeration.
int CALLBACK CollectFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM lp) {
    if (!(type & TRUETYPE_FONTTYPE)) return 1;
    // For TrueType fonts GDI passes an ENUMLOGFONTW that begins with the LOGFONTW, so the full
    // name can be reached only after the type test above.
    const auto* elf = reinterpret_cast<const ENUMLOGFONTW*>(lf);
    Family f{};
    SetAnsiField(f.name, kName, WideName(lf->lfFaceName, LF_FACESIZE));
    SetAnsiField(f.full, kName, WideName(elf->elfFullName, LF_FULLFACESIZE));
    reinterpret_cast<FamilyPass*>(lp)->families.push_back(f);
    return 1;
}

struct FacePass {
    // Not owned: it points into a Family of the caller's vector, which must not change while the
    // pass runs.
    const char* match;  // the family or full name asked for
    bool byFullName;
    FontTable faces;
};

int CALLBACK CollectFace(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM lp) {
    auto* pass = reinterpret_cast<FacePass*>(lp);
    if (!(type & TRUETYPE_FONTTYPE)) return 1;
    const auto* elf = reinterpret_cast<const ENUMLOGFONTW*>(lf);
    char family[kName] = {}, full[kName] = {};
    SetAnsiField(family, kName, WideName(lf->lfFaceName, LF_FACESIZE));
    SetAnsiField(full, kName, WideName(elf->elfFullName, LF_FULLFACESIZE));
    // A face under another name than the one asked for is dropped. An empty result is what tells
    // EnumTrueTypeFaces to try again by full name.
    if (CompareNoCase(pass->byFullName ? full : family, pass->match, kName) != 0) return 1;
    FontSubstitutionEntry e{};
    // The entry goes by its full name, so that the styles of one family get rows of their own.
    std::memcpy(e.faceName, full, kName);
    e.faceName[kName - 1] = 0;
    e.weight = lf->lfWeight;
    e.italic = lf->lfItalic ? 1 : 0;
    // Only faces of the ANSI and symbol sets are drawn by a resident font.
    if (tm->tmCharSet == ANSI_CHARSET || tm->tmCharSet == SYMBOL_CHARSET)
        e.faceFlags = pclscript::kFaceSubstitutable;
    pass->faces.push_back(e);
    return 1;
}

// Stable, so names that differ only in case keep the order in which they were enumerated.
void SortTable(FontTable* table) {
    std::stable_sort(table->begin(), table->end(),
                     [](const FontSubstitutionEntry& a, const FontSubstitutionEntry& b) {
                         return CFontSubDlg::CompareFontNames(a, b) < 0;
                     });
}

}  // namespace

BEGIN_MESSAGE_MAP(CFontSubDlg, CLocalDlg)
ON_BN_CLICKED(kRestore, OnRestoreDefault)
ON_LBN_SELCHANGE(kList, OnListSelChange)
ON_CBN_SELCHANGE(kCombo, OnSubstituteChange)
ON_BN_CLICKED(23, OnHelp)
ON_WM_HELPINFO()
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CFontSubDlg::CFontSubDlg(CWnd* parent, uispec::UiSessionContext* context)
    : CLocalDlg(366, parent), context_(context) {}

int CFontSubDlg::CompareFontNames(const FontSubstitutionEntry& a, const FontSubstitutionEntry& b) {
    return CompareNoCase(a.faceName, b.faceName, kName);
}

// Brought into the same ANSI field form as the names in the tables, so that it can be compared
// with them.
std::string CFontSubDlg::DontSubstitute() const {
    char text[kName] = {};
    SetAnsiField(text, kName, PageText(context_, kDontSubstituteText));
    return text;
}

bool CFontSubDlg::IsDeviceFont(const char* name) const {
    return std::any_of(deviceFonts_.begin(), deviceFonts_.end(),
                       [&](const FontSubstitutionEntry& d) { return SameName(d.faceName, name); });
}

// Collects the families first and then asks GDI for the faces of each one. The result is sorted;
// FALSE means no device context or no face found.
BOOL CFontSubDlg::EnumTrueTypeFaces(FontTable* table) {
    if (!table) return FALSE;
    table->clear();
    HDC dc = ::GetDC(m_hWnd);
    if (!dc) return FALSE;
    FamilyPass families;
    ::EnumFontFamiliesW(dc, nullptr, CollectFamily, reinterpret_cast<LPARAM>(&families));
    for (const Family& f : families.families) {
        // A family is asked for by its name; a face that is listed under a
        // family name it does not answer to is asked for by its full name.
        WCHAR name[LF_FACESIZE] = {};
        pclscript::ToWide(name, f.name, LF_FACESIZE);
        FacePass pass{f.name, false, {}};
        ::EnumFontFamiliesW(dc, name, CollectFace, reinterpret_cast<LPARAM>(&pass));
        if (pass.faces.empty()) {
            pclscript::ToWide(name, f.full, LF_FACESIZE);
            // A fresh pass, now matching on the full name.
            pass = FacePass{f.full, true, {}};
            ::EnumFontFamiliesW(dc, name, CollectFace, reinterpret_cast<LPARAM>(&pass));
        }
        table->insert(table->end(), pass.faces.begin(), pass.faces.end());
    }
    ::ReleaseDC(m_hWnd, dc);
    SortTable(table);
    return !table->empty();
}

// Reads the model's records one after another and stops at the first that isn't wholly in the
// answer. The stride is 64 + 32 + 4 + 4 = 104 bytes, so the third record starts at 208.
BOOL CFontSubDlg::LoadDeviceFonts(FontTable* table) {
    if (!table) return FALSE;
    table->clear();
    if (!context_) return FALSE;
    uispec::ModelAnswer fonts(&context_->modelBinding, MI_TRUETYPE_FONTS, 0, 2);
    for (uint64_t at = 0; fonts.Has(at, kDeviceFontRecord); at += kDeviceFontRecord) {
        FontSubstitutionEntry e{};
        // Stops one byte short, so the zeroed last byte remains as terminator.
        for (size_t i = 0; i + 1 < kName; ++i) e.faceName[i] = static_cast<char>(fonts.U8(at + i));
        if (!e.faceName[0]) continue;
        // A device font is its own substitute.
        std::memcpy(e.substituteName, e.faceName, kName);
        table->push_back(e);
    }
    SortTable(table);
    // Numbered after sorting and from 1, because 0 is the combo's item data for "don't
    // substitute".
    for (size_t i = 0; i < table->size(); ++i)
        (*table)[i].tableIndex = static_cast<uint32_t>(i + 1);
    return !table->empty();
}

// Takes the file name from the model's module list if it gives one, else the default. An empty
// result means there is no file: OnInitDialog then reads none and WriteSubstitutionFile writes
// none.
std::u16string CFontSubDlg::GetSubstitutionFilePath() {
    if (!context_ || !context_->userDataFolder[0]) return {};
    std::u16string name = u"YIWQFN.DAT";
    uispec::ModelAnswer entry(&context_->modelBinding, MI_MODULE_LIST, MODULE_FONT_MAP_FILE, 1);
    if (entry.Has(0, sizeof(ModuleListRecord))) {
        char listed[sizeof(ModuleListRecord::name)] = {};
        for (size_t i = 0; i + 1 < sizeof listed; ++i)
            listed[i] = static_cast<char>(entry.U8(offsetof(ModuleListRecord, name) + i));
        if (listed[0]) name = AnsiFieldText(listed, sizeof listed);
    }
    // The file stays in the user's folder, as the driver reads it.
    if (!uispec::IsBareFileName(name)) return {};
    // No separator is added, so the folder has to end in a backslash.
    return std::u16string(context_->userDataFolder) + name;
}

// The records also stay in fileEntries_, which restoring and writing need later. If reading fails,
// the table is left as it was.
BOOL CFontSubDlg::ReadSubstitutionFile(const std::u16string& path, FontTable* table) {
    if (!uispec::ReadFontMapFile(path.c_str(), &fileEntries_)) return FALSE;
    if (table) uispec::MergeFontMap(table, fileEntries_);
    return TRUE;
}

// A face whose name is exactly that of a device font is replaced by that font; other entries keep
// what they have.
void CFontSubDlg::SetDefaultSubstitutions(FontTable* table) const {
    if (!table) return;
    for (FontSubstitutionEntry& e : *table)
        if (IsDeviceFont(e.faceName)) std::memcpy(e.substituteName, e.faceName, kName);
}

// Of two faces with the same name the substitutable one stays. If entries 3 and 4 are both
// "Symbol" and only 4 is substitutable, 3 is blanked, and the test for an empty name then ends the
// inner loop for 3. If neither is substitutable, the later one stays.
void CFontSubDlg::RemoveDuplicateFaces() {
    for (size_t i = 0; i < faceTable_.size(); ++i)
        for (size_t j = i + 1; j < faceTable_.size(); ++j) {
            FontSubstitutionEntry& a = faceTable_[i];
            if (!a.faceName[0]) break;
            if (!SameName(a.faceName, faceTable_[j].faceName)) continue;
            FontSubstitutionEntry& gone =
                (a.faceFlags & pclscript::kFaceSubstitutable) ? faceTable_[j] : a;
            // Blanked and not erased: erasing would shift the entries behind it away from their
            // tableIndex.
            std::memset(gone.faceName, 0, kName);
            std::memset(gone.substituteName, 0, kName);
        }
}

// Counts from 0, unlike the device fonts, because the number is used directly as an index. Needed
// again whenever faceTable_ is replaced.
void CFontSubDlg::NumberFaces() {
    for (size_t i = 0; i < faceTable_.size(); ++i)
        faceTable_[i].tableIndex = static_cast<uint32_t>(i);
}

// Rebuilds the list from faceTable_ and selects row listSelection_, so a caller that wants to keep
// the current row must store it there first.
void CFontSubDlg::FillFontList() {
    HWND list = ::GetDlgItem(m_hWnd, kList);
    if (!list) return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    // Read before the reset, which would lose the scroll position.
    const LRESULT top = ::SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    const std::u16string none = PageText(context_, kDontSubstituteText);
    for (const FontSubstitutionEntry& e : faceTable_) {
        // Blanked duplicates get no row, so row and table index can differ; the item data carries
        // the index.
        if (!e.faceName[0]) continue;
        // The tab moves the substitute to the second column, at the stop set in OnInitDialog.
        const std::u16string text = NameText(e.faceName) + u"\t" +
                                    (e.substituteName[0] ? NameText(e.substituteName) : none);
        const LRESULT at =
            ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (at >= 0) ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), e.tableIndex);
    }
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(listSelection_), 0);
    if (top > 0) ::SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

// Shows the selected face's substitute in the combo and returns the selected row, or -1 if there
// is none or its index is out of range. It doesn't change the table. CB_SETCURSEL sends no
// CBN_SELCHANGE, so OnSubstituteChange isn't triggered from here.
int CFontSubDlg::UpdateSubstituteCombo() {
    HWND list = ::GetDlgItem(m_hWnd, kList);
    HWND combo = ::GetDlgItem(m_hWnd, kCombo);
    const LRESULT selected = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (selected < 0) return -1;
    // The item data is the entry's place in the table; nothing else is taken.
    const LRESULT index = ::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
    if (index < 0 || static_cast<size_t>(index) >= faceTable_.size()) return -1;
    const FontSubstitutionEntry& e = faceTable_[static_cast<size_t>(index)];
    const BOOL substitutable = (e.faceFlags & pclscript::kFaceSubstitutable) != 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, kComboLabel), substitutable);
    ::EnableWindow(combo, substitutable);
    // Stays 0 if the entry has no substitute, in which case the loop doesn't run, or if no item
    // matches it.
    LRESULT choice = 0;
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count && e.substituteName[0]; ++i) {
        const LRESULT n = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (n < 0) continue;
        // One more than the length, for the terminator that CB_GETLBTEXT writes; the resize below
        // cuts it off again.
        std::u16string text(static_cast<size_t>(n) + 1, u'\0');
        ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(n));
        char ansi[kName] = {};
        SetAnsiField(ansi, kName, text);
        if (SameName(ansi, e.substituteName)) {
            choice = i;
            break;
        }
    }
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(choice), 0);
    return static_cast<int>(selected);
}

BOOL CFontSubDlg::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    // One tab stop where the substitute column's label starts.
    {
        // MapDialogRect turns the 4 horizontal dialog units into pixels, which gives the scale for
        // the tab stop.
        RECT face{}, substitute{}, units{0, 0, 4, 0};
        ::GetWindowRect(::GetDlgItem(m_hWnd, kFaceLabel), &face);
        ::GetWindowRect(::GetDlgItem(m_hWnd, kSubstituteLabel), &substitute);
        ::MapDialogRect(m_hWnd, &units);
        const int four = units.right > 0 ? units.right : 4;
        // LB_SETTABSTOPS expects dialog units, so the pixel distance is converted back. With
        // labels 210 pixels apart and 4 units being 7 pixels wide, the stop is 210 * 4 / 7 = 120.
        const int stop = static_cast<int>((substitute.left - face.left) * 4 / four);
        HWND list = ::GetDlgItem(m_hWnd, kList);
        ::SetWindowLongW(list, GWL_STYLE, ::GetWindowLongW(list, GWL_STYLE) | LBS_USETABSTOPS);
        ::SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
    }
    // Has to come first: both the combo's items and the default substitutions are taken from
    // deviceFonts_.
    LoadDeviceFonts(&deviceFonts_);
    HWND combo = ::GetDlgItem(m_hWnd, kCombo);
    const std::u16string none = PageText(context_, kDontSubstituteText);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    if (at >= 0) ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), 0);
    for (const FontSubstitutionEntry& d : deviceFonts_) {
        const std::u16string name = NameText(d.faceName);
        at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (at >= 0) ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), d.tableIndex);
    }

    EnumTrueTypeFaces(&trueTypeFaces_);
    filePath_ = GetSubstitutionFilePath();
    // Works on a copy; trueTypeFaces_ stays as enumerated so that OnRestoreDefault can start from
    // it again.
    faceTable_ = trueTypeFaces_;
    // Defaults go in before the file is merged, so that the file has the last word.
    SetDefaultSubstitutions(&faceTable_);
    if (!filePath_.empty()) ReadSubstitutionFile(filePath_, &faceTable_);
    NumberFaces();
    // Runs after the merge, so that a face that can't be substituted loses its substitute whether
    // it came from the defaults or from the file.
    for (FontSubstitutionEntry& e : faceTable_)
        if (!(e.faceFlags & pclscript::kFaceSubstitutable)) std::memset(e.substituteName, 0, kName);
    RemoveDuplicateFaces();
    FillFontList();
    listSelection_ = UpdateSubstituteCombo();
    uispec::DisableForNoPermission(context_, m_hWnd);
    return TRUE;
}

void CFontSubDlg::OnListSelChange() {
    listSelection_ = UpdateSubstituteCombo();
}

// Stores the combo's choice in the selected face's entry. Nothing reaches the file until OK.
void CFontSubDlg::OnSubstituteChange() {
    HWND list = ::GetDlgItem(m_hWnd, kList);
    const LRESULT selected = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (selected < 0) return;
    const LRESULT index = ::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0);
    if (index < 0 || static_cast<size_t>(index) >= faceTable_.size()) return;
    FontSubstitutionEntry& e = faceTable_[static_cast<size_t>(index)];
    HWND combo = ::GetDlgItem(m_hWnd, kCombo);
    const LRESULT choice = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    std::u16string text;
    if (choice >= 0) {
        const LRESULT n = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(choice), 0);
        if (n > 0) {
            text.assign(static_cast<size_t>(n) + 1, u'\0');
            ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(choice),
                           reinterpret_cast<LPARAM>(text.data()));
            text.resize(static_cast<size_t>(n));
        }
    }
    char ansi[kName] = {}, none[kName] = {};
    SetAnsiField(ansi, kName, text);
    SetAnsiField(none, kName, PageText(context_, kDontSubstituteText));
    // The "don't substitute" item is stored as an empty name, which FillFontList turns back into
    // that text.
    if (!text.empty() && CompareNoCase(ansi, none, kName) != 0)
        std::memcpy(e.substituteName, ansi, kName);
    else
        std::memset(e.substituteName, 0, kName);
    // Set before the refill, which empties the list and selects this row again.
    listSelection_ = static_cast<int>(selected);
    FillFontList();
}

// Goes back to the enumerated faces with default substitutes only. The file on disk stays as it is
// until OK.
void CFontSubDlg::OnRestoreDefault() {
    faceTable_ = trueTypeFaces_;
    SetDefaultSubstitutions(&faceTable_);
    NumberFaces();
    RemoveDuplicateFaces();
    // The records read from the file are reset too, since WriteSubstitutionFile hands them on
    // together with the faces and would otherwise still pass the old choices.
    for (FontSubstitutionEntry& r : fileEntries_) std::memset(r.substituteName, 0, kName);
    SetDefaultSubstitutions(&fileEntries_);
    FillFontList();
    listSelection_ = UpdateSubstituteCombo();
}

// With no faces or no path nothing is written, and a file already there is left alone.
BOOL CFontSubDlg::WriteSubstitutionFile(const std::u16string& path) {
    if (faceTable_.empty() || path.empty()) return TRUE;
    const FontTable records = uispec::SelectFontMapRecords(faceTable_, fileEntries_, deviceFonts_,
                                                           DontSubstitute().c_str());
    // The user's folder may not be there before the first file of its own.
    const size_t cut = path.rfind(u'\\');
    // The folder is the part before the last backslash; a path without one needs no folder.
    if (cut != std::u16string::npos) uispec::CreateDirectoryTree(path.substr(0, cut).c_str());
    uispec::WriteFontMapFile(path.c_str(), records);
    return TRUE;
}

void CFontSubDlg::OnOK() {
    // Written before the base class closes the dialog. Cancel doesn't come through here, so it
    // drops the edits.
    WriteSubstitutionFile(filePath_);
    CLocalDlg::OnOK();
}

void CFontSubDlg::OnHelp() {
    const int topic = GetHelpTopic(366);
    if (topic && context_) ShowHelpTopic(m_hWnd, context_->helpFile, HH_HELP_CONTEXT, topic);
}

BOOL CFontSubDlg::OnHelpInfo(HELPINFO* info) {
    if (info && info->iContextType == HELPINFO_WINDOW && context_)
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), context_->helpFile, HELP_WM_HELP);
    return TRUE;
}

void CFontSubDlg::OnContextMenu(CWnd* window, CPoint) {
    if (window && context_) ShowContextHelp(window->m_hWnd, context_->helpFile, HELP_CONTEXTMENU);
}

// TRUE only on OK. The file has been dealt with by then, so the caller has nothing to take back.
BOOL RunFontSubstitutionDialog(CWnd* parent, uispec::UiSessionContext* context) {
    CFontSubDlg dialog(parent, context);
    return dialog.DoModal() == IDOK;
}
