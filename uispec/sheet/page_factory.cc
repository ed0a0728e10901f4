#include "page_factory.h"

#include "basic_page.h"
#include "device_page.h"
#include "effects_page.h"
#include "form_tray_page.h"
#include "jobtype_page.h"
#include "output_page.h"
#include "profile_page.h"
#include "quality_page.h"

namespace uispec {

namespace {
constexpr DWORD kOverlayFeature = 0x40000;    // PrivateDevmode.modelFeatures2
constexpr DWORD kWatermarkFeature = 0x80000;  // PrivateDevmode.modelFeatures2

// The document pages whose behaviour has landed; the others are bare.
CPropPage* MakeDocumentPage(UINT dialogId, UiSessionContext* context) {
    switch (dialogId) {
        case 100:
            return new CPaperSet(context);
        case 150:
            return new COutput(context);
        case 200:
            return new CQuality(context);
        case 250:
            return new CSecurity(context);
        case 550:
            return new CProfileMain(context);
        default:
            return new CBareProfilePage(dialogId, context);
    }
}

// The printer-properties pages whose behaviour has landed; the others are bare.
CPropPage* MakeDevicePage(UINT dialogId, UiSessionContext* context) {
    if (dialogId == 1200) return new CFormTray(context);
    if (dialogId == 300) return new CDevice(context);
    return new CBarePropPage(dialogId, context);
}
}  // namespace

int SheetPageSpecs(int sheetKind, bool overlayOrWatermark, PageSpec* out, int max) {
    static constexpr PageSpec kDocument[] = {{100, true}, {150, true}, {250, true}, {200, true},
                                             {950, true}, {550, true}, {900, false}};
    static constexpr PageSpec kDevice[] = {{1200, false}, {300, false}};
    int n = 0;
    auto put = [&](const PageSpec& s) {
        if (n < max) out[n] = s;
        ++n;
    };
    if (sheetKind == kPrintingPreferencesSheet) {
        for (const PageSpec& s : kDocument)
            if (s.dialogId != 950 || overlayOrWatermark) put(s);
    } else if (sheetKind == kPrinterPropertiesSheet) {
        for (const PageSpec& s : kDevice) put(s);
    }
    return n;
}

HANDLE AddPageToSheet(CPropPage* page, PFNCOMPROPSHEET comPropSheet, HANDLE comPropSheetHandle) {
    if (!page) return nullptr;
    HPROPSHEETPAGE h = CreatePropertySheetPageW(&page->psp);
    if (!h) {
        delete page;
        return nullptr;
    }
    page->sheetPageHandle =
        comPropSheet
            ? reinterpret_cast<HANDLE>(comPropSheet(comPropSheetHandle, CPSFUNC_ADD_HPROPSHEETPAGE,
                                                    reinterpret_cast<LPARAM>(h), 0))
            : nullptr;
    if (!page->sheetPageHandle) {
        DestroyPropertySheetPage(h);  // the release deletes the page object
        return nullptr;
    }
    return page->sheetPageHandle;
}

BOOL BuildPropertyPages(const PropPageParams* params) {
    if (!params || !params->comPropSheet) return FALSE;
    UiSessionContext* context = CreateUiSessionContext(params);
    if (!context) return FALSE;
    // The factory holds the context while pages come and go, so that a page
    // that fails early does not free it under the next; a context that no
    // page took is freed with this hold.
    ++context->pageCount;
    const DWORD features = context->devmode.priv.modelFeatures2;
    PageSpec specs[8];
    const int count = SheetPageSpecs(
        params->sheetKind, (features & (kOverlayFeature | kWatermarkFeature)) != 0, specs, 8);
    BOOL all = count > 0;
    for (int i = 0; i < count; ++i) {
        CPropPage* page = CreateEffectsPage(specs[i].dialogId, context);
        if (!page)
            page = specs[i].profilePage ? MakeDocumentPage(specs[i].dialogId, context)
                                        : MakeDevicePage(specs[i].dialogId, context);
        page->psp.dwFlags |= PSP_HASHELP;
        if (!AddPageToSheet(page, context->comPropSheet, context->comPropSheetHandle)) {
            // Fixed texts: the resource library may be the very thing missing.
            MessageBoxW(params->ownerWindow, u"CreatePropertySheetPage Fail", u"Error", MB_OK);
            all = FALSE;
        }
    }
    ReleaseUiSessionContext(context);
    return all;
}

}  // namespace uispec
