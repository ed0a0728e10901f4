// The checks before printing through the stand-in status libraries answering
// for a simulated printer: the questions and errors they show, what the
// device is asked, and when nothing is asked at all.
#include <gtest/gtest.h>

#include <string>

#include "uispec/src/prior_check.h"
#include "uispec/src/user_paper.h"
#include "uispec/tests/engine_test_util.h"
#include "uispec/tests/outside_printer.h"
#include "winplat/ui_testing.h"

namespace uispec::test {
namespace {

using Json = nlohmann::json;
namespace ui = winplat::test::ui;

// The value adds up as 0x200000 + 0x30 + 0x04. Windows accepts MB_SERVICE_NOTIFICATION only with a
// null owner window, which fits the nullptr that Check passes as the second argument of
// CheckPriorPrint.
constexpr UINT kQuestion = MB_SERVICE_NOTIFICATION | MB_ICONWARNING | MB_YESNO;  // 0x200034
// MB_OK is 0, so no button bit appears here: the box has a single OK button, and its answer offers
// no choice to go on.
constexpr UINT kError = MB_SERVICE_NOTIFICATION | MB_ICONERROR;                  // 0x200010

// Builds a device setup for LPT1:, the port name Check passes. The given fields are laid over the
// defaults by top-level key, so a given "department" replaces the default object whole and is not
// merged into it, while Port({{"kind", 2}}) keeps the address and the non-counting department.
Json Port(const Json& fields) {
    Json port = {{"kind", 3}, {"address", "10.1.2.3"}, {"department", {{"counting", 0}}}};
    for (auto& [k, v] : fields.items()) port[k] = v;
    return {{"ports", {{"LPT1:", port}}}};
}

// What one check leaves behind. The DEVMODE is kept because CheckPriorPrint gets pointers into it
// and may change it: the grayscale test reads the changed colour fields from here.
struct CheckRun {
    BOOL result;
    std::vector<ui::Modal> boxes;
    DriverDevmode dm;
};

// One check of an A4 job from tray 1 (unless `edit` says otherwise), every
// box answered with `answer`.
CheckRun Check(BoundPrinter& p, OutsidePrinter&, int mode, int answer,
               const std::function<void(DriverDevmode&)>& edit = nullptr,
               drv::Target target = drv::kBuildTarget) {
    CheckRun r{};
    // Each run starts from fresh defaults, so a change made by an earlier check does not carry
    // over into the next one.
    r.dm = DefaultsOf(p);
    // The user's switch for the check. With it at 0 the device is not asked, as the first row of
    // NothingAsked shows, so it has to be on for the other tests to reach the device.
    r.dm.priv.printerStatusCheck = 1;
    // 9 is DMPAPER_A4. Together with source 257 it leads to paperCode 4 and trayCode 1 in the
    // request that PrinterStates compares.
    r.dm.dm.dmPaperSize = 9;
    r.dm.dm.dmDefaultSource = 257;
    // The edit runs last so that it can override the switch, the paper and the tray set above.
    if (edit) edit(r.dm);
    ui::Script script;
    script.OnMessageBox(u"", answer);
    // The typed-ID check takes its texts from the sheet's resources.
    HMODULE resources = mode == kPriorCheckTypedId
                            ? pclscript::LoadDriverModule(p.printer(), p.binding()->image,
                                                          pclscript::kResourceLibrary)
                            : nullptr;
    // The owner window is null, which selects the owner-less box style. Public and private parts
    // are passed as two pointers into the same r.dm, so both show the changes afterwards.
    r.result = CheckPriorPrint(p.printer(), nullptr, u"LPT1:", &r.dm.dm, &r.dm.priv,
                               p.binding()->image, mode, resources, target);
    if (resources) FreeLibrary(resources);
    r.boxes = script.History();
    return r;
}

// Guards the sample the other tests stand on: with MF3_PRIOR_CHECK missing from the defaults, the
// check would return TRUE without a request, and their failures would point at the wrong place.
TEST(CheckPriorPrint, TheSampleOffersTheCheck) {
    BoundPrinter p("LX4535.SPC");
    EXPECT_TRUE(DefaultsOf(p).priv.modelFeatures3 & MF3_PRIOR_CHECK);
}

// Runs one A4 job from tray 1 against a table of device answers. The answer to a box decides the
// result: the same "no paper" state gives TRUE on Yes and FALSE on No. Rows without a box use
// either answer and still expect TRUE.
TEST(CheckPriorPrint, PrinterStates) {
    struct Case {
        const char* label;
        // The simulated reply to MPPreCheck. A "return" other than 0 stands for a failed call, in
        // which case no code comes back and the general "check the printer" question is expected.
        Json preCheck;
        int answer;
        BOOL result;
        const char16_t* text;  // "" no box
    } cases[] = {
        {"ready", {{"code", 0}, {"loadedPaper", 4}}, IDYES, TRUE, u""},
        {"no paper, Yes prints",
         {{"code", 1}, {"loadedPaper", 4}},
         IDYES,
         TRUE,
         u"There is no paper. Please supply. \r\nDo you want to continue printing ?"},
        {"no paper, No stops",
         {{"code", 1}, {"loadedPaper", 4}},
         IDNO,
         FALSE,
         u"There is no paper. Please supply. \r\nDo you want to continue printing ?"},
        {"tray open",
         {{"code", 2}, {"loadedPaper", 4}},
         IDNO,
         FALSE,
         u"Please close a paper tray. \r\nDo you want to continue printing ?"},
        {"state 5",
         {{"state", 5}, {"code", 1}},
         IDNO,
         FALSE,
         u"Please check the printer.\r\nDo you want to continue printing ?"},
        {"jam",
         {{"code", 3}, {"loadedPaper", 4}},
         IDNO,
         FALSE,
         u"The paper jam has occurred.\r\nPlease check the printer.\r\nDo you want to continue "
         u"printing ?"},
        {"no toner",
         {{"code", -2}, {"loadedPaper", 4}},
         IDNO,
         FALSE,
         u"There is no toner. Please supply.\r\nDo you want to continue printing ?"},
        {"code -1, switch off", {{"code", -1}, {"loadedPaper", 4}}, IDNO, TRUE, u""},
        {"the call fails",
         {{"return", 1}},
         IDNO,
         FALSE,
         u"Please check the printer.\r\nDo you want to continue printing ?"},
        {"any size loaded, code 2",
         {{"code", 2}, {"loadedPaper", 32}},
         IDNO,
         FALSE,
         u"Please close a paper tray. \r\nDo you want to continue printing ?"},
        {"any size loaded, code 5",
         {{"code", 5}, {"loadedPaper", 32}},
         IDNO,
         FALSE,
         u"Please check the printer.\r\nDo you want to continue printing ?"},
    };
    BoundPrinter p("LX4535.SPC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OutsidePrinter device(p.sandbox().box().root(), Port({{"preCheck", c.preCheck}}));
        // Empties the call log after the device is set up, so that what is read below comes from
        // this check alone.
        device.ClearCalls();
        CheckRun r = Check(p, device, kPriorCheckAtPrintTime, c.answer);
        EXPECT_EQ(r.result, c.result);
        // An empty text has its terminator at index 0, which is how a row says that no box may
        // appear.
        if (c.text[0]) {
            // ASSERT and not EXPECT, because the next lines index boxes[0]. It leaves the whole
            // test, so the rows after a failing one do not run.
            ASSERT_EQ(r.boxes.size(), 1u);
            EXPECT_EQ(r.boxes[0].text, c.text);
            EXPECT_EQ(r.boxes[0].caption, u"Printing Error");
            EXPECT_EQ(r.boxes[0].flags, kQuestion);
        } else {
            EXPECT_TRUE(r.boxes.empty());
        }
        // A4 from tray 1: paper 4, tray 1, compare the loaded paper.
        const Json calls = device.Calls();
        // The log may hold calls of other exports, so the loop compares just the MPPreCheck
        // entries. The flag then catches the case where there was none, which the loop alone would
        // pass silently.
        bool asked = false;
        for (const Json& call : calls)
            if (call.value("export", "") == "MPPreCheck") {
                asked = true;
                EXPECT_EQ(call["request"],
                          Json({{"paperCode", 4}, {"trayCode", 1}, {"paperFlags", 1}}));
            }
        EXPECT_TRUE(asked);
    }
}

TEST(CheckPriorPrint, PaperMismatchAndAutomaticTray) {
    BoundPrinter p("LX4535.SPC");
    OutsidePrinter device(p.sandbox().box().root(),
                          Port({{"preCheck", {{"code", 0}, {"loadedPaper", 2}}}}));
    // The device reports ready (code 0) but holds paper 2 while the job wants paper 4. The
    // question must name both: A4 for the job and Letter for what is loaded.
    CheckRun mismatch = Check(p, device, kPriorCheckAtPrintTime, IDNO);
    EXPECT_FALSE(mismatch.result);
    ASSERT_EQ(mismatch.boxes.size(), 1u);
    EXPECT_NE(mismatch.boxes[0].text.find(u"(A4)"), std::u16string::npos);
    EXPECT_NE(mismatch.boxes[0].text.find(u"(Letter)"), std::u16string::npos);

    // Set gives the same device a new setup between two checks. Code 1 from a fixed tray means "no
    // paper" in PrinterStates; here, with detail 1 and automatic selection (dmDefaultSource 7 is
    // DMBIN_AUTO), the expected text is about a missing tray instead.
    device.Set(Port({{"preCheck", {{"code", 1}, {"detail", 1}, {"loadedPaper", 4}}}}));
    CheckRun automatic = Check(p, device, kPriorCheckAtPrintTime, IDNO,
                               [](DriverDevmode& dm) { dm.dm.dmDefaultSource = 7; });
    EXPECT_FALSE(automatic.result);
    ASSERT_EQ(automatic.boxes.size(), 1u);
    EXPECT_EQ(automatic.boxes[0].text,
              u"The paper tray containing the specified paper does not exist.\r\nPlease set a "
              u"paper to Multi-Purpose Tray. \r\nDo you want to continue printing ?");
}

// Covers the ways out before the device is asked. Boxes are answered with No, so an unexpected
// question would also turn the result to FALSE. The row with tray 261 has code 1 prepared, which
// would bring up the "no paper" question if the request were made.
TEST(CheckPriorPrint, NothingAsked) {
    BoundPrinter p("LX4535.SPC");
    struct Case {
        const char* label;
        Json port;
        std::function<void(DriverDevmode&)> edit;
    } cases[] = {
        {"the check is off", Port({}), [](DriverDevmode& dm) { dm.priv.printerStatusCheck = 0; }},
        {"the model does not offer it", Port({}),
         [](DriverDevmode& dm) { dm.priv.modelFeatures3 &= ~MF3_PRIOR_CHECK; }},
        {"a kind-2 port", Port({{"kind", 2}}), nullptr},
        {"no port block", Json{{"ports", Json::object()}}, nullptr},
        {"a tray without a record", Port({{"preCheck", {{"code", 1}}}}),
         [](DriverDevmode& dm) { dm.dm.dmDefaultSource = 261; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OutsidePrinter device(p.sandbox().box().root(), c.port);
        device.ClearCalls();
        CheckRun r = Check(p, device, kPriorCheckAtPrintTime, IDNO, c.edit);
        EXPECT_TRUE(r.result);
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_EQ(device.Count("MPPreCheck"), 0);
    }
    // Null arguments: go on.
    DriverDevmode dm = DefaultsOf(p);
    // The three calls leave out the public DEVMODE, the private part and the driver image in turn.
    // The result is TRUE in each case, so printing goes on when the check lacks its input.
    EXPECT_TRUE(CheckPriorPrint(p.printer(), nullptr, u"LPT1:", nullptr, &dm.priv,
                                p.binding()->image, 1, nullptr));
    EXPECT_TRUE(CheckPriorPrint(p.printer(), nullptr, u"LPT1:", &dm.dm, nullptr, p.binding()->image,
                                1, nullptr));
    EXPECT_TRUE(
        CheckPriorPrint(p.printer(), nullptr, u"LPT1:", &dm.dm, &dm.priv, nullptr, 1, nullptr));
}

// Runs the typed-ID mode against devices that count per department or do not. A refused ID gives
// an error box and FALSE, whereas a failed call gives a Yes/No question: Yes tries again, No
// stops.
TEST(CheckPriorPrint, Departments) {
    BoundPrinter p("LX4535.SPC");
    // Makes an edit that fills in the ID and the counter switch. The lambda captures the pointer
    // and not the text, so the ID has to be a string that outlives it; the literals in the table
    // do.
    auto withId = [](const char* id, int counterOn) {
        return [=](DriverDevmode& dm) {
            // Clearing first and copying at most size - 1 characters leaves the last byte zero, so
            // the code stays terminated whatever its length.
            std::memset(dm.priv.deptCode, 0, sizeof dm.priv.deptCode);
            std::strncpy(dm.priv.deptCode, id, sizeof dm.priv.deptCode - 1);
            dm.priv.deptCounterFlags = static_cast<WORD>(counterOn);
        };
    };
    // The sheet's text of a message: the boxes differ by their texts alone.
    HMODULE resources =
        pclscript::LoadDriverModule(p.printer(), p.binding()->image, pclscript::kResourceLibrary);
    ASSERT_NE(resources, nullptr);
    auto Text = [resources](UINT id) {
        WCHAR text[512] = {};
        // LoadStringW returns 0 for an id it does not find. The failure is then recorded with the
        // id, and the empty string keeps the constructor from getting a bad length.
        const int n = LoadStringW(resources, id, text, 512);
        EXPECT_GT(n, 0) << id;
        return std::u16string(text, n > 0 ? static_cast<size_t>(n) : 0);
    };
    struct Case {
        const char* label;
        Json department;
        std::function<void(DriverDevmode&)> edit;
        int answer;
        BOOL result;
        std::vector<std::pair<UINT, UINT>> boxes;  // flags, string id order
        // Expected number of MPDeptcode calls. The rows expect one when the device does not count,
        // two when it counts, and two when the first call fails and Yes leads to a second.
        int deptCalls;
    } cases[] = {
        {"not counting, empty ID", {{"counting", 0}}, withId("", 1), IDYES, TRUE, {}, 1},
        {"a known code",
         {{"counting", 1}, {"known", {"1234"}}},
         withId("1234", 1),
         IDYES,
         TRUE,
         {},
         2},
        {"an unknown code: 20002",
         {{"counting", 1}, {"known", {"1234"}}},
         withId("9", 1),
         IDOK,
         FALSE,
         {{kError, 20002}},
         2},
        {"known, counter off: 20019",
         {{"counting", 1}, {"known", {"1234"}}},
         withId("1234", 0),
         IDOK,
         FALSE,
         {{kError, 20019}},
         2},
        {"known empty code, no ID: 20001",
         {{"counting", 1}, {"known", {""}}},
         withId("", 1),
         IDOK,
         FALSE,
         {{kError, 20001}},
         2},
        {"fails, Yes, then not counting",
         {{"counting", 0}, {"return", {1, 0}}},
         withId("", 1),
         IDYES,
         TRUE,
         {{kQuestion, 20012}},
         2},
        {"fails, No",
         {{"counting", 0}, {"return", 1}},
         withId("", 1),
         IDNO,
         FALSE,
         {{kQuestion, 20012}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OutsidePrinter device(
            p.sandbox().box().root(),
            Port({{"department", c.department}, {"preCheck", {{"code", 0}, {"loadedPaper", 4}}}}));
        // The device is set up with a ready printer state as well, although this mode must leave
        // it unasked; the count of 0 for MPPreCheck below proves that.
        device.ClearCalls();
        // Check loads its own copy of the resource module for this mode. The handle opened above
        // serves just to look up the expected texts, which are compared by string id.
        CheckRun r = Check(p, device, kPriorCheckTypedId, c.answer, c.edit);
        EXPECT_EQ(r.result, c.result);
        ASSERT_EQ(r.boxes.size(), c.boxes.size());
        for (size_t i = 0; i < r.boxes.size(); ++i) {
            EXPECT_EQ(r.boxes[i].flags, c.boxes[i].first);
            EXPECT_EQ(r.boxes[i].caption, u"Printing Error");
            EXPECT_EQ(r.boxes[i].text, Text(c.boxes[i].second));
        }
        EXPECT_EQ(device.Count("MPDeptcode"), c.deptCalls);
        EXPECT_EQ(device.Count("MPPreCheck"), 0);  // mode 0 asks no printer state
        // A code reaches the log only as known or not.
        EXPECT_EQ(device.Calls().dump().find("1234"), std::string::npos);
    }
    FreeLibrary(resources);
}

TEST(CheckPriorPrint, NoColourTonerOffersGrayscale) {
    BoundPrinter p("LXC4530.SPC");
    OutsidePrinter device(p.sandbox().box().root(),
                          Port({{"preCheck", {{"code", 98}, {"loadedPaper", 4}}}}));
    // Starts from values that differ from the grayscale ones in all three fields (2, 0 and 3
    // against 1, 1 and 1), so each assignment made after Yes can be seen.
    auto colour = [](DriverDevmode& dm) {
        dm.priv.colorMode = 2;
        dm.priv.colorGrayFlag = 0;
        dm.dm.dmICMMethod = 3;
    };
    CheckRun yes = Check(p, device, kPriorCheckAtPrintTime, IDYES, colour);
    EXPECT_TRUE(yes.result);
    ASSERT_EQ(yes.boxes.size(), 1u);
    EXPECT_EQ(yes.boxes[0].text,
              u"There is no color toner. \r\nDo you want to continue printing in Grayscale mode?");
    EXPECT_EQ(yes.dm.priv.colorMode, 1);
    EXPECT_EQ(yes.dm.priv.colorGrayFlag, 1);
    EXPECT_EQ(yes.dm.dm.dmICMMethod, 1u);

    CheckRun no = Check(p, device, kPriorCheckAtPrintTime, IDNO, colour);
    EXPECT_FALSE(no.result);
    // No must leave the job in colour as well as stop it: the DEVMODE may change only once the
    // user has agreed.
    EXPECT_EQ(no.dm.priv.colorMode, 2);

    // Already grayscale: the code falls through to the paper checks.
    CheckRun gray = Check(p, device, kPriorCheckAtPrintTime, IDNO,
                          [](DriverDevmode& dm) { dm.priv.colorMode = 1; });
    // Loaded paper 4 matches the A4 job, so the paper checks have nothing to ask. The prepared
    // answer is No, so a box would have made the result FALSE.
    EXPECT_TRUE(gray.result);
    EXPECT_TRUE(gray.boxes.empty());
}

// The job paper's name in the size question: the model's, the user's own
// paper's, or the kind of custom size.
TEST(CheckPriorPrint, JobPaperNamesOfTheSizeQuestion) {
    BoundPrinter p("LX4535.SPC");
    OutsidePrinter device(p.sandbox().box().root(),
                          Port({{"preCheck", {{"code", 0}, {"loadedPaper", 4}}}}));
    // The user's paper is saved to the model's own folder, where the check can find it by id. Just
    // the id and size go into the DEVMODE, not the name, so the name in the box has to come from
    // the saved file.
    CUserPaper papers;
    papers.SetFolderFromModel(p.binding());
    UserPaperRecord card{};
    std::strncpy(card.name, "Card 90x55", sizeof card.name - 1);
    card.metric = 1;
    // The size is stored in two units: 550 tenths of a millimetre are 55 mm, and 55 / 25.4 = 2.165
    // inches gives 217 hundredths; 90 mm gives 354 in the same way.
    card.widthMm10 = 550;
    card.lengthMm10 = 900;
    card.widthIn100 = 217;
    card.lengthIn100 = 354;
    ASSERT_TRUE(papers.Add(&card));
    ASSERT_TRUE(papers.Save());
    // Read after Add, when the new record is the last one. The test takes the id from the record
    // instead of assuming a number, and cardId + 1 then serves as an id that nobody saved.
    const SHORT cardId = static_cast<SHORT>(papers.records[papers.count - 1].paperId);
    // Sizes are in tenths of a millimetre, as DEVMODE has them, so 1000 x 2000 is 100 x 200 mm.
    // The field bits declare that width and length are set.
    auto custom = [](SHORT paper, SHORT width, SHORT length) {
        return [=](DriverDevmode& dm) {
            dm.dm.dmPaperSize = paper;
            dm.dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
            dm.dm.dmPaperWidth = width;
            dm.dm.dmPaperLength = length;
            dm.priv.outputPaperSize = 0;
        };
    };
    struct Case {
        const char* label;
        std::function<void(DriverDevmode&)> edit;
        const char16_t* name;
    } cases[] = {
        {"the user's paper", custom(cardId, 550, 900), u"(Card 90x55)"},
        {"a custom size", custom(256, 1000, 2000), u"(Custom)"},
        {"a custom size longer than any custom paper", custom(256, 2100, 12000), u"(Custom Long)"},
        {"a user paper id nobody saved", custom(static_cast<SHORT>(cardId + 1), 1000, 2000),
         u"(Custom)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CheckRun r = Check(p, device, kPriorCheckAtPrintTime, IDNO, c.edit);
        EXPECT_FALSE(r.result);
        ASSERT_EQ(r.boxes.size(), 1u);
        // First the job's paper, then the loaded one.
        const size_t job = r.boxes[0].text.find(c.name);
        // Both positions are checked against npos before they are compared. npos is the largest
        // size_t, so a missing loaded name would otherwise satisfy the order check.
        const size_t loaded = r.boxes[0].text.find(u"(A4)");
        EXPECT_NE(job, std::u16string::npos);
        EXPECT_NE(loaded, std::u16string::npos);
        EXPECT_LT(job, loaded);
    }
}

// The x86 build shows the owner-less boxes in the style the installed browser
// allows; with an owner, and in the x64 build, nothing changes.
TEST(CheckPriorPrint, OwnerlessBoxStyleByBuild) {
    constexpr UINT kInFront = MB_SYSTEMMODAL | MB_SETFOREGROUND;
    struct Case {
        const char* label;
        drv::Target target;
        const char* browser;  // null: no browser key
        UINT question, error;
    } cases[] = {
        {"x64", drv::Target::kX64, "11.0", kQuestion, kError},
        {"x86 without a browser", drv::Target::kX86, nullptr, kQuestion, kError},
        {"x86 with an old browser", drv::Target::kX86, "6.0.2900", kQuestion, kError},
        {"x86 with browser 8", drv::Target::kX86, "8.0.6001", kInFront | MB_ICONWARNING | MB_YESNO,
         kInFront | MB_ICONERROR},
    };
    // The printer is bound inside the loop, unlike in the tests above: the x64 row writes the
    // browser key, and the row after it needs to run without one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BoundPrinter p("LX4535.SPC");
        if (c.browser) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer",
                                      0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            // The size of a REG_SZ value includes its terminator: "11.0" is stored as 5 bytes.
            RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.browser),
                           static_cast<DWORD>(std::strlen(c.browser) + 1));
            RegCloseKey(key);
        }
        // A question before printing: no paper.
        OutsidePrinter device(p.sandbox().box().root(),
                              Port({{"preCheck", {{"code", 1}, {"loadedPaper", 4}}}}));
        // Each row checks both kinds of box, because they differ in buttons and icon: first a
        // Yes/No question from the printer state, then an OK error from the typed ID.
        CheckRun question = Check(p, device, kPriorCheckAtPrintTime, IDNO, nullptr, c.target);
        ASSERT_EQ(question.boxes.size(), 1u);
        EXPECT_EQ(question.boxes[0].flags, c.question);
        // An error of the typed department ID: a code the device does not know.
        device.Set(Port({{"department", {{"counting", 1}, {"known", {"1234"}}}}}));
        CheckRun error = Check(
            p, device, kPriorCheckTypedId, IDOK,
            [](DriverDevmode& dm) {
                std::memset(dm.priv.deptCode, 0, sizeof dm.priv.deptCode);
                std::strncpy(dm.priv.deptCode, "9", sizeof dm.priv.deptCode - 1);
                dm.priv.deptCounterFlags = 1;
            },
            c.target);
        ASSERT_EQ(error.boxes.size(), 1u);
        EXPECT_EQ(error.boxes[0].flags, c.error);
    }
}

}  // namespace
}  // namespace uispec::test
