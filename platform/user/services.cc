// The services the UI calls beside its windows: help, the shell, visual
// themes, activation contexts, device notifications and the INF copy of the
// setup API. Nothing outside the process happens: no help viewer opens and
// no program starts. Each call is recorded for tests
// (winplat/services_testing.h), and a test can make any of them fail
// (winplat::test::FailService).
#include "winplat/services_testing.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "internal/exports.h"
#include "internal/faults.h"
#include "internal/sandbox.h"
#include "internal/settings.h"
#include "internal/text.h"
#include "winplat/dbt.h"
#include "winplat/htmlhelp.h"
#include "winplat/setupapi.h"
#include "winplat/uxtheme.h"
#include "winplat/windows.h"
#include "internal/thread_object.h"

using namespace winplat;
using test::ServiceCall;

namespace {

// Each service call fills a ServiceCall record, checks its arguments, changes its table where it
// keeps one, and appends the record to g_calls whether it succeeded or failed. g_mu guards that
// list and the process-wide tables of help window types, activation contexts and device
// registrations; the help window and the stack of activations belong to the calling thread
// instead. The mutex is not recursive and Record, Failed and FailsOnRequest lock it themselves, so
// code that already holds it pushes into g_calls directly. The test functions at the end read and
// clear the list and send device messages to the windows registered here.
std::mutex g_mu;
std::vector<ServiceCall> g_calls;

// Takes g_mu, so it must not be called with the lock held. The record is moved from, and callers
// return without reading it again.
void Record(ServiceCall call) {
    std::lock_guard lock(g_mu);
    g_calls.push_back(std::move(call));
}

// The injected fault of a call, recorded as its failure.
bool Faulted(ServiceCall& call) {
    // The fault is looked up by call.function, so the name must be set before this is asked. Zero
    // means that no fault is set.
    DWORD e = ServiceFault(call.function);
    if (!e) return false;
    call.failed = true;
    call.error = e;
    return true;
}

// A call a test made fail: recorded, its error the last error.
bool FailsOnRequest(ServiceCall& call) {
    // Callers ask after filling the fields they want in the record: on a fault it is stored here
    // and moved away, and anything set later would be missing from it.
    if (!Faulted(call)) return false;
    SetLastError(call.error);
    Record(std::move(call));
    return true;
}

// Records a failure with its last error.
void Failed(ServiceCall& call, DWORD error) {
    // Sets the last error as well as the record's, so the caller has nothing left to do but return
    // its own failure value. It locks g_mu through Record.
    call.failed = true;
    call.error = error;
    SetLastError(error);
    Record(std::move(call));
}

// Null becomes an empty string, so a record does not tell a null argument from an empty one.
std::u16string Str(LPCWSTR s) {
    return s ? std::u16string(s) : std::u16string();
}

// A folder does not count as a file, and an empty path is refused before any lookup.
bool FileExists(const std::u16string& path) {
    if (path.empty()) return false;
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The text is 38 characters and a terminator, which fits the 40 bytes. The class kUsbDevice below,
// for example, gives {A5DCBF10-6530-11D2-901F-00C04FB951ED}.
std::u16string GuidText(const GUID& g) {
    char buf[40];
    snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
             g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return FromUtf8OrEmpty(buf);
}

// ---- HTML Help ----

// A window type as HH_SET_WIN_TYPE stored it. HH_GET_WIN_TYPE hands out a
// pointer to `wt`, whose strings point into this record; the other string
// members are not kept.
struct StoredType {
    // Points into the strings below, so a StoredType must not be copied as a whole: the copy's
    // pointers would still lead into the first record.
    HH_WINTYPE wt{};
    // Both encodings are kept because pszType and pszCaption are handed back in the one that the
    // setter used, while the test surface and the help window's caption use the wide one.
    std::string typeA, captionA;
    std::u16string typeW, captionW;
    test::HelpWindowType info;
};
// Names that fold alike share one record. Guarded by g_mu, and emptied by ClearServiceCalls.
std::map<std::u16string, std::unique_ptr<StoredType>> g_types;  // by folded name

// The flag decides how the untyped pointer is read; a wrong flag would read the text in the wrong
// character width.
std::u16string HelpString(const void* s, BOOL unicode) {
    if (!s) return u"";
    return unicode ? std::u16string(static_cast<LPCWSTR>(s)) : AnsiToWide(static_cast<LPCSTR>(s));
}

// The help window a topic shows in: one hidden window per thread.
thread_local HWND t_helpWindow = nullptr;
// Reuses the thread's window while it still exists and just renames it. If something destroyed it,
// IsWindow fails and a new one is made. Without WS_VISIBLE it stays hidden.
HWND HelpWindow(const std::u16string& caption) {
    if (!t_helpWindow || !IsWindow(t_helpWindow))
        t_helpWindow = CreateWindowExW(0, u"Static", caption.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                       nullptr, nullptr, nullptr);
    else
        SetWindowTextW(t_helpWindow, caption.c_str());
    return t_helpWindow;
}

// ---- Activation contexts ----
std::map<uintptr_t, int> g_actCtx;  // handle -> references
// Counters that only grow, so the handle or cookie of something already ended is not given out
// again to something new. Guarded by g_mu.
uintptr_t g_nextActCtx = 0;
ULONG_PTR g_nextCookie = 0;
// One entry of a thread's stack of activations. A ctx of 0 is the process default, which holds no
// reference.
struct Activation {
    ULONG_PTR cookie;
    uintptr_t ctx;
};
// The calling thread's own stack, with the newest activation last. It needs no lock, as other
// threads have their own.
std::vector<Activation>& ThreadActivations() {
    return winplat::PerThread<std::vector<Activation>>();
}

// The caller holds g_mu. An unknown handle is ignored. A context created (1), activated (2) and
// released (1) stays in the table until its deactivation brings the count to 0.
void ReleaseRef(uintptr_t ctx) {
    auto it = g_actCtx.find(ctx);
    if (it != g_actCtx.end() && --it->second <= 0) g_actCtx.erase(it);
}

// ---- Device notifications ----
struct Registration {
    // Borrowed: the window may be destroyed while the entry stays, until it is unregistered.
    // BroadcastDeviceChange therefore checks it again before sending.
    HWND hwnd;
    // When set, the registration matches whatever class is announced and cls is not compared.
    bool allClasses;
    GUID cls;
    // Chooses the encoding of the device name in the record that this window receives.
    bool ansi;
};
std::map<uintptr_t, Registration> g_devnotify;
uintptr_t g_nextDevnotify = 0;

// Common to the A and W calls. Both are recorded and made to fail under the one name set below, so
// a test cannot tell them apart by it. Returns null on failure, with the last error set.
HDEVNOTIFY Register(HANDLE recipient, LPVOID filter, DWORD flags, bool ansi) {
    ServiceCall call;
    call.function = "RegisterDeviceNotification";
    HWND hwnd = static_cast<HWND>(recipient);
    call.window = hwnd;
    if (FailsOnRequest(call)) return nullptr;
    // Service handles and filters other than device interfaces are not offered.
    if (flags & ~static_cast<DWORD>(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) {
        Failed(call, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsWindow(hwnd)) {
        Failed(call, ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The checks go from the outside in: the common header must be there before its device type is
    // read, and the type must be right before the filter is read as a device interface.
    const auto* hdr = static_cast<const DEV_BROADCAST_HDR*>(filter);
    if (!hdr || hdr->dbch_size < sizeof(DEV_BROADCAST_HDR)) {
        Failed(call, ERROR_INVALID_DATA);
        return nullptr;
    }
    if (hdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        Failed(call, ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The filter must reach up to the name, but need not include one, since just the class GUID in
    // front of it is used.
    if (hdr->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)) {
        Failed(call, ERROR_INVALID_DATA);
        return nullptr;
    }
    // The A and W layouts differ only from the name onwards, so the A structure serves to read the
    // class GUID of both.
    Registration reg{hwnd, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0,
                     static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter)->dbcc_classguid,
                     ansi};
    // The record shows "*" for a registration to all classes, else the text of the GUID.
    call.text = reg.allClasses ? u"*" : GuidText(reg.cls);
    uintptr_t h;
    {
        std::lock_guard lock(g_mu);
        // The counter is raised first, so the handles run 0xDE000004, 0xDE000008 and so on, and
        // none is null.
        h = 0xDE000000u + ++g_nextDevnotify * 4;
        g_devnotify[h] = reg;
    }
    call.data = h;
    Record(std::move(call));
    return reinterpret_cast<HDEVNOTIFY>(h);
}

}  // namespace

// ---- HTML Help and WinHelp ----

WINPLAT_API HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
    ServiceCall call;
    call.function = "HtmlHelpW";
    call.window = caller;
    call.file = Str(file);
    call.command = command;
    call.data = data;
    if (FailsOnRequest(call)) return nullptr;
    // The file argument may name a window type after the first '>': "a.chm>main" gives the path
    // "a.chm" and the type "main". The record keeps the argument whole in call.file.
    std::u16string path = call.file, type;
    size_t gt = path.find(u'>');
    if (gt != std::u16string::npos) {
        type = path.substr(gt + 1);
        path.resize(gt);
    }
    switch (command) {
        case HH_GET_WIN_TYPE: {
            call.text = type;
            // For this command data is the address of the caller's pointer; a null address is
            // accepted and just skips the store.
            auto** out = reinterpret_cast<HH_WINTYPE**>(data);
            std::lock_guard lock(g_mu);
            // A missing type name takes the same way out as an unknown one.
            auto it = type.empty() ? g_types.end() : g_types.find(Fold(type));
            if (it == g_types.end()) {
                call.failed = true;
                call.error = ERROR_NOT_FOUND;
                // Pushed directly, since Record would lock g_mu a second time. The miss is told by
                // the returned -1, not by the last error.
                g_calls.push_back(std::move(call));
                return reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
            }
            // The caller gets the stored record itself, not a copy. It lasts until
            // ClearServiceCalls empties g_types.
            if (out) *out = &it->second->wt;
            g_calls.push_back(std::move(call));
            return it->second->wt.hwndHelp;
        }
        case HH_SET_WIN_TYPE: {
            const auto* in = reinterpret_cast<const HH_WINTYPE*>(data);
            // A larger structure than ours is accepted, and its extra members are ignored. The
            // type name is required because it is the key of the record.
            if (!in || in->cbStruct < static_cast<int>(sizeof(HH_WINTYPE)) || !in->pszType) {
                Failed(call, ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            // Filled before g_mu is taken, so the string conversions do not hold up other threads.
            auto stored = std::make_unique<StoredType>();
            stored->wt = *in;
            stored->wt.cbStruct = sizeof(HH_WINTYPE);
            // The plain copy above brought along the caller's pointers, whose memory may be gone
            // after this call. They are cleared here, and the type and caption are pointed at our
            // own strings below.
            stored->wt.pszToc = stored->wt.pszIndex = stored->wt.pszFile = stored->wt.pszHome =
                nullptr;
            stored->wt.pszJump1 = stored->wt.pszJump2 = stored->wt.pszUrlJump1 =
                stored->wt.pszUrlJump2 = stored->wt.pszCustomTabs = nullptr;
            stored->wt.paInfoTypes = nullptr;
            // Strings are converted to wide first and from there to ANSI, so both forms exist
            // whichever one the caller passed.
            stored->typeW = HelpString(in->pszType, in->fUniCodeStrings);
            stored->captionW = HelpString(in->pszCaption, in->fUniCodeStrings);
            stored->typeA = WideToAnsi(stored->typeW);
            stored->captionA = WideToAnsi(stored->captionW);
            // Pointers are taken once the strings have their final text. Moving the unique_ptr
            // into the map later does not move the record, so they stay good.
            if (in->fUniCodeStrings) {
                stored->wt.pszType = stored->typeW.c_str();
                stored->wt.pszCaption = in->pszCaption ? stored->captionW.c_str() : nullptr;
            } else {
                stored->wt.pszType = stored->typeA.c_str();
                stored->wt.pszCaption = in->pszCaption ? stored->captionA.c_str() : nullptr;
            }
            test::HelpWindowType& info = stored->info;
            info.type = stored->typeW;
            info.caption = stored->captionW;
            info.validMembers = in->fsValidMembers;
            info.properties = in->fsWinProperties;
            info.styles = in->dwStyles;
            info.exStyles = in->dwExStyles;
            info.rect = in->rcWindowPos;
            info.showState = in->nShowState;
            info.caller = in->hwndCaller;
            call.text = stored->typeW;
            call.windowType = info;
            std::lock_guard lock(g_mu);
            // A type set again keeps its record, so a pointer handed out stays valid.
            auto& slot = g_types[Fold(stored->typeW)];
            // The new content goes into the old record member by member, for replacing the slot
            // would free the one that callers may hold.
            if (slot) {
                StoredType& old = *slot;
                old.typeA = stored->typeA;
                old.captionA = stored->captionA;
                old.typeW = stored->typeW;
                old.captionW = stored->captionW;
                old.info = stored->info;
                // Taken after the assignments, which may have moved the strings' buffers.
                const void* t = in->fUniCodeStrings ? static_cast<const void*>(old.typeW.c_str())
                                                    : old.typeA.c_str();
                const void* c = !in->pszCaption ? nullptr
                                : in->fUniCodeStrings
                                    ? static_cast<const void*>(old.captionW.c_str())
                                    : old.captionA.c_str();
                // This copies pointers into `stored`, which is freed on return, so the two lines
                // after it must replace them with pointers into the old record.
                old.wt = stored->wt;
                old.wt.pszType = t;
                old.wt.pszCaption = c;
            } else {
                slot = std::move(stored);
            }
            g_calls.push_back(std::move(call));
            return nullptr;
        }
        case HH_HELP_CONTEXT:
        case HH_DISPLAY_TOPIC: {
            // The help viewer would report a file it cannot open itself.
            if (!FileExists(path)) {
                Failed(call, ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            // The window shows the caption of the named type, or the path if there is no such type
            // or its caption is empty.
            std::u16string caption = path;
            {
                // The lock ends before the help window is touched: window calls can run window
                // procedures, which may call back into this code, and Record needs the lock
                // afterwards.
                std::lock_guard lock(g_mu);
                auto it = type.empty() ? g_types.end() : g_types.find(Fold(type));
                if (it != g_types.end() && !it->second->captionW.empty())
                    caption = it->second->captionW;
            }
            HWND shown = HelpWindow(caption);
            Record(std::move(call));
            return shown;
        }
        case HH_CLOSE_ALL:
            Record(std::move(call));
            return nullptr;
        default:
            Failed(call, ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

WINPLAT_API BOOL WinHelpW(HWND caller, LPCWSTR file, UINT command, ULONG_PTR data) {
    ServiceCall call;
    call.function = "WinHelpW";
    call.window = caller;
    call.file = Str(file);
    call.command = command;
    call.data = data;
    if (FailsOnRequest(call)) return FALSE;
    // HELP_QUIT needs no help file; other commands do.
    if (command != HELP_QUIT && !FileExists(call.file)) {
        Failed(call, ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    Record(std::move(call));
    return TRUE;
}

// ---- The shell ----

WINPLAT_API HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                    LPCWSTR directory, INT show) {
    (void)directory;
    ServiceCall call;
    call.function = "ShellExecuteW";
    call.window = owner;
    call.file = Str(file);
    call.text = Str(verb);
    call.parameters = Str(parameters);
    call.command = static_cast<UINT>(show);
    // An injected fault wins over the check for an empty file name. A file that does not exist is
    // not refused here.
    DWORD e = Faulted(call) ? call.error : (call.file.empty() ? SE_ERR_FNF : 0);
    if (e) {
        call.failed = true;
        call.error = e;
        Record(std::move(call));
        // The error itself is the return value, as ShellExecute reports failures by values of 32
        // or less, and the last error is left alone.
        return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(e));
    }
    Record(std::move(call));
    // A value above 32 means success; it is no real instance handle.
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
}

// ---- Themes ----

WINPLAT_API BOOL IsThemeActive(void) {
    ServiceCall call;
    call.function = "IsThemeActive";
    // A fault makes themes read as off, whatever the settings say, and the record is marked as
    // failed.
    BOOL on = !Faulted(call) && CurrentSettings().themes;
    call.data = static_cast<ULONG_PTR>(on);
    Record(std::move(call));
    return on;
}

namespace {
// The library is loaded by name ("UXTHEME.DLL"); HideModule makes it missing.
struct RegisterThemeExports {
    // The constructor of the static object below enters the export, so no other code has to call
    // for it.
    RegisterThemeExports() {
        RegisterSystemExport("uxtheme", "IsThemeActive", reinterpret_cast<void*>(&::IsThemeActive));
    }
} g_registerThemes;
}  // namespace

// ---- Activation contexts ----

WINPLAT_API HANDLE CreateActCtxW(PCACTCTXW actCtx) {
    ServiceCall call;
    call.function = "CreateActCtxW";
    if (FailsOnRequest(call)) return INVALID_HANDLE_VALUE;
    if (!actCtx || actCtx->cbSize < sizeof(ACTCTXW)) {
        Failed(call, ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (actCtx->dwFlags & ACTCTX_FLAG_HMODULE_VALID) {
        WCHAR name[MAX_PATH + 1] = {};
        // A null module is refused first, because GetModuleFileNameW would take it to mean the
        // program itself.
        if (!actCtx->hModule || !GetModuleFileNameW(actCtx->hModule, name, MAX_PATH + 1)) {
            Failed(call, ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        call.file = name;
    } else {
        // The source path counts only without a module; it must be an existing file, while a
        // module's name is not checked again.
        call.file = Str(actCtx->lpSource);
        if (!FileExists(call.file)) {
            Failed(call, ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (actCtx->dwFlags & ACTCTX_FLAG_RESOURCE_NAME_VALID) {
        // An integer resource is a number in the shape of a pointer and must not be read as a
        // string. Resource 24, for example, is recorded as "#24".
        if (IS_INTRESOURCE(actCtx->lpResourceName))
            call.text = u"#" + FromUtf8OrEmpty(std::to_string(
                                   reinterpret_cast<uintptr_t>(actCtx->lpResourceName)));
        else
            call.text = Str(actCtx->lpResourceName);
    }
    uintptr_t h;
    {
        std::lock_guard lock(g_mu);
        // Handles run 0xAC000004, 0xAC000008 and so on, apart from those of device notifications.
        h = 0xAC000000u + ++g_nextActCtx * 4;
        // The first reference is the creator's and is dropped by ReleaseActCtx.
        g_actCtx[h] = 1;
    }
    call.data = h;
    Record(std::move(call));
    return reinterpret_cast<HANDLE>(h);
}

WINPLAT_API BOOL ActivateActCtx(HANDLE actCtx, ULONG_PTR* cookie) {
    ServiceCall call;
    call.function = "ActivateActCtx";
    call.data = reinterpret_cast<uintptr_t>(actCtx);
    if (FailsOnRequest(call)) return FALSE;
    if (!cookie) {
        Failed(call, ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uintptr_t ctx = reinterpret_cast<uintptr_t>(actCtx);
    {
        std::lock_guard lock(g_mu);
        // A null context is the process default, always there.
        if (ctx) {
            auto it = g_actCtx.find(ctx);
            if (it == g_actCtx.end()) {
                // Recorded by hand, since Failed would lock g_mu again.
                call.failed = true;
                call.error = ERROR_INVALID_HANDLE;
                SetLastError(ERROR_INVALID_HANDLE);
                g_calls.push_back(std::move(call));
                return FALSE;
            }
            // The activation holds a reference of its own, so the caller may release the context
            // while it is still active.
            ++it->second;
        }
        *cookie = ++g_nextCookie;
        g_calls.push_back(std::move(call));
    }
    // Done after the lock ends, as the stack belongs to this thread. Cookies come from one counter
    // for the process, so two threads do not get the same one.
    ThreadActivations().push_back({*cookie, ctx});
    return TRUE;
}

WINPLAT_API BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie) {
    ServiceCall call;
    call.function = "DeactivateActCtx";
    call.data = cookie;
    // Searches the calling thread's stack alone: a cookie that another thread received is not
    // found, and end() stands for that.
    auto it = ThreadActivations().end();
    for (auto a = ThreadActivations().begin(); a != ThreadActivations().end(); ++a)
        if (a->cookie == cookie) it = a;
    if (it == ThreadActivations().end()) {
        Failed(call, ERROR_SXS_INVALID_DEACTIVATION);
        return FALSE;
    }
    // Activations end in reverse order, unless the caller forces the ones
    // above to end with it.
    if (it + 1 != ThreadActivations().end() &&
        !(flags & DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION)) {
        // With cookies 1, 2 and 3 active, ending 2 without the flag fails here and leaves all
        // three active.
        Failed(call, ERROR_SXS_EARLY_DEACTIVATION);
        return FALSE;
    }
    std::lock_guard lock(g_mu);
    // Drops the reference of the activation and of those above it. Forcing 2 out of 1, 2 and 3
    // ends 2 and 3 and leaves 1. A default context has nothing to drop.
    for (auto a = it; a != ThreadActivations().end(); ++a)
        if (a->ctx) ReleaseRef(a->ctx);
    ThreadActivations().erase(it, ThreadActivations().end());
    g_calls.push_back(std::move(call));
    return TRUE;
}

WINPLAT_API void ReleaseActCtx(HANDLE actCtx) {
    ServiceCall call;
    call.function = "ReleaseActCtx";
    call.data = reinterpret_cast<uintptr_t>(actCtx);
    std::lock_guard lock(g_mu);
    // Gives up the creator's reference. Null and the failure value of CreateActCtxW hold none, and
    // are just recorded.
    if (actCtx && actCtx != INVALID_HANDLE_VALUE) ReleaseRef(reinterpret_cast<uintptr_t>(actCtx));
    g_calls.push_back(std::move(call));
}

// ---- Device notifications ----

WINPLAT_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
    return Register(recipient, filter, flags, false);
}

WINPLAT_API HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    return Register(recipient, filter, flags, true);
}

WINPLAT_API BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    ServiceCall call;
    call.function = "UnregisterDeviceNotification";
    call.data = reinterpret_cast<uintptr_t>(handle);
    std::lock_guard lock(g_mu);
    auto it = g_devnotify.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_devnotify.end()) {
        call.failed = true;
        call.error = ERROR_INVALID_HANDLE;
        SetLastError(ERROR_INVALID_HANDLE);
        g_calls.push_back(std::move(call));
        return FALSE;
    }
    // Read before the erase, which ends the entry.
    call.window = it->second.hwnd;
    g_devnotify.erase(it);
    g_calls.push_back(std::move(call));
    return TRUE;
}

// ---- WOW64 file-system redirection ----
// The sandbox has one system folder, so nothing is redirected either way: the
// switches are recorded, and fail as Windows' do in a process that does not
// run under WOW64 (the setting wow64).

WINPLAT_API BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue) {
    ServiceCall call;
    call.function = "Wow64DisableWow64FsRedirection";
    if (FailsOnRequest(call)) return FALSE;
    // Checked before the wow64 setting, so a null pointer gives ERROR_INVALID_PARAMETER in either
    // kind of process.
    if (!oldValue) {
        Failed(call, ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!CurrentSettings().wow64) {
        Failed(call, ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // The value Windows hands back is opaque to the caller: one it can give
    // to the revert call.
    *oldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x1));
    call.data = 1;
    Record(std::move(call));
    return TRUE;
}

WINPLAT_API BOOL Wow64RevertWow64FsRedirection(PVOID oldValue) {
    ServiceCall call;
    call.function = "Wow64RevertWow64FsRedirection";
    // The value is recorded but not compared with the one that the disable call gave.
    call.data = reinterpret_cast<uintptr_t>(oldValue);
    if (FailsOnRequest(call)) return FALSE;
    if (!CurrentSettings().wow64) {
        Failed(call, ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    Record(std::move(call));
    return TRUE;
}

// ---- The INF copy ----

WINPLAT_API BOOL SetupCopyOEMInfA(LPCSTR sourceInf, LPCSTR mediaLocation, DWORD mediaType,
                                  DWORD copyStyle, LPSTR destination, DWORD destinationSize,
                                  DWORD* requiredSize, LPSTR* destinationComponent) {
    ServiceCall call;
    call.function = "SetupCopyOEMInfA";
    call.file = sourceInf ? AnsiToWide(sourceInf) : u"";
    call.parameters = mediaLocation ? AnsiToWide(mediaLocation) : u"";
    call.command = mediaType;
    if (FailsOnRequest(call)) return FALSE;
    // No copy style is supported, so a nonzero one is refused, as is a size without a buffer.
    if (!sourceInf || mediaType > SPOST_URL || copyStyle != 0 ||
        (destinationSize && !destination)) {
        Failed(call, ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sandbox::HostPath src;
    // From here the first error stands: later steps are skipped once err is set, and the single
    // check below reports it.
    DWORD err = sandbox::Resolve(call.file, src);
    if (!err && (!src.exists || src.isDir)) err = ERROR_FILE_NOT_FOUND;
    std::string bytes;
    // The source is read whole, so that its bytes can be compared with the copies already in the
    // folder.
    if (!err && !sandbox::ReadWholeFile(src.host, bytes)) err = ERROR_ACCESS_DENIED;
    std::u16string infDir = sandbox::WindowsFolder() + u"\\inf";
    sandbox::HostPath dir;
    if (!err && !sandbox::EnsureFolder(infDir)) err = ERROR_PATH_NOT_FOUND;
    if (!err) err = sandbox::Resolve(infDir, dir);
    if (err) {
        Failed(call, err);
        return FALSE;
    }
    // The copy already there with the same bytes is the answer; otherwise
    // the first free oem<N>.inf.
    std::u16string found;
    std::vector<bool> taken;
    std::error_code ec;
    // The error_code form keeps a folder that cannot be opened from throwing; the loop then sees
    // no entries.
    for (const auto& entry : std::filesystem::directory_iterator(dir.host, ec)) {
        std::string name = entry.path().filename().string();
        unsigned n = 0;
        char tail[8] = {};
        // The shortest name that fits is "oem0.inf", 8 characters. "oem12.inf" gives n = 12 and
        // the tail ".inf"; "oem12.info" is passed over for its tail. The limit on n bounds the
        // size of `taken`.
        if (name.size() < 8 || strncasecmp(name.c_str(), "oem", 3) != 0 ||
            sscanf(name.c_str() + 3, "%u%7s", &n, tail) != 2 || strcasecmp(tail, ".inf") != 0 ||
            n > 99999)
            continue;
        // Indexed by the file's number and grown as needed. It is filled on even after a match is
        // found.
        if (taken.size() <= n) taken.resize(n + 1);
        taken[n] = true;
        std::string other;
        if (found.empty() && sandbox::ReadWholeFile(entry.path().string(), other) && other == bytes)
            found = infDir + u"\\" + FromUtf8OrEmpty(name);
    }
    bool copy = found.empty();
    if (copy) {
        // With oem0, oem1 and oem3 present, `taken` has 4 entries and the loop stops at 2. Without
        // a gap it stops at the size, the next new number.
        size_t n = 0;
        while (n < taken.size() && taken[n]) ++n;
        found = infDir + u"\\oem" + FromUtf8OrEmpty(std::to_string(n)) + u".inf";
    }
    std::string destA = WideToAnsi(found);
    call.text = found;
    // The size counts the terminator and is set before the buffer is checked, so a caller whose
    // buffer is too small learns what to bring.
    if (requiredSize) *requiredSize = static_cast<DWORD>(destA.size() + 1);
    // Comes before the copy, so a call that fails here leaves no new file behind. A null
    // destination passes, and the copy is still made.
    if (destination && destinationSize < destA.size() + 1) {
        Failed(call, ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // TRUE makes the copy fail rather than overwrite a file that appeared under this name since
    // the scan.
    if (copy && !CopyFileW(call.file.c_str(), found.c_str(), TRUE)) {
        Failed(call, GetLastError());
        return FALSE;
    }
    if (destination) {
        memcpy(destination, destA.c_str(), destA.size() + 1);
        // Points into the caller's buffer, just behind the last backslash, at a name such as
        // "oem2.inf". It is left unset without a buffer.
        if (destinationComponent) *destinationComponent = destination + destA.rfind('\\') + 1;
    }
    Record(std::move(call));
    return TRUE;
}

// ---- The test surface ----

namespace winplat::test {

// Returns a copy taken under the lock, so later calls do not change what the test is looking at.
std::vector<ServiceCall> ServiceCalls() {
    std::lock_guard lock(g_mu);
    return g_calls;
}

// Also forgets the help window types, which ends the pointers that HH_GET_WIN_TYPE gave out.
// Activation contexts and device registrations stay, as do the counters.
void ClearServiceCalls() {
    {
        std::lock_guard lock(g_mu);
        g_calls.clear();
        g_types.clear();
    }
    // Outside the lock, because destroying a window runs its procedure. The variable is per
    // thread, so this reaches the calling thread's window alone.
    if (t_helpWindow && IsWindow(t_helpWindow)) DestroyWindow(t_helpWindow);
    t_helpWindow = nullptr;
}

// Returns how many windows were sent the message, or -1 for an action it does not know; 0 means
// that no window was there to receive it.
int DeviceAction(const std::string& action) {
    // GUID_DEVINTERFACE_USB_DEVICE
    static constexpr GUID kUsbDevice = {
        0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
    static const char16_t kPrinterDevice[] =
        u"\\\\?\\USB#VID_0000&PID_0000#PRINTER#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    if (action == "nodes") return BroadcastDeviceChange(DBT_DEVNODES_CHANGED);
    if (action == "arrival" || action == "removal") {
        WPARAM event = action == "arrival" ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
        // With the Windows 9x platform set, no interface class is passed, so the event goes to
        // top-level windows rather than to registrations.
        if (CurrentSettings().os.platform == VER_PLATFORM_WIN32_WINDOWS)
            return BroadcastDeviceChange(event);
        return BroadcastDeviceChange(event, &kUsbDevice, kPrinterDevice);
    }
    if (action == "devmode") {
        // The windows are gathered before the first send, since a procedure may create, destroy or
        // reorder windows and so upset the walk. Each is checked again before its turn.
        std::vector<HWND> targets;
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (user::OwnedByThisThread(w)) targets.push_back(w);
        int reached = 0;
        for (HWND w : targets) {
            if (!IsWindow(w)) continue;
            SendMessageW(w, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(u""));
            ++reached;
        }
        return reached;
    }
    return -1;
}

// With an interface class it reaches the registrations that match it; without one, the top-level
// windows. Either way just windows of the calling thread get the message, and the number of
// messages sent is returned.
int BroadcastDeviceChange(WPARAM event, const GUID* interfaceClass,
                          const std::u16string& deviceName) {
    struct Target {
        HWND hwnd;
        bool ansi;
    };
    std::vector<Target> targets;
    if (interfaceClass) {
        // Held only while the targets are copied: a window procedure may register or unregister
        // during the send, which takes g_mu and changes the map. A window with two matching
        // registrations is listed twice and gets two messages.
        std::lock_guard lock(g_mu);
        for (const auto& [h, reg] : g_devnotify)
            if (reg.allClasses || memcmp(&reg.cls, interfaceClass, sizeof(GUID)) == 0)
                targets.push_back({reg.hwnd, reg.ansi});
    } else {
        for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            targets.push_back({w, false});
    }
    int reached = 0;
    for (const Target& t : targets) {
        // An earlier procedure may have destroyed this window, so it is checked just before its
        // own send.
        if (!IsWindow(t.hwnd) || !user::OwnedByThisThread(t.hwnd)) continue;
        // The record is built per window: a procedure may write into it.
        std::vector<uint32_t> record;
        DEV_BROADCAST_DEVNODE devnode{sizeof(DEV_BROADCAST_DEVNODE), DBT_DEVTYP_DEVNODE, 0, 0};
        LPARAM lParam = 0;
        if (interfaceClass) {
            size_t head = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
            std::string nameA = WideToAnsi(deviceName);
            // The name is counted with its terminator, in the target's encoding. With 28 bytes in
            // front, a name of 5 ASCII characters takes 28 + 6 = 34 bytes, rounded up to 36, in
            // ANSI, and 28 + 12 = 40 in wide form.
            size_t bytes = head + (t.ansi ? nameA.size() + 1 : (deviceName.size() + 1) * 2);
            bytes = (bytes + 3) / 4 * 4;
            bytes = std::max(bytes, sizeof(DEV_BROADCAST_DEVICEINTERFACE_A));
            // Elements of 4 bytes give the record the alignment its DWORD members need, which is
            // why the size was rounded to a multiple of 4.
            record.assign(bytes / 4, 0);
            auto* hdr = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(record.data());
            hdr->dbcc_size = static_cast<DWORD>(bytes);
            hdr->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            hdr->dbcc_classguid = *interfaceClass;
            auto* name = reinterpret_cast<unsigned char*>(record.data()) + head;
            if (t.ansi)
                memcpy(name, nameA.c_str(), nameA.size() + 1);
            else
                memcpy(name, deviceName.c_str(), (deviceName.size() + 1) * 2);
            lParam = reinterpret_cast<LPARAM>(record.data());
        } else if (event != DBT_DEVNODES_CHANGED) {
            // Arrival and removal without a class carry a bare device-node record;
            // DBT_DEVNODES_CHANGED has no data, and lParam stays 0.
            lParam = reinterpret_cast<LPARAM>(&devnode);
        }
        // The send returns after the procedure has run, so the local records live long enough. A
        // procedure that wants to keep the data must copy it.
        SendMessageW(t.hwnd, WM_DEVICECHANGE, event, lParam);
        ++reached;
    }
    return reached;
}

}  // namespace winplat::test
