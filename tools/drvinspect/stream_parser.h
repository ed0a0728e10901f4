// Reads a printer stream as the printer would: the universal exit language,
// the PJL header, the section of ESC job and page commands with their page
// bodies (PCL XL operators, JBIG2 page images), the section end and the PJL
// trailer. Every command's data is decoded by name; lengths, the order of the
// job, page and copy-set commands and the block sequence of each page image
// are checked. The first fault stops the reading with its byte offset and
// what was expected there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_reader.h"

namespace drvinspect {

enum class ItemKind {
    kUel,           // ESC "%-12345X"
    kPjl,           // one PJL line
    kSectionStart,  // 1B 27 31
    kSectionEnd,    // 1B 00 00
    kCommand,       // an ESC command frame
    kPclXl,         // one PCL XL operator with its attributes
};

struct Field {
    std::string name;
    uint32_t number = 0;
    bool isText = false;  // then `text` holds the value (zero padding removed)
    std::string text;     // without isText: the elements of a point, box or array
    bool secret = false;  // listed masked
};

struct Item {
    ItemKind kind = ItemKind::kUel;
    size_t offset = 0;
    size_t length = 0;
    char letter = 0;   // of a command
    std::string name;  // of a command or PCL XL operator
    std::string text;  // of a PJL line, without its line end
    std::vector<Field> fields;

    const Field* Find(const std::string& fieldName) const;
};

// One page image: its ESC 'g' and the data of its ESC 'h' blocks joined.
struct PageImage {
    size_t offset = 0;  // of the ESC 'g'
    uint16_t width = 0, height = 0;
    uint16_t dpi = 0;  // of the page the image belongs to
    size_t blocks = 0;
    std::vector<uint8_t> jbig2;
};

struct ParseResult {
    bool ok = false;
    size_t errorOffset = 0;
    std::string error;  // what was expected at errorOffset
    std::vector<Item> items;
    std::vector<PageImage> images;
    unsigned pages = 0;       // pages with page-start commands
    unsigned blankPages = 0;  // blank back pages
    unsigned copySets = 0;
};

ParseResult ParseStream(drv::ByteSpan bytes);

// One line of the readable listing: offset, kind and the decoded fields.
std::string FormatItem(const Item& item);

}  // namespace drvinspect
