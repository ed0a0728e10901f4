// The booklet, fit, zoom and poster dialogs are not built in yet: the page
// then sets the layout without a dialog, as the arrow keys do.
#include "basic_page.h"

namespace uispec {

INT_PTR RunLayoutDialog(CWnd*, UiSessionContext*, WORD) {
    return -1;
}

}  // namespace uispec
