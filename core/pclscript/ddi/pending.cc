// The context reset inside a document comes with its own code; until then a
// reset only checks both contexts, as every hook must, and carries nothing.
#include "pclscript/ddi/hooks.h"
#include "pclscript/ddi/pdev.h"

namespace pclscript {

BOOL APIENTRY DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    return CheckedPdev(oldPdev) && CheckedPdev(newPdev) ? TRUE : FALSE;
}

}  // namespace pclscript
