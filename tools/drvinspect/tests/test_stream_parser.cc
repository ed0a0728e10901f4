// The stream parser on hand-built streams: whole jobs it must accept with
// their pages, copy sets and images counted, and faults it must reject at the
// byte where they are, with what was expected there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "stream_builder.h"
#include "stream_parser.h"

namespace {

using inspecttest::Bytes;
using inspecttest::JobOptions;
using inspecttest::PageOptions;
using inspecttest::StreamBuilder;

drvinspect::ParseResult Parse(const Bytes& b) {
    return drvinspect::ParseStream(b);
}

// Returns the nth item with this command letter, counting from 0. The countdown sits last in the
// && chain, so items of another kind or letter don't use it up: with nth = 1 the first match
// lowers it to 0 and the second is returned. The pointer goes into r.items, so r must outlive it.
// With too few matches the result is null, and the tests below dereference it unchecked, so they
// ask for commands their stream is built to hold.
const drvinspect::Item* FindCommand(const drvinspect::ParseResult& r, char letter, int nth = 0) {
    for (const auto& it : r.items)
        if (it.kind == drvinspect::ItemKind::kCommand && it.letter == letter && nth-- == 0)
            return &it;
    return nullptr;
}

// Fake JBIG2 data: the parser joins blocks, it does not decode them.
StreamBuilder& Blocks(StreamBuilder& s, std::initializer_list<uint8_t> kinds) {
    // The size is two little-endian 16-bit values, width then height: 10 00 is 16 and 08 00 is 8,
    // which ReassemblesImageBlocksPerImage checks.
    s.Esc('g', {0x10, 0x00, 0x08, 0x00}).Mark("h");
    int i = 0;
    // The mark "h0", "h1" and so on stands just before its block, so a bad case can name the block
    // at fault by index. The first data byte is the block's kind; AB CD is the payload that ends
    // up in the joined image.
    for (uint8_t k : kinds) s.Mark("h" + std::to_string(i++)).Esc('h', {k, 0xAB, 0xCD});
    return s;
}

// One stream the parser must accept, with the totals it must report. The cases fill it by
// position, so the order of the fields matters.
struct ValidCase {
    const char* label;
    StreamBuilder stream;
    // Blank back pages are counted apart from pages: three printed pages and one blank back give 3
    // and 1, not 4.
    unsigned pages, blankPages, copySets;
};

// Builds the accepted jobs. Each block has its own builder and options, so nothing set for one
// case carries over into the next.
std::vector<ValidCase> ValidCases() {
    std::vector<ValidCase> cases;
    cases.push_back({"simplex one page", StreamBuilder::Simplex(1), 1, 0, 1});
    cases.push_back({"simplex three pages", StreamBuilder::Simplex(3), 3, 0, 1});
    {
        // Copies collated by the printer: one copy set around the job.
        StreamBuilder s;
        JobOptions o;
        o.copies = 3;
        o.collate = true;
        s.Header().JobStart(o).PageStart().PageEnd();
        // PageStart() with default options opens a copy set with ESC 'C'. A later page of the same
        // set must leave it out, since a 'C' inside an open set is rejected (see BadCases).
        PageOptions later;
        later.copySet = false;
        s.PageStart(later).PageEnd().CopySetEnd().JobEnd();
        cases.push_back({"printer-collated copies", s, 2, 0, 1});
    }
    {
        // Copies made by the driver: a copy set per copy of the two pages.
        StreamBuilder s;
        JobOptions o;
        o.copies = 3;
        o.collate = true;
        o.driverCopies = true;
        s.Header().JobStart(o);
        // The two pages are sent again for each copy, so the parser counts 3 x 2 = 6 pages and 3
        // copy sets, although the job asks for three copies of two pages.
        for (int copy = 0; copy < 3; ++copy) {
            PageOptions second;
            second.copySet = false;
            s.PageStart().PageEnd().PageStart(second).PageEnd().CopySetEnd();
        }
        s.JobEnd();
        cases.push_back({"driver-collated copies", s, 6, 0, 3});
    }
    {
        // Duplex with three pages: the last sheet gets a blank back.
        StreamBuilder s;
        JobOptions o;
        o.duplex = 1;
        s.Header().JobStart(o).PageStart().PageEnd();
        PageOptions later;
        later.copySet = false;
        // Pages 1 and 2 fill the first sheet and page 3 is the front of the second, so one blank
        // back completes it. The blank page comes before the copy set ends, as it belongs to the
        // set.
        s.PageStart(later).PageEnd().PageStart(later).PageEnd().BlankPage().CopySetEnd().JobEnd();
        cases.push_back({"duplex odd page count", s, 3, 1, 1});
    }
    {
        // A media change on page 2 of a duplex job starts a new sheet.
        StreamBuilder s;
        JobOptions o;
        o.duplex = 2;
        // Page 1 gets a blank back at once so that page 2 can begin on a fresh sheet, and page 2
        // then needs one of its own: two pages, two blanks, two sheets.
        s.Header().JobStart(o).PageStart().PageEnd().BlankPage();
        PageOptions media;
        media.copySet = false;
        media.source = false;
        s.PageStart(media).PageEnd().BlankPage().CopySetEnd().JobEnd();
        cases.push_back({"media change blank page", s, 2, 2, 1});
    }
    {
        StreamBuilder s;
        JobOptions o;
        o.deptCode = "1234567890";
        o.mailbox = "box";
        o.secureBox = "vault";
        o.password = "4321";
        s.Header().JobStart(o).PageStart().PageEnd().CopySetEnd().JobEnd();
        cases.push_back({"department, mailbox and secure ids", s, 1, 0, 1});
    }
    {
        // LF line ends, no items but the language switch, an empty body, and
        // fonts removed by operators after the page end.
        StreamBuilder s;
        s.Uel().Pjl("ENTER LANGUAGE=GDI").JobStart().PageStart().PageEnd();
        // Operators are accepted here because a page has already ended. The same kind of bytes
        // before the first page is a fault, as "operators before the first page" in BadCases
        // shows.
        s.Raw({0xC8, 0xC0, 0x02, 'F', '1', 0xF8, 0xA8, 0x55});  // FontName RemoveFont
        PageOptions later;
        later.copySet = false;
        s.PageStart(later).Raw(inspecttest::RectangleBody()).PageEnd().CopySetEnd().JobEnd();
        cases.push_back({"minimal header, operators between pages", s, 2, 0, 1});
    }
    {
        // Images and operators mixed in one body; a trailer of two lines.
        StreamBuilder s;
        s.Header().JobStart().PageStart().Raw(inspecttest::RectangleBody());
        // Two images in a row in one body: the first is split over four blocks, the second is a
        // single block of kind 3. Each call writes its own ESC 'g', which a new image needs once
        // the previous one is complete.
        Blocks(s, {2, 0, 0, 1});
        Blocks(s, {3});
        s.Raw(inspecttest::RectangleBody()).PageEnd().CopySetEnd();
        // The ending is spelled out in place of JobEnd() to put two PJL lines between the two
        // exits.
        s.SectionEnd().Uel().Pjl("EOJ").Pjl("RESET").Uel();
        cases.push_back({"body with images and operators", s, 1, 0, 1});
    }
    {
        // A model without PJL items: the language switch alone, no trailer.
        StreamBuilder s;
        s.Uel().Pjl("ENTER LANGUAGE=GDI").JobStart().PageStart().PageEnd().CopySetEnd();
        // Two exits with nothing between them are valid here because the header holds just the
        // language switch. After the fuller Header() the same ending is rejected as a missing
        // trailer.
        s.SectionEnd().Uel().Uel();
        cases.push_back({"no PJL items, no trailer", s, 1, 0, 1});
    }
    return cases;
}

TEST(StreamParser, AcceptsWholeJobs) {
    for (const ValidCase& c : ValidCases()) {
        SCOPED_TRACE(c.label);
        const auto r = Parse(c.stream.bytes);
        // An ASSERT, as the counts below mean nothing for a rejected stream. It ends the whole
        // test, so the cases after a rejected one are not tried.
        ASSERT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
        EXPECT_EQ(r.pages, c.pages);
        EXPECT_EQ(r.blankPages, c.blankPages);
        EXPECT_EQ(r.copySets, c.copySets);
        EXPECT_EQ(r.items.back().kind, drvinspect::ItemKind::kUel);
        // The universal exit is nine bytes long (ESC and %-12345X), so this requires the last item
        // to be the closing exit and to reach exactly to the end of the stream.
        EXPECT_EQ(r.items.back().offset + 9, c.stream.size());
    }
}

// Sets options in the builder and reads them back from the parsed items through the field names,
// so renaming a field in the parser breaks this test.
TEST(StreamParser, DecodesCommandFieldsByName) {
    StreamBuilder s;
    JobOptions o;
    o.copies = 3;
    o.collate = true;
    o.deptCode = "1234567890";
    o.secureBox = "vault";
    o.password = "4321";
    PageOptions landscape;
    landscape.landscape = true;
    landscape.dpi = 1200;
    s.Header().JobStart(o).PageStart(landscape).PageEnd().CopySetEnd().JobEnd();
    const auto r = Parse(s.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(FindCommand(r, 'O')->Find("copies")->number, 3u);
    EXPECT_EQ(FindCommand(r, 's')->Find("collate")->number, 1u);
    EXPECT_EQ(FindCommand(r, 's')->Find("printer copies")->number, 1u);
    // Ten digits were given in deptCode, and the item holds the first eight.
    EXPECT_EQ(FindCommand(r, 'H')->Find("code")->text, "12345678");
    EXPECT_EQ(FindCommand(r, 'N')->Find("box id")->text, "vault");
    EXPECT_EQ(FindCommand(r, 'N')->Find("password")->text, "4321");
    EXPECT_EQ(FindCommand(r, 'a')->Find("dpi")->number, 1200u);
    EXPECT_EQ(FindCommand(r, 'M')->Find("landscape")->number, 1u);

    // The listing names every field; a password is not shown.
    const std::string n = drvinspect::FormatItem(*FindCommand(r, 'N'));
    EXPECT_NE(n.find("secure print"), std::string::npos) << n;
    EXPECT_NE(n.find("box id=\"vault\""), std::string::npos) << n;
    // Looks for the password's own text anywhere in the line, so that printing it under another
    // field would fail too, not just a missing mask.
    EXPECT_EQ(n.find("4321"), std::string::npos) << n;
    EXPECT_NE(n.find("password=****"), std::string::npos) << n;
}

TEST(StreamParser, ReassemblesImageBlocksPerImage) {
    StreamBuilder s;
    s.Header().JobStart().PageStart();
    // The first image is three blocks and the second one, so the parser must start a new image at
    // the second ESC 'g' instead of adding to the first.
    Blocks(s, {2, 0, 1});
    Blocks(s, {3});
    s.PageEnd().CopySetEnd().JobEnd();
    const auto r = Parse(s.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.images.size(), 2u);
    EXPECT_EQ(r.images[0].blocks, 3u);
    // The payloads joined in stream order. The kind bytes 2, 0 and 1 must be gone, or the image
    // data would be broken up by them.
    EXPECT_EQ(r.images[0].jbig2, (Bytes{0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}));
    EXPECT_EQ(r.images[0].width, 16);
    EXPECT_EQ(r.images[0].height, 8);
    // ESC 'g' carries no resolution; the value comes from the page's own start commands, where the
    // builder's default is 600.
    EXPECT_EQ(r.images[0].dpi, 600);
    EXPECT_EQ(r.images[1].blocks, 1u);
}

// Cutting a valid stream at each structural point, or two bytes into it,
// is reported at that point.
TEST(StreamParser, RejectsStreamsCutAtEachStructuralPoint) {
    inspecttest::Encoder enc;
    ASSERT_TRUE(enc.ok());
    StreamBuilder s;
    JobOptions o;
    o.duplex = 1;
    s.Header().JobStart(o).PageStart().Raw(inspecttest::RectangleBody());
    s.Image(inspecttest::TextPage(900, 1200), enc).PageEnd().BlankPage().CopySetEnd().JobEnd();
    // The uncut stream has to be valid first. Otherwise a fault in it could be what the cut
    // versions report, and the offsets below would prove nothing.
    ASSERT_TRUE(Parse(s.bytes).ok);
    for (const auto& [label, at] : s.marks) {
        // A mark at the very end has nothing after it to cut away; the "cut" would be the whole
        // valid stream.
        if (at == s.size()) continue;
        // Cutting at 0 removes the structure entirely, cutting at 2 leaves a fragment. Two bytes
        // are too few even for the section end, 1B 00 00, so the fragment is still incomplete. A
        // new mark in the builder needs more than two bytes after it for this to hold.
        for (size_t into : {0, 2}) {
            SCOPED_TRACE(label + " + " + std::to_string(into));
            const Bytes cut(s.bytes.begin(), s.bytes.begin() + at + into);
            const auto r = Parse(cut);
            EXPECT_FALSE(r.ok);
            // The offset is the start of the unfinished structure for both cuts, not the end of
            // the data two bytes further on.
            EXPECT_EQ(r.errorOffset, at) << r.error;
            EXPECT_FALSE(r.error.empty());
        }
    }
}

// One faulty stream, the byte at which the parser must report it and a piece of the message. The
// piece is chosen to tell this fault from others that could be reported at the same byte.
struct BadCase {
    const char* label;
    Bytes bytes;
    size_t offset;
    const char* expected;  // part of the message
};

std::vector<BadCase> BadCases() {
    std::vector<BadCase> cases;
    // Header and job start, ready for a first page. It returns a new builder by value, so the
    // cases can't affect one another. Cases with a fault in the job start itself write those
    // commands out by hand instead.
    auto job = [](const JobOptions& o = {}) {
        StreamBuilder s;
        s.Header().JobStart(o);
        return s;
    };
    PageOptions later;
    later.copySet = false;
    {
        StreamBuilder s = job();
        s.PageStart().Mark("bad").Esc('O', {3, 0}).PageEnd().CopySetEnd().JobEnd();
        cases.push_back({"job command inside a page", s.bytes, s.At("bad"), "after the job-start"});
    }
    {
        StreamBuilder s;
        s.Header().SectionStart().Esc('c', {1}).Esc('j', {0x10}).Esc('d', {4}).Mark("bad");
        // The length in a command counts its letter as well as its data: 'O' with one data byte
        // has length 2, where the letter and two bytes make the expected 3.
        s.Esc('O', {3}).Esc('F', {0});
        cases.push_back({"wrong length of 'O'", s.bytes, s.At("bad"), "with length 2, expected 3"});
    }
    {
        StreamBuilder s = job();
        // One data byte gives length 2, the least an 'h' may have, so the block passes the length
        // check and fails for want of an image header.
        s.PageStart().Mark("bad").Esc('h', {3}).PageEnd();
        cases.push_back({"'h' without 'g'", s.bytes, s.At("bad"), "'h' without ESC 'g'"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().Mark("bad").Esc('g', {1, 0, 1});
        cases.push_back({"wrong length of 'g'", s.bytes, s.At("bad"), "expected 5"});
    }
    {
        StreamBuilder s = job();
        // The limit of 2050 is the letter, the kind byte and 2,048 bytes of image data. Here 2050
        // data bytes and the letter make 2051, one too many. No 'g' comes before it either, so the
        // expected message also fixes that the length is checked first.
        s.PageStart().Mark("bad").Esc('h', Bytes(2050, 0x03));
        cases.push_back({"'h' block over 2,048 bytes", s.bytes, s.At("bad"), "expected 2 to 2050"});
    }
    {
        StreamBuilder s = job();
        // Width 0, height 8: one side of zero is enough for the image to be refused.
        s.PageStart().Mark("bad").Esc('g', {0, 0, 8, 0});
        cases.push_back({"image of no width", s.bytes, s.At("bad"), "no size"});
    }
    // The kind sequence of an image's blocks: 3 alone, or 2, 0..., 1.
    struct KindCase {
        const char* label;
        std::initializer_list<uint8_t> kinds;
        int bad;  // index of the block reported
        const char* expected;
    };
    // Kind 3 or kind 1 completes an image. In {3, 1} the second block therefore belongs to no
    // image and gets the same message as an 'h' that never had a 'g', while in {2, 3} the image is
    // still open and the complaint is about the kind.
    for (const KindCase& k : std::initializer_list<KindCase>{
             {"first block of kind 0", {0, 1}, 0, "expected ESC 'h' with kind 3 or 2"},
             {"first block of kind 1", {1}, 0, "kind 3 or 2"},
             {"second block of kind 2", {2, 2, 1}, 1, "kind 0 or 1"},
             {"second block of kind 3", {2, 3}, 1, "kind 0 or 1"},
             {"kind 4", {4}, 0, "kind 3 or 2"},
             {"block after the last", {3, 1}, 1, "'h' without ESC 'g'"},
             {"block after the last of several", {2, 1, 0}, 2, "'h' without ESC 'g'"},
         }) {
        StreamBuilder s = job();
        s.PageStart();
        Blocks(s, k.kinds).PageEnd().CopySetEnd().JobEnd();
        cases.push_back({k.label, s.bytes, s.At("h" + std::to_string(k.bad)), k.expected});
    }
    {
        StreamBuilder s = job();
        s.PageStart();
        // The image is open after kinds 2 and 0, so the fault is reported at the 'q' that
        // interrupts it, not at its 'g' or last block.
        Blocks(s, {2, 0}).Mark("bad").PageEnd();
        cases.push_back({"image ended by 'q'", s.bytes, s.At("bad"), "kind 0 or 1 to go on"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().Esc('g', {8, 0, 8, 0}).Mark("bad").PageEnd();
        cases.push_back({"'g' without blocks", s.bytes, s.At("bad"), "kind 3 or 2 after ESC 'g'"});
    }
    // Commands in the wrong place.
    {
        StreamBuilder s = job();
        s.PageStart().PageEnd().Mark("bad").Esc('g', {8, 0, 8, 0});
        cases.push_back({"'g' between pages", s.bytes, s.At("bad"), "outside a page body"});
    }
    {
        StreamBuilder s = job();
        s.Mark("bad").Esc('q');
        cases.push_back({"'q' before any page", s.bytes, s.At("bad"), "'q' without a page"});
    }
    {
        StreamBuilder s = job();
        // 58 02 is a valid 600 dpi (0x58 + 2 x 256), so the place of the command is the one thing
        // wrong with it.
        s.PageStart().Mark("bad").Esc('a', {0x58, 0x02});
        cases.push_back({"'a' inside a body", s.bytes, s.At("bad"), "inside a page body"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().Mark("bad").CopySetEnd();
        cases.push_back({"'D' inside a body", s.bytes, s.At("bad"), "'D' inside a page body"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().PageEnd().CopySetEnd().Mark("bad").CopySetEnd();
        cases.push_back({"'D' twice", s.bytes, s.At("bad"), "without a copy set"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().PageEnd().Mark("bad").PageStart();
        // The page-start commands before 'C' are in order, so the fault lies later than "bad". 'C'
        // directly precedes 'p' and takes 4 bytes without data (ESC, two length bytes, the
        // letter), hence the mark less 4. At("p") has to give the second page's mark here, not the
        // first's.
        cases.push_back({"'C' inside a copy set", s.bytes, s.At("p") - 4, "'C' inside a copy set"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().PageEnd().CopySetEnd();
        s.PageStart(later);
        // The page lacks its 'C', but this shows when 'p' arrives; the page-start commands before
        // it are still acceptable.
        cases.push_back({"page outside a copy set", s.bytes, s.At("p"), "outside a copy set"});
    }
    {
        StreamBuilder s = job();
        s.Mark("bad").Esc('p').Esc('q');
        cases.push_back({"blank page first", s.bytes, s.At("bad"), "a page outside a copy set"});
    }
    {
        StreamBuilder s = job();
        // A 'p' with no page-start commands is read as a blank back page, which must be closed by
        // 'q' at once. The 'p' itself is therefore accepted and the operator after it is the
        // fault.
        s.PageStart().PageEnd().Mark("bad").Esc('p').Mark("next").Raw(inspecttest::RectangleBody());
        cases.push_back({"'p' without page-start commands and a body", s.bytes, s.At("next"),
                         "'q' right after a blank back page"});
    }
    {
        StreamBuilder s = job();
        s.Esc('a', {0x58, 0x02}).Mark("bad").Esc('l', {1});
        cases.push_back(
            {"'l' after 'a'", s.bytes, s.At("bad"), "out of order among the page-start"});
    }
    {
        StreamBuilder s = job();
        s.Esc('a', {0x58, 0x02}).Esc('b', {0x58, 0x02}).Esc('m', {1}).Esc('M', {0}).Mark("bad");
        s.Esc('C').Esc('p');
        // A missing command is noticed when the list of them is over. 'C' is still let through,
        // and the fault is reported at 'p', 4 bytes after the mark.
        cases.push_back({"no paper size", s.bytes, s.At("bad") + 4, "expected ESC 'k'"});
    }
    {
        StreamBuilder s;
        s.Header().SectionStart().Esc('c', {1}).Esc('j', {0x10}).Esc('d', {4}).Esc('u', {0});
        s.Mark("bad").Esc('F', {0});
        cases.push_back(
            {"'F' after 'u'", s.bytes, s.At("bad"), "out of order among the job-start"});
    }
    {
        StreamBuilder s;
        s.Header().SectionStart().Esc('c', {1}).Esc('j', {0x10}).Esc('d', {4}).Esc('F', {0});
        s.Esc('u', {0}).Mark("bad").PageStart();
        // As with the paper size, the gap shows at the next thing in the stream, here the first
        // command of the page.
        cases.push_back({"no 'v'", s.bytes, s.At("bad"), "expected ESC 'v'"});
    }
    {
        StreamBuilder s;
        s.Header().SectionStart().Esc('c', {1}).Esc('j', {0x10}).Esc('d', {4});
        // 'O' and 's' are in their right places and well formed, but 'K' is missing. The three go
        // together, which can be judged only once the job-start commands have ended.
        s.Esc('O', {3, 0}).Esc('s', {1, 1}).Esc('F', {0}).Esc('u', {0}).Esc('v', {0}).Mark("bad");
        s.PageStart();
        cases.push_back({"copies without sort", s.bytes, s.At("bad"), "'O', 's' and 'K' together"});
    }
    {
        StreamBuilder s;
        s.Header().SectionStart().Mark("bad").Esc('c', {2});
        cases.push_back({"'c' of 2", s.bytes, s.At("bad"), "value 2, expected 1"});
    }
    {
        StreamBuilder s;
        JobOptions o;
        o.duplex = 3;
        s.Header().JobStart(o);
        // The 'u' command lies 20 bytes past the mark: 'c', 'j', 'd' and 'F' come before it, each
        // 4 bytes of frame and one of data.
        cases.push_back({"duplex mode 3", s.bytes, s.At("job") + 20, "mode 3 out of range"});
    }
    {
        StreamBuilder s = job();
        s.Mark("bad").Esc('Z', {0});
        cases.push_back({"unknown letter", s.bytes, s.At("bad"), "unknown command ESC 'Z'"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().PageEnd().CopySetEnd().Mark("bad").SectionStart();
        cases.push_back({"second section start", s.bytes, s.At("bad"), "second section start"});
    }
    // Section end and trailer.
    {
        StreamBuilder s = job();
        s.PageStart().PageEnd().CopySetEnd().Mark("bad").Uel().Pjl("EOJ").Uel();
        cases.push_back({"missing section end", s.bytes, s.At("bad"), "the section end 1B 00 00"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().PageEnd().Mark("bad").SectionEnd();
        cases.push_back({"section end inside a copy set", s.bytes, s.At("bad"), "ESC 'D' to end"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().Mark("bad").SectionEnd();
        cases.push_back(
            {"section end inside a page", s.bytes, s.At("bad"), "'q' before the section end"});
    }
    {
        StreamBuilder s = job();
        s.Mark("bad").SectionEnd();
        cases.push_back({"section end without pages", s.bytes, s.At("bad"), "a page before"});
    }
    {
        StreamBuilder s = job();
        // The exits are in place but no PJL line stands between them, so the fault is at the
        // second exit, where the trailer should begin.
        s.PageStart().PageEnd().CopySetEnd().SectionEnd().Uel().Mark("bad").Uel();
        cases.push_back({"missing trailer", s.bytes, s.At("bad"), "PJL trailer"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().PageEnd().CopySetEnd().SectionEnd().Mark("bad").Pjl("EOJ").Uel();
        cases.push_back({"trailer without the exit before it", s.bytes, s.At("bad"),
                         "universal exit language after the section end"});
    }
    {
        // Simplex() is already a complete stream with its closing exit, so anything appended is
        // surplus.
        StreamBuilder s = StreamBuilder::Simplex();
        s.Mark("bad").Text("junk");
        cases.push_back(
            {"garbage after the closing exit", s.bytes, s.At("bad"), "end of the stream"});
    }
    {
        StreamBuilder s = StreamBuilder::Simplex();
        s.Mark("bad").Uel();
        cases.push_back({"a second closing exit", s.bytes, s.At("bad"), "end of the stream"});
    }
    // The PJL header.
    {
        StreamBuilder s;
        s.Mark("bad").Pjl("ENTER LANGUAGE=GDI");
        cases.push_back({"no universal exit language", s.bytes, 0, "universal exit language"});
    }
    {
        StreamBuilder s;
        s.Uel().Pjl("SET A=1").Mark("bad").SectionStart();
        cases.push_back({"no ENTER LANGUAGE", s.bytes, s.At("bad"), "ENTER LANGUAGE=GDI"});
    }
    {
        StreamBuilder s;
        // Three double quotes in the line. Which of them is the extra one can't be told, so the
        // line's start is reported.
        s.Uel().Mark("bad").Pjl("SET JOBNAME=\"a\"b\"");
        cases.push_back({"odd number of quotes", s.bytes, s.At("bad"), "unbalanced double quote"});
    }
    {
        StreamBuilder s;
        // The control byte itself is reported here, not the line's start, and standing inside
        // quotes does not excuse it. The closing quote after it keeps the quotes balanced, so that
        // the CR is the fault found and not the quotes.
        s.Uel().Text("@PJL SET JOBNAME=\"a").Mark("bad").Text("\r@PJL RESET\"\n");
        cases.push_back({"CR inside a line", s.bytes, s.At("bad"), "CR not followed by LF"});
    }
    {
        StreamBuilder s;
        s.Uel().Text("@PJL SET JOBNAME=\"a").Mark("bad").Text("\x1B\"\n");
        cases.push_back({"ESC inside a line", s.bytes, s.At("bad"), "control byte 0x1B"});
    }
    {
        StreamBuilder s;
        s.Uel().Mark("bad").Text("SET A=1\n");
        cases.push_back({"line without @PJL", s.bytes, s.At("bad"), "starting with \"@PJL\""});
    }
    {
        StreamBuilder s;
        s.Uel().Text("@PJLX\n");
        // The 9 bytes of the exit and the 4 of "@PJL" put the X at byte 13, where a space or the
        // line end was due.
        cases.push_back({"@PJL run into its command", s.bytes, 13, "a space or the line end"});
    }
    // Page bodies.
    {
        StreamBuilder s = job();
        s.PageStart().Mark("bad").Raw({0xC0, 0x80, 0x63}).PageEnd();
        cases.push_back(
            {"value without an attribute", s.bytes, s.At("bad"), "PCL XL: value without"});
    }
    {
        StreamBuilder s = job();
        // The value has its attribute this time, but no operator follows to use it. That is known
        // when the body ends, so 'q' is the byte reported, whereas the case above is reported at
        // the value.
        s.PageStart().Raw({0xC0, 0x80, 0xF8, 0x09}).Mark("bad").PageEnd();
        cases.push_back(
            {"attributes cut by 'q'", s.bytes, s.At("bad"), "PCL XL: attributes without"});
    }
    {
        StreamBuilder s = job();
        s.PageStart().Mark("bad").Text(") HP-PCL XL;2;0\n").PageEnd();
        cases.push_back({"stream header in a body", s.bytes, s.At("bad"), "stream header"});
    }
    {
        StreamBuilder s = job();
        s.Mark("bad").Raw(inspecttest::RectangleBody());
        cases.push_back(
            {"operators before the first page", s.bytes, s.At("bad"), "page-start commands"});
    }
    return cases;
}

// The checks are EXPECTs, so a wrong offset or message in one case does not keep the remaining
// ones from running; the label tells which one failed.
TEST(StreamParser, RejectsFaultsAtTheirOffset) {
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.label);
        const auto r = Parse(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errorOffset, c.offset) << r.error;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    }
}

// An ESC byte inside embedded data or a value is data, not a command.
TEST(StreamParser, EscInsideOperatorDataIsData) {
    StreamBuilder s;
    s.Header().JobStart().PageStart();
    // 1B 00 is the little-endian 16-bit value 27, placed so that a parser searching the body for
    // ESC bytes would take it for the start of a command. The parser has to step over values by
    // their type to get past it.
    s.Raw({0xC1, 0x1B, 0x00, 0xF8, 0x4B, 0x7A});  // PenWidth 27, SetPenWidth
    s.PageEnd().CopySetEnd().JobEnd();
    const auto r = Parse(s.bytes);
    ASSERT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    const auto op = std::find_if(r.items.begin(), r.items.end(), [](const drvinspect::Item& i) {
        return i.kind == drvinspect::ItemKind::kPclXl;
    });
    // Guards the dereferences below: with no operator in the list, op would be the end iterator.
    ASSERT_NE(op, r.items.end());
    EXPECT_EQ(op->name, "SetPenWidth");
    EXPECT_EQ(op->Find("PenWidth")->number, 27u);
}

// The fuzz seeds are streams the parser accepts, so that the fuzzer starts
// from the deep paths.
TEST(StreamParser, FuzzSeedsAreValidStreams) {
    namespace fs = std::filesystem;
    // DRV_SOURCE_DIR comes from the build, so the seeds are read from the source tree. If the
    // folder does not exist, the directory iterator throws and the test fails.
    const fs::path dir = fs::path(DRV_SOURCE_DIR) / "fuzz/drvinspect/seeds";
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        std::ifstream f(e.path(), std::ios::binary);
        const Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto r = Parse(b);
        EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
        ++n;
    }
    // Without a minimum, an empty folder would pass, as the loop would check nothing.
    EXPECT_GE(n, 3u);
}

}  // namespace
