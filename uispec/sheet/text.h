// Text conversions of the pages that need the class library's strings.
#pragma once

#include <string>

#include "afx.h"
#include "uispec/src/window_text.h"

namespace uispec {
struct UiSessionContext;
}

// An ANSI text (the system's code page) as a wide string; null gives "".
void AnsiToCString(CString& out, const char* text);
// An ANSI field of `room` bytes, read up to its terminator or its end.
std::u16string AnsiFieldText(const char* ansi, size_t room);
// `text` into an ANSI field of `room` bytes, zero-filled and always ended.
void SetAnsiField(char* field, size_t room, const std::u16string& text);
// A window's whole text.
using uispec::WindowText;
// String `id` of the session's localised resources (the module's own
// resources without a session).
std::u16string PageText(const uispec::UiSessionContext* c, UINT id);
// Only the first "%s" takes the argument, as text: a translated message
// never becomes a format.
std::u16string PlaceArgument(const std::u16string& format, const std::u16string& arg);
