// uishot MODULE OUTDIR: renders every dialog template of a module (a shared
// library carrying resources, such as a UI resource library) to
// OUTDIR/dialog-<id>.png. Each dialog is created modeless with a procedure
// that only accepts WM_INITDIALOG, drawn, and destroyed; nothing is shown and
// nothing waits. Exit 0 when every template was drawn, 1 when the module
// cannot be read or a picture cannot be made, 2 on wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "winplat/host.h"
#include "winplat/ui_testing.h"
#include "winplat/windows.h"

namespace fs = std::filesystem;
namespace ui = winplat::test::ui;

namespace {

int Usage(const char* why) {
    std::fprintf(stderr, "uishot: %s\nusage: uishot MODULE OUTDIR\n", why);
    return 2;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "uishot: %s\n", why.c_str());
    return 1;
}

INT_PTR CALLBACK Accept(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

HWND g_host = nullptr;

// Child templates (property pages) need a parent to live in.
HWND Host() {
    if (!g_host)
        g_host = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = HostProc;
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_3DFACE + 1));
            wc.lpszClassName = u"UishotHost";
            RegisterClassExW(&wc);
            return CreateWindowExW(0, u"UishotHost", u"", WS_POPUP, 0, 0, 800, 600, nullptr,
                                   nullptr, nullptr, nullptr);
        }();
    return g_host;
}

bool IsChildTemplate(HMODULE module, int id) {
    HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    DWORD size = r ? SizeofResource(module, r) : 0;
    auto* p = r ? static_cast<const uint8_t*>(LockResource(LoadResource(module, r))) : nullptr;
    if (!p || size < 16) return false;
    bool extended = p[0] == 1 && p[1] == 0 && p[2] == 0xFF && p[3] == 0xFF;
    size_t at = extended ? 12 : 0;
    DWORD style = p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<DWORD>(p[at + 3]) << 24;
    return (style & WS_CHILD) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage("two arguments expected");
    fs::path module = argv[1];
    fs::path out = argv[2];
    std::error_code ec;
    if (!fs::is_regular_file(module, ec)) return Fail("cannot read the module " + module.string());
    // The dialogs are made in a sandbox of the tool's own, in TMPDIR.
    if (const std::string cause = winplat::host::WhyNoTemporarySandbox(); !cause.empty()) {
        std::fprintf(stderr, "uishot: %s\n", cause.c_str());
        return 2;
    }
    fs::create_directories(out, ec);
    if (!fs::is_directory(out, ec)) return Fail("cannot make the folder " + out.string());

    // A sandbox of our own; the module's folder stands as the driver folder,
    // where libraries are found by their Windows names.
    std::string tmpl = winplat::host::TempFolderOfSandboxes() + "/uishot-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return Fail("cannot make a sandbox folder in " + winplat::host::TempFolderOfSandboxes() +
                    ": " + std::strerror(errno));
    fs::path root = tmpl;
    winplat::host::SetSandboxRoot(root.string());
    winplat::host::SetDriverFolder(fs::absolute(module, ec).parent_path().string());
    std::u16string name =
        winplat::host::DriverFolderPath() + u"\\" + module.stem().u16string() + u".DLL";
    HMODULE lib = LoadLibraryW(reinterpret_cast<LPCWSTR>(name.c_str()));
    int rc = 0;
    if (!lib) {
        rc = Fail("cannot read the module " + module.string() + " (error " +
                  std::to_string(GetLastError()) + ")");
    } else {
        int drawn = 0;
        for (int id : ui::DialogTemplateIds(lib)) {
            HWND parent = IsChildTemplate(lib, id) ? Host() : nullptr;
            HWND dlg = CreateDialogParamW(lib, MAKEINTRESOURCEW(id), parent, Accept, 0);
            if (!dlg) {
                rc = Fail("dialog " + std::to_string(id) + " not created (error " +
                          std::to_string(GetLastError()) + ")");
                continue;
            }
            // A page is seen shown in its sheet, its frame inside the host.
            if (parent) {
                SetWindowPos(dlg, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                ShowWindow(dlg, SW_SHOWNA);
            }
            ui::Image img = ui::Render(dlg);
            DestroyWindow(dlg);
            fs::path png = out / ("dialog-" + std::to_string(id) + ".png");
            if (!ui::SavePng(img, png.string())) {
                rc = Fail("cannot write " + png.string());
                continue;
            }
            ++drawn;
        }
        std::printf("uishot: %d dialog%s drawn into %s\n", drawn, drawn == 1 ? "" : "s",
                    out.string().c_str());
        FreeLibrary(lib);
    }
    if (g_host) DestroyWindow(g_host);
    fs::remove_all(root, ec);
    return rc;
}
