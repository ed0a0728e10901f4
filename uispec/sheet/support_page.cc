/*
 * Runs the page that shows the driver's version, its files, the model's logo and the web links.
 * Initialisation reads the model's addresses, creates the cursor and brushes, and fits the logo,
 * which also moves the controls beside it. The status address is rebuilt from the port on each
 * activation. Clicks on the web links all end in one opener that accepts only http and https
 * addresses. The drawing, cursor and colour handlers use the page's own objects, which live until
 * the destructor.
 */
#include "support_page.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "text.h"
#include "text_format.h"
#include "uispec/src/model_answer.h"
#include "uispec/src/device_config.h"
#include "uispec/src/printer_access.h"
#include "winplat/shellapi.h"
#include "winplat/winver.h"

using uispec::UiSessionContext;

namespace {

enum : int {
    kLogo = 911,
    kVersionText = 912,
    kStrip = 913,
    kFileList = 914,
    kStatusPage = 915,
    kDownload = 916,
    kContacts = 917,
    kStatusNote = 918,
};
constexpr WORD kVersionIniIndex = 7;
// Caps the length of both the model's web addresses and the status address.
constexpr int kAddressRoom = 300;

std::u16string Wide(const std::string& ansi) {
    CString w;
    AnsiToCString(w, ansi.c_str());
    return std::u16string(w.GetString());
}

std::string ModelText(const uispec::ModelBinding* b, WORD id) {
    return uispec::ModelAnswer(b, id, 0, 1).Text();
}

// The record's text from offset 2, as the web addresses hold it.
std::u16string WebAddress(const uispec::ModelBinding* b, WORD key) {
    uispec::ModelAnswer a(b, MI_WEB_ADDRESSES, key, 1);
    std::string s;
    // Stops at a zero byte, at the end of the answer or after 300 bytes, so a record without a
    // terminator still gives a bounded address.
    for (uint64_t i = 2; a.Has(i, 1) && a.U8(i) && s.size() < kAddressRoom; ++i)
        s += static_cast<char>(a.U8(i));
    return Wide(s);
}

// Changes only a to z; accented and other letters stay as they are.
std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

// Widens byte by byte, which is right only for ASCII text such as the formatted version numbers
// here.
std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

}  // namespace

namespace uispec {

BOOL IsOpenableWebAddress(const std::u16string& address) {
    const std::u16string lower = [&] {
        std::u16string l = address;
        for (char16_t& c : l)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return l;
    }();
    size_t scheme = 0;
    if (lower.rfind(u"http://", 0) == 0)
        scheme = 7;
    else if (lower.rfind(u"https://", 0) == 0)
        scheme = 8;
    else
        return FALSE;
    // A scheme with nothing behind it is refused.
    if (address.size() <= scheme) return FALSE;
    // Blanks and control characters are refused anywhere in the address, including the range 0x80
    // to 0x9F.
    for (char16_t c : address)
        if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return FALSE;
    return TRUE;
}

// `room` is the size of the field. If no terminator is found within it, the text counts as cut off
// and is refused, as is an empty one.
BOOL IsPlainHostAddress(const char* address, size_t room) {
    if (!address) return FALSE;
    const size_t n = strnlen(address, room);
    if (n == 0 || n == room) return FALSE;
    for (size_t i = 0; i < n; ++i) {
        const char c = address[i];
        // Colon and brackets admit a port number and IPv6 notation. Slash, "@" and "?" are not in
        // the set, so the text cannot add a path, a user name or a query to the address built from
        // it.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                        c == ']';
        if (!ok) return FALSE;
    }
    return TRUE;
}

// Supplies the last part of the version shown when the model's ini file gives none.
const char16_t* FixedVersionBuild(drv::Target target) {
    return target == drv::Target::kX86 ? u".104" : u".041";
}

}  // namespace uispec

BEGIN_MESSAGE_MAP(CAboutDlg, CPropPage)
ON_BN_CLICKED(kLogo, OnLogoClick)
ON_BN_CLICKED(kStatusPage, OnStatusWebPage)
ON_BN_CLICKED(kDownload, OnDriverDownload)
ON_BN_CLICKED(kContacts, OnSupportContacts)
ON_WM_DRAWITEM()
ON_WM_SETCURSOR()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(UiSessionContext* context) : CPropPage(900, context) {}

CAboutDlg::~CAboutDlg() {
    if (logo_) DeleteObject(logo_);
    if (linkCursor_) DestroyCursor(linkCursor_);
    // The brushes exist only once OnInitDialog has run, so a page that was never opened has none
    // to delete.
    for (HBRUSH b : brush_)
        if (b) DeleteObject(b);
}

BOOL CAboutDlg::OnInitDialog() {
    CPropPage::OnInitDialog();
    OSVERSIONINFOW os{};
    os.dwOSVersionInfoSize = sizeof os;
    // Decides whether the file list names the driver's four main files or only the dependent ones.
    isNt5OrLater_ =
        GetVersionExW(&os) && os.dwPlatformId == VER_PLATFORM_WIN32_NT && os.dwMajorVersion > 4;
    const uispec::ModelBinding* b = context_ ? &context_->modelBinding : nullptr;
    // Bit 0x8 of the model's flags shows or hides the status button and its note together.
    statusPageOffered_ = (uispec::ModelAnswer(b, MI_MODEL_FLAGS, 0, 1).U32(0) & 0x8) != 0;
    for (int id : {kStatusPage, kStatusNote})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), statusPageOffered_ ? SW_SHOW : SW_HIDE);
    HMODULE resources = AfxGetResourceHandle();
    linkCursor_ = ::LoadCursorW(resources, MAKEINTRESOURCEW(2000));
    const COLORREF gray = RGB(128, 128, 128), dark = RGB(64, 64, 64);
    // The order is that of the ids in OnCtlColor: version text, strip, file list. The file list
    // therefore gets the dark background, and the two arrays must be changed together.
    const COLORREF backs[3] = {gray, gray, dark};
    for (int i = 0; i < 3; ++i) {
        textColor_[i] = RGB(255, 255, 255);
        backColor_[i] = backs[i];
        brush_[i] = CreateSolidBrush(backs[i]);
    }
    supportUrl_ = WebAddress(b, 1);
    downloadUrl_ = WebAddress(b, 2);
    ArrangeLogo();
    SetVersionText();
    // Sets the column at which the version starts, after the tab that AddFileLine puts behind the
    // file name.
    const int stops[1] = {80};
    ::SendDlgItemMessageW(m_hWnd, kFileList, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops));
    FillFileList();
    ::SetDlgItemTextW(m_hWnd, kLogo, supportUrl_.c_str());
    // The tip shows the address a click would open, so without an address there is none.
    if (toolTip_.m_hWnd && !supportUrl_.empty())
        if (CWnd* logo = GetDlgItem(kLogo)) toolTip_.AddTool(logo, supportUrl_.c_str());
    return TRUE;
}

// Loads the logo, sizes its control to the bitmap and shifts the neighbouring controls to suit.
// The destructor frees the bitmap.
void CAboutDlg::ArrangeLogo() {
    const uispec::ModelBinding* b = context_ ? &context_->modelBinding : nullptr;
    uispec::ModelAnswer ids(b, MI_RESOURCE_IDS, 2, 1);
    // The model may name its own bitmap at offset 2 of the answer; a short answer or a zero gives
    // 2521.
    const int id = ids.Has(0, 4) && ids.I16(2) != 0 ? ids.I16(2) : 2521;
    logo_ = static_cast<HBITMAP>(
        LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    HWND logo = ::GetDlgItem(m_hWnd, kLogo);
    if (!logo_ || !logo) return;
    BITMAP bm{};
    GetObjectW(logo_, sizeof bm, &bm);
    RECT r, client, status{};
    ::GetWindowRect(logo, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    ::GetClientRect(logo, &client);
    int height = bm.bmHeight;
    if (HWND below = ::GetDlgItem(m_hWnd, kStatusPage)) {
        ::GetWindowRect(below, &status);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&status), 2);
        // Keeps the logo 10 pixels clear of the status button. With the logo's top at 20 and the
        // button's at 150, a bitmap 200 high is cut to 120.
        height = std::min<int>(height, status.top - 10 - r.top);
    }
    height = std::max(height, 0);
    ::SetWindowPos(logo, nullptr, 0, 0, bm.bmWidth, height, SWP_NOMOVE | SWP_NOZORDER);
    // `client` was measured before the resize, so this is the width the logo gave up. A control
    // 200 wide with a bitmap of 150 gives 50: the neighbours' left edges move 50 to the left while
    // their right edges stay, which widens them. A wider bitmap gives a negative value and narrows
    // them.
    const int d = (client.right - client.left) - bm.bmWidth;
    for (int cid : {kStrip, kVersionText, kFileList}) {
        HWND c = ::GetDlgItem(m_hWnd, cid);
        if (!c) continue;
        RECT cr;
        ::GetWindowRect(c, &cr);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&cr), 2);
        cr.left -= d;
        // Lines the list's lower edge up with the logo's.
        if (cid == kFileList) cr.bottom = r.top + height;
        ::SetWindowPos(c, nullptr, cr.left, cr.top, std::max<LONG>(0, cr.right - cr.left),
                       std::max<LONG>(0, cr.bottom - cr.top), SWP_NOZORDER);
    }
}

// Gathers maker, product, version and notice, then fills them into one string resource.
void CAboutDlg::SetVersionText() {
    const uispec::ModelBinding* b = context_ ? &context_->modelBinding : nullptr;
    std::u16string a = Wide(ModelText(b, MI_ABOUT_NOTICE_ARG));
    std::u16string p = Wide(ModelText(b, MI_PRODUCT_NAME));
    if (p.empty()) p = Wide(ModelText(b, MI_FAMILY_NAME));
    const std::u16string m = Wide(ModelText(b, MI_MAKER_NAME));
    std::u16string n = Wide(ModelText(b, MI_ABOUT_NOTICE));
    if (n.find(u"%s") != std::u16string::npos) {
        // The model's notice is text, never a format: only its first "%s"
        // is filled in.
        n = PlaceArgument(n, a);
        // The argument now stands inside the notice; the blank keeps it from appearing a second
        // time in the text below.
        a = u" ";
    }
    std::u16string v;
    WCHAR name[MAX_PATH] = {};
    WCHAR folder[MAX_PATH] = {};
    if (b && uispec::GetModelModuleName(name, b, kVersionIniIndex) && b->GetLibraryFolder(folder)) {
        // Joined without a separator, so the folder must already end in one.
        const std::u16string ini = std::u16string(folder) + name;
        WCHAR value[257] = {};
        if (GetPrivateProfileStringW(u"Version", u"DriverVersion", u"", value, 257, ini.c_str()))
            v = value;
    }
    // Without a version from the ini file, one is formatted from fixed numbers and the build
    // target's suffix.
    if (v.empty()) {
        CString fixed;
        fixed.Format(PageText(context_, 3056).c_str(), 5, 1, 5, 1,
                     uispec::FixedVersionBuild(drv::kBuildTarget));
        v = fixed.GetString();
    }
    // The order of these values has to match the conversions in string 3055; the third is left
    // empty on purpose.
    const std::u16string text = FillConversions(PageText(context_, 3055), {m, p, u"", v, n, a});
    ::SetDlgItemTextW(m_hWnd, kVersionText, text.c_str());
}

// Builds the whole list as one string: a heading with the driver's folder, then a line for each
// file. When the driver's record cannot be read, the control keeps its text.
void CAboutDlg::FillFileList() {
    if (!context_) return;
    DWORD needed = 0;
    // This call only asks for the size. The record's paths point into the buffer, which therefore
    // lives to the end of the function.
    GetPrinterDriverW(context_->printer, nullptr, 3, nullptr, 0, &needed);
    if (!needed) return;
    std::vector<BYTE> info(needed);
    if (!GetPrinterDriverW(context_->printer, nullptr, 3, info.data(), needed, &needed)) return;
    const auto* d3 = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
    std::u16string driverFolder, driverName;
    uispec::SplitPathFolderAndName(d3->pDriverPath, &driverFolder, &driverName);
    std::u16string list = PlaceArgument(PageText(context_, 3053), driverFolder);
    auto add = [&](const WCHAR* path) {
        if (!path || !path[0]) return;
        std::u16string folder, name;
        uispec::SplitPathFolderAndName(path, &folder, &name);
        // A path without a folder is looked up in the driver's folder.
        if (folder.empty()) folder = driverFolder;
        AddFileLine(list, folder, name);
    };
    if (isNt5OrLater_) {
        add(d3->pDriverPath);
        add(d3->pConfigFile);
        add(d3->pDataFile);
        add(d3->pHelpFile);
    }
    // The names follow each other, each with its own terminator, and an empty one ends the list.
    // After "a.dll" the pointer moves on 6 characters.
    for (const WCHAR* dep = d3->pDependentFiles; dep && *dep;
         dep += std::char_traits<char16_t>::length(dep) + 1)
        add(dep);
    ::SetDlgItemTextW(m_hWnd, kFileList, list.c_str());
}

// Finds a version in the file's version resource, else in the loaded data file's header for an
// .SPC name, else uses the date of the last write. The file is listed even if none of them gives a
// result.
void CAboutDlg::AddFileLine(std::u16string& list, const std::u16string& folder,
                            const std::u16string& name) {
    if (name.empty()) return;
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    path += name;
    std::u16string version;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size) {
        std::vector<BYTE> block(size);
        WORD* translation = nullptr;
        UINT length = 0;
        if (GetFileVersionInfoW(path.c_str(), 0, size, block.data()) &&
            VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation",
                           reinterpret_cast<void**>(&translation), &length) &&
            translation && length >= 4) {
            // The first language and code page pair names the string table: 0x0409 and 0x04B0 give
            // "040904B0". The length test above makes sure that both words are there.
            CString sub;
            sub.Format(u"\\StringFileInfo\\%04X%04X\\FileVersion", translation[0], translation[1]);
            WCHAR* text = nullptr;
            UINT chars = 0;
            if (VerQueryValueW(block.data(), sub.GetString(), reinterpret_cast<void**>(&text),
                               &chars) &&
                text)
                version.assign(text, std::char_traits<char16_t>::length(text));
        }
    }
    if (version.empty()) {
        const std::u16string upper = Upper(name);
        // The size test keeps the subtraction from wrapping and leaves out a name that is nothing
        // but the extension.
        if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, u".SPC") == 0) {
            // The loaded data file's own version: header bytes 19, 18, 17, 16.
            const auto* image =
                context_ ? reinterpret_cast<const uint8_t*>(context_->modelBinding.image) : nullptr;
            if (image) {
                char text[32];
                std::snprintf(text, sizeof text, "%d.%02d.%03d.%03d", image[19], image[18],
                              image[17], image[16]);
                version = Ascii(text);
            }
        } else {
            FILETIME written{}, local{};
            SYSTEMTIME t{};
            HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            // Takes the last write time. The handle is closed right after, whether or not the time
            // could be read.
            const bool dated =
                file != INVALID_HANDLE_VALUE && GetFileTime(file, nullptr, nullptr, &written);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            // Converted to local time first, so the day shown follows the user's time zone.
            if (dated && FileTimeToLocalFileTime(&written, &local) &&
                FileTimeToSystemTime(&local, &t)) {
                char text[32];
                std::snprintf(text, sizeof text, "%04d.%02d.%02d", t.wYear, t.wMonth, t.wDay);
                version = Ascii(text);
            }
        }
    }
    // Each line begins with its own line break, since the heading comes first. The version is put
    // in upper case along with the name.
    list += u"\r\n" + Upper(version.empty() ? name : name + u"\t" + version);
}

// Runs on each activation, so the button follows the port information as it stands then, not as it
// was when the page was created.
BOOL CAboutDlg::OnSetActive() {
    if (context_) {
        const char* address = context_->portInfo.address;
        const size_t room = sizeof context_->portInfo.address;
        // The port's address becomes a web address: a host, nothing else.
        if (address[0] && uispec::IsPlainHostAddress(address, room)) {
            statusUrl_ = u"http://" + Wide(std::string(address, strnlen(address, room)));
            // The limit counts the scheme too, so at most 293 characters of the host remain.
            if (statusUrl_.size() > kAddressRoom) statusUrl_.resize(kAddressRoom);
            ::EnableWindow(::GetDlgItem(m_hWnd, kStatusPage), TRUE);
        } else {
            // The address is cleared along with disabling the button, so no host from an earlier
            // activation is left to open.
            statusUrl_.clear();
            ::EnableWindow(::GetDlgItem(m_hWnd, kStatusPage), FALSE);
        }
    }
    return CPropPage::OnSetActive();
}

void CAboutDlg::Open(const std::u16string& address) {
    // Only web pages open; a hidden browser would answer a click with
    // nothing, so it is shown.
    if (address.empty() || !uispec::IsOpenableWebAddress(address)) return;
    ShellExecuteW(m_hWnd, u"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CAboutDlg::OnLogoClick() {
    Open(supportUrl_);
}

void CAboutDlg::OnStatusWebPage() {
    Open(statusUrl_);
}

void CAboutDlg::OnDriverDownload() {
    Open(downloadUrl_);
}

void CAboutDlg::OnSupportContacts() {
    OpenSupportLinkDialog(2);
}

void CAboutDlg::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
    if (id != kLogo || !dis) {
        CPropPage::OnDrawItem(id, dis);
        return;
    }
    // Tries again if the bitmap did not load during initialisation; if it fails once more, only
    // the background is painted.
    if (!logo_) ArrangeLogo();
    FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_BTNFACE));
    if (!logo_) return;
    HDC memory = CreateCompatibleDC(dis->hDC);
    HGDIOBJ old = SelectObject(memory, logo_);
    BITMAP bm{};
    GetObjectW(logo_, sizeof bm, &bm);
    // Takes the smaller of bitmap and control, so a logo cut in height by ArrangeLogo shows its
    // upper part unscaled.
    const int w = std::min<int>(bm.bmWidth, dis->rcItem.right - dis->rcItem.left);
    const int h = std::min<int>(bm.bmHeight, dis->rcItem.bottom - dis->rcItem.top);
    BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, w, h, memory, 0, 0, SRCCOPY);
    // The bitmap must leave the memory context before that is deleted; while selected, it could
    // not be deleted by the destructor.
    SelectObject(memory, old);
    DeleteDC(memory);
}

BOOL CAboutDlg::OnSetCursor(CWnd* window, UINT hit, UINT message) {
    // The link cursor appears only where a click would have an address to open. TRUE ends the
    // handling, so the default cursor is not set over it.
    if (window && window->m_hWnd == ::GetDlgItem(m_hWnd, kLogo) && linkCursor_ &&
        !supportUrl_.empty()) {
        ::SetCursor(linkCursor_);
        return TRUE;
    }
    return CPropPage::OnSetCursor(window, hit, message);
}

HBRUSH CAboutDlg::OnCtlColor(CDC* dc, CWnd* window, UINT kind) {
    const int ids[3] = {kVersionText, kStrip, kFileList};
    for (int i = 0; i < 3 && window && dc; ++i) {
        if (window->m_hWnd != ::GetDlgItem(m_hWnd, ids[i])) continue;
        ::SetTextColor(dc->m_hDC, textColor_[i]);
        ::SetBkColor(dc->m_hDC, backColor_[i]);
        // The page keeps ownership of the brush, which must stay valid as long as the control is
        // painted with it.
        return brush_[i];
    }
    return CPropPage::OnCtlColor(dc, window, kind);
}
