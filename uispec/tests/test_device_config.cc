// The installed options from the device, through the stand-in status library
// answering for a simulated printer, and from the installer's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uispec/src/device_config.h"
#include "uispec/tests/outside_printer.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec::test {
namespace {

using Json = nlohmann::json;

// A missing entry gives 0xDEAD and not 0, so an expectation of 0 fails when the option does not
// exist at all and cannot pass as "not installed".
DWORD Installed(const InstalledOptionTable& t, SHORT type, SHORT id) {
    const InstalledOptionEntry* e = t.FindEntry(type, id);
    return e ? e->installed : 0xDEADu;
}

// Copies the installed values in table order. Two copies taken from the same table, before and
// after a call, show whether the call changed anything.
std::vector<DWORD> States(const InstalledOptionTable& t) {
    std::vector<DWORD> s;
    for (DWORD i = 0; i < t.count; ++i) s.push_back(t.entries[i].installed);
    return s;
}

// A known index returns 1 and the file name. The unknown indexes 99 and 0 return 0 and leave an
// empty string.
TEST(GetModelModuleName, IndexesOfTheSampleModel) {
    BoundPrinter p("LX4535.SPC");
    struct Case {
        WORD index;
        int result;
        std::u16string name;
    } cases[] = {
        {MODULE_PORT_INFO_LIBRARY, 1, u"OVSTPIA6.DLL"},
        {MODULE_PRECHECK_LIBRARY, 1, u"OVSTPCA6.DLL"},
        {MODULE_DEPT_CODE_LIBRARY, 1, u"OVSTDCA6.DLL"},
        {MODULE_STATUS_MONITOR_LIBRARY, 1, u"OVSTMNA6.DLL"},
        {MODULE_SCHEMA_LIBRARY, 1, u"OVSCHMA6.DLL"},
        {MODULE_SCHEMA_FILE, 1, u"LX4535SC.XML"},
        {99, 0, u""},
        {0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Filled before each call, so an empty name in the result proves that the function cleared
        // the buffer and did not just leave it alone.
        WCHAR out[MAX_PATH] = u"sentinel";
        EXPECT_EQ(GetModelModuleName(out, p.binding(), c.index), c.result);
        EXPECT_EQ(std::u16string(out), c.name);
    }
    // A null model still clears the buffer, so a caller that ignores the result finds no stale
    // name. A null buffer returns 0 and is not written to.
    WCHAR out[MAX_PATH] = u"sentinel";
    EXPECT_EQ(GetModelModuleName(out, nullptr, 1), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(GetModelModuleName(nullptr, p.binding(), 1), 0);
}

// The edited record has a path in its name. It must be refused like a missing record, with 0 and
// an emptied buffer, so that a module name cannot lead to another directory.
TEST(GetModelModuleName, ARecordThatNamesNoBareFileNamesNothing) {
    BoundPrinter p("lx4535.json", [](modelc::Json& m) {
        for (auto& module : m["modules"])
            if (module["kind"] == 29) module["name"] = "..\\%s.DLL";
    });
    WCHAR out[MAX_PATH] = u"sentinel";
    EXPECT_EQ(GetModelModuleName(out, p.binding(), MODULE_DEPT_CODE_LIBRARY), 0);
    EXPECT_EQ(out[0], 0);
}

// A device that answers everything as a fully equipped LX-4500 family member.
Json FullDevice() {
    // Returned by value, so each test can edit its own answers. The memory is in kilobytes: 786432
    // / 1024 = 768 MB. The four tray names include the multi-purpose tray, which is the manual
    // feed and no installable unit.
    return {{"ports",
             {{"LPT1:",
               {{"kind", 3},
                {"address", "192.168.7.21"},
                {"description", "Orvane LX Series"},
                {"spoolerType", 1},
                {"maxTray", 4},
                {"trays", {"Tray 1", "Tray 2", "Tray 3", "Multi-Purpose"}},
                {"hdd", 1},
                {"duplex", 1},
                {"memoryKB", 786432},
                {"punch", 1},
                {"finisher", "Finisher F1"},
                {"maxOutputTray", 1},
                {"outputTrays", {"face down tray"}}}}}}};
}

// Each case spoils one answer and checks three things: the code, whether the table changed, and
// whether the device was asked for its description. Result 1 comes before any such question, while
// 4 and 5 come after it: 4 for the description of another model, 5 for one that is absent or
// empty.
TEST(QueryDeviceConfiguration, ResultCodes) {
    struct Case {
        const char* label;
        std::function<void(Json&)> edit;
        int result;
        bool tableChanges;
        bool descriptionAsked;
    } cases[] = {
        {"answers", [](Json&) {}, 0, true, true},
        {"port kind 4 is not asked", [](Json& j) { j["ports"]["LPT1:"]["kind"] = 4; }, 1, false,
         false},
        {"no port block", [](Json& j) { j["ports"].erase("LPT1:"); }, 1, false, false},
        {"another model", [](Json& j) { j["ports"]["LPT1:"]["description"] = "Other 9000"; }, 4,
         false, true},
        {"no description", [](Json& j) { j["ports"]["LPT1:"].erase("description"); }, 5, false,
         true},
        {"empty description", [](Json& j) { j["ports"]["LPT1:"]["description"] = ""; }, 5, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BoundPrinter p("LX4535.SPC");
        Json answers = FullDevice();
        // The answers are edited before the simulated printer is built from them.
        c.edit(answers);
        OutsidePrinter device(p.sandbox().box().root(), answers);
        InstalledOptionTable table(nullptr, p.binding());
        // Taken before the query, so that the comparison below shows each failing code leaving the
        // table exactly as it was.
        const std::vector<DWORD> before = States(table);
        EXPECT_EQ(QueryDeviceConfiguration(p.binding(), &table, u"LPT1:"), c.result);
        EXPECT_EQ(States(table) != before, c.tableChanges);
        // Counts the calls that reached the library. A port of kind 4, or one without a port
        // block, has to be turned away before the device is asked for anything about itself.
        EXPECT_EQ(device.Count("MPGetSysDescr") > 0, c.descriptionAsked);
    }
}

TEST(QueryDeviceConfiguration, BadArgumentsAndMissingLibrary) {
    BoundPrinter p("LX4535.SPC");
    InstalledOptionTable table(nullptr, p.binding());
    // 87 is ERROR_INVALID_PARAMETER. Each of the three arguments is null in turn, with the other
    // two valid, so each check is seen on its own.
    EXPECT_EQ(QueryDeviceConfiguration(nullptr, &table, u"LPT1:"), 87);
    EXPECT_EQ(QueryDeviceConfiguration(p.binding(), nullptr, u"LPT1:"), 87);
    EXPECT_EQ(QueryDeviceConfiguration(p.binding(), &table, nullptr), 87);

    // No module record for the library: 3.
    BoundPrinter none("lx4535.json", [](modelc::Json& m) {
        auto& modules = m["modules"];
        // erase returns the iterator after the removed record, so the loop steps forward only when
        // it keeps one. Stepping after an erase as well would skip a record.
        for (auto it = modules.begin(); it != modules.end();)
            it = (*it)["kind"] == 27 ? modules.erase(it) : it + 1;
    });
    InstalledOptionTable t2(nullptr, none.binding());
    EXPECT_EQ(QueryDeviceConfiguration(none.binding(), &t2, u"LPT1:"), 3);
}

TEST(QueryDeviceConfiguration, FillsTheTableFromTheDevice) {
    BoundPrinter p("LX4535.SPC");
    OutsidePrinter device(p.sandbox().box().root(), FullDevice());
    InstalledOptionTable table(nullptr, p.binding());
    // Cleared first, so the tray units found installed below can only have been set by the query.
    table.UninstallAll(kOptionTrayUnit);
    // The table is only worth reading after a successful query, so any other code ends the test
    // here.
    ASSERT_EQ(QueryDeviceConfiguration(p.binding(), &table, u"LPT1:"), 0);
    // Four trays less the manual feed: the standard tray and two units; the
    // large-capacity unit, not reported by name, keeps its state.
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 258), 1u);
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 259), 1u);
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 260), 0u);
    // The id is taken from the table's own first duplex entry, so the test does not depend on
    // which id the model gives the unit.
    EXPECT_EQ(Installed(table, kOptionDuplex, table.GetNthEntry(kOptionDuplex, 1)->optionId), 1u);
    EXPECT_EQ(table.GetNthEntry(kOptionHdd, 1)->installed, 1u);
    // 768 MB: the 256 MB base and the 512 MB module.
    EXPECT_EQ(Installed(table, kOptionMemory, 1), 0u);
    EXPECT_EQ(Installed(table, kOptionMemory, 2), 1u);
    // The entry holds the installed mark and the equipment bits together. The simulated answers
    // report a punch but say nothing of a stapler, so the staple bit has to come from the model's
    // rules for this finisher.
    EXPECT_EQ(Installed(table, kOptionFinisher, 1), 1u | kFinisherPunch | kFinisherStaple);
    // The entry for "no finisher" must be off once a real one is recognised, since the two exclude
    // each other.
    EXPECT_EQ(Installed(table, kOptionFinisher, kNoFinisherId), 0u);
    // The device reports one output tray, so the first entry is on and the second stays off.
    EXPECT_EQ(Installed(table, kOptionOutputTray, 1), 1u);
    EXPECT_EQ(Installed(table, kOptionOutputTray, 2), 0u);
}

TEST(QueryDeviceConfiguration, LargeCapacityTrayFoundByName) {
    BoundPrinter p("LX4535.SPC");
    Json answers = FullDevice();
    // Five trays less the manual feed leave four: the standard tray, units 258 and 259, and the
    // large-capacity unit 260.
    answers["ports"]["LPT1:"]["maxTray"] = 5;
    // The large-capacity tray stands in the middle of the list, so it has to be found by its name
    // and not by its position. It must not use up one of the two ordinary units either.
    answers["ports"]["LPT1:"]["trays"] = {"Tray 1", "Tray 2", "LARGE CAPACITY", "Tray 3", "MP"};
    OutsidePrinter device(p.sandbox().box().root(), answers);
    InstalledOptionTable table(nullptr, p.binding());
    ASSERT_EQ(QueryDeviceConfiguration(p.binding(), &table, u"LPT1:"), 0);
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 260), 1u);
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 258), 1u);
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 259), 1u);
}

// A library that lies about what it returned, or leaves names and texts
// without their end, is read within the buffers the driver gave.
TEST(QueryDeviceConfiguration, LyingAnswersStayInTheirBuffers) {
    // Each lie is about a length or a missing terminator. Four of them still end in a successful
    // query; a text length of 65535 leaves no usable description and gives 5, the same code as a
    // missing one.
    struct Case {
        const char* label;
        Json lie;
        int result;
    } cases[] = {
        {"tray bytes past the buffer", {{"trayBytes", 60000}}, 0},
        {"text length larger than the text", {{"textLength", 4000}}, 0},
        {"texts without their NUL", {{"noNul", 1}}, 0},
        {"a text length of 65535", {{"textLength", 65535}}, 5},
        {"an address cut by the block's end", {{"blockSize", 140}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BoundPrinter p("LX4535.SPC");
        Json answers = FullDevice();
        // The lie is added beside the normal answers of the port, so everything else the device
        // says stays valid.
        answers["ports"]["LPT1:"]["lie"] = c.lie;
        // A tray name of 300 characters puts an overlong text in the list in every case, on top of
        // the lie being tested.
        answers["ports"]["LPT1:"]["trays"] = {std::string(300, 'T'), "Tray 2"};
        OutsidePrinter device(p.sandbox().box().root(), answers);
        InstalledOptionTable table(nullptr, p.binding());
        EXPECT_EQ(QueryDeviceConfiguration(p.binding(), &table, u"LPT1:"), c.result);
    }
}

TEST(QueryDeviceConfiguration, DepartmentCounterFromItsLibrary) {
    // Adds option type 63 to the first group of installable options in the description, as the
    // sample model does not offer the counter itself.
    BoundPrinter p("lx4535.json",
                   [](modelc::Json& m) { m["installableOptions"][0].push_back(63); });
    InstalledOptionTable probe(nullptr, p.binding());
    // If the edit yields no counter entry, the lookup of the first one below would have nothing to
    // return, so the test is skipped.
    if (probe.CountEntries(kOptionDeptCounter, -1) == 0)
        GTEST_SKIP() << "the sample description has no department counter entry to edit";
    // Both states are tried, so the entry is seen to follow the library's answer: 1 when the
    // device counts by department and 0 when it does not.
    for (int counting : {0, 1}) {
        SCOPED_TRACE(counting);
        Json answers = FullDevice();
        answers["ports"]["LPT1:"]["department"] = {{"counting", counting}};
        OutsidePrinter device(p.sandbox().box().root(), answers);
        InstalledOptionTable table(nullptr, p.binding());
        ASSERT_EQ(QueryDeviceConfiguration(p.binding(), &table, u"LPT1:"), 0);
        EXPECT_EQ(table.GetNthEntry(kOptionDeptCounter, 1)->installed,
                  static_cast<DWORD>(counting));
    }
}

// The model has 256 MB built in and modules of 256 and 512. For 768, 512 remain and module 2 fits;
// for 1024, 768 remain and both are needed. 300 leaves 44, which no module matches, so the result
// is 0 with nothing installed. 2048 is out of reach: both modules are set, but the result is still
// 0.
TEST(SelectMemoryModulesForSize, SampleModel) {
    BoundPrinter p("LX4535.SPC");
    struct Case {
        DWORD mb;
        int result;
        DWORD m256, m512;
    } cases[] = {
        {768, 1, 0, 1}, {300, 0, 0, 0}, {1024, 1, 1, 1},
        {512, 1, 1, 0}, {256, 1, 0, 0}, {2048, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mb);
        // Each size starts from a new table, so modules chosen for one size are not counted
        // towards the next.
        InstalledOptionTable table(nullptr, p.binding());
        EXPECT_EQ(SelectMemoryModulesForSize(p.binding(), &table, c.mb), c.result);
        EXPECT_EQ(Installed(table, kOptionMemory, 1), c.m256);
        EXPECT_EQ(Installed(table, kOptionMemory, 2), c.m512);
    }
}

TEST(SelectMemoryModulesForSize, CompiledCopies) {
    // Builds an edit that replaces the memory section of the description. The inner lambda copies
    // base and modules, because it is called after this function has returned and its parameters
    // are gone.
    auto memory = [](int base, std::vector<std::pair<int, int>> modules) {
        return [=](modelc::Json& m) {
            m["memory"]["baseMb"] = base;
            modelc::Json list = modelc::Json::array();
            // Ids run from 1 in list order, which is what lets the check below find module i + 1
            // for position i of the wanted list.
            int id = 1;
            for (auto [size, flags] : modules)
                list.push_back({{"id", id}, {"value", size}, {"sizeMb", size}, {"flags", flags}}),
                    ++id;
            m["memory"]["modules"] = list;
        };
    };
    // With 64 MB of base, 192 leaves 128, which module 1 covers alone. With no base, 32 is below
    // every module: the first of the two 64s is set, but the result is 0. A module with flags 2
    // counts as base, so 192 - 64 = 128 adds module 2. Three 64s would make 192, but only two are
    // taken, giving 128 and result 0.
    struct Case {
        const char* label;
        std::function<void(modelc::Json&)> edit;
        DWORD mb;
        int result;
        std::vector<DWORD> installed;  // modules 1..n
    } cases[] = {
        {"192 MB on 64 base: the 128 module", memory(64, {{128, 1}, {64, 1}}), 192, 1, {1, 0}},
        {"smaller than any module: the smallest",
         memory(0, {{128, 1}, {64, 1}, {64, 1}}),
         32,
         0,
         {0, 1, 0}},
        {"built in counts as base", memory(0, {{64, 2}, {128, 1}}), 192, 1, {1, 1}},
        {"two rounds at most", memory(0, {{64, 1}, {64, 1}, {64, 1}}), 192, 0, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BoundPrinter p("lx4535.json", c.edit);
        InstalledOptionTable table(nullptr, p.binding());
        EXPECT_EQ(SelectMemoryModulesForSize(p.binding(), &table, c.mb), c.result);
        // Checks each module, including those that must stay off, so a right total reached with
        // the wrong modules still fails.
        for (size_t i = 0; i < c.installed.size(); ++i)
            EXPECT_EQ(Installed(table, kOptionMemory, static_cast<SHORT>(i + 1)), c.installed[i])
                << "module " << i + 1;
    }
}

// Shared by the tests that read what the installer left in the registry. Write puts the values
// under the key whose name the first test checks, so the code under test finds them where it
// looks.
class InstallerValues : public ::testing::Test {
  protected:
    // Stores only the values it is given, so a value left out is truly absent and not 0. A null
    // finisher writes no name. As in any helper, the ASSERT leaves only this function when the key
    // cannot be created.
    void Write(BoundPrinter& p, const std::vector<std::pair<const char16_t*, DWORD>>& numbers,
               const char16_t* finisher) {
        (void)p;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        for (auto [name, value] : numbers)
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        if (finisher) {
            const std::u16string f(finisher);
            // The size is in bytes and includes the terminating NUL: "Finisher F1" has 11
            // characters, so (11 + 1) * 2 = 24.
            RegSetValueExW(key, u"Finisher Option", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(f.c_str()),
                           static_cast<DWORD>((f.size() + 1) * 2));
        }
        RegCloseKey(key);
    }
    // Wow6432Node is where 64-bit Windows keeps the keys of 32-bit programs under SOFTWARE.
    static constexpr const char16_t* kKey = u"SOFTWARE\\Wow6432Node\\Orvane\\LX Series";
};

TEST_F(InstallerValues, KeyName) {
    BoundPrinter p("LX4535.SPC");
    std::u16string key;
    ASSERT_TRUE(GetInstallerKeyName(p.binding(), &key));
    EXPECT_EQ(key, kKey);
    // The 32-bit target names the key without the Wow6432Node part. The 64-bit target, like the
    // call that names no target, includes it.
    ASSERT_TRUE(GetInstallerKeyName(p.binding(), &key, drv::Target::kX86));
    EXPECT_EQ(key, u"SOFTWARE\\Orvane\\LX Series");
    ASSERT_TRUE(GetInstallerKeyName(p.binding(), &key, drv::Target::kX64));
    EXPECT_EQ(key, kKey);
}

TEST_F(InstallerValues, FinisherByNameAndPunch) {
    // Changes the punch rule of the second finisher in the description, the one these cases look
    // up as finisher 1. The staple rule is the neighbouring list2Rule.
    auto punchRule = [](int rule) {
        return [=](modelc::Json& m) { m["finishers"][1]["list1Rule"] = rule; };
    };
    struct Case {
        const char* label;
        std::function<void(modelc::Json&)> edit;
        // Bit 2, value 4, is the one that reports a punch. It counts only where the model's rule
        // leaves the punch open: with rule 0 it decides, with rule -1 the punch stays off even
        // though the bit is set.
        DWORD options;
        const char16_t* name;
        // The wanted entries of finisher 1 and of "no finisher". A known name sets the first and
        // clears the second; an unknown name does the opposite.
        DWORD f1, none;
        bool optionsWritten = true;
        DWORD before = 0xAA;  // the finisher's entry before the values are read
    } cases[] = {
        {"sample: punch and staple always", [](modelc::Json&) {}, 0, u"Finisher F1",
         1 | kFinisherPunch | kFinisherStaple, 0},
        {"rule 0 with bit 2: punch", punchRule(0), 4, u"Finisher F1",
         1 | kFinisherPunch | kFinisherStaple, 0},
        {"rule 0 without bit 2", punchRule(0), 0, u"Finisher F1", 1 | kFinisherStaple, 0},
        {"rule -1 with bit 2: no punch", punchRule(-1), 4, u"Finisher F1", 1 | kFinisherStaple, 0},
        {"unknown name: entry 99", [](modelc::Json&) {}, 0, u"Finisher F9", 0, 1},
        // The values name no stapler: one the table had stays with the same
        // finisher; a punch left to the device stays when no value names it.
        {"staple rule 0: the stapler the table had stays",
         [](modelc::Json& m) { m["finishers"][1]["list2Rule"] = 0; }, 0, u"Finisher F1",
         1 | kFinisherPunch | kFinisherStaple, 0, true, 1 | kFinisherStaple},
        {"staple rule 0: none before, none after",
         [](modelc::Json& m) { m["finishers"][1]["list2Rule"] = 0; }, 0, u"Finisher F1",
         1 | kFinisherPunch, 0, true, 1},
        {"rule 0 without Installed Option: the punch the table had stays", punchRule(0), 0,
         u"Finisher F1", 1 | kFinisherPunch | kFinisherStaple, 0, false, 1 | kFinisherPunch},
        {"rule 0 with Installed Option 0: the punch goes", punchRule(0), 0, u"Finisher F1",
         1 | kFinisherStaple, 0, true, 1 | kFinisherPunch},
        {"name longer than 260: ignored", [](modelc::Json&) {}, 0,
         u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
         u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
         u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
         u"F",
         0xAA, 0xBB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BoundPrinter p("lx4535.json", c.edit);
        // Leaving Installed Option out is not the same as writing 0. When it is absent, a punch
        // already in the table is kept; when it is 0, the punch is removed.
        if (c.optionsWritten)
            Write(p, {{u"Installed Option", c.options}}, c.name);
        else
            Write(p, {}, c.name);
        InstalledOptionTable table(nullptr, p.binding());
        // The two entries start with different marks, 0xAA by default and 0xBB. The overlong name
        // must leave both as they are, which shows that it was ignored and not treated as an
        // unknown finisher.
        table.FindEntry(kOptionFinisher, 1)->installed = c.before;
        table.FindEntry(kOptionFinisher, kNoFinisherId)->installed = 0xBB;
        // The result is 0 in every case, even for an unknown or ignored name, so the entries are
        // the only sign of what was done.
        EXPECT_EQ(ReadInstallerValues(p.binding(), &table), 0u);
        EXPECT_EQ(Installed(table, kOptionFinisher, 1), c.f1);
        EXPECT_EQ(Installed(table, kOptionFinisher, kNoFinisherId), c.none);
    }
}

TEST_F(InstallerValues, UnitsTraysMemoryAndDeletion) {
    BoundPrinter p("LX4535.SPC");
    InstalledOptionTable table(nullptr, p.binding());
    // A missing key gives 7 and a null table 87. The first call has to come before Write, which
    // creates the key.
    EXPECT_EQ(ReadInstallerValues(p.binding(), &table), 7u);  // no key yet
    EXPECT_EQ(ReadInstallerValues(p.binding(), nullptr), 87u);
    // 0x1B is 1 + 2 + 8 + 16, so bits 0, 1, 3 and 4 are set and the punch bit 2 is clear. The
    // memory is in kilobytes: 524288 / 1024 = 512 MB. No finisher name is written.
    Write(p, {{u"Installed Option", 0x1B}, {u"Number of Tray", 4}, {u"Installed RAM", 524288}},
          nullptr);
    ASSERT_EQ(ReadInstallerValues(p.binding(), &table), 0u);
    // The units have no values of their own here: they are read from single bits of Installed
    // Option.
    EXPECT_EQ(table.GetNthEntry(kOptionDuplex, 1)->installed, 1u);
    EXPECT_EQ(table.GetNthEntry(kOptionHdd, 1)->installed, 1u);
    // Four trays less the one standard tray: units 1 and 2, and the
    // large-capacity unit by its own bit 3 (still counted in the order).
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 258), 1u);
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 259), 1u);
    EXPECT_EQ(Installed(table, kOptionTrayUnit, 260), 1u);
    EXPECT_EQ(Installed(table, kOptionMemory, 1), 1u);  // 256 base + 256
    EXPECT_EQ(Installed(table, kOptionOutputTray, 1), 1u);

    // Deletion removes the values but leaves the key, so the key must still open afterwards and
    // each query for a value must report that it is not found.
    EXPECT_EQ(DeleteInstallerValues(p.binding()), 0u);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // The query passes no data buffer, as only the existence of the value matters.
    DWORD type = 0, size = 0;
    for (const char16_t* name : {u"Installed Option", u"Number of Tray", u"Installed RAM"})
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, nullptr, &size),
                  ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

}  // namespace
}  // namespace uispec::test
