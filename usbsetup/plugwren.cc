// The USB connection setup library: an installer loads it while it installs
// the driver for a printer on a USB cable, copies the driver's INF file into
// the system's INF store through it, and shows its dialog, which asks the
// user to plug the printer in and waits until the system reports it. While
// the dialog waits the system's driver-search order is set to 2, and set back
// afterwards.
#include <cstring>

#include "usbsetup/usb_connect.h"
#include "winplat/dbt.h"
#include "winplat/setupapi.h"
#include "winplat/windows.h"

using namespace plugwren;

namespace {

constexpr int kDialogId = 101;
constexpr int kBackId = 1000;
constexpr int kNextId = 1001;
constexpr int kHeaderId = 52;
constexpr int kInstructionId = 702;
constexpr int kSecondLineId = 752;
constexpr int kPictureX = 120, kPictureY = 120;

const char kDriverSearchingKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DriverSearching";
const char kSearchOrderValue[] = "SearchOrderConfig";
constexpr DWORD kSearchWhileWaiting = 2;

// GUID_DEVINTERFACE_USB_DEVICE
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// One set per process: the library has one dialog at a time.
HMODULE g_module = nullptr;
int g_modelCode = 0;
int g_nextEnabled = 0;
int g_osCode = 0;
HDEVNOTIFY g_notification = nullptr;
int g_eventCount = 0;
bool g_isWow64Bound = false;
BOOL(WINAPI* g_isWow64Process)(HANDLE, BOOL*) = nullptr;

int GetInstallerOsCode() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return kOsWin95;
    return InstallerOsCode(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion,
                           info.dwBuildNumber);
}

// IsWow64Process is missing from systems before XP SP2: bound by name.
void BindIsWow64Process() {
    if (g_isWow64Bound) return;
    g_isWow64Bound = true;
    if (HMODULE kernel = GetModuleHandleA("kernel32"))
        g_isWow64Process = reinterpret_cast<BOOL(WINAPI*)(HANDLE, BOOL*)>(
            GetProcAddress(kernel, "IsWow64Process"));
}

int IsRunningUnderWow64() {
    BindIsWow64Process();
    BOOL wow64 = FALSE;
    if (!g_isWow64Process || !g_isWow64Process(GetCurrentProcess(), &wow64)) return 0;
    return wow64 ? 1 : 0;
}

// The file-system redirection switches of a 32-bit process on a 64-bit
// system, bound by name: older systems have none.
struct Redirection {
    BOOL(WINAPI* disable)(PVOID*) = nullptr;
    BOOL(WINAPI* revert)(PVOID) = nullptr;
    PVOID old = nullptr;
    bool off = false;

    bool Bind() {
        HMODULE kernel = GetModuleHandleA("kernel32");
        if (!kernel) return false;
        disable = reinterpret_cast<BOOL(WINAPI*)(PVOID*)>(
            GetProcAddress(kernel, "Wow64DisableWow64FsRedirection"));
        revert = reinterpret_cast<BOOL(WINAPI*)(PVOID)>(
            GetProcAddress(kernel, "Wow64RevertWow64FsRedirection"));
        return disable && revert;
    }
    void TurnOff() { off = disable(&old) != FALSE; }
    void TurnBack() {
        if (off) revert(old);
        off = false;
    }
};

// The driver-search order as a 4-byte REG_DWORD; anything else (missing,
// another type or size) is not ours to touch.
bool ReadSearchOrder(HKEY key, DWORD& value) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, kSearchOrderValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_DWORD || size != sizeof(DWORD)) return false;
    DWORD read = 0;
    size = sizeof read;
    if (RegQueryValueExA(key, kSearchOrderValue, nullptr, &type, reinterpret_cast<BYTE*>(&read),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD))
        return false;
    value = read;
    return true;
}

void WriteSearchOrder(HKEY key, DWORD value) {
    RegSetValueExA(key, kSearchOrderValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
}

HFONT CreateDialogFont(int height) {
    return CreateFontA(height, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                       FF_ROMAN | VARIABLE_PITCH, "Arial");
}

// Draws one bitmap resource at the picture's place with a raster operation.
void DrawBitmap(HDC dc, HDC memory, int id, DWORD rop) {
    HBITMAP bitmap = LoadBitmapA(g_module, MAKEINTRESOURCEA(id));
    if (!bitmap) return;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, kPictureX, kPictureY, info.bmWidth, info.bmHeight, memory, 0, 0, rop);
    SelectObject(memory, old);
    DeleteObject(bitmap);
}

// Draws over what the window system paints itself: the dialog's background
// is erased and the header control has painted its own text before the
// drawing goes on top, or the paints that follow in the window system's
// order (the dialog's erase, then each control's own) would wipe it.
void PaintUsbDialog(HWND dialog) {
    PAINTSTRUCT ps{};
    HDC dialogDc = BeginPaint(dialog, &ps);

    // The header: a white band with the dialog's title in the dialog font.
    if (HWND header = GetDlgItem(dialog, kHeaderId)) {
        UpdateWindow(header);
        HDC dc = GetDC(header);
        if (dc) {
            RECT client{};
            GetClientRect(header, &client);
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(0, 0, 0));
            HFONT font = CreateDialogFont(-MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72));
            HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
            static const char kTitle[] = "Drucker mit dem PC verbinden";
            TextOutA(dc, 10, 10, kTitle, static_cast<int>(sizeof kTitle - 1));
            // Each paint makes the font afresh: it goes with the paint.
            if (font) {
                SelectObject(dc, oldFont);
                DeleteObject(font);
            }
            ReleaseDC(header, dc);
        }
    }

    // The texts (Windows-1252).
    SetDlgItemTextA(dialog, kNextId, "&Weiter >");
    SetDlgItemTextA(dialog, kBackId,
                    "< &Zur\xFC"
                    "ck");
    SetDlgItemTextA(dialog, IDCANCEL, "Abbrechen");
    SetDlgItemTextA(dialog, kInstructionId,
                    "Verbinden Sie den Drucker \xFC"
                    "ber ein USB-Kabel mit dem PC, um mit der Plug&&Play-Installation "
                    "beginnen zu k\xF6nnen.");
    SetDlgItemTextA(dialog, kSecondLineId, "");

    // The printer: its mask, then the picture into the hole.
    PrinterPicture picture = PictureForModel(g_modelCode);
    if (dialogDc) {
        if (HDC memory = CreateCompatibleDC(dialogDc)) {
            DrawBitmap(dialogDc, memory, picture.mask, MERGEPAINT);
            DrawBitmap(dialogDc, memory, picture.picture, SRCAND);
            DeleteDC(memory);
        }
    }
    EndPaint(dialog, &ps);
}

BOOL OnUsbDialogInit(HWND dialog) {
    if (g_nextEnabled == 1) EnableWindow(GetDlgItem(dialog, kNextId), TRUE);
    if (g_osCode != kOsWin98Me) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kUsbDeviceInterface;
        // Without it the dialog still ends by hand and by node changes.
        g_notification = RegisterDeviceNotificationA(dialog, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    return FALSE;
}

void OnUsbDialogCommand(HWND dialog, int id) {
    switch (id) {
        case IDCANCEL:
            EndDialog(dialog, kCancel);
            break;
        case kBackId:
            EndDialog(dialog, kBack);
            break;
        case kNextId:
            EndDialog(dialog, kNext);
            break;
        default:
            break;
    }
}

INT_PTR CALLBACK UsbConnectDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            return OnUsbDialogInit(dialog);
        case WM_COMMAND:
            OnUsbDialogCommand(dialog, LOWORD(wParam));
            return TRUE;
        case WM_DEVICECHANGE:
            if (int result = DeviceEventResult(g_osCode, wParam, g_eventCount))
                EndDialog(dialog, result);
            return TRUE;
        case WM_DEVMODECHANGE:
            if (int result = DevmodeChangeResult(g_osCode)) EndDialog(dialog, result);
            return TRUE;
        case WM_PAINT:
            PaintUsbDialog(dialog);
            return FALSE;
        case WM_DESTROY:
            if (g_notification) {
                UnregisterDeviceNotification(g_notification);
                g_notification = nullptr;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

DRV_EXPORT BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = module;
    return TRUE;
}

DRV_EXPORT BOOL _SetupCopyOEMInf(const char* infPath) {
    return SetupCopyOEMInfA(infPath, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr);
}

DRV_EXPORT INT_PTR CustomDialogForUSB(HWND parent, int modelCode, int nextEnabled) {
    g_modelCode = modelCode;
    g_osCode = GetInstallerOsCode();
    g_nextEnabled = nextEnabled;
    // Every dialog counts its own events: a count left by an earlier dialog
    // would end this one early, or never.
    g_eventCount = 0;

    REGSAM access = KEY_ALL_ACCESS;
    Redirection redirection;
    bool redirected = false;
    if (IsRunningUnderWow64() == 1 && redirection.Bind()) {
        redirection.TurnOff();
        if (redirection.off) {
            redirected = true;
            access |= KEY_WOW64_64KEY;
        }
    }

    DWORD oldOrder = 0;
    bool changed = false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverSearchingKey, 0, access, &key) == ERROR_SUCCESS) {
        if (ReadSearchOrder(key, oldOrder)) {
            WriteSearchOrder(key, kSearchWhileWaiting);
            changed = true;
        }
        RegCloseKey(key);
    }
    if (redirected) redirection.TurnBack();

    INT_PTR result =
        DialogBoxParamA(g_module, MAKEINTRESOURCEA(kDialogId), parent, UsbConnectDialogProc, 0);

    if (redirected) redirection.TurnOff();
    if (changed &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverSearchingKey, 0, access, &key) == ERROR_SUCCESS) {
        DWORD size = 0;
        if (RegQueryValueExA(key, kSearchOrderValue, nullptr, nullptr, nullptr, &size) ==
            ERROR_SUCCESS)
            WriteSearchOrder(key, oldOrder);
        RegCloseKey(key);
    }
    redirection.TurnBack();
    return result;
}

DRV_EXPORT int RemoveUsbPrn(int, int) {
    return 0;
}
