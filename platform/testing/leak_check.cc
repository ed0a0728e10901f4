// Built only by the test that proves a deliverable cannot reach the
// test-control headers: this target links winplat alone, as a deliverable
// does, so including one of them must fail to compile.
#include "winplat/testing.h"

int LeakCheck() {
    return 0;
}
