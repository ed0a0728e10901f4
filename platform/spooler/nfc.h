// Unicode's composed normal form (NFC), for printer names: two names that
// differ only in how their accented letters are made (one character, or a
// letter and a combining mark) look alike, and a registration tells them
// apart by this form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace winplat::spooler {

// The NFC form of a UTF-16 text; nothing when the text is not UTF-16 (a
// surrogate without its other half is no character, so it has no form).
// Throws std::bad_alloc when memory runs out.
std::optional<std::u16string> ComposedForm(std::u16string_view text);

}  // namespace winplat::spooler
