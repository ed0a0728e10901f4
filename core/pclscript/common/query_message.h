// The message formatter of the print-time checks: a job refused by the
// printer interface library or the UI library gets its reason formatted into
// the caller's buffer with this one formatter.
#pragma once

#include <initializer_list>

#include "winplat/windows.h"

namespace pclscript {

// One argument of a message. Arguments are typed: a conversion whose argument
// has the other type, or that has no argument left, writes nothing.
struct QueryArg {
    QueryArg(const WCHAR* s) : text(s), isText(true) {}  // NOLINT: implicit by design
    QueryArg(DWORD n) : number(n) {}                     // NOLINT
    QueryArg(int n) : number(static_cast<DWORD>(n)) {}   // NOLINT
    const WCHAR* text = nullptr;
    DWORD number = 0;
    bool isText = false;
};

// Formats `format` into `target` of `size` characters, the terminator
// included: "%s" a string (null: one blank), "%d" "%u" "%x" "%X" a number,
// "%c" a number as one character, "%!" a number as a string id of `module`
// (at most 255 characters); "%" before any other character writes that
// character. Writing stops when the target is full, and its last character is
// always the terminator. `needed` (when given) gets the characters the whole
// text takes with its terminator, also when nothing is written (a null
// target or a size of 0). Returns the characters written, terminator not
// counted.
int FormatQueryMessage(HMODULE module, WCHAR* target, int size, DWORD* needed, const WCHAR* format,
                       std::initializer_list<QueryArg> args = {});

}  // namespace pclscript
