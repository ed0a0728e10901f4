// Run-time classes and the module state.
#include <cstring>

#include "afx.h"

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
