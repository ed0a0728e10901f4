// Printer names and what every registration makes of them, for the tests of
// each tool that registers printers (regprinter, sheetshot --root --printer):
// one table, so that the tools are held to one rule. A row is refused with
// words that hold `said` (the name as the refusal shows it, and why), or
// accepted (`said` empty) and then registered under that name as given.
#pragma once

#include <string>
#include <vector>

namespace printernames {

struct Row {
    std::string label;
    std::string name;
    std::string said;  // "": accepted
};

inline std::vector<Row> Rows() {
    std::string euros;  // 43 characters of three bytes each: 129 bytes
    for (int k = 0; k < 43; ++k) euros += "\xe2\x82\xac";
    return {
        // What the spooler cannot keep.
        {"a comma", "Bad,Name", "invalid printer name \"Bad,Name\" (1 to 220 characters"},
        {"a name of 128 bytes", std::string(128, 'n'), "at most 127 bytes in UTF-8, not 128"},
        {"a name of 43 characters, 129 bytes", euros, "at most 127 bytes in UTF-8, not 129"},
        // What would split --list's lines or turn what they show.
        {"a newline", "Office\nMono",
         "invalid printer name \"Office\\nMono\" (no control characters"},
        {"a tab", "Office\tMono", "invalid printer name \"Office\\tMono\" (no control characters"},
        {"a next-line control", "Office\u0085Mono",
         "invalid printer name \"Office\\u0085Mono\" (no control characters"},
        {"a line separator", "Office\u2028Mono",
         "invalid printer name \"Office\\u2028Mono\" (no control characters"},
        {"a right-to-left override", "Office\u202eonoM",
         "invalid printer name \"Office\\u202EonoM\" (no direction overrides or isolates"},
        {"a direction isolate", "Office\u2067Mono",
         "invalid printer name \"Office\\u2067Mono\" (no direction overrides or isolates"},
        // What is no UTF-8.
        {"an overlong form of a newline", "Office\xC0\x8AMono",
         "invalid printer name \"Office\\xC0\\x8AMono\" (it is not valid UTF-8 from byte 6"},
        {"a surrogate", "A\xED\xA0\x80",
         "invalid printer name \"A\\xED\\xA0\\x80\" (it is not valid UTF-8 from byte 1"},
        {"a value past U+10FFFF", "A\xF4\x90\x80\x80",
         "invalid printer name \"A\\xF4\\x90\\x80\\x80\" (it is not valid UTF-8 from byte 1"},
        // What names nothing.
        {"blanks alone", "   ",
         "invalid printer name \"   \" (a name of blanks alone names nothing)"},
        {"no-break spaces alone", "\u00a0\u00a0",
         "invalid printer name \"\\u00A0\\u00A0\" (a name of blanks alone names nothing)"},
        {"an ideographic space and a zero-width space", "\u3000\u200b",
         "invalid printer name \"\\u3000\\u200B\" (a name of blanks alone names nothing)"},
        {"fillers that draw nothing", "\u3164\u115f\u2800",
         "invalid printer name \"\\u3164\\u115F\\u2800\" (a name of blanks alone names nothing)"},
        {"a selector, a joiner and a tag", "\ufe0f\u034f\U000E0001",
         "invalid printer name \"\\uFE0F\\u034F\\U000E0001\" (a name of blanks alone names "
         "nothing)"},
        // What looks like another name: blanks at an end, characters that
        // draw nothing anywhere.
        {"a blank at the end", "Office ",
         "invalid printer name \"Office \" (no blanks at its start"},
        {"a blank at the start", " Office",
         "invalid printer name \" Office\" (no blanks at its start"},
        {"a no-break space at the end", "Office\u00a0",
         "invalid printer name \"Office\\u00A0\" (no blanks at its start"},
        {"an ideographic space at the start", "\u3000Office",
         "invalid printer name \"\\u3000Office\" (no blanks at its start"},
        {"a zero-width space at the end", "Office\u200b",
         "invalid printer name \"Office\\u200B\" (no invisible characters"},
        {"a zero-width space inside", "Off\u200bice",
         "invalid printer name \"Off\\u200Bice\" (no invisible characters"},
        {"a zero-width non-joiner", "Off\u200cice",
         "invalid printer name \"Off\\u200Cice\" (no invisible characters"},
        {"a zero-width joiner", "Off\u200dice",
         "invalid printer name \"Off\\u200Dice\" (no invisible characters"},
        {"a word joiner", "Off\u2060ice",
         "invalid printer name \"Off\\u2060ice\" (no invisible characters"},
        {"an invisible plus", "Off\u2064ice",
         "invalid printer name \"Off\\u2064ice\" (no invisible characters"},
        {"a zero-width no-break space at the start", "\ufeffOffice",
         "invalid printer name \"\\uFEFFOffice\" (no invisible characters"},
        {"a soft hyphen", "Off\u00adice",
         "invalid printer name \"Off\\u00ADice\" (no invisible characters"},
        {"a left-to-right mark", "Office\u200e2",
         "invalid printer name \"Office\\u200E2\" (no invisible characters"},
        // Names every tool registers as given.
        {"letters beyond ASCII", "B\u00fcro", ""},
        {"blanks inside, an accent and a sign", "Caf\u00e9 Drucker \u00a7 2", ""},
        {"a name in another script", "\u4e8b\u52d9\u6240", ""},
    };
}

}  // namespace printernames
