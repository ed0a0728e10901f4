// The print-time prompts: four exports, each reading what the model asks,
// showing one modal dialog from the resource library (the build's own form
// of it: prompt_dialogs.h) and handing the answers back in the caller's
// records.
//
// The records and blocks hold IDs and passwords: every block that held them
// is zeroed before it goes.
#include <cstring>
#include <string>

#include "pclscript/common/driverfiles.h"
#include "uispec/localize/localize.h"
#include "uispec/sheet/input_rules.h"
#include "uispec/src/model_answer.h"
#include "uispec/shared/model_binding.h"
#include "uispec/src/model_query.h"
#include "uispec/src/prompt_dialogs.h"

using jobinfo::DeptPromptRecord;
using jobinfo::JobInfoRecord;
using jobinfo::JobTypeRecord;
using uispec::CombinedPromptBlock;
using uispec::DeptPromptBlock;
using uispec::JobInfoPromptBlock;
using uispec::JobTypePromptBlock;
using namespace uispec::prompt;

namespace uispec::prompt {

// Type 3 has no case of its own: it shares 6202 with every value outside 1 to 5, so 3 and 9 both
// give 6202 and a caller always gets a usable id.
UINT JobTypeNameId(WORD jobType) {
    switch (jobType) {
        case 1:
            return 6200;
        case 2:
            return 6201;
        case 4:
            return 6203;
        case 5:
            return 6204;
        default:
            return 6202;
    }
}

std::u16string LoadText(HMODULE resources, UINT id) {
    CLocalize loc(resources);
    LString text;
    loc.LoadString(id, text);
    return text;
}

// The string's first "%d" or "%s" replaced.
std::u16string WithNumber(std::u16string pattern, int n) {
    // Only the first mark is replaced, and a pattern without one comes back unchanged. "Up to %d
    // digits" with 8 becomes "Up to 8 digits".
    const size_t at = pattern.find(u"%d");
    if (at == std::u16string::npos) return pattern;
    std::u16string digits;
    // std::to_string yields only ASCII digits and perhaps a minus sign, so widening char by char
    // loses nothing.
    for (char c : std::to_string(n)) digits += static_cast<char16_t>(c);
    return pattern.replace(at, 2, digits);
}
std::u16string WithText(std::u16string pattern, const std::u16string& text) {
    // The inserted text is not searched again, so a "%s" inside it stays as it is.
    const size_t at = pattern.find(u"%s");
    return at == std::u16string::npos ? pattern : pattern.replace(at, 2, text);
}

}  // namespace uispec::prompt

namespace {

constexpr int kResourceSelector = 3;

// The model library and the resource library of the printer, let go with
// the object.
struct PromptLibraries {
    HMODULE resources = nullptr;
    HMODULE model = nullptr;
    ~PromptLibraries() {
        FreeModel();
        if (resources) FreeLibrary(resources);
    }
    // May be called early, once the rules are read. Clearing the handle keeps the destructor from
    // freeing the same library a second time.
    void FreeModel() {
        if (model) FreeLibrary(model);
        model = nullptr;
    }
};

// Id 63's flag word (selector 1) as the department prompt uses it: kept
// only with both the counter and the ask bit. False when selector 1 is absent.
bool DeptFlagWord(const uispec::ModelBinding* b, DWORD* word) {
    uispec::ModelAnswer a(b, MI_DEPT_CODE, 0, 1);
    if (!a.Has(0, 4)) {
        *word = 0;
        return false;
    }
    const DWORD w = a.U32(0);
    *word =
        (w & (uispec::kDeptCounter | uispec::kDeptAsk)) == (uispec::kDeptCounter | uispec::kDeptAsk)
            ? w
            : 0;
    // True means only that the model answered, even when the word was cut to 0 for lack of one of
    // the two bits. The combined prompt depends on that difference.
    return true;
}

// The department rules of id 63 selector 2, with the defaults for zeros.
void DeptRules(const uispec::ModelBinding* b, DeptPromptBlock* block) {
    uispec::ModelAnswer a(b, MI_DEPT_CODE, 0, 2);
    block->ruleFlags = a.U32(8);
    block->length = a.U32(12);
    std::memset(block->extraChars, 0, sizeof block->extraChars);
    // Stops at the first zero byte, at the end of the answer or one short of the array, whichever
    // comes first. The last byte therefore keeps its zero from the memset and the text is always
    // terminated.
    for (size_t i = 0; i + 1 < sizeof block->extraChars && a.Has(16 + i, 1); ++i) {
        const BYTE c = a.U8(16 + i);
        if (!c) break;
        block->extraChars[i] = static_cast<char>(c);
    }
    // Defaults go in after the reading, so neither the rule flags nor the length is ever left at 0
    // for the dialog.
    if (!block->ruleFlags) block->ruleFlags = 0x1001;
    if (!block->length) block->length = 8;
}

// Zeroes the rules first, so a job type outside 1 to 5 returns false with every length and flag at
// 0, without asking the model.
bool RulesFor(const uispec::ModelBinding* b, WORD jobType, InputRules* rules) {
    std::memset(rules, 0, sizeof *rules);
    if (jobType < 1 || jobType > 5) return false;
    return GetInputRules(b, jobType, *rules) != FALSE;
}

}  // namespace

extern "C" {

DRV_EXPORT BOOL WINAPI uiInputJobSpoolUserPwdInfo(HANDLE printer, const ModelSpecFile* image,
                                                  JobTypeRecord* rec) {
    // TRUE here means "go on printing": with nothing to ask, the record stays untouched.
    if (!rec || !image || !(rec->ask & jobinfo::kAskJobTypeIds)) return TRUE;
    PromptLibraries libs;
    libs.resources = pclscript::LoadDriverModule(printer, image, kResourceSelector);
    if (!libs.resources) return TRUE;
    libs.model = pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary);
    if (!libs.model) return TRUE;
    const uispec::ModelBinding binding{libs.model, const_cast<ModelSpecFile*>(image)};
    JobTypePromptBlock block{};
    const bool ruled = RulesFor(&binding, rec->jobType, &block.rules);
    // Must come before the copies into the block, so that the dialog starts with empty fields. It
    // changes the caller's record at once, whether or not a dialog follows.
    if (ruled && (block.rules.modelFlags & uispec::kJobTypeEmptyIds)) {
        SecureZeroMemory(rec->userId, sizeof rec->userId);
        SecureZeroMemory(rec->password, sizeof rec->password);
    }
    // The model library serves only the rules. The resource library has to stay loaded until the
    // dialog returns, as the block carries its handle.
    libs.FreeModel();
    // A full length of 0 for both the user ID and the password leaves nothing to type, so no
    // dialog appears.
    if (!ruled || (!block.rules.userIdFullLength && !block.rules.passwordFullLength)) return TRUE;
    block.size = sizeof block;
    block.jobType = rec->jobType;
    CopyField(block.userId, rec->userId);
    CopyField(block.password, rec->password);
    block.resources = libs.resources;
    const INT_PTR end = ShowJobTypePrompt(&block);
    // Cancel keeps the record; any other end, a dialog that could not be
    // shown included, hands back what the block holds.
    const BOOL answered = end != IDCANCEL;
    if (answered) {
        CopyField(rec->userId, block.userId);
        CopyField(rec->password, block.password);
    }
    SecureZeroMemory(&block, sizeof block);
    return answered;
}

DRV_EXPORT BOOL WINAPI uiInputDeptCodeInfo(HANDLE printer, const ModelSpecFile* image,
                                           DeptPromptRecord* rec) {
    constexpr DWORD kAsked = jobinfo::kDeptCounterOn | jobinfo::kDeptAskAtPrint;
    // Both bits are required: comparing with the whole mask turns away a record that has only one
    // of them.
    if (!rec || !image || (rec->flags & kAsked) != kAsked) return TRUE;
    PromptLibraries libs;
    libs.resources = pclscript::LoadDriverModule(printer, image, kResourceSelector);
    libs.model = libs.resources
                     ? pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary)
                     : nullptr;
    if (!libs.resources || !libs.model) return TRUE;
    const uispec::ModelBinding binding{libs.model, const_cast<ModelSpecFile*>(image)};
    DeptPromptBlock block{};
    block.size = sizeof block;
    // The result can be ignored, because a failed read leaves the flags at 0 and the next test
    // then returns.
    DeptFlagWord(&binding, &block.flags);
    if (!(block.flags & uispec::kDeptAsk)) return TRUE;
    DeptRules(&binding, &block);
    if (block.flags & uispec::kDeptEmptyFirst)
        SecureZeroMemory(rec->deptCode, sizeof rec->deptCode);
    CopyField(block.deptCode, rec->deptCode);
    block.resources = libs.resources;
    libs.FreeModel();
    // Any end but IDOK leaves the record as it is, and the export still returns TRUE, so
    // cancelling here does not show in the result.
    if (ShowDeptPrompt(&block) == IDOK)
        std::memcpy(rec->deptCode, block.deptCode, sizeof rec->deptCode);
    SecureZeroMemory(&block, sizeof block);
    return TRUE;
}

DRV_EXPORT BOOL WINAPI uiInputJobSpoolExt(HANDLE printer, const ModelSpecFile* image,
                                          JobTypeRecord* jt, JobInfoRecord* ji,
                                          DeptPromptRecord* dc) {
    // All three records must be present, even when only one of them asks for something.
    if (!image || !jt || !ji || !dc) return TRUE;
    constexpr DWORD kDeptAsked = jobinfo::kDeptCounterOn | jobinfo::kDeptAskAtPrint;
    const bool askIds = jt->ask & jobinfo::kAskJobTypeIds;
    const bool askNames = ji->flags & (jobinfo::kAskUserName | jobinfo::kAskJobName);
    const bool askDept = (dc->flags & kDeptAsked) == kDeptAsked;
    if (!askIds && !askNames && !askDept) return TRUE;
    PromptLibraries libs;
    libs.resources = pclscript::LoadDriverModule(printer, image, kResourceSelector);
    if (!libs.resources) return TRUE;
    libs.model = pclscript::LoadDriverModule(printer, image, pclscript::kModelLibrary);
    if (!libs.model) return TRUE;
    const uispec::ModelBinding binding{libs.model, const_cast<ModelSpecFile*>(image)};

    JobTypePromptBlock types{};
    types.size = sizeof types;
    // RulesFor stands first so that it runs, and fills modelFlags, even when the IDs are not asked
    // for. Zero lengths then mark the IDs as not wanted.
    if (!RulesFor(&binding, jt->jobType, &types.rules) || !askIds)
        types.rules.userIdFullLength = types.rules.passwordFullLength = 0;
    if (types.rules.modelFlags & uispec::kJobTypeEmptyIds) {
        SecureZeroMemory(jt->userId, sizeof jt->userId);
        SecureZeroMemory(jt->password, sizeof jt->password);
    }
    types.jobType = jt->jobType;
    types.resources = libs.resources;
    CopyField(types.userId, jt->userId);
    CopyField(types.password, jt->password);

    DeptPromptBlock dept{};
    dept.size = sizeof dept;
    // The record's own ask bits decide, as long as the model has the record.
    if (DeptFlagWord(&binding, &dept.flags)) {
        // If the model's word was cut to 0 and the record asks, the flags become kDeptAsk alone.
        // If the model gave no answer, they stay 0 and the department is not asked.
        if (askDept)
            dept.flags |= uispec::kDeptAsk;
        else
            dept.flags &= ~uispec::kDeptAsk;
    }
    // Reads from the model, so it has to run before FreeModel below.
    if (dept.flags & uispec::kDeptAsk) DeptRules(&binding, &dept);
    if ((dept.flags & uispec::kDeptEmptyFirst) && (dept.flags & uispec::kDeptAsk))
        SecureZeroMemory(dc->deptCode, sizeof dc->deptCode);
    CopyField(dept.deptCode, dc->deptCode);
    dept.resources = libs.resources;
    libs.FreeModel();

    // Points at the caller's record itself: the names are written straight into it, which is why
    // nothing is copied back for them after the dialog.
    JobInfoPromptBlock info{libs.resources, ji};
    CombinedPromptBlock combined{0, 0, 0, 0, &types, &info, &dept};
    const INT_PTR end = ShowCombinedPrompt(&combined);
    // Only IDOK copies back. Unlike in uiInputJobSpoolUserPwdInfo, a dialog that could not be
    // shown (-1) counts as a cancel and returns FALSE.
    if (end == IDOK) {
        CopyField(jt->userId, types.userId);
        CopyField(jt->password, types.password);
        std::memcpy(dc->deptCode, dept.deptCode, sizeof dc->deptCode);
    }
    SecureZeroMemory(&types, sizeof types);
    SecureZeroMemory(&dept, sizeof dept);
    return end == IDOK;
}

DRV_EXPORT BOOL WINAPI uiInputUserJobInformation(HANDLE printer, const ModelSpecFile* image,
                                                 JobInfoRecord* rec) {
    // Either bit is enough here, in contrast to the department's test.
    if (!rec || !image || !(rec->flags & (jobinfo::kAskUserName | jobinfo::kAskJobName)))
        return TRUE;
    PromptLibraries libs;
    libs.resources = pclscript::LoadDriverModule(printer, image, kResourceSelector);
    if (!libs.resources) return TRUE;
    JobInfoPromptBlock block{libs.resources, rec};
    // No rules are needed, so the model library is never loaded. The dialog writes into rec
    // through the block, and the result is TRUE however it ends.
    ShowJobInfoPrompt(&block);
    return TRUE;
}

}  // extern "C"
