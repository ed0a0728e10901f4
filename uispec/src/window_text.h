// A window's whole text, for the settings services' edits and the pages.
#pragma once

#include <string>

#include "winplat/windows.h"

namespace uispec {

// The text as long as the window says it is; a null window or an empty text
// gives "".
std::u16string WindowText(HWND w);

}  // namespace uispec
