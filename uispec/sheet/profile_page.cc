/*
 * Runs the property page that lists, applies, saves, deletes, imports and exports print profiles,
 * and the dialog that names one. OnSetActive revises the session's DEVMODE into pageDevmode_,
 * choosing a row in the list rewrites that copy, and OnKillActive revises it back into the
 * session. The profile name inside the DEVMODE ties settings to a stored row; ClassifyDevmode
 * turns that name, or a comparison with the defaults, into the kind that decides the selected row,
 * the comment and the buttons. Settings that are neither stored nor default are kept in
 * untitledDevmode_ while hasUntitled_ is set. RefreshPage rebuilds the list first and reads the
 * selection afterwards, so it has to follow a change to the file or the copy.
 */
#include "profile_page.h"

#include <cstring>
#include <string>
#include <vector>

#include "dialog_helpers.h"
#include "input_rules.h"
#include "profile_compare.h"
#include "text.h"
#include "text_format.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/devmode_tracker.h"
#include "uispec/src/model_query.h"
#include "uispec/src/printer_access.h"
#include "winplat/commdlg.h"
#include "winplat/winbase_messages.h"

using uispec::ProfileEntry;
using uispec::ProfileFile;
using uispec::ProfileItemKind;
using uispec::UiSessionContext;

namespace {

constexpr int kLabel562 = 562, kProfileList = 563, kSaveAs = 564, kDelete = 565, kExport = 566,
              kImport = 567, kDifferenceList = 569, kComment = 571;
constexpr int kNameEdit = 612, kCommentEdit = 614, kNoPaperCheck = 616, kHelpButton = 23;
constexpr UINT kTitleProfile = 3100, kTitleImport = 3111, kTitleExport = 3112;
// Why a name cannot be kept: the file's names are one-byte text of the
// system's code page.
constexpr UINT kTextNameNotHeld = 3130;
constexpr const char16_t* kFallbackFileName = u"T3CBPR.DAT";

std::u16string ContextText(const UiSessionContext* c, UINT id) {
    return PageText(c, id);
}

// Keeps the trailing separator, so FolderOf(p) + NameOf(p) gives p again: "C:\a\b.DAT" splits into
// "C:\a\" and "b.DAT". Without a separator the folder is empty and the name is the whole path.
std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string NameOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// On FALSE the reason is still in GetLastError, which CopyShippedProfileFile reads straight after
// the call.
bool FileExists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The ANSI name of an entry as the list shows it (63 characters at most).
std::u16string EntryName(const ProfileEntry& e) {
    // Works on a copy because a name read from a file may fill its array without a terminator; the
    // last byte is forced to zero before the text is converted.
    char name[uispec::kProfileNameBytes];
    std::memcpy(name, e.name, sizeof name);
    name[sizeof name - 1] = 0;
    return AnsiFieldText(name, sizeof name);
}

// Clears the whole entry before setting anything, so callers may pass an uninitialised one, as
// OnSaveAs does, and no stray bytes remain behind the texts.
void FillEntry(ProfileEntry* e, const std::u16string& name, const std::u16string& comment,
               BOOL noPaper) {
    std::memset(e, 0, sizeof *e);
    SetAnsiField(e->name, sizeof e->name, name);
    SetAnsiField(e->comment, sizeof e->comment, comment);
    e->flags = noPaper ? uispec::kProfileNoPaper : 0;
}

void SetProfileName(DriverDevmode* dm, const std::u16string& name) {
    SetAnsiField(dm->priv.profileName, sizeof dm->priv.profileName, name);
}

std::u16string ProfileNameOf(const DriverDevmode& dm) {
    return AnsiFieldText(dm.priv.profileName, sizeof dm.priv.profileName);
}

}  // namespace

namespace uispec {

// Gives an empty string without a context or a user data folder. Callers take that as "no profile
// file": the page then creates no ProfileFile, and the naming dialog skips its search for an
// existing name.
std::u16string ProfileDataFilePath(UiSessionContext* context) {
    if (!context || !context->userDataFolder[0]) return {};
    std::u16string folder(context->userDataFolder);
    if (folder.back() != u'\\') folder += u'\\';
    std::u16string name;
    // A model name that is missing or is more than a bare file name gives way to the fallback, so
    // the model's text cannot lead out of the user's folder.
    if (!GetProfileFileName(&context->modelBinding, 0, &name) || !IsBareFileName(name))
        name = kFallbackFileName;
    return folder + name;
}

// Gives a user without a data file the one from the driver's folder. TRUE means that a file stands
// at the path afterwards, whether it was there before, was copied now or was made by another
// sheet; a file already present is not touched.
BOOL CopyShippedProfileFile(UiSessionContext* context, const std::u16string& path) {
    if (!context || path.empty()) return FALSE;
    if (FileExists(path)) return TRUE;
    // Has to be read before any other system call replaces the code that FileExists left.
    const DWORD missing = GetLastError();
    // A file that exists but cannot be looked at stays as it is.
    if (missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND) return FALSE;
    const std::u16string folder = FolderOf(path);
    // The folder has to exist before GetTempFileNameW can create its file there.
    if (folder.empty() || !CreateDirectoryTree(folder.c_str())) return FALSE;
    WCHAR driverFolder[MAX_PATH] = {};
    if (!context->modelBinding.GetLibraryFolder(driverFolder)) return FALSE;
    // Joined without adding a separator, so this relies on GetLibraryFolder ending the folder with
    // one.
    const std::u16string shipped = std::u16string(driverFolder) + NameOf(path);
    if (!FileExists(shipped)) return FALSE;
    // Copied whole beside the target first, then moved in without replacing:
    // a cut copy never becomes the user's file, and a file another sheet
    // made meanwhile is kept.
    WCHAR temp[MAX_PATH] = {};
    // With 0 as its number the call also creates the empty file. That is why the copy below must
    // be allowed to overwrite (FALSE), and why the temporary file is deleted when copying or
    // moving fails.
    if (!GetTempFileNameW(folder.c_str(), u"ZUQ", 0, temp)) return FALSE;
    const BOOL copied = CopyFileW(shipped.c_str(), temp, FALSE) &&
                        MoveFileExW(temp, path.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!copied) DeleteFileW(temp);
    // Looks again instead of returning `copied`: when the move failed because another sheet had
    // put its file there first, the user still has a data file.
    return FileExists(path);
}

void ShowProfileError(HWND owner, UiSessionContext* context, DWORD code, DWORD systemError,
                      UINT titleId) {
    // Codes outside this range show nothing. Both range tests in this method rely on the numeric
    // order of the kProfileErr constants, so a new code must be placed with care.
    if (code < kProfileErrMagic || code > kProfileErrNotFound) return;
    std::u16string text;
    // Only codes from kProfileErrOpen to kProfileErrWrite are explained in the system's words, and
    // only with a system error at hand; the others get text 3125.
    if (code >= kProfileErrOpen && code <= kProfileErrWrite && systemError) {
        WCHAR buffer[512] = {};
        // No arguments are passed, so inserts such as %1 in a system message must be ignored
        // rather than looked up. A result of 0 leaves the text empty, and text 3125 steps in.
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, systemError, 0, buffer, 512, nullptr);
        if (n > 0) text.assign(buffer, n);
    }
    if (text.empty()) text = ContextText(context, 3125);
    const std::u16string title = ContextText(context, titleId);
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_ICONERROR);
}

}  // namespace uispec

// ---------------------------------------------------------------------------
// The naming dialog.

BEGIN_MESSAGE_MAP(CProfileSave, CLocalDlg)
ON_EN_CHANGE(kNameEdit, UpdateOkButton)
END_MESSAGE_MAP()

CProfileSave::CProfileSave(UiSessionContext* context, CWnd* parent)
    : CLocalDlg(600, parent), context_(context) {}

// The caller sets name, comment, noPaper and noPaperEnabled before DoModal, and they are shown
// here. The limits of 31 and 127 characters restrict typing only: a longer name put in by the
// caller, as an import can do, is not cut by them.
BOOL CProfileSave::OnInitDialog() {
    CLocalDlg::OnInitDialog();
    // The dialog has no help topic of its own.
    ::ShowWindow(::GetDlgItem(m_hWnd, kHelpButton), SW_HIDE);
    ::SetDlgItemTextW(m_hWnd, kNameEdit, name.c_str());
    ::SetDlgItemTextW(m_hWnd, kCommentEdit, comment.c_str());
    ::SendDlgItemMessageW(m_hWnd, kNameEdit, EM_LIMITTEXT, 31, 0);
    ::SendDlgItemMessageW(m_hWnd, kCommentEdit, EM_LIMITTEXT, 127, 0);
    ::CheckDlgButton(m_hWnd, kNoPaperCheck, noPaper ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(m_hWnd, kNoPaperCheck), noPaperEnabled);
    UpdateOkButton();
    return TRUE;
}

// Runs once at the start and then on every change of the name, so OK cannot be pressed while the
// name is empty or blank.
void CProfileSave::UpdateOkButton() {
    const std::u16string text = WindowText(::GetDlgItem(m_hWnd, kNameEdit));
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), !text.empty() && !IsBlankText(text.c_str()));
}

// Tells why a name is refused, then puts the focus back with the whole name selected (0 to -1), so
// that typing replaces it. The dialog stays open because OnOK returns without reaching its base
// method.
void CProfileSave::RefuseName(UINT messageId, const std::u16string& argument) {
    const std::u16string text = PlaceArgument(ContextText(context_, messageId), argument);
    const std::u16string title = ContextText(context_, kTitleProfile);
    MessageBoxW(m_hWnd, text.c_str(), title.c_str(), MB_ICONWARNING);
    HWND edit = ::GetDlgItem(m_hWnd, kNameEdit);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
}

// Checks the typed name in steps: reserved, invalid characters, not storable, already in the file.
// The public members are written only after the last step, so a refused attempt leaves them as the
// caller set them.
void CProfileSave::OnOK() {
    const std::u16string typed = WindowText(::GetDlgItem(m_hWnd, kNameEdit));
    const std::u16string typedComment = WindowText(::GetDlgItem(m_hWnd, kCommentEdit));
    const BOOL typedNoPaper = ::IsDlgButtonChecked(m_hWnd, kNoPaperCheck) == BST_CHECKED;
    // Texts 3150 and 3151 label the default and untitled rows of the page's list. A stored profile
    // called like the default row would not even count as stored, since ClassifyDevmode takes that
    // name for the defaults.
    if (typed.empty() || EqualsIgnoringCase(typed, ContextText(context_, 3150)) ||
        EqualsIgnoringCase(typed, ContextText(context_, 3151))) {
        RefuseName(3101, u"");
        return;
    }
    if (HasInvalidNameChars(typed.c_str())) {
        RefuseName(3128, ContextText(context_, 4000));
        return;
    }
    // Kept as it stands, such a name would lose its other characters to
    // '?'s, and a second name that lost them alike would find the first and
    // replace it.
    if (!uispec::ProfileNameFits(typed.c_str())) {
        RefuseName(kTextNameNotHeld, typed);
        return;
    }
    const std::u16string path = uispec::ProfileDataFilePath(context_);
    if (!path.empty()) {
        // Opens the data file anew, for reading only, instead of using the page's ProfileFile,
        // which the dialog does not know.
        ProfileFile file(context_ ? &context_->modelBinding : nullptr, path.c_str(), true);
        if (file.FindEntryW(typed.c_str())) {
            const std::u16string text = PlaceArgument(ContextText(context_, 3102), typed);
            const std::u16string title = ContextText(context_, kTitleProfile);
            // No is the default button. Any answer but Yes returns to the name edit; after Yes the
            // name is accepted although it exists, and replacing the entry is left to the caller.
            if (MessageBoxW(m_hWnd, text.c_str(), title.c_str(),
                            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
                HWND edit = ::GetDlgItem(m_hWnd, kNameEdit);
                ::SetFocus(edit);
                ::SendMessageW(edit, EM_SETSEL, 0, -1);
                return;
            }
        }
    }
    name = typed;
    comment = typedComment;
    noPaper = typedNoPaper;
    CLocalDlg::OnOK();
}

// ---------------------------------------------------------------------------
// The page.

BEGIN_MESSAGE_MAP(CProfileMain, CProfilePropPage)
ON_BN_CLICKED(kDelete, OnDeleteProfile)
ON_BN_CLICKED(kImport, OnImport)
ON_BN_CLICKED(kExport, OnExport)
ON_BN_CLICKED(kSaveAs, OnSaveAs)
ON_LBN_SELCHANGE(kProfileList, OnProfileSelChange)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

// The comment is read-only: it takes the button face, as on the other pages.
HBRUSH CProfileMain::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
    // Without a brush from the helper the base page decides about the colours.
    if (HBRUSH grey = HandleCtlColor(m_hWnd, dc ? dc->m_hDC : nullptr,
                                     window ? window->m_hWnd : nullptr, kind))
        return grey;
    return CProfilePropPage::OnCtlColor(dc, window, kind);
}

// Without a context or a path profileFile_ stays null, and the other methods test for that. The
// shipped data file is copied later, in OnInitDialog; OnSetActive reloads the file after that.
CProfileMain::CProfileMain(UiSessionContext* context) : CProfilePropPage(550, context) {
    path_ = uispec::ProfileDataFilePath(context);
    if (context && !path_.empty()) {
        uispec::CreateDirectoryTree(FolderOf(path_).c_str());
        profileFile_ = std::make_unique<ProfileFile>(&context->modelBinding, path_.c_str());
        profileFile_->printer = context->printer;
        profileFile_->installedOptions = context->installedOptions;
    }
}

CProfileMain::~CProfileMain() = default;

std::u16string CProfileMain::Text(UINT id) const {
    return ContextText(context_, id);
}

void CProfileMain::DoDataExchange(CDataExchange* dx) {
    CProfilePropPage::DoDataExchange(dx);
    DDX_Control(dx, kLabel562, label562_);
    DDX_Control(dx, kProfileList, profileList_);
    DDX_Control(dx, kDifferenceList, differenceList_);
    DDX_Control(dx, kSaveAs, saveAsButton_);
    DDX_Control(dx, kDelete, deleteButton_);
    DDX_Control(dx, kImport, importButton_);
    DDX_Control(dx, kExport, exportButton_);
    DDX_Control(dx, kComment, commentEdit_);
}

BOOL CProfileMain::OnInitDialog() {
    CProfilePropPage::OnInitDialog();
    // Label and value in two columns: the value starts 80 dialog units in.
    RECT stop{0, 0, 80, 8};
    ::MapDialogRect(m_hWnd, &stop);
    // The tab inside each difference line jumps to this stop; MapDialogRect has turned the 80
    // units into pixels for the dialog's font.
    differenceList_.SetColumns({stop.right}, TRUE);
    uispec::GetMyDocumentsFolder(&lastFolder_);
    // May now hold the path of a file instead of a folder; ChooseFile sorts that out before it
    // uses it.
    if (lastFolder_.empty()) lastFolder_ = path_;
    if (context_ && !path_.empty()) uispec::CopyShippedProfileFile(context_, path_);
    return TRUE;
}

// Fills `out` with `in` adjusted to the printer, model, capabilities and constraints of the
// session. Without a context it is a plain copy. Both directions go through here: session to page
// on entering, page to session on leaving.
void CProfileMain::RevisePageCopy(const DriverDevmode& in, DriverDevmode* out) {
    *out = in;
    if (!context_) return;
    uispec::DevmodeReviser reviser{};
    reviser.printer = context_->printer;
    reviser.model = &context_->modelBinding;
    reviser.checker = context_->capabilities;
    reviser.constraints = context_->constraints;
    reviser.userPapers = nullptr;
    // Copies up to 63 characters and stops at the first zero. No terminator is written here; it
    // comes from the reviser{} initialisation above.
    for (int i = 0; i < 63 && context_->portName[i]; ++i)
        reviser.portName[i] = context_->portName[i];
    reviser.flags = uispec::kReviserKeepJobInfo;
    reviser.Revise(&in.dm, &out->dm, 2);
}

// The name decides first: any name other than text 3150 means stored, without a look into the file
// or at the settings. Only an empty or default name leads to the comparison. So settings named as
// default but with, say, another copy count that CompareSettings notices are untitled.
ProfileItemKind CProfileMain::ClassifyDevmode(const DriverDevmode& dm) {
    const std::u16string name = ProfileNameOf(dm);
    if (!name.empty() && !EqualsIgnoringCase(name, Text(3150))) return uispec::kProfileItemStored;
    // Without a list box CompareSettings returns 1 for equal settings, so a true result means
    // default.
    if (context_ && uispec::CompareSettings(&dm, &context_->defaultDevmode, nullptr, context_))
        return uispec::kProfileItemDefault;
    return uispec::kProfileItemUntitled;
}

BOOL CProfileMain::OnSetActive() {
    if (!context_) return OnSetActiveBase();
    // Another sheet may have changed the file since this page last looked.
    if (profileFile_) profileFile_->Reload();
    // From here on the page works on its own copy; the session's DEVMODE is assigned again only in
    // OnKillActive.
    RevisePageCopy(context_->devmode, &pageDevmode_);
    preview.Setup(context_, 1, &pageDevmode_.dm);
    ProfileItemKind kind = ClassifyDevmode(pageDevmode_);
    if (kind == uispec::kProfileItemStored) {
        // Settings edited on other pages since the profile was chosen no
        // longer are that profile.
        DriverDevmode applied = pageDevmode_;
        // The entry serves as a search key: only its name is filled in, with the last byte forced
        // to zero.
        ProfileEntry entry{};
        std::memcpy(entry.name, pageDevmode_.priv.profileName, sizeof entry.name);
        entry.name[sizeof entry.name - 1] = 0;
        // The profile is laid over a copy of the page's settings, so whatever it does not store,
        // such as the paper of a profile without paper, compares equal below.
        const BOOL read = profileFile_ && profileFile_->ApplyProfileToDevmode(&applied, &entry);
        // The profile is compared as choosing it now would give it: a value
        // the installed options forbid (the finisher takes over the
        // profile's output tray) is resolved, as choosing it resolves it.
        // Only the copy: the engine goes back to the page's settings, and
        // the value lists are not refreshed from the copy.
        if (read && context_->constraints) {
            context_->constraints->ResolveConstraints(&applied.dm, FALSE);
            DriverDevmode shown = pageDevmode_;
            context_->constraints->ResolveConstraints(&shown.dm, FALSE);
        }
        // A profile that can no longer be read, perhaps because another sheet deleted it, is
        // treated like one whose settings have changed. The name must be cleared along with the
        // kind: SelectCurrentProfile classifies anew and would otherwise look for a stored row.
        if (!read || !uispec::CompareSettings(&applied, &pageDevmode_, nullptr, context_)) {
            std::memset(pageDevmode_.priv.profileName, 0, sizeof pageDevmode_.priv.profileName);
            kind = uispec::kProfileItemUntitled;
        }
    }
    hasUntitled_ = kind == uispec::kProfileItemUntitled;
    // Kept so that the user can try other profiles and still return to these settings through the
    // untitled row.
    if (hasUntitled_) untitledDevmode_ = pageDevmode_;
    // While this is set OnProfileSelChange returns at once, so filling the list cannot apply a
    // profile.
    updating_ = TRUE;
    RefreshPage();
    updating_ = FALSE;
    return OnSetActiveBase();
}

// Each row carries its ProfileItemKind as item data, and later code tells rows apart by that, not
// by their text. Only for stored rows does the text matter as well, because it is the name to look
// up.
void CProfileMain::FillProfileList() {
    profileList_.ResetContent();
    int at = profileList_.InsertString(0, Text(3150).c_str());
    if (at >= 0) profileList_.SetItemData(at, uispec::kProfileItemDefault);
    ProfileEntry* entries = nullptr;
    DWORD count = 0;
    if (profileFile_) profileFile_->GetEntries(&entries, &count);
    // The table belongs to profileFile_ and is not freed here. Without a file, or when no table
    // comes back, only the other rows are listed.
    for (DWORD i = 0; entries && i < count; ++i) {
        at = profileList_.AddString(EntryName(entries[i]).c_str());
        if (at >= 0) profileList_.SetItemData(at, uispec::kProfileItemStored);
    }
    if (hasUntitled_) {
        at = profileList_.AddString(Text(3151).c_str());
        if (at >= 0) profileList_.SetItemData(at, uispec::kProfileItemUntitled);
    }
}

// Must run after FillProfileList, since it searches the rows made there. The kind is compared
// first; a stored row must also match the name, ignoring case.
void CProfileMain::SelectCurrentProfile() {
    const ProfileItemKind kind = ClassifyDevmode(pageDevmode_);
    const int count = profileList_.GetCount();
    int chosen = -1;
    // Writes the default name into settings that equal the defaults. ClassifyDevmode accepts that
    // name as well as an empty one, so the kind stays the same on the next call.
    if (kind == uispec::kProfileItemDefault) SetProfileName(&pageDevmode_, Text(3150));
    const std::u16string name = ProfileNameOf(pageDevmode_);
    for (int i = 0; i < count && chosen < 0; ++i) {
        const DWORD data = static_cast<DWORD>(profileList_.GetItemData(i));
        if (data != kind) continue;
        if (kind == uispec::kProfileItemStored) {
            CString text;
            profileList_.GetText(i, text);
            if (!EqualsIgnoringCase(std::u16string(text.GetString()), name)) continue;
        }
        chosen = i;
    }
    // No row fits, for instance when the DEVMODE names a profile that the file does not hold. An
    // untitled row is added so that there is something to select.
    if (chosen < 0) {
        chosen = profileList_.AddString(Text(3151).c_str());
        if (chosen >= 0) profileList_.SetItemData(chosen, uispec::kProfileItemUntitled);
    }
    profileList_.SetCurSel(chosen);
}

// Returns -1 without a selection and then leaves both outputs alone, so callers set their own
// starting kind. Either pointer may be null.
int CProfileMain::SelectedItem(ProfileItemKind* kind, std::u16string* text) {
    const int at = profileList_.GetCurSel();
    if (at < 0) return -1;
    if (kind) *kind = static_cast<ProfileItemKind>(profileList_.GetItemData(at));
    if (text) {
        CString s;
        profileList_.GetText(at, s);
        *text = std::u16string(s.GetString());
    }
    return at;
}

void CProfileMain::RefreshPage() {
    preview.InvalidatePreview();
    FillProfileList();
    SelectCurrentProfile();
    ProfileItemKind kind = uispec::kProfileItemUntitled;
    differenceList_.ResetContent();
    if (SelectedItem(&kind, nullptr) < 0) {
        deleteButton_.EnableWindow(FALSE);
        saveAsButton_.EnableWindow(FALSE);
        commentEdit_.SetWindowText(u"");
        return;
    }
    std::u16string comment;
    if (kind == uispec::kProfileItemUntitled) comment = Text(3153);
    if (kind == uispec::kProfileItemDefault) comment = Text(3152);
    // The comment is looked up under the name in the page's DEVMODE. It is copied and terminated
    // first, like the name in EntryName, because the stored array may be full.
    if (kind == uispec::kProfileItemStored && profileFile_) {
        const std::u16string name = ProfileNameOf(pageDevmode_);
        if (const ProfileEntry* e = profileFile_->FindEntryW(name.c_str())) {
            char stored[uispec::kProfileCommentBytes];
            std::memcpy(stored, e->comment, sizeof stored);
            stored[sizeof stored - 1] = 0;
            comment = AnsiFieldText(stored, sizeof stored);
        }
    }
    commentEdit_.SetWindowText(comment.c_str());
    // Two passes are needed: with a list box CompareSettings returns 1 even when settings differ,
    // so only the call without one can tell whether there is anything to list.
    if (context_ &&
        !uispec::CompareSettings(&pageDevmode_, &context_->defaultDevmode, nullptr, context_))
        uispec::CompareSettings(&pageDevmode_, &context_->defaultDevmode, differenceList_.m_hWnd,
                                context_);
    // Only a stored profile can be deleted or exported. Stored and untitled settings can be saved;
    // the defaults cannot.
    deleteButton_.EnableWindow(kind == uispec::kProfileItemStored);
    exportButton_.EnableWindow(kind == uispec::kProfileItemStored);
    saveAsButton_.EnableWindow(kind != uispec::kProfileItemDefault);
}

// Puts the chosen row's settings into pageDevmode_. The session's own DEVMODE is read here but not
// assigned, so trying several profiles in turn does not lose the paper in use.
void CProfileMain::OnProfileSelChange() {
    if (!context_ || updating_) return;
    ProfileItemKind kind = uispec::kProfileItemUntitled;
    std::u16string name;
    if (SelectedItem(&kind, &name) < 0) return;
    if (kind == uispec::kProfileItemUntitled) {
        pageDevmode_ = untitledDevmode_;
    } else if (kind == uispec::kProfileItemDefault) {
        pageDevmode_ = context_->defaultDevmode;
    } else {
        // A profile without paper keeps the paper and orientation in use.
        const DriverDevmode& w = context_->devmode;
        // Taken from the session, not from the page's copy, which may still hold the paper of the
        // profile chosen before. With A4 in use, choosing an A3 profile and then one without paper
        // gives A4 again. This has to come before the profile is applied, or a profile's own paper
        // would be overwritten.
        pageDevmode_.dm.dmOrientation = w.dm.dmOrientation;
        pageDevmode_.dm.dmPaperSize = w.dm.dmPaperSize;
        pageDevmode_.dm.dmPaperLength = w.dm.dmPaperLength;
        pageDevmode_.dm.dmPaperWidth = w.dm.dmPaperWidth;
        std::memcpy(pageDevmode_.dm.dmFormName, w.dm.dmFormName, sizeof w.dm.dmFormName);
        pageDevmode_.priv.rotate180 = w.priv.rotate180;
        ProfileEntry entry{};
        SetAnsiField(entry.name, sizeof entry.name, name);
        if (profileFile_) profileFile_->ApplyProfileToDevmode(&pageDevmode_, &entry);
    }
    SettingsChanged(TRUE);
    uispec::ResolveAndRefresh(context_, &pageDevmode_.dm, FALSE);
    // Comes after the constraints are resolved, so the difference list and the preview show the
    // resolved values.
    RefreshPage();
}

// Hands the page's settings to the session. It returns TRUE on every path, so the user is warned
// about adjusted settings but never held on the page.
BOOL CProfileMain::OnKillActive() {
    CProfilePropPage::OnKillActive();
    if (!context_) return TRUE;
    // When both sides are the defaults there is nothing to hand over, and the session's DEVMODE
    // stays as it is.
    if (ClassifyDevmode(pageDevmode_) == uispec::kProfileItemDefault &&
        ClassifyDevmode(context_->devmode) == uispec::kProfileItemDefault)
        return TRUE;
    DriverDevmode revised;
    RevisePageCopy(pageDevmode_, &revised);
    // Every revision adjusts these four; they do not count as a change.
    DriverDevmode unrevised = pageDevmode_;
    unrevised.priv.processingFlags = revised.priv.processingFlags;
    unrevised.priv.noMetafileSpooling = revised.priv.noMetafileSpooling;
    unrevised.priv.driverCopies = revised.priv.driverCopies;
    unrevised.priv.duplexType = revised.priv.duplexType;
    // The revision had to change more than the four fields made equal above. The revised settings
    // are still handed over, but without the profile's name, since they no longer are that
    // profile.
    if (!uispec::CompareSettings(&revised, &unrevised, nullptr, context_)) {
        Tell(3104, kTitleProfile, MB_ICONWARNING);
        std::memset(revised.priv.profileName, 0, sizeof revised.priv.profileName);
        SettingsChanged(TRUE);
    }
    // The assignment replaces the whole DEVMODE, so the session's value of this field is saved and
    // put back; otherwise the page's copy of it would take over.
    const DWORD jobFieldsToSave = context_->devmode.priv.reserved9;
    context_->devmode = revised;
    context_->devmode.priv.reserved9 = jobFieldsToSave;
    // Taken after the field is restored, so the tracker sees the DEVMODE with the session's own
    // value in it.
    if (context_->devmodeTracker) context_->devmodeTracker->Snapshot(&context_->devmode.dm);
    uispec::ResolveAndRefresh(context_, &context_->devmode.dm, FALSE);
    return TRUE;
}

// No is the default button, so a hasty Enter replaces or deletes nothing. Callers go on only with
// IDYES.
int CProfileMain::Ask(UINT textId, const std::u16string& argument, UINT titleId) {
    const std::u16string text = PlaceArgument(Text(textId), argument);
    const std::u16string title = Text(titleId);
    return MessageBoxW(m_hWnd, text.c_str(), title.c_str(),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
}

void CProfileMain::Tell(UINT textId, UINT titleId, UINT icon) {
    const std::u16string text = Text(textId);
    const std::u16string title = Text(titleId);
    MessageBoxW(m_hWnd, text.c_str(), title.c_str(), icon);
}

// Saves the page's settings under a name from the dialog. A selected stored profile fills the
// dialog with its own name, comment and paper choice, so confirming it unchanged leads to the
// question about replacing it.
void CProfileMain::OnSaveAs() {
    if (!context_ || !profileFile_) return;
    CProfileSave dialog(context_, this);
    ProfileItemKind kind = uispec::kProfileItemUntitled;
    std::u16string selected;
    const bool any = SelectedItem(&kind, &selected) >= 0;
    if (any && kind == uispec::kProfileItemStored) {
        dialog.name = selected;
        if (const ProfileEntry* e = profileFile_->FindEntryW(selected.c_str())) {
            char stored[uispec::kProfileCommentBytes];
            std::memcpy(stored, e->comment, sizeof stored);
            stored[sizeof stored - 1] = 0;
            dialog.comment = AnsiFieldText(stored, sizeof stored);
            dialog.noPaper = (e->flags & uispec::kProfileNoPaper) != 0;
        }
    }
    // A custom paper cannot be stored in a profile.
    if ((pageDevmode_.dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) ||
        (pageDevmode_.priv.modelFeatures1 & MF1_CUSTOM_OUTPUT_PAPER)) {
        // Overrides the choice taken from the selected profile and locks the check box. A disabled
        // box still reports its state, so OnOK hands back TRUE.
        dialog.noPaper = TRUE;
        dialog.noPaperEnabled = FALSE;
    }
    if (dialog.DoModal() != IDOK) return;
    ProfileEntry entry;
    FillEntry(&entry, dialog.name, dialog.comment, dialog.noPaper);
    // Kept so that a failed save can put the old name back.
    char oldName[sizeof pageDevmode_.priv.profileName];
    std::memcpy(oldName, pageDevmode_.priv.profileName, sizeof oldName);
    // The name goes into the DEVMODE before the conversion, so the stored settings carry the name
    // of their own entry.
    std::memcpy(pageDevmode_.priv.profileName, entry.name, sizeof entry.name);
    DriverDevmodeA narrow{};
    // The file takes the one-byte form of the DEVMODE. If the conversion fails, && keeps
    // WriteEntry from running, and the file is not changed.
    const BOOL saved = uispec::DevmodeWToA(&pageDevmode_.dm, &narrow.dm, sizeof narrow) &&
                       profileFile_->WriteEntry(&narrow, &entry, FALSE);
    if (!saved) {
        Tell(3126, kTitleProfile, MB_ICONERROR);
        std::memcpy(pageDevmode_.priv.profileName, oldName, sizeof oldName);
    }
    // Once saved, the untitled settings have a stored row, and the untitled one disappears with
    // the next filling of the list. After a failure it stays.
    if (any && kind == uispec::kProfileItemUntitled) hasUntitled_ = saved ? FALSE : TRUE;
    RefreshPage();
}

void CProfileMain::OnDeleteProfile() {
    if (!context_ || !profileFile_) return;
    std::u16string name;
    if (SelectedItem(nullptr, &name) < 0) return;
    if (Ask(3103, name, kTitleProfile) == IDYES) {
        char ansi[uispec::kProfileNameBytes];
        SetAnsiField(ansi, sizeof ansi, name);
        if (profileFile_->DeleteEntry(ansi)) {
            // The settings of the deleted profile stay on the page as untitled ones. The name is
            // cleared before the copy is taken, so returning to the untitled row later does not
            // bring the deleted name back.
            std::memset(pageDevmode_.priv.profileName, 0, sizeof pageDevmode_.priv.profileName);
            hasUntitled_ = TRUE;
            untitledDevmode_ = pageDevmode_;
        } else {
            Tell(3126, kTitleProfile, MB_ICONERROR);
        }
    }
    // Moves the focus off the Delete button before RefreshPage can disable it; a disabled button
    // that kept the focus would leave the keyboard without effect.
    profileList_.SetFocus();
    RefreshPage();
}

// Shows the open or save dialog, starting from fileNameBuffer_ and lastFolder_, and remembers both
// from the answer. The caller sets fileNameBuffer_ first.
BOOL CProfileMain::ChooseFile(bool save, UINT titleId, std::u16string* path) {
    // The dialog wants strings that each end in a zero, with one more zero after the last. The
    // text uses line breaks instead: "a\nb" becomes a, 0, b, 0, and the string's own terminator is
    // the closing zero.
    std::u16string filter = Text(3113);
    for (char16_t& ch : filter)
        if (ch == u'\n') ch = 0;
    filter.push_back(0);
    const std::u16string title = Text(titleId);
    // The dialog appends the profile extension (".PRO" without its dot).
    std::u16string extension = Text(3127);
    if (!extension.empty() && extension[0] == u'.') extension.erase(0, 1);
    // The loop stops one short of the buffer's end, so at most 259 of the 260 characters are
    // filled and the last stays zero.
    std::vector<WCHAR> file(MAX_PATH, 0);
    for (size_t i = 0; i < fileNameBuffer_.size() && i + 1 < file.size(); ++i)
        file[i] = fileNameBuffer_[i];
    // The last folder, or the folder of the data file when that is all there is.
    const DWORD attributes = GetFileAttributesW(lastFolder_.c_str());
    const std::u16string initial =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
            ? lastFolder_
            : FolderOf(lastFolder_);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initial.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = extension.c_str();
    ofn.FlagsEx = OFN_EX_NOPLACESBAR;
    // Saving asks for no overwrite prompt of the dialog's own; OnExport puts its question itself
    // when the file already holds a profile of that name.
    ofn.Flags = save ? (OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN)
                     : (OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    // Cancelling and a failure of the dialog, such as a path too long for the buffer, both give
    // FALSE and leave the path and the remembered folder alone.
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!chosen) return FALSE;
    *path = std::u16string(file.data());
    lastFolder_ = FolderOf(*path);
    fileNameBuffer_ = NameOf(*path);
    return TRUE;
}

// Copies every profile of a chosen file into the data file, one at a time. A name that cannot be
// held, a cancelled renaming or a failed import affects only its own entry, and the loop goes on
// with the next.
void CProfileMain::OnImport() {
    if (!context_ || !profileFile_) return;
    fileNameBuffer_ = u"*" + Text(3127);
    std::u16string path;
    if (!ChooseFile(false, kTitleImport, &path)) return;
    if (EqualsIgnoringCase(path, path_)) {
        Tell(3114, kTitleImport, MB_ICONERROR);
        return;
    }
    // The chosen file is only read: an old-format file is not converted.
    ProfileFile source(&context_->modelBinding, path.c_str(), true);
    ProfileEntry* listed = nullptr;
    DWORD count = 0;
    if (!source.GetEntries(&listed, &count)) {
        // A file without profiles also gives no table but reports kProfileOk; in that case no
        // error is shown.
        if (source.lastError() != uispec::kProfileOk)
            uispec::ShowProfileError(m_hWnd, context_, source.lastError(), source.lastSystemError(),
                                     kTitleImport);
        RefreshPage();
        return;
    }
    // The source's table may be reloaded by the reads below.
    const std::vector<ProfileEntry> entries(listed, listed + count);
    for (const ProfileEntry& e : entries) {
        ProfileEntry entry = e;
        ProfileEntry renamed{};
        const ProfileEntry* newName = nullptr;
        // A name written under another code page is no text of this one: the
        // list could not show it nor find it again, and two such names could
        // read alike.
        if (!uispec::ProfileNameReadable(entry.name) ||
            !uispec::ProfileNameFits(EntryName(entry).c_str())) {
            const std::u16string text = PlaceArgument(Text(kTextNameNotHeld), EntryName(entry));
            const std::u16string title = Text(kTitleImport);
            MessageBoxW(m_hWnd, text.c_str(), title.c_str(), MB_ICONWARNING);
            continue;
        }
        // Yes leaves newName null, so the entry is imported under its own name, over the existing
        // one. Any other answer opens the naming dialog; cancelling that skips the entry.
        if (profileFile_->FindEntry(entry.name)) {
            const std::u16string name = EntryName(entry);
            if (Ask(3124, name, kTitleImport) != IDYES) {
                CProfileSave dialog(context_, this);
                dialog.name = name;
                char comment[uispec::kProfileCommentBytes];
                std::memcpy(comment, entry.comment, sizeof comment);
                comment[sizeof comment - 1] = 0;
                dialog.comment = AnsiFieldText(comment, sizeof comment);
                dialog.noPaper = (entry.flags & uispec::kProfileNoPaper) != 0;
                // The paper choice is shown but locked, so the renamed entry gets the same flag as
                // its source.
                dialog.noPaperEnabled = FALSE;
                if (dialog.DoModal() != IDOK) continue;
                FillEntry(&renamed, dialog.name, dialog.comment, dialog.noPaper);
                newName = &renamed;
            }
        }
        if (!profileFile_->ImportEntry(&source, &entry, newName, FALSE))
            uispec::ShowProfileError(m_hWnd, context_, profileFile_->lastError(),
                                     profileFile_->lastSystemError(), kTitleImport);
    }
    RefreshPage();
}

void CProfileMain::OnExport() {
    if (!context_ || !profileFile_) return;
    std::u16string selected;
    ProfileItemKind kind = uispec::kProfileItemUntitled;
    if (SelectedItem(&kind, &selected) < 0 || kind != uispec::kProfileItemStored) return;
    // A profile name may hold characters that a file name cannot; the dialog then starts with
    // "*.PRO" instead. A profile called Draft starts as "Draft.PRO".
    fileNameBuffer_ =
        (HasInvalidNameChars(selected.c_str()) ? std::u16string(u"*") : selected) + Text(3127);
    std::u16string path;
    if (!ChooseFile(true, kTitleExport, &path)) return;
    if (EqualsIgnoringCase(path, path_)) {
        Tell(3129, kTitleExport, MB_ICONERROR);
        return;
    }
    ProfileFile target(&context_->modelBinding, path.c_str());
    ProfileEntry entry{};
    SetAnsiField(entry.name, sizeof entry.name, selected);
    std::vector<ProfileEntry> held;
    if (FileExists(path)) {
        ProfileEntry* listed = nullptr;
        DWORD count = 0;
        const BOOL any = target.GetEntries(&listed, &count);
        // Only a profile file of this model may be written over: any other
        // file is left as it is.
        const DWORD error = target.lastError();
        // No table together with kProfileOk or kProfileErrDevmode still lets the export go on.
        // Only a failure to open is shown with the system's reason; other errors get text 3125.
        if (!any && error != uispec::kProfileOk && error != uispec::kProfileErrDevmode) {
            if (error == uispec::kProfileErrOpen)
                uispec::ShowProfileError(m_hWnd, context_, error, target.lastSystemError(),
                                         kTitleExport);
            else
                Tell(3125, kTitleExport, MB_ICONERROR);
            return;
        }
        // Copied because deleting entries below may change the table that GetEntries returned.
        if (listed) held.assign(listed, listed + count);
        if (target.FindEntry(entry.name) && Ask(3124, selected, kTitleExport) != IDYES) return;
    }
    // The file is emptied first, so that it ends up holding the exported profile alone. A failed
    // deletion ends the emptying, but the export is still tried.
    for (const ProfileEntry& e : held)
        if (!target.DeleteEntry(e.name)) break;
    // The same call as in OnImport with the roles exchanged: the data file is now the source. The
    // null name keeps the profile's own.
    if (!target.ImportEntry(profileFile_.get(), &entry, nullptr, FALSE))
        Tell(3126, kTitleExport, MB_ICONERROR);
}
