// usbconnect: runs the USB connection setup library as an installer does;
// see kUsage.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "winplat/host.h"
#include "winplat/open_sandbox.h"
#include "winplat/host_spooler.h"
#include "winplat/ui_testing.h"
#include "winplat/windows.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: usbconnect [--root SANDBOX] [--inf FILE] [--model-code N] [--next]\n"
    "Runs the USB connection setup library as an installer does: loads plugwren\n"
    "from the driver folder by file name and shows its dialog.\n"
    "  --root SANDBOX    the sandbox to run in, a folder that exists (default: a\n"
    "                    fresh one of its own, removed at exit); its configuration\n"
    "                    SANDBOX/winplat.conf gives the OS version (os = ...) and\n"
    "                    the setting ui.script = C:\\FILE.json, the script file that\n"
    "                    answers the dialog and plays the system's device events\n"
    "                    (platform/user/README.md; a rule answers at most its\n"
    "                    \"times\", 10 unless it says, windows)\n"
    "  --inf FILE        copies the INF file FILE (a Windows path in the sandbox)\n"
    "                    into the system's INF store first\n"
    "  --model-code N    the model code the dialog is shown for, a whole number\n"
    "                    from 0 to 2147483647 (default 0)\n"
    "  --next            enables the dialog's Next button\n"
    "Prints \"result N\" (what the dialog returned) and exits 0 when the dialog\n"
    "ran and was answered; 1 when the sandbox cannot be read (\"Permission\n"
    "denied\", naming the folder) or its settings file cannot be read whole\n"
    "(nothing is shown or copied then), when the library, an export or the INF\n"
    "copy failed,\n"
    "or the dialog returned -1: left unanswered (no script answered it) or not\n"
    "shown at all, as the message says; 2 on wrong usage: an unknown option, a\n"
    "model code that is no whole number or is out of range, a\n"
    "--root that is no folder, or a script file that cannot be read or is no\n"
    "script (nothing is shown or copied then).\n";

int Usage(const char* why) {
    // The error, the synopsis (the help's first line) and where the rest
    // is: the whole help would scroll the error away.
    const char* synopsisEnd = std::strchr(kUsage, '\n');
    std::fprintf(stderr, "usbconnect: %s\n%.*s\nRun 'usbconnect --help' for every option.\n", why,
                 static_cast<int>(synopsisEnd - kUsage), kUsage);
    return 2;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "usbconnect: %s\n", why.c_str());
    return 1;
}

// Why `text` is no model code ("" when it is one, in *out): a model code is
// a whole number from 0 to the largest the library takes (INT_MAX); a
// number past either end is out of range, not something other than a
// number.
std::string WhyNoModelCode(const char* text, int& out) {
    const std::string range = "a model code is a whole number from 0 to " + std::to_string(INT_MAX);
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text)))
        return "--model-code needs a whole number (" + range + ")";
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (*end) return "--model-code needs a whole number (" + range + "), not " + text;
    if (errno == ERANGE || v < 0 || v > INT_MAX)
        return "--model-code " + std::string(text) + " is out of range: " + range;
    out = static_cast<int>(v);
    return {};
}

// A sandbox of its own when none is given, removed at exit.
struct TempRoot {
    std::string path;
    ~TempRoot() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string root, inf;
    int modelCode = 0, nextEnabled = 0;
    bool haveInf = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--next") {
            nextEnabled = 1;
            continue;
        }
        if (a != "--root" && a != "--inf" && a != "--model-code")
            return Usage(("unknown argument " + a).c_str());
        if (i + 1 >= argc) return Usage((a + " needs a value").c_str());
        const char* v = argv[++i];
        if (a == "--root") {
            root = v;
        } else if (a == "--inf") {
            inf = v;
            haveInf = true;
        } else if (const std::string why = WhyNoModelCode(v, modelCode); !why.empty()) {
            return Usage(why.c_str());
        }
    }

    TempRoot temp;
    if (root.empty()) {
        if (const std::string cause = winplat::host::WhyNoTemporarySandbox(); !cause.empty()) {
            std::fprintf(stderr, "usbconnect: %s\n", cause.c_str());
            return 2;
        }
        std::string tmpl = winplat::host::TempFolderOfSandboxes() + "/usbconnect-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return Fail("cannot make a sandbox in " + winplat::host::TempFolderOfSandboxes() +
                        ": " + std::strerror(errno));
        temp.path = root = tmpl;
    }
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        if (ec == std::errc::permission_denied)
            return Fail("cannot read the sandbox " + root + ": " + ec.message());
        return Usage(("no sandbox folder " + root).c_str());
    }
    // The dialog and the INF copy store settings: a sandbox whose settings
    // cannot be read whole, or that its user cannot read (its configuration
    // among them), is refused before either runs.
    const opensandbox::Opened opened =
        opensandbox::Open(root, opensandbox::Use::kChanges, "nothing was shown or copied");
    if (opened.refusal == opensandbox::Refusal::kNoSandbox) return Usage(opened.why.c_str());
    if (opened.refusal != opensandbox::Refusal::kNone) return Fail(opened.why);
    winplat::host::SetDriverFolder(DRV_DRIVER_DIR);
    // A script that cannot be read answers nothing: the dialog would be left
    // unanswered for a reason that is the caller's, not the dialog's.
    if (std::string why; !winplat::test::ui::CheckScriptFile(&why)) {
        std::fprintf(stderr, "usbconnect: %s\n", why.c_str());
        return 2;
    }

    HMODULE library = LoadLibraryW(u"plugwren.DLL");
    if (!library)
        return Fail("cannot load plugwren from the driver folder (error " +
                    std::to_string(GetLastError()) + ")");
    using CopyInf = BOOL (*)(const char*);
    using ShowDialog = INT_PTR (*)(HWND, int, int);
    auto copyInf = reinterpret_cast<CopyInf>(GetProcAddress(library, "_SetupCopyOEMInf"));
    auto showDialog = reinterpret_cast<ShowDialog>(GetProcAddress(library, "CustomDialogForUSB"));
    if (!copyInf || !showDialog) {
        FreeLibrary(library);
        return Fail("plugwren lacks an export");
    }
    if (haveInf && !copyInf(inf.c_str())) {
        DWORD error = GetLastError();
        FreeLibrary(library);
        return Fail("cannot copy the INF file " + inf + " (error " + std::to_string(error) + ")");
    }
    SetLastError(ERROR_SUCCESS);
    INT_PTR result = showDialog(nullptr, modelCode, nextEnabled);
    const DWORD error = GetLastError();
    std::printf("result %lld\n", static_cast<long long>(result));
    FreeLibrary(library);
    // A dialog that nothing answers would wait for a person; the window
    // system ends it instead, with -1 and ERROR_TIMEOUT.
    if (result == -1 && error == ERROR_TIMEOUT)
        return Fail("the dialog was shown and left unanswered (no script answered it)");
    if (result == -1) return Fail("the dialog was not shown (error " + std::to_string(error) + ")");
    return 0;
}
