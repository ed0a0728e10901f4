// The installed options from the printer's bidirectional configuration,
// through the stand-in device-option library answering for a simulated
// printer with the sample models' schema files: the whole read at printer
// initialisation, one changed item at a configuration change, and the
// optional tray count they both end in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "uispec/src/bidi_config.h"
#include "uispec/src/device_config.h"
#include "uispec/tests/outside_printer.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/testing.h"

namespace uispec::test {
namespace bidi_config_test {

using Json = nlohmann::json;

const std::string kItem = "\\Printer.WXTDeviceOptions.";
// The names below are built from kItem at program start, in the order of their definitions, so
// kItem has to stay above them. They serve both as keys of the JSON answers and as the query
// strings expected in the call log.
const std::string kName = kItem + "General.DeviceName001:Name";
const std::string kMemory = kItem + "Memory:Size";
const std::string kDuplex = kItem + "DuplexUnit:Installed";
const std::string kHdd = kItem + "HardDisk:Installed";
const std::string kStaple = kItem + "OutputBin.Staple:Installed";
const std::string kPunch = kItem + "OutputBin.Punch:Installed";
const std::string kFinishers = kItem + "OutputBin.Finisher001:Name";
const std::string kLargeCapacity = kItem + "InputBin.LargeCapacity:Installed";
const std::string kTray2 = kItem + "InputBin.Tray2:Installed";
const std::string kTray3 = kItem + "InputBin.Tray3:Installed";

// Ids of the tray units' table entries. Trays returns their states in this order, so {1, 0, 1}
// reads as tray 2 on, tray 3 off, large capacity on.
constexpr SHORT kTray2Id = 258, kTray3Id = 259, kLargeCapacityId = 260;

// A fully equipped LX Series printer as its device-option library reports it.
Json FullSchema() {
    // Memory is in kilobytes: 786432 / 1024 = 768 MB. Tray 2 answers 1 and tray 3 answers 0, so a
    // result that follows both differs from one that installs every unit. A case may set one field
    // of an item, which keeps the others, or assign a new object, which drops the "value" or
    // "strings" given here.
    return {{kName, {{"strings", {"Orvane LX Series"}}}},
            {kMemory, {{"number", 786432}}},
            {kDuplex, {{"value", 1}}},
            {kHdd, {{"value", 1}}},
            {kStaple, {{"value", 1}}},
            {kPunch, {{"value", 1}}},
            {kFinishers, {{"strings", {"Finisher F1"}}}},
            {kLargeCapacity, {{"value", 1}}},
            {kTray2, {{"value", 1}}},
            {kTray3, {{"value", 0}}}};
}

Json Printer(const Json& schema, const Json& more = Json::object()) {
    Json printer = {{"schema", schema}};
    // The extra keys, "lie" or "changes" in these tests, go beside "schema" in the printer's
    // object. A key named "schema" would replace the answers passed in.
    for (auto& [k, v] : more.items()) printer[k] = v;
    return {{"printers", {{"Office Printer", printer}}}};
}

DWORD Installed(const InstalledOptionTable& t, SHORT type, SHORT id) {
    // A missing entry gives a number that no test expects, so it cannot pass for an entry that is
    // there and switched off, which is 0.
    const InstalledOptionEntry* e = t.FindEntry(type, id);
    return e ? e->installed : 0xDEADu;
}
std::vector<DWORD> States(const InstalledOptionTable& t) {
    // The values are copied in table order, so two snapshots of the same table show a change in
    // any entry, including those a case does not think of.
    std::vector<DWORD> s;
    for (DWORD i = 0; i < t.count; ++i) s.push_back(t.entries[i].installed);
    return s;
}
// Every entry off, so that what the device installs shows.
void Clear(InstalledOptionTable& t) {
    // The no-finisher entry is cleared too: a 1 found there later was set by the code under test
    // and was not left over from the table's construction.
    for (DWORD i = 0; i < t.count; ++i) t.entries[i].installed = 0;
}
std::vector<DWORD> Trays(const InstalledOptionTable& t) {
    return {Installed(t, kOptionTrayUnit, kTray2Id), Installed(t, kOptionTrayUnit, kTray3Id),
            Installed(t, kOptionTrayUnit, kLargeCapacityId)};
}

TEST(SetOptionalTrayCount, ModesOverTheSampleUnits) {
    // The sample's units in table order: tray 2, tray 3, the large-capacity
    // unit (no number: the count never touches it).
    BoundPrinter p("LX4535.SPC");
    // The modes differ in what they leave alone. From {0, 1, 1} with a count of 1, uninstalling
    // after the first gives {0, 0, 1}, as it does not switch tray 2 on, while the exact mode gives
    // {1, 0, 1}. A count of 5 stops at the two numbered units, and -3 acts like 0. Modes outside
    // the three named ones leave the table as it was.
    struct Case {
        const char* label;
        std::vector<DWORD> before;
        int mode, n;
        std::vector<DWORD> after;
    } cases[] = {
        {"install the first", {0, 0, 0}, kTraysInstallFirst, 1, {1, 0, 0}},
        {"install first: the rest stays", {0, 1, 1}, kTraysInstallFirst, 1, {1, 1, 1}},
        {"install both: large capacity untouched", {0, 0, 0}, kTraysInstallFirst, 2, {1, 1, 0}},
        {"uninstall after the first", {0, 1, 1}, kTraysUninstallAfter, 1, {0, 0, 1}},
        {"uninstall after none", {1, 1, 0}, kTraysUninstallAfter, 0, {0, 0, 0}},
        {"exactly one", {0, 1, 1}, kTraysExactly, 1, {1, 0, 1}},
        {"exactly more than there are", {0, 0, 0}, kTraysExactly, 5, {1, 1, 0}},
        {"exactly a negative count", {1, 1, 1}, kTraysExactly, -3, {0, 0, 1}},
        {"unknown mode 0", {0, 1, 0}, 0, 2, {0, 1, 0}},
        {"unknown mode 4", {0, 1, 0}, 4, 2, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new table for each case, with its three tray entries set explicitly, keeps one case's
        // result from becoming the start of the next.
        InstalledOptionTable table(nullptr, p.binding());
        table.FindEntry(kOptionTrayUnit, kTray2Id)->installed = c.before[0];
        table.FindEntry(kOptionTrayUnit, kTray3Id)->installed = c.before[1];
        table.FindEntry(kOptionTrayUnit, kLargeCapacityId)->installed = c.before[2];
        table.SetOptionalTrayCount(c.mode, c.n);
        EXPECT_EQ(Trays(table), c.after);
    }
}

TEST(IsVistaOrLater, BySystem) {
    // Vista is the lowest system that must answer TRUE. XP is the nearest one below it, NT 5.1
    // against 6.0, and Windows 98 checks the older, separate family.
    struct Case {
        winplat::test::Os os;
        BOOL result;
    } cases[] = {
        {winplat::test::Os::Vista, TRUE},
        {winplat::test::Os::WinXP, FALSE},
        {winplat::test::Os::Win98, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.os));
        winplat::test::ScopedSandbox box;
        winplat::test::SetOs(c.os);
        EXPECT_EQ(IsVistaOrLater(), c.result);
    }
}

TEST(ReadBidiConfiguration, FullDevice) {
    BoundPrinter p("LX4535.SPC");
    // The answers go to the sandbox of p, and the setting that names the file is applied while
    // that sandbox is in force, so the device has to be created after the printer.
    OutsidePrinter device(p.sandbox().box().root(), Printer(FullSchema()));
    InstalledOptionTable table(nullptr, p.binding());
    Clear(table);
    ASSERT_EQ(ReadBidiConfiguration(p.binding(), u"Office Printer", &table, u"LPT1:"), 0);
    // 768 MB: the 256 MB base and the 512 MB module.
    EXPECT_EQ(Installed(table, kOptionMemory, 1), 0u);
    // 786432 KB are 768 MB. Less the 256 MB base, 512 MB remain, which is the second module alone;
    // the first one, 256 MB, stays off.
    EXPECT_EQ(Installed(table, kOptionMemory, 2), 1u);
    EXPECT_EQ(table.GetNthEntry(kOptionDuplex, 1)->installed, 1u);
    EXPECT_EQ(table.GetNthEntry(kOptionHdd, 1)->installed, 1u);
    // One value holds the finisher and its units: 1 for the finisher itself, found by its name
    // "Finisher F1", and a flag each for the punch and the stapler, which come from their own
    // items.
    EXPECT_EQ(Installed(table, kOptionFinisher, 1), 1u | kFinisherPunch | kFinisherStaple);
    EXPECT_EQ(Installed(table, kOptionFinisher, kNoFinisherId), 0u);
    // Tray 2 reported, tray 3 not: the first unit; the large-capacity unit by
    // its own item.
    EXPECT_EQ(Trays(table), (std::vector<DWORD>{1, 0, 1}));
    // Every section of the schema file was asked, in file order, after the
    // device's name.
    std::vector<std::string> asked;
    // A string item is asked twice, first for its size and then with a buffer. Leaving out the
    // calls with a buffer counts each question once, so the list shows the order of the questions
    // and not the number of calls.
    for (const Json& call : device.Calls())
        if (call.value("export", "") == "GetOptionInfoFromSchema" &&
            !call["request"].value("buffer", false))
            asked.push_back(call["request"].value("query", ""));
    // The name stands twice: once for the check that the device is this model, and once because it
    // is also the first section of the schema file.
    const std::vector<std::string> expected = {kName,          kName,   kMemory, kDuplex,
                                               kHdd,           kStaple, kPunch,  kFinishers,
                                               kLargeCapacity, kTray2,  kTray3};
    EXPECT_EQ(asked, expected);
}

// Nothing changes unless the device says it is this model, and answers the
// library cannot give change nothing either.
TEST(ReadBidiConfiguration, DevicesThatChangeNothing) {
    // The result tells two kinds of nothing apart. It is -1 when the device cannot be identified,
    // be it by a wrong name, a failed query or an impossible string count. It is 0 when the name
    // fits but no item has a usable answer. The table must be the same in both.
    struct Case {
        const char* label;
        Json answers;
        int result;
    } cases[] = {
        {"a foreign device name", Printer([] {
             Json s = FullSchema();
             s[kName]["strings"] = {"Other 9000"};
             return s;
         }()),
         -1},
        {"another printer's answers",
         Json{{"printers", {{"Back Office", {{"schema", FullSchema()}}}}}}, -1},
        {"no answers file entry at all", Json::object(), -1},
        {"the name query fails", Printer([] {
             Json s = FullSchema();
             s[kName]["fails"] = 1;
             return s;
         }()),
         -1},
        {"a name list of 100,000 strings", Printer(FullSchema(), {{"lie", {{"number", 100000}}}}),
         -1},
        {"every item of another type", Printer([] {
             Json s = FullSchema();
             // The name keeps its type, so the identity check still passes. With the name changed
             // as well, the case would end at -1 and would not show how items of an unexpected
             // type are passed over.
             for (auto& [k, v] : s.items())
                 if (k != kName) v["type"] = 30;
             return s;
         }()),
         0},
    };
    BoundPrinter p("LX4535.SPC");
    OutsidePrinter device(p.sandbox().box().root(), Json::object());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        device.Set(c.answers);
        device.ClearCalls();
        InstalledOptionTable table(nullptr, p.binding());
        // The table is not cleared here. Comparing it with its state after construction shows an
        // entry that was wrongly removed as well as one wrongly installed.
        const std::vector<DWORD> before = States(table);
        EXPECT_EQ(ReadBidiConfiguration(p.binding(), u"Office Printer", &table, u"LPT1:"),
                  c.result);
        EXPECT_EQ(States(table), before);
    }
    InstalledOptionTable table(nullptr, p.binding());
    // The model, the table and the printer name are each required; a null for any of them gives
    // -1.
    EXPECT_EQ(ReadBidiConfiguration(nullptr, u"Office Printer", &table, u"LPT1:"), -1);
    EXPECT_EQ(ReadBidiConfiguration(p.binding(), u"Office Printer", nullptr, u"LPT1:"), -1);
    EXPECT_EQ(ReadBidiConfiguration(p.binding(), nullptr, &table, u"LPT1:"), -1);
}

TEST(ReadBidiConfiguration, AnswersOfEachKind) {
    // Each edit starts from FullSchema and each table starts cleared. Items that a case does not
    // touch still answer: with no tray installed, the large-capacity unit is still on through its
    // own item.
    struct Case {
        const char* label;
        std::function<void(Json&)> edit;
        std::function<void(const InstalledOptionTable&)> check;
    } cases[] = {
        {"trays 2, 3 and 4 by level: the top installed one counts",
         [](Json& s) {
             s[kTray2]["value"] = 1;
             s[kTray3]["value"] = 0;
             // The large-capacity item, answered as tray 4.
             s[kLargeCapacity] = {{"type", 24}, {"value", 1}};
         },
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(Trays(t), (std::vector<DWORD>{1, 1, 0}));
         }},
        {"no tray installed", [](Json& s) { s[kTray2]["value"] = 0; },
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(Trays(t), (std::vector<DWORD>{0, 0, 1}));
         }},
        // The tray items of the schema file fail here: answered, they would
        // decide the units after the count.
        {"a tray count less the manual feed and the standard tray",
         [](Json& s) {
             s[kTray2] = {{"fails", 1}};
             s[kTray3] = {{"fails", 1}};
             // A count of 3 includes the manual feed and the standard tray, so 3 - 2 = 1 optional
             // tray is left, and the first unit goes on.
             s[kLargeCapacity] = {{"type", 8}, {"number", 3}};
         },
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(Trays(t), (std::vector<DWORD>{1, 0, 0}));
         }},
        {"a tray count of 0 is no answer",
         [](Json& s) {
             s[kTray2] = {{"fails", 1}};
             s[kTray3] = {{"fails", 1}};
             s[kLargeCapacity] = {{"type", 8}, {"number", 0}};
         },
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(Trays(t), (std::vector<DWORD>{0, 0, 0}));
         }},
        {"memory above the standard: the model's largest total",
         [](Json& s) {
             s[kMemory] = {{"type", 12}, {"number", 4000000}};
         },
         [](const InstalledOptionTable& t) {
             // 4000000 KB is more than the base and both modules together, 256 + 256 + 512 = 1024
             // MB. No combination matches it exactly, so the largest one is taken and both entries
             // go on.
             EXPECT_EQ(Installed(t, kOptionMemory, 1), 1u);
             EXPECT_EQ(Installed(t, kOptionMemory, 2), 1u);
         }},
        {"memory not above the standard",
         [](Json& s) {
             s[kMemory] = {{"type", 12}, {"number", 1024}};
         },
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(Installed(t, kOptionMemory, 1), 0u);
             EXPECT_EQ(Installed(t, kOptionMemory, 2), 0u);
         }},
        {"a disk by its size",
         [](Json& s) {
             s[kHdd] = {{"type", 13}, {"number", 40}};
         },
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(t.GetNthEntry(kOptionHdd, 1)->installed, 1u);
         }},
        {"a huge value is installed, nothing more", [](Json& s) { s[kDuplex]["value"] = 0x30001; },
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(t.GetNthEntry(kOptionDuplex, 1)->installed, 1u);
         }},
        {"an unknown finisher name: the no-finisher entry",
         [](Json& s) { s[kFinishers]["strings"] = {"Finisher F9"}; },
         [](const InstalledOptionTable& t) {
             // The stapler and punch items still answer 1, but with no finisher found they have no
             // entry to be set in.
             EXPECT_EQ(Installed(t, kOptionFinisher, 1), 0u);
             EXPECT_EQ(Installed(t, kOptionFinisher, kNoFinisherId), 1u);
         }},
        {"no finisher names: none installed",
         [](Json& s) {
             s[kFinishers] = {{"number", 0}};
         },
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(Installed(t, kOptionFinisher, 1), 0u);
             EXPECT_EQ(Installed(t, kOptionFinisher, kNoFinisherId), 1u);
         }},
        {"the first numbered finisher",
         [](Json& s) {
             s[kFinishers] = {{"fails", 1}};
             s[kStaple] = {{"type", 41}, {"value", 1}};
         },
         [](const InstalledOptionTable& t) {
             // A finisher reported by number gets a plain 1. The punch item still answers 1 here,
             // yet no punch flag is added, unlike for a finisher found by its name.
             EXPECT_EQ(Installed(t, kOptionFinisher, 1), 1u);
             EXPECT_EQ(Installed(t, kOptionFinisher, kNoFinisherId), 0u);
         }},
        {"a second numbered finisher the model lacks",
         [](Json& s) {
             s[kFinishers] = {{"fails", 1}};
             s[kStaple] = {{"type", 42}, {"value", 1}};
         },
         [](const InstalledOptionTable& t) {
             // A number the model has no finisher for is not the same as no finisher: the
             // no-finisher entry stays 0 as well.
             EXPECT_EQ(Installed(t, kOptionFinisher, 1), 0u);
             EXPECT_EQ(Installed(t, kOptionFinisher, kNoFinisherId), 0u);
         }},
    };
    BoundPrinter p("LX4535.SPC");
    OutsidePrinter device(p.sandbox().box().root(), Json::object());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Json schema = FullSchema();
        c.edit(schema);
        device.Set(Printer(schema));
        device.ClearCalls();
        InstalledOptionTable table(nullptr, p.binding());
        Clear(table);
        ASSERT_EQ(ReadBidiConfiguration(p.binding(), u"Office Printer", &table, u"LPT1:"), 0);
        c.check(table);
    }
}

// A finisher whose punch and stapler are left to the device (the LXC4530's):
// a unit the device answers for follows the answer; one whose query fails
// keeps what the table said for the same finisher, and is absent otherwise.
TEST(ReadBidiConfiguration, AUnitTheDeviceCannotAnswerForKeepsItsState) {
    // The full value of a finisher with both units. The cases trace single flags: from this value,
    // a failed staple query and a punch answer of 0 leave 1 | kFinisherStaple, as the stapler is
    // kept and the punch follows its answer.
    const DWORD both = 1 | kFinisherPunch | kFinisherStaple;
    struct Case {
        const char* label;
        std::function<void(Json&)> edit;
        DWORD before, after;  // the finisher's entry
    } cases[] = {
        {"both answered", [](Json&) {}, 1, both},
        {"both answered as absent",
         [](Json& s) {
             s[kStaple]["value"] = 0;
             s[kPunch]["value"] = 0;
         },
         both, 1},
        {"the staple query fails: the stapler stays",
         [](Json& s) {
             s[kStaple] = {{"fails", 1}};
             s[kPunch]["value"] = 0;
         },
         both, 1 | kFinisherStaple},
        {"the punch query fails: the punch stays",
         [](Json& s) {
             s[kPunch] = {{"fails", 1}};
         },
         1 | kFinisherPunch, both},
        {"both fail on a finisher without units",
         [](Json& s) {
             s[kStaple] = {{"fails", 1}};
             s[kPunch] = {{"fails", 1}};
         },
         1, 1},
        {"both fail, no finisher before",
         [](Json& s) {
             s[kStaple] = {{"fails", 1}};
             s[kPunch] = {{"fails", 1}};
         },
         0, 1},
    };
    BoundPrinter p("LXC4530.SPC");
    OutsidePrinter device(p.sandbox().box().root(), Json::object());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Json schema = FullSchema();
        c.edit(schema);
        device.Set(Printer(schema));
        device.ClearCalls();
        InstalledOptionTable table(nullptr, p.binding());
        Clear(table);
        table.FindEntry(kOptionFinisher, 1)->installed = c.before;
        // The no-finisher entry is the opposite of the finisher's, so the table starts in a state
        // a real one can have. In the last case it starts at 1 and has to be taken back to 0 once
        // "Finisher F1" is reported.
        table.FindEntry(kOptionFinisher, kNoFinisherId)->installed = c.before ? 0 : 1;
        ASSERT_EQ(ReadBidiConfiguration(p.binding(), u"Office Printer", &table, u"LPT1:"), 0);
        EXPECT_EQ(Installed(table, kOptionFinisher, 1), c.after);
        EXPECT_EQ(Installed(table, kOptionFinisher, kNoFinisherId), 0u);
    }
}

// Strings that fill their 64 characters, and a second answer counting more
// strings than the buffer the first one sized, are read within the buffer.
TEST(ReadBidiConfiguration, LyingStringAnswersStayInTheirBuffers) {
    // The two lies fail in different ways. Without a NUL the padded device name is still accepted,
    // but the padded finisher name matches no record, so the finisher's entry is 0. With a second
    // count of 5000 the strings themselves are good, and the finisher is found with both units.
    struct Case {
        const char* label;
        Json lie;
        DWORD finisher;
    } cases[] = {
        // "Orvane LX SeriesXXX..." still names the family; "Finisher F1XXX..."
        // no finisher.
        {"strings without their NUL", {{"noNul", 1}}, 0},
        {"a second count past the buffer",
         {{"secondNumber", 5000}},
         1u | kFinisherPunch | kFinisherStaple},
    };
    BoundPrinter p("LX4535.SPC");
    OutsidePrinter device(p.sandbox().box().root(), Json::object());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Json schema = FullSchema();
        schema[kName]["strings"] = {"Orvane LX Series", "second"};
        device.Set(Printer(schema, {{"lie", c.lie}}));
        device.ClearCalls();
        InstalledOptionTable table(nullptr, p.binding());
        Clear(table);
        ASSERT_EQ(ReadBidiConfiguration(p.binding(), u"Office Printer", &table, u"LPT1:"), 0);
        EXPECT_EQ(Installed(table, kOptionFinisher, 1), c.finisher);
    }
}

// One changed item.
struct Change {
    // One case for RunChange. A null `before` leaves the table as constructed, and a null `check`
    // demands that no entry changes. `schema` answers the further questions a change leads to,
    // such as the device's name or the punch, while `change` answers for the changed item itself.
    const char* label;
    std::function<void(modelc::Json&)> model;  // null: the sample
    std::function<void(InstalledOptionTable&)> before;
    Json schema;
    Json change;  // the item the change names, with its own answers
    BOOL result;
    std::function<void(const InstalledOptionTable&)> check;
};

void RunChange(BoundPrinter* p, const Change& c) {
    SCOPED_TRACE(c.label);
    OutsidePrinter device(p->sandbox().box().root(), Printer(c.schema, {{"changes", {c.change}}}));
    // Cases on the sample printer share one sandbox and so one call log. Without this, a call
    // logged by an earlier case would satisfy the check for the event's argument below.
    device.ClearCalls();
    InstalledOptionTable table(nullptr, p->binding());
    if (c.before) c.before(table);
    const std::vector<DWORD> before = States(table);
    EXPECT_EQ(
        ApplyBidiConfigurationChange(0x1234, p->binding(), u"Office Printer", &table, u"LPT1:"),
        c.result);
    if (c.check)
        c.check(table);
    else
        EXPECT_EQ(States(table), before);
    // The event's argument reaches the library unchanged.
    bool passed = false;
    for (const Json& call : device.Calls())
        if (call.value("export", "") == "GetOptionInfo")
            passed = passed || call["request"].value("item", 0) == 0x1234;
    // This holds for every case, also those that change nothing or return FALSE: the changed item
    // is asked for before its answer can be judged.
    EXPECT_TRUE(passed);
}

// The cases on the sample model share one printer; a changed model gets one
// of its own (a printer's sandbox is the process's while it lives).
template <size_t N>
void RunChanges(const Change (&cases)[N]) {
    {
        // The inner block ends this printer, and its sandbox with it, before the second loop
        // creates printers of its own.
        BoundPrinter sample("LX4535.SPC");
        for (const Change& c : cases)
            if (!c.model) RunChange(&sample, c);
    }
    for (const Change& c : cases) {
        if (!c.model) continue;
        BoundPrinter own("lx4535.json", c.model);
        RunChange(&own, c);
    }
}

TEST(ApplyBidiConfigurationChange, TrayLevels) {
    auto trays = [](std::vector<DWORD> s) {
        // The state list is captured by value because the returned function runs later, in
        // RunChange, when the parameter s no longer exists.
        return [=](InstalledOptionTable& t) {
            t.FindEntry(kOptionTrayUnit, kTray2Id)->installed = s[0];
            t.FindEntry(kOptionTrayUnit, kTray3Id)->installed = s[1];
            t.FindEntry(kOptionTrayUnit, kLargeCapacityId)->installed = s[2];
        };
    };
    auto expect = [](std::vector<DWORD> s) {
        return [=](const InstalledOptionTable& t) { EXPECT_EQ(Trays(t), s); };
    };
    // A single tray item tells about its neighbours in one direction. Tray 3 on means trays 2 and
    // 3 are there; tray 3 off removes the units after the first and says nothing of the first. So
    // {0, 1, 1} becomes {0, 0, 1}: tray 2 stays off, although FullSchema answers 1 for it.
    const Change cases[] = {
        {"tray 3 not installed: the units after the first go, the first stays",
         nullptr,
         trays({0, 1, 1}),
         FullSchema(),
         {{"query", kTray3}, {"value", 0}},
         TRUE,
         expect({0, 0, 1})},
        {"tray 3 installed: the first two",
         nullptr,
         trays({0, 0, 0}),
         FullSchema(),
         {{"query", kTray3}, {"value", 1}},
         TRUE,
         expect({1, 1, 0})},
        {"tray 2 not installed: none",
         nullptr,
         trays({1, 1, 1}),
         FullSchema(),
         {{"query", kTray2}, {"value", 0}},
         TRUE,
         expect({0, 0, 1})},
        {"the large-capacity unit",
         nullptr,
         trays({0, 0, 0}),
         FullSchema(),
         {{"query", kLargeCapacity}, {"value", 1}},
         TRUE,
         expect({0, 0, 1})},
    };
    RunChanges(cases);
}

TEST(ApplyBidiConfigurationChange, Finishers) {
    // With this rule at 0 the punch of the model's second finisher record is left to the device,
    // so the entry's punch flag follows the answer to the punch item.
    auto punchRule0 = [](modelc::Json& m) { m["finishers"][1]["list1Rule"] = 0; };
    // A plain finisher (no punch, no stapler) beside the sample's.
    auto withPlain = [](modelc::Json& m) {
        // The copy needs its own id, value and name to count as a separate finisher. Id 2 is the
        // one the cases look up in the table.
        modelc::Json plain = m["finishers"][0];
        plain["id"] = 2;
        plain["value"] = 4002;
        plain["name"] = "Plain Tray";
        m["finishers"].push_back(plain);
    };
    auto finisher = [](DWORD f1, DWORD none) {
        return [=](const InstalledOptionTable& t) {
            EXPECT_EQ(Installed(t, kOptionFinisher, 1), f1);
            EXPECT_EQ(Installed(t, kOptionFinisher, kNoFinisherId), none);
        };
    };
    const Change cases[] = {
        {"punch installed on a finisher whose punch depends on the device",
         punchRule0,
         nullptr,
         FullSchema(),
         {{"query", kPunch}, {"value", 1}},
         TRUE,
         finisher(1 | kFinisherPunch | kFinisherStaple, 0)},
        {"punch removed",
         punchRule0,
         nullptr,
         FullSchema(),
         {{"query", kPunch}, {"value", 0}},
         TRUE,
         finisher(1 | kFinisherStaple, 0)},
        {"punch asked when the staple changes",
         punchRule0,
         nullptr,
         [] {
             Json s = FullSchema();
             s[kPunch]["value"] = 0;
             return s;
         }(),
         {{"query", kStaple}, {"value", 1}},
         TRUE,
         finisher(1 | kFinisherStaple, 0)},
        {"the punch query fails: the finisher stays as it was",
         punchRule0,
         [](InstalledOptionTable& t) { t.FindEntry(kOptionFinisher, 1)->installed = 1; },
         [] {
             Json s = FullSchema();
             // The change reports a stapler, yet the entry keeps its plain 1: when the punch
             // cannot be asked, the whole finisher entry is left alone and the stapler flag is not
             // added either.
             s[kPunch]["fails"] = 1;
             return s;
         }(),
         {{"query", kStaple}, {"value", 1}},
         TRUE,
         finisher(1, 0)},
        {"no finisher names: every finisher goes, the no-finisher entry comes",
         nullptr,
         [](InstalledOptionTable& t) { t.FindEntry(kOptionFinisher, 1)->installed = 1; },
         FullSchema(),
         {{"query", kFinishers}, {"number", 0}},
         TRUE,
         finisher(0, 1)},
        {"no finisher names with the plain finisher installed before",
         withPlain,
         [](InstalledOptionTable& t) {
             t.FindEntry(kOptionFinisher, 1)->installed = 1;
             t.FindEntry(kOptionFinisher, 2)->installed = 1;
         },
         FullSchema(),
         {{"query", kFinishers}, {"number", 0}},
         TRUE,
         [](const InstalledOptionTable& t) {
             // An empty name list removes finisher 1 but not the plain finisher. As that one is
             // still on, the no-finisher entry is 0, unlike in the case before.
             EXPECT_EQ(Installed(t, kOptionFinisher, 1), 0u);
             EXPECT_EQ(Installed(t, kOptionFinisher, 2), 1u);
             EXPECT_EQ(Installed(t, kOptionFinisher, kNoFinisherId), 0u);
         }},
        {"the plain finisher installed",
         withPlain,
         nullptr,
         [] {
             Json s = FullSchema();
             // Without the names item no named finisher is reported, and the plain one is
             // installed. The next case sends the same change with the names left in, and there
             // "Finisher F1" takes its place.
             s.erase(kFinishers);
             return s;
         }(),
         {{"query", kStaple}, {"type", 11}, {"value", 1}},
         TRUE,
         [](const InstalledOptionTable& t) {
             EXPECT_EQ(Installed(t, kOptionFinisher, 2), 1u);
             EXPECT_EQ(Installed(t, kOptionFinisher, kNoFinisherId), 0u);
         }},
        {"the plain finisher gives way to a named one",
         withPlain,
         nullptr,
         FullSchema(),
         {{"query", kStaple}, {"type", 11}, {"value", 1}},
         TRUE,
         [](const InstalledOptionTable& t) { EXPECT_EQ(Installed(t, kOptionFinisher, 2), 0u); }},
        {"a name no record carries changes nothing",
         nullptr,
         nullptr,
         [] {
             Json s = FullSchema();
             // The whole read answers such a name with the no-finisher entry; a single change
             // leaves the finishers as they are.
             s[kFinishers]["strings"] = {"Finisher F9"};
             return s;
         }(),
         {{"query", kFinishers}, {"strings", {"Finisher F9"}}},
         TRUE,
         nullptr},
    };
    RunChanges(cases);
}

TEST(ApplyBidiConfigurationChange, ItemsThatChangeNothingOrEverything) {
    // The result says whether the item could be read, not whether the table changed. An item of an
    // unused type or a foreign device name gives TRUE with the table untouched; a failed query or
    // an item absent from the schema file gives FALSE.
    const Change cases[] = {
        {"an item of another type",
         nullptr,
         nullptr,
         FullSchema(),
         {{"query", kDuplex}, {"type", 30}, {"value", 1}},
         TRUE,
         nullptr},
        {"a foreign device name",
         nullptr,
         nullptr,
         [] {
             Json s = FullSchema();
             s[kName]["strings"] = {"Other 9000"};
             return s;
         }(),
         {{"query", kDuplex}, {"value", 1}},
         TRUE,
         nullptr},
        {"a new device name of another model",
         nullptr,
         nullptr,
         FullSchema(),
         {{"query", kName}, {"strings", {"Other 9000"}}},
         TRUE,
         nullptr},
        {"the item cannot be read",
         nullptr,
         nullptr,
         FullSchema(),
         {{"query", kDuplex}, {"fails", 1}},
         FALSE,
         nullptr},
        {"an item the schema file lacks",
         nullptr,
         nullptr,
         FullSchema(),
         {{"query", kItem + "Unknown:Installed"}, {"value", 1}},
         FALSE,
         nullptr},
        {"a new device name of this model reads everything",
         nullptr,
         [](InstalledOptionTable& t) { Clear(t); },
         FullSchema(),
         {{"query", kName}, {"strings", {"Orvane LX Series"}}},
         TRUE,
         [](const InstalledOptionTable& t) {
             // A matching device name starts the whole read, so a cleared table ends with the same
             // memory, duplex and tray states as in the full-device test, though just the name was
             // reported as changed.
             EXPECT_EQ(Installed(t, kOptionMemory, 2), 1u);
             EXPECT_EQ(t.GetNthEntry(kOptionDuplex, 1)->installed, 1u);
             EXPECT_EQ(Trays(t), (std::vector<DWORD>{1, 0, 1}));
         }},
        {"memory",
         nullptr,
         [](InstalledOptionTable& t) { Clear(t); },
         FullSchema(),
         {{"query", kMemory}, {"number", 524288}},
         TRUE,
         [](const InstalledOptionTable& t) {
             // 524288 KB are 512 MB: the 256 MB base and the first module of 256 MB, so the second
             // stays off.
             EXPECT_EQ(Installed(t, kOptionMemory, 1), 1u);
             EXPECT_EQ(Installed(t, kOptionMemory, 2), 0u);
         }},
    };
    RunChanges(cases);

    BoundPrinter p("LX4535.SPC");
    OutsidePrinter device(p.sandbox().box().root(),
                          Printer(FullSchema(), {{"changes", {{{"query", kDuplex}}}}}));
    InstalledOptionTable table(nullptr, p.binding());
    // Each round passes null for one of the four pointers in turn: the model, the printer name,
    // the table and the port. The port counts here too.
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(ApplyBidiConfigurationChange(
            1, missing == 0 ? nullptr : p.binding(), missing == 1 ? nullptr : u"Office Printer",
            missing == 2 ? nullptr : &table, missing == 3 ? nullptr : u"LPT1:"));
    }
    // A change is waiting in the answers, so a call would have been logged. A count of 0 shows
    // that the arguments are checked before the library is asked for the item.
    EXPECT_EQ(device.Count("GetOptionInfo"), 0);
}

}  // namespace bidi_config_test
}  // namespace uispec::test
