/*
 * Checks a spooled print job as a set: the job file, the EMF page files its records name, and the
 * optional font list with its font files. InspectSet derives the stem from the job name, JobWalk
 * steps through the records with a small state machine and hands each page to InspectPageFile, and
 * CheckFonts runs only after the walk succeeds. They share one SetReport, which gathers summaries
 * and keeps the first error. Other files are reached only through the caller's FileReader.
 * ZeroDevmodeSecrets works separately on a job's bytes, and the Format functions turn summaries
 * into listing lines.
 */
#include "spool_set_reader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace spoolinspect {
namespace {

using drv::ByteSpan;
using drv::LeReader;

constexpr uint32_t kMaxName = 259;  // names and paths go through 260-byte buffers

// MS-EMF record types this check reads.
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmrSelectObject = 37;
constexpr uint32_t kEmrLastType = 122;  // EMR_COLORMATCHTOTARGETW
// Read as a little-endian u32, so the bytes in the file are 20 45 4D 46, a space followed by EMF.
constexpr uint32_t kEmfSignature = 0x464D4520;
constexpr uint32_t kEmfHeaderSize = 108;
constexpr uint32_t kEmfHeaderRecordSize = 124;  // with the 16-byte description
// Exactly 16 characters. The comparison covers those 16 bytes and leaves out the literal's closing
// zero, which the page file does not hold.
constexpr char kEmfDescription[] = "WXT_EMF Ver 1.00";

// Records that create, or name, an object by its index (u32 after the frame).
bool NamesObject(uint32_t type) {
    switch (type) {
        // The one type here whose index may also be a stock object; InspectPageFile makes that
        // exception, so this function only says that an index is present.
        case kEmrSelectObject:
        case 38:  // EMR_CREATEPEN
        case 39:  // EMR_CREATEBRUSHINDIRECT
        case 40:  // EMR_DELETEOBJECT
        case 82:  // EMR_EXTCREATEFONTINDIRECTW
        case 93:  // EMR_CREATEMONOBRUSH
        case 94:  // EMR_CREATEDIBPATTERNBRUSHPT
        case 95:  // EMR_EXTCREATEPEN
            return true;
        default:
            return false;
    }
}

std::string Hex32(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08" PRIX32, v);
    return s;
}

std::string Num(uint64_t v) {
    return std::to_string(v);
}

// A name as the listing shows it: printable ASCII kept (a quote as \"),
// other bytes as \xNN.
std::string Printable(ByteSpan bytes) {
    // The bytes 41 22 0A come out as A, then a backslash and quote, then \x0A, so a line break
    // inside a name cannot split a listing line. A backslash lies in the kept range and passes
    // through single, which leaves Windows paths as they are stored.
    std::string out;
    for (uint8_t c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"') {
            out += static_cast<char>(c);
        } else if (c == '"') {
            out += "\\\"";
        } else {
            char e[8];
            std::snprintf(e, sizeof e, "\\x%02X", c);
            out += e;
        }
    }
    return out;
}

std::string Quoted(ByteSpan bytes) {
    return "\"" + Printable(bytes) + "\"";
}

// Folds ASCII letters only, by the fixed distance of 32 between the cases, so the result does not
// depend on the locale and bytes above 0x7F compare exactly.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The stem "ZUQnnnnn" of a job file name "ZUQnnnnn.SPL" (at least five
// digits), empty when the name is not one.
std::string JobStem(const std::string& name) {
    // Twelve is 3 for the prefix, 5 digits and 4 for the extension. Testing it first also keeps
    // the substr calls and the subtractions below from running past a short name.
    if (name.size() < 12 || !SameNoCase(name.substr(0, 3), "ZUQ") ||
        !SameNoCase(name.substr(name.size() - 4), ".SPL"))
        return {};
    // Seven is the prefix plus the extension: for ZUQ00012.SPL the length 12 leaves 5 characters
    // from position 3, 00012. With at most ten digits accepted, a stem has 8 to 13 characters.
    const std::string digits = name.substr(3, name.size() - 7);
    if (digits.size() > 10) return {};
    for (char c : digits)
        if (c < '0' || c > '9') return {};
    // Keeps the letter case of the given name, so the names built from the stem for the font list
    // and font files carry that case too.
    return name.substr(0, name.size() - 4);
}

// The width of 5 is a minimum: page 1 gives EMF00001.DAT, page 100000 gives EMF100000.DAT.
std::string PageName(uint32_t page) {
    char s[32];
    std::snprintf(s, sizeof s, "EMF%05" PRIu32 ".DAT", page);
    return s;
}

std::string FontName(uint64_t key) {
    char s[40];
    std::snprintf(s, sizeof s, "F_%016" PRIX64 ".TMP", key);
    return s;
}

// Records failures in a report it does not own. Several checkers may point at the same report
// during one inspection; because the test for an earlier error looks at the report and not at the
// checker, the first error stays whichever of them reports next.
class Checker {
  public:
    explicit Checker(SetReport* report) : report_(report) {}

    // Takes the text of what was expected at the offset and returns false, so a check can fail
    // with a single return statement. An earlier error keeps its file, offset and text, but ok is
    // cleared either way.
    bool Fail(const std::string& file, uint64_t offset, const std::string& expected) {
        if (report_->error.empty()) {
            report_->errorFile = file;
            report_->errorOffset = offset;
            report_->error = expected;
        }
        report_->ok = false;
        return false;
    }

  private:
    SetReport* report_;
};

// The zero-terminated bytes at `at` inside `span`: their length, or -1 when
// no zero follows inside.
int64_t TerminatedLength(ByteSpan span, uint64_t at) {
    // A start at or past the end skips the loop and gives -1, so callers may pass an offset just
    // behind the last byte. An empty string gives 0, which is why callers test for below zero.
    for (uint64_t i = at; i < span.size(); ++i)
        if (span[i] == 0) return static_cast<int64_t>(i - at);
    return -1;
}

// Checks the structure of a font file, not its glyph data: the tag picks either a collection,
// whose font offsets are tested, or a single font, whose table directory is walked. Values are
// big-endian here, unlike in the job and page files.
bool CheckFontFile(const std::string& name, ByteSpan file, Checker* c) {
    drv::BeReader r(file);
    if (file.size() < 12)
        return c->Fail(name, 0, "a TrueType file of at least 12 bytes, got " + Num(file.size()));
    const uint32_t tag = r.U32(0);
    if (tag == 0x74746366) {  // 'ttcf'
        const uint32_t fonts = r.U32(8);
        // The subtraction cannot wrap because files under 12 bytes were refused above. The count
        // is settled before the loop, which reads one u32 per font from offset 12 onwards.
        if (fonts == 0 || !drv::CountFits(fonts, 4, file.size() - 12))
            return c->Fail(
                name, 8,
                "a collection's font count whose offsets lie in the file, got " + Num(fonts));
        for (uint32_t i = 0; i < fonts; ++i) {
            const uint32_t at = r.U32(12 + 4ull * i);
            // Each member needs room for the 12 bytes that a font's own header takes before its
            // table directory.
            if (!drv::InBounds(file.size(), at, 12))
                return c->Fail(name, 12 + 4ull * i,
                               "a font offset inside the collection, got " + Num(at));
        }
        return true;
    }
    if (tag != 0x00010000 && tag != 0x74727565 /* 'true' */ && tag != 0x4F54544F /* 'OTTO' */)
        return c->Fail(
            name, 0,
            "a TrueType file (version 0x00010000, 'true', 'OTTO' or 'ttcf'), got " + Hex32(tag));
    const uint16_t tables = r.U16(4);
    // The directory starts at 12 with 16 bytes per table, so a font with 2 tables needs at least
    // 12 + 32 = 44 bytes.
    if (tables == 0 || !drv::CountFits(tables, 16, file.size() - 12))
        return c->Fail(name, 4,
                       "a table count whose directory lies in the file, got " + Num(tables));
    for (uint32_t i = 0; i < tables; ++i) {
        const uint64_t entry = 12 + 16ull * i;
        // A directory entry is tag, checksum, offset and length, 4 bytes each; the last two sit at
        // 8 and 12 within the entry.
        const uint32_t offset = r.U32(entry + 8), length = r.U32(entry + 12);
        if (!drv::InBounds(file.size(), offset, length))
            return c->Fail(name, entry + 8,
                           "a table inside the file (offset " + Num(offset) + ", length " +
                               Num(length) + ", file " + Num(file.size()) + " bytes)");
    }
    return true;
}

// Walks the job file's records in order and checks each; pages are checked
// as their FTM records come.
class JobWalk {
  public:
    // Stores name, stem and reader as references, so the caller's objects must outlive the walk;
    // InspectSet keeps them alive around Run.
    JobWalk(const std::string& name, const std::string& stem, ByteSpan job, const FileReader& read,
            SetReport* report)
        : name_(name), stem_(stem), job_(job), read_(read), report_(report), c_(report) {}

    // Reads the header, then takes one frame after another: size first, then order, then content.
    // A record joins the report only once it has passed, so after a failure the listing ends with
    // the last good record. A walk is good for one run, since its state, page count and resolution
    // are not reset.
    bool Run() {
        LeReader r(job_);
        if (job_.size() < 8)
            return c_.Fail(name_, 0,
                           "the 8-byte header (page count, reserved 0), the file has " +
                               Num(job_.size()) + " bytes");
        // Stored before it can be verified; the comparison with the FTM records has to wait until
        // the walk has counted them.
        report_->pageCount = r.U32(0);
        if (r.U32(4) != 0) return c_.Fail(name_, 4, "reserved 0, got " + Hex32(r.U32(4)));
        uint64_t at = 8;
        while (at < job_.size()) {
            if (job_.size() - at < 8)
                return c_.Fail(
                    name_, at,
                    "a record frame (tag, size) of 8 bytes, " + Num(job_.size() - at) + " left");
            const uint32_t tag = r.U32(at), size = r.U32(at + 4);
            // The size includes the 8-byte frame. Refusing anything smaller also guarantees that
            // the loop moves forward; a size of 0 would otherwise repeat the same record forever.
            if (size < 8)
                return c_.Fail(name_, at + 4, "a record size of 8 or more, got " + Num(size));
            if (size > job_.size() - at)
                return c_.Fail(name_, at + 4,
                               "a record size within the file (" + Num(job_.size() - at) +
                                   " bytes left), got " + Num(size));
            Record rec;
            rec.offset = at;
            rec.tag = tag;
            rec.size = size;
            // Order must come first: it rejects unknown tags, for which Body would have no kind
            // name. Body gets a reader over this record alone, so its offsets count from the frame
            // and rec.offset is added again for error positions.
            if (!Order(tag, at) || !Body(LeReader(job_.subspan(at, size)), &rec)) return false;
            report_->records.push_back(std::move(rec));
            at += size;
            // Tested here, before the next frame is read, so bytes after END are reported as
            // surplus and not as a broken record.
            if (state_ == State::kDone && at != job_.size())
                return c_.Fail(
                    name_, at,
                    "the end of the file after END, " + Num(job_.size() - at) + " more bytes");
        }
        // Also covers a file that holds just the header: the loop does not run, the state is still
        // the first one, and the error asks for DEVMODE.
        if (state_ != State::kDone)
            return c_.Fail(name_, at,
                           std::string("a further record: ") + Wanted() + " (the file ends)");
        if (pages_ != report_->pageCount)
            return c_.Fail(name_, 0,
                           "a page count equal to the FTM records (" + Num(pages_) + "), got " +
                               Num(report_->pageCount));
        return true;
    }

  private:
    // Each value stands for what may come next, not for what was just read. A page is an optional
    // STP, an optional DEVMODE, then FTM and ENP, in that order.
    enum class State {
        kFirstDevmode,  // the file's first record
        kNames,         // STD after it
        kFirstPage,     // a page must follow the names
        kPageOrEnd,     // after ENP
        kAfterStp,      // [DEVMODE] FTM
        kAfterDevmode,  // FTM
        kPageEnd,       // ENP
        kDone,
    };

    // Supplies the wording for the current state's errors. It repeats the choices made in Order,
    // so a change to the sequence has to be made in both.
    const char* Wanted() const {
        switch (state_) {
            case State::kFirstDevmode:
                return "DEVMODE";
            case State::kNames:
                return "STD";
            case State::kFirstPage:
                return "STP, DEVMODE or FTM";
            case State::kPageOrEnd:
                return "STP, DEVMODE, FTM or END";
            case State::kAfterStp:
                return "DEVMODE or FTM";
            case State::kAfterDevmode:
                return "FTM";
            case State::kPageEnd:
                return "ENP";
            case State::kDone:
                break;
        }
        return "nothing";
    }

    // Returns null for an unknown tag, and Order uses that as its test for one. A new tag
    // therefore needs an entry here before any state can accept it.
    static const char* Kind(uint32_t tag) {
        switch (tag) {
            case kTagDevmode:
                return "DEVMODE";
            case kTagNames:
                return "STD";
            case kTagPage:
                return "FTM";
            case kTagPageEnd:
                return "ENP";
            case kTagEnd:
                return "END";
            case kTagPageStart:
                return "STP";
            default:
                return nullptr;
        }
    }

    // Advances the state machine by one record. The next state is worked out even for a tag that
    // is not allowed, but state_ changes only after the test, so Wanted still describes the state
    // in which the record arrived.
    bool Order(uint32_t tag, uint64_t at) {
        const char* kind = Kind(tag);
        if (!kind)
            return c_.Fail(name_, at,
                           std::string("a record tag (") + Wanted() + "), got " + Hex32(tag));
        State next = State::kDone;
        bool allowed = false;
        switch (state_) {
            case State::kFirstDevmode:
                allowed = tag == kTagDevmode;
                next = State::kNames;
                break;
            case State::kNames:
                allowed = tag == kTagNames;
                next = State::kFirstPage;
                break;
            case State::kFirstPage:
            case State::kPageOrEnd:
                // The two states differ only in END, which is accepted after a finished page but
                // not straight after the names. A job without a single page therefore fails here,
                // even if its header says 0 pages.
                allowed = tag == kTagPageStart || tag == kTagDevmode || tag == kTagPage ||
                          (tag == kTagEnd && state_ == State::kPageOrEnd);
                next = tag == kTagPageStart ? State::kAfterStp
                       : tag == kTagDevmode ? State::kAfterDevmode
                       : tag == kTagPage    ? State::kPageEnd
                                            : State::kDone;
                break;
            case State::kAfterStp:
                allowed = tag == kTagDevmode || tag == kTagPage;
                next = tag == kTagDevmode ? State::kAfterDevmode : State::kPageEnd;
                break;
            case State::kAfterDevmode:
                allowed = tag == kTagPage;
                next = State::kPageEnd;
                break;
            case State::kPageEnd:
                allowed = tag == kTagPageEnd;
                next = State::kPageOrEnd;
                break;
            // Leaves allowed false. Run does not get this far, as it stops at bytes that follow
            // END.
            case State::kDone:
                break;
        }
        if (!allowed) return c_.Fail(name_, at, std::string(Wanted()) + ", got " + kind);
        state_ = next;
        return true;
    }

    bool Body(LeReader r, Record* rec) {
        // Order has already accepted the tag, so Kind cannot return null here, which must not be
        // assigned to a string.
        rec->kind = Kind(rec->tag);
        switch (rec->tag) {
            case kTagDevmode:
                return Devmode(r, rec);
            case kTagNames:
                return Names(r, rec);
            case kTagPage:
                return Page(r, rec);
            // STP, ENP and END carry no content, so the frame is the whole record.
            default:
                if (rec->size != 8)
                    return c_.Fail(name_, rec->offset + 4,
                                   rec->kind + " of size 8, got " + Num(rec->size));
                return true;
        }
    }

    // Checks the sizes before listing any field, and leaves the print quality in dpi_ for the
    // pages that follow. Offsets are written as 8 for the frame plus the position inside the
    // DEVMODE structure.
    bool Devmode(LeReader r, Record* rec) {
        const uint64_t at = rec->offset;
        if (rec->size < 8 + kDevmodeAnsiSize)
            return c_.Fail(name_, at + 4,
                           "a DEVMODE record of at least " + Num(8 + kDevmodeAnsiSize) +
                               " bytes, got " + Num(rec->size));
        const uint16_t dmSize = r.U16(8 + 36), extra = r.U16(8 + 38);
        if (dmSize != kDevmodeAnsiSize)
            return c_.Fail(
                name_, at + 8 + 36,
                "dmSize " + Num(kDevmodeAnsiSize) + " (ANSI DEVMODE), got " + Num(dmSize));
        // dmSize and dmDriverExtra must account for the record to the byte. With this settled, a
        // test against extra alone is enough to know that a private field lies inside the record.
        if (rec->size != 8u + dmSize + extra)
            return c_.Fail(name_, at + 4,
                           "size 8 + dmSize + dmDriverExtra = " + Num(8u + dmSize + extra) +
                               ", got " + Num(rec->size));
        const ByteSpan deviceName = r.Span(8, 32);
        const int64_t nameLength = TerminatedLength(deviceName, 0);
        rec->fields.push_back(
            {"device",
             Quoted(deviceName.first(nameLength < 0 ? 32 : static_cast<size_t>(nameLength)))});
        rec->fields.push_back({"dmSize", Num(dmSize)});
        rec->fields.push_back({"dmDriverExtra", Num(extra)});
        rec->fields.push_back({"orientation", Num(r.U16(8 + 44))});
        rec->fields.push_back({"paper", Num(r.U16(8 + 46))});
        rec->fields.push_back({"copies", Num(r.U16(8 + 54))});
        // Signed, because a DEVMODE may hold a negative quality code in place of a resolution.
        // InspectPageFile compares physical sizes only for values above 0.
        dpi_ = r.I16(8 + 58);
        rec->fields.push_back({"printQuality", std::to_string(dpi_)});
        const uint64_t priv = 8 + kDevmodeAnsiSize;
        // The value takes bytes 40 to 43 of the private part, hence at least 44 bytes. Shorter
        // private data is accepted and the field is left out of the listing.
        if (extra >= 44) rec->fields.push_back({"processingFlags", Hex32(r.U32(priv + 40))});
        // Lists only how many bytes come before the first zero, or the full field size when there
        // is none, so the contents stay out of the report and of whatever is printed from it.
        for (const SecretField& s : kSecretFields) {
            if (extra < s.offset + kSecretFieldSize) continue;
            const int64_t length = TerminatedLength(r.Span(priv + s.offset, kSecretFieldSize), 0);
            rec->fields.push_back(
                {s.name, "<" + Num(length < 0 ? kSecretFieldSize : uint64_t(length)) + " bytes>"});
        }
        // The second value ends at 260 + 2 = 262, so one test covers both reads.
        if (extra >= 262) {
            rec->fields.push_back({"layoutMode", Num(r.U16(priv + 256))});
            rec->fields.push_back({"pagesPerSheet", Num(r.U16(priv + 260))});
        }
        return r.ok() || c_.Fail(name_, at, "a readable DEVMODE");
    }

    // The names must follow each other without gaps, so each offset is computed from the lengths
    // found and compared with the stored one. With a printer name of 4 bytes and a document name
    // of 3, the document starts at 20 + 4 + 1 = 25, the end offset is 25 + 3 + 1 = 29 and the
    // record size is 30.
    bool Names(LeReader r, Record* rec) {
        const uint64_t at = rec->offset;
        // The smallest record has two empty names: 8 for the frame, 12 for the three offsets, one
        // zero for each name and the closing second zero.
        if (rec->size < 23)
            return c_.Fail(name_, at + 4,
                           "an STD record of at least 23 bytes, got " + Num(rec->size));
        const uint32_t printerAt = r.U32(8), documentAt = r.U32(12), end = r.U32(16);
        if (printerAt != 20)
            return c_.Fail(name_, at + 8, "printer name offset 20, got " + Num(printerAt));
        const ByteSpan body = r.bytes();
        const int64_t printerLength = TerminatedLength(body, 20);
        if (printerLength < 0)
            return c_.Fail(name_, at + 20, "a zero-terminated printer name inside the record");
        if (printerLength > kMaxName)
            return c_.Fail(name_, at + 20,
                           "a printer name of at most 259 bytes, got " + Num(printerLength));
        const uint64_t wantDocumentAt = 20 + uint64_t(printerLength) + 1;
        if (documentAt != wantDocumentAt)
            return c_.Fail(name_, at + 12,
                           "document name offset " + Num(wantDocumentAt) +
                               " (after the printer name), got " + Num(documentAt));
        // documentAt equals the computed offset by now. If the printer's zero was the record's
        // last byte, it points just past the end and the search returns -1.
        const int64_t documentLength = TerminatedLength(body, documentAt);
        if (documentLength < 0)
            return c_.Fail(name_, at + documentAt,
                           "a zero-terminated document name inside the record");
        if (documentLength > kMaxName)
            return c_.Fail(name_, at + documentAt,
                           "a document name of at most 259 bytes, got " + Num(documentLength));
        const uint64_t wantEnd = uint64_t(documentAt) + uint64_t(documentLength) + 1;
        if (end != wantEnd)
            return c_.Fail(
                name_, at + 16,
                "end offset " + Num(wantEnd) + " (after the document name), got " + Num(end));
        if (rec->size != wantEnd + 1)
            return c_.Fail(name_, at + 4,
                           "size end offset + 1 = " + Num(wantEnd + 1) + ", got " + Num(rec->size));
        // The size makes the byte at the end offset the record's last: the
        // second zero after the document name.
        if (body[wantEnd] != 0)
            return c_.Fail(name_, at + wantEnd, "the second zero after the document name");
        rec->fields.push_back({"printer", Quoted(body.subspan(20, size_t(printerLength)))});
        rec->fields.push_back(
            {"document", Quoted(body.subspan(documentAt, size_t(documentLength)))});
        return true;
    }

    // Checks the path in an FTM record, then opens and inspects the page file it names. Pages are
    // numbered by the order of these records, so the nth one must name file number n.
    bool Page(LeReader r, Record* rec) {
        const uint64_t at = rec->offset;
        const ByteSpan body = r.bytes();
        const int64_t length = TerminatedLength(body, 8);
        if (length < 0)
            return c_.Fail(name_, at + rec->size - 1, "a page path ending in a zero byte");
        // Nine is the frame plus the closing zero: a 26-byte path needs a record of 35 bytes. An
        // earlier zero, with more bytes behind it, fails here.
        if (uint64_t(length) + 9 != rec->size)
            return c_.Fail(
                name_, at + 8 + uint64_t(length),
                "the page path's zero as the record's last byte (size " + Num(rec->size) + ")");
        if (length > kMaxName)
            return c_.Fail(name_, at + 8, "a page path of at most 259 bytes, got " + Num(length));
        // Counted before the name is built, because page files are numbered from 1.
        ++pages_;
        const std::string path(reinterpret_cast<const char*>(body.data() + 8), size_t(length));
        const std::string tail = stem_ + "\\" + PageName(pages_);
        const bool endsRight =
            path.size() >= tail.size() && SameNoCase(path.substr(path.size() - tail.size()), tail);
        const size_t before = path.size() - (endsRight ? tail.size() : 0);
        // The tail must begin at a path component, so the character before it has to be a
        // backslash or a drive colon, unless the path is the tail itself. Without this, a
        // directory named XZUQ00012 would pass for ZUQ00012.
        if (!endsRight || (before > 0 && path[before - 1] != '\\' && path[before - 1] != ':'))
            return c_.Fail(name_, at + 8,
                           "a page path ending in " + tail + " (this set, page " + Num(pages_) +
                               "), got " + Quoted(body.subspan(8, size_t(length))));
        rec->fields.push_back({"page", Num(pages_)});
        rec->fields.push_back({"path", Quoted(body.subspan(8, size_t(length)))});

        // The file as the path names it, beside the job file.
        std::string file = path.substr(before);
        file[stem_.size()] = '/';
        std::vector<uint8_t> bytes;
        if (!read_(file, &bytes))
            return c_.Fail(name_, at + 8, "the page file " + file + " beside the job file");
        PageSummary page;
        page.page = pages_;
        // A failure inside the page has already been recorded under the page file's name and
        // offset, so nothing is added here and the page's summary is not kept.
        if (!InspectPageFile(file, bytes, dpi_, &page, report_)) return false;
        report_->pages.push_back(std::move(page));
        return true;
    }

    const std::string& name_;
    const std::string& stem_;
    ByteSpan job_;
    const FileReader& read_;
    SetReport* report_;
    Checker c_;
    State state_ = State::kFirstDevmode;
    uint32_t pages_ = 0;
    // Set by the latest DEVMODE and kept across pages, so a page without its own uses the one
    // before. The first record must be a DEVMODE, so it is set before any page.
    int32_t dpi_ = 0;
};

// Reads the job's list of 8-byte keys and checks the font file that belongs to each. An empty list
// passes with no fonts; the first bad key or file ends the check, with the fonts before it already
// in the report.
bool CheckFonts(const std::string& stem, const FileReader& read, SetReport* report) {
    Checker c(report);
    const std::string list = stem + ".FON";
    std::vector<uint8_t> keys;
    if (!read(list, &keys)) return true;  // a job without saved fonts has no list
    if (keys.size() % 8)
        return c.Fail(list, keys.size() - keys.size() % 8,
                      "8-byte font keys, " + Num(keys.size() % 8) + " bytes left over");
    std::set<uint64_t> seen;
    for (uint64_t at = 0; at < keys.size(); at += 8) {
        // The low half comes first. The bytes 01 00 00 00 02 00 00 00 give the key
        // 0x0000000200000001 and the file F_0000000200000001.TMP.
        const uint64_t key =
            uint64_t{drv::LoadLe32(&keys[at])} | uint64_t{drv::LoadLe32(&keys[at + 4])} << 32;
        if (key == 0) return c.Fail(list, at, "a font key other than 0");
        if (!seen.insert(key).second)
            return c.Fail(list, at, "each font key once, " + FontName(key) + " is listed before");
        const std::string file = stem + "/" + FontName(key);
        std::vector<uint8_t> bytes;
        if (!read(file, &bytes))
            return c.Fail(list, at, "the font file " + file + " beside the job file");
        if (!CheckFontFile(file, bytes, &c)) return false;
        report->fonts.push_back({file, key, bytes.size()});
    }
    return true;
}

}  // namespace

// Checks one EMF page: first the fixed header fields, then every record, and last the header's
// totals against what the walk counted. Name and size are filled in at once, the other summary
// fields only on success. A dpi of 0 or less skips the comparison of physical sizes with pixels.
bool InspectPageFile(const std::string& name, ByteSpan file, int32_t dpi, PageSummary* page,
                     SetReport* report) {
    Checker c(report);
    LeReader r(file);
    page->file = name;
    page->bytes = file.size();
    // With 124 bytes present, all the fixed header offsets used below lie inside the file.
    if (file.size() < kEmfHeaderRecordSize)
        return c.Fail(
            name, 0,
            "an EMF header with its description (124 bytes), the file has " + Num(file.size()));
    if (r.U32(0) != kEmrHeader) return c.Fail(name, 0, "EMR_HEADER (1), got " + Num(r.U32(0)));
    if (r.U32(4) != kEmfHeaderRecordSize)
        return c.Fail(name, 4, "header size 124 (with the description), got " + Num(r.U32(4)));
    if (r.U32(40) != kEmfSignature)
        return c.Fail(name, 40, "the signature \" EMF\", got " + Hex32(r.U32(40)));
    if (r.U32(44) != 0x10000)
        return c.Fail(name, 44, "version 0x00010000, got " + Hex32(r.U32(44)));
    if (r.U16(58) != 0) return c.Fail(name, 58, "sReserved 0, got " + Num(r.U16(58)));
    if (r.U32(60) != 16 || r.U32(64) != kEmfHeaderSize)
        return c.Fail(
            name, 60,
            "a 16-byte description at 108, got " + Num(r.U32(60)) + " at " + Num(r.U32(64)));
    if (std::memcmp(file.data() + kEmfHeaderSize, kEmfDescription, 16) != 0)
        return c.Fail(name, kEmfHeaderSize,
                      std::string("the description \"") + kEmfDescription + "\", got " +
                          Quoted(file.subspan(kEmfHeaderSize, 16)));
    if (r.U32(68) != 0) return c.Fail(name, 68, "nPalEntries 0, got " + Num(r.U32(68)));
    for (uint32_t off : {88u, 92u, 96u})
        if (r.U32(off) != 0)
            return c.Fail(name, off, "no pixel format or OpenGL (0), got " + Num(r.U32(off)));
    const int32_t width = r.I32(72), height = r.I32(76);
    if (width <= 0 || height <= 0)
        return c.Fail(name, 72,
                      "a page size in pixels above 0, got " + std::to_string(width) + " x " +
                          std::to_string(height));
    // The right and lower bounds equal the pixel size itself, not the size less one.
    if (r.I32(8) != 0 || r.I32(12) != 0 || r.I32(16) != width || r.I32(20) != height)
        return c.Fail(name, 8,
                      "bounds {0, 0, " + std::to_string(width) + ", " + std::to_string(height) +
                          "} (the page in pixels)");
    const int32_t mmX = r.I32(80), mmY = r.I32(84);
    // The upper limit keeps the multiplication by 100 below from overflowing a signed 32-bit
    // value.
    if (mmX <= 0 || mmY <= 0 || mmX > INT32_MAX / 100 || mmY > INT32_MAX / 100)
        return c.Fail(name, 80,
                      "a size in millimetres above 0, got " + std::to_string(mmX) + " x " +
                          std::to_string(mmY));
    if (r.I32(24) != 0 || r.I32(28) != 0 || r.I32(32) != mmX * 100 || r.I32(36) != mmY * 100)
        return c.Fail(name, 24,
                      "frame {0, 0, " + std::to_string(mmX * 100) + ", " +
                          std::to_string(mmY * 100) + "} (the millimetres in 0.01 mm)");
    if (dpi > 0) {
        // The physical sizes follow from the pixels and the resolution.
        const int64_t umX = int64_t{width} * 25400 / dpi, umY = int64_t{height} * 25400 / dpi;
        if (r.I32(100) != umX || r.I32(104) != umY)
            return c.Fail(name, 100,
                          "micrometres " + std::to_string(umX) + " x " + std::to_string(umY) +
                              " (pixels at " + std::to_string(dpi) + " dpi), got " +
                              std::to_string(r.I32(100)) + " x " + std::to_string(r.I32(104)));
        // Rounds twice, first to hundredths of a millimetre and then to whole ones: 209973 becomes
        // 20997, then 210. The steps must stay separate, since 209495 becomes 20950 and then 210,
        // while rounding once would give 209.
        const int64_t wantX = ((umX + 5) / 10 + 50) / 100, wantY = ((umY + 5) / 10 + 50) / 100;
        if (mmX != wantX || mmY != wantY)
            return c.Fail(name, 80,
                          "millimetres " + std::to_string(wantX) + " x " + std::to_string(wantY) +
                              " (the micrometres rounded), got " + std::to_string(mmX) + " x " +
                              std::to_string(mmY));
    }
    const uint32_t handles = r.U16(56);
    if (handles == 0) return c.Fail(name, 56, "nHandles of 1 or more, got 0");

    uint64_t at = 0;
    uint32_t records = 0;
    bool eof = false;
    // Starts at 0, so the header is walked as a record too and is included in the count compared
    // with nRecords.
    while (at < file.size()) {
        if (file.size() - at < 8)
            return c.Fail(
                name, at,
                "a record frame (type, size) of 8 bytes, " + Num(file.size() - at) + " left");
        const uint32_t type = r.U32(at), size = r.U32(at + 4);
        if (size < 8 || size % 4)
            return c.Fail(name, at + 4,
                          "a record size of 8 or more, a multiple of 4, got " + Num(size));
        if (size > file.size() - at)
            return c.Fail(name, at + 4,
                          "a record size within the file (" + Num(file.size() - at) +
                              " bytes left), got " + Num(size));
        if (type == 0 || type > kEmrLastType)
            return c.Fail(name, at, "an MS-EMF record type (1 to 122), got " + Num(type));
        if (type == kEmrHeader && at != 0) return c.Fail(name, at, "EMR_HEADER only first");
        if (type == kEmrEof) {
            // Since nothing may follow EMR_EOF, the loop ends right after it, and eof can be true
            // only if it was the last record.
            if (at + size != file.size())
                return c.Fail(name, at,
                              "EMR_EOF as the last record, " + Num(file.size() - at - size) +
                                  " bytes follow");
            // The size is compared first, so the three reads after it happen only when the record
            // really has 20 bytes.
            if (size != 20 || r.U32(at + 8) != 0 || r.U32(at + 12) != 16 || r.U32(at + 16) != 20)
                return c.Fail(name, at,
                              "EMR_EOF of 20 bytes: no palette entries at 16, nSizeLast 20");
            eof = true;
        }
        if (NamesObject(type)) {
            // The index takes bytes 8 to 11 of the record, so the general minimum of 8 is not
            // enough here.
            if (size < 12) return c.Fail(name, at + 4, "an object record of 12 bytes or more");
            uint32_t index = r.U32(at + 8);
            // Stock objects are selected by their high bit.
            const bool stock = type == kEmrSelectObject && (index & 0x80000000u);
            // Index 0 is reserved for the metafile itself, so with nHandles 5 the usable indexes
            // are 1 to 4. With nHandles 1 there is none, and only stock objects can be selected.
            if (!stock && (index == 0 || index >= handles))
                return c.Fail(name, at + 8,
                              "an object index from 1 to nHandles - 1 (" + Num(handles - 1) +
                                  "), got " + Num(index));
        }
        ++records;
        at += size;
    }
    if (!eof) return c.Fail(name, file.size(), "EMR_EOF as the last record");
    if (r.U32(48) != file.size())
        return c.Fail(name, 48,
                      "nBytes = the file's size " + Num(file.size()) + ", got " + Num(r.U32(48)));
    if (r.U32(52) != records)
        return c.Fail(name, 52,
                      "nRecords = the " + Num(records) + " records, got " + Num(r.U32(52)));
    page->records = records;
    page->handles = handles;
    page->width = width;
    page->height = height;
    page->dpi = dpi;
    return true;
}

// Expects a bare file name, because the prefix is tested at its first character. On failure the
// report still holds the records, pages and fonts that passed before the error; ok becomes true
// only after both the walk and the fonts succeed.
SetReport InspectSet(const std::string& jobFileName, ByteSpan jobFile, const FileReader& read) {
    SetReport report;
    Checker c(&report);
    const std::string stem = JobStem(jobFileName);
    if (stem.empty()) {
        c.Fail(jobFileName, 0, "a job file named ZUQnnnnn.SPL");
        return report;
    }
    JobWalk walk(jobFileName, stem, jobFile, read, &report);
    if (!walk.Run() || !CheckFonts(stem, read, &report)) return report;
    report.ok = true;
    return report;
}

// Overwrites the secret fields in place, so the length and all offsets of the job stay the same.
// It looks only at frames and sizes, not at the order of records, and needs no earlier inspection.
// At a frame whose size does not fit it returns, leaving the bytes from there on as they were.
void ZeroDevmodeSecrets(std::vector<uint8_t>* job) {
    uint64_t at = 8;
    while (drv::InBounds(job->size(), at, 8)) {
        uint8_t* frame = job->data() + at;
        const uint32_t tag = drv::LoadLe32(frame), size = drv::LoadLe32(frame + 4);
        if (size < 8 || size > job->size() - at) return;
        if (tag == kTagDevmode && size >= 8 + kDevmodeAnsiSize) {
            const uint32_t dmSize = drv::LoadLe16(frame + 8 + 36);
            const uint32_t extra = drv::LoadLe16(frame + 8 + 38);
            // Only a private part that lies inside the record is touched.
            const uint64_t priv = 8ull + dmSize;
            for (const SecretField& s : kSecretFields)
                if (extra >= s.offset + kSecretFieldSize &&
                    drv::InBounds(size, priv + s.offset, kSecretFieldSize))
                    std::memset(frame + priv + s.offset, 0, kSecretFieldSize);
        }
        at += size;
    }
}

std::string FormatRecord(const Record& rec) {
    // Holds the bounded part only: 20 digits of offset, a kind of up to 7 characters and 10 digits
    // of size fit in 64. The fields are appended to the string instead, as an escaped name can be
    // far longer.
    char head[64];
    std::snprintf(head, sizeof head, "%8" PRIu64 "  %-7s size %" PRIu32, rec.offset,
                  rec.kind.c_str(), rec.size);
    std::string line = head;
    for (const Field& f : rec.fields) line += "  " + f.name + "=" + f.value;
    return line;
}

std::string FormatPage(const PageSummary& p) {
    // A page file named by the walk has at most 31 characters, so the line fits even with the
    // longest numbers. For a longer name passed straight to InspectPageFile, snprintf cuts the
    // line at 255 characters.
    char s[256];
    std::snprintf(s, sizeof s,
                  "page %" PRIu32 "  %s  %" PRIu64 " bytes, %" PRIu32 " records, nHandles %" PRIu32
                  ", %" PRId32 " x %" PRId32 " pixels at %" PRId32 " dpi",
                  p.page, p.file.c_str(), p.bytes, p.records, p.handles, p.width, p.height, p.dpi);
    return s;
}

std::string FormatFont(const FontSummary& f) {
    // A font file name from CheckFonts has at most 13 + 1 + 22 = 36 characters, which leaves room
    // for the key and the size.
    char s[160];
    std::snprintf(s, sizeof s, "font  %s  key %016" PRIX64 ", %" PRIu64 " bytes", f.file.c_str(),
                  f.key, f.bytes);
    return s;
}

}  // namespace spoolinspect
