// The form-to-tray table in the printer data: reading, editing, neutralising
// deleted user papers and dropping the trays that were uninstalled.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "uispec/src/form_tray.h"
#include "uispec/src/user_paper.h"
#include "uispec/tests/ui_test_util.h"

namespace uispec {
namespace {

using test::BoundPrinter;

// Flags default to 7, the value SetEntry is expected to leave in the table whatever the caller
// passes.
FormTrayEntry Entry(SHORT tray, SHORT paper, SHORT media = 0, DWORD flags = 7) {
    FormTrayEntry e{};
    e.flags = flags;
    e.trayId = tray;
    e.paperId = paper;
    e.mediaType = media;
    return e;
}

// The extra bytes are 0x5A and not 0, so a tail wrongly taken as an entry would show up as odd
// values. An entry takes 16 bytes.
std::vector<uint8_t> Bytes(const std::vector<FormTrayEntry>& entries, size_t extra = 0) {
    std::vector<uint8_t> out(entries.size() * sizeof(FormTrayEntry) + extra, 0x5A);
    if (!entries.empty()) std::memcpy(out.data(), entries.data(), entries.size() * 16);
    return out;
}

// Walks one table through its life: nothing stored, loading a ragged value, replacing and adding
// entries, and saving.
TEST(FormTray, LoadSetAndSave) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    {
        FormTrayTable table(p.printer());
        EXPECT_FALSE(table.Load());
        EXPECT_EQ(table.count, 0u);
        // The admin handle is put in before saving, as for the later saves, so the FALSE comes
        // from the empty table and not from the handle.
        table.printer = p.admin();
        EXPECT_FALSE(table.Save());  // empty: nothing written
        EXPECT_TRUE(p.GetData(u"FormTrayEx").empty());
    }
    // 2 * 16 + 8 = 40 bytes; Load takes the two whole entries and drops the 8 bytes behind them.
    const auto stored = Bytes({Entry(257, 9, 258), Entry(4, 1)}, 8);
    ASSERT_EQ(p.SetData(u"FormTrayEx", REG_BINARY, stored.data(), 40), 0u);
    FormTrayTable table(p.admin());
    ASSERT_TRUE(table.Load());
    ASSERT_EQ(table.count, 2u);
    EXPECT_EQ(table.FindEntry(257)->mediaType, 258);
    EXPECT_EQ(table.FindEntry(4)->paperId, 1);
    EXPECT_EQ(table.FindEntry(258), nullptr);

    // Tray 257 is already listed, so its paper changes from 9 to 5 in place and the count stays 2.
    // The 0 passed as flags does not replace the stored 7.
    const FormTrayEntry known = Entry(257, 5, 0, 0);
    ASSERT_TRUE(table.SetEntry(&known));
    EXPECT_EQ(table.count, 2u);
    EXPECT_EQ(table.FindEntry(257)->paperId, 5);
    EXPECT_EQ(table.FindEntry(257)->flags, 7u);
    // Tray 258 is new and is appended; its flags of 99 are stored as 7. Three entries make the 48
    // bytes saved below.
    const FormTrayEntry added = Entry(258, 1, 0, 99);
    ASSERT_TRUE(table.SetEntry(&added));
    EXPECT_EQ(table.count, 3u);
    EXPECT_EQ(table.FindEntry(258)->flags, 7u);
    EXPECT_FALSE(table.SetEntry(nullptr));
    ASSERT_TRUE(table.Save());
    EXPECT_EQ(p.GetData(u"FormTrayEx").size(), 48u);

    // An empty table leaves the stored value alone.
    FormTrayTable empty(p.admin());
    EXPECT_FALSE(empty.Save());
    EXPECT_EQ(p.GetData(u"FormTrayEx").size(), 48u);
}

TEST(FormTray, DeletedUserPapersReadBackAsAnyPaper) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    {
        CUserPaper papers;
        papers.SetFolderFromModel(p.binding());
        UserPaperRecord r{};
        std::strcpy(r.name, "Kept");
        r.widthMm10 = r.lengthMm10 = r.widthIn100 = r.lengthIn100 = 1000;
        // Add hands out ids from here, so the two copies of the record become papers 460 and 461.
        papers.nextId = 460;
        ASSERT_TRUE(papers.Add(&r));
        ASSERT_TRUE(papers.Add(&r));
        // Paper 460 is deleted, 461 stays.
        papers.records[0] = papers.records[1];
        papers.count = 1;
        ASSERT_TRUE(papers.Save());
    }
    // One tray each for the deleted paper, the kept one and paper 9, which is not a user paper.
    // Only the first may turn to 0 on Load.
    const auto stored = Bytes({Entry(257, 460), Entry(258, 461), Entry(259, 9)});
    ASSERT_EQ(p.SetData(u"FormTrayEx", REG_BINARY, stored.data(), 48), 0u);
    FormTrayTable table(p.printer());
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(table.FindEntry(257)->paperId, 0);
    EXPECT_EQ(table.FindEntry(258)->paperId, 461);
    EXPECT_EQ(table.FindEntry(259)->paperId, 9);
    EXPECT_FALSE(table.ClearMissingCustomPapers());  // nothing left to change
}

TEST(FormTray, OnlyEntriesOfUninstalledTraysAreRemoved) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    InstalledOptionTable options(p.printer(), p.binding());
    // Tray option 259 is the only one installed; 258 and 260 stay uninstalled.
    options.FindEntry(26, 259)->installed = 1;
    FormTrayTable table(p.printer());
    for (SHORT tray : {257, 258, 259, 4, 260}) {
        const FormTrayEntry e = Entry(tray, 1);
        ASSERT_TRUE(table.SetEntry(&e));
    }
    EXPECT_TRUE(table.RemoveUninstalledTrays(&options));
    std::vector<SHORT> trays;
    for (DWORD i = 0; i < table.count; ++i) trays.push_back(table.entries[i].trayId);
    // 258 and 260 go. 257 and 4 stay because the model lists no tray option for them, and the
    // remaining entries keep their order.
    EXPECT_EQ(trays, (std::vector<SHORT>{257, 259, 4}));
    EXPECT_FALSE(table.RemoveUninstalledTrays(nullptr));
}

}  // namespace
}  // namespace uispec
