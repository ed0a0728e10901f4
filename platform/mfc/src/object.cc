// Run-time classes, the module state and the module's entry point (here,
// with what every user of the library links, so that every module has it).
#include <cstring>

#include "afxwin.h"

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr,
                                             nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

// --- Module state ------------------------------------------------------------------
// Symbols of this library are hidden, so each module that links it has its
// own static state and its own current-state pointer per thread.

namespace {
AFX_MODULE_STATE g_moduleState;
thread_local AFX_MODULE_STATE* t_current = nullptr;
}  // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return &g_moduleState;
}
AFX_MODULE_STATE* AfxGetModuleState() {
    return t_current ? t_current : &g_moduleState;
}
HINSTANCE AfxGetInstanceHandle() {
    return AfxGetModuleState()->m_hCurrentInstanceHandle;
}
HINSTANCE AfxGetResourceHandle() {
    return AfxGetModuleState()->m_hCurrentResourceHandle;
}
void AfxSetResourceHandle(HINSTANCE module) {
    AfxGetModuleState()->m_hCurrentResourceHandle = module;
}
CWinApp* AfxGetApp() {
    return AfxGetModuleState()->m_pCurrentWinApp;
}
LPCWSTR AfxGetAppName() {
    return AfxGetModuleState()->m_lpszCurrentAppName;
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : previous_(t_current) {
    t_current = state;
}
AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() {
    t_current = previous_;
}

// --- The module's start and end -------------------------------------------------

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
// own DllMain and call AfxDllMain from it.
extern "C" __attribute__((visibility("default"), weak)) BOOL DllMain(HMODULE module, DWORD reason,
                                                                     LPVOID reserved) {
    return AfxDllMain(module, reason, reserved);
}
