// The context reset inside a document. So far it carries the fonts the
// printer holds; the rest of the running job comes with its own code.
#include "pclscript/ddi/hooks.h"
#include "pclscript/ddi/pdev.h"
#include "pclscript/font/download.h"

namespace pclscript {

BOOL APIENTRY DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    PdevContext* from = CheckedPdev(oldPdev);
    PdevContext* to = CheckedPdev(newPdev);
    if (!from || !to) return FALSE;
    MoveFontDownloads(from, to);
    return TRUE;
}

}  // namespace pclscript
