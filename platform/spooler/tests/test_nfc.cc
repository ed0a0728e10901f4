// The composed form (NFC) of UTF-16 text, as printer names are compared: the
// surrogate pairs of characters past U+FFFF compose and decompose like any
// other character, and a text with a lone surrogate has no form at all,
// rather than one with a replacement character the text does not have.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "nfc.h"

namespace {

using winplat::spooler::ComposedForm;

TEST(ComposedForm, FormsOfValidText) {
    struct Case {
        const char* label;
        std::u16string text, composed;
    } cases[] = {
        {"empty", u"", u""},
        {"composed already", u"B\u00FCro", u"B\u00FCro"},
        {"u and a combining diaeresis", u"Bu\u0308ro", u"B\u00FCro"},
        {"marks out of canonical order", u"a\u0302\u0323", u"\u1EAD"},
        {"Hangul jamo L V T", u"\u1100\u1161\u11A8", u"\uAC01"},
        // Past U+FFFF: KAITHI LETTER DDA and the sign nukta compose into
        // one character, a pair of surrogates again.
        {"pair and pair compose", u"\U00011099\U000110BA", u"\U0001109A"},
        // The musical half note is excluded from composition: it stays
        // the note head and the stem, two pairs.
        {"pair decomposes into two", u"\U0001D15E", u"\U0001D157\U0001D165"},
        {"pair beside a composing letter", u"\U0001F5A8 e\u0301", u"\U0001F5A8 \u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<std::u16string> got = ComposedForm(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.composed);
    }
}

TEST(ComposedForm, LoneSurrogatesHaveNoForm) {
    struct Case {
        const char* label;
        std::u16string text;
    } cases[] = {
        {"high alone", std::u16string(1, char16_t(0xD800))},
        {"low alone", std::u16string(1, char16_t(0xDC00))},
        {"high at the end", u"Printer" + std::u16string(1, char16_t(0xDBFF))},
        {"high before a letter", std::u16string(1, char16_t(0xD83D)) + u"z"},
        {"low before high", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}},
        // A composing letter and mark around it: the text still has no form.
        {"between a letter and its mark", u"u" + std::u16string(1, char16_t(0xDC00)) + u"\u0308"},
        {"after a valid pair", u"\U0001F5A8" + std::u16string(1, char16_t(0xDF00))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(ComposedForm(c.text).has_value());
    }
}

}  // namespace
