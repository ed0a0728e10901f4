#include "uispec/src/all_kinsoku.h"

#include "mdlspec/devmode.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/user_paper.h"

namespace uispec {

CKinsokuList* BuildAllKinsoku(HANDLE printer, ModelBinding* model, const DEVMODEW* devmode,
                              int* reserved) {
    // The out value is set whatever the answer, so a caller never reads a
    // value left from before.
    if (reserved) *reserved = 0;
    if (!printer || !model || !devmode) return nullptr;
    if (static_cast<DWORD>(devmode->dmSize) + devmode->dmDriverExtra != sizeof(DriverDevmode))
        return nullptr;
    InstalledOptionTable options(printer, model);
    CUserPaper papers;
    papers.SetFolderFromModel(model);
    papers.Load();
    // The list keeps no user papers: they go when this call ends.
    auto* list = new CKinsokuList(model, nullptr, devmode);
    LoadConstraintDependencies(model, list);
    BuildFeatureRules(model, list, TRUE);
    RefreshCustomPaperOptions(model, list, &papers);
    CapabilityChecker checker(model, &options);
    BuildDeviceOptionRules(&checker, list);
    return list;
}

void DeleteAllKinsoku(CKinsokuList* list) {
    delete list;
}

}  // namespace uispec
