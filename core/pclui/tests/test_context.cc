// The working state: DEVMODE copies between sizes, the context, the working
// DEVMODE of a printer and the file check.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "pclui/context.h"
#include "pclui/tests/pclui_test_util.h"
#include "winplat/ui_testing.h"

namespace pclui {
namespace {

using test::Printer;
using test::PrinterOptions;

// A block of `bytes` that ends where an inaccessible page begins, so that a
// read or write past its end faults (past its end plus one for an odd length).
class GuardedBlock {
  public:
    // Maps whole pages and lays the block against the last of them, which is made inaccessible, so
    // an overrun stops the test at the faulting access instead of passing unnoticed.
    explicit GuardedBlock(size_t bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds the length up to whole pages and adds one for the guard. With 4096-byte pages,
        // 1280 bytes give a span of 8192, and the block starts at offset 2816 so that it ends at
        // 4096.
        span_ = (bytes + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + span_ - page, page, PROT_NONE);
        // A DEVMODE is 2-byte aligned: an odd length ends one byte short of
        // the guard.
        data_ = base_ + span_ - page - (bytes + 1) / 2 * 2;
    }
    ~GuardedBlock() { munmap(base_, span_); }
    DEVMODEW* dm() { return reinterpret_cast<DEVMODEW*>(data_); }
    uint8_t* bytes() { return data_; }

  private:
    // Length of the whole mapping, guard page included; the destructor needs it to unmap
    // everything.
    size_t span_;
    uint8_t* base_;
    // Start of the usable block. It lies inside the mapping and is in general not page aligned, so
    // munmap takes base_ and not this.
    uint8_t* data_;
};

// A DEVMODE header of the given sizes in a block of exactly its claimed
// length (at least the header that holds the sizes).
void Fill(GuardedBlock& b, WORD size, WORD extra, WORD spec, size_t total) {
    // The pattern goes in first because it covers the header too; the sizes and versions are then
    // written over it. The total must be at least 72, the offset at which dmDriverExtra ends.
    std::memset(b.bytes(), 0x5A, total);
    b.dm()->dmSize = size;
    b.dm()->dmDriverExtra = extra;
    b.dm()->dmSpecVersion = spec;
    b.dm()->dmDriverVersion = 0x77;
}

// Each row sets the sizes and version of a source and a target, and checks the returned byte count
// and which header fields of the target survive the copy.
TEST(CopyDevmodeForSize, SizesVersionsAndRefusals) {
    struct Case {
        const char* label;
        WORD fromSize, fromExtra, fromSpec;
        WORD toSize, toExtra, toSpec;
        // Bytes copied, the smaller public part plus the smaller private part: 212 and 100 into
        // 220 and 1060 give 212 + 100 = 312. A refusal is -1.
        int expected;
        // The target's dmSpecVersion after a copy. In these rows it goes with the target's size,
        // 0x320 for 188 and 0x401 for 220, even where the target came in with 0x999. Refused rows
        // don't check it.
        WORD toVersionAfter;
    } cases[] = {
        {"220 into 188", 220, 1060, 0x401, 188, 0, 0x999, 188, 0x320},
        {"188 into 220", 188, 0, 0x320, 220, 1060, 0x401, 188, 0x401},
        {"220 into 220 with both parts", 220, 1060, 0x401, 220, 1060, 0x401, 1280, 0x401},
        {"212 into 220, smaller private part", 212, 100, 0x400, 220, 1060, 0x401, 312, 0x401},
        {"odd size with a version", 100, 0, 0x300, 220, 0, 0x401, 100, 0x401},
        {"odd source size without a version", 100, 0, 0, 220, 0, 0x401, -1, 0},
        {"odd target size without a version", 220, 0, 0x401, 100, 0, 0, -1, 0},
        {"source below the header", 71, 0, 0x401, 220, 0, 0x401, -1, 0},
        {"target below the header", 220, 0, 0x401, 0, 0, 0x401, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The words that hold the sizes end at byte 72, so a header claiming 71 or 0 still needs
        // that much memory for its claim to be written and read without a fault.
        const size_t fromBytes = std::max<size_t>(72, size_t(c.fromSize) + c.fromExtra);
        const size_t toBytes = std::max<size_t>(72, size_t(c.toSize) + c.toExtra);
        GuardedBlock from(fromBytes), to(toBytes);
        Fill(from, c.fromSize, c.fromExtra, c.fromSpec, fromBytes);
        // Zeros in the target make the 0x5A found at byte 0 afterwards proof that the copy wrote
        // it.
        std::memset(to.bytes(), 0, toBytes);
        to.dm()->dmSize = c.toSize;
        to.dm()->dmDriverExtra = c.toExtra;
        to.dm()->dmSpecVersion = c.toSpec;
        // Differs from the 0x77 that Fill gives the source, so the check below shows that the
        // target keeps its own driver version.
        to.dm()->dmDriverVersion = 0x500;
        EXPECT_EQ(CopyDevmodeForSize(from.dm(), to.dm()), c.expected);
        // After a refusal the target's contents are left unchecked; the return value is the whole
        // result.
        if (c.expected < 0) continue;
        EXPECT_EQ(to.dm()->dmSize, c.toSize);
        EXPECT_EQ(to.dm()->dmDriverExtra, c.toExtra);
        EXPECT_EQ(to.dm()->dmSpecVersion, c.toVersionAfter);
        EXPECT_EQ(to.dm()->dmDriverVersion, 0x500);
        EXPECT_EQ(to.bytes()[0], 0x5A);  // the public part came over
    }
    EXPECT_EQ(CopyDevmodeForSize(nullptr, nullptr), -1);
}

// Every claimed size, each in a block of exactly that length: the copy reads
// and writes within the claimed bytes only (a fault otherwise).
TEST(CopyDevmodeForSize, StaysWithinClaimedLengths) {
    // The values sit on both sides of the limits: 71 and 72 around the header, 187 to 221 around
    // the known layouts, and 0xFFFF as the largest a WORD can claim.
    const WORD sizes[] = {0, 71, 72, 187, 188, 212, 220, 221, 0xFFFF};
    const WORD extras[] = {0, 1, 1059, 1060, 1061, 0xFFFF};
    std::vector<uint8_t> working(kWorkingDevmodeSize, 0);
    auto* w = reinterpret_cast<DEVMODEW*>(working.data());
    for (WORD size : sizes) {
        for (WORD extra : extras) {
            SCOPED_TRACE(testing::Message() << "dmSize " << size << " dmDriverExtra " << extra);
            const size_t bytes = std::max<size_t>(72, size_t(size) + extra);
            GuardedBlock block(bytes);
            Fill(block, size, extra, 0x401, bytes);
            // The copy in writes to the working DEVMODE, so each round starts again from zeros and
            // the full 220 + 1060 sizes.
            std::memset(working.data(), 0, working.size());
            w->dmSize = 220;
            w->dmDriverExtra = 1060;
            w->dmSpecVersion = 0x401;
            const int in = CopyDevmodeForSize(block.dm(), w);
            if (size < 72) {
                EXPECT_EQ(in, -1);
            }
            // Neither side's claim may be exceeded. A block of 221 + 1061 = 1282 bytes can give at
            // most the working DEVMODE's 1280.
            EXPECT_LE(in, int(std::min<size_t>(bytes, 1280)));
            // The same block now serves as the target. It still carries the sizes Fill wrote, so
            // this direction tests writes against the guard page where the first tested reads.
            const int out = CopyDevmodeForSize(w, block.dm());
            if (size < 72) {
                EXPECT_EQ(out, -1);
            }
            EXPECT_LE(out, int(bytes));
        }
    }
}

// The caller's DEVMODE is smaller than the working one in both parts, so the result must take its
// sizes and versions from the caller.
TEST(ReturnDevmodeToCaller, SmallerSidesWin) {
    std::vector<uint8_t> working(kWorkingDevmodeSize, 0x11);
    auto* w = reinterpret_cast<DEVMODEW*>(working.data());
    w->dmSize = 220;
    w->dmDriverExtra = 1060;
    w->dmSpecVersion = 0x401;
    w->dmDriverVersion = 0x500;
    std::vector<uint8_t> input(188 + 100, 0), output(188 + 100, 0);
    auto* in = reinterpret_cast<DEVMODEW*>(input.data());
    in->dmSize = 188;
    in->dmDriverExtra = 100;
    in->dmSpecVersion = 0x320;
    in->dmDriverVersion = 0x123;
    EXPECT_TRUE(ReturnDevmodeToCaller(w, in, reinterpret_cast<DEVMODEW*>(output.data())));
    auto* out = reinterpret_cast<DEVMODEW*>(output.data());
    EXPECT_EQ(out->dmSize, 188);
    EXPECT_EQ(out->dmSpecVersion, 0x320);
    EXPECT_EQ(out->dmDriverExtra, 100);
    EXPECT_EQ(out->dmDriverVersion, 0x123);
    // Byte 287 is the last of 188 + 100, so finding the working pattern there shows that the
    // private part was filled to its end.
    EXPECT_EQ(output[187 + 100], 0x11);
    EXPECT_EQ(ReturnedDevmodeBytes(w, in, 100), 288u);
    // Without an input DEVMODE nothing limits the result, and it is the working size, 220 + 1060 =
    // 1280.
    EXPECT_EQ(ReturnedDevmodeBytes(w, nullptr, 0), 1280u);
}

// The working DEVMODE of a printer from a caller's DEVMODE.
std::vector<uint8_t> CallerDevmode(HANDLE printer) {
    std::vector<uint8_t> dm(kWorkingDevmodeSize, 0);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    MakeDefaultDevmode(printer, nullptr, d, u"Office Printer");
    return dm;
}

TEST(PrinterInterfaceContext, BothEndsAndRelease) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    PrinterInterfaceContext* c =
        CreatePrinterInterfaceContext(p.printer(), nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(IsValidContext(c));
    EXPECT_NE(c->uiLibrary, nullptr);
    EXPECT_NE(c->modelLibrary, nullptr);
    EXPECT_NE(c->image, nullptr);
    EXPECT_EQ(c->devmode.dm.dmSize, 220);
    EXPECT_EQ(c->devmode.dm.dmDriverExtra, 1060);
    // A copy elsewhere has the right ends pointing at the original: not valid.
    auto copy = std::make_unique<PrinterInterfaceContext>(*c);
    EXPECT_FALSE(IsValidContext(copy.get()));
    ReleasePrinterInterfaceContext(c);
    EXPECT_FALSE(IsValidContext(c));
    EXPECT_FALSE(IsValidContext(nullptr));
    // No printer: nothing is made.
    EXPECT_EQ(CreatePrinterInterfaceContext(nullptr, nullptr, nullptr, nullptr), nullptr);
}

// A size given without a paper id is the form of that size.
TEST(MatchSpoolerForm, CustomSizeOfAFormTakesTheForm) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    std::vector<uint8_t> dm(kWorkingDevmodeSize, 0);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    d->dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH;
    d->dmPaperSize = 256;
    // DEVMODE sizes count tenths of a millimetre, so 2100 by 2970 is 210 by 297 mm.
    d->dmPaperWidth = 2100;
    d->dmPaperLength = 2970;
    FORM_INFO_1W form{};
    EXPECT_EQ(MatchSpoolerForm(p.printer(), d, &form), 0);
    EXPECT_EQ(d->dmPaperSize, 9);
    EXPECT_TRUE(d->dmFields & DM_FORMNAME);
    EXPECT_EQ(std::u16string(d->dmFormName), u"A4");
    // FORM_INFO_1W counts thousandths of a millimetre: 210000 here is the same width as 2100 in
    // the DEVMODE.
    EXPECT_EQ(form.Size.cx, 210000);
    // Within a millimetre still matches; a paper id keeps the size as given.
    d->dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH;
    // Both sides are 0.9 mm off A4, one over and one under. The match then puts the form's exact
    // size in place of the given one.
    d->dmPaperWidth = 2109;
    d->dmPaperLength = 2961;
    EXPECT_EQ(MatchSpoolerForm(p.printer(), d, nullptr), 0);
    EXPECT_EQ(d->dmPaperWidth, 2100);
    d->dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PAPERSIZE;
    // The first match changed the id to 9, so it is set back to 256. With DM_PAPERSIZE present it
    // must stay, although the size is exactly that of A4.
    d->dmPaperSize = 256;
    d->dmPaperWidth = 2100;
    d->dmPaperLength = 2970;
    EXPECT_EQ(MatchSpoolerForm(p.printer(), d, nullptr), 0);
    EXPECT_EQ(d->dmPaperSize, 256);
}

TEST(PrinterInterfaceContext, RequestedSourceComesBack) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    std::vector<uint8_t> dm = CallerDevmode(p.printer());
    auto* in = reinterpret_cast<DEVMODEW*>(dm.data());
    // The field bit is added to those already set, so the rest of the default DEVMODE still counts
    // as given.
    in->dmFields |= DM_DEFAULTSOURCE;
    in->dmDefaultSource = 258;  // a tray that is not installed
    PrinterInterfaceContext* c = CreatePrinterInterfaceContext(p.printer(), in, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->devmode.dm.dmDefaultSource, 258);
    ReleasePrinterInterfaceContext(c);
}

TEST(PrinterInterfaceContext, WithoutTheUiLibrary) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    // The library has to be hidden before the calls below try to load it.
    winplat::test::HideModule("R4KTUI36.DLL");
    // The block starts as 0xEE throughout, so the zero expected at byte 1279 shows that the
    // private part was written to its last byte.
    std::vector<uint8_t> dm(kWorkingDevmodeSize, 0xEE);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    // FALSE does not mean an untouched DEVMODE: the basic defaults checked below are filled in all
    // the same.
    EXPECT_FALSE(MakeDefaultDevmode(p.printer(), nullptr, d, u"Office Printer"));
    EXPECT_EQ(d->dmPrintQuality, 600);
    EXPECT_EQ(d->dmScale, 100);
    EXPECT_EQ(d->dmSize, 220);
    EXPECT_EQ(d->dmSpecVersion, 0x401);
    EXPECT_EQ(d->dmDriverVersion, 0x500);
    EXPECT_EQ(std::u16string(d->dmDeviceName), u"Office Printer");
    EXPECT_EQ(dm[1279], 0);
    PrinterInterfaceContext* c =
        CreatePrinterInterfaceContext(p.printer(), nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    // A context without the UI library is still valid, so code that uses uiLibrary must test it
    // for null, as StartPages does before it looks up the page factory.
    EXPECT_EQ(c->uiLibrary, nullptr);
    EXPECT_EQ(c->devmode.dm.dmPrintQuality, 600);
    EXPECT_EQ(c->devmode.dm.dmScale, 100);
    ReleasePrinterInterfaceContext(c);
}

TEST(MatchSpoolerForm, ByNameAndByPaper) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    std::vector<uint8_t> dm(kWorkingDevmodeSize, 0);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    d->dmFields = DM_FORMNAME;
    // Fourteen bytes are the six letters and the terminating zero at two bytes each. The name
    // matches whatever its case, and the form's own spelling replaces it.
    std::memcpy(d->dmFormName, u"letter", 14);
    EXPECT_EQ(MatchSpoolerForm(p.printer(), d, nullptr), 0);
    EXPECT_EQ(d->dmPaperSize, 1);
    EXPECT_EQ(std::u16string(d->dmFormName), u"Letter");
    d->dmFields = DM_PAPERSIZE;
    d->dmPaperSize = 9;
    // The size is cleared so that the values checked below can come only from the form found
    // through the paper id.
    d->dmPaperWidth = d->dmPaperLength = 0;
    EXPECT_EQ(MatchSpoolerForm(p.printer(), d, nullptr), 0);
    EXPECT_EQ(d->dmPaperWidth, 2100);
    EXPECT_EQ(d->dmPaperLength, 2970);
    d->dmPaperSize = 119;
    EXPECT_EQ(MatchSpoolerForm(p.printer(), d, nullptr), 2);
    d->dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
    d->dmPaperWidth = 1234;
    d->dmPaperLength = 2345;
    // A size that no form has answers 1. The same request answers 2 once the spooler has no forms
    // at all.
    EXPECT_EQ(MatchSpoolerForm(p.printer(), d, nullptr), 1);
    winplat::spooler::SetForms({});
    EXPECT_EQ(MatchSpoolerForm(p.printer(), d, nullptr), 2);
}

// The model asks for the outside replay program; the driver folder lacks it.
std::vector<uint8_t> ReplayProgramModel() {
    return test::CompileVariant("lx4535.json", [](test::Json& j) {
        for (auto& e : j["platformFlags"])
            if (e["key"] == 16) e["flags"] = "0x38";
        // An empty status-library name is not a file to look for.
        for (auto& m : j["modules"])
            if (m["kind"] == 27) m["name"] = "";
    });
}

TEST(CheckDriverFiles, PurposesAndTheMissingFilesBox) {
    SKIP_WITHOUT_SAMPLES();
    const std::vector<uint8_t> model = ReplayProgramModel();
    // An empty result means the compile failed. Printer takes empty modelBytes as none given and
    // would register the plain sample model, so the test has to stop here.
    ASSERT_FALSE(model.empty());
    PrinterOptions o;
    o.modelBytes = model;
    o.addFiles = {"OVSTPCA6.so", "OVSTDCA6.so"};
    Printer p(o);
    HMODULE lib = p.library();
    ASSERT_NE(lib, nullptr);
    g_module = lib;  // the texts of the box come from the library
    struct Case {
        int purpose;
        BOOL expected;
    } cases[] = {{kCheckDefaults, TRUE},
                 {kCheckConvert351, TRUE},
                 {kCheckDocumentSheet, FALSE},
                 {kCheckDocumentEvents, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purpose);
        // A new script for each purpose, so the history holds the boxes of that one call.
        winplat::test::ui::Script script;
        script.OnMessageBox(u"Cannot find the necessary files", IDOK);
        EXPECT_EQ(CheckDriverFiles(p.printer(), c.purpose), c.expected);
        const auto& shown = script.History();
        if (c.expected) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].caption, u"Error");
            EXPECT_EQ(shown[0].text,
                      u"Cannot find the necessary files.\r\nInstall the printer driver again.");
            // The flags are masked to the two bits that matter here; other bits may be set without
            // failing the test.
            EXPECT_EQ(shown[0].flags & (MB_SERVICE_NOTIFICATION | MB_ICONERROR),
                      DWORD(MB_SERVICE_NOTIFICATION | MB_ICONERROR));
        }
    }
    // The library is freed when p goes out of scope, so the global handle is cleared first and
    // later tests don't find a stale one.
    g_module = nullptr;
}

TEST(CheckDriverFiles, SamplesPassWithTheirFiles) {
    SKIP_WITHOUT_SAMPLES();
    PrinterOptions o;
    o.addFiles = test::kStatusStandIns;
    Printer p(o);
    winplat::test::ui::Script script;
    for (int purpose : {1, 4, 6, 8}) {
        SCOPED_TRACE(purpose);
        EXPECT_TRUE(CheckDriverFiles(p.printer(), purpose));
    }
    // Checked before the next printer, whose missing file may bring up a box of its own.
    EXPECT_TRUE(script.History().empty());
    // Without the graphics driver nothing passes.
    PrinterOptions gone;
    // The first printer is still registered, so this one takes a name of its own; its driver
    // folder is a separate copy, and leaving a file out does not touch the first.
    gone.name = "No Driver";
    gone.leaveOut = {"R4KTGC36.so"};
    Printer q(gone);
    script.OnMessageBox(u"", IDOK);
    EXPECT_FALSE(CheckDriverFiles(q.printer(), kCheckDefaults));
}

}  // namespace
}  // namespace pclui
