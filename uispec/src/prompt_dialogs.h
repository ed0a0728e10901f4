// What the print-time prompts share between their exports and the two forms
// of their dialogs: the x64 build's dialog procedures (prompt_dialogs.cc) and
// the x86 build's dialog classes (uispec/x86/). The exports read the model,
// fill the blocks and copy the answers back; a dialog form shows one block
// and checks what was typed.
#pragma once

#include <cstring>
#include <string>

#include "uispec/src/prompt_blocks.h"
#include "winplat/windows.h"

namespace uispec::prompt {

inline constexpr int kTextChars = 260;

// Control ids of the four templates.
enum : int {
    kInfoUserLabel = 276,
    kInfoUserEdit = 277,
    kInfoJobLabel = 278,
    kInfoJobEdit = 279,
    kTypeUserLabel = 1351,
    kTypeUserEdit = 1352,
    kTypePasswordLabel = 1353,
    kTypePasswordEdit = 1354,
    kDeptLabel = 1361,
    kDeptEdit = 1362,
    kExtTypeGroup = 1371,
    kExtUserLabel = 1372,
    kExtPasswordLabel = 1373,
    kExtUserEdit = 1374,
    kExtPasswordEdit = 1375,
    kExtInfoGroup = 1376,
    kExtInfoUserLabel = 1377,
    kExtInfoJobLabel = 1378,
    kExtInfoUserEdit = 1379,
    kExtInfoJobEdit = 1380,
    kExtDeptGroup = 1381,
    kExtDeptLabel = 1382,
    kExtDeptEdit = 1383,
};

// String ids.
enum : UINT {
    kStrJobType = 3340,
    kStrForbiddenChars = 4000,
    kStrDeptCaption = 6211,
    kStrJobInfoCaption = 6231,
    kStrInputUserId = 6232,
    kStrInputPassword = 6233,
    kStrDeptMissing = 6234,
    kStrUserIdLabel = 6236,
    kStrUserIdDigits = 6237,
    kStrPasswordDigits = 6238,
    kStrPinLabel = 6239,
    kStrJobTypeGroup = 6240,
    kStrForbiddenFound = 6244,
    kStrForbiddenInJobName = 6245,
};

// The name of a job type (strings 6200-6204).
UINT JobTypeNameId(WORD jobType);
// A string of the resource library, localised.
std::u16string LoadText(HMODULE resources, UINT id);
// The string's first "%d" or "%s" replaced.
std::u16string WithNumber(std::u16string pattern, int n);
std::u16string WithText(std::u16string pattern, const std::u16string& text);

// A fixed ANSI field copied with its terminator inside the field.
template <size_t N, size_t M>
void CopyField(char (&to)[N], const char (&from)[M]) {
    constexpr size_t kMax = (N < M ? N : M) - 1;
    const size_t n = strnlen(from, kMax);
    std::memset(to, 0, N);
    std::memcpy(to, from, n);
}

// The four dialogs, each modal from the localised template of the block's
// resource library, without an owner. Each answers as DialogBox does: IDOK,
// IDCANCEL, or -1 when the dialog could not be shown.
// Dialog 1350: the job type's user ID and password into the block.
INT_PTR ShowJobTypePrompt(JobTypePromptBlock* block);
// Dialog 1360: the department ID into the block.
INT_PTR ShowDeptPrompt(DeptPromptBlock* block);
// Dialog 1250: the user name and job name into the block's record.
INT_PTR ShowJobInfoPrompt(JobInfoPromptBlock* block);
// Dialog 1370: the three groups of the combined block; the job type's and the
// department's answers into their blocks, the names into the record.
INT_PTR ShowCombinedPrompt(CombinedPromptBlock* block);

}  // namespace uispec::prompt
