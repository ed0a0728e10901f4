// A localised text used as the pattern that numbers are placed into: any
// UTF-16 text, with two arguments. Conversions are replaced, never read as
// printf formats, so the result holds the pattern's other characters and at
// most the two arguments once each; with no argument at all nothing is
// replaced, and only "%%" becomes "%".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string pattern;
    for (size_t i = 0; i + 1 < size; i += 2)
        pattern += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    const std::u16string a = u"1.5", b = u"<arg>";
    const std::u16string out = FillConversions(pattern, {a, b});
    if (out.size() > pattern.size() + a.size() + b.size()) std::abort();
    std::u16string literal;
    for (size_t i = 0; i < pattern.size(); ++i) {
        literal += pattern[i];
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u'%') ++i;
    }
    if (FillConversions(pattern, {}) != literal) std::abort();
    if (!EqualsIgnoringCase(pattern, pattern)) std::abort();
    return 0;
}
