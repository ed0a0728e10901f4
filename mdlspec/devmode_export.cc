// The DEVMODE export of R4KTSPA6: the model's defaults (type 1) and the
// revision of a foreign DEVMODE (type 2).
#include "mdlspec/devmode.h"
#include "mdlspec/src/devmode_internal.h"

DRV_EXPORT DWORD mdReviseDevmode(const ModelSpecFile* image, const DEVMODEA* in, DEVMODEA* out,
                                 int type) {
    return mdlspec::ReviseDevmodeEntry(image, in, out, type);
}
