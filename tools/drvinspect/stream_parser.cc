/*
 * Checks a printer stream held in memory and turns it into items, joined page images and page
 * counts, or into the first error with its byte offset. ParseStream runs a Parser, whose methods
 * move one position, pos_, forward through the stream and fill one shared result; a false return,
 * prepared by Fail, ends the walk. Frame cuts out an ESC command with the help of kCommands and
 * Decode, while PclXlRun passes the operator bytes between commands to the pclxl validator.
 * Command order is checked in JobCommands and Pages. FormatItem turns a finished item into one
 * line of text.
 */
#include "stream_parser.h"

#include <cstdio>
#include <cstring>

#include "pclxl_validate.h"

namespace drvinspect {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr char kUel[] = "\x1B%-12345X";
// Counts the nine bytes without the terminating zero of the literal, which is not in the stream.
constexpr size_t kUelSize = 9;
constexpr char kEnterLanguage[] = "@PJL ENTER LANGUAGE=GDI";
// The most image bytes one ESC 'h' may carry, its letter and kind byte not counted.
constexpr size_t kMaxImageBlock = 2048;

// Decides where a command may stand: JobCommands takes kJob, Pages switches on the others, and
// kImageData is valid only inside ImageBlocks.
enum class Group { kJob, kPageStart, kPageStartEnd, kPageEnd, kCopySetEnd, kImageSize, kImageData };

// One row of the command table. Frame checks the length word against `length`, and the order
// checks want `order` to rise strictly within a group, so a new row needs the number of its place
// in the sequence.
struct Command {
    char letter;
    const char* name;
    int length;  // the frame's length word (letter and data); 0 when it varies
    Group group;
    int order;  // place among the job-start or the page-start commands
};

// In the order the job-start and the page-start commands are sent.
constexpr Command kCommands[] = {
    {'c', "job c", 2, Group::kJob, 0},
    {'j', "job j", 2, Group::kJob, 1},
    {'d', "job d", 2, Group::kJob, 2},
    {'O', "copies", 3, Group::kJob, 3},
    {'s', "collate", 3, Group::kJob, 4},
    {'F', "skip blank pages", 2, Group::kJob, 5},
    {'u', "duplex", 2, Group::kJob, 6},
    {'v', "duplex margin", 2, Group::kJob, 7},
    {'R', "duplex notice", 2, Group::kJob, 8},
    {'x', "output bin", 2, Group::kJob, 9},
    {'L', "staple", 2, Group::kJob, 10},
    {'G', "punch", 2, Group::kJob, 11},
    {'K', "sort", 2, Group::kJob, 12},
    {'H', "department code", 9, Group::kJob, 13},
    {'I', "mailbox id", 9, Group::kJob, 14},
    {'N', "secure print", 13, Group::kJob, 15},
    {'l', "paper source", 2, Group::kPageStart, 0},
    {'a', "x resolution", 3, Group::kPageStart, 1},
    {'b', "y resolution", 3, Group::kPageStart, 2},
    {'m', "feed edge", 2, Group::kPageStart, 3},
    {'M', "orientation", 2, Group::kPageStart, 4},
    {'k', "paper size", 2, Group::kPageStart, 5},
    {'E', "media type", 2, Group::kPageStart, 6},
    {'C', "copy set start", 1, Group::kPageStart, 7},
    {'p', "page start", 1, Group::kPageStartEnd, 8},
    {'q', "page end", 1, Group::kPageEnd, 0},
    {'D', "copy set end", 1, Group::kCopySetEnd, 0},
    {'g', "image size", 5, Group::kImageSize, 0},
    {'h', "image data", 0, Group::kImageData, 0},
};

// Letters are case-sensitive: 'm' is the feed edge and 'M' the orientation. The pointer is into
// the constant table, so it stays valid; null means an unknown letter.
const Command* FindCommand(uint8_t letter) {
    for (const Command& c : kCommands)
        if (static_cast<uint8_t>(c.letter) == letter) return &c;
    return nullptr;
}

// Job-start commands every job carries, and the three that come together
// when the job has several copies.
constexpr char kRequiredJob[] = "cjdFuv";
// JobCommands counts how many of these letters it saw and accepts only 0 or 3.
constexpr char kCopiesJob[] = "OsK";
// The page-start commands a page with a body must carry. 'l' and 'E' may be left out; 'C' is not
// listed because only the first page of a copy set has it.
constexpr char kRequiredPage[] = "abmMk";

// Bytes outside printable ASCII come out as hex, so that an unknown letter cannot put a control
// byte into a message: 'a' gives 'a' in quotes, 7 gives 0x07.
std::string Quote(uint8_t letter) {
    char buf[16];
    if (letter >= 0x20 && letter < 0x7F)
        std::snprintf(buf, sizeof buf, "'%c'", letter);
    else
        std::snprintf(buf, sizeof buf, "0x%02X", letter);
    return buf;
}

std::string EscName(uint8_t letter) {
    return "ESC " + Quote(letter);
}

// Text from the stream as it may be shown on a terminal.
std::string Printable(const std::string& text) {
    std::string s;
    // The bytes are taken as unsigned: where char is signed, one from 0x80 up would be negative
    // and count as below 0x20. The backslash is escaped as well, so that a literal \x0A in the
    // text differs from an escaped line feed.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

Field Number(const char* name, uint32_t v) {
    Field f;
    f.name = name;
    f.number = v;
    return f;
}

// Reads a zero-padded text field up to its first zero byte: "AB" and six zeros give "AB", and
// eight nonzero bytes give all eight. With `secret` the text is still stored as it is; only
// FormatItem masks it.
Field Text(const char* name, drv::ByteSpan bytes, bool secret = false) {
    Field f;
    f.name = name;
    f.isText = true;
    f.secret = secret;
    for (uint8_t b : bytes) {
        if (b == 0) break;
        f.text += static_cast<char>(b);
    }
    return f;
}

// The data of a command of a fixed length, decoded; a value outside what the
// command can carry is reported.
std::string Decode(const Command& c, drv::LeReader data, Item& item) {
    // Records the value first and then checks it against `max`. With a `max` of 255 the check
    // cannot fail, so such a command takes any byte.
    auto byte = [&](const char* name, uint32_t max) -> std::string {
        const uint8_t v = data.U8(0);
        item.fields.push_back(Number(name, v));
        if (v > max)
            return name + std::string(" ") + std::to_string(v) + " out of range 0.." +
                   std::to_string(max);
        return {};
    };
    // For commands whose single data byte has one accepted value.
    auto fixed = [&](uint8_t want) -> std::string {
        const uint8_t v = data.U8(0);
        item.fields.push_back(Number("value", v));
        if (v != want) return "value " + std::to_string(v) + ", expected " + std::to_string(want);
        return {};
    };
    // `data` starts behind the letter. The reads rely on Frame having matched the length word with
    // the table first: 'N' has length 13, so 12 data bytes, 8 for the id and 4 for the password. A
    // new case must stay within the length in its row. An empty return means the value is
    // accepted.
    switch (c.letter) {
        case 'c':
            return fixed(0x01);
        case 'j':
            return fixed(0x10);
        case 'd':
            return fixed(0x04);
        case 'O': {
            const uint16_t n = data.U16(0);
            item.fields.push_back(Number("copies", n));
            return n == 0 ? "a copy count of 0" : std::string();
        }
        case 's': {
            const uint8_t collate = data.U8(0), printer = data.U8(1);
            item.fields.push_back(Number("collate", collate));
            item.fields.push_back(Number("printer copies", printer));
            if (collate > 1 || printer > 1) return "collate flags other than 0 or 1";
            return {};
        }
        case 'F':
            return byte("skip", 1);
        case 'u':
            return byte("mode", 2);  // 0 off, 1 long edge, 2 short edge
        case 'v':
            return byte("shift", 1);
        case 'R':
            return byte("notice", 1);
        case 'x':
            return byte("bin", 255);
        case 'L':
        case 'G':
            return byte("code", 255);
        case 'K':
            return byte("method", 2);
        case 'H':
            item.fields.push_back(Text("code", data.Span(0, 8)));
            return {};
        case 'I':
            item.fields.push_back(Text("id", data.Span(0, 8)));
            return {};
        case 'N':
            item.fields.push_back(Text("box id", data.Span(0, 8)));
            item.fields.push_back(Text("password", data.Span(8, 4), true));
            return {};
        case 'l':
            return byte("source", 255);
        case 'a':
        case 'b': {
            const uint16_t dpi = data.U16(0);
            item.fields.push_back(Number("dpi", dpi));
            return dpi == 0 ? "a resolution of 0" : std::string();
        }
        case 'm': {
            const uint8_t v = data.U8(0);
            item.fields.push_back(Number("edge", v));
            return v == 1 || v == 2 ? std::string()
                                    : "feed edge " + std::to_string(v) + ", expected 1 or 2";
        }
        case 'M':
            return byte("landscape", 1);
        case 'k':
            return byte("paper", 255);
        case 'E':
            return byte("media", 255);
        case 'g': {
            const uint16_t w = data.U16(0), h = data.U16(2);
            item.fields.push_back(Number("width", w));
            item.fields.push_back(Number("height", h));
            return w == 0 || h == 0 ? "an image of no size" : std::string();
        }
        // 'C', 'p', 'q' and 'D' end up here: their length is 1, the letter alone, so there is
        // nothing to decode.
        default:
            return {};
    }
}

// Works for one stream: Run moves the result out, so a second Run on the same object would not
// start afresh. The parsing methods return false after Fail and their callers return at once, so
// the first error is the one reported.
class Parser {
  public:
    explicit Parser(drv::ByteSpan bytes) : r_(bytes), size_(bytes.size()) {}

    ParseResult Run() {
        // On failure the items read up to the error stay in the result, so a caller can still list
        // them.
        if (Stream()) res_.ok = true;
        return std::move(res_);
    }

  private:
    // The result is false in every case, so that a caller can write `return Fail(...)`.
    bool Fail(size_t at, std::string what) {
        res_.errorOffset = at;
        res_.error = std::move(what);
        return false;
    }

    bool AtEnd() const { return pos_ >= size_; }
    // Gives 0 past the end, the same as for a real zero byte. Where that difference matters, the
    // callers also test the size.
    uint8_t Peek(size_t at) { return r_.Has(at, 1) ? r_.U8(at) : 0; }

    // Tests the range before it takes the span, and compares by count, so that patterns with zero
    // bytes such as the section end work.
    bool Matches(size_t at, const char* text, size_t n) {
        return r_.Has(at, n) && std::memcmp(r_.Span(at, n).data(), text, n) == 0;
    }

    void Add(ItemKind kind, size_t at, size_t length) {
        Item it;
        it.kind = kind;
        it.offset = at;
        it.length = length;
        res_.items.push_back(std::move(it));
    }

    bool Uel(const char* expected) {
        if (!Matches(pos_, kUel, kUelSize)) return Fail(pos_, std::string("expected ") + expected);
        Add(ItemKind::kUel, pos_, kUelSize);
        pos_ += kUelSize;
        return true;
    }

    // One "@PJL" line up to and with its line end (LF, or CR LF).
    bool PjlLine(std::string* text) {
        const size_t start = pos_;
        if (!Matches(pos_, "@PJL", 4)) {
            if (AtEnd()) return Fail(size_, "expected a PJL line");
            return Fail(pos_, "expected a PJL line starting with \"@PJL\"");
        }
        size_t p = pos_ + 4;
        // The test of `p` against size_ leaves a stream that stops right after "@PJL" to the loop
        // below, which reports the missing line end.
        if (p < size_ && Peek(p) != ' ' && Peek(p) != '\n' && Peek(p) != '\r')
            return Fail(p, "expected a space or the line end after \"@PJL\"");
        // Goes through the line up to its CR LF or LF, and leaves `p` on the first byte of that
        // line end.
        unsigned quotes = 0;
        while (true) {
            // Reported at the start of the line, since the end of the stream would not show which
            // line is open.
            if (p >= size_) return Fail(start, "PJL line without its line end");
            const uint8_t b = Peek(p);
            if (b == '\n') break;
            if (b == '\r') {
                // Peek alone would do for the LF; the size test goes with it. A CR on its own is
                // refused.
                if (Peek(p + 1) == '\n' && p + 1 < size_) break;
                return Fail(p, "CR not followed by LF in a PJL line");
            }
            // This covers tab and ESC too, so a line without its end cannot swallow a command that
            // follows it.
            if (b < 0x20 || b == 0x7F) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "control byte 0x%02X in a PJL line", b);
                return Fail(p, buf);
            }
            if (b == '"') ++quotes;
            ++p;
        }
        if (quotes % 2 != 0) return Fail(start, "unbalanced double quote in a PJL line");
        const size_t textEnd = p;
        // The text ends before the line end, the item after it: "@PJL" with CR LF has a text of 4
        // bytes and an item length of 6.
        p += Peek(p) == '\r' ? 2 : 1;
        text->assign(reinterpret_cast<const char*>(r_.Span(start, textEnd - start).data()),
                     textEnd - start);
        Add(ItemKind::kPjl, start, p - start);
        res_.items.back().text = *text;
        pos_ = p;
        return true;
    }

    // Reads lines until one equals the language switch exactly; trailing spaces would make it an
    // ordinary line.
    bool PjlHeader() {
        while (true) {
            if (AtEnd()) return Fail(size_, "expected PJL lines up to \"@PJL ENTER LANGUAGE=GDI\"");
            // Tested before PjlLine, which would only ask for "@PJL" and not name the missing
            // language switch.
            if (Peek(pos_) == kEsc)
                return Fail(pos_, "expected \"@PJL ENTER LANGUAGE=GDI\" before the first command");
            std::string text;
            if (!PjlLine(&text)) return false;
            if (text == kEnterLanguage) return true;
            // Counts the lines before the switch, not the switch itself. Stream needs the count to
            // decide whether a trailer must follow.
            ++headerItems_;
        }
    }

    // The ESC frame at pos_: its letter and data. The section start and end
    // are recognised by the caller before.
    bool Frame(const Command** cmd, drv::LeReader* data, size_t* frameSize) {
        // A frame is ESC, a little-endian 16-bit length, then the letter and its data, which the
        // length counts together. ESC 'a' is 1B 03 00 'a' and two data bytes: length 3, frame size
        // 6.
        const size_t at = pos_;
        if (!r_.Has(at, 3)) return Fail(at, "ESC command cut short: no length word");
        const uint16_t length = r_.U16(at + 1);
        if (length == 0) return Fail(at, "expected an ESC command, not a section end");
        if (!r_.Has(at + 3, 1)) return Fail(at, "ESC command cut short: no letter");
        const uint8_t letter = r_.U8(at + 3);
        const Command* c = FindCommand(letter);
        if (!c) return Fail(at, "unknown command " + EscName(letter));
        // The range starts at the letter, at + 3. The two range tests above make sure that the
        // subtraction of bytes left cannot wrap below zero.
        if (!r_.Has(at + 3, length))
            return Fail(at, EscName(letter) + " cut short: length " + std::to_string(length) +
                                ", " + std::to_string(size_ - at - 3) + " bytes left");
        if (c->length != 0 && length != c->length)
            return Fail(at, EscName(letter) + " with length " + std::to_string(length) +
                                ", expected " + std::to_string(c->length));
        // The table has no fixed length for 'h'. It needs at least the letter and the kind byte,
        // and with 2048 image bytes the length reaches its limit of 2050.
        if (c->group == Group::kImageData && (length < 2 || length - 2u > kMaxImageBlock))
            return Fail(at, EscName(letter) + " with length " + std::to_string(length) +
                                ", expected 2 to " + std::to_string(kMaxImageBlock + 2));
        *cmd = c;
        *data = r_.Sub(at + 4, length - 1u);
        *frameSize = 3u + length;
        Item it;
        it.kind = ItemKind::kCommand;
        it.offset = at;
        it.length = *frameSize;
        it.letter = static_cast<char>(letter);
        it.name = c->name;
        // An 'h' block has no fixed fields to decode; ImageBlocks adds its kind and byte count to
        // the item afterwards.
        if (c->group != Group::kImageData) {
            // A value that is refused returns before the item is stored, so the bad command shows
            // up in the error and not in the item list.
            const std::string bad = Decode(*c, *data, it);
            if (!bad.empty()) return Fail(at, EscName(letter) + ": " + bad);
        }
        // The callers read the decoded fields back through res_.items.back(), so this command's
        // item must be the last one when Frame returns.
        res_.items.push_back(std::move(it));
        pos_ = at + *frameSize;
        return true;
    }

    // Must be tested before Frame, which would take 27 31 as a length of 0x3127, or 12583 bytes.
    bool IsSectionStart(size_t at) { return Matches(at, "\x1B\x27\x31", 3); }
    bool IsSectionEnd(size_t at) { return Matches(at, "\x1B\x00\x00", 3); }

    // A validator pass over one run; a page without a colour space command
    // is in the printer's default, which may be gray or RGB, so the run is
    // taken in whichever fits it further.
    static pclxl::Result Validate(drv::ByteSpan run) {
        pclxl::Options gray;
        gray.keepImages = false;
        pclxl::Result g = pclxl::Validate(run.data(), run.size(), gray);
        if (g.ok) return g;
        pclxl::Options rgb = gray;
        rgb.pageColorSpace = pclxl::kRgb;
        pclxl::Result c = pclxl::Validate(run.data(), run.size(), rgb);
        // The pass that got further before its error wins: if the first stops at offset 40 and the
        // RGB one at 95, the RGB result is returned. When both stop at the same place the first is
        // kept.
        return c.ok || c.errorOffset > g.errorOffset ? c : g;
    }

    // The validator counts from the start of the run. That number is cut off, as it would
    // contradict the stream offset the error is reported with.
    static std::string WithoutOffset(const std::string& error) {
        const size_t at = error.rfind(" at offset ");
        return at == std::string::npos ? error : error.substr(0, at);
    }

    // PCL XL operators from pos_ up to the next ESC command at the top level
    // (an ESC inside a value or embedded data belongs to the operators).
    bool PclXlRun() {
        // The caller makes sure that pos_ is not on an ESC, so the run has at least one byte and
        // the loop in Pages always moves on.
        const size_t start = pos_;
        const uint8_t first = Peek(start);
        if (first == ')' || first == '(' || first == '\'')
            return Fail(start, "a PCL XL stream header inside the job");
        const drv::ByteSpan rest = r_.Span(start, size_ - start);
        // The end of the run is not known yet, so the validator gets the whole rest of the stream
        // and is expected to stop at the next top-level ESC, which it reports as unknown operator
        // 27 (0x1B).
        pclxl::Result whole = Validate(rest);
        size_t end = size_;
        if (!whole.ok) {
            // The validator's offset is turned into a stream offset: a run from 100 with an error
            // at 250 stops at 350.
            const size_t at = start + whole.errorOffset;
            if (!(at < size_ && Peek(at) == kEsc &&
                  whole.error.rfind("unknown operator 27", 0) == 0))
                return Fail(at, "PCL XL: " + WithoutOffset(whole.error));
            end = at;
            // The second pass sees the run alone, ending before the ESC. It gives the operations
            // for the list and finds errors that show only when the input ends there.
            whole = Validate(r_.Span(start, end - start));
            if (!whole.ok)
                return Fail(start + whole.errorOffset, "PCL XL: " + WithoutOffset(whole.error));
        }
        for (const pclxl::Operation& op : whole.operations) {
            Item it;
            it.kind = ItemKind::kPclXl;
            it.offset = start + op.offset;
            // Set to 1 for every operator, however many attributes or data bytes belong to it.
            it.length = 1;
            const char* name = pclxl::OperatorName(op.code);
            it.name = name ? name : "?";
            for (const pclxl::Attribute& a : op.attributes) {
                // An attribute without a known name is listed under its number.
                const char* an = pclxl::AttributeName(a.id);
                Field f;
                f.name = an ? an : std::to_string(a.id);
                // Bytes become quoted text and a single integer a plain number. The rest becomes a
                // list in brackets, which is never an empty string, so FormatItem prints it and
                // not the number.
                if (!a.bytes.empty()) {
                    f.isText = true;
                    f.text.assign(a.bytes.begin(), a.bytes.end());
                } else if (a.ints.size() == 1) {
                    f.number = static_cast<uint32_t>(a.ints[0]);
                } else {
                    // Points, boxes and arrays as their elements.
                    f.text = "(";
                    for (size_t i = 0; i < a.ints.size(); ++i)
                        f.text += (i ? "," : "") + std::to_string(a.ints[i]);
                    // The first real also needs a comma when integers stand before it. A lone real
                    // of 1.5 gives "(1.500000)".
                    for (size_t i = 0; i < a.reals.size(); ++i)
                        f.text += (i || !a.ints.empty() ? "," : "") + std::to_string(a.reals[i]);
                    f.text += ")";
                }
                it.fields.push_back(std::move(f));
            }
            if (op.dataLength) it.fields.push_back(Number("data bytes", op.dataLength));
            res_.items.push_back(std::move(it));
        }
        pos_ = end;
        return true;
    }

    // ESC 'g' has been read: its 'h' blocks, kind 3 alone or 2, 0..., 1.
    bool ImageBlocks(size_t headerAt, uint16_t width, uint16_t height) {
        // Collects the blocks of one image into one JBIG2 byte string. For example, 5000 bytes can
        // come as 2048 of kind 2, 2048 of kind 0 and 904 of kind 1; a small image is one block of
        // kind 3.
        PageImage img;
        img.offset = headerAt;
        img.width = width;
        img.height = height;
        // Belongs to this page: a body opens only after the page's own ESC 'a' has been seen.
        img.dpi = pageDpi_;
        bool first = true;
        while (true) {
            const size_t at = pos_;
            const char* want = first ? "expected ESC 'h' with kind 3 or 2 after ESC 'g'"
                                     : "expected ESC 'h' with kind 0 or 1 to go on with the image";
            if (AtEnd()) return Fail(size_, want);
            // The section marks are ruled out first, because a marker followed by 'h' would
            // otherwise be read as a frame with a false length.
            if (Peek(at) != kEsc || IsSectionEnd(at) || IsSectionStart(at) || Peek(at + 3) != 'h' ||
                !r_.Has(at, 4))
                return Fail(at, want);
            const Command* c;
            drv::LeReader data;
            size_t frame;
            if (!Frame(&c, &data, &frame)) return false;
            // Frame has refused lengths below 2, so the kind byte is there; the image bytes may be
            // none.
            const uint8_t kind = data.U8(0);
            // Good only until the next Frame call, which appends an item and may move the others;
            // it is taken anew for each block.
            Item& it = res_.items.back();
            it.fields.push_back(Number("kind", kind));
            it.fields.push_back(Number("bytes", static_cast<uint32_t>(data.size() - 1)));
            if (first ? (kind != 3 && kind != 2) : (kind != 0 && kind != 1))
                return Fail(at, "ESC 'h' of kind " + std::to_string(kind) + ": " + want);
            const drv::ByteSpan bytes = data.Span(1, data.size() - 1);
            img.jbig2.insert(img.jbig2.end(), bytes.begin(), bytes.end());
            ++img.blocks;
            first = false;
            if (kind == 3 || kind == 1) break;
        }
        // Stored only after a closing block, so a broken image never reaches the result's image
        // list.
        res_.images.push_back(std::move(img));
        return true;
    }

    bool JobCommands() {
        // Orders start at 0, so -1 lets any job command come first. Optional commands may be
        // skipped: c, j, d, F, u, v have orders 0, 1, 2, 5, 6, 7.
        int last = -1;
        std::string seen;
        while (true) {
            const size_t at = pos_;
            // The first thing that is not a job command ends the section and stays unread at pos_
            // for Pages to judge.
            const bool isJob = !AtEnd() && Peek(at) == kEsc && r_.Has(at, 4) && !IsSectionEnd(at) &&
                               FindCommand(Peek(at + 3)) &&
                               FindCommand(Peek(at + 3))->group == Group::kJob;
            if (!isJob) {
                for (const char* p = kRequiredJob; *p; ++p)
                    if (seen.find(*p) == std::string::npos)
                        return Fail(AtEnd() ? size_ : at, "expected " + EscName(uint8_t(*p)) +
                                                              " among the job-start commands");
                // Counts which of the three letters are present. "cjdOFuv" gives 1 and fails; with
                // 's' and 'K' added it gives 3.
                size_t copies = 0;
                for (const char* p = kCopiesJob; *p; ++p)
                    copies += seen.find(*p) != std::string::npos;
                if (copies != 0 && copies != 3)
                    return Fail(at, "expected ESC 'O', 's' and 'K' together for several copies");
                return true;
            }
            const Command* c;
            drv::LeReader data;
            size_t frame;
            if (!Frame(&c, &data, &frame)) return false;
            // An equal order is refused too, so no job command can come twice.
            if (c->order <= last)
                return Fail(
                    at, EscName(uint8_t(c->letter)) + " out of order among the job-start commands");
            last = c->order;
            seen += c->letter;
        }
    }

    bool Pages() {
        // The first page-start command leads from kBetween to kPageStart, ESC 'p' on to kBody and
        // ESC 'q' back to kBetween. A blank back page is read without leaving kBetween.
        enum class State { kBetween, kPageStart, kBody } state = State::kBetween;
        int lastOrder = -1;
        std::string pageSeen;
        // Independent of `state`: a copy set stays open over several pages, from ESC 'C' to ESC
        // 'D'.
        bool inSet = false;
        while (true) {
            const size_t at = pos_;
            if (AtEnd()) {
                switch (state) {
                    case State::kBetween:
                        return Fail(size_, res_.pages
                                               ? "expected a page or the section end 1B 00 00"
                                               : "expected the page-start commands");
                    case State::kPageStart:
                        return Fail(size_, "expected the page-start commands up to ESC 'p'");
                    case State::kBody:
                        return Fail(size_, "expected the page body or ESC 'q'");
                }
            }
            if (Peek(at) != kEsc) {
                // Operators outside a page body only remove fonts after a page.
                if (state == State::kPageStart || (state == State::kBetween && res_.pages == 0))
                    return Fail(at, state == State::kPageStart
                                        ? "expected the page-start commands up to ESC 'p'"
                                        : "expected the page-start commands");
                // Reached in a page body, or between pages once one page is complete.
                if (!PclXlRun()) return false;
                continue;
            }
            if (IsSectionStart(at)) return Fail(at, "a second section start");
            // Like the section marks, this must come before Frame, which would read 25 2D as a
            // length of 11557.
            if (Matches(at, kUel, kUelSize)) {
                if (state == State::kBody) return Fail(at, "expected ESC 'q' to end the page");
                if (state == State::kPageStart)
                    return Fail(at, "expected the page-start commands up to ESC 'p'");
                return Fail(at, "expected the section end 1B 00 00");
            }
            if (IsSectionEnd(at)) {
                if (state == State::kBody)
                    return Fail(at, "expected ESC 'q' before the section end");
                if (state == State::kPageStart)
                    return Fail(at, "expected the page-start commands up to ESC 'p'");
                // Only pages with a body count here, and an open copy set must be closed first.
                if (res_.pages == 0) return Fail(at, "expected a page before the section end");
                if (inSet) return Fail(at, "expected ESC 'D' to end the copy set");
                Add(ItemKind::kSectionEnd, at, 3);
                pos_ += 3;
                return true;
            }
            const Command* c;
            drv::LeReader data;
            size_t frame;
            if (!Frame(&c, &data, &frame)) return false;
            const std::string name = EscName(uint8_t(c->letter));
            switch (c->group) {
                case Group::kJob:
                    return Fail(at, name + " after the job-start commands");
                case Group::kPageStart:
                    if (state == State::kBody) return Fail(at, name + " inside a page body");
                    if (state == State::kPageStart && c->order <= lastOrder)
                        return Fail(at, name + " out of order among the page-start commands");
                    // 'C' is the last page-start command before 'p'. Later pages of the same set
                    // leave it out.
                    if (c->letter == 'C') {
                        if (inSet)
                            return Fail(at, "ESC 'C' inside a copy set: expected ESC 'D' first");
                        inSet = true;
                        ++res_.copySets;
                    }
                    // The field is the one Decode has just stored for this command. Only the x
                    // resolution is kept for the images.
                    if (c->letter == 'a')
                        pageDpi_ = static_cast<uint16_t>(res_.items.back().fields[0].number);
                    state = State::kPageStart;
                    lastOrder = c->order;
                    pageSeen += c->letter;
                    break;
                case Group::kPageStartEnd:
                    if (state == State::kBody) return Fail(at, "ESC 'p' inside a page body");
                    // An open set also shows that a page came before: after ESC 'C' the state
                    // returns to kBetween only through a page's ESC 'q'. The blank page case below
                    // relies on this.
                    if (!inSet) return Fail(at, "a page outside a copy set: expected ESC 'C'");
                    if (state == State::kBetween) {
                        // Without page-start commands only a blank back page,
                        // and only behind an earlier page.
                        if (!Matches(pos_, "\x1B\x01\x00q", 4))
                            return Fail(pos_,
                                        "expected ESC 'q' right after a blank back page's ESC 'p'");
                        // Reads the ESC 'q' here, so that it does not reach the page-end case,
                        // which would refuse it without a body. The page is counted in blankPages
                        // and not in pages.
                        if (!Frame(&c, &data, &frame)) return false;
                        ++res_.blankPages;
                        break;
                    }
                    for (const char* p = kRequiredPage; *p; ++p)
                        if (pageSeen.find(*p) == std::string::npos)
                            return Fail(at, "expected " + EscName(uint8_t(*p)) +
                                                " among the page-start commands");
                    state = State::kBody;
                    break;
                case Group::kPageEnd:
                    if (state != State::kBody) return Fail(at, "ESC 'q' without a page");
                    state = State::kBetween;
                    // The next page starts its order check and its set of seen commands from
                    // nothing.
                    lastOrder = -1;
                    pageSeen.clear();
                    ++res_.pages;
                    break;
                case Group::kCopySetEnd:
                    if (state != State::kBetween)
                        return Fail(at, state == State::kBody
                                            ? "ESC 'D' inside a page body"
                                            : "ESC 'D' among the page-start commands");
                    if (!inSet) return Fail(at, "ESC 'D' without a copy set");
                    inSet = false;
                    break;
                case Group::kImageSize: {
                    if (state != State::kBody) return Fail(at, "ESC 'g' outside a page body");
                    // The offset and both sizes are passed by value, since ImageBlocks appends
                    // items and the reference may not outlive that.
                    const Item& g = res_.items.back();
                    if (!ImageBlocks(g.offset, static_cast<uint16_t>(g.fields[0].number),
                                     static_cast<uint16_t>(g.fields[1].number)))
                        return false;
                    break;
                }
                case Group::kImageData:
                    return Fail(at, "ESC 'h' without ESC 'g'");
            }
        }
    }

    // Runs the parts in the one order a stream may have them; each starts where the one before
    // left pos_.
    bool Stream() {
        if (!Uel("the universal exit language ESC %-12345X")) return false;
        if (!PjlHeader()) return false;
        if (!IsSectionStart(pos_))
            return Fail(AtEnd() ? size_ : pos_, "expected the section start 1B 27 31");
        Add(ItemKind::kSectionStart, pos_, 3);
        pos_ += 3;
        if (!JobCommands()) return false;
        if (!Pages()) return false;
        if (!Uel("the universal exit language after the section end")) return false;
        // The trailer: PJL lines up to the closing universal exit language.
        // A model without PJL items, whose header is the language switch
        // alone, has no trailer either.
        if (AtEnd() || (Peek(pos_) == kEsc && headerItems_ > 0))
            return Fail(AtEnd() ? size_ : pos_, "expected the PJL trailer line");
        // With header lines before the language switch, the check above has made sure of at least
        // one trailer line. Without them this loop may run zero times, and the closing exit
        // language follows directly.
        while (!AtEnd() && Peek(pos_) != kEsc) {
            std::string text;
            if (!PjlLine(&text)) return false;
        }
        if (!Uel("the closing universal exit language")) return false;
        if (!AtEnd()) return Fail(pos_, "expected the end of the stream");
        return true;
    }

    drv::LeReader r_;
    size_t size_;
    // The next unread byte. The reading methods move it only past something they have accepted.
    size_t pos_ = 0;
    size_t headerItems_ = 0;
    // The last ESC 'a' value, handed to each image of the page.
    uint16_t pageDpi_ = 0;
    ParseResult res_;
};

}  // namespace

// Gives the first field of that name, or null. The pointer is into `fields` and is lost when that
// vector changes.
const Field* Item::Find(const std::string& fieldName) const {
    for (const Field& f : fields)
        if (f.name == fieldName) return &f;
    return nullptr;
}

ParseResult ParseStream(drv::ByteSpan bytes) {
    return Parser(bytes).Run();
}

// Builds one line with the offset in at least eight hex digits: ESC 'a' at byte 500 with 600 dpi
// gives "000001F4  ESC  'a' x resolution: dpi=600". Items without fields return from the switch at
// once.
std::string FormatItem(const Item& item) {
    char head[48];
    std::snprintf(head, sizeof head, "%08zX  ", item.offset);
    std::string s = head;
    switch (item.kind) {
        case ItemKind::kUel:
            return s + "UEL";
        case ItemKind::kPjl:
            return s + "PJL  " + Printable(item.text);
        case ItemKind::kSectionStart:
            return s + "ESC  section start";
        case ItemKind::kSectionEnd:
            return s + "ESC  section end";
        case ItemKind::kCommand:
            s += "ESC  " + Quote(uint8_t(item.letter)) + " " + item.name;
            break;
        case ItemKind::kPclXl:
            s += "XL   " + item.name;
            break;
    }
    for (size_t i = 0; i < item.fields.size(); ++i) {
        const Field& f = item.fields[i];
        s += i == 0 ? ": " : ", ";
        s += f.name + "=";
        // Must come before the isText test, as a secret field is text too and would be printed
        // openly there. It shows one star per character.
        if (f.secret)
            s += std::string(f.text.size(), '*');
        else if (f.isText)
            s += "\"" + Printable(f.text) + "\"";
        else if (!f.text.empty())
            s += f.text;
        else
            s += std::to_string(f.number);
    }
    return s;
}

}  // namespace drvinspect
