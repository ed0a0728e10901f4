// Aligning a DEVMODE with the installed options of the sample model: the
// defaults that follow the options and the settings they no longer support.
#include <gtest/gtest.h>

#include <functional>

#include "uispec/src/capabilities.h"
#include "uispec/src/kinsoku.h"
#include "uispec/tests/engine_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;
using test::DefaultsOf;

// Marks the nth entry of a type directly in the table, without the work that InstallFinisher does.
// The assertion keeps a missing entry from being dereferenced, but it returns only from this
// helper. The calling test records the failure and continues.
void Install(InstalledOptionTable& table, SHORT type, int n, DWORD installed = 1) {
    InstalledOptionEntry* e = table.GetNthEntry(type, n);
    ASSERT_NE(e, nullptr) << "type " << type << " entry " << n;
    e->installed = installed;
}

// One row of the validation tests. RunValidate calls setup on a new table and DEVMODE, validates,
// then hands the result to check, which sees the DEVMODE as const.
struct Case {
    const char* label;
    std::function<void(InstalledOptionTable&, CapabilityChecker&, DriverDevmode&)> setup;
    // The checker is passed along so that a check can ask what the options allow and choose its
    // expectation by the answer.
    std::function<void(const DriverDevmode&, CapabilityChecker&)> check;
};

// The sample model with automatic duplex needing the duplex unit, the secure
// mailbox needing a hard disk and a copy-control byte without 0x4.
void OptionNeeds(modelc::Json& m) {
    // These edits reach the model through the BoundPrinter constructor. Without the two
    // requirements, automatic duplex and the secure mailbox would not depend on the installed
    // units in the way the cases expect.
    m["duplexUnit"]["autoRequirements"] = kNeedsDuplex;
    m["jobSecureMailbox"]["requirements"] = kNeedsHdd;
    // 1 & 0x4 is 0, and in that state CanPrinterControlCopies answers true. The unchanged sample
    // has the bit set, which is why the two validation tests expect opposite results for copies
    // and disk size.
    m["copyControl"]["flags"] = 1;
}

// Every case gets its own option table, checker and default DEVMODE, so the cases can be reordered
// or removed without affecting each other. The array and its length are passed separately because
// the two tests use arrays of different sizes.
void RunValidate(BoundPrinter& p, const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        InstalledOptionTable table(p.printer(), p.binding());
        // The checker is built before setup changes the table. The cases therefore rely on it
        // reading the entries when it is asked, not on a copy taken here.
        CapabilityChecker checker(p.binding(), &table);
        DriverDevmode dm = DefaultsOf(p);
        c.setup(table, checker, dm);
        // A failed validation leaves the whole function, so the remaining cases do not run. An
        // assertion that fails inside setup leaves only that lambda, and validation still follows.
        ASSERT_TRUE(checker.ValidateOptionSettings(nullptr, &dm.dm));
        c.check(dm, checker);
    }
}

TEST(OptionSettings, ValidateResetsWhatTheInstalledOptionsNoLongerSupport) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    const Case cases[] = {
        {"punch 2 without a punch unit becomes 0, the staple stays",
         [](InstalledOptionTable& t, CapabilityChecker& c, DriverDevmode& dm) {
             // Clearing the finishers first makes the unit installed next the only one, whatever
             // the table held at the start.
             t.UninstallAll(kOptionFinisher);
             ASSERT_TRUE(c.InstallFinisher(1, FALSE, TRUE));
             // Code 2 is one that finisher 1 lists when its punch unit is present, so the reset
             // comes from the missing unit and not from an unknown code.
             dm.priv.punch = 2;
             dm.priv.staple = 1;
             // 514 is one of the two bins of finisher 1, so it has to stay.
             dm.priv.outputTray = 514;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.punch, 0);
             EXPECT_EQ(dm.priv.staple, 1);
             EXPECT_EQ(dm.priv.outputTray, 514);
             EXPECT_EQ(dm.priv.finisherIndex, 1);
         }},
        {"punch and staple codes the finisher does not list become 0",
         [](InstalledOptionTable& t, CapabilityChecker& c, DriverDevmode& dm) {
             t.UninstallAll(kOptionFinisher);
             ASSERT_TRUE(c.InstallFinisher(1, TRUE, TRUE));
             dm.priv.punch = 1;  // top: listed
             // Finisher 1 lists the staple codes 0 to 6, so 7 is the first value past its range.
             dm.priv.staple = 7;
             dm.priv.outputTray = 1;  // the printer's own tray, not a finisher bin
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.punch, 1);
             EXPECT_EQ(dm.priv.staple, 0);
             EXPECT_EQ(dm.priv.outputTray, 0);
         }},
        {"no finisher: index 99 and staple, punch and output tray 0",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             t.UninstallAll(kOptionFinisher);
             dm.priv.punch = 2;
             dm.priv.staple = 1;
             dm.priv.outputTray = 513;
             // The DEVMODE still names the finisher that was just removed. Validation has to
             // correct the index along with the settings that depend on it.
             dm.priv.finisherIndex = 1;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.finisherIndex, kNoFinisher);
             EXPECT_EQ(dm.priv.punch, 0);
             EXPECT_EQ(dm.priv.staple, 0);
             EXPECT_EQ(dm.priv.outputTray, 0);
         }},
        {"a source whose tray is not installed goes back to automatic selection",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             t.UninstallAll(kOptionTrayUnit);
             // 258 is an optional tray and 257 the standard one. Using both shows that only a
             // source whose tray has gone is changed.
             dm.dm.dmDefaultSource = 258;
             dm.priv.frontCoverSource = 258;
             dm.priv.backCoverSource = 257;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.dm.dmDefaultSource, 7);
             // The front cover source is expected to change only if the model has this feature
             // bit. Without it the case makes no statement about the field.
             if (dm.priv.modelFeatures1 & 0x400000) {
                 EXPECT_EQ(dm.priv.frontCoverSource, 7);
             }
             EXPECT_EQ(dm.priv.backCoverSource, 257);  // a standard source
         }},
        {"the printer's change-paper-tray setting is recorded",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             // The case depends on this feature bit, so it stops here if the sample model lacks
             // it.
             ASSERT_TRUE(dm.priv.modelFeatures2 & 0x8000000);
             // The table and the DEVMODE start with different values, which shows the direction of
             // the copy: the table's setting wins.
             t.changePaperTray = 0;
             dm.priv.changePaperTray = 1;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.changePaperTray, 0);
         }},
        {"installed trays are counted",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             t.UninstallAll(kOptionTrayUnit);
             // Two entries are installed, so the recorded count must be 2. Source 258 is backed by
             // a tray again and stays, unlike in the case with no tray units.
             Install(t, kOptionTrayUnit, 1);
             Install(t, kOptionTrayUnit, 2);
             dm.dm.dmDefaultSource = 258;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.trayCount, 2);
             EXPECT_EQ(dm.dm.dmDefaultSource, 258);
         }},
        {"the copy-control byte has 0x4: printer copies and the disk size stay",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             Install(t, kOptionHdd, 1);
             dm.priv.driverCopies = 1;
             // 12345 is a marker. If validation recorded the size of the installed disk here, the
             // number would be replaced.
             dm.priv.hddCapacity = 12345;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.driverCopies, 1);
             EXPECT_EQ(dm.priv.hddCapacity, 12345u);
         }},
    };
    RunValidate(p, cases, std::size(cases));
}

TEST(OptionSettings, ValidateFollowsWhatTheModelsOptionsNeed) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // The edited JSON model is used instead of the packed sample, because these cases need options
    // that really depend on a unit.
    BoundPrinter p("lx4535.json", OptionNeeds);
    const Case cases[] = {
        {"manual duplex turns automatic with a newly installed duplex unit",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             Install(t, kOptionDuplex, 1);
             dm.priv.duplexType = 1;
             // duplexUnit holds what the DEVMODE last knew about the unit. The step from 0 to an
             // installed unit is what turns type 1, manual, into type 0, automatic.
             dm.priv.duplexUnit = 0;
         },
         [](const DriverDevmode& dm, CapabilityChecker& c) {
             ASSERT_TRUE(c.CanAutoDuplex());
             EXPECT_EQ(dm.priv.duplexType, 0);
             EXPECT_EQ(dm.priv.duplexUnit, 1);
         }},
        {"manual duplex chosen while the unit was known stays manual",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             Install(t, kOptionDuplex, 1);
             dm.priv.duplexType = 1;
             // The unit was already known here, so type 1 is taken as the user's choice and kept.
             // Setting the type from the installed unit alone would overwrite that choice on each
             // validation.
             dm.priv.duplexUnit = 1;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.duplexType, 1);
             EXPECT_EQ(dm.priv.duplexUnit, 1);
         }},
        {"without a duplex unit automatic duplex becomes manual and duplex printing simplex",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             t.UninstallAll(kOptionDuplex);
             dm.priv.duplexType = 0;
             dm.priv.duplexUnit = 1;
             dm.dm.dmDuplex = DMDUP_VERTICAL;
             // Both bits are set so that the check can tell them apart: falling back to simplex
             // clears only the lowest one, 0x3 to 0x2.
             dm.priv.duplexMarginOn = 0x3;
         },
         [](const DriverDevmode& dm, CapabilityChecker& c) {
             ASSERT_FALSE(c.CanAutoDuplex());
             EXPECT_EQ(dm.priv.duplexType, 1);
             EXPECT_EQ(dm.priv.duplexUnit, 0);
             // Whether duplex printing survives depends on manual duplex. If the model offers it,
             // the user's binding edge stays. If not, the sheet becomes simplex and the margin bit
             // that belongs to duplex goes as well.
             if (c.CanManualDuplex()) {
                 EXPECT_EQ(dm.dm.dmDuplex, DMDUP_VERTICAL);
             } else {
                 EXPECT_EQ(dm.dm.dmDuplex, DMDUP_SIMPLEX);
                 EXPECT_EQ(dm.priv.duplexMarginOn, 0x2u);
             }
         }},
        {"secure mailbox without the hard disk falls back to 0",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             t.UninstallAll(kOptionHdd);
             // This bit tells that the model offers the job type. It is set by hand because
             // validation leaves the job type alone without it, as a later case shows.
             dm.priv.modelFeatures1 |= 0x4000000;
             dm.priv.jobType = JOB_TYPE_SECURE_MAILBOX;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) { EXPECT_EQ(dm.priv.jobType, 0); }},
        {"secure mailbox with the hard disk stays",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             Install(t, kOptionHdd, 1);
             dm.priv.modelFeatures1 |= 0x4000000;
             dm.priv.jobType = JOB_TYPE_SECURE_MAILBOX;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.jobType, JOB_TYPE_SECURE_MAILBOX);
         }},
        {"a job type the model does not offer is left alone",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             t.UninstallAll(kOptionHdd);
             // Clearing the bit takes the job type out of the model's offer. The missing disk then
             // no longer matters, and the value passes through unchanged.
             dm.priv.modelFeatures1 &= ~DWORD{0x4000000};
             dm.priv.jobType = JOB_TYPE_SECURE_MAILBOX;
         },
         [](const DriverDevmode& dm, CapabilityChecker&) {
             EXPECT_EQ(dm.priv.jobType, JOB_TYPE_SECURE_MAILBOX);
         }},
        {"without 0x4 the printer takes the copies back and the disk size is recorded",
         [](InstalledOptionTable& t, CapabilityChecker&, DriverDevmode& dm) {
             Install(t, kOptionHdd, 1);
             dm.priv.driverCopies = 1;
             dm.priv.hddCapacity = 12345;
         },
         [](const DriverDevmode& dm, CapabilityChecker& c) {
             ASSERT_TRUE(c.CanPrinterControlCopies());
             EXPECT_EQ(dm.priv.driverCopies, 0);
             // The expected size is asked from the checker, so the case is not tied to one disk.
             // The next check is needed because two zeros would also be equal.
             EXPECT_EQ(dm.priv.hddCapacity, c.GetHddSize());
             EXPECT_NE(dm.priv.hddCapacity, 0u);
         }},
    };
    RunValidate(p, cases, std::size(cases));
}

// ApplyOptionDefaults sets values from the installed options, where ValidateOptionSettings only
// corrects values that no longer fit. The two differ without a finisher: the defaults leave the
// output tray as it was, while validation sets it to 0.
TEST(OptionSettings, DefaultsFollowTheInstalledOptions) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("lx4535.json", OptionNeeds);
    struct DefaultCase {
        const char* label;
        bool duplexUnit;
        bool finisher;
        WORD wantDuplexType;
        WORD wantOutputTray;
    } cases[] = {
        {"duplex unit and finisher", true, true, 0, 513},
        {"neither", false, false, 1, 77},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        InstalledOptionTable table(p.printer(), p.binding());
        // Both option types are cleared before a case installs what it needs, so the result does
        // not depend on the table's initial state.
        table.UninstallAll(kOptionDuplex);
        table.UninstallAll(kOptionFinisher);
        if (c.duplexUnit) {
            Install(table, kOptionDuplex, 1);
        }
        CapabilityChecker checker(p.binding(), &table);
        if (c.finisher) {
            ASSERT_TRUE(checker.InstallFinisher(1, TRUE, TRUE));
        }
        DriverDevmode dm = DefaultsOf(p);
        // The run stops if the model lacks this bit, so the expectations below are made only for a
        // model that has it.
        ASSERT_TRUE(dm.priv.modelFeatures1 & 0x200);
        // 7 and 77 are markers. The duplex type must be replaced in both cases, to 0 with the unit
        // and 1 without. The 77 must become 513 with the finisher and stay without it.
        dm.priv.duplexType = 7;
        dm.priv.outputTray = 77;
        ASSERT_TRUE(checker.ApplyOptionDefaults(&dm.dm));
        EXPECT_EQ(dm.priv.duplexType, c.wantDuplexType);
        EXPECT_EQ(dm.priv.outputTray, c.wantOutputTray);
        if (dm.priv.modelFeatures1 & 0x8000) {
            // The two settings are opposites: when the printer can make the copies, the driver
            // must not, so driverCopies is 0.
            EXPECT_EQ(dm.priv.driverCopies, checker.CanPrinterControlCopies() ? 0 : 1);
        }
    }

    InstalledOptionTable table(p.printer(), p.binding());
    CapabilityChecker checker(p.binding(), &table);
    // Missing input is refused with FALSE: a null DEVMODE for both methods, and further down a
    // checker that was built without an option table.
    EXPECT_FALSE(checker.ApplyOptionDefaults(nullptr));
    EXPECT_FALSE(checker.ValidateOptionSettings(nullptr, nullptr));
    CapabilityChecker bare(p.binding(), nullptr);
    DriverDevmode dm = DefaultsOf(p);
    EXPECT_FALSE(bare.ApplyOptionDefaults(&dm.dm));
}

}  // namespace
}  // namespace uispec
