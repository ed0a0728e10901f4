// The print-time prompt dialogs of the x64 build: plain dialog procedures
// over the localised templates of the resource library, run inside the UI
// library's activation context.
//
// The blocks hold IDs and passwords: every text buffer that held them is
// zeroed before it goes.
#include <algorithm>
#include <cstring>
#include <string>

#include "afxwin.h"
#include "pclscript/common/driverfiles.h"
#include "uispec/localize/localize.h"
#include "uispec/sheet/input_rules.h"
#include "uispec/sheet/library_activation.h"
#include "uispec/src/model_query.h"
#include "uispec/src/prompt_dialogs.h"

using jobinfo::JobInfoRecord;
using uispec::CombinedPromptBlock;
using uispec::DeptPromptBlock;
using uispec::JobInfoPromptBlock;
using uispec::JobTypePromptBlock;
using namespace uispec::prompt;

// The platform dialog manager's note of the resource id of the next modal
// dialog run from a template in memory (platform/internal/dialog_origin.h).
WINPLAT_API void WinplatNoteDialogTemplateId(int templateId);

namespace {

// A text buffer for an edit's text that is zeroed when it goes.
struct SecretText {
    // Holds at most kTextChars characters and a zero; GetDlgItemTextW cuts a longer text there.
    WCHAR wide[kTextChars + 1] = {};
    // Twice the wide count, since one wide character can take two bytes in a double-byte code
    // page.
    char narrow[2 * kTextChars + 2] = {};
    ~SecretText() {
        // SecureZeroMemory rather than memset: the compiler may drop a plain memset on memory that
        // is about to go out of scope.
        SecureZeroMemory(wide, sizeof wide);
        SecureZeroMemory(narrow, sizeof narrow);
    }
    // The edit's text, and its ANSI form.
    void Read(HWND dialog, int id) {
        // Cleared first so that a second Read leaves no tail of a longer earlier text, and a
        // missing control reads as empty.
        std::memset(wide, 0, sizeof wide);
        GetDlgItemTextW(dialog, id, wide, kTextChars + 1);
        uispec::ToNarrow(narrow, wide, sizeof narrow);
    }
};

// `bytes` is the size of the field `ansi` points to. It bounds the search for the zero, so a field
// filled to its last byte is not read beyond its end.
void SetEditText(HWND dialog, int id, const char* ansi, int bytes) {
    WCHAR wide[kTextChars] = {};
    pclscript::ToWide(wide, std::string(ansi, strnlen(ansi, bytes)).c_str(), kTextChars);
    SetDlgItemTextW(dialog, id, wide);
    SecureZeroMemory(wide, sizeof wide);
}

// Hides and disables together. The WS_VISIBLE bit changed here is also what Asked reads back when
// OK is pressed.
void Show(HWND dialog, int id, bool on) {
    HWND w = GetDlgItem(dialog, id);
    ShowWindow(w, on ? SW_SHOW : SW_HIDE);
    EnableWindow(w, on);
}

// For the combined dialog, where a field that is not asked stays visible but greyed; Asked would
// therefore still report such a field as asked.
void Enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on);
}

// Selects the whole text, so that the next key typed replaces what was refused.
void FocusAndSelect(HWND dialog, int id) {
    HWND edit = GetDlgItem(dialog, id);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
}

// ---- Sub-classed edits ----

// A rule edit's state in a zero-filled global block of 104 bytes: the old
// procedure and the rules ConfigureRuleEdit set up.
struct RuleEditState {
    // No constructor or destructor runs for this state: it is cast from zeroed global memory and
    // released with GlobalFree, so members that need either cannot be put here.
    WNDPROC old;
    EditInputRules rules;
};
// The block size is a fixed number, not a sizeof, so this stops a growing struct from running past
// its allocation.
static_assert(sizeof(RuleEditState) <= 104);
constexpr SIZE_T kRuleEditBlock = 104;

// Declared ahead because UnsubclassRuleEdit recognises its edits by this procedure's address.
LRESULT CALLBACK RuleEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);

// May be called for an edit that was never subclassed, is missing or is already restored: the
// state or the procedure test then fails and nothing happens. The test also leaves the edit alone
// when someone else has put a procedure on top of this one.
void UnsubclassRuleEdit(HWND edit) {
    auto* state = reinterpret_cast<RuleEditState*>(GetWindowLongPtrW(edit, GWLP_USERDATA));
    if (!state || reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC)) != RuleEditProc)
        return;
    // The old procedure goes back before the block is freed, so no later message can reach
    // RuleEditProc with a dangling pointer.
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state->old));
    SetWindowLongPtrW(edit, GWLP_USERDATA, 0);
    GlobalFree(state);
}

LRESULT CALLBACK RuleEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<RuleEditState*>(GetWindowLongPtrW(edit, GWLP_USERDATA));
    if (!state) return DefWindowProcW(edit, message, wParam, lParam);
    switch (message) {
        case WM_CHAR:
            // Returning 0 swallows the refused key; an accepted one goes on to the edit's old
            // procedure below.
            if (!FilterRuleEditChar(edit, static_cast<WCHAR>(wParam), state->rules)) return 0;
            break;
        case WM_PASTE:
            // The filter does the whole paste. Passing the message on as well would let the edit
            // insert the clipboard text unfiltered.
            FilterRuleEditPaste(edit, state->rules);
            return 0;
        case WM_NCDESTROY: {
            // An edit that goes with its dialog, however the dialog ended,
            // gives its block back.
            const WNDPROC old = state->old;
            // This call frees the block, which is why the old procedure was copied out first. The
            // message must still reach that procedure so that the edit can do its own clean-up.
            UnsubclassRuleEdit(edit);
            return CallWindowProcW(old, edit, message, wParam, lParam);
        }
        default:
            break;
    }
    return CallWindowProcW(state->old, edit, message, wParam, lParam);
}

// Puts the rules on an edit until UnsubclassRuleEdit or WM_NCDESTROY takes them off. It takes over
// the edit's GWLP_USERDATA, so nothing else may use that slot. If the edit or the memory is
// missing, no rules are attached, RulesOf gives null and the checks at OK take the text as it
// stands.
void SubclassRuleEdit(HWND dialog, int id, DWORD flags, DWORD length, const char* extra) {
    HWND edit = GetDlgItem(dialog, id);
    if (!edit) return;
    auto* state = static_cast<RuleEditState*>(GlobalAlloc(GPTR, kRuleEditBlock));
    if (!state) return;
    ConfigureRuleEdit(edit, flags, length, extra, 0, state->rules);
    // Stored before the procedure is swapped, so that RuleEditProc finds its state from its first
    // message on.
    SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    state->old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RuleEditProc)));
}

// The rules live in the subclass block, so the pointer is good only until RestoreEdits; checks at
// OK must come before it.
const EditInputRules* RulesOf(HWND dialog, int id) {
    HWND edit = GetDlgItem(dialog, id);
    // The procedure is tested before the slot is read, because GWLP_USERDATA means something else
    // on other edits: a byte-limit edit keeps a procedure address there.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC)) != RuleEditProc)
        return nullptr;
    auto* state = reinterpret_cast<RuleEditState*>(GetWindowLongPtrW(edit, GWLP_USERDATA));
    return state ? &state->rules : nullptr;
}

// The edit's text counted in bytes, without its selection.
int BytesWithoutSelection(HWND edit) {
    // One more than the reported length, for the zero GetWindowTextW writes; the resize below then
    // trims to what was really copied.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    size_t a = std::min<size_t>(start, text.size()), b = std::min<size_t>(end, text.size());
    if (b < a) std::swap(a, b);
    // The selection is left out because typed or pasted text replaces it: "ABCDE" with "CD"
    // selected counts as 3 bytes, not 5.
    text.erase(a, b - a);
    return CountMultiByteLength(text.c_str(), 0);
}

// Makes the edit's character limit count as a byte limit. No block is needed: the old procedure
// sits directly in GWLP_USERDATA and the limit is read from the edit itself, so EM_LIMITTEXT
// remains the one place where it is set.
LRESULT CALLBACK ByteLimitEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_USERDATA));
    if (!old) return DefWindowProcW(edit, message, wParam, lParam);
    // The limit is asked only for what needs it: the question comes back here.
    auto limitOf = [edit] { return static_cast<int>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0)); };
    // Control characters such as Backspace (8) skip the test; otherwise a full edit could not be
    // shortened from the keyboard.
    if (message == WM_CHAR && wParam > 31 && wParam != 127) {
        const int limit = limitOf();
        // A character above 0xFF is taken as two bytes. With a limit of 20 and 19 bytes left after
        // the selection, "A" makes 20 and goes in, while a two-byte character makes 21 and is
        // dropped.
        if (limit > 0 && BytesWithoutSelection(edit) + (wParam > 0xFF ? 2 : 1) > limit) return 0;
    } else if (message == WM_PASTE) {
        const int limit = limitOf();
        std::u16string text = ReadClipboardText(edit);
        if (limit > 0) {
            int room = limit - BytesWithoutSelection(edit);
            size_t n = 0;
            // Keeps the longest beginning that fits and stops at the first character that does
            // not, even if a narrower one follows. With limit 20 and 17 bytes in place, room is 3:
            // of three two-byte characters the first leaves 1, the second does not fit, and n
            // stays 1.
            for (; n < text.size(); ++n) {
                const int bytes = text[n] > 0xFF ? 2 : 1;
                if (bytes > room) break;
                room -= bytes;
            }
            text.resize(n);
        }
        // With nothing to insert the selection is left as it is; replacing it with an empty text
        // would delete it. TRUE lets the user undo the paste.
        if (!text.empty())
            SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
        return 0;
    } else if (message == WM_NCDESTROY) {
        // `old` is a local copy, so it can still be called below after the slot is cleared.
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        SetWindowLongPtrW(edit, GWLP_USERDATA, 0);
    }
    return CallWindowProcW(old, edit, message, wParam, lParam);
}

// Call it once per edit: a second call would store ByteLimitEditProc as its own old procedure, and
// every forwarded message would come back to it without end.
void SubclassByteLimitEdit(HWND dialog, int id) {
    HWND edit = GetDlgItem(dialog, id);
    if (!edit) return;
    const LONG_PTR old =
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ByteLimitEditProc));
    SetWindowLongPtrW(edit, GWLP_USERDATA, old);
}

void UnsubclassByteLimitEdit(HWND dialog, int id) {
    HWND edit = GetDlgItem(dialog, id);
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC)) != ByteLimitEditProc)
        return;
    // The slot holds the old procedure, so it must be read here before the next line clears it.
    SetWindowLongPtrW(edit, GWLP_WNDPROC, GetWindowLongPtrW(edit, GWLP_USERDATA));
    SetWindowLongPtrW(edit, GWLP_USERDATA, 0);
}

// Callers may list every edit that might have been subclassed, asked or not, since both helpers
// pass over those that were not. Run it only once the dialog is sure to close: a dialog that stays
// open still needs its filters and rules.
void RestoreEdits(HWND dialog, std::initializer_list<int> ruleEdits,
                  std::initializer_list<int> byteEdits) {
    for (int id : ruleEdits) UnsubclassRuleEdit(GetDlgItem(dialog, id));
    for (int id : byteEdits) UnsubclassByteLimitEdit(dialog, id);
}

// ---- Shared dialog steps ----

// Shown, centred on the desktop window at its size, topmost and in front.
void PresentDialog(HWND dialog) {
    ShowWindow(dialog, SW_SHOW);
    RECT desk{}, own{};
    GetWindowRect(GetDesktopWindow(), &desk);
    GetWindowRect(dialog, &own);
    const int cx = own.right - own.left, cy = own.bottom - own.top;
    // For example, a desktop 1920 wide starting at 0 and a dialog 400 wide give a left edge of
    // (1920 - 400) / 2 = 760. SWP_NOSIZE makes the two zero sizes ignored.
    SetWindowPos(dialog, HWND_TOPMOST, desk.left + (desk.right - desk.left - cx) / 2,
                 desk.top + (desk.bottom - desk.top - cy) / 2, 0, 0, SWP_NOSIZE);
    SetForegroundWindow(dialog);
}

// Returns the button pressed, which matters to the caller that asks a yes/no question.
int Warn(HMODULE resources, HWND owner, const std::u16string& text, const std::u16string& caption,
         UINT type) {
    (void)resources;
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

// TRUE when the text holds none of string 4000's characters; otherwise string
// 6244 lists them in a warning owned by the dialog.
BOOL CheckForbiddenCharacters(HMODULE resources, HWND owner, const WCHAR* text) {
    std::u16string set = LoadText(resources, kStrForbiddenChars);
    // Cut before the search, so the characters looked for are exactly those the warning lists.
    if (set.size() > kTextChars - 1) set.resize(kTextChars - 1);
    const std::u16string t(text);
    // An empty set forbids nothing.
    if (set.empty() || t.find_first_of(set) == std::u16string::npos) return TRUE;
    Warn(resources, owner, WithText(LoadText(resources, kStrForbiddenFound), set),
         LoadText(resources, kStrJobInfoCaption), MB_ICONWARNING);
    return FALSE;
}

// The department ID's tests: an empty ID asked about unless the model
// accepts it, a non-empty one checked against its rules. TRUE with the
// ID stored.
bool TakeDeptCode(HWND dialog, int id, DeptPromptBlock* block) {
    // On false the dialog must stay open: the user has been told, the edit has the focus and the
    // block still holds its former ID.
    SecretText text;
    text.Read(dialog, id);
    const HMODULE res = block->resources;
    const std::u16string caption = LoadText(res, kStrDeptCaption);
    if (!text.wide[0]) {
        // Only Yes takes the empty ID. No is the default button, so a hasty Enter leads back to
        // the edit.
        if (!(block->flags & uispec::kDeptEmptyAccepted) &&
            Warn(res, dialog, LoadText(res, kStrDeptMissing), caption,
                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
            FocusAndSelect(dialog, id);
            return false;
        }
    } else {
        const EditInputRules* rules = RulesOf(dialog, id);
        if (rules && CheckInputText(GetDlgItem(dialog, id), text.narrow, *rules) != kInputValid) {
            Warn(res, dialog, LoadText(res, kStrDeptMissing), caption, MB_ICONWARNING);
            FocusAndSelect(dialog, id);
            return false;
        }
    }
    // The whole field is cleared first, so a 5-byte ID stored over an 8-byte one leaves no old
    // bytes behind. At most 31 of the 32 bytes are copied, which keeps the closing zero.
    std::memset(block->deptCode, 0, sizeof block->deptCode);
    std::memcpy(block->deptCode, text.narrow, strnlen(text.narrow, sizeof block->deptCode - 1));
    return true;
}

// Whether the dialog shows (asks for) the field of this edit.
bool Asked(HWND dialog, int id) {
    // Reads the control's own style bit; IsWindowVisible would also depend on whether the dialog
    // itself is visible.
    return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

// The user name, then the job name, against the forbidden characters; both
// into the record, its ask bits cleared. False with the failing edit focused.
// With `onlyAsked` (the dialog without Cancel), a name the dialog does not
// ask for is the caller's and is not checked: the user could not mend it.
bool TakeNames(HWND dialog, HMODULE res, JobInfoRecord* record, int userEdit, int jobEdit,
               bool onlyAsked) {
    // Both names are tested before either is stored, so a refusal leaves the record as it was.
    SecretText user, job;
    user.Read(dialog, userEdit);
    job.Read(dialog, jobEdit);
    if ((!onlyAsked || Asked(dialog, userEdit)) &&
        !CheckForbiddenCharacters(res, dialog, user.wide)) {
        FocusAndSelect(dialog, userEdit);
        return false;
    }
    if ((!onlyAsked || Asked(dialog, jobEdit)) &&
        !CheckForbiddenCharacters(res, dialog, job.wide)) {
        FocusAndSelect(dialog, jobEdit);
        return false;
    }
    // Both names are stored, asked or not. The dialogs fill both edits from this same record at
    // the start, so a name the user could not change goes back as it was shown.
    uispec::ToNarrow(record->jobName, job.wide, sizeof record->jobName);
    uispec::ToNarrow(record->userName, user.wide, sizeof record->userName);
    // Only the two ask bits go; the record's other flags stay.
    record->flags &= ~(jobinfo::kAskUserName | jobinfo::kAskJobName);
    return true;
}

// An asked field's text checked against its edit's rules.
bool FieldPasses(HWND dialog, int id, const SecretText& text) {
    // An edit without rules passes whatever it holds.
    const EditInputRules* rules = RulesOf(dialog, id);
    return !rules || CheckInputText(GetDlgItem(dialog, id), text.narrow, *rules) == kInputValid;
}

template <typename Block>
Block* BlockOf(HWND dialog) {
    // Null until WM_INITDIALOG has stored the pointer, which is why the command handlers test it
    // before use.
    return reinterpret_cast<Block*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// ---- Dialog 1350: the job type's user ID and password ----

INT_PTR CALLBACK JobTypePromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Stored before anything else, because showing and filling the dialog already sends
        // messages to this procedure.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* b = reinterpret_cast<JobTypePromptBlock*>(lParam);
        PresentDialog(dialog);
        const HMODULE res = b->resources;
        SetWindowTextW(dialog, LoadText(res, JobTypeNameId(b->jobType)).c_str());
        // A full length of zero means that the field is not asked; the same test decides at OK
        // which fields are checked and stored.
        const bool user = b->rules.userIdFullLength != 0,
                   password = b->rules.passwordFullLength != 0;
        Show(dialog, kTypeUserLabel, user);
        Show(dialog, kTypeUserEdit, user);
        if (user) {
            SetDlgItemTextW(
                dialog, kTypeUserLabel,
                WithNumber(LoadText(res, kStrUserIdLabel), b->rules.userIdLength).c_str());
            SetEditText(dialog, kTypeUserEdit, b->userId, sizeof b->userId);
            SubclassRuleEdit(dialog, kTypeUserEdit, b->rules.userIdClasses,
                             static_cast<DWORD>(b->rules.userIdLength), b->rules.userIdExtra);
        }
        Show(dialog, kTypePasswordLabel, password);
        Show(dialog, kTypePasswordEdit, password);
        if (password) {
            SetEditText(dialog, kTypePasswordEdit, b->password, sizeof b->password);
            SubclassRuleEdit(dialog, kTypePasswordEdit, b->rules.passwordClasses,
                             static_cast<DWORD>(b->rules.passwordLength), b->rules.passwordExtra);
        }
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* b = BlockOf<JobTypePromptBlock>(dialog);
    // Leaves the block untouched, because this dialog writes to it only after both fields have
    // passed.
    if (LOWORD(wParam) == IDCANCEL) {
        RestoreEdits(dialog, {kTypeUserEdit, kTypePasswordEdit}, {});
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    if (LOWORD(wParam) != IDOK || !b) return FALSE;
    // The title set at the start is the job type's name; it is reused as the caption of the
    // warnings.
    WCHAR caption[kTextChars] = {};
    GetWindowTextW(dialog, caption, kTextChars);
    SecretText user, password;
    user.Read(dialog, kTypeUserEdit);
    password.Read(dialog, kTypePasswordEdit);
    if (b->rules.userIdFullLength && !FieldPasses(dialog, kTypeUserEdit, user)) {
        Warn(b->resources, dialog,
             WithNumber(LoadText(b->resources, kStrUserIdDigits), b->rules.userIdLength), caption,
             MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, kTypeUserEdit));
        return TRUE;
    }
    if (b->rules.passwordFullLength && !FieldPasses(dialog, kTypePasswordEdit, password)) {
        Warn(b->resources, dialog,
             WithNumber(LoadText(b->resources, kStrPasswordDigits), b->rules.passwordLength),
             caption, MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, kTypePasswordEdit));
        return TRUE;
    }
    // A field that is not asked comes back empty: its edit was never filled.
    uispec::ToNarrow(b->userId, b->rules.userIdFullLength ? user.wide : u"", sizeof b->userId);
    uispec::ToNarrow(b->password, b->rules.passwordFullLength ? password.wide : u"",
                     sizeof b->password);
    // Comes after the checks, which read their rules from the subclass state that this frees.
    RestoreEdits(dialog, {kTypeUserEdit, kTypePasswordEdit}, {});
    EndDialog(dialog, IDOK);
    return TRUE;
}

// ---- Dialog 1360: the department ID ----

INT_PTR CALLBACK DeptCodePromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* b = reinterpret_cast<DeptPromptBlock*>(lParam);
        PresentDialog(dialog);
        SetEditText(dialog, kDeptEdit, b->deptCode, sizeof b->deptCode);
        // The field is always asked here: unlike the combined dialog, this one looks at neither
        // the size word nor the ask bit, so the caller decides beforehand whether to show it.
        SubclassRuleEdit(dialog, kDeptEdit, b->ruleFlags, b->length, b->extraChars);
        return TRUE;
    }
    // OK is the only command: Escape leaves the dialog open.
    if (message != WM_COMMAND || LOWORD(wParam) != IDOK) return FALSE;
    auto* b = BlockOf<DeptPromptBlock>(dialog);
    // A refused ID keeps the dialog open, with the command still reported as handled.
    if (b && !TakeDeptCode(dialog, kDeptEdit, b)) return TRUE;
    RestoreEdits(dialog, {kDeptEdit}, {});
    EndDialog(dialog, IDOK);
    return TRUE;
}

// ---- Dialog 1250: user name and job name ----

INT_PTR CALLBACK JobInfoPromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* b = reinterpret_cast<JobInfoPromptBlock*>(lParam);
        PresentDialog(dialog);
        // Limits for the edits' own counting, read back by ByteLimitEditProc as bytes: 20 allows
        // 20 ASCII characters but only 10 two-byte ones.
        SendDlgItemMessageW(dialog, kInfoJobEdit, EM_LIMITTEXT, 80, 0);
        SendDlgItemMessageW(dialog, kInfoUserEdit, EM_LIMITTEXT, 20, 0);
        const JobInfoRecord* r = b ? b->record : nullptr;
        // Both edits are filled even when one is about to be hidden, because TakeNames stores both
        // at OK.
        if (r) {
            SetEditText(dialog, kInfoJobEdit, r->jobName, sizeof r->jobName);
            SetEditText(dialog, kInfoUserEdit, r->userName, sizeof r->userName);
        }
        // Without a record no bit is set, so all the fields are hidden and OK simply closes the
        // dialog.
        const DWORD flags = r ? r->flags : 0;
        Show(dialog, kInfoJobLabel, flags & jobinfo::kAskJobName);
        Show(dialog, kInfoJobEdit, flags & jobinfo::kAskJobName);
        Show(dialog, kInfoUserLabel, flags & jobinfo::kAskUserName);
        Show(dialog, kInfoUserEdit, flags & jobinfo::kAskUserName);
        SubclassByteLimitEdit(dialog, kInfoJobEdit);
        SubclassByteLimitEdit(dialog, kInfoUserEdit);
        return TRUE;
    }
    if (message != WM_COMMAND || LOWORD(wParam) != IDOK) return FALSE;
    auto* b = BlockOf<JobInfoPromptBlock>(dialog);
    if (b && b->record &&
        !TakeNames(dialog, b->resources, b->record, kInfoUserEdit, kInfoJobEdit, true))
        return TRUE;
    RestoreEdits(dialog, {}, {kInfoJobEdit, kInfoUserEdit});
    EndDialog(dialog, IDOK);
    return TRUE;
}

// ---- Dialog 1370: everything in one ----

constexpr std::initializer_list<int> kExtRuleEdits = {kExtUserEdit, kExtPasswordEdit, kExtDeptEdit};
// These two lists must name every edit the group steps may subclass, since OK and Cancel restore
// the edits from them.
constexpr std::initializer_list<int> kExtByteEdits = {kExtInfoUserEdit, kExtInfoJobEdit};

void InitJobTypeGroup(HWND dialog, CombinedPromptBlock* c) {
    JobTypePromptBlock* jt = c->jobType;
    // An output of this step, not an input: the caller's value is overwritten, and OK takes this
    // group only when it is set.
    c->jobTypeActive = 0;
    // A wrong size word or job type 0 sends the whole group to the disabled branch.
    if (jt && jt->size == sizeof(JobTypePromptBlock) && jt->jobType != 0) {
        const HMODULE res = jt->resources;
        SetDlgItemTextW(
            dialog, kExtTypeGroup,
            WithText(LoadText(res, kStrJobTypeGroup), LoadText(res, JobTypeNameId(jt->jobType)))
                .c_str());
        const bool user = jt->rules.userIdFullLength != 0;
        const bool password = jt->rules.passwordFullLength != 0;
        Enable(dialog, kExtUserLabel, user);
        Enable(dialog, kExtUserEdit, user);
        Enable(dialog, kExtPasswordLabel, password);
        Enable(dialog, kExtPasswordEdit, password);
        // Filled whether asked or not: TakeJobTypeGroup stores both fields, so one that is not
        // asked comes back as it was, whereas dialog 1350 returns it empty.
        SetEditText(dialog, kExtUserEdit, jt->userId, sizeof jt->userId);
        SetEditText(dialog, kExtPasswordEdit, jt->password, sizeof jt->password);
        if (user)
            SubclassRuleEdit(dialog, kExtUserEdit, jt->rules.userIdClasses,
                             static_cast<DWORD>(jt->rules.userIdLength), jt->rules.userIdExtra);
        if (password)
            SubclassRuleEdit(dialog, kExtPasswordEdit, jt->rules.passwordClasses,
                             static_cast<DWORD>(jt->rules.passwordLength), jt->rules.passwordExtra);
        // With neither field asked the group is greyed as a whole and OK passes over it.
        c->jobTypeActive = user || password;
        Enable(dialog, kExtTypeGroup, c->jobTypeActive);
    } else {
        for (int id :
             {kExtTypeGroup, kExtUserLabel, kExtPasswordLabel, kExtUserEdit, kExtPasswordEdit})
            Enable(dialog, id, false);
    }
    // Beyond the label, pinLabel also selects the caption and the wording of the warnings in
    // TakeJobTypeGroup.
    if (jt && (jt->rules.modelFlags & uispec::kJobTypePinLabel)) {
        c->pinLabel = 1;
        SetDlgItemTextW(
            dialog, kExtUserLabel,
            WithNumber(LoadText(jt->resources, kStrPinLabel), jt->rules.userIdLength).c_str());
        // Half as tall again, growing upwards.
        HWND label = GetDlgItem(dialog, kExtUserLabel);
        RECT r{};
        GetWindowRect(label, &r);
        // MoveWindow places a child in its parent's client coordinates, while GetWindowRect gives
        // screen ones; the 2 converts both corners of the rectangle.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        // A label 16 high with its bottom at 100 becomes 16 * 3 / 2 = 24 high and starts at 76
        // instead of 84; the bottom edge stays where it was.
        const int height = r.bottom - r.top, grown = height * 3 / 2;
        MoveWindow(label, r.left, r.bottom - grown, r.right - r.left, grown, TRUE);
    }
}

void InitJobInfoGroup(HWND dialog, CombinedPromptBlock* c) {
    SendDlgItemMessageW(dialog, kExtInfoJobEdit, EM_LIMITTEXT, 80, 0);
    SendDlgItemMessageW(dialog, kExtInfoUserEdit, EM_LIMITTEXT, 20, 0);
    const JobInfoRecord* r = c->jobInfo ? c->jobInfo->record : nullptr;
    const DWORD flags = r ? r->flags : 0;
    if (r) {
        SetEditText(dialog, kExtInfoJobEdit, r->jobName, sizeof r->jobName);
        SetEditText(dialog, kExtInfoUserEdit, r->userName, sizeof r->userName);
    }
    // Set when at least one of the two names is asked; no block or no record gives 0.
    c->jobInfoActive = (flags & (jobinfo::kAskUserName | jobinfo::kAskJobName)) != 0;
    // The group stays as the template has it: only enabled or disabled here.
    Enable(dialog, kExtInfoJobLabel, flags & jobinfo::kAskJobName);
    Enable(dialog, kExtInfoJobEdit, flags & jobinfo::kAskJobName);
    Enable(dialog, kExtInfoUserLabel, flags & jobinfo::kAskUserName);
    Enable(dialog, kExtInfoUserEdit, flags & jobinfo::kAskUserName);
    Enable(dialog, kExtInfoGroup, c->jobInfoActive);
    SubclassByteLimitEdit(dialog, kExtInfoUserEdit);
    SubclassByteLimitEdit(dialog, kExtInfoJobEdit);
}

void InitDeptGroup(HWND dialog, CombinedPromptBlock* c) {
    DeptPromptBlock* d = c->dept;
    if (d) SetEditText(dialog, kExtDeptEdit, d->deptCode, sizeof d->deptCode);
    // The size word must match and the model must ask for the ID. When either fails, a stored ID
    // is still shown, greyed, and OK does not read it back.
    c->deptActive = d && d->size == sizeof(DeptPromptBlock) && (d->flags & uispec::kDeptAsk);
    if (c->deptActive) {
        SubclassRuleEdit(dialog, kExtDeptEdit, d->ruleFlags, d->length, d->extraChars);
    } else {
        for (int id : {kExtDeptGroup, kExtDeptLabel, kExtDeptEdit}) Enable(dialog, id, false);
    }
}

// Call it only with jobTypeActive set, which guarantees a job type block. Nothing is stored unless
// both fields pass.
bool TakeJobTypeGroup(HWND dialog, CombinedPromptBlock* c) {
    JobTypePromptBlock* jt = c->jobType;
    const HMODULE res = jt->resources;
    const std::u16string caption =
        LoadText(res, c->pinLabel ? JobTypeNameId(jt->jobType) : kStrJobType);
    SecretText user, password;
    user.Read(dialog, kExtUserEdit);
    password.Read(dialog, kExtPasswordEdit);
    if (jt->rules.userIdFullLength && !FieldPasses(dialog, kExtUserEdit, user)) {
        Warn(res, dialog,
             c->pinLabel ? WithNumber(LoadText(res, kStrUserIdDigits), jt->rules.userIdLength)
                         : LoadText(res, kStrInputUserId),
             caption, MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, kExtUserEdit));
        return false;
    }
    if (jt->rules.passwordFullLength && !FieldPasses(dialog, kExtPasswordEdit, password)) {
        Warn(res, dialog,
             WithNumber(LoadText(res, c->pinLabel ? kStrPasswordDigits : kStrInputPassword),
                        jt->rules.passwordLength),
             caption, MB_ICONWARNING);
        SetFocus(GetDlgItem(dialog, kExtPasswordEdit));
        return false;
    }
    uispec::ToNarrow(jt->userId, user.wide, sizeof jt->userId);
    uispec::ToNarrow(jt->password, password.wide, sizeof jt->password);
    return true;
}

INT_PTR CALLBACK CombinedPromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* c = reinterpret_cast<CombinedPromptBlock*>(lParam);
        PresentDialog(dialog);
        // Reset here because InitJobTypeGroup only ever sets it to 1, and a block used again could
        // carry the old value.
        c->pinLabel = 0;
        InitJobTypeGroup(dialog, c);
        InitJobInfoGroup(dialog, c);
        InitDeptGroup(dialog, c);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* c = BlockOf<CombinedPromptBlock>(dialog);
    // The blocks may already have changed: an earlier OK that a later group refused has stored the
    // groups before it and, for the names, cleared their ask bits.
    if (LOWORD(wParam) == IDCANCEL) {
        RestoreEdits(dialog, kExtRuleEdits, kExtByteEdits);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    if (LOWORD(wParam) != IDOK || !c) return FALSE;
    // Each group keeps what passed, even when a later one keeps the dialog open.
    if (c->jobTypeActive && !TakeJobTypeGroup(dialog, c)) return TRUE;
    // Both names are checked, even one that is greyed: this dialog has a Cancel, so the user is
    // not trapped by a name that cannot be edited.
    if (c->jobInfoActive && c->jobInfo && c->jobInfo->record &&
        !TakeNames(dialog, c->jobInfo->resources, c->jobInfo->record, kExtInfoUserEdit,
                   kExtInfoJobEdit, false))
        return TRUE;
    if (c->deptActive && !TakeDeptCode(dialog, kExtDeptEdit, c->dept)) return TRUE;
    RestoreEdits(dialog, kExtRuleEdits, kExtByteEdits);
    EndDialog(dialog, IDOK);
    return TRUE;
}

// The localised template of the resource library, modal, without an owner.
// -1 when the template cannot be had. The dialog manager is told which
// resource the copy in memory stands for, as the class library tells it for
// its localised dialogs, so that a script knows the dialog by its id.
INT_PTR RunDialog(HMODULE resources, UINT id, DLGPROC proc, void* param) {
    // Makes the class library work with this module's state instead of the calling program's. This
    // and the activation context below last until the function returns, thus for the whole modal
    // run.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    uispec::LibraryActivation activation;
    CLocalize localize(resources);
    const void* tmpl = localize.LoadDialogTemplate(id);
    // The same value DialogBoxIndirectParamW returns on failure, so callers have one failure code
    // to test.
    if (!tmpl) return -1;
    // Concerns the next modal dialog run from memory, so it must stay directly before the call it
    // describes.
    WinplatNoteDialogTemplateId(static_cast<int>(id));
    return DialogBoxIndirectParamW(resources, static_cast<LPCDLGTEMPLATE>(tmpl), nullptr, proc,
                                   reinterpret_cast<LPARAM>(param));
}

}  // namespace

namespace uispec::prompt {

// `block` must not be null. The call is modal, so a block on the caller's stack lives long enough.
// IDOK means that the entries are in the block, IDCANCEL that it is unchanged.
INT_PTR ShowJobTypePrompt(JobTypePromptBlock* block) {
    return RunDialog(block->resources, 1350, JobTypePromptProc, block);
}

// This dialog has no cancelled outcome: it ends with IDOK or, when it could not be run, with -1.
INT_PTR ShowDeptPrompt(DeptPromptBlock* block) {
    return RunDialog(block->resources, 1360, DeptCodePromptProc, block);
}

INT_PTR ShowJobInfoPrompt(JobInfoPromptBlock* block) {
    return RunDialog(block->resources, 1250, JobInfoPromptProc, block);
}

INT_PTR ShowCombinedPrompt(CombinedPromptBlock* block) {
    // The template comes from the job type block's library, whichever groups are active; the
    // warnings of the other two groups load their texts from their own blocks' modules.
    HMODULE resources = block->jobType ? block->jobType->resources : nullptr;
    return RunDialog(resources, 1370, CombinedPromptProc, block);
}

}  // namespace uispec::prompt
