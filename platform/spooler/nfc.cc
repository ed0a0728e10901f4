#include "nfc.h"

#include <uninorm.h>
#include <unistr.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace winplat::spooler {

std::optional<std::u16string> ComposedForm(std::u16string_view text) {
    if (text.empty()) return std::u16string();
    const auto* units = reinterpret_cast<const uint16_t*>(text.data());
    // The library reads a lone surrogate as U+FFFD: the form it gave would
    // name a character the text does not have.
    if (u16_check(units, text.size())) return std::nullopt;
    size_t length = 0;
    const std::unique_ptr<uint16_t, decltype(&std::free)> composed(
        u16_normalize(UNINORM_NFC, units, text.size(), nullptr, &length), &std::free);
    // Its only failure on valid text is memory.
    if (!composed) throw std::bad_alloc();
    return std::u16string(composed.get(), composed.get() + length);
}

}  // namespace winplat::spooler
