// A configuration library for the GDI tests: it records the document events
// GDI sends it, answers -1 for one event when told to, hands out a DEVMODE of
// its own at CREATEDCPRE and RESETDCPRE and spoils it at the matching POST
// event (as a library that frees it would), and refuses finished jobs on
// demand.
#include <algorithm>
#include <cstring>
#include <vector>

#include "testcfg.h"
#include "winplat/winddiui.h"

namespace {

TestCfgControl g_control{};
std::vector<TestCfgEvent> g_events;
alignas(8) BYTE g_block[2048];

// Hands out a copy of `dm` with the copies the test asked for.
void HandOut(const DEVMODEW* dm, ULONG cbOut, PVOID pvOut) {
    if (!g_control.handOutCopies || !dm || !pvOut || cbOut < sizeof(DEVMODEW*)) return;
    const size_t n = std::min<size_t>(sizeof g_block, size_t(dm->dmSize) + dm->dmDriverExtra);
    std::memcpy(g_block, dm, n);
    reinterpret_cast<DEVMODEW*>(g_block)->dmCopies = g_control.handOutCopies;
    *static_cast<DEVMODEW**>(pvOut) = reinterpret_cast<DEVMODEW*>(g_block);
}

}  // namespace

DRV_EXPORT INT DrvDocumentEvent(HANDLE, HDC hdc, INT event, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                PVOID pvOut) {
    TestCfgEvent e{event, hdc != nullptr, cbIn, 0, {}, 0};
    switch (event) {
        case DOCUMENTEVENT_CREATEDCPRE: {
            DEVMODEW* dm = pvIn ? static_cast<DOCEVENT_CREATEDCPRE*>(pvIn)->pdm : nullptr;
            if (dm && g_control.writeInput) dm->dmCopies = 99;
            if (g_control.failEvent != event) HandOut(dm, cbOut, pvOut);
            break;
        }
        case DOCUMENTEVENT_RESETDCPRE:
            if (g_control.failEvent != event && pvIn)
                HandOut(*static_cast<DEVMODEW**>(pvIn), cbOut, pvOut);
            break;
        case DOCUMENTEVENT_CREATEDCPOST:
        case DOCUMENTEVENT_RESETDCPOST:
            if (pvIn && *static_cast<DEVMODEW**>(pvIn) == reinterpret_cast<DEVMODEW*>(g_block)) {
                e.ownBlock = 1;
                std::memset(g_block, 0xEE, sizeof g_block);
            }
            break;
        case DOCUMENTEVENT_STARTDOCPRE:
            if (pvIn && cbIn >= sizeof(DOCINFOW)) {
                const WCHAR* name = static_cast<DOCINFOW*>(pvIn)->lpszDocName;
                for (size_t i = 0; name && name[i] && i + 1 < 32; ++i) e.doc[i] = name[i];
            }
            break;
        case DOCUMENTEVENT_STARTDOCPOST:
            if (pvIn && cbIn >= sizeof(LONG)) e.jobId = *static_cast<LONG*>(pvIn);
            break;
        default:
            break;
    }
    g_events.push_back(e);
    return event == g_control.failEvent ? DOCUMENTEVENT_FAILURE : DOCUMENTEVENT_SUCCESS;
}

DRV_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) {
    ++g_control.queries;
    g_control.queriedCopies = info->pDevMode ? info->pDevMode->dmCopies : -1;
    if (!g_control.refuseJobs) return TRUE;
    DWORD n = 0;
    while (g_control.refusal[n] && n + 1 < info->cchErrorString) {
        info->pszErrorString[n] = g_control.refusal[n];
        ++n;
    }
    if (info->cchErrorString) info->pszErrorString[n] = 0;
    info->cchNeeded = n + 1;
    return FALSE;
}

DRV_EXPORT TestCfgControl* TestCfgControlGet() {
    return &g_control;
}

DRV_EXPORT const TestCfgEvent* TestCfgEvents(ULONG* count) {
    *count = static_cast<ULONG>(g_events.size());
    return g_events.data();
}

DRV_EXPORT void TestCfgReset() {
    g_control = TestCfgControl{};
    g_events.clear();
}
