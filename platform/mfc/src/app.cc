// The application object and the module's entry point.
#include "afxwin.h"

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

CWinApp::CWinApp(LPCWSTR appName) {
    if (appName) name_ = appName;
    m_pszAppName = appName ? name_.GetString() : nullptr;
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    state->m_pCurrentWinApp = this;
    state->m_lpszCurrentAppName = m_pszAppName;
}

CWinApp::~CWinApp() {
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    if (state->m_pCurrentWinApp == this) {
        state->m_pCurrentWinApp = nullptr;
        state->m_lpszCurrentAppName = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}
int CWinApp::ExitInstance() {
    return 0;
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
    return ::MessageBoxW(::GetActiveWindow(), text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT textId, UINT type, UINT) {
    CString text;
    text.LoadString(textId);
    return AfxMessageBox(text, type);
}

namespace {
void BindModule(AFX_MODULE_STATE* state, HINSTANCE instance) {
    state->m_hCurrentInstanceHandle = instance;
    state->m_hCurrentResourceHandle = instance;
    if (CWinApp* app = state->m_pCurrentWinApp) {
        app->m_hInstance = instance;
        if (!state->m_lpszCurrentAppName) state->m_lpszCurrentAppName = app->m_pszAppName;
    }
}
}  // namespace

BOOL AfxWinInit(HINSTANCE instance) {
    BindModule(AfxGetStaticModuleState(), instance);
    return TRUE;
}

BOOL AfxDllMain(HMODULE module, DWORD reason, LPVOID) {
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    AFX_MANAGE_STATE(state);
    if (reason == DLL_PROCESS_ATTACH) {
        state->m_bDLL = TRUE;
        BindModule(state, module);
        CWinApp* app = state->m_pCurrentWinApp;
        if (app && !app->InitInstance()) {
            // A refused start still ends the application.
            app->ExitInstance();
            return FALSE;
        }
    } else if (reason == DLL_PROCESS_DETACH) {
        if (CWinApp* app = state->m_pCurrentWinApp) app->ExitInstance();
    }
    return TRUE;
}

// The entry point the loader calls; weak, so that a module may write its
// own DllMain and call AfxDllMain from it. It comes with the application
// object, so a module without one is not given an entry point.
extern "C" __attribute__((visibility("default"), weak)) BOOL DllMain(HMODULE module, DWORD reason,
                                                                     LPVOID reserved) {
    return AfxDllMain(module, reason, reserved);
}
