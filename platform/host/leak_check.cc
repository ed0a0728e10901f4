// Built only by the test that proves a deliverable cannot reach the host's
// headers: this target links winplat alone, as a deliverable does, so
// including one of them must fail to compile.
#include "winplat/host.h"

int HostLeakCheck() {
    return 0;
}
