// The state one property sheet shares among its pages and dialogs: the
// working DEVMODE, the model binding, the constraint engine and the other
// settings services, the resource library and the localisation engine. It is
// private to the UI library: no interface carries it, so its layout is free.
// Built by the page factory from the caller's parameter block, counted by the
// pages, freed by the last page that goes.
#pragma once

#include "mdlspec/devmode.h"
#include "uispec/shared/prop_page_params.h"
#include "uispec/shared/model_binding.h"
#include "uispec/src/printer_access.h"
#include "uispec/sheet/ui_target.h"
#include "winplat/windows.h"

class CLocalize;

namespace uispec {

struct FeatureValueNode;
class CKinsokuList;
class CapabilityChecker;
class CUserPaper;
class CTrackDM;
class FormTrayTable;
class InstalledOptionTable;

// Mode flags: the document sheet's DM_ values and the device sheet's DPS_.
inline constexpr DWORD kDocNoPermission = 0x20;    // DM_NOPERMISSION
inline constexpr DWORD kDocUserDefault = 0x40;     // DM_USER_DEFAULT
inline constexpr DWORD kDeviceNoPermission = 0x1;  // DPS_NOPERMISSION

struct UiSessionContext {
    DWORD size;
    DWORD modeFlags;
    WCHAR* printerName;  // a global-memory copy
    WCHAR dataFilePath[260];
    WCHAR helpFile[260];
    WCHAR userDataFolder[260];
    WCHAR portName[256];
    PortInfo portInfo;
    SHORT pageCount;  // pages alive that hold the context
    DEVMODEW* outputDevmode;
    const DEVMODEW* inputDevmode;
    DriverDevmode devmode;  // the working DEVMODE every page edits
    DriverDevmode defaultDevmode;
    InstalledOptionTable* installedOptions;
    PFNCOMPROPSHEET comPropSheet;
    HANDLE comPropSheetHandle;
    HANDLE printer;
    DWORD sheetKind;  // PropSheetKind
    HINSTANCE resourceModule;
    ModelBinding modelBinding;
    FeatureValueNode* paperSizeValues;
    FeatureValueNode* mediaTypeValues;
    FeatureValueNode* paperSourceValues;
    FeatureValueNode* duplexValues;
    FeatureValueNode* sortMethodValues;
    CKinsokuList* constraints;
    CapabilityChecker* capabilities;
    CUserPaper* userPapers;
    CTrackDM* devmodeTracker;
    FormTrayTable* formTrayTable;
    DWORD ignoreInstalledOptions;  // always 1
    DWORD longPaperSupported;
    DWORD supportContactsEnabled;  // always 1
    CLocalize* localizer;
    // Set by Apply; the pages that start a new edit (Basic, Job Type) clear it.
    BOOL appliedSinceEdit;
    // The block's own global handle, for the release.
    HGLOBAL block;
};
// The block the context lives in has the build's size; what the fields leave
// stays zero.
inline constexpr DWORD kUiSessionContextSize = UiSessionContextSizeFor(drv::kBuildTarget);
static_assert(sizeof(UiSessionContext) <= kUiSessionContextSize);

// Null when the block cannot be allocated.
UiSessionContext* CreateUiSessionContext(const PropPageParams* params);
// One page less; the last one frees everything the context holds.
void ReleaseUiSessionContext(UiSessionContext* context);

// Whether the sheet is read-only for this user.
BOOL IsReadOnlySheet(const UiSessionContext* context);

// The model's data file beside the model library (a bare file name only);
// the path's length, 0 with the output untouched when there is none.
int GetDataFilePath(const ModelBinding* binding, WCHAR* out /* 260 */);

// "Cannot find the necessary files." with the resource library's texts.
void ReportMissingFile(HWND owner, const WCHAR* fileName);

// The five value lists of the context from the constraint engine.
BOOL RefreshFeatureLists(UiSessionContext* context);
// The constraints resolved again (the working DEVMODE when null), then the
// value lists.
void ResolveAndRefresh(UiSessionContext* context, DEVMODEW* devmode, BOOL restart);
// Read-only sheets: a sub-dialog keeps only OK, Cancel and Help.
void DisableForNoPermission(const UiSessionContext* context, HWND dialog);

}  // namespace uispec
