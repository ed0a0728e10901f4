// The application object and the module's entry point.
#include "afxwin.h"

// The constructor registers the application object and its name in the module state, and the
// destructor withdraws them. Both message-box overloads end in one call owned by the active
// window.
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
    // Another application object may have registered itself since; its entry must survive this
    // destructor.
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
