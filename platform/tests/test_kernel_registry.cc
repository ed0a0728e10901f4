/*
 * Runs the registry calls in a sandbox that keeps its hives as files in a registry folder. The
 * fixture creates one key under HKEY_CURRENT_USER and holds its handle open, so values set through
 * it reach the current user's hive. Test hooks change the conditions underneath: they switch the
 * user, make commits fail, or set the sandbox root again, which drops the cached hives so that the
 * next call reads from disk. Tests that edit a hive file directly need that reload before the next
 * registry call, and those that change modes or owners put them back before going on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

using winplat::test::ScopedSandbox;

// Holds the sandbox and an open key for one test. The sandbox is a member, so it exists before
// SetUp creates the key and still exists when TearDown closes it.
class KernelRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        DWORD disp = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\PrinterDriver\\Family", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disp),
                  0);
        // A new key shows that the sandbox started without one, so the test does not build on
        // leftovers.
        EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    }
    void TearDown() override { RegCloseKey(key); }
    // The size is in bytes and includes the terminator, as REG_SZ data expects: "hello" is (5 + 1)
    // * 2 = 12.
    LONG SetString(HKEY k, const WCHAR* name, const std::u16string& v) {
        return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                              static_cast<DWORD>((v.size() + 1) * 2));
    }
    ScopedSandbox sandbox;
    HKEY key = nullptr;
};

TEST_F(KernelRegistry, TypedValuesAndSizeProbes) {
    DWORD dw = 0x12345678;
    const BYTE bin[3] = {1, 2, 3};
    // The literal's own terminator closes the list: "one" and "two" with a terminator each, plus
    // the last one, are 9 characters or 18 bytes.
    const WCHAR multi[] = u"one\0two\0";
    ASSERT_EQ(SetString(key, u"Text", u"hello"), 0);
    ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), 0);
    ASSERT_EQ(RegSetValueExW(key, u"Blob", 0, REG_BINARY, bin, 3), 0);
    ASSERT_EQ(RegSetValueExW(key, u"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                             sizeof multi),
              0);
    // A null name addresses the key's default value, which the cases below also reach by an empty
    // name. Its 8 bytes are three characters and the terminator.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"def"), 8), 0);

    struct Case {
        const char* label;
        const WCHAR* name;
        bool withBuffer;
        DWORD size;
        LONG result;
        DWORD type;
        // The size reported back is the value's full size, even when the buffer was too small: 11
        // bytes offered for "hello" give ERROR_MORE_DATA and 12. For a missing value, size and
        // type stay as the caller set them.
        DWORD sizeAfter;
    } cases[] = {
        {"text, size probe", u"Text", false, 0, ERROR_SUCCESS, REG_SZ, 12},
        {"text, exact", u"Text", true, 12, ERROR_SUCCESS, REG_SZ, 12},
        {"text, one byte short", u"Text", true, 11, ERROR_MORE_DATA, REG_SZ, 12},
        {"dword", u"NUMBER", true, 4, ERROR_SUCCESS, REG_DWORD, 4},
        {"dword, short", u"Number", true, 2, ERROR_MORE_DATA, REG_DWORD, 4},
        {"binary", u"Blob", true, 64, ERROR_SUCCESS, REG_BINARY, 3},
        {"multi-string", u"List", true, 64, ERROR_SUCCESS, REG_MULTI_SZ, 18},
        {"default value by null name", nullptr, true, 64, ERROR_SUCCESS, REG_SZ, 8},
        {"default value by empty name", u"", true, 64, ERROR_SUCCESS, REG_SZ, 8},
        {"missing value", u"Nope", true, 64, ERROR_FILE_NOT_FOUND, 0xEEEE, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BYTE buf[64];
        memset(buf, 0xAB, sizeof buf);
        // The type starts from a marker that no case stores, so the missing value's row can show
        // it was left untouched.
        DWORD type = 0xEEEE, size = c.size;
        EXPECT_EQ(
            RegQueryValueExW(key, c.name, nullptr, &type, c.withBuffer ? buf : nullptr, &size),
            c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.result == ERROR_MORE_DATA) {
            EXPECT_EQ(buf[0], 0xAB);  // nothing partial
        }
    }
    DWORD got = 0, size = 4;
    RegQueryValueExW(key, u"Number", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size);
    EXPECT_EQ(got, dw);
    BYTE buf[4];
    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExW(key, u"Blob", nullptr, nullptr, buf, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(KernelRegistry, AnsiCallsConvertText) {
    // Five bytes with the terminator. Stored through the ANSI call, they read back as five wide
    // characters, hence 10 bytes below.
    ASSERT_EQ(RegSetValueExA(key, "Owner", 0, REG_SZ, reinterpret_cast<const BYTE*>("J\xF6rg"), 5),
              0);
    WCHAR w[8];
    DWORD size = sizeof w;
    ASSERT_EQ(RegQueryValueExW(key, u"Owner", nullptr, nullptr, reinterpret_cast<BYTE*>(w), &size),
              0);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::u16string(w), u"J\u00F6rg");
    char a[8];
    size = 0;
    // The probe must give the size of the converted text, 5, not the 10 bytes the wide call
    // reports. The next call passes that size on as its buffer length.
    EXPECT_EQ(RegQueryValueExA(key, "Owner", nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 5u);
    ASSERT_EQ(RegQueryValueExA(key, "Owner", nullptr, nullptr, reinterpret_cast<BYTE*>(a), &size),
              0);
    EXPECT_STREQ(a, "J\xF6rg");
    EXPECT_EQ(RegDeleteValueA(key, "OWNER"), 0);
    // The delete above, spelled in another case, already removed the value.
    EXPECT_EQ(RegDeleteValueA(key, "Owner"), ERROR_FILE_NOT_FOUND);
}

TEST_F(KernelRegistry, KeysOpenCreateDeleteEnumerate) {
    HKEY k;
    struct Case {
        const char* label;
        // Null stands for the fixture's own key, whose handle the loop fills in. With an empty
        // subkey, opening it yields another handle to the same key.
        HKEY base;
        const WCHAR* sub;
        LONG result;
    } opens[] = {
        {"existing, any case", HKEY_CURRENT_USER, u"software\\MAKER\\printerdriver\\family", 0},
        {"relative to a handle", nullptr, u"", 0},
        {"missing", HKEY_CURRENT_USER, u"SOFTWARE\\Nope", ERROR_FILE_NOT_FOUND},
        {"other hive", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker", ERROR_FILE_NOT_FOUND},
        {"leading backslash", HKEY_CURRENT_USER, u"\\SOFTWARE", 161},
        {"bad handle", reinterpret_cast<HKEY>(0x1234), u"x", ERROR_INVALID_HANDLE},
    };
    for (const auto& c : opens) {
        SCOPED_TRACE(c.label);
        k = nullptr;
        EXPECT_EQ(RegOpenKeyExW(c.base ? c.base : key, c.sub, 0, KEY_READ, &k), c.result);
        if (c.result == 0) {
            EXPECT_NE(k, nullptr);
            RegCloseKey(k);
        }
    }
    DWORD disp = 0;
    // Created out of order on purpose: the enumeration below must return them sorted without
    // regard to case, with "alpha" before "Mid".
    for (auto name : {u"Zeta", u"alpha", u"Mid"}) {
        ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), 0);
        RegCloseKey(k);
    }
    // Another case names the same key, so it is opened rather than created and the enumeration
    // still counts three.
    ASSERT_EQ(RegCreateKeyExW(key, u"MID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), 0);
    EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(k);
    std::vector<std::u16string> names;
    WCHAR name[16];
    for (DWORD i = 0;; ++i) {
        // Set again on each turn because the call replaces the capacity with the name's length.
        DWORD n = 16;
        LONG r = RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, 0);
        names.push_back(std::u16string(name, n));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"alpha", u"Mid", u"Zeta"}));
    // Too small for "alpha", which needs five characters and a terminator.
    DWORD small = 3;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &small, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);

    ASSERT_EQ(SetString(key, u"First", u"1"), 0);
    ASSERT_EQ(SetString(key, u"Second", u"22"), 0);
    DWORD n = 16, type = 0, size = 0;
    ASSERT_EQ(RegEnumValueW(key, 1, name, &n, nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(std::u16string(name, n), u"Second");
    // The data size is in bytes, "22" with its terminator, while the name length above is in
    // characters.
    EXPECT_EQ(size, 6u);
    n = 16;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &n, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    // A key with subkeys stays; an open handle to a deleted key reports it.
    HKEY parent;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\PrinterDriver", 0, KEY_ALL_ACCESS,
                            &parent),
              0);
    // Family still holds alpha, Mid and Zeta, so it cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(parent, u"Family"), ERROR_ACCESS_DENIED);
    // Opened before the deletion, so that a handle to a key that no longer exists can be tried
    // below.
    ASSERT_EQ(RegOpenKeyExW(key, u"Mid", 0, KEY_ALL_ACCESS, &k), 0);
    EXPECT_EQ(RegDeleteKeyW(key, u"mid"), 0);
    EXPECT_EQ(RegDeleteKeyW(key, u"mid"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetString(k, u"x", u"y"), ERROR_KEY_DELETED);
    RegCloseKey(k);
    RegCloseKey(parent);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
}

// Switches the user while a handle is open. The second user sees neither the key nor the first
// one's handle, but HKEY_LOCAL_MACHINE is shared, and the handle works again once the first user
// is back.
TEST_F(KernelRegistry, CurrentUserIsPerUser) {
    ASSERT_EQ(SetString(key, u"Who", u"first"), 0);
    winplat::test::SetUserName("second");
    HKEY k;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Maker", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    // With no type, buffer or size asked for, the query only tests whether the value can be
    // reached.
    EXPECT_EQ(RegQueryValueExW(key, u"Who", nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    HKEY machine;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &machine, nullptr),
              0);
    RegCloseKey(machine);
    // Back to the user the fixture's key was created under. The machine key made by the other user
    // must still open.
    winplat::test::SetUserName("user");
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_READ, &machine), 0);
    RegCloseKey(machine);
    EXPECT_EQ(RegQueryValueExW(key, u"Who", nullptr, nullptr, nullptr, nullptr), 0);
}

// Covers both kinds of change under a failing commit: a value that exists must keep its old data,
// and a new one must not appear.
TEST_F(KernelRegistry, InterruptedWriteLeavesTheOldValue) {
    ASSERT_EQ(SetString(key, u"Value", u"old"), 0);
    winplat::test::FailRegistryCommit(true);
    EXPECT_NE(SetString(key, u"Value", u"new"), 0);
    EXPECT_NE(SetString(key, u"Other", u"new"), 0);
    winplat::test::FailRegistryCommit(false);
    // Read back as this process sees it, and as a fresh process would.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass reads the hive held in memory. The root is set again at its end, so the
        // second reads from disk. A failed change that lingered in memory or had reached the file
        // would show in one of them.
        SCOPED_TRACE(pass);
        WCHAR buf[16];
        DWORD size = sizeof buf;
        ASSERT_EQ(
            RegQueryValueExW(key, u"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
            0);
        EXPECT_EQ(std::u16string(buf), u"old");
        EXPECT_EQ(RegQueryValueExW(key, u"Other", nullptr, nullptr, nullptr, nullptr),
                  ERROR_FILE_NOT_FOUND);
        winplat::test::SetSandboxRoot(sandbox.root());  // drops the cached hives
    }
    EXPECT_EQ(SetString(key, u"Value", u"new"), 0);  // and the next write works
}

// A hive file damaged outside the registry is said, and kept whole beside
// itself before a change rewrites it without what could not be read; a copy
// kept earlier is never replaced. The end line's count tells a file cut
// exactly at a line end, or missing a line, from a whole one; a file of the
// earlier form, without an end line, reads as before and is written in the
// current form by its next change.
TEST_F(KernelRegistry, DamagedHiveIsSaidAndKeptWholeBeforeItIsRewritten) {
    namespace fs = std::filesystem;
    // Set before Box so that its line comes earlier in the file. Cutting off or damaging the last
    // lines then leaves this value readable.
    ASSERT_EQ(SetString(key, u"Kept", u"yes"), 0);
    ASSERT_EQ(SetString(key, u"Box", u"secret"), 0);  // the file's last line
    // Makes sure that the machine's hive file exists too, since one case damages it.
    HKEY machineKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &machineKey, nullptr),
              0);
    RegCloseKey(machineKey);
    const fs::path registry = fs::path(sandbox.root()) / "registry";
    std::string user;
    // The user's hive is found by elimination, as the one hive file here that is not the
    // machine's.
    for (const auto& e : fs::directory_iterator(registry))
        if (e.path().extension() == ".hive" && e.path().filename() != "machine.hive")
            user = e.path().string();
    ASSERT_FALSE(user.empty());
    const std::string machine = (registry / "machine.hive").string();
    auto read = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    // Setting the root again drops the cached hives, or the next call would answer from memory and
    // miss the new text. The root is two levels above the file, which lies in its registry folder.
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        winplat::test::SetSandboxRoot(fs::path(path).parent_path().parent_path().string());
    };
    // Opens the key afresh by its path, so the answer depends on what could be read from the hive
    // as it is now.
    auto kept = []() {  // "Kept" as the user's key reads it
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\PrinterDriver\\Family", 0, KEY_READ,
                          &k))
            return false;
        const bool found = RegQueryValueExW(k, u"Kept", nullptr, nullptr, nullptr, nullptr) == 0;
        RegCloseKey(k);
        return found;
    };
    // Creating a key is the change that makes the hive be written. Both files are restored after
    // each case, so the key is new every time.
    auto change = [](HKEY hive) {
        HKEY k = nullptr;
        const LONG e = RegCreateKeyExW(hive, u"SOFTWARE\\Changed", 0, nullptr, 0, KEY_ALL_ACCESS,
                                       nullptr, &k, nullptr);
        if (!e) RegCloseKey(k);
        return e;
    };
    const std::string userWhole = read(user), machineWhole = read(machine);
    ASSERT_EQ(userWhole.back(), '\n');
    // Starts the search before the final line end, so it finds the one that closes the line
    // before. In "a\nb\n" it starts at 2, finds 1, and the last line begins at 2.
    const size_t lastLine = userWhole.rfind('\n', userWhole.size() - 2) + 1;
    ASSERT_EQ(userWhole.compare(lastLine, 2, "E "), 0) << "the end line comes last";
    // The same step once more, starting before the line end that closes the Box line.
    const size_t boxLine = userWhole.rfind('\n', lastLine - 2) + 1;  // "Box", before it
    std::string oneLineEdited = userWhole;
    oneLineEdited.insert(boxLine + 1, " ");  // "V  <name> ...": two blanks
    const std::string header = userWhole.substr(0, userWhole.find('\n') + 1);
    ASSERT_EQ(header, "winplat-registry 2\n");
    // The same lines under the earlier header and without the end line. Both headers have the same
    // length, so boxLine is a valid cut position here as well.
    const std::string earlierForm =
        "winplat-registry 1\n" + userWhole.substr(header.size(), lastLine - header.size());
    struct Case {
        const char* label;
        bool inMachine;
        // A std::string rather than a literal, because one case holds zero bytes and must state
        // its length, 18, to keep what follows them.
        std::string text;
        // Only a part of the message is given, since the full text may add line numbers or counts.
        // An empty cause also means that no copy is to be kept.
        const char* cause;  // "": reads whole
        bool keptReadable;  // "Kept" reads, before and after the change
    } const cases[] = {
        {"cut mid-line", false, userWhole.substr(0, userWhole.size() - 5),
         "the file ends inside line ", true},
        {"garbage", false,
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0garbage\n",
                     18),
         "line 1 holds bytes that are not the registry's text", false},
        {"a line edited", false, oneLineEdited, "is not of the registry's format", true},
        {"the machine's, garbage", true, "PK\x03\x04 not a hive\n",
         "line 1 holds bytes that are not the registry's text", true},
        {"cut at a line end", false, userWhole.substr(0, lastLine), "before its end line", true},
        {"cut at an earlier line end", false, userWhole.substr(0, boxLine), "before its end line",
         true},
        {"a line deleted from the middle", false,
         userWhole.substr(0, boxLine) + userWhole.substr(lastLine), "lines before it, but", true},
        {"a line added", false,
         userWhole.substr(0, lastLine) + "K -\n" + userWhole.substr(lastLine),
         "lines before it, but", true},
        {"a line after the end line", false, userWhole + "K -\n", "follows the file's end line",
         true},
        {"the header only", false, header, "before its end line", false},
        {"0 bytes", false, "", "the file is empty", false},
        {"the earlier form, whole", false, earlierForm, "", true},
        {"the earlier form, cut at a line end", false, earlierForm.substr(0, boxLine), "", true},
    };
    // Grows over all cases and is checked after the loop, so a later case that replaced an earlier
    // copy would be noticed.
    std::map<std::string, std::string> copies;  // kept so far: name -> bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string& file = c.inMachine ? machine : user;
        write(file, c.text);
        // The write above dropped the cached hives, so this reports on the file as just written.
        // The other hive is whole at this point, hence at most one entry.
        const auto damaged = winplat::test::DamagedHives();
        ASSERT_EQ(damaged.size(), *c.cause ? 1u : 0u);
        if (*c.cause) {
            EXPECT_EQ(damaged[0].machine, c.inMachine);
            EXPECT_EQ(damaged[0].file, file);
            EXPECT_NE(damaged[0].cause.find(c.cause), std::string::npos) << damaged[0].cause;
            EXPECT_NE(winplat::test::WhyHiveDamaged(damaged[0]).find(file), std::string::npos);
        }
        EXPECT_EQ(kept(), c.keptReadable);
        ASSERT_EQ(change(c.inMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER), 0);
        if (*c.cause) {
            // Copies are numbered per file: the first is named .damaged, the second .damaged-2.
            // Searching with rfind from position 0 is a test for the prefix, so the machine's copy
            // does not count towards the user's.
            size_t n = 1;  // the file's copies so far, and this one
            for (const auto& copy : copies) n += copy.first.rfind(file + ".", 0) == 0;
            copies[file + ".damaged" + (n > 1 ? "-" + std::to_string(n) : "")] = c.text;
        }
        EXPECT_TRUE(winplat::test::DamagedHives().empty()) << "the change wrote it whole";
        EXPECT_EQ(kept(), c.keptReadable);
        const std::string written = read(file);
        EXPECT_EQ(written.rfind("winplat-registry 2\n", 0), 0u) << "the current form";
        const size_t lines = static_cast<size_t>(std::count(written.begin(), written.end(), '\n'));
        // The end line gives the number of lines before it, header included, so a file of six
        // lines ends with "E 5".
        EXPECT_NE(written.find("\nE " + std::to_string(lines - 1) + "\n"), std::string::npos)
            << written;
        // Both hives are put back whole, so the next case starts with a single damage and without
        // the key that change() made.
        write(user, userWhole);
        write(machine, machineWhole);
    }
    size_t found = 0;
    for (const auto& e : fs::directory_iterator(registry))
        found += e.path().string().find(".damaged") != std::string::npos;
    // An equal count shows that no case left an extra copy, in particular not the two in the
    // earlier form, which are rewritten without one.
    EXPECT_EQ(found, copies.size());
    for (const auto& [name, text] : copies) {
        // The copy must hold the damaged bytes exactly, including what the registry could not
        // read.
        EXPECT_EQ(read(name), text) << name;
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 077, 0u) << name << ": the user's settings are the user's";
    }
    // A hive that cannot be read at all is not written over.
    if (geteuid() != 0) {
        // Write-only: the file could be written but not read, so the refusal below must come from
        // the registry's own check. The superuser is left out because file modes do not stop it
        // from reading.
        ASSERT_EQ(chmod(user.c_str(), 0200), 0);
        winplat::test::SetSandboxRoot(sandbox.root());
        const auto damaged = winplat::test::DamagedHives();
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_NE(damaged[0].cause.find("cannot be read"), std::string::npos) << damaged[0].cause;
        EXPECT_NE(change(HKEY_CURRENT_USER), 0);
        ASSERT_EQ(chmod(user.c_str(), 0600), 0);
        // Compared after the mode is back, since the test itself could not read the file before.
        EXPECT_EQ(read(user), userWhole);
        // Nor one whose folder cannot be searched: it is not one without
        // settings.
        for (const unsigned mode : {0000u, 0400u, 0600u}) {
            SCOPED_TRACE(mode);
            ASSERT_EQ(chmod(registry.c_str(), mode), 0);
            winplat::test::SetSandboxRoot(sandbox.root());
            const auto closed = winplat::test::DamagedHives();
            EXPECT_EQ(closed.size(), 2u) << "the machine's too";
            // Stops here when nothing is reported, because the next lines take the first entry.
            ASSERT_FALSE(closed.empty());
            EXPECT_NE(closed[0].cause.find("its folder " + registry.string() +
                                           " cannot be searched: Permission denied"),
                      std::string::npos)
                << closed[0].cause;
            EXPECT_FALSE(kept());
            EXPECT_NE(change(HKEY_CURRENT_USER), 0);
            // Restored inside the loop, because neither the comparison below nor the sandbox's
            // cleanup can reach the files in a closed folder.
            ASSERT_EQ(chmod(registry.c_str(), 0700), 0);
            EXPECT_EQ(read(user), userWhole);
        }
    }
}

// A 32-bit process on a 64-bit system (wow64 = 1) sees HKLM\SOFTWARE through
// its 32-bit view unless it asks for the 64-bit one; a handle below SOFTWARE
// keeps the view it was opened with.
// A user's settings file is that user's alone: whatever mode a chmod or a
// copy gave it, the user's next change writes it owner-only, while the
// machine's keeps the mode it was given. Until then a file others may
// write, or another account's, is named with its mode or owner and the
// mend.
TEST_F(KernelRegistry, AUsersSettingsFileIsWrittenOwnerOnlyAndALooseOneIsSaid) {
    ASSERT_EQ(SetString(key, u"JobType", u"secure"), 0);
    HKEY machineKey = nullptr;
    // Kept open through all cases, since each one also writes the machine's hive to show that its
    // mode is treated differently.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &machineKey, nullptr),
              0);
    const std::string user = winplat::test::UserHiveFile();
    const std::string machine =
        (std::filesystem::path(user).parent_path() / "machine.hive").string();
    // Keeps the permission bits and drops the file type, so the result compares directly with a
    // mode such as 0600.
    const auto modeOf = [](const std::string& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        return static_cast<unsigned>(st.st_mode & 07777);
    };
    ASSERT_EQ(modeOf(user), 0600u);
    EXPECT_EQ(winplat::test::WhyUserHiveNotOwn(), "");
    struct Case {
        const char* label;
        mode_t given;
        // Only write access for others is reported. A file that others may merely read gives no
        // message, though the next change still narrows it to 0600.
        const char* said;  // "" when the file is the user's as it is
    } const cases[] = {
        {"open to all", 0666, "(mode 0666)"},
        {"written by its group", 0620, "(mode 0620)"},
        {"read by all", 0644, ""},
        {"owner-only", 0600, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::string& file : {user, machine})
            ASSERT_EQ(::chmod(file.c_str(), c.given), 0);
        const std::string why = winplat::test::WhyUserHiveNotOwn();
        if (*c.said) {
            EXPECT_NE(why.find(user), std::string::npos) << why;
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
            // The message must name the command that mends the file, with its full path.
            EXPECT_NE(why.find("chmod 600 " + user), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, "");
        }
        // The value is the same as before, yet the mode is expected to change, so setting equal
        // data has to write the file as well. A shortcut that skips unchanged values would break
        // this.
        ASSERT_EQ(SetString(key, u"JobType", u"secure"), 0);
        ASSERT_EQ(SetString(machineKey, u"Installed", u"yes"), 0);
        EXPECT_EQ(modeOf(user), 0600u);
        // The machine's hive serves all accounts, so the write must carry over whatever mode it
        // was given, even 0666.
        EXPECT_EQ(modeOf(machine), static_cast<unsigned>(c.given));
        EXPECT_EQ(winplat::test::WhyUserHiveNotOwn(), "");
    }
    // Another account's file (only the superuser can give one away).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(user.c_str(), 65534, 65534), 0);
        const std::string why = winplat::test::WhyUserHiveNotOwn();
        EXPECT_NE(why.find(user + " belongs to another account ("), std::string::npos) << why;
        EXPECT_NE(why.find("uid 65534)"), std::string::npos) << why;
        // For a foreign owner the advice is to move the file, not the chmod named in the cases
        // above.
        EXPECT_NE(why.find("move it aside"), std::string::npos) << why;
        // Given back to the account running the test, which is the superuser in this branch.
        ASSERT_EQ(::chown(user.c_str(), 0, 0), 0);
    }
    RegCloseKey(machineKey);
}

TEST_F(KernelRegistry, Wow64Views) {
    // Hands back an open handle, which the caller must close.
    auto make = [](const char16_t* path, REGSAM access) {
        HKEY k = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, access, nullptr, &k, nullptr),
            0);
        return k;
    };
    // Only tells whether the path opens with the given access, and closes the handle itself.
    auto opens = [](const char16_t* path, REGSAM access) {
        HKEY k = nullptr;
        LONG e = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &k);
        if (!e) RegCloseKey(k);
        return e == 0;
    };
    // Starts as the opposite of the expected answer, so the call must really write it.
    BOOL wow64 = TRUE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);
    // Created before the setting below is applied, so it lies in the 64-bit view. Moving this line
    // down would put it in the other one.
    RegCloseKey(make(u"SOFTWARE\\Vendor\\Native", KEY_ALL_ACCESS));

    ASSERT_TRUE(winplat::test::ApplySettings("wow64 = 1"));
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    // The same kind of call now goes to the 32-bit view, which is stored under
    // SOFTWARE\Wow6432Node, as the cases show by opening it there explicitly.
    RegCloseKey(make(u"SOFTWARE\\Vendor\\Emulated", KEY_ALL_ACCESS));
    // The last row opens a path that already names Wow6432Node from the 32-bit view: it must be
    // found as it stands, not redirected a second time.
    struct Case {
        const char16_t* path;
        REGSAM access;
        bool found;
    } cases[] = {
        {u"SOFTWARE\\Vendor\\Native", KEY_READ, false},
        {u"SOFTWARE\\Vendor\\Native", KEY_READ | KEY_WOW64_64KEY, true},
        {u"SOFTWARE\\Vendor\\Emulated", KEY_READ, true},
        {u"SOFTWARE\\Vendor\\Emulated", KEY_READ | KEY_WOW64_64KEY, false},
        {u"SOFTWARE\\Wow6432Node\\Vendor\\Emulated", KEY_READ | KEY_WOW64_64KEY, true},
        {u"SOFTWARE\\Wow6432Node\\Vendor\\Emulated", KEY_READ, true},
    };
    for (const Case& c : cases) {
        // The cases have no label, so the trace gives the index, taken from the distance to the
        // array's start.
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        EXPECT_EQ(opens(c.path, c.access), c.found);
    }
    // Relative to a handle of the 64-bit view, the path is not redirected again.
    HKEY software = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ | KEY_WOW64_64KEY, &software),
        0);
    HKEY native = nullptr;
    // The same key with plain KEY_READ is not found from HKEY_LOCAL_MACHINE in the first case.
    // Here it is, because the handle brings its 64-bit view along.
    EXPECT_EQ(RegOpenKeyExW(software, u"Vendor\\Native", 0, KEY_READ, &native), 0);
    RegCloseKey(native);
    RegCloseKey(software);
}

}  // namespace
