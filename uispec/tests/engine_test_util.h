// The constraint engine over a sample model as the property sheet builds it:
// the model's default DEVMODE, then the list in its construction order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "uispec/src/kinsoku.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec::test {

inline std::unique_ptr<CKinsokuList> BuildEngine(ModelBinding* binding, CapabilityChecker* checker,
                                                 CUserPaper* papers, const DriverDevmode& dm) {
    auto list = std::make_unique<CKinsokuList>(binding, papers, &dm.dm);
    LoadConstraintDependencies(binding, list.get());
    BuildFeatureRules(binding, list.get(), TRUE);
    if (papers) RefreshCustomPaperOptions(binding, list.get(), papers);
    BuildDeviceOptionRules(checker, list.get());
    return list;
}

}  // namespace uispec::test
