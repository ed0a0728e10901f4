// drvprint: prints enhanced metafile pages through the graphics driver into a
// printer stream file; see kUsage.
#include <cstdio>
#include <string>

#include "tools/drvprint/drvprint.h"

int main(int argc, char** argv) {
    drvprint::Options options;
    std::string why;
    if (drvprint::ParseArgs(argc, argv, &options, &why) != drvprint::kExitOk) {
        std::fprintf(stderr, "drvprint: %s\n%s", why.c_str(), drvprint::kUsage);
        return drvprint::kExitUsage;
    }
    if (options.help) {
        std::fputs(drvprint::kUsage, stdout);
        std::fputs(drvprint::kPromptUsage, stdout);
        std::fputs(drvprint::kStatusUsage, stdout);
        return drvprint::kExitOk;
    }
    drvprint::RemoveSandboxOnSignals();
    const int code = drvprint::Print(options, DRV_DRIVER_DIR, &why);
    if (code != drvprint::kExitOk) std::fprintf(stderr, "drvprint: %s\n", why.c_str());
    return code;
}
