// Private-profile (INI) text: parsing and editing, kept apart from file access
// so that the parser can be fuzzed on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winplat::ini {

struct Line {
    enum Kind { Blank, Comment, Section, Entry } kind = Blank;
    std::u16string raw;    // the line as read, without its line break
    std::u16string name;   // section name or key (trimmed)
    std::u16string value;  // entry value (trimmed, one pair of quotes removed)
};

struct Document {
    bool unicode = false;  // read from (and written back as) UTF-16 with a BOM
    std::vector<Line> lines;
};

// Bytes of a profile file: UTF-16LE after a byte-order mark, else ANSI text in
// `codePage`. Never fails: every byte sequence is some document.
Document Parse(std::string_view bytes, unsigned codePage);
std::string Serialize(const Document& doc, unsigned codePage);

// Index of the first section of that name (without regard to case), or -1.
long FindSection(const Document& doc, std::u16string_view section);
// Index of the key's line in the section at `sectionIndex`, or -1.
long FindKey(const Document& doc, long sectionIndex, std::u16string_view key);
std::vector<std::u16string> SectionNames(const Document& doc);
std::vector<std::u16string> Keys(const Document& doc, long sectionIndex);
// "key=value" lines of a section, as written.
std::vector<std::u16string> SectionLines(const Document& doc, long sectionIndex);

void SetValue(Document& doc, std::u16string_view section, std::u16string_view key,
              std::u16string_view value);
bool DeleteKey(Document& doc, std::u16string_view section, std::u16string_view key);
bool DeleteSection(Document& doc, std::u16string_view section);

}  // namespace winplat::ini
