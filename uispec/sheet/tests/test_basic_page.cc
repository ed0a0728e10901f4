// The Basic page over the sample models, driven as a user drives it: its
// lists against the model and the constraints, the rules between paper,
// output paper, orientation and layout, the duplex margin, the layout
// buttons and the pages-per-sheet dialog, the custom paper dialogs and the
// restore of the defaults; and the sheet's growth and the task bar rule.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "basic_page.h"
#include "pclscript/common/driverfiles.h"
#include "sheet_test_util.h"
#include "uispec/src/capabilities.h"
#include "uispec/src/form_tray.h"
#include "uispec/src/installed_options.h"
#include "uispec/src/kinsoku.h"
#include "uispec/src/user_paper.h"
#include "winplat/htmlhelp.h"
#include "winplat/services_testing.h"
#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using namespace sheettest;
namespace fs = std::filesystem;

constexpr int kPaperSize = 112, kCustomPaper = 113, kOrientation = 115, kOutputPaper = 118,
              kMedia = 120, kSource = 122, kDuplexLabel = 124, kDuplex = 125, kMarginEdit = 127,
              kMarginRange = 129, kLayoutName = 132, kNone = 133, kNup = 134, kRestore = 142;

class BasicPage : public SheetTest {
  protected:
    // A printing-preferences sheet on its Basic page, over the model's
    // defaults; model "": the test gives the data, an edited LX4535.
    static ModelSheetOptions Basic(const std::string& country,
                                   const std::string& model = "LX4535") {
        ModelSheetOptions o = DefaultsOptions(model.empty() ? "LX4535" : model);
        o.model = model;
        o.settings = {"country = " + country};
        return o;
    }
    static HWND Item(ModelSheet& s, int id) { return GetDlgItem(s.Sheet().Page(), id); }
    static std::vector<uint8_t> OkDevmode(ModelSheet& s) {
        EXPECT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        EXPECT_EQ(out.size(), sizeof(DriverDevmode));
        if (out.size() != sizeof(DriverDevmode)) out.assign(sizeof(DriverDevmode), 0);
        return out;
    }
    // The data of every item of a combo box.
    static std::vector<LONG_PTR> Data(HWND combo) {
        std::vector<LONG_PTR> out;
        const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
            out.push_back(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        return out;
    }
    // The data of a combo box's chosen item.
    static LONG_PTR Chosen(HWND combo) {
        return SendMessageW(combo, CB_GETITEMDATA,
                            static_cast<WPARAM>(SendMessageW(combo, CB_GETCURSEL, 0, 0)), 0);
    }
    // The box gets the keyboard, is emptied and takes the text.
    static void Retype(HWND box, const std::u16string& text) {
        ui::Type(box, u"");
        SetWindowTextW(box, u"");
        ui::Type(box, text);
    }
    static bool Contains(const std::vector<std::u16string>& items, const std::u16string& text) {
        return std::find(items.begin(), items.end(), text) != items.end();
    }
    // A new user paper through the custom paper list (sizes in the page's
    // unit); whether the page's button took the click.
    [[nodiscard]] static bool AddUserPaper(ModelSheet& s, const std::u16string& name,
                                           const std::u16string& width,
                                           const std::u16string& length) {
        ui::Script script;
        script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
            ui::Click(GetDlgItem(list, 1063));
            ui::Click(GetDlgItem(list, IDOK));
        });
        script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
            ui::Type(GetDlgItem(edit, 1012), name);
            Retype(GetDlgItem(edit, 1015), width);
            Retype(GetDlgItem(edit, 1018), length);
            ui::Click(GetDlgItem(edit, IDOK));
        });
        return ui::Click(Item(s, kCustomPaper));
    }
    // A new user paper "Label" of 100 x 150 mm.
    [[nodiscard]] static bool AddLabelPaper(ModelSheet& s) {
        return AddUserPaper(s, u"Label", u"100", u"150");
    }
    // The sheet printer's model bound as the UI library binds it.
    class BoundModel {
      public:
        explicit BoundModel(HANDLE printer) {
            binding_.image = pclscript::ReadDriverDataFile(printer);
            binding_.library =
                pclscript::LoadDriverModule(printer, binding_.image, pclscript::kModelLibrary);
        }
        ~BoundModel() {
            if (binding_.library) FreeLibrary(binding_.library);
            if (binding_.image) GlobalFree(binding_.image);
        }
        BoundModel(const BoundModel&) = delete;
        BoundModel& operator=(const BoundModel&) = delete;
        bool Bound() const { return binding_.image && binding_.library; }
        const uispec::ModelBinding* Binding() const { return &binding_; }

      protected:
        uispec::ModelBinding binding_{};
    };
    // The user papers P1, P2, ... in the printer's store for its model.
    static void StoreUserPapers(HANDLE printer, int count) {
        BoundModel model(printer);
        ASSERT_TRUE(model.Bound());
        uispec::CUserPaper papers;
        papers.SetFolderFromModel(model.Binding());
        for (int i = 1; i <= count; ++i) {
            uispec::UserPaperRecord r{};
            std::snprintf(r.name, sizeof r.name, "P%d", i);
            r.metric = 1;
            r.widthMm10 = 1000;
            r.widthIn100 = 394;
            r.lengthMm10 = 1500;
            r.lengthIn100 = 591;
            ASSERT_TRUE(papers.Add(&r));
        }
        ASSERT_TRUE(papers.Save());
    }
    // The names the printer's store for its model holds, as its file has them.
    static std::vector<std::string> StoredPaperNames(HANDLE printer) {
        BoundModel model(printer);
        EXPECT_TRUE(model.Bound());
        uispec::CUserPaper papers;
        papers.SetFolderFromModel(model.Binding());
        papers.Load();
        std::vector<std::string> names;
        for (WORD i = 0; papers.records && i < papers.count; ++i)
            names.emplace_back(papers.records[i].name);
        return names;
    }
    // The constraint engine built over the model as the sheet builds its own,
    // for a DEVMODE: the values the engine allows.
    class Engine : public BoundModel {
      public:
        Engine(HANDLE printer, const DriverDevmode& dm) : BoundModel(printer) {
            options_ = std::make_unique<uispec::InstalledOptionTable>(printer, &binding_);
            checker_ = std::make_unique<uispec::CapabilityChecker>(&binding_, options_.get());
            papers_.SetFolderFromModel(&binding_);
            papers_.Load();
            list_ = std::make_unique<uispec::CKinsokuList>(&binding_, &papers_, &dm.dm);
            uispec::LoadConstraintDependencies(&binding_, list_.get());
            uispec::BuildFeatureRules(&binding_, list_.get(), TRUE);
            uispec::RefreshCustomPaperOptions(&binding_, list_.get(), &papers_);
            uispec::BuildDeviceOptionRules(checker_.get(), list_.get());
            resolved_ = dm;
            list_->ResolveConstraints(&resolved_.dm, TRUE);
        }
        ~Engine() {
            list_.reset();
            checker_.reset();
            options_.reset();
        }
        // The DEVMODE after the engine's own resolution.
        const DriverDevmode& Resolved() const { return resolved_; }
        bool Allows(SHORT feature, int value) { return !list_->IsValueForbidden(feature, value); }
        // The feature's values in list order, every one or the allowed ones.
        std::vector<LONG_PTR> Values(SHORT feature, bool allowedOnly) {
            std::vector<LONG_PTR> out;
            uispec::CKinsokuItem* item = list_->FindItem(feature);
            for (const uispec::FeatureValueNode* n = uispec::GetFeatureNodeList(item); n;
                 n = n->next)
                if (!allowedOnly || !n->forbidden) out.push_back(n->value);
            return out;
        }
        // The duplex list: the allowed duplex values, then, when the model
        // keeps its binding margin in the list and only the duplex trigger (or
        // none) blocks the margin, each of them but simplex again with 0x10000.
        std::vector<LONG_PTR> DuplexItems() {
            std::vector<LONG_PTR> out = Values(22, true);
            WORD blockers[8]{};
            const int n = list_->GetBlockingTriggers(43, 1, blockers, 8);
            if (!checker_->HasDuplexMargin() || n > 1 || (n == 1 && blockers[0] != 225)) return out;
            const size_t plain = out.size();
            for (size_t i = 0; i < plain; ++i)
                if (out[i] != DMDUP_SIMPLEX) out.push_back(out[i] | 0x10000);
            return out;
        }

      private:
        std::unique_ptr<uispec::InstalledOptionTable> options_;
        std::unique_ptr<uispec::CapabilityChecker> checker_;
        uispec::CUserPaper papers_;
        std::unique_ptr<uispec::CKinsokuList> list_;
        DriverDevmode resolved_{};
    };
};

TEST_F(BasicPage, ListsFollowTheModel) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        std::u16string duplexLabel;
        std::vector<LONG_PTR> orientations;
    } cases[] = {
        {"LX4535", u"&Duplex (Manual) :", {0x10000, 0x20000}},
        {"LXC4530", u"&Duplex (Automatic) :", {0x10000, 0x20000, 0x10001, 0x20001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ModelSheet s(Basic("1", c.model));
        ASSERT_TRUE(s.Opened()) << s.Error();
        const std::vector<std::u16string> papers = ui::Items(Item(s, kPaperSize));
        EXPECT_TRUE(Contains(papers, u"Letter   8.50 x 11.00 in.")) << papers.size();
        EXPECT_TRUE(Contains(papers, u"A4   210.0 x 297.0 mm"));
        EXPECT_EQ(ui::Text(Item(s, kDuplexLabel)), c.duplexLabel);
        EXPECT_EQ(Data(Item(s, kOrientation)), c.orientations);
        EXPECT_EQ(ui::Text(Item(s, kLayoutName)), u"None");
    }
    // Auto Select takes nine papers and no envelope; the duplex list has
    // its plain items, then the ones with the binding margin.
    ModelSheet s(Basic("1"));
    ASSERT_TRUE(s.Opened());
    const std::vector<std::u16string> papers = ui::Items(Item(s, kPaperSize));
    EXPECT_EQ(papers.size(), 9u);
    for (const std::u16string& p : papers) EXPECT_EQ(p.find(u"Envelope"), std::u16string::npos);
    EXPECT_EQ(Data(Item(s, kDuplex)), (std::vector<LONG_PTR>{1, 2, 3, 0x10002, 0x10003}));
    const std::vector<std::u16string> duplex = ui::Items(Item(s, kDuplex));
    ASSERT_EQ(duplex.size(), 5u);
    EXPECT_EQ(duplex[0], u"None");
    EXPECT_EQ(duplex[1], u"Flip on Long Edge");
    EXPECT_EQ(duplex[2], u"Flip on Short Edge");
    EXPECT_EQ(duplex[3], u"Flip on Long Edge with Margin");
    EXPECT_EQ(duplex[4], u"Flip on Short Edge with Margin");
}

// The lists are the constraints' allowed values of the moment: an
// envelope from the tray that takes envelopes leaves one media, no duplex
// and no pages per sheet or booklet.
TEST_F(BasicPage, ListsFollowTheConstraints) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Basic("1");
    o.deferOpen = true;
    ModelSheet s(o);
    std::vector<uint8_t> in = s.PrinterDevmode();
    ASSERT_EQ(in.size(), sizeof(DriverDevmode));
    AsDriver(in).dm.dmDefaultSource = 4;  // Multi-Purpose Tray
    AsDriver(in).dm.dmPaperSize = 20;     // Envelope #10
    AsDriver(in).dm.dmMediaType = 262;    // Envelope
    AsDriver(in).dm.dmDuplex = 2;
    s.SetDevmodeIn(in);
    ASSERT_TRUE(s.Open());
    EXPECT_EQ(Data(Item(s, kMedia)), std::vector<LONG_PTR>{262});
    EXPECT_EQ(Data(Item(s, kDuplex)), std::vector<LONG_PTR>{1});
    EXPECT_FALSE(IsWindowEnabled(Item(s, kNup)));
    EXPECT_FALSE(IsWindowEnabled(Item(s, 135)));
    std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(AsDriver(out).dm.dmPaperSize, 20);
    EXPECT_EQ(AsDriver(out).dm.dmMediaType, 262u);
    EXPECT_EQ(AsDriver(out).dm.dmDuplex, 1);
    EXPECT_EQ(AsDriver(out).dm.dmDefaultSource, 4);
}

// Each list of the page, after the page's own edits, is the constraint
// engine's answer for the DEVMODE the page gives: paper, media and source
// hold the allowed values in list order, the duplex list its allowed values
// and their margin twins, the orientation list its reversed rows only where
// the engine allows the rotation; the output paper list is not narrowed by
// the paper's rules: under layout none it holds every paper the engine knows,
// allowed or not. A layout the engine forbids has its button disabled, and
// the engine has nothing left to correct in the DEVMODE.
TEST_F(BasicPage, EachListIsTheEnginesAnswerForTheSameDevmode) {
    SKIP_WITHOUT_MODULES();
    struct Step {
        int control;
        ULONG_PTR data;
    };
    struct Case {
        const char* label;
        const char* model;
        std::vector<Step> steps;
        size_t papers;  // a floor, so that an empty list cannot pass
    } cases[] = {
        {"LX4535 defaults", "LX4535", {}, 9},
        {"LX4535, Multi-Purpose Tray", "LX4535", {{kSource, 4}}, 13},
        {"LX4535, Envelope #10 from long-edge duplex",
         "LX4535",
         {{kDuplex, 2}, {kSource, 4}, {kPaperSize, 20}},
         13},  // the envelopes and the standard papers, which the Envelope media takes too
        {"LXC4530 defaults (rotation offered)", "LXC4530", {}, 9},
        // Its plain media type takes the four envelopes the tray takes.
        {"LX3020, Multi-Purpose Tray (no margin items)", "LX3020", {{kSource, 4}}, 10},
    };
    // Layout buttons and the feature value each stands for.
    const struct {
        int button;
        SHORT feature;
        int value;
    } layouts[] = {{kNup, 11, 1}, {135, 10, 2}, {136, 12, 8}, {137, 13, 16}, {138, 14, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheet s(Basic("1", c.model));
        ASSERT_TRUE(s.Opened()) << s.Error();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.control);
            ASSERT_TRUE(ui::SelectData(Item(s, step.control), step.data));
        }
        const std::vector<LONG_PTR> papers = Data(Item(s, kPaperSize)),
                                    media = Data(Item(s, kMedia)), sources = Data(Item(s, kSource)),
                                    duplex = Data(Item(s, kDuplex)),
                                    orientations = Data(Item(s, kOrientation)),
                                    outputs = Data(Item(s, kOutputPaper));
        std::vector<std::pair<int, bool>> buttons;
        for (const auto& l : layouts)
            buttons.emplace_back(l.button, IsWindowEnabled(Item(s, l.button)) != 0);
        std::vector<uint8_t> out = OkDevmode(s);
        const DriverDevmode& dm = AsDriver(out);
        Engine engine(s.Printer(), dm);
        ASSERT_TRUE(engine.Bound());
        EXPECT_GE(papers.size(), c.papers);
        EXPECT_EQ(papers, engine.Values(1, true));
        EXPECT_EQ(media, engine.Values(2, true));
        EXPECT_EQ(sources, engine.Values(3, true));
        EXPECT_EQ(duplex, engine.DuplexItems());
        std::vector<LONG_PTR> rows{0x10000, 0x20000};
        if ((dm.priv.modelFeatures1 & 0x2) && engine.Allows(7, 1))
            rows.insert(rows.end(), {0x10001, 0x20001});
        EXPECT_EQ(orientations, rows);
        ASSERT_EQ(dm.priv.layoutMode, 0);  // every paper may be an output paper
        std::vector<LONG_PTR> everyPaper{0};
        for (LONG_PTR p : engine.Values(1, false)) everyPaper.push_back(p);
        EXPECT_EQ(outputs, everyPaper);
        for (size_t i = 0; i < buttons.size(); ++i) {
            SCOPED_TRACE(buttons[i].first);
            if (!engine.Allows(layouts[i].feature, layouts[i].value)) {
                EXPECT_FALSE(buttons[i].second);
            }
        }
        const auto* resolved = reinterpret_cast<const uint8_t*>(&engine.Resolved());
        EXPECT_EQ(uispec::testing::ChangedFields(
                      out, std::vector<uint8_t>(resolved, resolved + sizeof(DriverDevmode))),
                  std::vector<std::string>{});
    }
}

// The same road chosen by hand on the models that tie a media and no
// duplex to their envelopes (the LX3020 ties neither): the tray that takes
// envelopes adds the four envelopes to the paper list, and Envelope #10
// from long-edge duplex brings its own media and leaves no duplex.
TEST_F(BasicPage, TheEnvelopeTrayOffersEnvelopesAndAnEnvelopeBringsItsMedia) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        size_t papers;  // under Auto Select
    } cases[] = {{"LX4535", 9}, {"LXC4530", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ModelSheet s(Basic("1", c.model));
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(ui::SelectData(Item(s, kDuplex), 2));
        std::vector<LONG_PTR> papers = Data(Item(s, kPaperSize));
        EXPECT_EQ(papers.size(), c.papers);
        ASSERT_TRUE(ui::SelectData(Item(s, kSource), 4));  // Multi-Purpose Tray
        papers = Data(Item(s, kPaperSize));
        EXPECT_EQ(papers.size(), c.papers + 4);
        for (LONG_PTR envelope : {20, 27, 28, 37})
            EXPECT_NE(std::find(papers.begin(), papers.end(), envelope), papers.end()) << envelope;
        ASSERT_TRUE(ui::SelectData(Item(s, kPaperSize), 20));  // Envelope #10
        EXPECT_EQ(Data(Item(s, kMedia)), std::vector<LONG_PTR>{262});
        EXPECT_EQ(Data(Item(s, kDuplex)), std::vector<LONG_PTR>{1});
        EXPECT_FALSE(IsWindowEnabled(Item(s, kNup)));
        EXPECT_FALSE(IsWindowEnabled(Item(s, 135)));
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).dm.dmPaperSize, 20);
        EXPECT_EQ(AsDriver(out).dm.dmMediaType, 262u);
        EXPECT_EQ(AsDriver(out).dm.dmDuplex, 1);
        EXPECT_EQ(AsDriver(out).dm.dmDefaultSource, 4);
    }
}

// Every paper the printer takes can be chosen and left: on each model an
// envelope is reached through the tray that takes envelopes, whatever tray
// and sides the job had, and brings its media; from it the user goes back
// to Letter, which brings back a media that takes Letter, without Restore
// All Defaults.
TEST_F(BasicPage, AnEnvelopeCanBeChosenAndLeft) {
    SKIP_WITHOUT_MODULES();
    struct Step {
        int control;
        LONG_PTR data;
    };
    struct Case {
        const char* label;
        const char* model;
        std::vector<Step> steps;  // to the envelope
    } cases[] = {
        {"LX4535, from Auto Select", "LX4535", {{kSource, 4}, {kPaperSize, 20}}},
        {"LX4535, from Tray 1 two-sided",
         "LX4535",
         {{kSource, 257}, {kDuplex, 2}, {kSource, 4}, {kPaperSize, 20}}},
        {"LXC4530, from Auto Select", "LXC4530", {{kSource, 4}, {kPaperSize, 20}}},
        {"LXC4530, from Tray 1 two-sided",
         "LXC4530",
         {{kSource, 257}, {kDuplex, 2}, {kSource, 4}, {kPaperSize, 20}}},
        {"LX3020, from Auto Select", "LX3020", {{kSource, 4}, {kPaperSize, 20}}},
        {"LX3020, from Tray 1 two-sided",
         "LX3020",
         {{kSource, 257}, {kDuplex, 2}, {kSource, 4}, {kPaperSize, 20}}},
    };
    // One row: a failed step ends it, not the table.
    auto row = [](const Case& c) {
        ModelSheet s(Basic("1", c.model));
        ASSERT_TRUE(s.Opened()) << s.Error();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.control);
            ASSERT_TRUE(ui::SelectData(Item(s, step.control), step.data));
        }
        EXPECT_EQ(Chosen(Item(s, kPaperSize)), 20);
        EXPECT_EQ(Chosen(Item(s, kMedia)), 262);
        // Back to Letter: Letter is offered beside the envelopes, and it
        // brings a media it takes.
        const std::vector<LONG_PTR> papers = Data(Item(s, kPaperSize));
        EXPECT_NE(std::find(papers.begin(), papers.end(), 1), papers.end());
        ASSERT_TRUE(ui::SelectData(Item(s, kPaperSize), 1));
        EXPECT_EQ(Chosen(Item(s, kMedia)), 257);
        const std::vector<LONG_PTR> media = Data(Item(s, kMedia));
        EXPECT_GT(media.size(), 1u);
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).dm.dmPaperSize, 1);
        EXPECT_EQ(AsDriver(out).dm.dmMediaType, 257u);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        row(c);
    }
}

// A "with margin" item writes the model's upper margin limit in dots at
// 600 dpi: 12 mm in a metric country, 0.50 in. (not its integer part)
// elsewhere; the plain item writes none.
TEST_F(BasicPage, DuplexWithMarginWritesTheModelsLimit) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* country;
        LONG_PTR item;
        short duplex;
        int margin;
    } cases[] = {
        {"49", 0x10002, 2, 283},
        {"1", 0x10002, 2, 300},
        {"1", 2, 2, 0},
        {"1", 0x10003, 3, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " item " + std::to_string(c.item));
        ModelSheet s(Basic(c.country));
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(ui::SelectData(Item(s, kDuplex), static_cast<ULONG_PTR>(c.item)));
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).dm.dmDuplex, c.duplex);
        EXPECT_EQ(AsDriver(out).priv.duplexMargin, c.margin);
    }
}

// The one model whose duplex unit has no margin items: the edit box with
// the built-in limits, two digits, clamped when it loses the focus. A
// margin is for two-sided sheets only, so the box takes one once the job
// is two-sided.
TEST_F(BasicPage, TheMarginBoxKeepsItsLimits) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Basic("49", "LX3020"));
    ASSERT_TRUE(s.Opened());
    ASSERT_TRUE(ui::SelectData(Item(s, kDuplex), 2));
    HWND edit = Item(s, kMarginEdit);
    ASSERT_TRUE(IsWindowVisible(edit));
    EXPECT_EQ(ui::Text(Item(s, kMarginRange)), u"(0 - 50 mm)");
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 2);
    Retype(edit, u"75");
    ASSERT_TRUE(ui::Key(edit, VK_TAB));
    EXPECT_EQ(ui::Text(edit), u"50");
    std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(AsDriver(out).priv.duplexMargin, 1181);  // 50 mm at 600 dpi
}

TEST_F(BasicPage, OutputPaperAndLayoutFollowEachOther) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Basic("1"));
    ASSERT_TRUE(s.Opened());
    HWND output = Item(s, kOutputPaper);
    std::vector<LONG_PTR> outputs = Data(output);
    ASSERT_GE(outputs.size(), 2u);
    EXPECT_EQ(outputs[0], 0);  // "Same as Paper Size"
    ASSERT_TRUE(ui::SelectData(output, static_cast<ULONG_PTR>(outputs[1])));
    EXPECT_EQ(ui::Text(Item(s, kLayoutName)), u"Fit to Output Paper Size");
    ASSERT_TRUE(ui::SelectData(output, 0));
    EXPECT_EQ(ui::Text(Item(s, kLayoutName)), u"None");
    std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(AsDriver(out).priv.layoutMode, 0);
    EXPECT_EQ(AsDriver(out).priv.outputPaperSize, 0);
}

TEST_F(BasicPage, TurningTwoUpResetsThePageOrder) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Basic("1");
    o.deferOpen = true;
    ModelSheet s(o);
    std::vector<uint8_t> in = s.PrinterDevmode();
    ASSERT_EQ(in.size(), sizeof(DriverDevmode));
    AsDriver(in).priv.layoutMode = 1;
    AsDriver(in).priv.pagesPerSheet = 2;
    AsDriver(in).priv.pageOrder = 3;
    s.SetDevmodeIn(in);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(ui::SelectData(Item(s, kOrientation), 0x20000));
    std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(AsDriver(out).dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(AsDriver(out).priv.pageOrder, 0);
    EXPECT_EQ(AsDriver(out).priv.pagesPerSheet, 2);
}

// The arrow keys move through the layout buttons without dialogs; a click
// opens the layout's dialog, whose Cancel keeps the layout and gives its
// button the focus.
TEST_F(BasicPage, LayoutButtonsByKeyAndByClick) {
    SKIP_WITHOUT_MODULES();
    {
        ModelSheet s(Basic("1"));
        ASSERT_TRUE(s.Opened());
        ui::Script script;  // any dialog fails the test
        ASSERT_TRUE(ui::Key(Item(s, kNone), VK_RIGHT));
        EXPECT_EQ(ui::Text(Item(s, kLayoutName)), u"Pages per Sheet");
        EXPECT_TRUE(script.History().empty());
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).priv.layoutMode, 1);
    }
    {
        ModelSheet s(Basic("1"));
        ASSERT_TRUE(s.Opened());
        ui::Script script;
        bool shown = false;
        script.OnDialog(750, [&](HWND dialog, const ui::Modal&) {
            shown = true;
            ui::Click(GetDlgItem(dialog, IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(s, kNup)));
        EXPECT_TRUE(shown);
        EXPECT_TRUE(ui::HasFocus(Item(s, kNone)));
        EXPECT_EQ(ui::Text(Item(s, kLayoutName)), u"None");
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).priv.layoutMode, 0);
    }
}

// Pages per sheet: the count buttons reset the order across 2-up, 2-up
// knows two orders side by side, OK writes the copy back.
TEST_F(BasicPage, PagesPerSheetDialog) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Basic("1");
    o.deferOpen = true;
    ModelSheet s(o);
    std::vector<uint8_t> in = s.PrinterDevmode();
    ASSERT_EQ(in.size(), sizeof(DriverDevmode));
    AsDriver(in).priv.pagesPerSheet = 4;
    AsDriver(in).priv.pageOrder = 2;
    s.SetDevmodeIn(in);
    ASSERT_TRUE(s.Open());
    ui::Script script;
    bool done = false;
    script.OnDialog(750, [&](HWND d, const ui::Modal&) {
        auto checked = [&](int id) { return ui::Check(GetDlgItem(d, id)) == BST_CHECKED; };
        EXPECT_TRUE(checked(763));      // 4 up
        EXPECT_TRUE(checked(772));      // order 2
        ui::Click(GetDlgItem(d, 762));  // 4 -> 2: order 0
        EXPECT_TRUE(checked(769));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 770)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 772)));
        RECT a{}, b{};
        GetWindowRect(GetDlgItem(d, 769), &a);
        GetWindowRect(GetDlgItem(d, 771), &b);
        RECT c{};
        GetWindowRect(GetDlgItem(d, 770), &c);
        EXPECT_EQ(b.left, c.left);      // side by side
        ui::Click(GetDlgItem(d, 771));  // order 3
        ui::Click(GetDlgItem(d, 762));  // 2-up again keeps 3
        EXPECT_TRUE(checked(771));
        ui::Click(GetDlgItem(d, 764));  // 2 -> 6: order 0
        EXPECT_TRUE(checked(769));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, 772)));
        ui::SelectData(GetDlgItem(d, 774), 1);
        done = true;
        ui::Click(GetDlgItem(d, IDOK));
    });
    ASSERT_TRUE(ui::Click(Item(s, kNup)));
    EXPECT_TRUE(done);
    std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(AsDriver(out).priv.layoutMode, 1);
    EXPECT_EQ(AsDriver(out).priv.pagesPerSheet, 6);
    EXPECT_EQ(AsDriver(out).priv.pageOrder, 0);
    EXPECT_EQ(AsDriver(out).priv.borderStyle, 1);
}

// The lists of the Pages per Sheet dialog show every name they hold whole,
// the longest paper name with its size among them, beside the field's edges
// and its arrow; and their labels are whole too. Each sample model.
TEST_F(BasicPage, PagesPerSheetListsAndLabelsShowTheirTextsWhole) {
    SKIP_WITHOUT_MODULES();
    for (const char* model : {"LX4535", "LXC4530", "LX3020"}) {
        SCOPED_TRACE(model);
        ModelSheet s(Basic("1", model));
        ASSERT_TRUE(s.Opened());
        ui::Script script;
        bool seen = false;
        script.OnDialog(750, [&](HWND d, const ui::Modal&) {
            auto width = [](HWND control, const std::u16string& text) {
                HDC dc = GetDC(control);
                HGDIOBJ old = SelectObject(
                    dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
                SIZE size{};
                GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()),
                                      static_cast<int>(text.size()), &size);
                SelectObject(dc, old);
                ReleaseDC(control, dc);
                return static_cast<int>(size.cx);
            };
            auto clientWidth = [](HWND control) {
                RECT r{};
                GetClientRect(control, &r);
                return static_cast<int>(r.right - r.left);
            };
            // The field's sunken edges, the item's inset and the text's.
            const int chrome = GetSystemMetrics(SM_CXVSCROLL) + 7;
            for (int id : {774, 776, 673}) {
                HWND list = GetDlgItem(d, id);
                const auto count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
                EXPECT_GT(count, 0) << "list " << id;
                for (int i = 0; i < count; ++i) {
                    std::u16string item(
                        static_cast<size_t>(SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1, u'\0');
                    item.resize(static_cast<size_t>(SendMessageW(
                        list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
                    EXPECT_LE(width(list, item) + chrome, clientWidth(list))
                        << "list " << id << ": " << std::string(item.begin(), item.end());
                }
            }
            for (int id : {773, 775, 672}) {
                HWND label = GetDlgItem(d, id);
                std::u16string text = ui::Text(label);
                text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
                EXPECT_LE(width(label, text), clientWidth(label))
                    << "label " << id << ": " << std::string(text.begin(), text.end());
            }
            seen = true;
            ui::Click(GetDlgItem(d, IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(s, kNup)));
        EXPECT_TRUE(seen);
    }
}

// The dialog at either orientation: the 2-, 6- and 8-up count icons and
// the 2-up order icons and texts turn with the page (the icons named by
// their resource ids); the 2-up button chosen again keeps one of the two
// orders 2-up knows (1 becomes 0, 2 becomes 3); OK writes the
// mixed-orientation choice, Cancel writes nothing.
TEST_F(BasicPage, PagesPerSheetFollowsTheOrientationAndWritesOnOkOnly) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        short orientation;
        WORD order;
        int checkedOrder;  // after the 2-up button
        std::u16string first, second;
        bool ok;
        std::vector<int> countIconIds;  // buttons 762-767
        std::vector<int> orderIconIds;  // buttons 769 and 771 at 2-up
    } cases[] = {
        {"portrait, order 1",
         DMORIENT_PORTRAIT,
         1,
         769,
         u"Left to Right",
         u"Right to Left",
         true,
         {2210, 2212, 2213, 2216, 2215, 2218},
         {2273, 2274}},
        {"landscape, order 2",
         DMORIENT_LANDSCAPE,
         2,
         771,
         u"Up to Down",
         u"Down to Up",
         false,
         {2211, 2212, 2214, 2217, 2215, 2218},
         {2275, 2276}},
    };
    // The resource id of a button's icon: icons loaded by id from one module
    // are one shared handle, so the button's handle names its id.
    auto iconId = [](HWND button) {
        const HANDLE shown =
            reinterpret_cast<HANDLE>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
        HMODULE resources = GetModuleHandleW(u"R4KTRCA6.DLL");
        if (!shown || !resources) return 0;
        for (int id = 2200; id <= 2300; ++id)
            if (LoadIconW(resources, MAKEINTRESOURCEW(id)) == shown) return id;
        return -1;
    };
    std::vector<ui::Image> countIcons[2];
    for (int k = 0; k < 2; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Basic("1");
        o.deferOpen = true;
        ModelSheet s(o);
        std::vector<uint8_t> in = s.PrinterDevmode();
        ASSERT_EQ(in.size(), sizeof(DriverDevmode));
        AsDriver(in).dm.dmOrientation = c.orientation;
        AsDriver(in).priv.pagesPerSheet = 2;
        AsDriver(in).priv.pageOrder = c.order;
        AsDriver(in).priv.nupMixedOrientation = 0;
        s.SetDevmodeIn(in);
        ASSERT_TRUE(s.Open());
        ui::Script script;
        bool done = false;
        script.OnDialog(750, [&](HWND d, const ui::Modal&) {
            std::vector<int> ids;
            for (int id = 762; id <= 767; ++id) {
                countIcons[k].push_back(ui::Render(GetDlgItem(d, id)));
                ids.push_back(iconId(GetDlgItem(d, id)));
            }
            EXPECT_EQ(ids, c.countIconIds);
            ui::Click(GetDlgItem(d, 762));
            EXPECT_EQ((std::vector<int>{iconId(GetDlgItem(d, 769)), iconId(GetDlgItem(d, 771))}),
                      c.orderIconIds);
            EXPECT_EQ(ui::Check(GetDlgItem(d, c.checkedOrder)), static_cast<UINT>(BST_CHECKED));
            EXPECT_EQ(ui::Text(GetDlgItem(d, 769)), c.first);
            EXPECT_EQ(ui::Text(GetDlgItem(d, 771)), c.second);
            ui::SelectData(GetDlgItem(d, 776), 2);  // Not Rotate
            done = true;
            ui::Click(GetDlgItem(d, c.ok ? IDOK : IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(s, kNup)));
        EXPECT_TRUE(done);
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).priv.layoutMode, c.ok ? 1 : 0);
        EXPECT_EQ(AsDriver(out).priv.pageOrder, c.ok ? (c.checkedOrder == 769 ? 0 : 3) : c.order);
        EXPECT_EQ(AsDriver(out).priv.nupMixedOrientation, c.ok ? 2 : 0);
    }
    ASSERT_EQ(countIcons[0].size(), 6u);
    ASSERT_EQ(countIcons[1].size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const int id = 762 + i;
        SCOPED_TRACE(id);
        const bool turns = id == 762 || id == 764 || id == 765;
        EXPECT_EQ(countIcons[0][i].pixels != countIcons[1][i].pixels, turns);
    }
}

// A paper larger than the device's custom maxima cannot be printed as it
// is: "None" is disabled and the country's paper becomes the output paper
// of a fit-to-paper layout.
TEST_F(BasicPage, APaperTooLargeForTheDeviceIsFitted) {
    SKIP_WITHOUT_MODULES();
    const std::vector<uint8_t> model = EditedModel("lx4535.json", [](modelc::Json& m) {
        m["customSizeLimits"]["maxWidth"] = 2159;
        m["customSizeLimits"]["maxLength"] = 3556;
        m["customSizeLimits"]["maxWidthDots"] = 5100;
        m["customSizeLimits"]["maxLengthDots"] = 8400;
    });
    struct Case {
        const char* country;
        short paper;
        bool tooLarge;
        WORD output;
    } cases[] = {
        {"1", 8, true, 1},   // A3 -> Letter
        {"49", 8, true, 9},  // A3 -> A4
        {"1", 3, true, 1},   // Tabloid
        {"1", 12, true, 1},  // B4 (JIS)
        {"1", 5, false, 0},  // Legal fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " paper " + std::to_string(c.paper));
        ModelSheetOptions o = Basic(c.country, "");
        o.modelBytes = model;
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened()) << s.Error();
        ASSERT_TRUE(ui::SelectData(Item(s, kPaperSize), static_cast<ULONG_PTR>(c.paper)));
        EXPECT_EQ(IsWindowEnabled(Item(s, kNone)) == 0, c.tooLarge);
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).dm.dmPaperSize, c.paper);
        EXPECT_EQ(AsDriver(out).priv.outputPaperSize, c.output);
        EXPECT_EQ(AsDriver(out).priv.layoutMode, c.tooLarge ? 8 : 0);
    }
}

// The Fit to Output Paper dialog offers papers only ("Same as Paper Size"
// would leave the layout without an output paper): it starts on the page's
// paper, and an output paper its list lacks (one that cannot be turned,
// with rotated printing on) gives way to the list's first paper.
TEST_F(BasicPage, FitToOutputPaperListsPapersOnly) {
    SKIP_WITHOUT_MODULES();
    const std::vector<uint8_t> envelopeStaysUpright =
        EditedModel("lxc4530.json", [](modelc::Json& m) {
            for (modelc::Json& paper : m["paperSizes"]["papers"])
                if (paper["id"] == 20) paper["layoutFlags"] = 8;
        });
    struct Case {
        const char* label;
        bool envelopeRotated;
        LONG_PTR chosen;
    } cases[] = {
        {"the page's paper", false, 1},
        {"an output paper the list lacks", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Basic("1", "");
        o.modelBytes = envelopeStaysUpright;
        o.deferOpen = true;
        ModelSheet s(o);
        ASSERT_TRUE(s.Ready()) << s.Error();
        if (c.envelopeRotated) {
            std::vector<uint8_t> in = s.PrinterDevmode();
            ASSERT_EQ(in.size(), sizeof(DriverDevmode));
            AsDriver(in).priv.layoutMode = LAYOUT_FIT_TO_PAPER;
            AsDriver(in).priv.outputPaperSize = 20;
            AsDriver(in).priv.rotate180 = 1;
            s.SetDevmodeIn(in);
        }
        ASSERT_TRUE(s.Open());
        std::vector<LONG_PTR> offered;
        LONG_PTR shown = -1;
        {
            ui::Script script;
            script.OnDialog(700, [&](HWND dialog, const ui::Modal&) {
                HWND list = GetDlgItem(dialog, 673);
                offered = Data(list);
                shown =
                    SendMessageW(list, CB_GETITEMDATA,
                                 static_cast<WPARAM>(SendMessageW(list, CB_GETCURSEL, 0, 0)), 0);
                ui::Click(GetDlgItem(dialog, IDOK));
            });
            ASSERT_TRUE(ui::Click(Item(s, 136)));
        }
        ASSERT_FALSE(offered.empty());
        EXPECT_EQ(std::count(offered.begin(), offered.end(), 0), 0);
        EXPECT_EQ(std::count(offered.begin(), offered.end(), 20), c.envelopeRotated ? 0 : 1);
        EXPECT_EQ(offered.front(), c.chosen);
        EXPECT_EQ(shown, c.chosen);
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).priv.layoutMode, LAYOUT_FIT_TO_PAPER);
        EXPECT_EQ(AsDriver(out).priv.outputPaperSize, c.chosen);
    }
}

// The duplex options dialog hands its two values back on OK only; its type
// list holds the duplex types the engine allows and its notice box is
// enabled as the engine allows the notice.
TEST_F(BasicPage, DuplexOptionsOnOkOnly) {
    SKIP_WITHOUT_MODULES();
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ModelSheet s(Basic("1"));
        ASSERT_TRUE(s.Opened());
        HWND options = Item(s, 130);
        ASSERT_TRUE(IsWindowVisible(options));
        ASSERT_TRUE(ui::SelectData(Item(s, kDuplex), 2));  // the options need duplex
        ASSERT_TRUE(IsWindowEnabled(options));
        ui::Script script;
        std::vector<LONG_PTR> types;
        bool noticeEnabled = false;
        script.OnDialog(1100, [&](HWND d, const ui::Modal&) {
            types = Data(GetDlgItem(d, 1112));
            noticeEnabled = IsWindowEnabled(GetDlgItem(d, 516)) != 0;
            ui::Click(GetDlgItem(d, 516));
            ui::Click(GetDlgItem(d, ok ? IDOK : IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(options));
        EXPECT_FALSE(types.empty());
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).priv.duplexNotice, ok ? 1 : 0);
        Engine engine(s.Printer(), AsDriver(out));
        ASSERT_TRUE(engine.Bound());
        EXPECT_EQ(types, engine.Values(21, true));
        EXPECT_EQ(noticeEnabled, engine.Allows(40, 1));
    }
}

// A duplex unit with the notice and without the manual mode: the dialog
// shows the notice box alone, at the place of the hidden type label.
TEST_F(BasicPage, DuplexOptionsWithTheNoticeAloneShowTheBoxAtTheTop) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Basic("1", "");
    o.modelBytes = EditedModel("lx4535.json", [](modelc::Json& m) {
        // Without the manual mode, printing both sides needs no unit here.
        m["duplexUnit"]["flags"] = "0x111";
        m["duplexUnit"]["autoRequirements"] = 0;
    });
    ModelSheet s(o);
    ASSERT_TRUE(s.Opened()) << s.Error();
    EXPECT_EQ(ui::Text(Item(s, kDuplexLabel)), u"&Duplex");
    HWND options = Item(s, 130);
    ASSERT_TRUE(IsWindowVisible(options));
    ASSERT_TRUE(ui::SelectData(Item(s, kDuplex), 2));
    ASSERT_TRUE(IsWindowEnabled(options));
    ui::Script script;
    bool shown = false;
    script.OnDialog(1100, [&](HWND d, const ui::Modal&) {
        shown = true;
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 1111)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 1112)));
        HWND notice = GetDlgItem(d, 516);
        EXPECT_TRUE(IsWindowVisible(notice));
        RECT label{}, box{};
        GetWindowRect(GetDlgItem(d, 1111), &label);
        GetWindowRect(notice, &box);
        EXPECT_EQ(box.left, label.left);
        EXPECT_EQ(box.top, label.top);
        ui::Click(GetDlgItem(d, IDCANCEL));
    });
    ASSERT_TRUE(ui::Click(options));
    EXPECT_TRUE(shown);
}

// The cover page dialog works on a copy: unticking keeps the values,
// Cancel leaves the sheet's DEVMODE as it was.
TEST_F(BasicPage, CoverPageWorksOnACopy) {
    SKIP_WITHOUT_MODULES();
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ModelSheet s(Basic("1"));
        ASSERT_TRUE(s.Opened());
        HWND cover = Item(s, 123);
        if (!IsWindowVisible(cover)) GTEST_SKIP() << "the sample model offers no covers";
        ui::Script script;
        bool typeOn = false, typeOff = true;
        script.OnDialog(1150, [&](HWND d, const ui::Modal&) {
            ui::Click(GetDlgItem(d, 1162));  // front cover on
            typeOn = IsWindowEnabled(GetDlgItem(d, 1165)) != 0;
            ui::Click(GetDlgItem(d, 1162));  // and off again
            typeOff = IsWindowEnabled(GetDlgItem(d, 1165)) != 0;
            ui::Click(GetDlgItem(d, 1162));  // on
            ui::Click(GetDlgItem(d, ok ? IDOK : IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(cover));
        EXPECT_TRUE(typeOn);
        EXPECT_FALSE(typeOff);
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).priv.coverFlags & 1, ok ? 1 : 0);
    }
}

// The front cover's media list: disabled while the cover is blank, enabled
// once it is printed; hidden when the model's cover items lack the media.
TEST_F(BasicPage, TheCoverMediaFollowsTheCoverTypeAndTheModelsItems) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        int frontItems;
        bool shown;
    } cases[] = {{"with the media item", 7, true}, {"without it", 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Basic("1", "");
        o.modelBytes = EditedModel(
            "lx4535.json", [&](modelc::Json& m) { m["coverPages"]["frontItems"] = c.frontItems; });
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened()) << s.Error();
        ASSERT_TRUE(IsWindowVisible(Item(s, 123)));
        ui::Script script;
        bool ran = false;
        script.OnDialog(1150, [&](HWND d, const ui::Modal&) {
            ran = true;
            ui::Click(GetDlgItem(d, 1162));  // front cover on
            HWND type = GetDlgItem(d, 1165), media = GetDlgItem(d, 1167);
            EXPECT_EQ(IsWindowVisible(media) != 0, c.shown);
            ASSERT_TRUE(ui::SelectData(type, 0));  // blank
            EXPECT_FALSE(IsWindowEnabled(media));
            ASSERT_TRUE(ui::SelectData(type, 1));  // printed
            EXPECT_TRUE(IsWindowEnabled(media));
            EXPECT_EQ(IsWindowVisible(media) != 0, c.shown);
            ui::Click(GetDlgItem(d, IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(s, 123)));
        EXPECT_TRUE(ran);
    }
}

// A new user paper in millimetres: stored with both units, listed with its
// size, chosen for the page.
TEST_F(BasicPage, ANewCustomPaperIsStoredAndChosen) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Basic("49"));
    ASSERT_TRUE(s.Opened());
    ui::Script script;
    std::vector<std::u16string> listed;
    std::u16string widthRange, lengthRange;
    script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
        ui::Click(GetDlgItem(list, 1063));
        listed = ui::Items(GetDlgItem(list, 1062));
        ui::Click(GetDlgItem(list, IDOK));
    });
    script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
        widthRange = ui::Text(GetDlgItem(edit, 1016));
        lengthRange = ui::Text(GetDlgItem(edit, 1019));
        ui::Type(GetDlgItem(edit, 1012), u"Label");
        Retype(GetDlgItem(edit, 1015), u"100");
        Retype(GetDlgItem(edit, 1018), u"150");
        ui::Click(GetDlgItem(edit, IDOK));
    });
    ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
    EXPECT_EQ(widthRange, u"(90.0 - 297.0 mm)");
    EXPECT_EQ(lengthRange, u"(148.0 - 431.8 mm)");
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Label   100.0 x 150.0 mm"}));
    std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(AsDriver(out).dm.dmPaperSize, 456);
    EXPECT_EQ(AsDriver(out).dm.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH),
              static_cast<DWORD>(DM_PAPERWIDTH | DM_PAPERLENGTH));
    EXPECT_EQ(AsDriver(out).dm.dmPaperWidth, 1000);
    EXPECT_EQ(AsDriver(out).dm.dmPaperLength, 1500);
    // The store's file, in the user's folder of the maker, series and model,
    // holds the record in both units.
    std::string file;
    for (const auto& e : fs::recursive_directory_iterator(s.Root()))
        if (e.path().filename() == "UDPAPER.DAT") file = e.path().string();
    ASSERT_FALSE(file.empty());
    const fs::path model = fs::path(file).parent_path();
    EXPECT_EQ(model.filename(), "LX-4535");
    EXPECT_EQ(model.parent_path().filename(), "LX Series");
    EXPECT_EQ(model.parent_path().parent_path().filename(), "Orvane");
    std::ifstream f(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GE(bytes.size(), sizeof(uispec::UserPaperRecord));
    uispec::UserPaperRecord r{};
    std::memcpy(&r, bytes.data() + bytes.size() - sizeof r, sizeof r);
    // The record is packed: its fields are read by value.
    const WORD id = r.paperId, widthMm = r.widthMm10, widthIn = r.widthIn100,
               lengthMm = r.lengthMm10, lengthIn = r.lengthIn100;
    const LONG metric = r.metric;
    EXPECT_STREQ(r.name, "Label");
    EXPECT_EQ(id, 456);
    EXPECT_EQ(metric, 1);
    EXPECT_EQ(widthMm, 1000);
    EXPECT_EQ(widthIn, 394);
    EXPECT_EQ(lengthMm, 1500);
    EXPECT_EQ(lengthIn, 591);
}

// A user paper on models whose Auto Select takes no custom size: made while
// Auto Select is chosen, it moves the page to the Multi-Purpose Tray, which
// takes it, and the Paper Size list shows it chosen; it stays so after a
// visit to another page, is offered again when the tray is left and chosen
// again, and comes back chosen when the sheet reopens on the DEVMODE it
// wrote.
TEST_F(BasicPage, AUserPaperTheSourceTakesStaysListedAndChosen) {
    SKIP_WITHOUT_MODULES();
    constexpr LONG_PTR kSmall = 456, kA4 = 9, kAutoSelect = 7, kMultiPurpose = 4;
    auto chosen = [](HWND combo) {
        return SendMessageW(combo, CB_GETITEMDATA,
                            static_cast<WPARAM>(SendMessageW(combo, CB_GETCURSEL, 0, 0)), 0);
    };
    auto listed = [](HWND combo, LONG_PTR paper) {
        const std::vector<LONG_PTR> data = Data(combo);
        return std::find(data.begin(), data.end(), paper) != data.end();
    };
    for (const char* model : {"LX4535", "LXC4530"}) {
        SCOPED_TRACE(model);
        ModelSheet s(Basic("49", model));
        ASSERT_TRUE(s.Opened());
        ASSERT_EQ(chosen(Item(s, kSource)), kAutoSelect);
        ASSERT_TRUE(AddUserPaper(s, u"Small", u"200", u"280"));
        EXPECT_EQ(chosen(Item(s, kSource)), kMultiPurpose);
        EXPECT_EQ(chosen(Item(s, kPaperSize)), kSmall);
        ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
        ASSERT_TRUE(s.Sheet().SelectPage(u"Basic"));
        EXPECT_EQ(chosen(Item(s, kPaperSize)), kSmall);
        // Another paper, Auto Select (which does not list it), the tray again.
        ASSERT_TRUE(ui::SelectData(Item(s, kPaperSize), kA4));
        ASSERT_TRUE(ui::SelectData(Item(s, kSource), kAutoSelect));
        EXPECT_FALSE(listed(Item(s, kPaperSize), kSmall));
        ASSERT_TRUE(ui::SelectData(Item(s, kSource), kMultiPurpose));
        EXPECT_TRUE(listed(Item(s, kPaperSize), kSmall));
        ASSERT_TRUE(ui::SelectData(Item(s, kPaperSize), kSmall));
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).dm.dmPaperSize, kSmall);
        EXPECT_EQ(AsDriver(out).dm.dmDefaultSource, kMultiPurpose);
        // The same user opens the sheet again on what it wrote.
        s.SetDevmodeIn(out);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(chosen(Item(s, kPaperSize)), kSmall);
        EXPECT_EQ(chosen(Item(s, kSource)), kMultiPurpose);
        out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).dm.dmPaperSize, kSmall);
        EXPECT_EQ(AsDriver(out).dm.dmPaperWidth, 2000);
        EXPECT_EQ(AsDriver(out).dm.dmPaperLength, 2800);
    }
}

// Deleting the page's own user paper: the store's file loses it and the
// page falls back to the country's paper. A save that fails reads the
// store back, so the list shows what the file holds and the paper stays.
TEST_F(BasicPage, DeletingAUserPaper) {
    SKIP_WITHOUT_MODULES();
    for (const bool saveFails : {false, true}) {
        SCOPED_TRACE(saveFails ? "the save fails" : "saved");
        ModelSheet s(Basic("49"));
        ASSERT_TRUE(s.Opened());
        ASSERT_TRUE(AddLabelPaper(s));
        if (saveFails) winplat::test::FailWrites("UDP", ERROR_DISK_FULL, 10);
        std::vector<std::u16string> after;
        {
            ui::Script script;
            script.OnMessageBox(u"Are you sure to delete", IDYES);
            script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
                ui::SelectIndex(GetDlgItem(list, 1062), 0);
                ui::Click(GetDlgItem(list, 1065));
                after = ui::Items(GetDlgItem(list, 1062));
                ui::Click(GetDlgItem(list, IDOK));
            });
            ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
        }
        winplat::test::ResetFaults();
        // The list shows what the file holds.
        EXPECT_EQ(StoredPaperNames(s.Printer()),
                  saveFails ? std::vector<std::string>{"Label"} : std::vector<std::string>{});
        std::vector<uint8_t> out = OkDevmode(s);
        if (saveFails) {
            EXPECT_EQ(after, (std::vector<std::u16string>{u"Label   100.0 x 150.0 mm"}));
            EXPECT_EQ(AsDriver(out).dm.dmPaperSize, 456);
        } else {
            EXPECT_TRUE(after.empty());
            EXPECT_EQ(AsDriver(out).dm.dmPaperSize, 9);  // A4
            EXPECT_EQ(AsDriver(out).dm.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH), 0u);
        }
    }
}

// A user paper that a tray names in "FormTrayEx", deleted on the printing
// preferences. Over a printer handle that only uses the printer (the
// system's own sheet, as on Windows) the printer data cannot be written: the
// stored table keeps the id, nothing is published and nothing is said. Over
// a handle that may administer the printer (a program's own) the entry is
// cleared, saved and the printer published once. Either way the table's
// reader drops the missing paper, so the tray reads as any paper.
TEST_F(BasicPage, DeletingAUserPaperATrayNames) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        bool administer;
        WORD storedPaper;
        DWORD published;
    } cases[] = {
        {"a handle that uses the printer", false, 456, 0},
        {"a handle that administers it", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Basic("49");
        o.administer = c.administer;
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened());
        EXPECT_TRUE(AddLabelPaper(s));
        ASSERT_TRUE(s.Ok());
        uispec::FormTrayEntry entry{};
        entry.flags = uispec::kFormTrayEntryFlags;
        entry.trayId = 257;
        entry.paperId = 456;
        ASSERT_EQ(SetPrinterDataW(s.Printer(), const_cast<LPWSTR>(u"FormTrayEx"), REG_BINARY,
                                  reinterpret_cast<BYTE*>(&entry), sizeof entry),
                  0u);
        ASSERT_TRUE(s.Open());
        const DWORD publishedBefore = winplat::spooler::DirectoryUpdates("Office Printer");
        {
            ui::Script script;
            script.OnMessageBox(u"Are you sure to delete", IDYES);
            script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
                ui::SelectIndex(GetDlgItem(list, 1062), 0);
                ui::Click(GetDlgItem(list, 1065));
                EXPECT_TRUE(ui::Items(GetDlgItem(list, 1062)).empty());
                ui::Click(GetDlgItem(list, IDOK));
            });
            ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
            int boxes = 0;
            for (const ui::Modal& m : script.History()) boxes += m.messageBox;
            EXPECT_EQ(boxes, 1);  // the question only: a refused write is silent
        }
        EXPECT_EQ(winplat::spooler::DirectoryUpdates("Office Printer") - publishedBefore,
                  c.published);
        uispec::FormTrayEntry stored{};
        DWORD type = 0, needed = 0;
        ASSERT_EQ(GetPrinterDataW(s.Printer(), const_cast<LPWSTR>(u"FormTrayEx"), &type,
                                  reinterpret_cast<BYTE*>(&stored), sizeof stored, &needed),
                  0u);
        EXPECT_EQ(needed, sizeof stored);
        EXPECT_EQ(stored.paperId, c.storedPaper);
        EXPECT_EQ(stored.trayId, 257);
        uispec::FormTrayTable table(s.Printer());
        ASSERT_TRUE(table.Load());
        ASSERT_NE(table.FindEntry(257), nullptr);
        EXPECT_EQ(table.FindEntry(257)->paperId, 0);
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).dm.dmPaperSize, 9);  // A4 replaces the deleted paper
    }
}

// The edit dialog's ranges by model, unit and long paper: the long-paper
// box names where long paper starts, a width beyond the range is pulled back
// to it when the box is left.
TEST_F(BasicPage, TheCustomPaperEditorsRanges) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        const char* model;
        bool inches, longPaper;
        std::u16string widthRange, lengthRange, longLabel, widthOf300;
    } cases[] = {
        {"LX4535 mm", "LX4535", false, false, u"(90.0 - 297.0 mm)", u"(148.0 - 431.8 mm)",
         u"Use Long &Paper   ( over 431.8 mm )", u"297.0"},
        {"LX4535 inches", "LX4535", true, false, u"(3.54 - 11.69 in.)", u"(5.82 - 17.00 in.)",
         u"Use Long &Paper   ( over 17 in. )", u"11.69"},
        {"LX4535 long paper", "LX4535", false, true, u"(210.0 - 215.9 mm)", u"(360.0 - 1200.0 mm)",
         u"Use Long &Paper   ( over 431.8 mm )", u"215.9"},
        {"LX3020 mm", "LX3020", false, false, u"(90.0 - 215.9 mm)", u"(148.0 - 355.6 mm)",
         u"Use Long &Paper   ( over 355.6 mm )", u"215.9"},
        {"LX3020 inches", "LX3020", true, false, u"(3.54 - 8.50 in.)", u"(5.82 - 14.00 in.)",
         u"Use Long &Paper   ( over 14 in. )", u"8.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheet s(Basic("49", c.model));
        ASSERT_TRUE(s.Opened());
        ui::Script script;
        std::u16string widthRange, lengthRange, longLabel, width;
        script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
            if (c.inches) ui::Click(GetDlgItem(edit, 1022));
            if (c.longPaper) ui::Click(GetDlgItem(edit, 1020));
            widthRange = ui::Text(GetDlgItem(edit, 1016));
            lengthRange = ui::Text(GetDlgItem(edit, 1019));
            longLabel = ui::Text(GetDlgItem(edit, 1020));
            Retype(GetDlgItem(edit, 1015), u"300");
            ui::Key(GetDlgItem(edit, 1015), VK_TAB);
            width = ui::Text(GetDlgItem(edit, 1015));
            ui::Click(GetDlgItem(edit, IDCANCEL));
        });
        script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
            ui::Click(GetDlgItem(list, 1063));
            ui::Click(GetDlgItem(list, IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
        EXPECT_EQ(widthRange, c.widthRange);
        EXPECT_EQ(lengthRange, c.lengthRange);
        EXPECT_EQ(longLabel, c.longLabel);
        EXPECT_EQ(width, c.widthOf300);
    }
}

// A new paper named like a stored one replaces it after Yes, keeping its
// id; the name box, read-only when a paper is edited, takes the button face.
// The list holds as many papers as the model allows (the LX3020's 10, each
// added here by hand), then New is disabled.
TEST_F(BasicPage, CustomPaperReplacedByNameAndTheListsLimit) {
    SKIP_WITHOUT_MODULES();
    {
        const char* model = "LX3020";
        const int most = 10;
        ModelSheet s(Basic("49", model));
        ASSERT_TRUE(s.Opened());
        bool newEnabled = true;
        std::vector<std::u16string> listed;
        auto add = [&](const std::u16string& name, const std::u16string& width, int answer) {
            ui::Script script;
            if (answer) script.OnMessageBox(u"already exist", answer);
            script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
                ui::Type(GetDlgItem(edit, 1012), name);
                Retype(GetDlgItem(edit, 1015), width);
                Retype(GetDlgItem(edit, 1018), u"150");
                ui::Click(GetDlgItem(edit, IDOK));
            });
            script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
                ui::Click(GetDlgItem(list, 1063));
                newEnabled = IsWindowEnabled(GetDlgItem(list, 1063)) != 0;
                listed = ui::Items(GetDlgItem(list, 1062));
                ui::Click(GetDlgItem(list, IDOK));
            });
            ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
        };
        // The store's file: its records, the last one read whole.
        auto stored = [&] {
            std::string file;
            for (const auto& e : fs::recursive_directory_iterator(s.Root()))
                if (e.path().filename() == "UDPAPER.DAT") file = e.path().string();
            std::ifstream f(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
            uispec::UserPaperRecord r{};
            if (bytes.size() >= sizeof r)
                std::memcpy(&r, bytes.data() + bytes.size() - sizeof r, sizeof r);
            return r;
        };
        add(u"Label", u"100", 0);
        const WORD id = stored().paperId;
        EXPECT_GE(id, 256);
        add(u"Label", u"120", IDYES);
        EXPECT_EQ(listed, (std::vector<std::u16string>{u"Label   120.0 x 150.0 mm"}));
        const uispec::UserPaperRecord replaced = stored();
        const WORD replacedId = replaced.paperId, width = replaced.widthMm10;
        EXPECT_EQ(replacedId, id) << "the replaced paper keeps its id";
        EXPECT_EQ(width, 1200);
        int made = 1;
        while (newEnabled && made <= most) add(u"P" + std::u16string(1, u'a' + made++), u"100", 0);
        EXPECT_EQ(made, most);
        EXPECT_FALSE(newEnabled);
        // Edited again, its name cannot be typed in.
        HBRUSH nameBrush = nullptr;
        ui::Script script;
        script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
            HWND name = GetDlgItem(edit, 1012);
            HDC dc = GetDC(name);
            nameBrush = reinterpret_cast<HBRUSH>(SendMessageW(edit, WM_CTLCOLORSTATIC,
                                                              reinterpret_cast<WPARAM>(dc),
                                                              reinterpret_cast<LPARAM>(name)));
            ReleaseDC(name, dc);
            ui::Click(GetDlgItem(edit, IDCANCEL));
        });
        script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
            ui::SelectIndex(GetDlgItem(list, 1062), 0);
            ui::Click(GetDlgItem(list, 1064));
            ui::Click(GetDlgItem(list, IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
        EXPECT_EQ(nameBrush, GetSysColorBrush(COLOR_BTNFACE));
    }
}

// The LX4535 keeps 20 user papers: with 19 in its store New adds the
// twentieth and is disabled; deleting one enables it again.
TEST_F(BasicPage, TheLX4535sListHoldsTwentyPapers) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Basic("49");
    o.deferOpen = true;
    ModelSheet s(o);
    StoreUserPapers(s.Printer(), 19);
    ASSERT_TRUE(s.Open());
    ui::Script script;
    script.OnMessageBox(u"Are you sure to delete", IDYES);
    script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
        ui::Type(GetDlgItem(edit, 1012), u"Label");
        ui::Click(GetDlgItem(edit, IDOK));
    });
    bool atStart = false, whenFull = true, afterDeleting = false;
    size_t full = 0, left = 0;
    script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
        HWND newButton = GetDlgItem(list, 1063);
        atStart = IsWindowEnabled(newButton) != 0;
        ui::Click(newButton);
        whenFull = IsWindowEnabled(newButton) != 0;
        full = ui::Items(GetDlgItem(list, 1062)).size();
        ui::SelectIndex(GetDlgItem(list, 1062), 0);
        ui::Click(GetDlgItem(list, 1065));
        afterDeleting = IsWindowEnabled(newButton) != 0;
        left = ui::Items(GetDlgItem(list, 1062)).size();
        ui::Click(GetDlgItem(list, IDCANCEL));
    });
    ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
    EXPECT_TRUE(atStart);
    EXPECT_EQ(full, 20u);
    EXPECT_FALSE(whenFull);
    EXPECT_EQ(left, 19u);
    EXPECT_TRUE(afterDeleting);
}

// A size typed and confirmed with Enter, its box never left, is held to the
// limits as one left by Tab is before OK judges it: no paper beyond them is
// stored, and a width of 0 is not refused as a missing one.
TEST_F(BasicPage, ASizeConfirmedWithEnterIsHeldToTheLimits) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Basic("49"));
    ASSERT_TRUE(s.Opened());
    struct Case {
        const char* label;
        std::u16string name, width, listed;
    } cases[] = {
        {"above the largest width", u"Wide", u"300", u"Wide   297.0 x 150.0 mm"},
        {"below the smallest width", u"Narrow", u"0", u"Narrow   90.0 x 150.0 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::Script script;  // a refusal's box fails the test
        std::vector<std::u16string> listed;
        script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
            ui::Type(GetDlgItem(edit, 1012), c.name);
            Retype(GetDlgItem(edit, 1018), u"150");
            Retype(GetDlgItem(edit, 1015), c.width);
            ui::Key(GetDlgItem(edit, 1015), VK_RETURN);  // OK, the box not left
        });
        script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
            ui::Click(GetDlgItem(list, 1063));
            listed = ui::Items(GetDlgItem(list, 1062));
            ui::Click(GetDlgItem(list, IDCANCEL));
        });
        ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
        EXPECT_TRUE(Contains(listed, c.listed)) << listed.size() << " listed";
    }
}

// OK of the list with no entry chosen keeps a standard paper the page had.
TEST_F(BasicPage, TheCustomPaperListKeepsAStandardPaper) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Basic("1"));
    ASSERT_TRUE(s.Opened());
    ASSERT_TRUE(ui::SelectData(Item(s, kPaperSize), 9));  // A4 in an inch country
    ui::Script script;
    script.OnDialog(1050, [&](HWND list, const ui::Modal&) { ui::Click(GetDlgItem(list, IDOK)); });
    ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
    std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(AsDriver(out).dm.dmPaperSize, 9);
}

// The edit dialog's refusals, each with its own message (caption "Custom
// Paper", the warning icon), the dialog kept and the box at fault focused, a
// name wholly selected. A size is refused only where the model's limits clamp
// it to nothing: limits of 0 in millimetres (a model without long paper, so
// that a length of 0 is not taken for one).
TEST_F(BasicPage, TheCustomPaperEditorRefusesEachFaultWithItsOwnBox) {
    SKIP_WITHOUT_MODULES();
    auto zeroLimits = [](const char* minimum, const char* maximum) {
        return EditedModel("lx4535.json", [=](modelc::Json& m) {
            m["customSizeLimits"][minimum] = 0;
            m["customSizeLimits"][maximum] = 0;
            m.erase("longPaperLimits");
        });
    };
    const std::vector<uint8_t> models[] = {
        {}, zeroLimits("minWidth", "maxWidth"), zeroLimits("minLength", "maxLength")};
    struct Case {
        const char* label;
        int model;  // 0: the sample model, 1: widths of 0 mm, 2: lengths of 0 mm
        std::u16string name;
        std::u16string message;  // the whole text
        int focused;
        bool selected;
    } cases[] = {
        {"6302: no name", 0, u"", u"Type the name of the custom paper.", 1012, true},
        {"6311: a standard paper in other case", 0, u"a4",
         u"The same name as a fixed form paper cannot be used. Please change a name.", 1012, true},
        {"6305: a character a name may not hold", 0, u"a/b",
         u"The following characters cannot be used. Please change.\r\n\t\t\\/*?:.;\"<>|.", 1012,
         true},
        {"6303: no width", 1, u"Label", u"Input the Width of the custom paper.", 1015, false},
        {"6304: no length", 2, u"Label", u"Input the Height of the custom paper.", 1018, false},
    };
    for (int model = 0; model < 3; ++model) {
        ModelSheetOptions o = Basic("49", model ? "" : "LX4535");
        o.modelBytes = models[model];
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened()) << s.Error();
        for (const Case& c : cases) {
            if (c.model != model) continue;
            SCOPED_TRACE(c.label);
            ui::Script script;
            script.OnMessageBox(u"Custom Paper", IDOK);
            bool focused = false;
            DWORD start = 1, end = 0;
            script.OnDialog(1000, [&](HWND edit, const ui::Modal&) {
                if (!c.name.empty()) ui::Type(GetDlgItem(edit, 1012), c.name);
                ui::Click(GetDlgItem(edit, IDOK));
                EXPECT_TRUE(IsWindow(edit));  // still open
                HWND box = GetDlgItem(edit, c.focused);
                focused = ui::HasFocus(box);
                SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                             reinterpret_cast<LPARAM>(&end));
                ui::Click(GetDlgItem(edit, IDCANCEL));
            });
            script.OnDialog(1050, [&](HWND list, const ui::Modal&) {
                ui::Click(GetDlgItem(list, 1063));
                ui::Click(GetDlgItem(list, IDCANCEL));
            });
            ASSERT_TRUE(ui::Click(Item(s, kCustomPaper)));
            std::vector<ui::Modal> boxes;
            for (const ui::Modal& m : script.History())
                if (m.messageBox) boxes.push_back(m);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].caption, u"Custom Paper");
            EXPECT_EQ(boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
            EXPECT_TRUE(focused);
            if (c.selected) {
                EXPECT_EQ(start, 0u);
                EXPECT_EQ(end, c.name.size());
            }
        }
    }
}

// The page's own help command and the sheet's Help button show one topic:
// the page's, from the help table (its context 100 is not a topic).
TEST_F(BasicPage, HelpCommandAndHelpButtonShowThePagesTopic) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Basic("1"));
    ASSERT_TRUE(s.Opened());
    struct Case {
        const char* label;
        std::function<void()> ask;
    } cases[] = {
        {"the help command (ID_HELP)",
         [&] { SendMessageW(s.Sheet().Page(), WM_COMMAND, MAKEWPARAM(57670, 0), 0); }},
        {"the sheet's Help button", [&] { EXPECT_TRUE(s.Sheet().Help()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        winplat::test::ClearServiceCalls();
        c.ask();
        std::vector<winplat::test::ServiceCall> help;
        for (const winplat::test::ServiceCall& call : winplat::test::ServiceCalls())
            if (call.function == "HtmlHelpW") help.push_back(call);
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].command, static_cast<UINT>(HH_HELP_CONTEXT));
        EXPECT_EQ(help[0].data, 2u);
    }
}

// Skipping blank pages and a booklet rule each other out. A DEVMODE that
// asks for both (a program's, or one stored before the sample models
// printed blank pages by default) loses both when the sheet
// opens: the constraints judge the booklet against the skipping and the
// skipping against the booklet as the DEVMODE came. The duplex unit plays
// no part; a booklet with blank pages printed stays.
TEST_F(BasicPage, SkippingBlankPagesAndABookletRuleEachOtherOut) {
    SKIP_WITHOUT_MODULES();
    constexpr int kBooklet = 135;
    struct Case {
        const char* label;
        bool duplexUnit;
        WORD skipBlankPages;
        WORD layout;  // after OK; blank pages are printed in every case
    } cases[] = {
        {"duplex unit, blank pages skipped", true, 1, 0},
        {"duplex unit, blank pages printed", true, 0, LAYOUT_BOOKLET},
        {"no duplex unit, blank pages skipped", false, 1, 0},
        {"no duplex unit, blank pages printed", false, 0, LAYOUT_BOOKLET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Basic("1");
        o.deferOpen = true;
        ModelSheet s(o);
        if (c.duplexUnit) InstallDuplexUnit(s.Printer());
        std::vector<uint8_t> in = s.PrinterDevmode();
        ASSERT_EQ(in.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(in).priv.skipBlankPages, 0);  // the model's default
        AsDriver(in).priv.skipBlankPages = c.skipBlankPages;
        AsDriver(in).priv.layoutMode = LAYOUT_BOOKLET;
        AsDriver(in).dm.dmDuplex = DMDUP_VERTICAL;
        s.SetDevmodeIn(in);
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(ui::Text(Item(s, kLayoutName)), c.layout ? u"Booklet" : u"None");
        std::vector<uint8_t> out = OkDevmode(s);
        EXPECT_EQ(AsDriver(out).priv.layoutMode, c.layout);
        EXPECT_EQ(AsDriver(out).priv.skipBlankPages, 0);
    }
    // While blank pages are skipped the Booklet button is disabled; "Print
    // Blank Pages" ticked in Output Options enables it.
    ModelSheetOptions o = Basic("1");
    o.deferOpen = true;
    ModelSheet s(o);
    InstallDuplexUnit(s.Printer());
    std::vector<uint8_t> skipping = s.PrinterDevmode();
    ASSERT_EQ(skipping.size(), sizeof(DriverDevmode));
    AsDriver(skipping).priv.skipBlankPages = 1;
    s.SetDevmodeIn(skipping);
    ASSERT_TRUE(s.Open());
    EXPECT_FALSE(IsWindowEnabled(Item(s, kBooklet)));
    ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
    {
        ui::Script script;
        script.OnDialog(500, [&](HWND d, const ui::Modal&) {
            ui::Click(GetDlgItem(d, 514));
            ui::Click(GetDlgItem(d, IDOK));
        });
        ASSERT_TRUE(ui::Click(Item(s, 176)));
    }
    ASSERT_TRUE(s.Sheet().SelectPage(u"Basic"));
    EXPECT_TRUE(IsWindowEnabled(Item(s, kBooklet)));
    std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(AsDriver(out).priv.skipBlankPages, 0);
}

// Restore All Defaults leaves nothing of the edits before it: after
// changes of paper, duplex with margin, layout and an Output setting the
// sheet gives what a restore of an untouched sheet gives (the change
// tracker's rules are not applied to the jump back), and which job fields
// are saved stays the user's (the Job Type page's box stays ticked). A
// printer that holds the driver's defaults gives the same on an untouched
// sheet's own OK, the colour-adjust switches included.
TEST_F(BasicPage, RestoreAllDefaultsLeavesNoEdit) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Basic("1");
    o.deferOpen = true;
    ModelSheet s(o);
    ASSERT_TRUE(s.Open());
    const std::vector<uint8_t> untouched = OkDevmode(s);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(ui::Click(Item(s, kRestore)));
    const std::vector<uint8_t> restored = OkDevmode(s);
    ASSERT_TRUE(s.Open());
    ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
    ASSERT_TRUE(ui::Click(Item(s, 285)));  // "Save Personal Information"
    ASSERT_TRUE(s.Sheet().SelectPage(u"Basic"));
    ASSERT_TRUE(ui::SelectData(Item(s, kPaperSize), 9));
    ASSERT_TRUE(ui::SelectData(Item(s, kDuplex), 0x10002));
    ASSERT_TRUE(ui::Key(Item(s, kNone), VK_RIGHT));
    ASSERT_TRUE(s.Sheet().SelectPage(u"Output"));
    ASSERT_TRUE(ui::Select(Item(s, 167), u"Rotate"));  // an Output setting: sort
    ASSERT_TRUE(s.Sheet().SelectPage(u"Basic"));
    ASSERT_TRUE(ui::Click(Item(s, kRestore)));
    EXPECT_EQ(ui::Text(Item(s, kLayoutName)), u"None");
    ASSERT_TRUE(s.Sheet().SelectPage(u"Job Type"));
    EXPECT_EQ(ui::Check(Item(s, 285)), static_cast<UINT>(BST_CHECKED));
    const std::vector<uint8_t> out = OkDevmode(s);
    EXPECT_EQ(uispec::testing::ChangedFields(restored, out), std::vector<std::string>{});
    EXPECT_EQ(uispec::testing::ChangedFields(untouched, out), std::vector<std::string>{});
}

// A read-only sheet: the page keeps only the buttons that show its
// dialogs, and those keep only OK, Cancel and Help.
TEST_F(BasicPage, ReadOnlyKeepsTheDialogButtons) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Basic("1");
    o.mode = DM_IN_PROMPT | DM_OUT_BUFFER | 0x20;  // DM_NOPERMISSION
    o.deferOpen = true;
    ModelSheet s(o);
    std::vector<uint8_t> in = s.PrinterDevmode();
    ASSERT_EQ(in.size(), sizeof(DriverDevmode));
    AsDriver(in).dm.dmDuplex = DMDUP_VERTICAL;  // the duplex options apply
    s.SetDevmodeIn(in);
    ASSERT_TRUE(s.Open());
    for (int id : {kPaperSize, kOrientation, kOutputPaper, kMedia, kSource, kDuplex, kNone, kNup,
                   kRestore, kCustomPaper}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(IsWindowEnabled(Item(s, id)));
    }
    // The cover page and duplex options buttons stay; their dialogs keep
    // only OK, Cancel and Help.
    for (const auto& [button, dialog] : {std::pair{123, 1150}, std::pair{130, 1100}}) {
        SCOPED_TRACE(button);
        HWND open = Item(s, button);
        ASSERT_TRUE(IsWindowVisible(open));
        EXPECT_TRUE(IsWindowEnabled(open));
        ui::Script script;
        bool checked = false;
        script.OnDialog(dialog, [&](HWND d, const ui::Modal&) {
            for (HWND w = GetWindow(d, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
                const int id = GetDlgCtrlID(w);
                EXPECT_EQ(IsWindowEnabled(w) != 0, id == IDOK || id == IDCANCEL || id == 23)
                    << "control " << id;
            }
            checked = true;
            ui::Click(GetDlgItem(d, IDOK));
        });
        ASSERT_TRUE(ui::Click(open));
        EXPECT_TRUE(checked);
        EXPECT_FALSE(IsWindowEnabled(Item(s, kPaperSize)));
    }
}

// The sheet grows so that the page holds the pane and the button beneath
// it, with 12 pixels to spare; the sheet's own buttons stay below the page.
TEST_F(BasicPage, TheSheetHoldsThePaneAndItsButton) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Basic("1"));
    ASSERT_TRUE(s.Opened());
    HWND page = s.Sheet().Page();
    RECT client{}, pane{}, button{}, pageRect{}, ok{};
    GetClientRect(page, &client);
    GetWindowRect(Item(s, 140), &pane);
    GetWindowRect(Item(s, kRestore), &button);
    GetWindowRect(page, &pageRect);
    GetWindowRect(GetDlgItem(s.Sheet().Window(), IDOK), &ok);
    const LONG paneBottom = pane.bottom - pageRect.top;
    EXPECT_GE(client.bottom, paneBottom + (button.bottom - button.top) + 12);
    EXPECT_EQ(button.top, pane.bottom + 3);
    EXPECT_GE(ok.top, pageRect.bottom);
    // The sheet's buttons moved down by as much as the page grew: they keep
    // the distance to the page that a sheet without the Basic page keeps.
    ModelSheetOptions other = Basic("1");
    other.kind = ui::SheetKind::kPrinterProperties;
    ModelSheet device(other);
    ASSERT_TRUE(device.Opened());
    RECT devicePage{}, templateHeight{0, 0, 0, 266};
    GetWindowRect(device.Sheet().Page(), &devicePage);
    MapDialogRect(page, &templateHeight);
    EXPECT_GT(client.bottom, templateHeight.bottom);  // the page did grow
    for (int id : {IDOK, IDCANCEL, 12321, 9}) {
        SCOPED_TRACE(id);
        HWND grown = GetDlgItem(s.Sheet().Window(), id),
             plain = GetDlgItem(device.Sheet().Window(), id);
        if (!grown || !plain) continue;  // a button this host does not make
        RECT a{}, b{};
        GetWindowRect(grown, &a);
        GetWindowRect(plain, &b);
        EXPECT_EQ(a.top - pageRect.bottom, b.top - devicePage.bottom);
    }
}

// Only a sheet of its own grows: a child window of the sheet that is none of
// its buttons or its tab control (the sheet sits inside another program's
// window) keeps the sheet, its tab control, the page and the sheet's buttons
// as they are, and only the page's button moves beneath the pane. A child
// with id 0 is the sheet's own. The child is put in before the page is first
// shown, as such a program would have it.
TEST_F(BasicPage, AChildOfAnotherProgramKeepsTheSheetsSize) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* label;
        bool addChild;
        int id;
        bool grows;
    } cases[] = {
        {"the sheet's own children", false, 0, true},
        {"a child with id 0 besides", true, 0, true},
        {"a child with id 1234 besides", true, 1234, false},
    };
    constexpr int kSheetButtons[] = {IDOK, IDCANCEL, 12321, 9};
    struct Measured {
        LONG sheetHeight = 0, tabHeight = 0;
        std::vector<LONG> buttonTops;  // from the sheet's top, -1 when absent
    } measured[3];
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Basic("1");
        HWND added = nullptr;
        if (c.addChild)
            o.beforeFirstPage = [&](HWND sheet) {
                EXPECT_NE(GetDlgItem(sheet, IDOK), nullptr);  // its own are made
                added = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20,
                                        sheet, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                                        nullptr, nullptr);
            };
        ModelSheet s(o);
        ASSERT_TRUE(s.Opened());
        EXPECT_EQ(added != nullptr, c.addChild);
        HWND sheet = s.Sheet().Window(), page = s.Sheet().Page();
        if (added) {
            EXPECT_EQ(GetParent(added), sheet);
        }
        RECT client{}, pane{}, button{}, pageRect{}, sheetRect{}, tab{};
        GetClientRect(page, &client);
        GetWindowRect(Item(s, 140), &pane);
        GetWindowRect(Item(s, kRestore), &button);
        GetWindowRect(page, &pageRect);
        GetWindowRect(sheet, &sheetRect);
        GetWindowRect(GetDlgItem(sheet, ID_PSTABCONTROL), &tab);
        const LONG needed = pane.bottom - pageRect.top + (button.bottom - button.top) + 12;
        EXPECT_EQ(client.bottom >= needed, c.grows) << client.bottom << " for " << needed;
        EXPECT_EQ(button.top, pane.bottom + 3);  // the page's button moves in every case
        measured[k].sheetHeight = sheetRect.bottom - sheetRect.top;
        measured[k].tabHeight = tab.bottom - tab.top;
        for (int id : kSheetButtons) {
            RECT b{};
            HWND w = GetDlgItem(sheet, id);
            if (w) GetWindowRect(w, &b);
            measured[k].buttonTops.push_back(w ? b.top - sheetRect.top : -1);
        }
    }
    // The growth of the sheet's own (the one with the id 0 child is the same),
    // against the one held by another program: the sheet, its tab control and
    // its buttons by as much.
    EXPECT_EQ(measured[1].sheetHeight, measured[0].sheetHeight);
    const LONG grow = measured[0].sheetHeight - measured[2].sheetHeight;
    EXPECT_GT(grow, 0);
    EXPECT_EQ(measured[0].tabHeight - measured[2].tabHeight, grow);
    for (size_t i = 0; i < std::size(kSheetButtons); ++i) {
        SCOPED_TRACE(kSheetButtons[i]);
        if (measured[0].buttonTops[i] < 0 || measured[2].buttonTops[i] < 0) continue;
        EXPECT_EQ(measured[0].buttonTops[i] - measured[2].buttonTops[i], grow);
    }
}

// The task bar at the bottom of the desktop shortens the room a sheet may
// take; one at the top or a rectangle already inside leaves it.
TEST_F(BasicPage, KeepRectOnWorkAreaAvoidsTheTaskBar) {
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    const LONG w = desktop.right - desktop.left, h = desktop.bottom - desktop.top;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Shell_TrayWnd";
    RegisterClassW(&wc);
    struct Case {
        const char* label;
        RECT bar;  // empty: no task bar
        RECT in;
        BOOL moved;
        LONG top;
    } cases[] = {
        {"no task bar, inside", {}, {10, 10, 110, 110}, FALSE, 10},
        {"no task bar, past the bottom", {}, {10, h - 50, 110, h + 50}, TRUE, h - 102},
        {"bar at the bottom, overlapping",
         {0, h - 40, w, h},
         {10, h - 100, 110, h - 20},
         TRUE,
         h - 40 - 82},
        {"bar at the bottom, above it", {0, h - 40, w, h}, {10, 10, 110, 110}, FALSE, 10},
        {"bar at the top", {0, 0, w, 40}, {10, 30, 110, 130}, FALSE, 30},
        {"taller than the room", {0, h - 40, w, h}, {10, 20, 110, h + 20}, TRUE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND bar = nullptr;
        if (c.bar.right > c.bar.left)
            bar = CreateWindowExW(0, u"Shell_TrayWnd", u"", WS_POPUP, c.bar.left, c.bar.top,
                                  c.bar.right - c.bar.left, c.bar.bottom - c.bar.top, nullptr,
                                  nullptr, nullptr, nullptr);
        RECT r = c.in;
        EXPECT_EQ(uispec::KeepRectOnWorkArea(&r), c.moved);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.bottom - r.top, c.in.bottom - c.in.top);
        if (bar) DestroyWindow(bar);
    }
}

}  // namespace
