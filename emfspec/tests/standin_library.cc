// A stand-in for the replay library that only writes down what the driver
// hands it: the request record's bytes and whether the binding was complete,
// into the host file named by REPLAY_STANDIN_OUT. It prints nothing and
// returns TRUE.
#include <cstdio>
#include <cstdlib>

#include "pclscript/common/replay_request.h"

extern "C" __attribute__((visibility("default"))) BOOL VQRPrintEMF(
    pclscript::ReplayJobRecord* job, pclscript::ReplayModelBinding* binding) {
    const char* out = std::getenv("REPLAY_STANDIN_OUT");
    if (!out || !job) return FALSE;
    if (FILE* f = std::fopen(out, "wb")) {
        std::fwrite(job, sizeof *job, 1, f);
        const unsigned char complete = binding && binding->library && binding->image ? 1 : 0;
        std::fwrite(&complete, 1, 1, f);
        std::fclose(f);
    }
    return TRUE;
}
