// Capability predicates over the sample models and changed models, with the
// installed options as a fresh printer has them or as a case sets them.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "uispec/src/capabilities.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;

// Sets one entry of a case's table. ASSERT_NE needs a function returning void, and on a missing
// entry it leaves only this helper: the failure is recorded before the null pointer is used, and
// the calling test runs on.
void Install(InstalledOptionTable& t, SHORT type, SHORT id, DWORD value = 1) {
    InstalledOptionEntry* e = t.FindEntry(type, id);
    ASSERT_NE(e, nullptr) << type << "/" << id;
    e->installed = value;
}

// Each case names a model, an optional change to its installed options, one question and the
// wanted answer. The memory rows add up: 256 MB is standard, and module 2 brings 512, so the
// installed size is 768, while the standard size stays 256 with the same module installed.
TEST(Capabilities, PredicatesFollowTheModelAndTheInstalledOptions) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // The memory lambdas capture this by reference and pass its address, so it has to outlive the
    // cases array.
    const OptionRequirement memory512{2, 512, 0};
    struct Case {
        const char* label;
        const char* model;
        // A nullptr here becomes an empty std::function, which the loop tests before calling. Such
        // a case asks its question of the table as it was built.
        std::function<void(InstalledOptionTable&)> setup;
        // Returning DWORD lets yes/no answers and sizes in megabytes share the one want column.
        std::function<DWORD(CapabilityChecker&)> ask;
        DWORD want;
    } cases[] = {
        {"duplex, optional unit, none installed", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.HasDuplexUnit(); }, 0},
        {"duplex, optional unit installed", "LX4535.SPC",
         [](InstalledOptionTable& t) { Install(t, 25, 25); },
         [](CapabilityChecker& c) { return c.HasDuplexUnit(); }, 1},
        {"duplex built in", "LXC4530.SPC", nullptr,
         [](CapabilityChecker& c) { return c.HasDuplexUnit(); }, 1},
        {"memory 512 at 256", "LX4535.SPC", nullptr,
         [&](CapabilityChecker& c) { return c.MeetsRequirements(kNeedsMemory, &memory512); }, 0},
        {"memory 512 with module 1", "LX4535.SPC",
         [](InstalledOptionTable& t) { Install(t, 36, 1); },
         [&](CapabilityChecker& c) { return c.MeetsRequirements(kNeedsMemory, &memory512); }, 1},
        {"installed memory with module 2", "LX4535.SPC",
         [](InstalledOptionTable& t) { Install(t, 36, 2); },
         [](CapabilityChecker& c) { return c.GetInstalledMemorySize(); }, 768},
        {"standard memory", "LX4535.SPC", [](InstalledOptionTable& t) { Install(t, 36, 2); },
         [](CapabilityChecker& c) { return c.GetStandardMemorySize(); }, 256},
        {"finisher 99 never counts", "LX4535.SPC",
         [](InstalledOptionTable& t) { Install(t, 27, 99); },
         [](CapabilityChecker& c) { return c.HasFinisher(); }, 0},
        {"finisher 1 installed", "LX4535.SPC", [](InstalledOptionTable& t) { Install(t, 27, 1); },
         [](CapabilityChecker& c) { return c.MeetsRequirements(kNeedsFinisher, nullptr); }, 1},
        {"hard disk installed", "LX4535.SPC", [](InstalledOptionTable& t) { Install(t, 35, 1); },
         [](CapabilityChecker& c) { return c.GetHddSize(); }, 80},
        {"hard disk absent", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.MeetsRequirements(kNeedsHdd, nullptr); }, 0},
        {"mask 0", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.MeetsRequirements(0, nullptr); }, 1},
        {"source 258, tray unit not installed", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.IsSourceAvailable(258); }, 0},
        {"source 258, tray unit installed", "LX4535.SPC",
         [](InstalledOptionTable& t) { Install(t, 26, 258); },
         [](CapabilityChecker& c) { return c.IsSourceAvailable(258); }, 1},
        {"source 257 is standard", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.IsSourceAvailable(257); }, 1},
        {"manual feed", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.HasManualFeedSource(); }, 1},
        {"tray units are installable", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.IsOptionTypeInstallable(26); }, 1},
        {"option list 32 is not", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.IsOptionTypeInstallable(32); }, 0},
        {"job information", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.HasJobInformation(); }, 1},
        {"job information without id 79", "LX3020.SPC", nullptr,
         [](CapabilityChecker& c) { return c.HasJobInformation(); }, 0},
        {"duplex margin", "LX4535.SPC", nullptr,
         [](CapabilityChecker& c) { return c.HasDuplexMargin(); }, 1},
        {"automatic duplex, optional unit not installed", "LX3020.SPC", nullptr,
         [](CapabilityChecker& c) { return c.CanAutoDuplex(); }, 0},
        {"automatic duplex, optional unit installed", "LX3020.SPC",
         [](InstalledOptionTable& t) { Install(t, 25, 25); },
         [](CapabilityChecker& c) { return c.CanAutoDuplex(); }, 1},
        {"manual duplex needs no unit", "LX3020.SPC", nullptr,
         [](CapabilityChecker& c) { return c.CanManualDuplex(); }, 1},
    };
    // A case changes its own table of installed options, never the printer's:
    // the cases of a model share one printer of it.
    size_t run = 0;
    // The models are listed here a second time, so a case with a new model needs its name added to
    // this list as well. The count after the loops catches an omission.
    for (const char* model : {"LX4535.SPC", "LXC4530.SPC", "LX3020.SPC"}) {
        BoundPrinter p(model);
        for (const Case& c : cases) {
            // The std::string makes this a comparison of text. Two const char pointers would
            // compare addresses, which need not match for equal literals.
            if (std::string(c.model) != model) continue;
            ++run;
            SCOPED_TRACE(testing::Message() << c.model << ": " << c.label);
            // A new table for each case keeps an option installed by one case from changing the
            // answer of the next.
            InstalledOptionTable table(p.printer(), p.binding());
            // The change has to come before the question. The checker is given the address of this
            // same table, so it sees what setup wrote.
            if (c.setup) c.setup(table);
            CapabilityChecker checker(p.binding(), &table);
            EXPECT_EQ(c.ask(checker), c.want);
        }
    }
    // Cases with an unlisted model are skipped without a failure in the loop, so the number run is
    // compared with the number written.
    EXPECT_EQ(run, std::size(cases)) << "a case of a model not asked for";
}

// The low word of the wanted value is the installed mark 1, and the high word holds the equipment:
// 0x10000 for the punch and 0x20000 for the stapler. Finisher 1 with nothing asked therefore gives
// 0x20001, and asking for the punch gives 0x30001.
TEST(Capabilities, InstallFinisherTakesTheModelsPunchAndStapleRules) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    InstalledOptionTable table(p.printer(), p.binding());
    CapabilityChecker checker(p.binding(), &table);
    struct Case {
        SHORT id;
        BOOL punch, staple;
        BOOL result;
        DWORD installed;
    } cases[] = {
        // Finisher 1: punch as asked, staple always; 99: neither ever.
        {1, FALSE, FALSE, TRUE, 0x20001},
        {1, TRUE, FALSE, TRUE, 0x30001},
        {1, TRUE, TRUE, TRUE, 0x30001},
        {99, TRUE, TRUE, TRUE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "finisher " << c.id << " punch " << c.punch << " staple " << c.staple);
        // Starting with both equipment bits set shows that InstallFinisher replaces the old value
        // and does not merely add bits. Finisher 1 without a punch must drop to 0x20001, and
        // finisher 99 to 1.
        table.FindEntry(27, c.id)->installed = 0x30001;
        EXPECT_EQ(checker.InstallFinisher(c.id, c.punch, c.staple), c.result);
        EXPECT_EQ(table.FindEntry(27, c.id)->installed, c.installed);
    }
    // Finisher 7 is refused with FALSE, and so is a known finisher when the checker has no table
    // to record it in.
    EXPECT_FALSE(checker.InstallFinisher(7, TRUE, TRUE));
    CapabilityChecker withoutTable(p.binding(), nullptr);
    EXPECT_FALSE(withoutTable.InstallFinisher(1, TRUE, TRUE));
}

// Separates the unit from the modes. 0x40 gives both a unit and the automatic mode, 0x08 gives
// only the manual mode, and 0x01 gives the automatic mode although no unit counts as present yet.
TEST(Capabilities, BuiltInAutomaticDuplexBitCountsAsBuiltIn) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* flags;
        BOOL unit, automatic, manual;
    } cases[] = {
        {"0x40", TRUE, TRUE, FALSE},
        {"0x08", FALSE, FALSE, TRUE},
        {"0x01", FALSE, TRUE, FALSE},  // an optional unit that is not installed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The flags are edited in the JSON description before the model is bound, so each case has
        // a printer of its own.
        BoundPrinter p("lx4535.json", [&](modelc::Json& m) { m["duplexUnit"]["flags"] = c.flags; });
        InstalledOptionTable table(p.printer(), p.binding());
        CapabilityChecker checker(p.binding(), &table);
        EXPECT_EQ(checker.HasDuplexUnit(), c.unit);
        EXPECT_EQ(checker.HasAutoDuplexMode(), c.automatic);
        EXPECT_EQ(checker.HasManualDuplexMode(), c.manual);
        // The duplex requirement follows the presence of the unit, not the mode: with 0x01 the
        // automatic mode is reported, yet the requirement is not met.
        EXPECT_EQ(checker.MeetsRequirements(kNeedsDuplex, nullptr), c.unit);
    }
}

// No sample model prints both sides automatically without a duplex unit:
// where the unit is an option, automatic duplex waits for it.
TEST(Capabilities, AutomaticDuplexNeedsTheDuplexUnitOnEverySampleModel) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    for (const char* model : {"LX4535.SPC", "LXC4530.SPC", "LX3020.SPC"}) {
        SCOPED_TRACE(model);
        BoundPrinter p(model);
        InstalledOptionTable table(p.printer(), p.binding());
        CapabilityChecker checker(p.binding(), &table);
        // Without the automatic mode the comparison below could hold with both sides false and
        // prove nothing, so the test stops here.
        ASSERT_TRUE(checker.HasAutoDuplexMode());
        // Compared with the unit and not with a fixed value, because the models differ: LXC4530
        // has the unit built in, while on the other two it starts out as an option not installed.
        EXPECT_EQ(checker.CanAutoDuplex(), checker.HasDuplexUnit());
        // A model whose table has no entry for the unit has nothing to install and skips this
        // half.
        if (InstalledOptionEntry* unit = table.FindEntry(25, 25)) {
            // The checker is not built again after this write, so its answers must come from the
            // current table and not from a state saved at construction.
            unit->installed = 1;
            EXPECT_TRUE(checker.HasDuplexUnit());
            EXPECT_TRUE(checker.CanAutoDuplex());
        }
    }
}

// With neither a model nor a table each question must still return. The answers are no or 0,
// except that media types stay selectable. No model is loaded, so this test does not need the
// sample files.
TEST(Capabilities, NoModelAnswersNothing) {
    CapabilityChecker checker(nullptr, nullptr);
    EXPECT_FALSE(checker.HasDuplexUnit());
    EXPECT_FALSE(checker.HasFinisher());
    EXPECT_EQ(checker.GetInstalledMemorySize(), 0u);
    EXPECT_FALSE(checker.IsSourceAvailable(257));
    EXPECT_TRUE(checker.IsMediaTypeSelectable());
    EXPECT_FALSE(checker.CanPrintBooklet());
}

}  // namespace
}  // namespace uispec
