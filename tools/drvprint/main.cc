// drvprint: prints enhanced metafile pages through the graphics driver into a
// printer stream file; see kUsage.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/drvprint/drvprint.h"
#include "winplat/host.h"

int main(int argc, char** argv) {
    drvprint::OpenClosedStandardStreams();
    drvprint::Options options;
    std::string why;
    if (drvprint::ParseArgs(argc, argv, &options, &why) != drvprint::kExitOk) {
        // The error, the synopsis and where the rest is: the whole help
        // would scroll the error away.
        std::fprintf(stderr, "drvprint: %s\n%s\nRun 'drvprint --help' for every option.\n",
                     why.c_str(), drvprint::kSynopsis);
        return drvprint::kExitUsage;
    }
    if (options.help) {
        std::fputs(drvprint::kUsage, stdout);
        std::fputs(drvprint::kPromptUsage, stdout);
        std::fputs(drvprint::kStatusUsage, stdout);
        return drvprint::kExitOk;
    }
    // Without a sandbox of the caller's the job makes its own in TMPDIR, as
    // the platform does its root without WINPLAT_ROOT: a TMPDIR that cannot
    // hold one is named before anything starts.
    if (const char* root = std::getenv("WINPLAT_ROOT"); options.root.empty() || !root || !*root) {
        if (const std::string cause = winplat::host::WhyNoTemporarySandbox(); !cause.empty()) {
            std::fprintf(stderr, "drvprint: %s\n", cause.c_str());
            return drvprint::kExitUsage;
        }
    }
    // What a drvprint killed outright left (its temporary sandboxes, the
    // job-information block with what was typed at a prompt) goes first;
    // what a running job holds stays.
    winplat::host::RemoveWhatKilledProcessesLeft({"drvprint-"});
    drvprint::RemoveSandboxOnSignals();
    const int code = drvprint::Print(options, DRV_DRIVER_DIR, &why);
    if (code != drvprint::kExitOk) std::fprintf(stderr, "drvprint: %s\n", why.c_str());
    return code;
}
