// The screen, its work area, frame metrics and system colours. The screen's
// size and the task bar's height come from the platform settings; the rest are
// the classic look's fixed values, which dialog layouts were measured against.
#include "internal.h"
#include "internal/settings.h"

using namespace winplat;

// Answers size and colour queries from fixed values and from settings read afresh on each call.
// The work area is the screen less the task bar's height, and both the metrics and the work-area
// query derive it by the same subtraction, so the two must change together. Colours come from a
// constant table and depend on no setting.
WINPLAT_API int GetSystemMetrics(int index) {
    Settings s = CurrentSettings();
    int workHeight = s.screenHeight - s.taskbarHeight;
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return s.screenWidth;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return s.screenHeight;
        case SM_CXFULLSCREEN:
            return s.screenWidth;
        case SM_CYFULLSCREEN:
            // The work height less one caption, the same 19 that SM_CYCAPTION reports.
            return workHeight - 19;
        case SM_CXMAXIMIZED:
            // A maximized window's 4-pixel frame overhangs both sides, so a 1024-wide screen gives
            // 1032.
            return s.screenWidth + 2 * 4;
        case SM_CYMAXIMIZED:
            return workHeight + 2 * 4;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 16;
        case SM_CYCAPTION:
            return 19;
        case SM_CXBORDER:
        case SM_CYBORDER:
        case SM_CMONITORS:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CYMENU:
            return 19;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return 18;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
    }
    // An unlisted index gives 0 and leaves the last error alone.
    return 0;
}

// SPI_GETWORKAREA is the only action answered; others fail with ERROR_INVALID_PARAMETER.
WINPLAT_API BOOL SystemParametersInfoW(UINT action, UINT, PVOID data, UINT) {
    if (action == SPI_GETWORKAREA) {
        if (!data) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The rectangle starts at 0,0 and loses height only, which puts the task bar at the
        // bottom: 768 less 28 leaves a bottom of 740.
        Settings s = CurrentSettings();
        *static_cast<RECT*>(data) = {0, 0, s.screenWidth, s.screenHeight - s.taskbarHeight};
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// The index is the position in the table, so the entries must stay in COLOR_ order.
WINPLAT_API DWORD GetSysColor(int index) {
    // The classic scheme, COLOR_SCROLLBAR through COLOR_INFOBK.
    static const COLORREF kColors[] = {
        RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
        RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
        RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
        RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
        RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
        RGB(255, 255, 225)};
    // The 25 entries cover 0 to 24. Anything else gives 0, which a caller can't tell from black.
    if (index < 0 || static_cast<size_t>(index) >= sizeof kColors / sizeof kColors[0]) return 0;
    return kColors[index];
}
