/*
 * Builds, refreshes and frees the state shared by the pages of one property sheet. Creation goes
 * from the model's data and library to the user's papers, the strings and the constraint engine,
 * because later services are constructed from earlier ones. The caller's settings are then checked
 * against the constraints and handed, together with the working DEVMODE, to the reviser. After an
 * edit, the constraints are resolved first and the value lists fetched second. Release counts the
 * pages down and tears the context down with the last one.
 */
#include "session_context.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "afxwin.h"
#include "localize.h"
#include "pclscript/common/driverfiles.h"
#include "pclscript/common/userfolder.h"
#include "winplat/winddiui.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/devmode_reviser.h"
#include "uispec/src/devmode_tracker.h"
#include "uispec/src/form_tray.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/paper_queries.h"
#include "uispec/src/user_paper.h"

namespace uispec {

namespace {

// Copies at most `max` - 1 characters and terminates.
void CopyText(WCHAR* out, size_t max, const WCHAR* text) {
    // Null text gives an empty string. `max` must be at least 1, since the terminator is written
    // in any case.
    size_t n = 0;
    if (text)
        while (n + 1 < max && text[n]) {
            out[n] = text[n];
            ++n;
        }
    out[n] = 0;
}

// Null text becomes an empty string, so a null result means that the allocation failed. The memory
// is freed with GlobalFree.
WCHAR* GlobalCopy(const WCHAR* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    // GPTR zeroes the memory, which supplies the terminator that the copy below leaves out.
    auto* copy = static_cast<WCHAR*>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
    if (copy && n) std::memcpy(copy, text, n * sizeof(WCHAR));
    return copy;
}

// The printer handle of either header: both begin with cbSize, and the
// document header's hPrinter follows it, the device header's comes after
// its Flags word.
HANDLE HeaderPrinter(const PropPageParams* params) {
    if (!params->header) return nullptr;
    if (params->sheetKind == kPrinterPropertiesSheet)
        return static_cast<const DEVICEPROPERTYHEADER*>(params->header)->hPrinter;
    return static_cast<const DOCUMENTPROPERTYHEADER*>(params->header)->hPrinter;
}

// The caller's DEVMODE as a whole 1,280-byte copy. Only the bytes it claims
// (dmSize + dmDriverExtra) are read; the claims of the copy are cut to what
// it holds, so that every later reader stays inside it.
void CopyInputDevmode(const DEVMODEW* in, DriverDevmode* out) {
    std::memset(out, 0, sizeof *out);
    if (!in) return;
    // dmSize and dmDriverExtra are the first fields after the two names.
    const size_t head = offsetof(DEVMODEW, dmDriverExtra) + sizeof in->dmDriverExtra;
    const size_t claimed = static_cast<size_t>(in->dmSize) + in->dmDriverExtra;
    // The lower bound covers the two size fields just read, even if the caller claims less; the
    // upper bound is the copy's own size. A claim of 220 + 2,000 bytes copies 1,280.
    const size_t n = std::min(std::max(claimed, head), sizeof *out);
    std::memcpy(out, in, n);
    DEVMODEW& dm = out->dm;
    // dmSize is cut first so that the subtraction below cannot wrap. With dmSize 220 and 2,000
    // extra bytes, dmDriverExtra then becomes 1,060.
    if (dm.dmSize > sizeof *out) dm.dmSize = sizeof(DEVMODEW);
    if (static_cast<size_t>(dm.dmSize) + dm.dmDriverExtra > sizeof *out)
        dm.dmDriverExtra = static_cast<WORD>(sizeof *out - dm.dmSize);
}

void FreeLibraryOf(HMODULE* m) {
    if (*m) FreeLibrary(*m);
    *m = nullptr;
}

}  // namespace

// The two sheet kinds use different permission bits, 0x1 and 0x20, so the kind has to choose the
// mask. A null context counts as editable.
BOOL IsReadOnlySheet(const UiSessionContext* c) {
    if (!c) return FALSE;
    if (c->sheetKind == kPrinterPropertiesSheet) return (c->modeFlags & kDeviceNoPermission) != 0;
    return (c->modeFlags & kDocNoPermission) != 0;
}

// Asks the model for an ANSI file name and puts the library's folder in front of it, or the UI
// module's own folder if the library's is not to be had.
int GetDataFilePath(const ModelBinding* binding, WCHAR* out) {
    if (!out) return 0;
    ModelAnswer answer(binding, MI_DATA_FILE_NAME, 0, 1);
    const std::string ansi = answer.Text();
    if (ansi.empty()) return 0;
    std::vector<WCHAR> wide(ansi.size() + 1);
    pclscript::ToWide(wide.data(), ansi.c_str(), static_cast<int>(wide.size()));
    const std::u16string name(wide.data());
    // The name goes into a path the support link hands out and whose file
    // loses its read-only attribute: a bare file name, nothing that climbs
    // out of the driver folder.
    if (!IsBareFileName(name)) return 0;
    WCHAR folder[MAX_PATH] = {};
    std::u16string path;
    if (binding && binding->GetLibraryFolder(folder)) {
        path = folder;
    } else {
        WCHAR module[MAX_PATH] = {};
        HMODULE ui = AfxGetInstanceHandle();
        if (!ui || !GetModuleFileNameW(ui, module, MAX_PATH)) return 0;
        path = module;
        const size_t slash = path.find_last_of(u"\\/");
        // The cut keeps the slash, since the name is appended directly. A module path without any
        // slash leaves the bare name as the result.
        path = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
        if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
    }
    path += name;
    // The longest path returned has 259 characters, which leaves room for the terminator in the
    // caller's 260.
    if (path.size() >= 260) return 0;
    CopyText(out, 260, path.c_str());
    return static_cast<int>(path.size());
}

void ReportMissingFile(HWND owner, const WCHAR* fileName) {
    if (!fileName) return;
    CLocalize strings(AfxGetResourceHandle());
    LString caption, text;
    strings.LoadString(20022, caption);
    strings.LoadString(20023, text);
    UINT style = MB_ICONERROR | MB_OK;
    // Without an owner nothing holds the box in front of other windows; the system-modal style
    // makes it topmost.
    if (!owner) style |= MB_SYSTEMMODAL;
    MessageBoxW(owner, text.c_str(), caption.c_str(), style);
}

// Works only once the constraint engine exists. The context just points at these lists, and its
// release does not free them.
BOOL RefreshFeatureLists(UiSessionContext* c) {
    if (!c || !c->constraints) return FALSE;
    struct Slot {
        SHORT feature;
        FeatureValueNode** list;
    };
    const Slot slots[] = {{1, &c->paperSizeValues},
                          {2, &c->mediaTypeValues},
                          {3, &c->paperSourceValues},
                          {22, &c->duplexValues},
                          {9, &c->sortMethodValues}};
    for (const Slot& s : slots) {
        // A feature without an item sets its list to null, so no pointer from an earlier refresh
        // stays behind.
        CKinsokuItem* item = c->constraints->FindItem(s.feature);
        *s.list = item ? GetFeatureNodeList(item) : nullptr;
    }
    return TRUE;
}

// The lists are fetched after resolving because they come from the engine's items; in the other
// order the pages would keep pointers taken before the change.
void ResolveAndRefresh(UiSessionContext* c, DEVMODEW* devmode, BOOL restart) {
    if (!c || !c->constraints) return;
    c->constraints->ResolveConstraints(devmode ? devmode : &c->devmode.dm, restart);
    RefreshFeatureLists(c);
}

void DisableForNoPermission(const UiSessionContext* c, HWND dialog) {
    if (!IsReadOnlySheet(c) || !dialog) return;
    // Walks the dialog's direct children in one pass, so controls created after this call are not
    // disabled.
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(w);
        if (id != IDOK && id != IDCANCEL && id != 23) EnableWindow(w, FALSE);
    }
}

// The context is returned with a page count of 0. Each holder has to raise the count, because the
// release lowers it once per page.
UiSessionContext* CreateUiSessionContext(const PropPageParams* params) {
    if (!params) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kUiSessionContextSize);
    if (!block) return nullptr;
    // The lock is held until the release, which keeps the pointer to a movable block valid. The
    // zeroed memory also serves as the initial state of fields not set here, such as
    // appliedSinceEdit.
    auto* c = static_cast<UiSessionContext*>(GlobalLock(block));
    if (!c) {
        GlobalFree(block);
        return nullptr;
    }
    c->block = block;
    c->size = kUiSessionContextSize;
    c->modeFlags = params->modeFlags;
    // Both DEVMODE pointers are kept as they are, not copied, so the caller's buffers must outlive
    // the context's use of them.
    c->outputDevmode = params->outputDevmode;
    c->inputDevmode = params->inputDevmode;
    c->sheetKind = static_cast<DWORD>(params->sheetKind);
    c->pageCount = 0;

    c->printerName = GlobalCopy(params->printerName);
    CopyText(c->portName, 256, params->portName);
    c->comPropSheet = params->comPropSheet;
    c->comPropSheetHandle = params->comPropSheetHandle;
    c->ignoreInstalledOptions = 1;
    // The handle is taken over from the caller's header; the release does not close it.
    c->printer = HeaderPrinter(params);

    ModelBinding* binding = &c->modelBinding;
    // The image has to be read first, as both driver modules are loaded with it. It is global
    // memory that the release frees.
    binding->image = pclscript::ReadDriverDataFile(c->printer);
    binding->library = pclscript::LoadDriverModule(c->printer, binding->image, 0);

    GetPortInfo(binding, c->portName, &c->portInfo);
    // Without a printer handle the working DEVMODE is still all zero at this point.
    if (c->printer) ReadPrinterDevmode(c->printer, reinterpret_cast<BYTE*>(&c->devmode));

    BuildDefaultDevmode(c->printer, binding->image, &c->defaultDevmode.dm);
    c->defaultDevmode.priv.reserved9 = 0;  // the job fields Apply saves

    // Starts from the caller's settings, or from the printer's when the caller gave none. Changes
    // to this copy leave the caller's input alone.
    DriverDevmode local;
    if (c->inputDevmode)
        CopyInputDevmode(c->inputDevmode, &local);
    else
        local = c->devmode;
    if (binding->image)
        ReviseWithModelLibrary(binding->library, binding->image, &local.dm, &c->devmode.dm, 2);

    GetDataFilePath(binding, c->dataFilePath);
    {
        // The first call only reports the size needed. The help file's name points into the
        // buffer, so it is copied out before the buffer goes; if either call fails, helpFile stays
        // empty.
        DWORD needed = 0;
        GetPrinterDriverW(c->printer, nullptr, 3, nullptr, 0, &needed);
        if (needed) {
            std::vector<BYTE> info(needed);
            if (GetPrinterDriverW(c->printer, nullptr, 3, info.data(), needed, &needed)) {
                const auto* d3 = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
                CopyText(c->helpFile, 260, d3->pHelpFile);
            }
        }
    }
    {
        ModelInfoFunction query{};
        BindModelInfoFunction(&query, binding);
        pclscript::BuildUserDataFolder(query.proc, binding->image, c->userDataFolder);
    }
    // The folder must be set before Load, and the papers must exist before the constraint engine,
    // which is constructed with them.
    c->userPapers = new CUserPaper;
    c->userPapers->SetFolder(c->userDataFolder);
    c->userPapers->Load();

    c->resourceModule = pclscript::LoadDriverModule(c->printer, binding->image, 3);
    // From here on, resources are looked up in this library. If it did not load, the previous
    // handle stays in force.
    if (c->resourceModule) AfxSetResourceHandle(c->resourceModule);
    c->localizer = new CLocalize(c->resourceModule);
    if (!c->localizer->IsCacheValid()) c->localizer->BuildCache();

    // The order matters: the engine must exist before the calls that fill it with rules, and the
    // capability checker needs the installed options.
    c->installedOptions = new InstalledOptionTable(c->printer, binding);
    c->constraints = new CKinsokuList(binding, c->userPapers, &c->devmode.dm);
    LoadConstraintDependencies(binding, c->constraints);
    BuildFeatureRules(binding, c->constraints, c->ignoreInstalledOptions);
    RefreshCustomPaperOptions(binding, c->constraints, c->userPapers);
    c->capabilities = new CapabilityChecker(binding, c->installedOptions);
    BuildDeviceOptionRules(c->capabilities, c->constraints);

    // The paper is judged under the local copy's own settings (its source
    // above all): each trigger the model ties to a feature is applied first.
    for (WORD trigger : c->constraints->triggerOrder)
        c->constraints->ApplyTrigger(
            static_cast<SHORT>(trigger),
            c->constraints->GetTriggerValue(static_cast<SHORT>(trigger), &local));
    // The default paper is used only if the requested one is forbidden and both later calls return
    // false. They run left to right, so MoveOffAutoSelect is reached only when the first two tests
    // leave the question open.
    if (c->constraints->IsValueForbidden(1, local.dm.dmPaperSize) &&
        !c->constraints->OnlyTheSheetIsFed(&local) && !c->constraints->MoveOffAutoSelect(&local)) {
        local.dm.dmPaperSize = GetDefaultPaperSize(binding, (local.priv.unitFlags & 2) != 0);
        // A DEVMODE's explicit length and width override dmPaperSize, so their flags must go or
        // the old dimensions would still win over the new paper.
        local.dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    }
    DevmodeReviser reviser{};
    reviser.printer = c->printer;
    reviser.model = binding;
    reviser.checker = c->capabilities;
    reviser.constraints = c->constraints;
    reviser.userPapers = c->userPapers;
    CopyText(reviser.portName, 64, c->portName);
    reviser.flags = 0;
    reviser.Revise(&local.dm, &c->devmode.dm, 2);

    RefreshFeatureLists(c);
    c->devmodeTracker = new CTrackDM(c->constraints, c->capabilities, binding);
    // Taken after the reviser has run, so the snapshot holds the settings the sheet opens with.
    c->devmodeTracker->Snapshot(&c->devmode.dm);
    c->formTrayTable = new FormTrayTable(c->printer);
    c->formTrayTable->Load();
    c->longPaperSupported = ModelAnswer(binding, MI_LONG_PAPER_LIMITS, 0, 1).ok() ? 1 : 0;
    c->supportContactsEnabled = 1;
    return c;
}

void ReleaseUiSessionContext(UiSessionContext* c) {
    if (!c) return;
    // The count is tested before it is lowered: at 3 it drops to 2 and the call returns, while at
    // 1 or 0 the teardown goes on.
    if (c->pageCount-- > 1) return;
    // The module state still names the resource library as the place of
    // every dialog and string: give it back its own before the library goes.
    if (c->resourceModule && AfxGetResourceHandle() == c->resourceModule)
        AfxSetResourceHandle(AfxGetInstanceHandle());
    FreeLibraryOf(&c->resourceModule);
    FreeLibraryOf(&c->modelBinding.library);
    if (c->modelBinding.image) GlobalFree(c->modelBinding.image);
    c->modelBinding.image = nullptr;
    if (c->printerName) GlobalFree(c->printerName);
    ClearPortInfo(&c->portInfo);
    delete c->devmodeTracker;
    delete c->userPapers;
    delete c->installedOptions;
    delete c->capabilities;
    delete c->formTrayTable;
    delete c->constraints;
    delete c->localizer;
    // The handle is stored inside the block it names, so it is copied out before the block is
    // unlocked and freed.
    HGLOBAL block = c->block;
    GlobalUnlock(block);
    GlobalFree(block);
}

}  // namespace uispec
