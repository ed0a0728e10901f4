// The page factory: the pages of one sheet over a new session context,
// handed to the common property sheet.
#pragma once

#include "prop_page.h"
#include "uispec/shared/prop_page_params.h"

namespace uispec {

// The body of MFCPropPage (the caller makes the module state current). TRUE
// when every page of the sheet kind was added.
BOOL BuildPropertyPages(const PropPageParams* params);

// CreatePropertySheetPageW on the page's record, then CPSFUNC_ADD_HPROPSHEETPAGE;
// the sheet's handle (also kept in the page), or 0. A page that could not be
// added is released (its object goes with it).
HANDLE AddPageToSheet(CPropPage* page, PFNCOMPROPSHEET comPropSheet, HANDLE comPropSheetHandle);

// The tab titles of a sheet kind, in order (the templates' captions), for
// the tools and tests that compare against them; `overlayOrWatermark` adds
// the Effects page.
struct PageSpec {
    UINT dialogId;
    bool profilePage;  // a document page with the preview pane
};
int SheetPageSpecs(int sheetKind, bool overlayOrWatermark, PageSpec* out, int max);

}  // namespace uispec
