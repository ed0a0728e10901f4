// The profile file engine on LX4535: the file it writes byte for byte, old
// files read and converted, every refusal code, hostile files, failures in the
// middle of a rewrite, the secrets no profile may carry, and wide names the
// code page cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "uispec/src/devmode_reviser.h"
#include "uispec/src/profile_file.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/testing.h"

namespace uispec::test {
namespace profile_file_test {

using pclscript::test::ReadHostFile;
namespace fs = std::filesystem;

// The last byte is widened before the shift: as a plain int, a byte of 0x80 or more shifted by 24
// would not fit. The bytes 98 05 00 00 read as 0x598 = 1432. There is no bounds check, so the
// caller must have four bytes at off.
uint32_t Le32(const std::vector<uint8_t>& b, size_t off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | uint32_t{b[off + 3]} << 24;
}
// Overwrites four bytes in place and leaves the length alone, so a test can damage one word while
// the rest of the file keeps its offsets.
void Put32(std::vector<uint8_t>* b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append32(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes a fixed field: shorter text is padded with zeros, longer text is cut. Text exactly as
// long as the field leaves no terminator.
void AppendText(std::vector<uint8_t>* b, const std::string& s, size_t field) {
    std::vector<uint8_t> f(field, 0);
    std::memcpy(f.data(), s.data(), std::min(s.size(), field));
    b->insert(b->end(), f.begin(), f.end());
}
// Searches the raw bytes rather than parsed fields, so a text is found wherever it sits in the
// file, padding and unused tails included.
bool Holds(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The zeroed struct and the limit of size - 1 keep name and comment terminated; longer text is cut
// without notice.
ProfileEntry Entry(const std::string& name, const std::string& comment = "", DWORD flags = 0) {
    ProfileEntry e{};
    std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name - 1));
    std::memcpy(e.comment, comment.data(), std::min(comment.size(), sizeof e.comment - 1));
    e.flags = flags;
    return e;
}

// An old-format file: 200- or 208-byte entry headers, each DEVMODE given
// whole as the old writer stored it.
struct OldProfile {
    // One entry for OldFile. The DEVMODE is raw bytes because its length is written in front of it
    // and may be any number, which is what the tests of damaged old files build on.
    std::string name;
    std::vector<uint8_t> devmode;
    DWORD flags = 0;
};
// Lays out a 52-byte header (four words, two 16-byte names, one word) and then the entries back to
// back. An entry header is 64 + 128 + 4 + 4 = 200 bytes; the 208-byte form adds a zero word after
// the flags and another after the size.
std::vector<uint8_t> OldFile(uint32_t entrySize, DWORD writerKind,
                             const std::vector<OldProfile>& profiles,
                             const std::string& model = "LX-4535") {
    std::vector<uint8_t> b = {'V', 'Q', 'R', 'P'};
    Append32(&b, 52);
    Append32(&b, 3);
    Append32(&b, static_cast<uint32_t>(profiles.size()));
    AppendText(&b, "LX Series", 16);
    AppendText(&b, model, 16);
    Append32(&b, writerKind);
    for (const OldProfile& p : profiles) {
        AppendText(&b, p.name, 64);
        AppendText(&b, "old comment", 128);
        Append32(&b, p.flags);
        if (entrySize == 208) Append32(&b, 0);
        // The length of the DEVMODE that follows, and the only thing that tells where the next
        // entry starts. It lies at offset 196 of a 200-byte header and at 200 of a 208-byte one.
        Append32(&b, static_cast<uint32_t>(p.devmode.size()));
        if (entrySize == 208) Append32(&b, 0);
        b.insert(b.end(), p.devmode.begin(), p.devmode.end());
    }
    return b;
}

// Gives each test a bound LX4535, a folder for the profile file and the default settings in both
// character widths. The helpers go around ProfileFile where they can: bytes are read and written
// through the host path, and names are listed through an object of their own, so an answer does
// not come from the tested object's loaded table.
class ProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_SAMPLE_MODELS();
        printer_ = std::make_unique<BoundPrinter>("LX4535.SPC");
        // The folder has to exist before a profile can be saved: in RefusalCodes a write into a
        // missing folder ends with kProfileErrCreate.
        CreateDirectoryW(u"C:\\prof", nullptr);
        const auto wide = pclscript::test::DefaultDevmode(printer_->sandbox().image(), 1060);
        std::memcpy(&defaultsW_, wide.data(), sizeof defaultsW_);
        // The two size fields describe the ANSI form that the profile file stores: 156 public
        // bytes followed by 1060 private ones. They are filled in before the conversion runs.
        defaults_.dm.dmSize = sizeof(DEVMODEA);
        defaults_.dm.dmDriverExtra = kPrivateDevmodeSize;
        ASSERT_TRUE(DevmodeWToA(&defaultsW_.dm, &defaults_.dm, sizeof defaults_));
    }

    const ModelBinding* binding() { return printer_->binding(); }
    std::string Host(const std::u16string& path = kPath) { return winplat::test::HostPathOf(path); }
    std::vector<uint8_t> FileBytes(const std::u16string& path = kPath) {
        return ReadHostFile(Host(path));
    }
    // Replaces the whole file. The stream is a temporary, so it is closed at the end of the
    // statement and the bytes are there for the next reader.
    void SetFileBytes(const std::vector<uint8_t>& bytes, const std::u16string& path = kPath) {
        std::ofstream(Host(path), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Writes profiles of these names through a fresh object.
    void WriteProfiles(const std::vector<std::string>& names, const std::u16string& path = kPath) {
        ProfileFile f(binding(), path.c_str());
        for (const std::string& n : names) {
            // Each write gets its own copy of the defaults, since WriteEntry takes a pointer it
            // may write through. The ASSERT below leaves just this helper; the calling test goes
            // on.
            DriverDevmodeA dm = defaults_;
            ProfileEntry e = Entry(n, "comment of " + n);
            ASSERT_TRUE(f.WriteEntry(&dm, &e, FALSE)) << n << ": " << f.lastError();
        }
    }
    // Loads the file anew. The result of GetEntries is ignored because a refused file leaves the
    // count at 0 and gives an empty list. The names are copied out while f, which owns the table,
    // is alive. Without readOnly the load can change the disk: an old file is converted in place,
    // which OldFilesReadAndConvert relies on.
    std::vector<std::string> Names(const std::u16string& path = kPath, bool readOnly = false) {
        ProfileFile f(binding(), path.c_str(), readOnly);
        ProfileEntry* entries = nullptr;
        DWORD count = 0;
        f.GetEntries(&entries, &count);
        std::vector<std::string> out;
        for (DWORD i = 0; i < count; ++i) out.push_back(entries[i].name);
        return out;
    }
    // Looks beside the profile file for the rewrite's temporary files, which are recognized by
    // their prefix in either case.
    bool AnyTemporaryFile() {
        for (const auto& e : fs::directory_iterator(fs::path(Host()).parent_path()))
            if (e.path().filename().string().rfind("ZUQ", 0) == 0 ||
                e.path().filename().string().rfind("zuq", 0) == 0)
                return true;
        return false;
    }
    // The stored DEVMODE of a version-3 entry: the whole 156 + 1060 form.
    std::vector<uint8_t> StoredDevmode(WORD icm = 0) {
        DriverDevmodeA dm = defaults_;
        dm.priv.colorManagement = icm;
        // 156 + 1060 = 1216 bytes, the length that ends up in the size word of an old entry.
        std::vector<uint8_t> b(sizeof dm);
        std::memcpy(b.data(), &dm, sizeof dm);
        return b;
    }

    static constexpr const char16_t* kPath = u"C:\\prof\\T3CBPR.DAT";
    std::unique_ptr<BoundPrinter> printer_;
    // The wide form is what profiles are applied to and revised in; the ANSI form is what is
    // written to and read from the file.
    DriverDevmode defaultsW_{};
    DriverDevmodeA defaults_{};
};

TEST_F(ProfileFileTest, NewFileLayoutAndSize) {
    ProfileFile f(binding(), kPath);
    // Both outputs start with junk, so the check of the count shows that GetEntries resets it even
    // when the file cannot be opened.
    ProfileEntry* entries = reinterpret_cast<ProfileEntry*>(1);
    DWORD count = 7;
    EXPECT_FALSE(f.GetEntries(&entries, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(f.lastError(), kProfileErrOpen);

    DriverDevmodeA dm = defaults_;
    ProfileEntry e = Entry("Draft", "fast pages", kProfileNoPaper);
    ASSERT_TRUE(f.WriteEntry(&dm, &e, FALSE));
    const std::vector<uint8_t> b = FileBytes();
    // 16 bytes of file header, 72 of set header, 1432 for the profile and 8 for the end mark make
    // 1528. The profile's 1432 are 8 for tag and size, 208 for the entry header and 1216 for the
    // DEVMODE.
    ASSERT_EQ(b.size(), 1528u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VQRP");
    EXPECT_EQ(Le32(b, 4), 0u);
    EXPECT_EQ(Le32(b, 8), 9u);
    EXPECT_EQ(Le32(b, 12), 0u);
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), "hea-");
    // A chunk's size counts its own tag and size word: the set header starts at 16, and 16 + 72 =
    // 88 is where the first profile's tag follows.
    EXPECT_EQ(Le32(b, 20), 72u);
    EXPECT_EQ(Le32(b, 24), 16u);
    EXPECT_EQ(Le32(b, 28), 9u);
    EXPECT_EQ(Le32(b, 32), 1u);
    EXPECT_EQ(Le32(b, 36), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[40]), "LX Series");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[56]), "LX-4535");
    EXPECT_EQ(Le32(b, 72), 0x100000u);
    EXPECT_EQ(std::string(b.begin() + 88, b.begin() + 92), "inf-");
    EXPECT_EQ(Le32(b, 92), 1432u);
    // The DEVMODE's offset is counted from the end of the chunk's tag and size, not from the start
    // of the file: 96 + 208 = 304 here.
    EXPECT_EQ(Le32(b, 96), 208u);
    EXPECT_EQ(Le32(b, 100), kProfileNoPaper);
    // The name takes 64 bytes from offset 16 and the comment 128 from offset 80, which ends at
    // 208, exactly where the DEVMODE begins.
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[96 + 16]), "Draft");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[96 + 80]), "fast pages");
    const size_t dmAt = 96 + 208;
    // dmSize and dmDriverExtra of the ANSI DEVMODE. Their sum gives the stored length, and the
    // private part's signature must follow right after the 156 public bytes.
    EXPECT_EQ(b[dmAt + 36] | b[dmAt + 37] << 8, 156);
    EXPECT_EQ(b[dmAt + 38] | b[dmAt + 39] << 8, 1060);
    EXPECT_EQ(std::string(b.begin() + dmAt + 156, b.begin() + dmAt + 160), "DRQV");
    EXPECT_EQ(std::string(b.end() - 8, b.end() - 4), "eof-");
    EXPECT_EQ(Le32(b, b.size() - 4), 8u);

    WriteProfiles({"Two", "Three"});
    // The fixed parts are 16 + 72 + 8 = 96 bytes, so three profiles give 96 + 4296 = 4392. The
    // same sum is used by the other tests.
    EXPECT_EQ(FileBytes().size(), 96u + 1432u * 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Draft", "Two", "Three"}));

    // What was written reads back.
    DriverDevmodeA back{};
    back.dm.dmSize = sizeof(DEVMODEA);
    back.dm.dmDriverExtra = kPrivateDevmodeSize;
    // Looked up in another case on purpose. The entry is both input and output: the name selects
    // the profile, and the comment and flags are filled in from the file.
    ProfileEntry want = Entry("DRAFT");
    DWORD writer = 0;
    ASSERT_TRUE(f.ReadEntry(&back, &want, &writer));
    EXPECT_STREQ(want.comment, "fast pages");
    EXPECT_EQ(want.flags, kProfileNoPaper);
    EXPECT_EQ(writer, kProfileWriterCurrent);
    // The whole private part is compared, so a field lost or altered on the way to the file and
    // back would show here.
    EXPECT_EQ(std::memcmp(&back.priv, &defaults_.priv, sizeof back.priv), 0);
}

// Pins where a rewrite puts a profile. Names that differ just in case are the same profile: it
// takes the new spelling and stays in place, unless putFirst moves it to the front. A new name
// goes last, or first with putFirst.
TEST_F(ProfileFileTest, OrderOfRewrites) {
    struct Case {
        const char* label;
        std::vector<std::string> before;
        const char* name;
        BOOL putFirst;
        bool remove;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"case-only change in place",
         {"Draft", "Office", "Fine"},
         "OFFICE",
         FALSE,
         false,
         {"Draft", "OFFICE", "Fine"}},
        {"case-only change to the front",
         {"Draft", "Office", "Fine"},
         "fine",
         TRUE,
         false,
         {"fine", "Draft", "Office"}},
        {"new one last", {"Draft"}, "Office", FALSE, false, {"Draft", "Office"}},
        {"new one first", {"Draft"}, "Office", TRUE, false, {"Office", "Draft"}},
        {"delete", {"Draft", "Office", "Fine"}, "office", FALSE, true, {"Draft", "Fine"}},
        {"delete of a missing name", {"Draft", "Office"}, "Nope", FALSE, true, {"Draft", "Office"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the previous row's file, since WriteProfiles adds to whatever is already there.
        DeleteFileW(kPath);
        WriteProfiles(c.before);
        ProfileFile f(binding(), kPath);
        ASSERT_NE(f.FindEntry(c.before[0].c_str()), nullptr);
        if (c.remove) {
            // Deleting a name that is not in the file counts as success and leaves the list as it
            // was.
            ASSERT_TRUE(f.DeleteEntry(c.name));
        } else {
            DriverDevmodeA dm = defaults_;
            ProfileEntry e = Entry(c.name);
            ASSERT_TRUE(f.WriteEntry(&dm, &e, c.putFirst));
        }
        EXPECT_EQ(Names(), c.after);
        // The exact size shows that a replaced or deleted profile leaves no unused chunk behind.
        EXPECT_EQ(FileBytes().size(), 96u + 1432u * c.after.size());
    }
}

TEST_F(ProfileFileTest, TwoWritersKeepBothProfiles) {
    // Two sheets, each with its table loaded before the other saved.
    ProfileFile first(binding(), kPath), second(binding(), kPath);
    ProfileEntry* e = nullptr;
    DWORD n = 0;
    // Both objects load their tables while there is no file yet. Saving the second table as it
    // stands would lose the first sheet's profile, so a write has to read the file again before it
    // merges its entry.
    first.GetEntries(&e, &n);
    second.GetEntries(&e, &n);
    DriverDevmodeA dm = defaults_;
    ProfileEntry a = Entry("From sheet one"), b = Entry("From sheet two");
    ASSERT_TRUE(first.WriteEntry(&dm, &a, FALSE));
    ASSERT_TRUE(second.WriteEntry(&dm, &b, FALSE));
    EXPECT_EQ(Names(), (std::vector<std::string>{"From sheet one", "From sheet two"}));
    // A write handed an entry of the object's own table (which the write
    // reloads) keeps its name.
    ProfileEntry* own = second.FindEntry("From sheet one");
    ASSERT_NE(own, nullptr);
    // The pointer leads into the table that the write replaces, so the name must be taken over
    // before the reload. The profile is already in front, which is why putFirst does not change
    // the expected order.
    ASSERT_TRUE(second.WriteEntry(&dm, own, TRUE));
    EXPECT_EQ(Names(), (std::vector<std::string>{"From sheet one", "From sheet two"}));
}

TEST_F(ProfileFileTest, ImportUnderANewName) {
    WriteProfiles({"Draft"}, u"C:\\prof\\SOURCE.PRO");
    // Kept to show that importing leaves the source file unchanged byte for byte.
    const std::vector<uint8_t> source = FileBytes(u"C:\\prof\\SOURCE.PRO");
    ProfileFile from(binding(), u"C:\\prof\\SOURCE.PRO", true);
    ProfileFile to(binding(), kPath);
    ProfileEntry draft = Entry("draft");
    // The third argument gives the imported profile its new name, comment and flags. A null there
    // is also accepted, as the next import and the one in OldFilesReadAndConvert pass it.
    ProfileEntry renamed = Entry("Draft 2", "renamed", kProfileNoPaper);
    ASSERT_TRUE(to.ImportEntry(&from, &draft, &renamed, FALSE));
    ProfileEntry missing = Entry("Fine");
    // A name the source does not have makes the import fail, and the list at the end shows that
    // nothing was added to the target.
    EXPECT_FALSE(to.ImportEntry(&from, &missing, nullptr, FALSE));
    EXPECT_EQ(FileBytes(u"C:\\prof\\SOURCE.PRO"), source);
    ProfileEntry* e = to.FindEntryW(u"DRAFT 2");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->comment, "renamed");
    EXPECT_EQ(e->flags, kProfileNoPaper);
    DriverDevmodeA dm = defaults_;
    ProfileEntry read = Entry("Draft 2");
    ASSERT_TRUE(to.ReadEntry(&dm, &read));
    // The DEVMODE carries the profile's name too. After a renamed import it has to be the new one,
    // or the settings would name a profile that the file does not hold.
    EXPECT_STREQ(dm.priv.profileName, "Draft 2");
    EXPECT_EQ(Names(), std::vector<std::string>{"Draft 2"});
}

// Names are one-byte text of the system's code page (fixed by each row): a
// wide name the code page cannot hold finds nothing, not the profile whose
// name is the '?'s it would have become; other case still finds the same
// profile.
TEST_F(ProfileFileTest, WideNamesFindOnlyWhatTheCodePageHolds) {
    // In the first two rows the stored name is just what a lossy conversion of the wanted one
    // would give, so a lookup that lets '?' stand in would wrongly succeed. The last row does the
    // same for length: cut to 63 letters, the wanted name would match the stored one.
    struct Case {
        const char* label;
        UINT codePage;
        std::string stored;
        std::u16string wanted;
        bool found;
    } cases[] = {
        {"letters the code page cannot hold", 1252, "??", u"\u7d4c\u7406", false},
        {"some such letters beside western ones", 1252, "B\xfcro ?", u"B\u00fcro \u65e5", false},
        {"western letters in another case", 1252, "B\xfcro", u"B\u00dcRO", true},
        {"Japanese in the Japanese code page", 932, "\x89\x63\x8b\xc6", u"\u55b6\u696d", true},
        {"longer than the name field", 1252, std::string(63, 'a'), std::u16string(64, u'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set before the file is written and before the lookup, because the stored bytes and the
        // wide name have to be read in the same code page.
        winplat::test::SetAnsiCodePage(c.codePage);
        DeleteFileW(kPath);
        WriteProfiles({c.stored});
        ProfileFile f(binding(), kPath);
        ProfileEntry* e = f.FindEntryW(c.wanted.c_str());
        EXPECT_EQ(e != nullptr, c.found);
        if (e) {
            EXPECT_EQ(std::string(e->name), c.stored);
        }
    }
    // The code page is put back because it outlives this test's loop and other tests use western
    // names.
    winplat::test::SetAnsiCodePage(1252);
}

// Runs both entry header sizes through the same steps, as an import source and as the user's own
// file. The first is opened read-only and must keep its bytes; the second is rewritten in the new
// format the first time it is loaded.
TEST_F(ProfileFileTest, OldFilesReadAndConvert) {
    for (uint32_t entrySize : {200u, 208u}) {
        SCOPED_TRACE(entrySize);
        const std::vector<uint8_t> old =
            OldFile(entrySize, kProfileWriterNt4,
                    {{"Plain", StoredDevmode(0)}, {"Managed", StoredDevmode(3)}});
        // An import source is read as it stands.
        SetFileBytes(old, u"C:\\prof\\OLD.PRO");
        EXPECT_EQ(Names(u"C:\\prof\\OLD.PRO", true),
                  (std::vector<std::string>{"Plain", "Managed"}));
        ProfileFile source(binding(), u"C:\\prof\\OLD.PRO", true);
        ProfileFile user(binding(), kPath);
        ProfileEntry plain = Entry("Plain");
        // On the second round the file converted in the first is still there, and the import would
        // be added to its two profiles.
        DeleteFileW(kPath);
        ASSERT_TRUE(user.ImportEntry(&source, &plain, nullptr, FALSE));
        EXPECT_EQ(FileBytes(u"C:\\prof\\OLD.PRO"), old);
        EXPECT_EQ(Names(), std::vector<std::string>{"Plain"});

        // The user's own old file converts in place on its first load,
        // keeping its writer.
        SetFileBytes(old);
        EXPECT_EQ(Names(), (std::vector<std::string>{"Plain", "Managed"}));
        const std::vector<uint8_t> now = FileBytes();
        ASSERT_EQ(now.size(), 96u + 2 * 1432u);
        EXPECT_EQ(Le32(now, 8), 9u);
        // The writer is kept through the conversion because applying a profile depends on it: the
        // colour matching set below is for profiles of the old writer. Had the current writer been
        // stamped here, that step would be lost.
        EXPECT_EQ(Le32(now, 72), kProfileWriterNt4);
        EXPECT_STREQ(reinterpret_cast<const char*>(&now[96 + 80]), "old comment");

        // Applied, a profile of the old writer gets its colour matching set.
        for (const auto& [name, method] : {std::pair<const char*, DWORD>{"Plain", 1},
                                           std::pair<const char*, DWORD>{"Managed", 2}}) {
            SCOPED_TRACE(name);
            DriverDevmode target = defaultsW_;
            ProfileEntry e = Entry(name);
            ProfileFile f(binding(), kPath);
            ASSERT_TRUE(f.ApplyProfileToDevmode(&target, &e));
            // The method follows from the stored colorManagement: 0 in "Plain" gives 1, and 3 in
            // "Managed" gives 2.
            EXPECT_EQ(target.dm.dmICMMethod, method);
            EXPECT_EQ(target.dm.dmICMIntent, 2u);
        }
    }
}

// Ties each kind of damage to its error code and to what can still be listed. A bad header refuses
// the whole file. A bad DEVMODE drops its own entry and reading goes on, whereas a broken chunk
// ends the list, as nothing after it can be located.
TEST_F(ProfileFileTest, RefusalCodes) {
    WriteProfiles({"Draft", "Office", "Fine"});
    const std::vector<uint8_t> good = FileBytes();
    // 88 + 1432 = 1520. Adding 8 reaches the entry header and another 208 the DEVMODE, which is
    // how the edits below find their bytes.
    const size_t second = 88 + 1432;  // the second profile's chunk
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> edit;
        ProfileError code;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"magic", [](auto& b) { b[0] = 'X'; }, kProfileErrMagic, {}},
        {"set-header size word", [](auto& b) { Put32(&b, 24, 17); }, kProfileErrHeader, {}},
        {"file version 8 reads as an old file",
         [](auto& b) { Put32(&b, 8, 8); },
         kProfileErrHeader,
         {}},
        {"set-header version 7", [](auto& b) { Put32(&b, 28, 7); }, kProfileErrVersion, {}},
        {"another model",
         [](auto& b) { std::memcpy(&b[56], "LX-C4530\0", 9); },
         kProfileErrOtherModel,
         {}},
        {"another family",
         [](auto& b) { std::memcpy(&b[40], "LX Other\0", 9); },
         kProfileErrOtherModel,
         {}},
        {"a compatible family passes",
         [](auto& b) { std::memcpy(&b[40], "LX-4500\0\0", 9); },
         kProfileOk,
         {"Draft", "Office", "Fine"}},
        {"a private part of 908 bytes",
         [&](auto& b) {
             // dmDriverExtra of the second profile, low byte first: 908 is 0x038C, so the bytes
             // are 8C 03.
             b[second + 8 + 208 + 38] = 908 & 0xFF;
             b[second + 8 + 208 + 39] = 908 >> 8;
         },
         kProfileErrDevmode,
         {"Draft", "Fine"}},
        {"no signature",
         [&](auto& b) { b[second + 8 + 208 + 156] = 'X'; },
         kProfileErrDevmode,
         {"Draft", "Fine"}},
        {"cut in the second chunk",
         [&](auto& b) { b.resize(second + 700); },
         kProfileErrRead,
         {"Draft"}},
        {"a chunk of another tag", [&](auto& b) { b[second] = 'x'; }, kProfileErrRead, {"Draft"}},
        {"empty file", [](auto& b) { b.clear(); }, kProfileErrRead, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        SetFileBytes(bytes);
        // Opened read-only so that loading cannot rewrite the file; the byte comparison at the end
        // of the loop confirms it.
        ProfileFile f(binding(), kPath, true);
        ProfileEntry* entries = nullptr;
        DWORD count = 0;
        // GetEntries returns TRUE as soon as something can be listed, even if an entry was
        // refused, so a caller has to look at lastError to learn that the list is incomplete.
        EXPECT_EQ(f.GetEntries(&entries, &count), c.listed.empty() ? FALSE : TRUE);
        EXPECT_EQ(f.lastError(), c.code);
        std::vector<std::string> names;
        for (DWORD i = 0; i < count; ++i) names.push_back(entries[i].name);
        EXPECT_EQ(names, c.listed);
        EXPECT_EQ(FileBytes(), bytes);
    }

    // Cannot be opened; old file without the name; no folder for the
    // temporary file; a full disk.
    ProfileFile missing(binding(), u"C:\\prof\\NONE.DAT");
    EXPECT_FALSE(missing.Reload());
    EXPECT_EQ(missing.lastError(), kProfileErrOpen);
    EXPECT_EQ(missing.lastSystemError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    SetFileBytes(OldFile(200, kProfileWriterNt4, {{"Plain", StoredDevmode()}}),
                 u"C:\\prof\\OLD.PRO");
    ProfileFile old(binding(), u"C:\\prof\\OLD.PRO", true);
    DriverDevmodeA dm = defaults_;
    ProfileEntry absent = Entry("Absent");
    // The file itself is readable here, so the code must say that the name is missing and not that
    // the file is bad.
    EXPECT_FALSE(old.ReadEntry(&dm, &absent));
    EXPECT_EQ(old.lastError(), kProfileErrNotFound);

    // Folders no file can be made in. The tests run as root, whom a folder's
    // permissions do not stop: a "folder" that is a regular file refuses
    // every user alike.
    SetFileBytes({'x'}, u"C:\\prof\\plain");
    ProfileEntry e = Entry("Draft");
    const struct {
        const char* label;
        const char16_t* path;
    } unwritable[] = {
        {"no such folder", u"C:\\nowhere\\T3CBPR.DAT"},
        {"a path through a regular file", u"C:\\prof\\plain\\T3CBPR.DAT"},
    };
    for (const auto& u : unwritable) {
        SCOPED_TRACE(u.label);
        ProfileFile f(binding(), u.path);
        EXPECT_FALSE(f.WriteEntry(&dm, &e, FALSE));
        EXPECT_EQ(f.lastError(), kProfileErrCreate);
        // The system error depends on why the file could not be made, so the test asks just for
        // some error besides the driver's own code.
        EXPECT_NE(f.lastSystemError(), 0u);
    }
    EXPECT_EQ(FileBytes(u"C:\\prof\\plain"), std::vector<uint8_t>{'x'});

    // A file far too large to be a profile file is neither read nor replaced.
    SetFileBytes(good);
    // One byte more than 64 MiB. Extending the good file leaves its beginning valid, so it is the
    // size and not the content that leads to the refusal.
    fs::resize_file(Host(), (64u << 20) + 1);
    ProfileFile huge(binding(), kPath);
    EXPECT_FALSE(huge.Reload());
    EXPECT_EQ(huge.lastError(), kProfileErrRead);
    // The write has to stop at the failed read. Going on with an empty table would replace the
    // file by one holding just the new profile.
    EXPECT_FALSE(huge.WriteEntry(&dm, &e, FALSE));
    EXPECT_EQ(huge.lastError(), kProfileErrRead);
    EXPECT_EQ(fs::file_size(Host()), (64u << 20) + 1);

    SetFileBytes(good);
    // Makes writes to the temporary file fail from the first byte. The rewrite goes to that file
    // and not to the profile file, which is why the good bytes are still there afterwards.
    winplat::test::FailWrites("ZUQ", ERROR_DISK_FULL, 0);
    ProfileFile full(binding(), kPath);
    EXPECT_FALSE(full.WriteEntry(&dm, &e, FALSE));
    EXPECT_EQ(full.lastError(), kProfileErrWrite);
    EXPECT_EQ(full.lastSystemError(), static_cast<DWORD>(ERROR_DISK_FULL));
    winplat::test::ResetFaults();
    EXPECT_EQ(FileBytes(), good);
}

// Puts impossible sizes, offsets and counts into otherwise good files. The reader must bound each
// by the bytes present: a chunk that cannot be measured ends the list, a bad offset or dmSize
// inside a sound chunk costs just that entry, and the entry count in the header is not relied on.
TEST_F(ProfileFileTest, HostileFilesStayInsideTheirBytes) {
    WriteProfiles({"Draft", "Office"});
    const std::vector<uint8_t> good = FileBytes();
    const size_t first = 88, second = 88 + 1432;
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> edit;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"entry count 0xFFFFFFFF", [](auto& b) { Put32(&b, 32, 0xFFFFFFFF); }, {"Draft", "Office"}},
        {"chunk size 0", [&](auto& b) { Put32(&b, second + 4, 0); }, {"Draft"}},
        {"chunk size 0xFFFFFFFF", [&](auto& b) { Put32(&b, second + 4, 0xFFFFFFFF); }, {"Draft"}},
        {"set-header chunk size 0xFFFFFFFF", [](auto& b) { Put32(&b, 20, 0xFFFFFFFF); }, {}},
        {"DEVMODE offset past the chunk", [&](auto& b) { Put32(&b, first + 8, 5000); }, {"Office"}},
        {"DEVMODE offset 0xFFFFFFFF",
         [&](auto& b) { Put32(&b, first + 8, 0xFFFFFFFF); },
         {"Office"}},
        {"dmSize 0",
         [&](auto& b) { b[first + 8 + 208 + 36] = b[first + 8 + 208 + 37] = 0; },
         {"Office"}},
        {"dmSize 60000",
         [&](auto& b) {
             // 60000 is 0xEA60, stored as 60 EA. It is far larger than the 1216 bytes the chunk
             // holds for the DEVMODE.
             b[first + 8 + 208 + 36] = 60000 & 0xFF;
             b[first + 8 + 208 + 37] = 60000 >> 8;
         },
         {"Office"}},
        {"name and comment without their zero",
         [&](auto& b) { std::memset(&b[first + 8 + 16], 'N', 64 + 128); },
         {std::string(63, 'N'), "Office"}},
        {"empty name", [&](auto& b) { b[first + 8 + 16] = 0; }, {"Office"}},
        {"a second name equal but for case",
         [&](auto& b) { std::memcpy(&b[second + 8 + 16], "DRAFT\0", 6); },
         {"Draft"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        SetFileBytes(bytes);
        EXPECT_EQ(Names(kPath, true), c.listed);
    }

    // In the old format the size word alone leads to the next entry. A size that is over the limit
    // or past the end therefore loses the second profile too, while one that is merely too small
    // still leads to it.
    struct OldCase {
        const char* label;
        uint32_t devmodeSize;
        std::vector<std::string> listed;
    };
    const OldCase oldCases[] = {
        {"old devmodeSize 0xFFFFFFFF", 0xFFFFFFFF, {}},
        {"old devmodeSize above the limit", 131071, {}},
        {"old devmodeSize past the file", 5000, {}},
        {"old devmodeSize too small for a private part", 200, {"Second"}},
    };
    for (const OldCase& c : oldCases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = OldFile(
            208, kProfileWriterNt4, {{"First", StoredDevmode()}, {"Second", StoredDevmode()}});
        // 52 bytes of file header and 200 into the first 208-byte entry header, where the size
        // word is.
        Put32(&bytes, 52 + 200, c.devmodeSize);
        if (c.devmodeSize == 200) {
            // The first entry's DEVMODE is cut to 200 bytes; the rest is dropped.
            bytes.erase(bytes.begin() + 52 + 208 + 200, bytes.begin() + 52 + 208 + 1216);
        }
        SetFileBytes(bytes, u"C:\\prof\\OLD.PRO");
        EXPECT_EQ(Names(u"C:\\prof\\OLD.PRO", true), c.listed);
    }
}

TEST_F(ProfileFileTest, FailedRewriteKeepsTheFile) {
    WriteProfiles({"Draft", "Office", "Fine"});
    const std::vector<uint8_t> good = FileBytes();
    DriverDevmodeA dm = defaults_;
    ProfileEntry e = Entry("Another");
    // A disk that fills at every 256 bytes of the new file.
    for (uint64_t after = 0; after < 96 + 1432 * 4; after += 256) {
        SCOPED_TRACE(after);
        winplat::test::FailWrites("ZUQ", ERROR_DISK_FULL, after);
        ProfileFile f(binding(), kPath);
        EXPECT_FALSE(f.WriteEntry(&dm, &e, FALSE));
        EXPECT_EQ(f.lastError(), kProfileErrWrite);
        // The fault is lifted before the checks, so that it cannot reach the next round or a later
        // test.
        winplat::test::ResetFaults();
        EXPECT_EQ(FileBytes(), good);
        // A failed rewrite must also remove its temporary file, or the folder would fill up with
        // partial copies.
        EXPECT_FALSE(AnyTemporaryFile());
    }
    struct Holder {
        const char* label;
        DWORD share;
        ProfileError code;
        DWORD systemError;
    };
    // Held by a reader (the rename fails) or by a writer that shares nothing
    // (the file cannot even be read: it is not replaced by a file without it).
    for (const Holder& h :
         {Holder{"held for reading", FILE_SHARE_READ, kProfileErrWrite, ERROR_SHARING_VIOLATION},
          Holder{"held whole", 0, kProfileErrOpen, ERROR_SHARING_VIOLATION}}) {
        SCOPED_TRACE(h.label);
        // The share mode decides how far the rewrite gets. With FILE_SHARE_READ the file can still
        // be read and the failure comes at the final replacement; with 0 it cannot be opened at
        // all.
        HANDLE held = CreateFileW(kPath, GENERIC_READ, h.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        ProfileFile f(binding(), kPath);
        EXPECT_FALSE(f.WriteEntry(&dm, &e, FALSE));
        EXPECT_FALSE(f.DeleteEntry("Draft"));
        // The codes read here are those of the failed delete, the last operation on f.
        EXPECT_EQ(f.lastError(), h.code);
        EXPECT_EQ(f.lastSystemError(), h.systemError);
        // Closed before the bytes are compared, since the "held whole" handle shares the file with
        // nobody.
        CloseHandle(held);
        EXPECT_EQ(FileBytes(), good);
        EXPECT_FALSE(AnyTemporaryFile());
    }
    // A read-only file is made writable and replaced.
    SetFileAttributesW(kPath, FILE_ATTRIBUTE_READONLY);
    ProfileFile f(binding(), kPath);
    ASSERT_TRUE(f.WriteEntry(&dm, &e, FALSE));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Draft", "Office", "Fine", "Another"}));
    // A read-only object never writes.
    ProfileFile reader(binding(), kPath, true);
    // A read-only object refuses with the same code as a file that cannot be created, and the
    // count below shows that the profile is still there.
    EXPECT_FALSE(reader.DeleteEntry("Draft"));
    EXPECT_EQ(reader.lastError(), kProfileErrCreate);
    EXPECT_EQ(Names().size(), 4u);
}

// Fills in the identifying fields, saves, and looks for their texts anywhere in the file. Job type
// and counter flag are set as well, to show that ordinary settings of such a job are kept while
// its secrets are not.
TEST_F(ProfileFileTest, SecretsStayOutOfTheFile) {
    DriverDevmodeA dm = defaults_;
    std::strcpy(dm.priv.jobUserId, "USER0001");
    std::strcpy(dm.priv.jobPassword, "1234");
    std::strcpy(dm.priv.deptCode, "5678");
    std::strcpy(dm.priv.secureBoxId, "BOX77");
    std::strcpy(dm.priv.ownerUserName, "alice");
    std::strcpy(dm.priv.computerName, "DESK42");
    dm.priv.installTime.wYear = 2026;
    dm.priv.jobType = JOB_TYPE_CHECK_THEN_PRINT;
    dm.priv.deptCounterFlags = 1;
    ProfileEntry e = Entry("Secure");
    {
        ProfileFile f(binding(), kPath);
        ASSERT_TRUE(f.WriteEntry(&dm, &e, FALSE));
    }
    const std::vector<uint8_t> bytes = FileBytes();
    for (const char* secret : {"USER0001", "1234", "5678", "BOX77", "alice", "DESK42"})
        EXPECT_FALSE(Holds(bytes, secret)) << secret;
    DriverDevmodeA stored{};
    std::memcpy(&stored, &bytes[96 + 208], sizeof stored);
    // The install time is a number and has no text to search for, so the stored DEVMODE is copied
    // from offset 304 and the field is read directly.
    EXPECT_EQ(stored.priv.installTime.wYear, 0);

    // An old file that still carries a password: applying keeps the target's
    // own secrets, and the next rewrite drops it.
    std::vector<uint8_t> leaky = bytes;
    // Skips the 156 public bytes and adds the field's own offset in the private part. The password
    // is put into the file by hand because WriteEntry would have removed it.
    std::memcpy(&leaky[96 + 208 + sizeof(DEVMODEA) + offsetof(PrivateDevmode, jobPassword)], "9999",
                5);
    std::memcpy(&leaky[96 + 208 + sizeof(DEVMODEA) + offsetof(PrivateDevmode, jobUserId)],
                "OTHERID", 8);
    SetFileBytes(leaky);
    DriverDevmode target = defaultsW_;
    // Values of the target's own, different from those in the file, so that keeping them can be
    // told apart from clearing them and from taking over the stored ones.
    std::strcpy(target.priv.jobPassword, "mine");
    std::strcpy(target.priv.jobUserId, "ME");
    std::strcpy(target.priv.ownerUserName, "bob");
    ProfileFile f(binding(), kPath);
    ProfileEntry apply = Entry("secure");
    ASSERT_TRUE(f.ApplyProfileToDevmode(&target, &apply));
    EXPECT_STREQ(target.priv.jobPassword, "mine");
    EXPECT_STREQ(target.priv.jobUserId, "ME");
    EXPECT_STREQ(target.priv.ownerUserName, "bob");
    EXPECT_EQ(target.priv.jobType, JOB_TYPE_CHECK_THEN_PRINT);
    ProfileEntry other = Entry("Other");
    // Writes another profile, not "Secure": the entries that are merely carried over in a rewrite
    // have to lose their secrets too.
    ASSERT_TRUE(f.WriteEntry(&dm, &other, FALSE));
    EXPECT_FALSE(Holds(FileBytes(), "9999"));
    EXPECT_FALSE(Holds(FileBytes(), "OTHERID"));
}

// Needs no file and no printer, just two DEVMODEs. Source and target differ in each compared
// setting, so the result shows which side it came from.
TEST(ProfileSettings, CopyKeepsWhatTheProfileDoesNotCarry) {
    DriverDevmode source{}, target{};
    source.dm.dmOrientation = DMORIENT_LANDSCAPE;
    source.dm.dmPaperSize = 8;
    source.dm.dmCopies = 3;
    // Six bytes are two UTF-16 letters and the terminator. DM_FORMNAME is left unset on purpose:
    // the name is there but not claimed.
    std::memcpy(source.dm.dmFormName, u"A3", 6);
    source.priv.rotate180 = 1;
    source.priv.layoutMode = LAYOUT_NONE;
    source.priv.tonerSave = 1;
    source.priv.deptCounterFlags = 0x6;
    source.priv.coverFlags = 0x1;
    source.priv.frontCoverSource = 7;
    source.priv.backCoverSource = 8;
    target.dm.dmOrientation = DMORIENT_PORTRAIT;
    target.dm.dmPaperSize = 9;
    target.dm.dmPaperWidth = 2100;
    target.dm.dmPaperLength = 2970;
    target.dm.dmFields = DM_PAPERWIDTH;
    target.priv.deptCounterFlags = 0x1;
    std::memcpy(target.dm.dmFormName, u"A4", 6);

    struct Case {
        const char* label;
        DWORD flags;
        bool withEntry;
        short paper;
    };
    for (const Case& c : {Case{"no paper", kProfileNoPaper, true, 9}, Case{"paper", 0, true, 8},
                          Case{"no entry", 0, false, 8}}) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each row, since the call changes its target.
        DriverDevmode t = target;
        ProfileEntry e{};
        e.flags = c.flags;
        // A null entry has no flags to hold the paper back, so it behaves like flags 0 and the
        // paper is copied.
        ASSERT_TRUE(CopyProfileSettings(c.withEntry ? &e : nullptr, &source, &t));
        // Paper size, orientation, rotation and form name move together: kProfileNoPaper leaves
        // them with the target, while copies and toner saving come over in each row.
        EXPECT_EQ(t.dm.dmPaperSize, c.paper);
        EXPECT_EQ(t.dm.dmOrientation, c.paper == 8 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
        EXPECT_EQ(t.priv.rotate180, c.paper == 8 ? 1 : 0);
        EXPECT_EQ(t.dm.dmCopies, 3);
        EXPECT_EQ(t.priv.tonerSave, 1);
        // Layout 0: the output paper is the target's paper, marked custom.
        EXPECT_EQ(t.priv.outputPaperSize, 0);
        EXPECT_EQ(t.priv.outputPaperWidth, t.dm.dmPaperWidth);
        EXPECT_EQ(t.priv.modelFeatures1 & 0x40, 0x40u);
        // The department counter switch stays the target's.
        EXPECT_EQ(t.priv.deptCounterFlags, 0x7);
        EXPECT_EQ(t.priv.frontCoverSource, 7);
        // With coverFlags 0x1 the front cover's source 7 is copied, but the back cover's source
        // arrives as 0 and not as the stored 8.
        EXPECT_EQ(t.priv.backCoverSource, 0);
        // The stored form name does not claim itself: with the paper it goes.
        EXPECT_EQ(std::u16string(t.dm.dmFormName), c.paper == 8 ? u"" : u"A4");
        EXPECT_EQ(t.dm.dmFields & DM_FORMNAME, 0u);
    }
    // A claimed form name comes with its claim.
    DriverDevmode claimed = source, t = target;
    claimed.dm.dmFields |= DM_FORMNAME;
    ASSERT_TRUE(CopyProfileSettings(nullptr, &claimed, &t));
    EXPECT_EQ(std::u16string(t.dm.dmFormName), u"A3");
    EXPECT_NE(t.dm.dmFields & DM_FORMNAME, 0u);
    // Without a source there is nothing to copy, and the call reports it instead of reading
    // through the null pointer.
    EXPECT_FALSE(CopyProfileSettings(nullptr, nullptr, &target));
}

TEST_F(ProfileFileTest, RevisionByWriterAndInstalledOptions) {
    DriverDevmode dm = defaultsW_;
    dm.priv.nupMixedOrientation = 1;
    dm.priv.bookletMixedOrientation = 1;
    dm.priv.noMetafileSpooling = 0;
    ProfileFile f(binding(), kPath);
    // The writer selects the revision. For a Win9x profile both mixed-orientation switches are
    // cleared and metafile spooling is turned off, whatever was stored; the values set above are
    // the opposite, so each change is visible.
    ASSERT_TRUE(f.ReviseProfileDevmode(&dm, kProfileWriterWin9x));
    EXPECT_EQ(dm.priv.nupMixedOrientation, 0);
    EXPECT_EQ(dm.priv.bookletMixedOrientation, 0);
    EXPECT_EQ(dm.priv.noMetafileSpooling, 1);
    DriverDevmode current = defaultsW_;
    ASSERT_TRUE(f.ReviseProfileDevmode(&current, kProfileWriterCurrent));
    // A profile of the current writer passes through unchanged. The object has no installed
    // options assigned here, which matters for the duplex step further down.
    EXPECT_EQ(std::memcmp(&current, &defaultsW_, sizeof current), 0);
    EXPECT_FALSE(f.ReviseProfileDevmode(nullptr, kProfileWriterCurrent));

    // Manual duplex stored by a printer without the unit becomes automatic on
    // one that has it installed.
    ASSERT_TRUE(defaultsW_.priv.modelFeatures1 & 0x200);
    InstalledOptionTable table(nullptr, binding());
    int duplexEntries = 0;
    for (DWORD i = 0; i < table.count; ++i)
        if (table.entries[i].optionType == kOptionDuplex) {
            // Marks the duplex unit as installed in this table alone. The count makes sure that
            // the model has such an entry, and CanAutoDuplex confirms that the option took effect.
            table.entries[i].installed = 1;
            ++duplexEntries;
        }
    ASSERT_GT(duplexEntries, 0);
    ASSERT_TRUE(CapabilityChecker(binding(), &table).CanAutoDuplex());
    DriverDevmode manual = defaultsW_;
    manual.priv.duplexType = 1;
    manual.priv.duplexUnit = 0;
    ProfileFile page(binding(), kPath);
    // The object is handed a pointer to the table, so the table must stay alive while it is used.
    // As it is declared first, it is destroyed after page.
    page.installedOptions = &table;
    ASSERT_TRUE(page.ReviseProfileDevmode(&manual, kProfileWriterCurrent));
    // Type 1 with no unit is how the other printer stored manual duplex; with the unit present it
    // has to become 0, even though the writer is the current one.
    EXPECT_EQ(manual.priv.duplexType, 0);
}

}  // namespace profile_file_test
}  // namespace uispec::test
