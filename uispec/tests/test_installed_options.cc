// The installed-option table: the model's option list merged with the stored
// printer data, the model defaults of a fresh printer and the memory limit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "uispec/src/installed_options.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;

// Marks the stored record as configurable even where the model says otherwise, as for option
// 27/99, so a test can show that the model's word decides.
InstalledOptionEntry Stored(SHORT type, SHORT id, DWORD installed) {
    InstalledOptionEntry e{};
    e.optionType = type;
    e.optionId = id;
    e.installed = installed;
    e.configurable = 1;
    return e;
}

// Builds the registry value from 16-byte records. The extra zero bytes leave room for a cut record
// at the end.
std::vector<uint8_t> Bytes(const std::vector<InstalledOptionEntry>& entries, size_t extra = 0) {
    std::vector<uint8_t> out(entries.size() * sizeof(InstalledOptionEntry) + extra, 0);
    if (!entries.empty()) std::memcpy(out.data(), entries.data(), entries.size() * 16);
    return out;
}

// Checks the table of a printer without stored options, then the lookups on it. The lookups return
// pointers into the table, so a change made through one is seen by the next.
TEST(InstalledOptions, FreshPrinterListsTheModelsOptionsInModelOrder) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    InstalledOptionTable table(p.printer(), p.binding());
    // Order matters here: entry i of the table is compared with row i. 27/99 is the one row that
    // is not configurable.
    struct Want {
        SHORT type, id, source;
        DWORD configurable;
    } want[] = {
        {26, 258, 1, 1}, {26, 259, 2, 1}, {26, 260, 5, 1}, {25, 25, 0, 1}, {27, 99, 0, 0},
        {27, 1, 0, 1},   {34, 1, 0, 1},   {34, 2, 0, 1},   {35, 1, 0, 1},  {36, 1, 0, 1},
        {36, 2, 0, 1},   {32, 1, 0, 1},   {32, 2, 0, 1},   {33, 1, 0, 1},  {63, 0, 0, 1},
    };
    ASSERT_EQ(table.count, std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        const InstalledOptionEntry& e = table.entries[i];
        EXPECT_EQ(e.optionType, want[i].type);
        EXPECT_EQ(e.optionId, want[i].id);
        EXPECT_EQ(e.sourceId, want[i].source);
        EXPECT_EQ(e.installed, 0u);
        EXPECT_EQ(e.configurable, want[i].configurable);
    }
    ASSERT_NE(table.FindTrayOptionBySource(), nullptr);
    // Option 260 is the tray option with source 5; 258 and 259 have sources 1 and 2.
    EXPECT_EQ(table.FindTrayOptionBySource()->optionId, 260);
    // The second argument selects by source, and -1 takes any source: one tray option has source
    // 5, three exist in all.
    EXPECT_EQ(table.CountEntries(26, 5), 1);
    EXPECT_EQ(table.CountEntries(26, -1), 3);
    // Counting starts at 1 and runs in model order. Type 27 lists 99 and then 1, so the second
    // entry is 27/1 and there is no third.
    EXPECT_EQ(table.GetNthEntry(27, 2), table.FindEntry(27, 1));
    EXPECT_EQ(table.LookupEntry(36, 2), table.FindEntry(36, 2));
    EXPECT_EQ(table.GetNthEntry(27, 3), nullptr);
    // The finisher is listed but not installed, so nothing is found until the flag is set below,
    // and again nothing after UninstallAll.
    EXPECT_EQ(table.FindInstalledFinisher(0, 0), nullptr);
    table.FindEntry(27, 1)->installed = 1;
    EXPECT_EQ(table.FindInstalledFinisher(0, 0), table.FindEntry(27, 1));
    EXPECT_EQ(table.FindInstalledFinisher(0, 1), table.FindEntry(27, 1));
    table.UninstallAll(27);
    EXPECT_EQ(table.FindInstalledFinisher(0, 0), nullptr);
}

TEST(InstalledOptions, StoredValuesAreTakenOnlyForConfigurableEntriesTheModelLists) {
    // The last four columns are the installed values expected for 27/1, 27/99, 25/25 and 26/258.
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* label;
        std::vector<uint8_t> value;
        DWORD finisher1, finisher99, duplex, tray258;
    } cases[] = {
        // 40 bytes: two records; the 8 bytes after them would install the duplex unit.
        {"40 bytes",
         [] {
             // Two records fill bytes 0 to 31, and the first half of a third goes to offset 32. 40
             // / 16 gives 2 whole records, so the duplex unit must stay at 0. 27/99 also stays 0,
             // since the model does not let it be configured, while 0x30001 is taken over whole
             // and not cut to 1.
             auto v = Bytes({Stored(27, 1, 0x30001), Stored(27, 99, 1)}, 8);
             const InstalledOptionEntry half = Stored(25, 25, 1);
             std::memcpy(v.data() + 32, &half, 8);
             return v;
         }(),
         0x30001, 0, 0, 0},
        {"unknown ids",
         Bytes({Stored(26, 999, 1), Stored(77, 1, 1), Stored(25, 25, 1), Stored(26, 258, 1)}), 0, 0,
         1, 1},
        {"empty value", {}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own printer, so no stored value carries over from the case before.
        BoundPrinter p("LX4535.SPC");
        ASSERT_EQ(p.SetData(u"InstallOption", REG_BINARY, c.value.data(),
                            static_cast<DWORD>(c.value.size())),
                  0u);
        InstalledOptionTable table(p.printer(), p.binding());
        // Stored records such as 26/999 and 77/1 do not add rows: the model alone sets the 15
        // entries.
        ASSERT_EQ(table.count, 15u);
        EXPECT_EQ(table.FindEntry(27, 1)->installed, c.finisher1);
        EXPECT_EQ(table.FindEntry(27, 99)->installed, c.finisher99);
        EXPECT_EQ(table.FindEntry(25, 25)->installed, c.duplex);
        EXPECT_EQ(table.FindEntry(26, 258)->installed, c.tray258);
    }
}

TEST(InstalledOptions, SavedTableReadsBackAndResetGivesTheModelDefaults) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    {
        // This table lives in its own block, so the values checked later come from the printer
        // data through a new table.
        InstalledOptionTable table(p.printer(), p.binding());
        table.FindEntry(26, 260)->installed = 1;
        table.FindEntry(27, 1)->installed = 0x10001;
        ASSERT_EQ(SaveInstalledOptions(p.admin(), table.entries, table.count), 0u);
    }
    const std::vector<uint8_t> size = p.GetData(u"InstallOptionSize");
    ASSERT_EQ(size.size(), 4u);
    // The size value holds the byte count, 15 entries * 16 = 240. It fits in the low two bytes,
    // put together here in little-endian order.
    EXPECT_EQ(size[0] | size[1] << 8, 15 * 16);
    InstalledOptionTable table(p.printer(), p.binding());
    EXPECT_EQ(table.FindEntry(26, 260)->installed, 1u);
    EXPECT_EQ(table.FindEntry(27, 1)->installed, 0x10001u);
    EXPECT_EQ(table.FindEntry(26, 260)->sourceId, 5);
    // Set away from its default of 1, so the check below shows that the reset covers this field as
    // well as the entries.
    table.changePaperTray = 0;
    EXPECT_TRUE(table.ResetToModelDefaults());
    EXPECT_EQ(table.FindEntry(26, 260)->installed, 0u);
    EXPECT_EQ(table.FindEntry(27, 1)->installed, 0u);
    EXPECT_EQ(table.changePaperTray, 1u);
    // No entries to save is answered with 13, ERROR_INVALID_DATA.
    EXPECT_EQ(SaveInstalledOptions(p.printer(), nullptr, 0), 13u);
}

// A stored 0 counts for the model that supports the setting. Without a stored value, or on the
// model without support, the value is 1.
TEST(InstalledOptions, ChangePaperTrayIsReadOnlyWhereTheModelOffersIt) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* model;
        bool store;
        DWORD supported, value;
    } cases[] = {
        {"LX4535.SPC", true, 1, 0},
        {"LX4535.SPC", false, 1, 1},
        {"LX3020.SPC", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << (c.store ? " stored 0" : " nothing stored"));
        BoundPrinter p(c.model);
        const BYTE zero = 0;
        if (c.store) {
            ASSERT_EQ(p.SetData(u"ChangePaperTray", REG_BINARY, &zero, 1), 0u);
        }
        InstalledOptionTable table(p.printer(), p.binding());
        EXPECT_EQ(table.changePaperTraySupported, c.supported);
        EXPECT_EQ(table.changePaperTray, c.value);
    }
}

// Three built-in modules of 512, 512 and 256 MB over a base of 256 MB.
void BuiltInMemory(modelc::Json& m, int maximum) {
    // The base counts towards the limit along with the modules, so the full set comes to 256 + 512
    // + 512 + 256 = 1536 MB.
    m["memory"]["limitBaseMb"] = 256;
    m["memory"]["maxMb"] = maximum;
    m["memory"]["modules"] = modelc::Json::array({
        {{"id", 1}, {"value", 512}, {"sizeMb", 512}, {"flags", 2}},
        {{"id", 2}, {"value", 512}, {"sizeMb", 512}, {"flags", 2}},
        {{"id", 3}, {"value", 256}, {"sizeMb", 256}, {"flags", 2}},
    });
}

// With a maximum of 1024 the 1536 MB are too much; dropping module 1 leaves exactly 1024, which is
// allowed, so modules 2 and 3 stay. 2048 holds everything, and 0 switches the limit off.
TEST(InstalledOptions, BuiltInMemoryBeyondTheMaximumUninstallsEarlierModules) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        int maximum;
        DWORD m1, m2, m3;
    } cases[] = {
        {1024, 0, 1, 1},
        {0, 1, 1, 1},  // no limit
        {2048, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maximum " << c.maximum);
        BoundPrinter p("lx4535.json", [&](modelc::Json& m) { BuiltInMemory(m, c.maximum); });
        InstalledOptionTable table(p.printer(), p.binding());
        // The model's defaults, not what the printer's initialisation at its
        // registration stored.
        ASSERT_TRUE(table.ResetToModelDefaults());
        // Checked first, since the FindEntry results below are used without a null check.
        ASSERT_EQ(table.CountEntries(36, -1), 3);
        EXPECT_EQ(table.FindEntry(36, 1)->installed, c.m1);
        EXPECT_EQ(table.FindEntry(36, 2)->installed, c.m2);
        EXPECT_EQ(table.FindEntry(36, 3)->installed, c.m3);
    }
}

TEST(InstalledOptions, LimitCountsEveryInstalledModule) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // 256 + 512 + 512 + 256 = 1536 against 768: the first two go, though the
    // sum already passed the limit at the second.
    BoundPrinter p("lx4535.json", [](modelc::Json& m) { BuiltInMemory(m, 768); });
    InstalledOptionTable table(p.printer(), p.binding());
    // Installs all options, not only memory, so the last check can show that other types are left
    // alone.
    for (DWORD i = 0; i < table.count; ++i) table.entries[i].installed = 1;
    // The module just added is the one to keep: earlier ones give way to it. Without 1 and 2 the
    // total is 256 + 256 = 512, under 768.
    InstalledOptionEntry* added = table.FindEntry(36, 3);
    EXPECT_TRUE(LimitInstalledMemory(table.entries, table.count, added, p.binding()));
    EXPECT_EQ(table.FindEntry(36, 1)->installed, 0u);
    EXPECT_EQ(table.FindEntry(36, 2)->installed, 0u);
    EXPECT_EQ(added->installed, 1u);
    EXPECT_EQ(table.FindEntry(35, 1)->installed, 1u);  // not memory
}

TEST(InstalledOptions, LoadResults) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Takes the option list out of the model, for the "not supported" answer and the empty table
    // below.
    BoundPrinter p("lx4535.json", [](modelc::Json& m) { m.erase("installableOptions"); });
    DWORD bytes = 0, count = 0;
    // Without a binding, or without the pointer for the byte count, the answer is 13,
    // ERROR_INVALID_DATA.
    EXPECT_EQ(LoadInstalledOptions(nullptr, nullptr, &bytes, &count, nullptr), 13u);
    EXPECT_EQ(LoadInstalledOptions(nullptr, nullptr, nullptr, &count, p.binding()), 13u);
    // Borrows the image of the real binding but has no library, which gives 127,
    // ERROR_PROC_NOT_FOUND, instead of 13.
    const ModelBinding noLibrary{nullptr, p.binding()->image};
    EXPECT_EQ(LoadInstalledOptions(nullptr, nullptr, &bytes, &count, &noLibrary), 127u);
    // A valid call on a model without options gives 50, ERROR_NOT_SUPPORTED.
    EXPECT_EQ(LoadInstalledOptions(p.printer(), nullptr, &bytes, &count, p.binding()), 50u);
    InstalledOptionTable table(p.printer(), p.binding());
    // The table class turns that error into an empty table, on which counting still works and
    // gives 0.
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(table.CountEntries(26, -1), 0);
}

}  // namespace
}  // namespace uispec
