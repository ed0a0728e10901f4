// What a user ID, a password or a name typed into the job-type and prompt
// dialogs may contain: the rules of each job type from the model, the rules
// an edit control carries, and the checks of typed, pasted and finished text.
// Shared by the Job Type page and the print-time prompts.
#pragma once

#include <cstdint>
#include <string>

#include "uispec/shared/model_binding.h"
#include "winplat/windows.h"

// Bits of a character-class flag word.
inline constexpr DWORD kRuleDigits = 0x1;
inline constexpr DWORD kRuleLetters = 0x2;
inline constexpr DWORD kRuleFullLength = 0x4;  // the text must reach the length
inline constexpr DWORD kRuleAnyExceptForbidden = 0x10;
inline constexpr DWORD kRuleExtraChars = 0x20;
inline constexpr DWORD kRulesOn = 0x1000;

// The rules one edit control applies, set by ConfigureRuleEdit.
struct EditInputRules {
    DWORD enabled;
    DWORD digits;
    DWORD letters;
    DWORD anyExceptForbidden;
    DWORD extraOn;
    DWORD flagWord;
    DWORD length;        // the edit's limit in bytes
    char extra[32];      // ANSI, NUL at 31 at the latest
    char forbidden[32];  // ANSI
};

// The rules of one job type.
struct InputRules {
    DWORD userIdFullLength;  // 1 when the ID must fill its length
    SHORT userIdLength;
    DWORD userIdClasses;
    DWORD passwordFullLength;
    SHORT passwordLength;
    DWORD passwordClasses;
    char userIdExtra[32];
    char passwordExtra[32];
    DWORD modelFlags;
};

// Results of CheckInputText.
enum : int {
    kInputValid = 0,
    kInputEmpty = 1,
    kInputTooShort = 2,
    kInputBadChar = 6,
};

// The model information index of job type 1..5 (check then print, mailbox,
// secure mailbox, memory print, confidential print); 0 for another.
WORD JobTypeInfoIndex(int jobType);

// The rules of job type 1..5 (check then print, mailbox, secure mailbox,
// memory print, confidential print). A type the model does not describe
// borrows the lengths of the first type that marks its block usable; class
// words always carry kRulesOn, lengths are never 0. Always TRUE.
BOOL GetInputRules(const uispec::ModelBinding* model, int jobType, InputRules& rules);

// Limits the edit to `length` bytes (8 for 0), fills `rules` from the flag
// word and the extra characters (null: none), and gives the edit ES_NUMBER
// exactly when only digits are allowed.
void ConfigureRuleEdit(HWND edit, DWORD flagWord, DWORD length, const char* extra, DWORD reserved,
                       EditInputRules& rules);
// Whether a character belongs to an allowed class. A password takes no
// character above 0xFF through the "any" and "extra" classes.
BOOL IsRuleCharAllowed(WCHAR c, BOOL password, const EditInputRules& rules);
// Whether the edit may take a typed character (TRUE: pass it on).
BOOL FilterRuleEditChar(HWND edit, WCHAR c, const EditInputRules& rules);
// Pastes the clipboard's text cut before the first refused character and
// to the room the limit leaves; TRUE when something was pasted.
BOOL FilterRuleEditPaste(HWND edit, const EditInputRules& rules);
// A finished text (ANSI) against the rules: one of the kInput codes.
int CheckInputText(HWND edit, const char* text, const EditInputRules& rules);

// Bytes of the first n characters (all for n <= 0 or beyond the end): 2 for a
// character above 255, else 1. 0 for null.
int CountMultiByteLength(const WCHAR* text, int n);
// The text holds one of the characters a file or profile name may not have
// (string 4000 of the current resource module).
BOOL HasInvalidNameChars(const WCHAR* text);
// A non-empty text of blanks only.
BOOL IsBlankText(const WCHAR* text);

// The clipboard's text, read no further than its block (empty when there is
// none). The edits share it.
std::u16string ReadClipboardText(HWND owner);
