// The DEVMODE and document entries, called by name from the library as the
// spooler and GDI call them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pclscript/common/query_message.h"
#include "pclui/context.h"
#include "pclui/tests/pclui_test_util.h"
#include "winplat/ui_testing.h"

namespace pclui {
namespace {

using test::Printer;
using test::PrinterOptions;

// Every byte takes the fill before the four header words go in, so a fill value found later in an
// output marks a byte copied from this input. The 72-byte minimum is where dmDriverExtra ends,
// which keeps the header writes inside the buffer for small sizes. Widening to size_t stops the
// sum wrapping as a WORD; 220 and 1060 give 1280 bytes.
std::vector<uint8_t> Devmode(WORD size, WORD extra, WORD spec, uint8_t fill) {
    std::vector<uint8_t> b(std::max<size_t>(72, size_t(size) + extra), fill);
    auto* d = reinterpret_cast<DEVMODEW*>(b.data());
    d->dmSize = size;
    d->dmDriverExtra = extra;
    d->dmSpecVersion = spec;
    d->dmDriverVersion = 0x500;
    return b;
}

TEST(DrvConvertDevMode, ConversionTable) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    auto convert = p.Entry<PFN_DrvConvertDevMode>("DrvConvertDevMode");
    ASSERT_NE(convert, nullptr);
    auto from = Devmode(220, 1060, 0x401, 0x33);
    auto* in = reinterpret_cast<DEVMODEW*>(from.data());

    struct Case {
        const char* label;
        WORD toSize, toExtra, toSpec;
        LONG size;  // *size given
        DWORD mode;
        BOOL ok;
        // Whether a failure writes the size back depends on the mode. A refused CDM_CONVERT leaves
        // the caller's 1279 alone, while the 3.51 and default forms report what they need: 188 +
        // 112 = 300 and 220 + 1060 = 1280.
        LONG sizeAfter;
        DWORD error;  // last error on failure
    } cases[] = {
        {"220 into 188", 188, 0, 0x320, 188, CDM_CONVERT, TRUE, 188, 0},
        {"220 into 220", 220, 1060, 0x401, 1280, CDM_CONVERT, TRUE, 1280, 0},
        {"one byte short", 220, 1060, 0x401, 1279, CDM_CONVERT, FALSE, 1279,
         ERROR_INVALID_PARAMETER},
        {"3.51 form too small", 188, 112, 0x320, 200, CDM_CONVERT351, FALSE, 300,
         ERROR_INSUFFICIENT_BUFFER},
        {"3.51 form", 188, 112, 0x320, 300, CDM_CONVERT351, TRUE, 300, 0},
        {"defaults too small", 220, 1060, 0x401, 1279, CDM_DRIVER_DEFAULT, FALSE, 1280,
         ERROR_INSUFFICIENT_BUFFER},
        {"mode 3", 220, 1060, 0x401, 1280, 3, FALSE, 1280, 0xDEAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The target's own header tells the entry which form to write, so it has to be filled in
        // before the call. The rest is zero, which keeps copied bytes apart from untouched ones.
        auto to = Devmode(c.toSize, c.toExtra, c.toSpec, 0);
        LONG size = c.size;
        // A marker no row expects from a real error. The "mode 3" row wants it still there
        // afterwards, so an unknown mode must fail without setting the last error.
        SetLastError(0xDEAD);
        EXPECT_EQ(convert(p.name(), in, reinterpret_cast<DEVMODEW*>(to.data()), &size, c.mode),
                  c.ok);
        EXPECT_EQ(size, c.sizeAfter);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        auto* out = reinterpret_cast<DEVMODEW*>(to.data());
        EXPECT_EQ(out->dmSize, c.toSize);
        EXPECT_EQ(out->dmSpecVersion, c.toSpec);
        // Byte 10 lies in the device name at the front of the structure, so 0x33 there can only be
        // the input's fill: the target started as zeros.
        EXPECT_EQ(to[10], 0x33);
    }
    // 188 into 220.
    auto old = Devmode(188, 0, 0x320, 0x44);
    auto to = Devmode(220, 1060, 0x401, 0);
    LONG size = 1280;
    EXPECT_TRUE(convert(p.name(), reinterpret_cast<DEVMODEW*>(old.data()),
                        reinterpret_cast<DEVMODEW*>(to.data()), &size, CDM_CONVERT));
    // Byte 187 is the last of the old 188-byte form and byte 188 the first beyond it. The copy
    // stops at the shorter length, and the added fields keep the target's zero instead of picking
    // up stray input.
    EXPECT_EQ(to[187], 0x44);
    EXPECT_EQ(to[188], 0);
    // The version stays the target's 0x401; the input's 0x320 must not be carried over with the
    // copied fields.
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(to.data())->dmSpecVersion, 0x401);
    // No size: invalid parameter.
    SetLastError(0);
    EXPECT_FALSE(convert(p.name(), in, in, nullptr, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(DrvConvertDevMode, DriverDefaultsAreTheModelDefaultsMatched) {
    SKIP_WITHOUT_SAMPLES();
    PrinterOptions o;
    o.addFiles = test::kStatusStandIns;
    Printer p(o);
    auto convert = p.Entry<PFN_DrvConvertDevMode>("DrvConvertDevMode");
    ASSERT_NE(convert, nullptr);
    // The two buffers start with different fills, so a byte the entry forgets to write stays 0xCC
    // and fails the whole-buffer comparison at the end.
    std::vector<uint8_t> got(1280, 0xCC), expected(1280, 0);
    LONG size = 1280;
    ASSERT_TRUE(convert(p.name(), nullptr, reinterpret_cast<DEVMODEW*>(got.data()), &size,
                        CDM_DRIVER_DEFAULT));
    EXPECT_EQ(size, 1280);
    auto* e = reinterpret_cast<DEVMODEW*>(expected.data());
    // The driver info block belongs to the caller. Its pName is used in building the defaults, so
    // the GlobalFree has to come after that call.
    DRIVER_INFO_2W* di = pclscript::GetDriverInfo2(p.printer());
    ASSERT_NE(di, nullptr);
    MakeDefaultDevmode(p.printer(), nullptr, e, di->pName);
    GlobalFree(di);
    // Matching works in place on the finished defaults, so it must follow them. The entry is
    // expected to do both steps; the model's defaults alone are not its answer.
    MatchSpoolerForm(p.printer(), e, nullptr);
    EXPECT_EQ(got, expected);
}

TEST(DrvDeviceCapabilities, AnswersOfTheSampleModel) {
    SKIP_WITHOUT_SAMPLES();
    Printer p;
    auto caps = p.Entry<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
    ASSERT_NE(caps, nullptr);
    // The entry reports failure as -1, which its DWORD return type turns into 0xFFFFFFFF; the cast
    // makes the comparison use the same unsigned value.
    const DWORD failed = static_cast<DWORD>(-1);
    for (WORD index : {0, 14, 19, 20, 21, 23, 24, 36}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(caps(p.printer(), p.name(), index, nullptr, nullptr), failed);
    }
    // Nothing is loaded for an index answered at once.
    winplat::test::HideModule("R4KTUI36.DLL");
    EXPECT_EQ(caps(p.printer(), p.name(), DC_MANUFACTURER, nullptr, nullptr), failed);
    // Puts the hidden library back before the queries that follow, which expect real answers.
    winplat::test::ResetFaults();

    // A null output asks for the count alone. The caller sizes its buffer from that and calls
    // again, so both calls must return the same number.
    const DWORD papers = caps(p.printer(), p.name(), DC_PAPERS, nullptr, nullptr);
    EXPECT_EQ(papers, 14u);
    std::vector<WORD> ids(papers);
    EXPECT_EQ(caps(p.printer(), p.name(), DC_PAPERS, ids.data(), nullptr), papers);
    EXPECT_EQ(ids, (std::vector<WORD>{1, 9, 5, 8, 12, 13, 11, 7, 3, 20, 27, 28, 37, 256}));
    std::vector<POINT> sizes(papers);
    caps(p.printer(), p.name(), DC_PAPERSIZE, sizes.data(), nullptr);
    // The paper arrays run in parallel, so index 1 here is the second id in the list above, 9
    // (A4). Sizes are in tenths of a millimetre: 2100 by 2970 is 210 by 297 mm.
    EXPECT_EQ(sizes[1].x, 2100);
    EXPECT_EQ(sizes[1].y, 2970);
    // Names sit in fixed slots of 64 characters, not packed one after another. With 14 papers the
    // last starts at 64 * 13 = 832 and pairs with id 256.
    std::vector<WCHAR> names(64 * papers);
    caps(p.printer(), p.name(), DC_PAPERNAMES, names.data(), nullptr);
    EXPECT_EQ(std::u16string(names.data()), u"Letter");
    EXPECT_EQ(std::u16string(names.data() + 64 * (papers - 1)), u"Custom Size");

    const DWORD bins = caps(p.printer(), p.name(), DC_BINS, nullptr, nullptr);
    std::vector<WORD> binIds(bins);
    caps(p.printer(), p.name(), DC_BINS, binIds.data(), nullptr);
    EXPECT_EQ(binIds, (std::vector<WORD>{7, 257, 4}));
    // Bin names use slots of 24 characters, unlike the 64 of paper names, so three bins need 72.
    // The first name belongs to the first id, 7.
    std::vector<WCHAR> binNames(24 * bins);
    caps(p.printer(), p.name(), DC_BINNAMES, binNames.data(), nullptr);
    EXPECT_EQ(std::u16string(binNames.data()), u"Auto Select");

    // These answers come back in the return value itself, with no buffer. DC_MINEXTENT packs two
    // numbers into it: the length 1480 in the high word and the width 900 in the low word.
    struct Scalar {
        WORD index;
        DWORD expected;
    } scalars[] = {
        {DC_SIZE, 220},
        {DC_EXTRA, 1060},
        {DC_VERSION, 0x401},
        {DC_DRIVER, 0x500},
        {DC_COLORDEVICE, 0},
        {DC_PRINTRATE, 35},
        {DC_MINEXTENT, (1480u << 16) + 900},
        {DC_PERSONALITY, 1},
    };
    for (const Scalar& s : scalars) {
        SCOPED_TRACE(s.index);
        EXPECT_EQ(caps(p.printer(), p.name(), s.index, nullptr, nullptr), s.expected);
    }
    // The count from the first call, seven here, becomes the length of the vector that the second
    // call fills.
    std::vector<DWORD> nup(caps(p.printer(), p.name(), DC_NUP, nullptr, nullptr));
    caps(p.printer(), p.name(), DC_NUP, nup.data(), nullptr);
    EXPECT_EQ(nup, (std::vector<DWORD>{1, 2, 4, 6, 8, 9, 16}));
    EXPECT_EQ(caps(p.printer(), p.name(), DC_MEDIATYPES, nullptr, nullptr), 8u);
    // One personality is reported and its name takes a slot of 32 characters, so this buffer holds
    // exactly the one entry.
    WCHAR personality[32] = {};
    EXPECT_EQ(caps(p.printer(), p.name(), DC_PERSONALITY, personality, nullptr), 1u);
    EXPECT_EQ(std::u16string(personality), u"GDI");
}

// Mode 1 hidden from the resolution list (flag 0x8) but kept by the revision,
// which takes the resolution from the mode.
std::vector<uint8_t> HiddenModeModel() {
    return test::CompileVariant("lx4535.json", [](test::Json& j) {
        for (auto& m : j["printModes"]["modes"])
            if (m["id"] == 1) m["flags"] = "0x8";
    });
}

TEST(DevQueryPrintEx, ResolutionOutsideTheListIsRefused) {
    SKIP_WITHOUT_SAMPLES();
    const auto model = HiddenModeModel();
    ASSERT_FALSE(model.empty());
    PrinterOptions o;
    o.modelBytes = model;
    Printer p(o);
    auto query = p.Entry<PFN_DevQueryPrintEx>("DevQueryPrintEx");
    ASSERT_NE(query, nullptr);
    DEVQUERYPRINT_INFO info{};
    info.cbSize = sizeof info;
    info.hPrinter = p.printer();
    EXPECT_TRUE(query(&info));  // no DEVMODE
    // TRUE lets the job go on. With no block, or a block without a DEVMODE, there is nothing to
    // check and the job must not be held.
    EXPECT_TRUE(query(nullptr));

    std::vector<uint8_t> dm(1280, 0);
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    MakeDefaultDevmode(p.printer(), nullptr, d, u"Office Printer");
    info.pDevMode = d;
    EXPECT_TRUE(query(&info));  // the defaults print

    d->dmPrintQuality = 300;
    d->dmYResolution = 300;
    // The private mode has to change along with the public 300 by 300, because the revision takes
    // the resolution from the mode. The job then stays at a resolution that the list no longer
    // offers.
    reinterpret_cast<DriverDevmode*>(d)->priv.printQualityMode = 1;
    // Taken after the edits, so the comparison below shows whether the check altered the caller's
    // DEVMODE while revising it.
    const std::vector<uint8_t> before = dm;
    WCHAR text[10];
    std::fill(std::begin(text), std::end(text), u'#');
    info.pszErrorString = text;
    info.cchErrorString = 10;
    info.cchNeeded = 0;
    EXPECT_FALSE(query(&info));
    // The count is in characters and includes the terminator: "Invalid resolution" has 18, so 19
    // are needed even though only 10 were offered.
    EXPECT_EQ(info.cchNeeded, 19u);
    // Ten characters of room hold nine of text and the terminator, so a cut message is still a
    // proper string.
    EXPECT_EQ(std::u16string(text), u"Invalid r");
    EXPECT_EQ(info.pDevMode, d);
    EXPECT_EQ(dm, before);
    WCHAR whole[40] = {};
    info.pszErrorString = whole;
    info.cchErrorString = 40;
    EXPECT_FALSE(query(&info));
    EXPECT_EQ(std::u16string(whole), u"Invalid resolution");
    // No room at all: nothing written, the count still given.
    info.pszErrorString = nullptr;
    info.cchErrorString = 0;
    info.cchNeeded = 0;
    EXPECT_FALSE(query(&info));
    EXPECT_EQ(info.cchNeeded, 19u);
}

TEST(DrvDocumentEvent, AnswersWithoutTheDocumentHooks) {
    SKIP_WITHOUT_SAMPLES();
    PrinterOptions o;
    o.addFiles = test::kStatusStandIns;
    Printer p(o);
    auto event = p.Entry<PFN_DrvDocumentEvent>("DrvDocumentEvent");
    ASSERT_NE(event, nullptr);
    struct Case {
        int event;
        INT expected;
    } cases[] = {
        // The UI library's hook: no DEVMODE to hand over, nothing to free.
        {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_UNSUPPORTED},
        {DOCUMENTEVENT_CREATEDCPOST, DOCUMENTEVENT_SUCCESS},
        {DOCUMENTEVENT_STARTDOC, DOCUMENTEVENT_SUCCESS},
        {DOCUMENTEVENT_STARTPAGE, DOCUMENTEVENT_UNSUPPORTED},
        {DOCUMENTEVENT_ENDDOC, DOCUMENTEVENT_SUCCESS},
        {DOCUMENTEVENT_ABORTDOC, DOCUMENTEVENT_SUCCESS},
        {DOCUMENTEVENT_ENDDOCPOST, DOCUMENTEVENT_SUCCESS},
        {DOCUMENTEVENT_DELETEDC, DOCUMENTEVENT_UNSUPPORTED},
    };
    // No message box is announced to the script, and its history is checked to be empty after the
    // loop and the short STARTDOC: none of these events may put up a box.
    winplat::test::ui::Script script;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(event(p.printer(), nullptr, c.event, 0, nullptr, 0, nullptr), c.expected);
    }
    // A short DOCINFOW is not read.
    DOCINFOW di{};
    // The structure claims its full size; it is the input size of 4 passed to the call that makes
    // it short.
    di.cbSize = sizeof di;
    EXPECT_EQ(event(p.printer(), nullptr, DOCUMENTEVENT_STARTDOC, 4, &di, 0, nullptr),
              DOCUMENTEVENT_SUCCESS);
    EXPECT_TRUE(script.History().empty());

    // Missing files fail the DC and the document, with the box.
    PrinterOptions bare;
    // The first printer is still registered at this point, so the second one needs a name of its
    // own.
    bare.name = "Bare Printer";
    bare.leaveOut.insert(test::kStatusStandIns.begin(), test::kStatusStandIns.end());
    Printer q(bare);
    script.OnMessageBox(u"Cannot find the necessary files", IDOK);
    auto qevent = q.Entry<PFN_DrvDocumentEvent>("DrvDocumentEvent");
    ASSERT_NE(qevent, nullptr);
    EXPECT_EQ(qevent(q.printer(), nullptr, DOCUMENTEVENT_CREATEDCPRE, 0, nullptr, 0, nullptr),
              DOCUMENTEVENT_FAILURE);
    EXPECT_EQ(qevent(q.printer(), nullptr, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr),
              DOCUMENTEVENT_FAILURE);
    // One box for each of the two refused events. The failure is not remembered after CREATEDCPRE;
    // STARTDOC checks and reports again.
    EXPECT_EQ(script.History().size(), 2u);
}

TEST(FormatQueryMessage, ConversionsAndBounds) {
    using pclscript::FormatQueryMessage;
    WCHAR out[64];
    DWORD needed = 0;
    struct Case {
        const char* label;
        const char16_t* format;
        // Arguments carry their type. One that is missing or does not fit its conversion adds
        // nothing and the text around it stays, so "a%sb%dc" gives "abc". A null text still counts
        // as text and becomes a single blank.
        std::initializer_list<pclscript::QueryArg> args;
        const char16_t* expected;
    } cases[] = {
        {"text", u"Tray %s.", {u"2"}, u"Tray 2."},
        {"null text is a blank", u"[%s]", {static_cast<const WCHAR*>(nullptr)}, u"[ ]"},
        {"numbers", u"%d %u %x %X", {-5, 7u, 255u, 255u}, u"-5 7 ff FF"},
        {"a character", u"%c!", {DWORD(u'Z')}, u"Z!"},
        {"other after %", u"100%% %q", {}, u"100% q"},
        {"missing argument", u"a%sb%dc", {}, u"abc"},
        {"wrong type", u"a%sb%dc", {1, u"x"}, u"abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Refilled for each row, so that text left by the row before cannot pass for this row's
        // result.
        std::fill(std::begin(out), std::end(out), u'#');
        FormatQueryMessage(nullptr, out, 64, &needed, c.format, c.args);
        EXPECT_EQ(std::u16string(out), c.expected);
        EXPECT_EQ(needed, std::u16string(c.expected).size() + 1);
    }
    // Ten characters for thirty: nine and the terminator, 31 needed.
    WCHAR small[10];
    // The return value counts the characters written without the terminator, while needed includes
    // it and ignores the room given: 9 against 30 + 1 = 31.
    EXPECT_EQ(
        FormatQueryMessage(nullptr, small, 10, &needed, u"%s", {u"abcdefghijklmnopqrstuvwxyz0123"}),
        9);
    EXPECT_EQ(std::u16string(small), u"abcdefghi");
    EXPECT_EQ(needed, 31u);
    // A null buffer of size 0 works as a measuring call: nothing is written, 0 comes back, and
    // needed is 3 + 1 = 4.
    EXPECT_EQ(FormatQueryMessage(nullptr, nullptr, 0, &needed, u"abc"), 0);
    EXPECT_EQ(needed, 4u);
}

}  // namespace
}  // namespace pclui
