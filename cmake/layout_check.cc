// Compiled in the x64 and the x86 build: the records other modules share with
// the model library, the image conversion library and the UI library are
// pinned by the static_asserts in their headers, so including them checks
// both layouts.
#include "imageconv/imageconv.h"
#include "mdlspec/devmode.h"
#include "mdlspec/modelspec.h"
#include "uispec/shared/jobinfo_block.h"
#include "uispec/shared/prop_page_params.h"

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
