// The job-information store: where it keeps its values, what comes back per
// field, and that the IDs, password and department code are never kept in
// the clear, in the registry or in the user's level-9 DEVMODE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uispec/src/jobinfo_store.h"
#include "uispec/tests/settings_printer.h"

namespace uispec::test {
namespace {

// The key of the default test printer, made of series, model and printer name. Job values lie in
// the Secure key below it, InstalledTime directly in it.
const std::u16string kOfficeKey = u"SOFTWARE\\Orvane\\PrinterDriver\\LX Series\\LX-4535\\Office";

// Starts out as "not found". Type and data count only when rc is 0.
struct RegValue {
    LONG rc = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

// Reads a value past the store, as it lies in the registry, so tests can see its type and raw
// bytes. A key that cannot be opened and an absent value both come back as an error in rc, not as
// a test failure.
RegValue ReadReg(const std::u16string& path, const char* name) {
    RegValue v;
    HKEY key = nullptr;
    if ((v.rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key)) != 0)
        return v;
    DWORD size = 0;
    // The first query asks only for the type and size; the second fetches the data into a buffer
    // of that size.
    v.rc = RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size);
    if (v.rc == 0) {
        v.data.resize(size);
        v.rc = RegQueryValueExA(key, name, nullptr, &v.type, v.data.data(), &size);
    }
    RegCloseKey(key);
    return v;
}

// Plants a value of any type and content, which the store itself would not write. The key is
// created when absent, so this also works before the store has written anything.
LONG WriteReg(const std::u16string& path, const char* name, DWORD type, const void* data,
              DWORD size) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr);
    if (rc) return rc;
    rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc;
}

// A private part with every job field set to a distinct text.
PrivateDevmode FullJob() {
    // The struct starts zeroed, so the bytes behind each text are 0 and whole fields can be
    // compared with memcmp.
    PrivateDevmode p{};
    p.jobType = 3;
    p.jobTypeFlags = 2;
    SetText(p.jobUserId, 32, "user-id-4711");
    SetText(p.secureBoxId, 32, "box-id-0815");
    SetText(p.jobPassword, 32, "pw-secret-93");
    // Bits are set in both halves of the word, so a field cut to 16 bits on its way through the
    // registry would be noticed.
    p.jobInfoFlags = 0x30005;
    SetText(p.userName, 32, "Alice Example");
    SetText(p.jobName, 84, "Quarterly report");
    p.deptCounterFlags = 4;
    SetText(p.deptCode, 32, "dept-code-55");
    return p;
}

// These must stay the same texts as in FullJob. If one changed there alone, the searches for clear
// text would look for something nobody stored and pass without checking anything.
const char* const kSecretTexts[] = {"user-id-4711", "box-id-0815", "pw-secret-93", "dept-code-55"};

// An owner name adds one more level below Secure. For a network printer the leading backslashes
// fall away and the inner one separates two keys, so "\\srv\queue" becomes srv\queue.
TEST(JobInfoStore, KeyPathFollowsModelPrinterAndOwner) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    struct Case {
        const char* printer;
        const char* owner;
        std::u16string key;  // the job key under HKCU
    } cases[] = {
        {"Office", "", kOfficeKey + u"\\Secure"},
        {"Office", "alice", kOfficeKey + u"\\Secure\\alice"},
        {"\\\\srv\\queue", "",
         u"SOFTWARE\\Orvane\\PrinterDriver\\LX Series\\LX-4535\\srv\\queue\\Secure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " / " + c.owner);
        PrinterOptions o;
        o.name = c.printer;
        SettingsPrinter p(o);
        DevmodeReviser r = p.Reviser();
        PrivateDevmode job = FullJob();
        SetText(job.ownerUserName, 32, c.owner);
        // The write creates the key; finding JobType under the expected path shows that it went
        // there.
        ASSERT_TRUE(r.WriteJobInfoToRegistry(&job));
        EXPECT_EQ(ReadReg(c.key, "JobType").rc, 0);
        SYSTEMTIME t{};
        ASSERT_TRUE(r.GetInstalledTime(&t, 1));
        // Cuts the path before Secure. For the owner "alice" this leads back to the printer's key,
        // because the installed time belongs to the printer and not to an owner.
        const std::u16string base = c.key.substr(0, c.key.find(u"\\Secure"));
        EXPECT_EQ(ReadReg(base, "InstalledTime").data.size(), sizeof(SYSTEMTIME));
    }
}

TEST(JobInfoStore, EachFieldBitReadsBackItsOwnFieldOnly) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DevmodeReviser r = p.Reviser();
    const PrivateDevmode written = FullJob();
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&written));
    // Offset and size let one loop compare fields of different types as bytes. JOBFIELD_JOB_TYPE
    // appears twice because that one bit covers both jobType and jobTypeFlags.
    struct Case {
        DWORD bit;
        size_t offset, size;
    } cases[] = {
        {JOBFIELD_USER_ID, offsetof(PrivateDevmode, jobUserId), 32},
        {JOBFIELD_SECURE_BOX_ID, offsetof(PrivateDevmode, secureBoxId), 32},
        {JOBFIELD_PASSWORD, offsetof(PrivateDevmode, jobPassword), 32},
        {JOBFIELD_JOB_INFO_FLAGS, offsetof(PrivateDevmode, jobInfoFlags), 4},
        {JOBFIELD_USER_NAME, offsetof(PrivateDevmode, userName), 32},
        {JOBFIELD_JOB_NAME, offsetof(PrivateDevmode, jobName), 84},
        {JOBFIELD_DEPT_CODE, offsetof(PrivateDevmode, deptCode), 32},
        {JOBFIELD_JOB_TYPE, offsetof(PrivateDevmode, jobType), 2},
        {JOBFIELD_JOB_TYPE, offsetof(PrivateDevmode, jobTypeFlags), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "bit 0x" << std::hex << c.bit << " at " << std::dec << c.offset);
        PrivateDevmode read{};
        // Filled up to the byte before the last, so the text stays terminated. The filling shows
        // whether a field was touched, and it also makes the read clear the tail: the 12
        // characters of "user-id-4711" must be followed by zeros, not by leftover x's.
        std::memset(read.jobUserId, 'x', 31);
        std::memset(read.jobName, 'x', 83);
        const PrivateDevmode before = read;
        ASSERT_TRUE(r.ReadJobInfoFromRegistry(&read, c.bit));
        const auto* got = reinterpret_cast<const BYTE*>(&read);
        const auto* want = reinterpret_cast<const BYTE*>(&written);
        // Compares the whole field including the bytes behind the text, not just the string.
        EXPECT_EQ(std::memcmp(got + c.offset, want + c.offset, c.size), 0);
        // The fields of other bits are left as they were.
        if (c.bit != JOBFIELD_USER_ID) {
            EXPECT_EQ(TextOf(read.jobUserId, 32), TextOf(before.jobUserId, 32));
        }
        if (c.bit != JOBFIELD_JOB_NAME) {
            EXPECT_EQ(TextOf(read.jobName, 84), TextOf(before.jobName, 84));
        }
    }
}

TEST(JobInfoStore, MissingDeptCounterTakesTheAskDefault) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DevmodeReviser r = p.Reviser();
    DWORD zero = 0;
    // Writing one other value creates the key, so the read finds the job key but no department
    // counter in it.
    ASSERT_EQ(WriteReg(kOfficeKey + u"\\Secure", "JobInformation", REG_DWORD, &zero, 4), 0);
    struct Case {
        DWORD mask;
        WORD before, after;
    } cases[] = {
        {JOBFIELD_DEPT_CODE | JOBFIELD_ASK_DEPT_DEFAULT, 0x2, 0x6},
        {JOBFIELD_DEPT_CODE, 0x6, 0x2},
        {0, 0x4, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        PrivateDevmode read{};
        read.deptCounterFlags = c.before;
        // Bit 0x4 follows the mask and replaces what was there: 0x2 becomes 0x6 with
        // JOBFIELD_ASK_DEPT_DEFAULT, 0x6 becomes 0x2 without it. Bit 0x2 is kept. With a mask of 0
        // the bit 0x4 is cleared too, so this does not depend on selecting the department code.
        ASSERT_TRUE(r.ReadJobInfoFromRegistry(&read, c.mask));
        EXPECT_EQ(read.deptCounterFlags, c.after);
    }
}

TEST(JobInfoStore, EmptyFieldsDeleteTheirValuesAndFullOnesAreCut) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DevmodeReviser r = p.Reviser();
    PrivateDevmode job = FullJob();
    // The full job goes in first so that there are values to delete; otherwise "not found" below
    // would prove nothing.
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&job));
    PrivateDevmode empty{};
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&empty));
    for (const char* name :
         {"MailboxID", "SecureBoxID", "SecurePassword", "JobName", "UserName", "DeptCode"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadReg(kOfficeKey + u"\\Secure", name).rc, ERROR_FILE_NOT_FOUND);
    }
    // Only texts are deleted when empty. The job type is a number, and 0 is stored like any other.
    EXPECT_EQ(ReadReg(kOfficeKey + u"\\Secure", "JobType").rc, 0);

    // Fields filled to their last byte come back one byte shorter.
    PrivateDevmode full{};
    std::memset(full.userName, 'u', 32);
    std::memset(full.jobName, 'j', 84);
    std::memset(full.jobPassword, 'p', 32);
    std::memset(full.deptCode, 'd', 32);
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&full));
    PrivateDevmode read{};
    // The filled fields have no NUL, so the store has to stop at the field size by itself when it
    // takes the text.
    ASSERT_TRUE(r.ReadJobInfoFromRegistry(&read, JOBFIELD_ALL));
    EXPECT_EQ(TextOf(read.userName, 32), std::string(31, 'u'));
    EXPECT_EQ(TextOf(read.jobName, 84), std::string(83, 'j'));
    EXPECT_EQ(TextOf(read.jobPassword, 32), std::string(31, 'p'));
    EXPECT_EQ(TextOf(read.deptCode, 32), std::string(31, 'd'));
}

// Looks at the secrets from three sides: the type of the stored value, a search of the files for
// the clear text, and reading back through the store.
TEST(JobInfoStore, SecretsAreStoredProtectedOnly) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DevmodeReviser r = p.Reviser();
    PrivateDevmode job = FullJob();
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&job));
    for (const char* name : {"MailboxID", "SecureBoxID", "SecurePassword", "DeptCode"}) {
        SCOPED_TRACE(name);
        const RegValue v = ReadReg(kOfficeKey + u"\\Secure", name);
        EXPECT_EQ(v.rc, 0);
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_BINARY));
    }
    // The same search finds the job name further down, which is stored readable. That shows that
    // it can see what the store writes, so a miss here carries weight.
    for (const char* secret : kSecretTexts) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(p.AnyFileHolds(secret));
    }
    // What is not a secret stays readable as before.
    EXPECT_TRUE(p.AnyFileHolds("Quarterly report"));
    PrivateDevmode read{};
    ASSERT_TRUE(r.ReadJobInfoFromRegistry(&read, JOBFIELD_ALL));
    EXPECT_EQ(TextOf(read.jobUserId, 32), "user-id-4711");
    EXPECT_EQ(TextOf(read.secureBoxId, 32), "box-id-0815");
    EXPECT_EQ(TextOf(read.jobPassword, 32), "pw-secret-93");
    EXPECT_EQ(TextOf(read.deptCode, 32), "dept-code-55");
}

// Plants values in forms the store can meet in the registry and checks what the fields hold after
// reading.
TEST(JobInfoStore, StoredSecretFormsAsTheyReadBack) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DevmodeReviser r = p.Reviser();
    const std::u16string key = kOfficeKey + u"\\Secure";
    // Another user's protected block, copied into this user's key.
    winplat::test::SetUserName("bob");
    // Written while "bob" is the current user, so the blocks are protected for him. They are
    // picked up raw and put back below, when "alice" is current and cannot open them.
    PrivateDevmode bobs = FullJob();
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&bobs));
    const RegValue bobPassword = ReadReg(key, "SecurePassword");
    const RegValue bobId = ReadReg(key, "MailboxID");
    winplat::test::SetUserName("alice");

    // Makes a password in the earlier stored form: each byte is XORed with one of four scramble
    // bytes in turn, so character 4 uses byte 0 again. The closing zero is added unscrambled, and
    // a case can leave it out.
    auto scrambled = [](const std::string& text, bool zero) {
        std::vector<uint8_t> v;
        for (size_t i = 0; i < text.size(); ++i)
            v.push_back(static_cast<uint8_t>(text[i] ^ kLegacyPasswordScramble[i % 4]));
        if (zero) v.push_back(0);
        return v;
    };
    // The order counts for the last case: the clear MailboxID it plants is what the rewrite after
    // the loop starts from.
    struct Case {
        const char* label;
        const char* value;
        DWORD type;
        std::vector<uint8_t> data;
        DWORD bit;
        std::string expected;
    } cases[] = {
        {"another user's password", "SecurePassword", REG_BINARY, bobPassword.data,
         JOBFIELD_PASSWORD, ""},
        {"another user's ID", "MailboxID", REG_BINARY, bobId.data, JOBFIELD_USER_ID, ""},
        {"scrambled 3 and a zero", "SecurePassword", REG_BINARY, scrambled("abc", true),
         JOBFIELD_PASSWORD, "abc"},
        {"scrambled 31 without a zero", "SecurePassword", REG_BINARY,
         scrambled(std::string(31, 'k'), false), JOBFIELD_PASSWORD, std::string(31, 'k')},
        {"clear ID of the earlier form", "MailboxID", REG_SZ,
         std::vector<uint8_t>{'b', 'o', 'x', '-', '1', '7', 0}, JOBFIELD_USER_ID, "box-17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty capture from bob would also read back as an empty text, and the case would pass
        // without testing a protected block.
        ASSERT_FALSE(c.data.empty());
        ASSERT_EQ(WriteReg(key, c.value, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  0);
        PrivateDevmode read{};
        // The fields start with text, so an expected "" means that the read emptied them. Leaving
        // the old content in place would fail.
        std::memset(read.jobPassword, 'z', 31);
        std::memset(read.jobUserId, 'z', 31);
        // A block that cannot be opened is no error for the read as a whole: it answers TRUE and
        // the field is empty.
        ASSERT_TRUE(r.ReadJobInfoFromRegistry(&read, c.bit));
        // The cases use only these two bits; a case for another field needs its own branch here.
        const char* field = c.bit == JOBFIELD_PASSWORD ? read.jobPassword : read.jobUserId;
        EXPECT_EQ(TextOf(field, 32), c.expected);
    }
    // The clear ID read last is written back protected.
    PrivateDevmode read{};
    ASSERT_TRUE(r.ReadJobInfoFromRegistry(&read, JOBFIELD_ALL));
    // Writing back replaces the REG_SZ value with a protected REG_BINARY one, and the search shows
    // that the clear text is gone from the files as well.
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&read));
    EXPECT_EQ(ReadReg(key, "MailboxID").type, static_cast<DWORD>(REG_BINARY));
    EXPECT_FALSE(p.AnyFileHolds("box-17"));
}

TEST(JobInfoStore, FailedWritesAnswerFalse) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DevmodeReviser r = p.Reviser();
    PrivateDevmode job = FullJob();
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&job));
    // Makes the registry commit fail, a late step of the write, so the store has to pass that
    // error on instead of reporting success for values that were not kept. It is switched off
    // again below.
    winplat::test::FailRegistryCommit(true);
    PrivateDevmode changed = FullJob();
    SetText(changed.jobName, 84, "Another job");
    EXPECT_FALSE(r.WriteJobInfoToRegistry(&changed));
    winplat::test::FailRegistryCommit(false);
}

// Every value of the job key, in order.
std::vector<RegValue> JobValues(const std::u16string& key) {
    // Absent values are recorded too, with their error code, so a value that a failed write
    // deleted or added shows up as a difference.
    std::vector<RegValue> all;
    for (const char* name : {"JobType", "MailboxID", "SecureBoxID", "SecurePassword",
                             "JobInformation", "JobName", "UserName", "DeptCounter", "DeptCode"})
        all.push_back(ReadReg(key, name));
    return all;
}
// Lets the vectors from JobValues be compared as a whole. The result code takes part, so an absent
// value differs from one that is there but empty.
bool operator==(const RegValue& a, const RegValue& b) {
    return a.rc == b.rc && a.type == b.type && a.data == b.data;
}

TEST(JobInfoStore, AWriteThatFailsAnywhereLeavesTheStoredValues) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    SettingsPrinter p;
    DevmodeReviser r = p.Reviser();
    const std::u16string key = kOfficeKey + u"\\Secure";
    PrivateDevmode job = FullJob();
    ASSERT_TRUE(r.WriteJobInfoToRegistry(&job));
    // Both a protected field and a plain one change, so a write that stopped between the two would
    // leave a mix that differs from the snapshot.
    PrivateDevmode changed = FullJob();
    SetText(changed.jobPassword, 32, "new-pw");
    SetText(changed.jobName, 84, "new job");
    // Allocation failures at each point in turn, the protection's included,
    // until the write gets through.
    bool written = false;
    // Each round lets more allocations succeed than the one before, moving the failure point
    // through the whole write. The limit of 200 only ends the loop; if the write has not got
    // through by then, the ASSERT after it fails.
    for (uint64_t after = 0; after < 200 && !written; ++after) {
        SCOPED_TRACE(after);
        // The snapshot allocates memory itself, so it is taken before the faults are set, and the
        // second one only after they are reset.
        const std::vector<RegValue> before = JobValues(key);
        winplat::test::FailAllocations(after, 1000);
        written = r.WriteJobInfoToRegistry(&changed);
        winplat::test::ResetFaults();
        if (!written) {
            EXPECT_TRUE(JobValues(key) == before);
        }
    }
    ASSERT_TRUE(written);
    PrivateDevmode read{};
    ASSERT_TRUE(r.ReadJobInfoFromRegistry(&read, JOBFIELD_ALL));
    EXPECT_EQ(TextOf(read.jobPassword, 32), "new-pw");
}

TEST(JobInfoStore, ModelFlagsTakeThisBuildsKeyFirst) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    // Pairs by role: true is the key of the build asking, false the other's.
    using Pairs = std::vector<std::pair<bool, int>>;
    // The asking build's own key wins wherever it stands in the list, and even when its flags are
    // 0. The other key is a fallback only. When a key is listed twice the later pair counts, so 1
    // and then 0x30 gives 0x30.
    struct Case {
        const char* label;
        Pairs pairs;
        BOOL found;
        DWORD flags;
    } cases[] = {
        {"own key 0, other 0x20", {{true, 0}, {false, 0x20}}, TRUE, 0},
        {"other key first, own after", {{false, 0x20}, {true, 0x4}}, TRUE, 0x4},
        {"only the other key", {{false, 0x20}}, TRUE, 0x20},
        {"last pair of a key", {{true, 1}, {true, 0x30}}, TRUE, 0x30},
        {"no pair of either key", {}, FALSE, 0},
    };
    // The target is a parameter, so one test program checks the choice for both builds whatever it
    // was compiled for.
    for (drv::Target target : {drv::Target::kX64, drv::Target::kX86}) {
        const PlatformKeys keys = PlatformKeysFor(target);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(target == drv::Target::kX86 ? "x86: " : "x64: ") + c.label);
            // Compiles a model with the case's pairs. The role in each pair becomes a real key
            // number here, which is why the same cases serve both targets. Key 7 always comes
            // first, so a lookup that simply took the first entry would fail.
            const auto bytes = CompileModel("lx4535.json", [&](modelc::Json& m) {
                modelc::Json list = modelc::Json::array();
                list.push_back({{"key", 7}, {"flags", 0x20}});  // neither build's
                for (auto [own, f] : c.pairs)
                    list.push_back({{"key", own ? keys.own : keys.other}, {"flags", f}});
                m["platformFlags"] = list;
            });
            PrinterOptions o;
            o.modelBytes = bytes;
            SettingsPrinter p(o);
            DWORD flags = 0;
            EXPECT_EQ(GetModelOptionFlagsFor(target, p.binding()->library, p.image(), &flags),
                      c.found);
            // The flags are compared only when a pair was found; the cases say nothing about their
            // value otherwise.
            if (c.found) {
                EXPECT_EQ(flags, c.flags);
            }
        }
    }
    EXPECT_EQ(PlatformKeysFor(drv::Target::kX64).own, 16u);
    EXPECT_EQ(PlatformKeysFor(drv::Target::kX86).own, 3u);
    // Here the model is the unchanged sample, and the function without a target picks the keys of
    // the running build.
    SettingsPrinter sample;
    DWORD flags = 0;
    ASSERT_TRUE(GetModelOptionFlags(sample.binding()->library, sample.image(), &flags));
    EXPECT_EQ(flags, 0x32u);  // the sample's word for this build, with the metafile bit 0x2
}

// The user's level-9 DEVMODE, or an empty buffer.
std::vector<uint8_t> UserDevmode(HANDLE printer) {
    // The first call passes no buffer and only learns the size needed. A size of 0, a failed
    // second call and a null pDevMode all end in an empty buffer.
    DWORD needed = 0;
    GetPrinterW(printer, 9, nullptr, 0, &needed);
    std::vector<uint8_t> block(needed);
    if (!needed || !GetPrinterW(printer, 9, block.data(), needed, &needed)) return {};
    auto* dm = reinterpret_cast<const uint8_t*>(
        reinterpret_cast<PRINTER_INFO_9W*>(block.data())->pDevMode);
    if (!dm) return {};
    const auto* pub = reinterpret_cast<const DEVMODEW*>(dm);
    // pDevMode is expected to point into the block, which is freed on return, so the DEVMODE is
    // copied out. Its length is the public size plus the private part behind it.
    return std::vector<uint8_t>(dm, dm + pub->dmSize + pub->dmDriverExtra);
}

// Gives the keys of both builds the same flags, 0x10, so the model behaves alike on x64 and x86.
// With these flags UsesRegistryForm answers FALSE and job information goes to the user's DEVMODE.
std::vector<uint8_t> PerUserModel() {
    return CompileModel("lx4535.json", [](modelc::Json& m) {
        m["platformFlags"] =
            modelc::Json::array({{{"key", 16}, {"flags", 0x10}}, {{"key", 3}, {"flags", 0x10}}});
    });
}

TEST(JobInfoStore, PerUserDevmodeFormKeepsNoSecrets) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PrinterOptions o;
    o.modelBytes = PerUserModel();
    SettingsPrinter p(o);
    DevmodeReviser r = p.Reviser();
    EXPECT_FALSE(r.UsesRegistryForm());
    // No user DEVMODE exists yet, so the one examined later was made by SaveJobInfo.
    ASSERT_TRUE(UserDevmode(p.printer()).empty());
    PrivateDevmode job = FullJob();
    SetText(job.ownerUserName, 32, "user");
    SetText(job.computerName, 32, "WINPLAT-PC");
    // The user name is left out on purpose, to see where a field that was not selected gets its
    // value.
    const DWORD mask = JOBFIELD_ALL & ~JOBFIELD_USER_NAME;
    ASSERT_TRUE(r.SaveJobInfo(&job, mask));

    std::vector<uint8_t> level9 = UserDevmode(p.printer());
    // Checked before the cast below, which reads the buffer as a complete DriverDevmode.
    ASSERT_EQ(level9.size(), sizeof(DriverDevmode));
    const auto& made = reinterpret_cast<const DriverDevmode*>(level9.data())->priv;
    const DriverDevmode printerOwn = p.Defaults();
    EXPECT_EQ(TextOf(made.jobName, 84), "Quarterly report");
    EXPECT_EQ(made.jobType, 3);
    // Unselected fields come from the printer's DEVMODE.
    EXPECT_EQ(TextOf(made.userName, 32), TextOf(printerOwn.priv.userName, 32));
    EXPECT_EQ(TextOf(made.ownerUserName, 32), "user");
    // The four secret fields are empty in the DEVMODE although the mask selected them; their texts
    // went to the protected values instead.
    for (const char* f : {made.jobUserId, made.secureBoxId, made.jobPassword, made.deptCode})
        EXPECT_EQ(TextOf(f, 32), "");
    for (const char* secret : kSecretTexts) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(p.AnyFileHolds(secret));
    }
    // Read back, the secrets come from the protected values.
    PrivateDevmode read{};
    // The owner must be the one used when saving, since the owner name is part of the key under
    // which the protected values are kept.
    SetText(read.ownerUserName, 32, "user");
    ASSERT_TRUE(r.ReadJobInfo(&read, mask));
    EXPECT_EQ(TextOf(read.jobPassword, 32), "pw-secret-93");
    EXPECT_EQ(TextOf(read.jobUserId, 32), "user-id-4711");
    EXPECT_EQ(TextOf(read.deptCode, 32), "dept-code-55");
    EXPECT_EQ(TextOf(read.jobName, 84), "Quarterly report");
}

// A DEVMODE counts as the driver's own only when sizes and signature both fit. Otherwise saving
// and reading answer FALSE, the stored block keeps every byte, and the caller's struct is left
// alone.
TEST(JobInfoStore, ForeignLevel9DevmodeIsNeitherReadNorWritten) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    PrinterOptions o;
    o.modelBytes = PerUserModel();
    SettingsPrinter p(o);
    DevmodeReviser r = p.Reviser();
    // Each case lacks something different: the whole private part, the right private size despite
    // a signature, or the signature despite the right sizes.
    struct Case {
        const char* label;
        WORD size, extra;
        bool signature;
    } cases[] = {
        {"public part only", 220, 0, false},
        {"other private size", 220, 908, true},
        {"driver sizes, no signature", 220, 1060, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> foreign(c.size + c.extra, 0);
        auto* dm = reinterpret_cast<DEVMODEW*>(foreign.data());
        dm->dmSize = c.size;
        dm->dmDriverExtra = c.extra;
        dm->dmSpecVersion = 0x401;
        // The signature stands at the start of the private part, directly behind the public one.
        if (c.signature) std::memcpy(foreign.data() + c.size, "DRQV", 4);
        // Only a private part of 1060 bytes has room for the job name; in the smaller cases this
        // write would run past the buffer. The text makes a wrong read visible, as "foreign job"
        // would replace "mine".
        if (c.extra >= 1060)
            SetText(reinterpret_cast<PrivateDevmode*>(foreign.data() + c.size)->jobName, 84,
                    "foreign job");
        PRINTER_INFO_9W info{dm};
        // Replaces the block of the case before, so the cases can share one printer.
        ASSERT_TRUE(SetPrinterW(p.printer(), 9, reinterpret_cast<BYTE*>(&info), 0));
        PrivateDevmode job = FullJob();
        EXPECT_FALSE(r.SaveJobInfo(&job, JOBFIELD_ALL));
        EXPECT_EQ(UserDevmode(p.printer()), foreign);
        PrivateDevmode read{};
        SetText(read.jobName, 84, "mine");
        EXPECT_FALSE(r.ReadJobInfo(&read, JOBFIELD_ALL));
        EXPECT_EQ(TextOf(read.jobName, 84), "mine");
    }
}

TEST(JobInfoStore, ClearJobInfoFieldsByWhatAndMask) {
    DriverDevmode dm{};
    dm.dm.dmSize = sizeof(DEVMODEW);
    // The bools tell whether a text is still there after the call. With 1 only the owner goes and
    // with 2 only the computer name, whatever the mask says; with 4 the mask picks the fields.
    // Selecting the department code sets bit 0x4 of its flags only together with the ask default,
    // 0x3 to 0x7, and the job info flag takes 0x30001 down to 0x1.
    struct Case {
        int what;
        DWORD mask;
        bool owner, computer, password, name;
        WORD deptFlags;
        DWORD jobInfoFlags;
    } cases[] = {
        {1, JOBFIELD_ALL, false, true, true, true, 0x3, 0x30001},
        {2, JOBFIELD_ALL, true, false, true, true, 0x3, 0x30001},
        {4, JOBFIELD_PASSWORD, true, true, false, true, 0x3, 0x30001},
        {4, JOBFIELD_DEPT_CODE | JOBFIELD_ASK_DEPT_DEFAULT | JOBFIELD_JOB_INFO_FLAGS, true, true,
         true, true, 0x7, 0x1},
        {4, JOBFIELD_DEPT_CODE | JOBFIELD_JOB_NAME, true, true, true, false, 0x3, 0x30001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " / 0x" << std::hex << c.mask);
        // The call edits the struct in place, so all fields are filled again for each case.
        SetText(dm.priv.ownerUserName, 32, "o");
        SetText(dm.priv.computerName, 32, "c");
        SetText(dm.priv.jobPassword, 32, "p");
        SetText(dm.priv.jobName, 84, "n");
        dm.priv.deptCounterFlags = 0x3;
        dm.priv.jobInfoFlags = 0x30001;
        EXPECT_TRUE(ClearJobInfoFields(&dm.dm, c.what, c.mask));
        EXPECT_EQ(dm.priv.ownerUserName[0] != 0, c.owner);
        EXPECT_EQ(dm.priv.computerName[0] != 0, c.computer);
        EXPECT_EQ(dm.priv.jobPassword[0] != 0, c.password);
        EXPECT_EQ(dm.priv.jobName[0] != 0, c.name);
        EXPECT_EQ(dm.priv.deptCounterFlags, c.deptFlags);
        EXPECT_EQ(dm.priv.jobInfoFlags, c.jobInfoFlags);
    }
}

}  // namespace
}  // namespace uispec::test
