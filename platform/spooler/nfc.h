// Unicode's composed normal form (NFC), for printer names: two names that
// differ only in how their accented letters are made (one character, or a
// letter and a combining mark) look alike, and a registration tells them
// apart by this form.
#pragma once

#include <string>

namespace winplat::spooler {

// The NFC form of a sequence of code points (valid ones, no surrogates).
std::u32string ComposedForm(const std::u32string& text);

}  // namespace winplat::spooler
