// The parameter blocks the print-time prompt exports hand to their dialogs
// (the dialog keeps the pointer in its DWLP_USER slot). The records they are
// filled from and written back to are in uispec/shared/jobinfo_block.h.
#pragma once

#include <cstddef>

#include "core/drv_target.h"
#include "uispec/sheet/input_rules.h"
#include "uispec/shared/jobinfo_block.h"
#include "winplat/windows.h"

namespace uispec {

struct JobTypePromptBlock {
    WORD size;  // sizeof(JobTypePromptBlock): the dialog's validity test
    WORD jobType;
    InputRules rules;  // userIdFullLength / passwordFullLength: the field is asked
    char userId[32];
    char password[32];
    HMODULE resources;
};
static_assert(sizeof(InputRules) == 92);
static_assert(sizeof(JobTypePromptBlock) == (drv::kBuildTarget == drv::Target::kX86 ? 164 : 168));
static_assert(offsetof(JobTypePromptBlock, userId) == 96 &&
              offsetof(JobTypePromptBlock, password) == 128);

struct DeptPromptBlock {
    DWORD size;   // sizeof(DeptPromptBlock)
    DWORD flags;  // id 63's flag word as adjusted by the export
    DWORD ruleFlags;
    DWORD length;
    char extraChars[32];
    char deptCode[32];
    HMODULE resources;
};
static_assert(sizeof(DeptPromptBlock) == (drv::kBuildTarget == drv::Target::kX86 ? 84 : 88));
static_assert(offsetof(DeptPromptBlock, deptCode) == 48);

struct JobInfoPromptBlock {
    HMODULE resources;
    jobinfo::JobInfoRecord* record;
};

struct CombinedPromptBlock {
    DWORD jobTypeActive;
    DWORD jobInfoActive;
    DWORD deptActive;
    DWORD pinLabel;
    JobTypePromptBlock* jobType;
    JobInfoPromptBlock* jobInfo;
    DeptPromptBlock* dept;
};

// Model flag bits the prompts read.
inline constexpr DWORD kJobTypeEmptyIds = 0x40;  // the IDs are typed every time
inline constexpr DWORD kJobTypePinLabel = 0x10;  // the combined dialog's PIN label
inline constexpr DWORD kDeptCounter = 0x01;
inline constexpr DWORD kDeptAsk = 0x10;
inline constexpr DWORD kDeptEmptyAccepted = 0x02;
inline constexpr DWORD kDeptEmptyFirst = 0x80;

}  // namespace uispec
