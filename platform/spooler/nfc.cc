#include "nfc.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace winplat::spooler {

namespace {

struct CombiningClass {
    char32_t cp;
    uint8_t value;
};
struct Decomposition {
    char32_t cp;
    uint16_t at, length;  // in kDecomposed
};
struct Composition {
    char32_t first, second, composite;
};

#include "nfc_tables.inc"

// Hangul syllables are composed and decomposed by arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

int ClassOf(char32_t c) {
    const auto it = std::lower_bound(std::begin(kCombiningClasses), std::end(kCombiningClasses), c,
                                     [](const CombiningClass& e, char32_t v) { return e.cp < v; });
    return it != std::end(kCombiningClasses) && it->cp == c ? it->value : 0;
}

void Decompose(char32_t c, std::u32string& out) {
    if (c >= kSBase && c < kSBase + kSCount) {
        const char32_t s = c - kSBase;
        out.push_back(kLBase + s / kNCount);
        out.push_back(kVBase + (s % kNCount) / kTCount);
        if (s % kTCount) out.push_back(kTBase + s % kTCount);
        return;
    }
    const auto it = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), c,
                                     [](const Decomposition& e, char32_t v) { return e.cp < v; });
    if (it == std::end(kDecompositions) || it->cp != c) {
        out.push_back(c);
        return;
    }
    out.append(kDecomposed + it->at, kDecomposed + it->at + it->length);
}

// The primary composite of a pair, or 0.
char32_t Compose(char32_t first, char32_t second) {
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
        second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
        second > kTBase && second < kTBase + kTCount)
        return first + (second - kTBase);
    const auto it = std::lower_bound(
        std::begin(kCompositions), std::end(kCompositions), std::make_pair(first, second),
        [](const Composition& e, const std::pair<char32_t, char32_t>& v) {
            return std::make_pair(e.first, e.second) < v;
        });
    return it != std::end(kCompositions) && it->first == first && it->second == second
               ? it->composite
               : 0;
}

}  // namespace

std::u32string ComposedForm(const std::u32string& text) {
    std::u32string d;
    for (char32_t c : text) Decompose(c, d);
    // Canonical order: each run of marks sorted by class, stably.
    for (size_t i = 0; i < d.size();) {
        if (!ClassOf(d[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < d.size() && ClassOf(d[end])) ++end;
        std::stable_sort(d.begin() + static_cast<std::ptrdiff_t>(i),
                         d.begin() + static_cast<std::ptrdiff_t>(end),
                         [](char32_t a, char32_t b) { return ClassOf(a) < ClassOf(b); });
        i = end;
    }
    // Composition: each character joins the last starter unless a character
    // between them of the same or a higher class (or a starter) blocks it.
    std::u32string out;
    size_t starter = std::u32string::npos;
    int lastClass = -1;
    for (char32_t c : d) {
        const int cls = ClassOf(c);
        if (starter != std::u32string::npos) {
            const bool blocked = lastClass != -1 && (lastClass == 0 || lastClass >= cls);
            if (!blocked) {
                if (const char32_t composite = Compose(out[starter], c)) {
                    out[starter] = composite;
                    continue;
                }
            }
        }
        out.push_back(c);
        if (cls == 0) {
            starter = out.size() - 1;
            lastClass = -1;
        } else {
            lastClass = cls;
        }
    }
    return out;
}

}  // namespace winplat::spooler
