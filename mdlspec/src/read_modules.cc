// The module list (id 7) and the support web addresses (id 18).
#include "mdlspec/src/query.h"

namespace mdlspec {
namespace {

// ModuleNameEntry -> ModuleListRecord. The suffix code is returned as stored:
// putting "A6" or "36" into the name is the callers' work.
bool BuildModuleRecord(const BuildContext&, FieldReader& entry, uint8_t* rec) {
    using R = ModuleListRecord;
    SET_FIELD(rec, R, kind, entry.U32(0));
    SET_FIELD(rec, R, suffixCode, entry.U32(4));
    // At most 15 characters, so the name ends in the NUL of a zeroed record.
    entry.Text(8, 16, TEXT_FIELD(rec, R, name), TEXT_CAPACITY(R, name));
    return true;
}

constexpr ListSelector kModuleSelectors[] = {
    {1, sizeof(ModuleListRecord), kFmtOldest, SelectorForm::kPerEntry, BuildModuleRecord},
};
static_assert(sizeof(ModuleListRecord) == 40);

// {u32 key; u32 length; char text[length]} -> WebAddressRecord.
bool BuildWebAddress(const BuildContext&, FieldReader& entry, uint8_t* rec) {
    using R = WebAddressRecord;
    SET_FIELD(rec, R, key, entry.U32(0));
    uint32_t length = entry.U32(4);
    entry.Text(8, length, TEXT_FIELD(rec, R, text), TEXT_CAPACITY(R, text));
    return true;
}

constexpr ListSelector kWebSelectors[] = {
    {1, sizeof(WebAddressRecord), kFmtOldest, SelectorForm::kPerEntry, BuildWebAddress},
};
static_assert(sizeof(WebAddressRecord) == 256);

}  // namespace

DWORD ReadModuleList(const QueryArgs& q) {
    return RunListFrame(q, {kModuleSelectors});
}

DWORD ReadWebAddresses(const QueryArgs& q) {
    return RunListFrame(q, {kWebSelectors});
}

}  // namespace mdlspec
