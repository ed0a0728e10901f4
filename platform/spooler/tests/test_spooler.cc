// The spooler: printers registered in a temporary sandbox, opened and read at
// every level the driver uses, with its size probes, access checks, printer
// data, forms, driver information and jobs with injected write faults.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "winplat/spooler_testing.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

namespace sp = winplat::spooler;
namespace wt = winplat::test;

// Widens byte by byte, so it suits ASCII names and is no UTF-8 decoder: the two bytes of a UTF-8 u
// with diaeresis would come out as two characters. `s` must not be null.
std::u16string W(const char* s) {
    std::u16string out;
    while (*s) out += static_cast<char16_t>(static_cast<unsigned char>(*s++));
    // The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended where
    // char is signed: 0xE9 becomes U+00E9, not U+FFE9.
    return out;
}

// Null and the empty string both come back empty, so a test that cares about the difference looks
// at the pointer itself, as it does for pServerName. Copying stops at the first terminator, which
// makes this unfit for a list of strings.
std::u16string WS(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

// A file that is missing or cannot be opened reads as "", just like an empty one. Where the two
// must be told apart, the tests add a check that the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A DEVMODE of the driver's shape: the 220-byte public part and a private part.
std::vector<uint8_t> MakeDevmode(const char* device, WORD extra, uint8_t fill) {
    // The block starts zeroed, so the fields not set below are 0 and both names end in a
    // terminator. With `extra` 1060 it is 220 + 1060 = 1280 bytes, the same sum that dmSize and
    // dmDriverExtra declare below.
    std::vector<uint8_t> b(sizeof(DEVMODEW) + extra, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(b.data());
    // dmDeviceName has room for 32 characters; stopping at 31 leaves the last one as the zero
    // terminator however long `device` is.
    for (int i = 0; device[i] && i < 31; ++i) dm->dmDeviceName[i] = static_cast<WCHAR>(device[i]);
    dm->dmSpecVersion = 0x401;
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = extra;
    dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_FORMNAME;
    dm->dmOrientation = DMORIENT_PORTRAIT;
    // The number and the form name below say the same paper: 9 is A4, the ninth entry in the form
    // list that FormsComeInPaperIdOrder checks.
    dm->dmPaperSize = 9;
    const char* form = "A4";
    for (int i = 0; form[i]; ++i) dm->dmFormName[i] = static_cast<WCHAR>(form[i]);
    // A running pattern rather than one repeated value, so private data copied from a wrong offset
    // fails a memcmp. The cast wraps it at 256: from `fill` 7, byte 0 is 7, byte 248 is 255 and
    // byte 249 is 0.
    for (WORD i = 0; i < extra; ++i) b[sizeof(DEVMODEW) + i] = static_cast<uint8_t>(fill + i);
    return b;
}

// googletest builds a new fixture object for each test, so each starts with its own sandbox
// holding one printer, "Office Mono", and may damage or remove it without touching the next test.
// The helpers hold what the tests repeat: opening a handle and asking for a block of data with its
// size probes.
class SpoolerTest : public ::testing::Test {
  protected:
    // The driver folder and its files are made before registering, since a registration naming a
    // missing folder or data file is refused. The help file and the dependent files are named but
    // never created: the spooler is expected to report those names, not to look for the files. If
    // the assertion at the end fails, googletest does not run the test body.
    void SetUp() override {
        driverDir_ = box_.root() + "/host-driver";
        std::filesystem::create_directories(driverDir_);
        // The contents are markers. A test that maps a Windows path back to the host reads "gd" or
        // "model data" and so knows which file it reached, not merely that the path looks right.
        std::ofstream(driverDir_ + "/R4KTGC36.DLL") << "gd";
        std::ofstream(driverDir_ + "/MODEL.DAT") << "model data";
        sp::PrinterSetup s;
        s.name = "Office Mono";
        s.port = "USB001";
        s.driverName = "Office Mono Driver";
        s.driverDir = driverDir_;
        s.dataFile = "MODEL.DAT";
        s.helpFile = "R4KTUC36.HLP";
        s.dependentFiles = {"R4KTUI36.DLL", "R4KTMDA6.DLL"};
        s.comment = "second floor";
        // Tests rebuild this DEVMODE with the same three arguments to compare bytes, so a change
        // here has to be made there too.
        s.devmode = MakeDevmode("Office Mono", 1060, 7);
        ASSERT_EQ(sp::RegisterPrinter(s), 0u);
    }

    // An access of 0 passes no PRINTER_DEFAULTS at all, which is a different request from passing
    // one with some access in it. A failed open is recorded without stopping the test, and the
    // handle returned is then whatever the call left, null at the start. The caller closes the
    // handle.
    HANDLE Open(const char* name = "Office Mono", DWORD access = 0) {
        // The API takes a non-const string, hence a local copy whose buffer can be handed over.
        std::u16string n = W(name);
        PRINTER_DEFAULTSW d{nullptr, nullptr, access};
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(n.data(), &h, access ? &d : nullptr)) << GetLastError();
        return h;
    }

    // Size probe, then a buffer of exactly the size asked.
    template <class Fn>
    std::vector<uint8_t> Fetch(Fn call) {
        // Runs one call four ways: no buffer, one byte short, exact, and a look at the byte after
        // the end. The first probe has to fail, so this cannot be used for an answer of zero
        // bytes, where the call succeeds at once; the empty form list is therefore asked for
        // directly.
        DWORD needed = 0;
        SetLastError(0);
        EXPECT_FALSE(call(nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // One byte more than asked, filled with 0xCD, acts as a guard: the call is told `needed`
        // and must leave buf[needed] alone.
        std::vector<uint8_t> buf(needed + 1, 0xCD);
        DWORD again = 0;
        // With `needed` at 0, the `needed - 1` below would wrap to 0xFFFFFFFF and promise the call
        // a buffer that does not exist.
        if (needed > 0) {
            SetLastError(0);
            EXPECT_FALSE(call(buf.data(), needed - 1, &again));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            // A buffer one byte short has to report the same full size as the probe without a
            // buffer, as callers allocate from either answer.
            EXPECT_EQ(again, needed);
        }
        EXPECT_TRUE(call(buf.data(), needed, &again)) << GetLastError();
        EXPECT_EQ(buf[needed], 0xCD) << "wrote past the size asked";
        // Shrinking a vector does not reallocate, and returning it moves or elides the storage.
        // That matters because the structures inside hold pointers into this same block; a copy of
        // the vector would have pointers that still lead to the first one.
        buf.resize(needed);
        return buf;
    }

    // The structure at the start of the block points to strings and a DEVMODE further on in it, so
    // the vector must outlive the use of any pointer read from it.
    std::vector<uint8_t> GetPrinterLevel(HANDLE h, DWORD level) {
        return Fetch(
            [&](LPBYTE b, DWORD n, LPDWORD need) { return GetPrinterW(h, level, b, n, need); });
    }

    // Constructed with the fixture and so already in place when SetUp asks for its root; it lasts
    // until the fixture is destroyed after the test body.
    wt::ScopedSandbox box_;
    std::string driverDir_;
};

// Tells whether a pointer leads into the returned block, end excluded. It looks only at the
// address itself, not at whether the whole string or structure behind it fits.
bool Inside(const std::vector<uint8_t>& buf, const void* p) {
    auto* c = static_cast<const uint8_t*>(p);
    return c >= buf.data() && c < buf.data() + buf.size();
}

// ---- Handles --------------------------------------------------------------------

TEST_F(SpoolerTest, OpensByNameAndRefusesUnknownNamesAndBadHandles) {
    // Names match without regard to case and may carry this machine's own name as a server prefix.
    // Another machine's prefix, an unregistered name, and a registered name with a ",Job 3" suffix
    // are all expected to fail with the same error.
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"Office Mono", true},
        {"OFFICE MONO", true},
        {"\\\\WINPLAT-PC\\Office Mono", true},
        {"Office Colour", false},
        {"\\\\OTHER-PC\\Office Mono", false},
        {"Office Mono,Job 3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string n = W(c.name);
        // Starts as a value that is not null, so the check in the failing branch shows that the
        // call itself set the handle to null.
        HANDLE h = reinterpret_cast<HANDLE>(1);
        SetLastError(0);
        BOOL ok = OpenPrinterW(n.data(), &h, nullptr);
        EXPECT_EQ(ok != 0, c.ok);
        if (ok) {
            EXPECT_TRUE(ClosePrinter(h));
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
            EXPECT_EQ(h, nullptr);
        }
    }
    HANDLE h = nullptr;
    char name[] = "Office Mono";
    ASSERT_TRUE(OpenPrinterA(name, &h, nullptr));
    ASSERT_TRUE(ClosePrinter(h));
    // A closed handle, a made-up one and the server's are not printer handles.
    DWORD needed = 0;
    int local = 0;
    // `h` still holds the value closed just above, and &local is a real address that was never a
    // handle. Both have to be recognised as no handle, as null is, without being used as one.
    for (HANDLE bad : {h, static_cast<HANDLE>(&local), static_cast<HANDLE>(nullptr)}) {
        SetLastError(0);
        EXPECT_FALSE(GetPrinterW(bad, 2, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // The printer data calls return their error code directly instead of leaving it for
        // GetLastError, so the comparison is with the result.
        EXPECT_EQ(GetPrinterDataW(bad, nullptr, nullptr, nullptr, 0, &needed),
                  static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // Starts at 5 so that the zero checked afterwards has to come from the refused call.
        DWORD written = 5;
        EXPECT_FALSE(WritePrinter(bad, name, 1, &written));
        EXPECT_EQ(written, 0u);
        EXPECT_FALSE(ClosePrinter(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // A null name opens the print server rather than a printer. Such a handle is good enough to
    // close and to ask for server data, but GetPrinter has to refuse it as it refuses a bad
    // handle.
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    SetLastError(0);
    EXPECT_FALSE(GetPrinterW(server, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(ClosePrinter(server));
}

TEST_F(SpoolerTest, ServerAnswersTheSpoolFolder) {
    HANDLE server = nullptr;
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    std::u16string name = u"DefaultSpoolDirectory";
    WCHAR buf[260] = {};
    DWORD type = 0, needed = 0;
    // 520 is the buffer in bytes: 260 characters of two bytes each. Sizes in these calls count
    // bytes, not characters.
    ASSERT_EQ(
        GetPrinterDataW(server, name.data(), &type, reinterpret_cast<LPBYTE>(buf), 520, &needed),
        0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    std::u16string dir = WS(buf);
    // The size includes the terminator: a folder name of 30 characters would report (30 + 1) * 2 =
    // 62 bytes.
    EXPECT_EQ(needed, (dir.size() + 1) * 2);
    EXPECT_NE(dir.find(u"\\spool\\PRINTERS"), std::u16string::npos);
    // A path that reads well is not enough: it also has to map to a place on the host, or a driver
    // could not put a file there.
    EXPECT_FALSE(wt::HostPathOf(dir).empty());
    std::u16string other = u"NoSuchValue";
    EXPECT_EQ(
        GetPrinterDataW(server, other.data(), &type, reinterpret_cast<LPBYTE>(buf), 520, &needed),
        static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ClosePrinter(server);
}

// ---- Printer information ------------------------------------------------------------

TEST_F(SpoolerTest, GetPrinterLevelsProbeAndFill) {
    HANDLE h = Open();
    // `fixed` is the bare structure, the least any answer may take. Levels 3 and 6 are missing
    // here because they are among those refused at the end of the test.
    struct Case {
        DWORD level;
        size_t fixed;
    } cases[] = {{1, sizeof(PRINTER_INFO_1W)}, {2, sizeof(PRINTER_INFO_2W)},
                 {4, sizeof(PRINTER_INFO_4W)}, {5, sizeof(PRINTER_INFO_5W)},
                 {7, sizeof(PRINTER_INFO_7W)}, {8, sizeof(PRINTER_INFO_8W)},
                 {9, sizeof(PRINTER_INFO_9W)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        auto buf = GetPrinterLevel(h, c.level);
        ASSERT_GE(buf.size(), c.fixed);
    }
    auto b1 = GetPrinterLevel(h, 1);
    auto* i1 = reinterpret_cast<PRINTER_INFO_1W*>(b1.data());
    EXPECT_EQ(WS(i1->pName), u"Office Mono");
    EXPECT_EQ(WS(i1->pComment), u"second floor");

    auto b2 = GetPrinterLevel(h, 2);
    auto* i2 = reinterpret_cast<PRINTER_INFO_2W*>(b2.data());
    // Null, not an empty string, for a printer on this machine.
    EXPECT_EQ(i2->pServerName, nullptr);
    EXPECT_EQ(WS(i2->pPrinterName), u"Office Mono");
    EXPECT_EQ(WS(i2->pPortName), u"USB001");
    EXPECT_EQ(WS(i2->pDriverName), u"Office Mono Driver");
    // The strings must lie in the caller's own block. A pointer into the spooler's memory would
    // read correctly here and still be wrong once that memory changed.
    EXPECT_TRUE(Inside(b2, i2->pPrinterName) && Inside(b2, i2->pPortName));
    ASSERT_NE(i2->pDevMode, nullptr);
    EXPECT_TRUE(Inside(b2, i2->pDevMode));
    // Strings take any even number of bytes, so a DEVMODE put straight after them could begin at
    // an offset its DWORD members do not allow; the block has to be padded before it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(i2->pDevMode) % alignof(DEVMODEW), 0u);
    auto dm = MakeDevmode("Office Mono", 1060, 7);
    EXPECT_EQ(std::memcmp(i2->pDevMode, dm.data(), dm.size()), 0);
    // Masked, so that level 2 may carry further attribute bits, whereas the level 5 check below
    // wants the local bit and nothing else.
    EXPECT_EQ(i2->Attributes & PRINTER_ATTRIBUTE_LOCAL,
              static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));

    auto b5 = GetPrinterLevel(h, 5);
    auto* i5 = reinterpret_cast<PRINTER_INFO_5W*>(b5.data());
    EXPECT_EQ(WS(i5->pPortName), u"USB001");
    EXPECT_EQ(i5->Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));

    auto b8 = GetPrinterLevel(h, 8);
    auto* i8 = reinterpret_cast<PRINTER_INFO_8W*>(b8.data());
    ASSERT_NE(i8->pDevMode, nullptr);
    EXPECT_EQ(std::memcmp(i8->pDevMode, dm.data(), dm.size()), 0);
    auto b9 = GetPrinterLevel(h, 9);
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9W*>(b9.data())->pDevMode,
              nullptr);  // no per-user DEVMODE yet

    DWORD needed = 0;
    // The calls bring no buffer and still have to answer ERROR_INVALID_LEVEL, so the level is
    // judged before the size; the other order would report a buffer too small for a level that
    // does not exist.
    for (DWORD bad : {0u, 3u, 6u, 10u}) {
        SCOPED_TRACE(bad);
        SetLastError(0);
        EXPECT_FALSE(GetPrinterW(h, bad, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    }
    ClosePrinter(h);
}

TEST_F(SpoolerTest, GetPrinterAnsiConvertsNamesAndDevmode) {
    char name[] = "Office Mono";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(name, &h, nullptr));
    // Goes through the same size probes as the wide call, so the ANSI size has to be exact as
    // well, not simply the wide size passed on.
    auto b =
        Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) { return GetPrinterA(h, 2, buf, n, need); });
    auto* i = reinterpret_cast<PRINTER_INFO_2A*>(b.data());
    EXPECT_STREQ(i->pPrinterName, "Office Mono");
    EXPECT_STREQ(i->pPortName, "USB001");
    ASSERT_NE(i->pDevMode, nullptr);
    // The ANSI structure is shorter because each of its two 32-character names takes one byte a
    // character instead of two: 220 - 64 = 156 bytes. Fields after the names therefore sit at
    // other offsets, and the private part begins earlier.
    EXPECT_EQ(i->pDevMode->dmSize, sizeof(DEVMODEA));
    EXPECT_EQ(i->pDevMode->dmDriverExtra, 1060);
    EXPECT_STREQ(reinterpret_cast<const char*>(i->pDevMode->dmDeviceName), "Office Mono");
    EXPECT_STREQ(reinterpret_cast<const char*>(i->pDevMode->dmFormName), "A4");
    EXPECT_EQ(i->pDevMode->dmPaperSize, 9);
    // The device name "x" plays no part, since only the 1060 private bytes are compared: after 156
    // bytes in the ANSI structure, after 220 in the wide one.
    auto dm = MakeDevmode("x", 1060, 7);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(i->pDevMode) + sizeof(DEVMODEA),
                          dm.data() + sizeof(DEVMODEW), 1060),
              0);
    DWORD needed = 0;
    SetLastError(0);
    // The ANSI call serves fewer levels than the wide one: level 5 is filled by GetPrinterW and
    // refused here.
    EXPECT_FALSE(GetPrinterA(h, 5, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ClosePrinter(h);
}

TEST_F(SpoolerTest, SetPrinterKeepsThePrintersAndEachUsersDevmode) {
    HANDLE h = Open("Office Mono", PRINTER_ALL_ACCESS);
    // Level 2 and level 8 are the same shared DEVMODE.
    auto b2 = GetPrinterLevel(h, 2);
    auto* i2 = reinterpret_cast<PRINTER_INFO_2W*>(b2.data());
    // Edits the DEVMODE in place inside the block GetPrinter returned and sends the whole block
    // back, the usual read, change and write of a driver. It works because pDevMode points into
    // `b2`, which is still alive.
    i2->pDevMode->dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_TRUE(SetPrinterW(h, 2, b2.data(), 0)) << GetLastError();
    auto b8 = GetPrinterLevel(h, 8);
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_8W*>(b8.data())->pDevMode->dmOrientation,
              DMORIENT_LANDSCAPE);

    // A private part of 16 bytes instead of the shared 1060 keeps the two apart: if level 9
    // answered the printer's DEVMODE, the size alone would show it.
    auto mine = MakeDevmode("mine", 16, 1);
    PRINTER_INFO_9W i9{reinterpret_cast<DEVMODEW*>(mine.data())};
    ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&i9), 0));
    auto b9 = GetPrinterLevel(h, 9);
    auto* got = reinterpret_cast<PRINTER_INFO_9W*>(b9.data())->pDevMode;
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->dmDriverExtra, 16);
    EXPECT_EQ(std::memcmp(got, mine.data(), mine.size()), 0);
    // Another user has no DEVMODE of their own.
    wt::SetUserName("guest");
    // The handle was opened before the user changed, so this shows that level 9 goes by the user
    // at the time of the call, not by the one who opened the printer.
    b9 = GetPrinterLevel(h, 9);
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9W*>(b9.data())->pDevMode, nullptr);
    // Put back before the remaining calls, which change the printer as its first user.
    wt::SetUserName("user");

    // Publishing is accepted and recorded.
    PRINTER_INFO_7W i7{nullptr, DSPRINT_UPDATE};
    EXPECT_TRUE(SetPrinterW(h, 7, reinterpret_cast<LPBYTE>(&i7), 0));

    // A DEVMODE too short to hold its header is refused and changes nothing.
    DEVMODEW bad{};
    // Only 40 of the 220 bytes are claimed, with dmDriverExtra 0. The structure behind it is
    // full-sized, so it is the declared size that must be refused.
    bad.dmSize = 40;
    PRINTER_INFO_8W i8{&bad};
    SetLastError(0);
    EXPECT_FALSE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&i8), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Landscape was stored earlier in this test; finding it again shows that the refused call did
    // not replace the DEVMODE with part of the bad one.
    b8 = GetPrinterLevel(h, 8);
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_8W*>(b8.data())->pDevMode->dmOrientation,
              DMORIENT_LANDSCAPE);
    SetLastError(0);
    // Level 5 can be read but not set. `b2` is laid out for level 2, which does not matter here,
    // as the level has to be refused before the data is read.
    EXPECT_FALSE(SetPrinterW(h, 5, b2.data(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ClosePrinter(h);
}

TEST_F(SpoolerTest, AccessFollowsThePrintersSecurity) {
    // Being on the `users` list allows printing, being on the `administrators` list allows
    // changing the printer. "admin" stands on both, and "stranger" on neither, so that one cannot
    // even open it without defaults.
    sp::PrinterSetup s;
    s.name = "Locked";
    s.driverDir = driverDir_;
    s.administrators = {"admin"};
    s.users = {"user", "admin"};
    ASSERT_EQ(sp::RegisterPrinter(s), 0u);
    // The generic rights have to be mapped to the printer's: GENERIC_ALL counts as asking to
    // administer and is refused to "user", GENERIC_READ is allowed like plain use.
    struct Case {
        const char* user;
        DWORD access;  // 0: no defaults
        bool opens;
    } cases[] = {
        {"user", 0, true},
        {"user", PRINTER_ACCESS_USE, true},
        {"user", PRINTER_ALL_ACCESS, false},
        {"user", PRINTER_ACCESS_ADMINISTER, false},
        {"user", GENERIC_ALL, false},
        {"user", GENERIC_READ, true},
        {"admin", PRINTER_ALL_ACCESS, true},
        {"stranger", 0, false},
        {"stranger", PRINTER_ACCESS_USE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.access));
        wt::SetUserName(c.user);
        std::u16string n = u"Locked";
        PRINTER_DEFAULTSW d{nullptr, nullptr, c.access};
        HANDLE h = nullptr;
        SetLastError(0);
        // The table's 0 has to become a null pointer: passing defaults with an access of 0 would
        // be another request.
        BOOL ok = OpenPrinterW(n.data(), &h, c.access ? &d : nullptr);
        EXPECT_EQ(ok != 0, c.opens);
        if (ok)
            ClosePrinter(h);
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // A user who may only print cannot change the printer, its DEVMODE or its
    // data, but keeps their own DEVMODE.
    wt::SetUserName("user");
    std::u16string n = u"Locked";
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(n.data(), &h, nullptr));
    auto dm = MakeDevmode("Locked", 8, 0);
    PRINTER_INFO_8W i8{reinterpret_cast<DEVMODEW*>(dm.data())};
    PRINTER_INFO_2W i2{};
    i2.pDevMode = i8.pDevMode;
    PRINTER_INFO_7W i7{nullptr, DSPRINT_UPDATE};
    // Each of these levels changes something all users share, so each needs the right to
    // administer. The handle was opened without defaults, which succeeds for "user", and the
    // refusal comes at the change.
    for (auto [level, info] : {std::pair<DWORD, LPBYTE>{2, reinterpret_cast<LPBYTE>(&i2)},
                               {7, reinterpret_cast<LPBYTE>(&i7)},
                               {8, reinterpret_cast<LPBYTE>(&i8)}}) {
        SCOPED_TRACE(level);
        SetLastError(0);
        EXPECT_FALSE(SetPrinterW(h, level, info, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // The level 8 structure is passed as level 9, which works because both consist of one DEVMODE
    // pointer. The same DEVMODE refused for the printer is accepted as the user's own.
    EXPECT_TRUE(SetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&i8), 0));
    std::u16string v = u"InstallOption";
    DWORD one = 1;
    EXPECT_EQ(SetPrinterDataW(h, v.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&one), 4),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(h);
}

// ---- Printer data -------------------------------------------------------------------

TEST_F(SpoolerTest, PrinterDataKeepsTypesAndAnswersSizeProbes) {
    HANDLE h = Open("Office Mono", PRINTER_ALL_ACCESS);
    DWORD dword = 0x12345678;
    std::u16string sz = u"R4KTUCNT.DLL";
    // The length is given because the text holds zeros: a, 0, b, c, 0, 0 are 6 characters or 12
    // bytes. Built without it, the string would end after "a".
    std::u16string multi(u"a\0bc\0\0", 6);
    std::vector<uint8_t> binary(132);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 3);
    // The REG_SZ value is set without its terminator, 12 characters as 24 bytes, and must come
    // back as 24: the store keeps bytes and adds nothing. "Empty" is a value too, with a type and
    // no data, and differs from a missing one.
    struct Case {
        const char* name;
        DWORD type;
        const void* data;
        DWORD size;
    } cases[] = {
        {"MetricCountry", REG_DWORD, &dword, 4},
        {"SPLUserModePrinterDriver", REG_SZ, sz.data(), static_cast<DWORD>(sz.size() * 2)},
        {"Files", REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size() * 2)},
        {"CurDevHTInfo", REG_BINARY, binary.data(), static_cast<DWORD>(binary.size())},
        {"ChangePaperTray", REG_BINARY, binary.data() + 1, 1},
        {"Empty", REG_BINARY, nullptr, 0},
    };
    // Everything is stored before anything is read, so a value that overwrote or shifted an
    // earlier one would show in the second loop.
    for (const auto& c : cases) {
        std::u16string n = W(c.name);
        ASSERT_EQ(SetPrinterDataW(h, n.data(), c.type,
                                  static_cast<LPBYTE>(const_cast<void*>(c.data)), c.size),
                  0u);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string n = W(c.name);
        DWORD type = 99, needed = 0;
        // Zero-length probe, then one byte short, then the size asked.
        if (c.size > 0) {
            // A buffer too small is ERROR_MORE_DATA here, not the ERROR_INSUFFICIENT_BUFFER of the
            // other calls, and the type is filled in as well as the size.
            EXPECT_EQ(GetPrinterDataW(h, n.data(), &type, nullptr, 0, &needed),
                      static_cast<DWORD>(ERROR_MORE_DATA));
            EXPECT_EQ(needed, c.size);
            EXPECT_EQ(type, c.type);
            std::vector<uint8_t> small(c.size);
            needed = 0;
            EXPECT_EQ(GetPrinterDataW(h, n.data(), &type, small.data(), c.size - 1, &needed),
                      static_cast<DWORD>(ERROR_MORE_DATA));
            EXPECT_EQ(needed, c.size);
        }
        // Eight bytes more than the value, filled with 0xEE. The size reported has to be the
        // value's and not the buffer's, and the first byte after the value must stay 0xEE.
        std::vector<uint8_t> buf(c.size + 8, 0xEE);
        type = 99;
        EXPECT_EQ(GetPrinterDataW(h, n.data(), &type, buf.data(), static_cast<DWORD>(buf.size()),
                                  &needed),
                  0u);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(needed, c.size);
        if (c.size) {
            EXPECT_EQ(std::memcmp(buf.data(), c.data, c.size), 0);
        }
        EXPECT_EQ(buf[c.size], 0xEE);
    }
    // Names ignore case; a new value of another type replaces the old one.
    std::u16string upper = u"METRICCOUNTRY";
    DWORD got = 0, type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(h, upper.data(), &type, reinterpret_cast<LPBYTE>(&got), 4, &needed),
              0u);
    EXPECT_EQ(got, dword);
    uint8_t byte = 9;
    // Stored under the upper-case name over a REG_DWORD set as "MetricCountry". The next read must
    // give one binary byte; a second entry beside the first, or an old type or length kept, would
    // show there.
    EXPECT_EQ(SetPrinterDataW(h, upper.data(), REG_BINARY, &byte, 1), 0u);
    EXPECT_EQ(GetPrinterDataW(h, upper.data(), &type, reinterpret_cast<LPBYTE>(&got), 4, &needed),
              0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(needed, 1u);
    std::u16string missing = u"FormTrayEx";
    EXPECT_EQ(GetPrinterDataW(h, missing.data(), &type, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Null data is accepted with size 0, as the "Empty" case shows, and refused once a size claims
    // there are bytes to read.
    EXPECT_EQ(SetPrinterDataW(h, missing.data(), REG_BINARY, nullptr, 4),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Another handle, as another process would, sees the same data.
    HANDLE other = Open();
    // This handle was opened without defaults, so reading needs no administering right, and it
    // sees what the first handle wrote: the data belongs to the printer, not to the handle.
    EXPECT_EQ(
        GetPrinterDataW(other, upper.data(), &type, reinterpret_cast<LPBYTE>(&got), 4, &needed),
        0u);
    ClosePrinter(other);
    ClosePrinter(h);
}

TEST_F(SpoolerTest, DamagedPrinterDataFileKeepsTheValuesBeforeTheDamage) {
    HANDLE h = Open("Office Mono", PRINTER_ALL_ACCESS);
    std::u16string a = u"A", b = u"B";
    DWORD v = 5;
    ASSERT_EQ(SetPrinterDataW(h, a.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4), 0u);
    ASSERT_EQ(SetPrinterDataW(h, b.data(), REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4), 0u);
    std::string path;
    // Searches for the file instead of building its path, so the test does not depend on how
    // printer folders are named. One printer is registered, so there is one printer's data to
    // find.
    for (const auto& e : std::filesystem::recursive_directory_iterator(sp::SpoolerDir()))
        if (e.path().filename() == "data.bin") path = e.path().string();
    ASSERT_FALSE(path.empty());
    std::string bytes = ReadAll(path);
    // Cut the second record short and claim a huge size for it.
    std::string cut = bytes.substr(0, bytes.size() - 3);
    uint32_t huge = 0x7FFFFFF0;
    // The sum is 30, so bytes 30 to 33 are overwritten. It holds for a first value with a
    // one-letter name and four bytes of data; another name or value for `a` would move the place.
    std::memcpy(cut.data() + 4 + 12 + 2 + 4 + 8, &huge, 4);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the next call reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << cut;
    DWORD type = 0, needed = 0, got = 0;
    // Asked through the handle opened before the damage: the answers have to follow the file as it
    // now is. "A" survives, and "B" counts as not there rather than making the whole call fail.
    EXPECT_EQ(GetPrinterDataW(h, a.data(), &type, reinterpret_cast<LPBYTE>(&got), 4, &needed), 0u);
    EXPECT_EQ(GetPrinterDataW(h, b.data(), &type, reinterpret_cast<LPBYTE>(&got), 4, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ClosePrinter(h);
}

// ---- Forms --------------------------------------------------------------------------

TEST_F(SpoolerTest, FormsComeInPaperIdOrder) {
    HANDLE h = Open();
    // Starts at a count the list does not have, so a call that forgot to set it would be noticed.
    DWORD returned = 7;
    auto buf = Fetch(
        [&](LPBYTE b, DWORD n, LPDWORD need) { return EnumFormsW(h, 1, b, n, need, &returned); });
    ASSERT_EQ(returned, 118u);
    auto* forms = reinterpret_cast<FORM_INFO_1W*>(buf.data());
    // Sizes are in thousandths of a millimetre: A4 is 210 mm by 297 mm, so 210000 by 297000, and
    // the 8.5 inches of Letter are 8.5 * 25400 = 215900. The sample mixes metric and inch papers,
    // rotated ones and a reserved entry of 1 by 1.
    struct Case {
        int paperId;
        const char16_t* name;
        LONG w, h;
    } cases[] = {{1, u"Letter", 215900, 279400},
                 {5, u"Legal", 215900, 355600},
                 {8, u"A3", 297000, 420000},
                 {9, u"A4", 210000, 297000},
                 {11, u"A5", 148000, 210000},
                 {13, u"B5 (JIS)", 182000, 257000},
                 {20, u"Envelope #10", 104775, 241300},
                 {27, u"Envelope DL", 110000, 220000},
                 {41, u"German Legal Fanfold", 215900, 330200},
                 {42, u"B4 (ISO)", 250000, 353000},
                 {48, u"Reserved48", 1, 1},
                 {50, u"Letter Extra", 241300, 304800},
                 {66, u"A2", 420000, 594000},
                 {70, u"A6", 105000, 148000},
                 {77, u"A4 Rotated", 297000, 210000},
                 {88, u"B6 (JIS)", 128000, 182000},
                 {93, u"PRC 16K", 146000, 215000},
                 {105, u"PRC Envelope #10", 324000, 458000},
                 {118, u"PRC Envelope #10 Rotated", 458000, 324000}};
    for (const auto& c : cases) {
        // Paper numbers start at 1 and the array at 0: A4, number 9, is forms[8]. This holds only
        // while the list has no gaps, which is why a reserved number still takes an entry.
        const FORM_INFO_1W& f = forms[c.paperId - 1];
        SCOPED_TRACE(c.paperId);
        EXPECT_EQ(WS(f.pName), c.name);
        EXPECT_EQ(f.Size.cx, c.w);
        EXPECT_EQ(f.Size.cy, c.h);
        EXPECT_EQ(f.ImageableArea.right, c.w);
        EXPECT_EQ(f.Flags, static_cast<DWORD>(FORM_BUILTIN));
        EXPECT_TRUE(Inside(buf, f.pName));
    }
    // A replaced list, and none at all.
    sp::Form custom;
    custom.name = "Custom 1";
    custom.width = 100000;
    custom.height = 150000;
    custom.imageable = {0, 0, 100000, 150000};
    // Replaces the whole list rather than adding to it: the count goes from 118 to 1.
    ASSERT_EQ(sp::SetForms({custom}), 0u);
    buf = Fetch(
        [&](LPBYTE b, DWORD n, LPDWORD need) { return EnumFormsW(h, 1, b, n, need, &returned); });
    ASSERT_EQ(returned, 1u);
    EXPECT_EQ(WS(reinterpret_cast<FORM_INFO_1W*>(buf.data())->pName), u"Custom 1");
    ASSERT_EQ(sp::SetForms({}), 0u);
    // With nothing to return the call succeeds even without a buffer, and has to set both counts
    // to zero; the 5 shows that `needed` is really written. `Fetch` expects its first probe to
    // fail, so it has no use here.
    DWORD needed = 5;
    EXPECT_TRUE(EnumFormsW(h, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
    SetLastError(0);
    EXPECT_FALSE(EnumFormsW(h, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ClosePrinter(h);
}

// ---- Driver information ---------------------------------------------------------------

TEST_F(SpoolerTest, DriverInfoNamesFilesInTheDriverFolder) {
    HANDLE h = Open();
    // A null environment asks for the driver of the machine's own, in contrast to the named one
    // tried further down.
    auto b2 = Fetch([&](LPBYTE b, DWORD n, LPDWORD need) {
        return GetPrinterDriverW(h, nullptr, 2, b, n, need);
    });
    auto* d2 = reinterpret_cast<DRIVER_INFO_2W*>(b2.data());
    EXPECT_EQ(d2->cVersion, 3u);
    EXPECT_EQ(WS(d2->pName), u"Office Mono Driver");
    std::u16string path = WS(d2->pDriverPath);
    // 13 is the backslash and the 12 characters of "R4KTGC36.DLL". Checking the length first keeps
    // the subtraction below from wrapping on a short path.
    ASSERT_GT(path.size(), 13u);
    EXPECT_EQ(path.substr(path.size() - 13), u"\\R4KTGC36.DLL");
    // Takes off the 12 characters of the file name and keeps the backslash, so names can be
    // appended to `folder` directly.
    std::u16string folder = path.substr(0, path.size() - 12);
    // The Windows driver folder shows the host folder the printer was registered with.
    EXPECT_EQ(ReadAll(wt::HostPathOf(path)), "gd");
    EXPECT_EQ(ReadAll(wt::HostPathOf(WS(d2->pDataFile))), "model data");
    // SetUp gives no name for this file and none is created; the spooler still has to answer a
    // path in the driver's folder.
    EXPECT_EQ(WS(d2->pConfigFile), folder + u"R4KTUC36.DLL");

    auto b3 = Fetch([&](LPBYTE b, DWORD n, LPDWORD need) {
        return GetPrinterDriverW(h, nullptr, 3, b, n, need);
    });
    auto* d3 = reinterpret_cast<DRIVER_INFO_3W*>(b3.data());
    EXPECT_EQ(WS(d3->pHelpFile), folder + u"R4KTUC36.HLP");
    // A list of strings, each with its terminator and one more at the end: 12 + 1 + 12 + 2 = 27
    // characters. The length has to be spelt out, as `WS` would stop after the first name. Unlike
    // the help file, these come as bare names without the folder.
    std::u16string deps(d3->pDependentFiles, 12 + 1 + 12 + 2);
    EXPECT_EQ(deps, std::u16string(u"R4KTUI36.DLL\0R4KTMDA6.DLL\0\0", 27));

    std::u16string env = u"Windows 4.0";
    DWORD needed = 0;
    SetLastError(0);
    // A level and buffer that would otherwise only lead to a size probe; the environment, for
    // which there is no driver, has to be what decides the error.
    EXPECT_FALSE(GetPrinterDriverW(h, env.data(), 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    SetLastError(0);
    EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 4, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    ClosePrinter(h);
}

// Printers on different host driver folders are all visible at once: the
// first folder is the driver folder, the others are mounted inside it, and
// opening one printer leaves the others' paths valid.
TEST_F(SpoolerTest, DriverFoldersOfSeveralPrintersAreVisibleAtOnce) {
    const char* names[] = {"Office Colour", "Office Wide"};
    for (const char* name : names) {
        std::string dir = box_.root() + "/" + name;
        std::filesystem::create_directories(dir);
        // The driver file has the same name in every folder and holds its printer's name, so what
        // is read back tells which folder a path leads to.
        std::ofstream(dir + "/R4KTGC36.DLL") << name;
        sp::PrinterSetup s;
        s.name = name;
        s.driverDir = dir;
        ASSERT_EQ(sp::RegisterPrinter(s), 0u);
    }
    // Opens, asks and closes anew on each call, so calling it for one printer and then using
    // another's path tests that an open does not redirect the paths given earlier. The string is
    // copied out before the block it lies in goes.
    auto driverPath = [&](const char* name) {
        HANDLE h = Open(name);
        auto b = Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) {
            return GetPrinterDriverW(h, nullptr, 2, buf, n, need);
        });
        ClosePrinter(h);
        return WS(reinterpret_cast<DRIVER_INFO_2W*>(b.data())->pDriverPath);
    };
    std::u16string mono = driverPath("Office Mono");
    std::u16string colour = driverPath("Office Colour");
    std::u16string wide = driverPath("Office Wide");
    std::u16string folder = wt::DriverFolderPath() + u"\\";
    // The fixture registered this printer first, so its host folder is the driver folder itself;
    // the other two only get places inside it.
    EXPECT_EQ(mono, folder + u"R4KTGC36.DLL");
    const std::pair<const char*, std::u16string> mounted[] = {{"colour", colour}, {"wide", wide}};
    for (const auto& [label, path] : mounted) {
        SCOPED_TRACE(label);
        // A prefix test: rfind from position 0 can match only at the start, and gives 0 if it
        // does.
        EXPECT_EQ(path.rfind(folder, 0), 0u);
        EXPECT_NE(path, mono);
    }
    EXPECT_NE(colour, wide);
    // Opened in any order, every printer's driver stays reachable.
    EXPECT_EQ(driverPath("Office Colour"), colour);
    EXPECT_EQ(ReadAll(wt::HostPathOf(mono)), "gd");
    EXPECT_EQ(ReadAll(wt::HostPathOf(colour)), "Office Colour");
    EXPECT_EQ(ReadAll(wt::HostPathOf(wide)), "Office Wide");
    // A file beside a mounted driver is found without regard to case, and
    // nothing above the mount is reached through it.
    std::u16string colourFolder = colour.substr(0, colour.size() - 12);
    EXPECT_EQ(ReadAll(wt::HostPathOf(colourFolder + u"r4ktgc36.dll")), "Office Colour");
    // ".." from a mounted folder leads to its parent in the Windows tree, the driver folder, and
    // so to the first printer's file. It must not lead to the parent of the host folder that is
    // mounted there.
    EXPECT_EQ(ReadAll(wt::HostPathOf(colourFolder + u"..\\R4KTGC36.DLL")), "gd");
}

TEST_F(SpoolerTest, RegistrationCopiesAHostDataFileAndChecksItsInput) {
    std::string outside = box_.root() + "/elsewhere";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/COLOR.DAT") << "colour model";
    sp::PrinterSetup s;
    s.name = "Office Colour";
    s.driverDir = driverDir_;
    // A full host path, outside the driver folder, where the fixture gave a bare name. The driver
    // still needs a Windows path to it, which the checks below look for.
    s.dataFile = outside + "/COLOR.DAT";
    ASSERT_EQ(sp::RegisterPrinter(s), 0u);
    EXPECT_EQ(sp::RegisterPrinter(s), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
    // The same setup as the refused one before it: the flag alone makes the difference between an
    // error and a replacement.
    s.replace = true;
    EXPECT_EQ(sp::RegisterPrinter(s), 0u);
    HANDLE h = Open("Office Colour");
    auto b = Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) {
        return GetPrinterDriverW(h, nullptr, 2, buf, n, need);
    });
    std::u16string data = WS(reinterpret_cast<DRIVER_INFO_2W*>(b.data())->pDataFile);
    // The path has to be one the driver can use, on the C: drive, and lead to the contents of the
    // file that lay elsewhere on the host.
    EXPECT_EQ(data.substr(0, 3), u"C:\\");
    EXPECT_EQ(ReadAll(wt::HostPathOf(data)), "colour model");
    ClosePrinter(h);

    struct Bad {
        const char* label;
        sp::PrinterSetup setup;
        DWORD error;
    };
    std::vector<Bad> bad;
    // A setup with a name and nothing else, so each case below has one thing wrong and the error
    // expected can only be about that.
    auto base = [&](const char* name) {
        sp::PrinterSetup b;
        b.name = name;
        return b;
    };
    bad.push_back({"empty name", base(""), ERROR_INVALID_PRINTER_NAME});
    bad.push_back({"comma", base("a,b"), ERROR_INVALID_PRINTER_NAME});
    bad.push_back({"backslash", base("a\\b"), ERROR_INVALID_PRINTER_NAME});
    bad.push_back({"bad utf8", base("\xff\xfe"), ERROR_INVALID_PRINTER_NAME});
    // The rule every registration keeps, whichever tool asks (the tools'
    // tests hold each to its whole table).
    bad.push_back({"a newline", base("Office\nMono"), ERROR_INVALID_PRINTER_NAME});
    bad.push_back({"a direction override", base("Office\u202eonoM"), ERROR_INVALID_PRINTER_NAME});
    bad.push_back({"a blank at the end", base("Office "), ERROR_INVALID_PRINTER_NAME});
    bad.push_back({"a zero-width space", base("Office\u200b"), ERROR_INVALID_PRINTER_NAME});
    bad.push_back({"a soft hyphen", base("Off\u00adice"), ERROR_INVALID_PRINTER_NAME});
    Bad shortDm{"short devmode", base("P"), ERROR_INVALID_PARAMETER};
    // The header declares 220 + 10 = 230 bytes and pop_back leaves 229, so a check of the header
    // alone would pass it and a copy of the declared size would read one byte past the end.
    shortDm.setup.devmode = MakeDevmode("P", 10, 0);
    shortDm.setup.devmode.pop_back();
    bad.push_back(shortDm);
    Bad noDir{"missing driver folder", base("P"), ERROR_PATH_NOT_FOUND};
    noDir.setup.driverDir = box_.root() + "/nope";
    bad.push_back(noDir);
    Bad noData{"missing data file", base("P"), ERROR_FILE_NOT_FOUND};
    noData.setup.dataFile = box_.root() + "/nope/X.DAT";
    bad.push_back(noData);
    for (const auto& c : bad) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sp::RegisterPrinter(c.setup), c.error);
    }
    // None of the refused setups left a printer behind, not even the three named "P", which had a
    // valid name. "Office Colour" comes first although "Office Mono" was registered before it.
    EXPECT_EQ(sp::PrinterNames(), (std::vector<std::string>{"Office Colour", "Office Mono"}));
}

// ---- Jobs -------------------------------------------------------------------------------

class JobTest : public SpoolerTest {
  protected:
    // Returns the job's id, or 0 where no job was started. A null `doc` or `outFile` stays a null
    // pointer in DOC_INFO rather than turning into an empty string. The strings live only as long
    // as this call.
    DWORD Start(HANDLE h, const char16_t* doc = u"Report.doc", const char16_t* outFile = nullptr) {
        std::u16string d = doc ? doc : u"", o = outFile ? outFile : u"";
        // The last member, the data type, is left null; the job is then expected to report "RAW".
        DOC_INFO_1W di{doc ? d.data() : nullptr, outFile ? o.data() : nullptr, nullptr};
        return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    }
    // Copies the bytes because WritePrinter takes a non-const buffer. The result and `written` go
    // to the caller unchecked, since some tests want a write that fails or falls short.
    BOOL Write(HANDLE h, const std::string& bytes, DWORD* written) {
        std::string copy = bytes;
        return WritePrinter(h, copy.data(), static_cast<DWORD>(copy.size()), written);
    }
};

TEST_F(JobTest, ChunksLandInTheJobFileInOrder) {
    HANDLE h = Open();
    DWORD id = Start(h);
    ASSERT_NE(id, 0u) << GetLastError();
    std::string expect;
    ASSERT_TRUE(StartPagePrinter(h));
    for (int i = 0; i < 5; ++i) {
        // The five chunks are 1000, 1997, 2994, 3991 and 4988 bytes, each of one letter from a to
        // e: 14970 in all. The uneven sizes and different letters make a lost, repeated or swapped
        // chunk show in the comparison.
        std::string chunk(static_cast<size_t>(1000 + i * 997), static_cast<char>('a' + i));
        DWORD written = 0;
        ASSERT_TRUE(Write(h, chunk, &written));
        EXPECT_EQ(written, chunk.size());
        expect += chunk;
    }
    DWORD written = 9;
    // Nothing to write is a success even with a null buffer, and `written` has to go from 9 to 0.
    EXPECT_TRUE(WritePrinter(h, nullptr, 0, &written));
    EXPECT_EQ(written, 0u);
    ASSERT_TRUE(EndPagePrinter(h));

    // While spooling: job information with its size so far.
    auto b1 = Fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetJobW(h, id, 1, b, n, need); });
    auto* j1 = reinterpret_cast<JOB_INFO_1W*>(b1.data());
    EXPECT_EQ(j1->JobId, id);
    EXPECT_EQ(WS(j1->pPrinterName), u"Office Mono");
    EXPECT_EQ(WS(j1->pDocument), u"Report.doc");
    EXPECT_EQ(WS(j1->pUserName), u"user");
    EXPECT_EQ(WS(j1->pMachineName), u"\\\\WINPLAT-PC");
    EXPECT_EQ(WS(j1->pDatatype), u"RAW");
    EXPECT_EQ(j1->Status & JOB_STATUS_SPOOLING, static_cast<DWORD>(JOB_STATUS_SPOOLING));
    // The one page begun and ended above; the five writes within it do not count as pages.
    EXPECT_EQ(j1->TotalPages, 1u);
    EXPECT_NE(j1->Submitted.wYear, 0);
    auto b2 = Fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetJobW(h, id, 2, b, n, need); });
    auto* j2 = reinterpret_cast<JOB_INFO_2W*>(b2.data());
    EXPECT_EQ(j2->Size, expect.size());
    EXPECT_EQ(WS(j2->pDriverName), u"Office Mono Driver");
    ASSERT_NE(j2->pDevMode, nullptr);  // the printer's DEVMODE, as the handle named none
    EXPECT_EQ(j2->pDevMode->dmDriverExtra, 1060);

    ASSERT_TRUE(EndDocPrinter(h));
    EXPECT_EQ(ReadAll(sp::JobOutputPath(id)), expect);
    b1 = Fetch([&](LPBYTE b, DWORD n, LPDWORD need) { return GetJobW(h, id, 1, b, n, need); });
    // The assignment above replaced the block the old `j1` pointed into, so the pointer has to be
    // taken again before use.
    j1 = reinterpret_cast<JOB_INFO_1W*>(b1.data());
    // Masks both bits and expects only one, so the job has to be printed and also no longer
    // spooling.
    EXPECT_EQ(j1->Status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTED),
              static_cast<DWORD>(JOB_STATUS_PRINTED));
    // Asked in lower case, as job lists go by the printer's name without regard to case.
    EXPECT_EQ(sp::PrinterJobs("office mono"), std::vector<DWORD>{id});

    // A second job gets its own id and file.
    DWORD id2 = Start(h, nullptr);
    ASSERT_NE(id2, 0u);
    EXPECT_NE(id2, id);
    ASSERT_TRUE(Write(h, "second", &written));
    ASSERT_TRUE(ClosePrinter(h));  // closing ends the document
    EXPECT_EQ(ReadAll(sp::JobOutputPath(id2)), "second");
    // The first job's file again, to show that the second job's bytes did not go into it.
    EXPECT_EQ(ReadAll(sp::JobOutputPath(id)), expect);
}

TEST_F(JobTest, DocumentCallsOutOfOrderFail) {
    HANDLE h = Open();
    DWORD written = 0;
    struct Case {
        const char* label;
        // The initialisers below are the calls themselves, made in this order while the table is
        // built; the loop only looks at the results. By then the last error no longer belongs to
        // any one case, which is why EndDocPrinter is called once more to check it.
        BOOL ok;
    } cases[] = {
        {"write", Write(h, "x", &written)}, {"start page", StartPagePrinter(h)},
        {"end page", EndPagePrinter(h)},    {"end doc", EndDocPrinter(h)},
        {"abort", AbortPrinter(h)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(c.ok);
    }
    SetLastError(0);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
    ASSERT_NE(Start(h), 0u);
    SetLastError(0);
    // A handle holds one document at a time: the second start is refused with a state error while
    // the first job stays open.
    EXPECT_EQ(Start(h), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
    EXPECT_EQ(StartDocPrinterW(h, 2, nullptr), 0u);
    ClosePrinter(h);
}

TEST_F(JobTest, InjectedWriteFaults) {
    HANDLE h = Open();
    DWORD id = Start(h);
    ASSERT_NE(id, 0u);
    // The limit counts the job's bytes over several writes, not within one: 4 land, then 6 of the
    // next 8 reach 10, and from there nothing does.
    sp::FailJobWrites(10, ERROR_HANDLE_DISK_FULL);
    struct Step {
        const char* bytes;
        BOOL ok;
        DWORD written;
    } steps[] = {
        {"abcd", TRUE, 4},
        {"efghijkl", FALSE, 6},  // crosses the limit: the first 6 bytes land
        {"mnop", FALSE, 0},      // every later write fails
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.bytes);
        // 77 fits none of the steps, so a write that left the count alone would be caught, above
        // all the last one, which has to report 0.
        DWORD written = 77;
        SetLastError(0);
        EXPECT_EQ(Write(h, s.bytes, &written), s.ok);
        EXPECT_EQ(written, s.written);
        if (!s.ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_DISK_FULL));
        }
    }
    sp::ResetJobWriteFaults();
    // Another kind of fault: the write reports success but takes at most 3 bytes, so a caller that
    // looks only at the result would lose the rest.
    sp::ShortJobWrites(3);
    DWORD written = 0;
    EXPECT_TRUE(Write(h, "qrstuv", &written));  // succeeds, but short
    EXPECT_EQ(written, 3u);
    sp::ResetJobWriteFaults();
    EXPECT_TRUE(Write(h, "wx", &written));
    EXPECT_EQ(written, 2u);
    ASSERT_TRUE(EndDocPrinter(h));
    // What each step reported as written, joined: "abcd", "efghij", "qrs", "wx", 15 bytes. Bytes a
    // write did not count must not appear in the file.
    EXPECT_EQ(ReadAll(sp::JobOutputPath(id)), "abcdefghijqrswx");
    ClosePrinter(h);
}

// A refused end changes nothing: the job stays open and spooling with its
// bytes, and what the caller does next decides it.
TEST_F(JobTest, RefusedEndsLeaveTheJobOpen) {
    struct Case {
        const char* label;
        DWORD refusals;
        // The one step that differs between cases. Ending or closing finishes the job with its
        // bytes, and aborting throws it away.
        std::function<BOOL(HANDLE)> then;  // after the refusals
        bool printed;                      // else gone
        bool closed;                       // `then` closed the handle
    } cases[] = {
        {"ended again", 1, [](HANDLE h) { return EndDocPrinter(h); }, true, false},
        {"two refusals, then ended", 2, [](HANDLE h) { return EndDocPrinter(h); }, true, false},
        {"aborted", 1, [](HANDLE h) { return AbortPrinter(h); }, false, false},
        {"closed", 1, [](HANDLE h) { return ClosePrinter(h); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HANDLE h = Open();
        SetLastError(0);
        EXPECT_FALSE(EndDocPrinter(h)) << "no job: nothing to refuse";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
        // Set only after the EndDocPrinter without a job above; that call fails for its own reason
        // and could not show whether a refusal had been used up.
        sp::RefuseJobEnds(ERROR_WRITE_FAULT, c.refusals);
        const DWORD id = Start(h);
        ASSERT_NE(id, 0u);
        DWORD written = 0;
        ASSERT_TRUE(Write(h, "page", &written));
        for (DWORD i = 0; i < c.refusals; ++i) {
            SetLastError(0);
            EXPECT_FALSE(EndDocPrinter(h));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
            DWORD status = 0;
            ASSERT_TRUE(sp::JobStatus(id, &status, nullptr));
            // The refused end must not leave the job half finished: still spooling, not yet
            // printed.
            EXPECT_EQ(status & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTED),
                      static_cast<DWORD>(JOB_STATUS_SPOOLING));
            EXPECT_TRUE(Write(h, "+", &written)) << "the job is still open";
        }
        EXPECT_TRUE(c.then(h));
        DWORD status = 0;
        // JobStatus also tells whether the job exists at all, which is how the aborted one is seen
        // to be gone.
        EXPECT_EQ(sp::JobStatus(id, &status, nullptr), c.printed);
        if (c.printed) {
            EXPECT_EQ(status & JOB_STATUS_PRINTED, static_cast<DWORD>(JOB_STATUS_PRINTED));
            // One "+" was written after each refusal, so two refusals give "page++": the bytes
            // from before and after each refused end are all there, once.
            EXPECT_EQ(ReadAll(sp::JobOutputPath(id)), "page" + std::string(c.refusals, '+'));
        }
        if (!c.closed) ClosePrinter(h);
    }
    // Used up: the next job ends.
    HANDLE h = Open();
    // Each case asked for as many refusals as it went through, so none may be left for this job.
    ASSERT_NE(Start(h), 0u);
    EXPECT_TRUE(EndDocPrinter(h));
    sp::RefuseJobEnds(ERROR_WRITE_FAULT, 5);
    sp::ResetJobWriteFaults();
    ASSERT_NE(Start(h), 0u);
    EXPECT_TRUE(EndDocPrinter(h)) << "the reset drops refusals";
    ClosePrinter(h);
}

TEST_F(JobTest, FaultsBelongToTheSandboxTheyWereSetIn) {
    // A limit of 0 bytes makes even the first write fail, so if the fault reached the other
    // sandbox the single write there would show it.
    sp::FailJobWrites(0);
    {
        wt::ScopedSandbox other;
        sp::PrinterSetup s;
        s.name = "Other";
        ASSERT_EQ(sp::RegisterPrinter(s), 0u);
        // `Open` goes to whichever sandbox is current, here the inner one, although it is a method
        // of the fixture that owns the outer one.
        HANDLE h = Open("Other");
        ASSERT_NE(Start(h), 0u);
        DWORD written = 0;
        EXPECT_TRUE(Write(h, "free", &written));
        ClosePrinter(h);
    }
}

TEST_F(JobTest, SetJobRenamesAndDeletes) {
    HANDLE h = Open();
    DWORD id = Start(h);
    ASSERT_NE(id, 0u);
    // The name as the replay restores it: JOB_INFO_1 read, document replaced.
    char name[] = "Office Mono";
    HANDLE ha = nullptr;
    // Asks for full access, which the handle `h` did not; this one is used for renaming and
    // deleting the job `h` is writing.
    PRINTER_DEFAULTSA da{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(name, &ha, &da));
    auto b =
        Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) { return GetJobA(ha, id, 1, buf, n, need); });
    auto* j = reinterpret_cast<JOB_INFO_1A*>(b.data());
    EXPECT_STREQ(j->pDocument, "Report.doc");
    char doc[] = "Original name";
    // Points the field at a string outside the returned block and leaves the other fields as they
    // were read, so SetJob has to follow the pointers and not assume one continuous block.
    j->pDocument = doc;
    ASSERT_TRUE(SetJobA(ha, id, 1, b.data(), 0));
    auto bw =
        Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) { return GetJobW(h, id, 1, buf, n, need); });
    // Renamed through the ANSI handle, read through the wide one: the name is kept with the job,
    // not with the handle that set it.
    EXPECT_EQ(WS(reinterpret_cast<JOB_INFO_1W*>(bw.data())->pDocument), u"Original name");

    // Deleting a job being written: the writer's next write fails.
    ASSERT_TRUE(SetJobW(ha, id, 0, nullptr, JOB_CONTROL_DELETE));
    bw = Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) { return GetJobW(h, id, 1, buf, n, need); });
    // The job is not gone yet, because its writer still has it open; it is only marked, and the
    // writer learns of it at its next write.
    EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(bw.data())->Status & JOB_STATUS_DELETING,
              static_cast<DWORD>(JOB_STATUS_DELETING));
    DWORD written = 5;
    SetLastError(0);
    EXPECT_FALSE(Write(h, "late", &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
    // Taken while the job still exists: once it is gone the spooler has no path to give for it.
    std::string out = sp::JobOutputPath(id);
    // Ending a job that was marked for deletion succeeds, and this is the step that removes its
    // file and its record.
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_FALSE(std::filesystem::exists(out));
    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(GetJobW(h, id, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ClosePrinter(ha);
    ClosePrinter(h);
}

TEST_F(JobTest, JobCallsCheckIdsLevelsAndOwners) {
    HANDLE h = Open();
    DWORD id = Start(h);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(EndDocPrinter(h));
    struct Case {
        const char* label;
        DWORD jobId, level, error;
    } cases[] = {
        {"unknown job", id + 100, 1, ERROR_INVALID_PARAMETER},
        {"job zero", 0, 1, ERROR_INVALID_PARAMETER},
        {"level 3", id, 3, ERROR_INVALID_LEVEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DWORD needed = 0;
        SetLastError(0);
        EXPECT_FALSE(GetJobW(h, c.jobId, c.level, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A job of another printer is not found through this one.
    sp::PrinterSetup s;
    s.name = "Other";
    ASSERT_EQ(sp::RegisterPrinter(s), 0u);
    HANDLE other = Open("Other");
    DWORD needed = 0;
    // The job exists, but the lookup is limited to the handle's own printer, so the answer is the
    // same as for a job that does not.
    EXPECT_FALSE(GetJobW(other, id, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ClosePrinter(other);
    // Someone else's job cannot be changed without administering the printer.
    wt::SetUserName("guest");
    // The fixture's printer names no users or administrators, so "guest" may open it; it is the
    // change to another user's job that is refused.
    HANDLE guest = Open();
    SetLastError(0);
    EXPECT_FALSE(SetJobW(guest, id, 0, nullptr, JOB_CONTROL_PAUSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(guest);
    wt::SetUserName("user");
    EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_PAUSE));
    EXPECT_TRUE(sp::SetJobStatus(id, JOB_STATUS_DELETED));
    auto b =
        Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) { return GetJobW(h, id, 1, buf, n, need); });
    // Compares the whole status and not one bit: setting it replaces what was there, so nothing of
    // the pause just before may be left.
    EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(b.data())->Status,
              static_cast<DWORD>(JOB_STATUS_DELETED));
    // A command number that is none of the known ones fails instead of being ignored, even for the
    // job's own user.
    EXPECT_FALSE(SetJobW(h, id, 0, nullptr, 99));
    ClosePrinter(h);
}

TEST_F(JobTest, OutputFileAbortAndHandleDevmode) {
    // The handle's DEVMODE from the defaults becomes the job's.
    auto dm = MakeDevmode("Handle", 4, 40);
    // 3 copies and only 4 private bytes set this DEVMODE apart from the printer's own, which has
    // no copies set and 1060 private bytes.
    reinterpret_cast<DEVMODEW*>(dm.data())->dmCopies = 3;
    std::u16string n = u"Office Mono";
    PRINTER_DEFAULTSW d{nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(n.data(), &h, &d));
    // A Windows path, which the spooler has to turn into a host path. The job then writes there
    // instead of into a file of its own.
    DWORD id = Start(h, u"To file", u"C:\\out.prn");
    ASSERT_NE(id, 0u) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(Write(h, "PJL", &written));
    auto b =
        Fetch([&](LPBYTE buf, DWORD sz, LPDWORD need) { return GetJobW(h, id, 2, buf, sz, need); });
    auto* j = reinterpret_cast<JOB_INFO_2W*>(b.data());
    ASSERT_NE(j->pDevMode, nullptr);
    EXPECT_EQ(j->pDevMode->dmCopies, 3);
    ASSERT_TRUE(EndDocPrinter(h));
    EXPECT_EQ(ReadAll(wt::HostPathOf(u"C:\\out.prn")), "PJL");
    // The path the spooler gives for the job is the caller's file itself; there is no second copy
    // in the queue to look at.
    EXPECT_EQ(sp::JobOutputPath(id), wt::HostPathOf(u"C:\\out.prn"));

    // An output file the sandbox cannot reach starts no job.
    SetLastError(0);
    // The folder on the way to the file does not exist. The failure has to come at the start, not
    // at the first write, and leave the handle free for the job started next.
    EXPECT_EQ(Start(h, u"x", u"C:\\missing\\folder\\out.prn"), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // An aborted job leaves nothing behind.
    DWORD id2 = Start(h);
    ASSERT_NE(id2, 0u);
    ASSERT_TRUE(Write(h, "half", &written));
    // Remembered before the abort, since afterwards the spooler answers "" for this job, as
    // checked below.
    std::string out = sp::JobOutputPath(id2);
    ASSERT_TRUE(std::filesystem::exists(out));
    ASSERT_TRUE(AbortPrinter(h));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(sp::JobOutputPath(id2), "");
    ClosePrinter(h);
}

}  // namespace

namespace {

TEST_F(JobTest, DamagedJobRecordsNeverReachOtherFiles) {
    HANDLE h = Open();
    DWORD id = Start(h);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    std::string victim = box_.root() + "/victim.txt";
    std::ofstream(victim) << "keep";
    std::string conf = sp::SpoolerDir() + "/jobs/" + std::to_string(id) + ".conf";
    // Read in full before the file is opened again, because opening with trunc empties it.
    std::string text = ReadAll(conf);
    // An output path planted in the record of a job whose file is the spooler's own.
    std::ofstream(conf, std::ios::trunc)
        << text << "output=" << victim << "\nstatus=99999999999999\n";
    // The job was started without an output file, so the spooler must keep to its own file
    // whatever the record now says. The status added with it is too large for a DWORD and must not
    // do harm either.
    EXPECT_NE(sp::JobOutputPath(id), victim);
    // Deleting removes the job's output, which makes it the step where a planted path would cost a
    // file; the next check reads that file.
    EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_EQ(ReadAll(victim), "keep");
    // A record that is not one at all is no job.
    std::ofstream(sp::SpoolerDir() + "/jobs/77.conf") << "\xff\xfe garbage\nid=78\n";
    DWORD needed = 0;
    // The record is named 77 and claims to be 78 after a line that is not text. Neither the name
    // nor the line alone may make it a job.
    EXPECT_FALSE(GetJobW(h, 77, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ClosePrinter(h);
}

}  // namespace

namespace {

TEST_F(JobTest, AnsiDefaultsDevmodeBecomesTheJobsWideDevmode) {
    // The opposite direction to the GetPrinterA test: an ANSI DEVMODE goes in with the defaults
    // and has to come out of the job in its wide form.
    std::vector<uint8_t> a(sizeof(DEVMODEA) + 4, 0);
    auto* dm = reinterpret_cast<DEVMODEA*>(a.data());
    // 12 bytes are the 11 letters and the terminator; the form name below likewise copies 7 for
    // six letters. The private bytes "PRIV" are copied as 4, without one.
    std::memcpy(dm->dmDeviceName, "Ansi Device", 12);
    dm->dmSpecVersion = 0x401;
    dm->dmSize = sizeof(DEVMODEA);
    dm->dmDriverExtra = 4;
    dm->dmFields = DM_COPIES | DM_FORMNAME;
    dm->dmCopies = 4;
    std::memcpy(dm->dmFormName, "Letter", 7);
    // A number that does not fit in one byte and lies after both names, so reading it at the wide
    // structure's offset, or cutting it short, would give something else.
    dm->dmMediaType = 258;
    std::memcpy(a.data() + sizeof(DEVMODEA), "PRIV", 4);
    char name[] = "Office Mono", raw[] = "RAW";
    PRINTER_DEFAULTSA d{raw, dm, PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(name, &h, &d));
    DWORD id = Start(h);
    ASSERT_NE(id, 0u);
    auto b =
        Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) { return GetJobW(h, id, 2, buf, n, need); });
    auto* w = reinterpret_cast<JOB_INFO_2W*>(b.data())->pDevMode;
    ASSERT_NE(w, nullptr);
    // Both size and layout change: the names are widened and dmSize grows to 220, while the 4
    // private bytes stay as they are and only move to the end of the wide part.
    EXPECT_EQ(w->dmSize, sizeof(DEVMODEW));
    EXPECT_EQ(w->dmDriverExtra, 4);
    EXPECT_EQ(WS(w->dmDeviceName), u"Ansi Device");
    EXPECT_EQ(WS(w->dmFormName), u"Letter");
    EXPECT_EQ(w->dmCopies, 4);
    EXPECT_EQ(w->dmMediaType, 258u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(w) + sizeof(DEVMODEW), "PRIV", 4), 0);
    // A buffer that is missing but said to have a size is the caller's error.
    DWORD needed = 0;
    SetLastError(0);
    // 4096 bytes would be enough for the answer, so this cannot be taken for a size probe, which
    // passes null with a size of 0.
    EXPECT_FALSE(GetJobW(h, id, 2, nullptr, 4096, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    ClosePrinter(h);
}

}  // namespace

namespace {

// A printer removed takes its jobs with it: their records and the spooler's
// own output (which may hold an ID or a PIN). A job still being written is
// marked and goes when its writer ends it; a job written to a file of the
// caller's keeps that file; another printer's jobs stay.
TEST_F(JobTest, RemovingAPrinterRemovesItsJobs) {
    sp::PrinterSetup other;
    other.name = "Other";
    ASSERT_EQ(sp::RegisterPrinter(other), 0u);
    // Both handles stay open while the printer is removed, as the test goes on writing through one
    // of them.
    HANDLE h = Open(), keep = Open("Other");
    DWORD written = 0;
    const DWORD printed = Start(h);
    ASSERT_NE(printed, 0u);
    ASSERT_TRUE(Write(h, "@PJL SET HOLDKEY=\"4711\"", &written));
    ASSERT_TRUE(EndDocPrinter(h));
    // Nothing is written to this job, so the file it leaves is empty. That is why the checks after
    // the removal ask both for its contents and for its existence: a missing file would read as ""
    // as well.
    const DWORD toFile = Start(h, u"To file", u"C:\\mine.prn");
    ASSERT_NE(toFile, 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    const DWORD kept = Start(keep);
    ASSERT_NE(kept, 0u);
    ASSERT_TRUE(EndDocPrinter(keep));
    const DWORD spooling = Start(h);
    ASSERT_NE(spooling, 0u);
    ASSERT_TRUE(Write(h, "half", &written));
    // Both paths are noted while the jobs are known; after the removal they could no longer be
    // asked for.
    const std::string printedOut = sp::JobOutputPath(printed);
    const std::string spoolingOut = sp::JobOutputPath(spooling);
    ASSERT_TRUE(std::filesystem::exists(printedOut));

    // Given in lower case, so the printer and its jobs have to be found without regard to case.
    ASSERT_TRUE(sp::RemovePrinter("office mono"));
    struct Case {
        const char* label;
        DWORD id;
        bool listed;  // the job is still known to the spooler
    } cases[] = {
        {"printed", printed, false},
        {"written to the caller's file", toFile, false},
        {"another printer's", kept, true},
        {"still being written", spooling, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // With both result pointers null, JobStatus serves only to ask whether the job is still
        // known.
        EXPECT_EQ(sp::JobStatus(c.id, nullptr, nullptr), c.listed);
    }
    EXPECT_FALSE(std::filesystem::exists(printedOut));
    EXPECT_EQ(ReadAll(wt::HostPathOf(u"C:\\mine.prn")), "");
    EXPECT_TRUE(std::filesystem::exists(wt::HostPathOf(u"C:\\mine.prn")));
    // The printer is gone, and its name still lists the one job that its writer has not ended. The
    // list becomes empty once that end has come.
    EXPECT_EQ(sp::PrinterJobs("Office Mono"), std::vector<DWORD>{spooling});
    // The writer learns it at its next write, and its end removes the job.
    SetLastError(0);
    EXPECT_FALSE(Write(h, "more", &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_FALSE(sp::JobStatus(spooling, nullptr, nullptr));
    EXPECT_FALSE(std::filesystem::exists(spoolingOut));
    EXPECT_EQ(sp::PrinterJobs("Office Mono"), std::vector<DWORD>{});
    EXPECT_EQ(sp::PrinterJobs("Other"), std::vector<DWORD>{kept});
    ClosePrinter(h);
    ClosePrinter(keep);
}

// A process tells its own jobs from those of others on the same printer by
// the jobs it started after a mark, and a process stopped part way takes
// exactly those out of the queue, still being written or not, with what a
// write cut short left of their files; a job started before the mark stays.
TEST_F(JobTest, TheJobsAProcessStartedAreKnownAndDroppedByMark) {
    namespace fs = std::filesystem;
    // Two handles, because a handle holds one document at a time: one finishes its job, the other
    // is still writing when the jobs are dropped.
    HANDLE h = Open(), other = Open();
    DWORD written = 0;
    const DWORD before = Start(h);
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(EndDocPrinter(h));
    // Taken between two jobs. The one ended before it is the control: it must not be listed or
    // removed, although the same process started it on the same printer.
    const uint64_t mark = sp::JobsStartedMark();
    const DWORD finished = Start(h);
    ASSERT_NE(finished, 0u);
    ASSERT_TRUE(Write(h, "@PJL SET HOLDKEY=\"4711\"", &written));
    ASSERT_TRUE(EndDocPrinter(h));
    const uint64_t second = sp::JobsStartedMark();
    const DWORD spooling = Start(other, u"To a file", u"C:\\mine.prn");
    ASSERT_NE(spooling, 0u);
    ASSERT_TRUE(Write(other, "half", &written));
    // In the order they were started, whether ended or still open, and regardless of the handle
    // used.
    EXPECT_EQ(sp::JobsStartedSince(mark), (std::vector<DWORD>{finished, spooling}));
    EXPECT_EQ(sp::JobsStartedSince(second), std::vector<DWORD>{spooling});
    // A mark taken now has nothing after it, so jobs started before a mark are not counted.
    EXPECT_EQ(sp::JobsStartedSince(sp::JobsStartedMark()), std::vector<DWORD>{});

    const fs::path jobs = fs::path(sp::SpoolerDir()) / "jobs";
    // What a write of the record stopped before its rename leaves.
    const fs::path cut = jobs / (std::to_string(finished) + ".conf.tmp-1-1");
    std::ofstream(cut) << "id=" << finished;
    const auto filesOf = [&jobs](DWORD id) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(jobs, ec)) {
            const std::string name = e.path().filename().string();
            // The dot belongs to the prefix: without it, job 1 would also claim the files of job
            // 12.
            if (name.rfind(std::to_string(id) + ".", 0) == 0) names.push_back(name);
        }
        return names;
    };
    // Makes sure the helper finds files at all, or the empty lists expected after the drop would
    // prove nothing.
    ASSERT_FALSE(filesOf(finished).empty());
    sp::DropJobsStartedSince(mark);
    EXPECT_EQ(sp::PrinterJobs("Office Mono"), std::vector<DWORD>{before});
    for (DWORD id : {finished, spooling}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(sp::JobStatus(id, nullptr, nullptr));
        EXPECT_EQ(filesOf(id), std::vector<std::string>{});
    }
    EXPECT_FALSE(filesOf(before).empty());
    // The file the caller named is the caller's, not the queue's.
    EXPECT_EQ(ReadAll(wt::HostPathOf(u"C:\\mine.prn")), "half");
    EXPECT_TRUE(EndDocPrinter(other)) << "a job gone meanwhile ends";
    ClosePrinter(h);
    ClosePrinter(other);
}

// A job is held by the process writing it (past its end where it asked)
// and a print folder by its print: what a process that ended without letting
// go (a killed one) left is removed by the next that opens the sandbox, with
// its files; nothing a live process holds is, nor anything outside the
// sandbox.
TEST_F(JobTest, WhatAKilledProcessLeftIsRemovedAndWhatALiveOneHoldsStays) {
    namespace fs = std::filesystem;
    const fs::path jobs = fs::path(sp::SpoolerDir()) / "jobs";
    const std::string drive = wt::HostPathOf(u"C:\\");
    // `work` in a process of its own that ends without ending what it
    // started, as a killed one; what it tells (a job id, a folder).
    const auto inGoneProcess = [](const std::function<std::string()>& work) {
        // The pipe is the child's way to hand back what it made, since nothing it changes in its
        // own memory is seen here.
        int pipe[2];
        if (::pipe(pipe) != 0) return std::string();
        const pid_t pid = ::fork();
        // The child leaves with _exit, which runs no destructors: its handles are not closed, its
        // jobs not ended, and the fixture's sandbox, which it inherited, is not removed under the
        // parent.
        if (pid == 0) {
            const std::string told = work();
            if (::write(pipe[1], told.data(), told.size()) < 0) ::_exit(1);
            ::_exit(0);
        }
        ::close(pipe[1]);
        std::string told;
        char buffer[512];
        // Reads until the end of the pipe, which comes only when no process holds the writing end;
        // the parent therefore closes its own copy first. The waitpid after it collects the child,
        // so its process is really gone when the lambda returns.
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) told.append(buffer, n);
        ::close(pipe[0]);
        ::waitpid(pid, nullptr, 0);
        return told;
    };
    // Does its own opening and reports failure as an empty string, because a googletest failure
    // inside the child would be lost with it. The handle is left open on purpose; `end` decides
    // whether the job is ended first.
    const auto startJob = [](bool end) {
        std::u16string name = u"Office Mono";
        HANDLE h = nullptr;
        if (!OpenPrinterW(name.data(), &h, nullptr)) return std::string();
        DOC_INFO_1W di{nullptr, nullptr, nullptr};
        const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
        DWORD written = 0;
        std::string half = "@PJL SET HOLDKEY=\"4711\"";
        WritePrinter(h, half.data(), static_cast<DWORD>(half.size()), &written);
        if (end) EndDocPrinter(h);
        return std::to_string(id);
    };
    // An empty answer becomes 0, which is no job's number and is caught by the assertion in the
    // loop over the cases.
    const auto idOf = [](const std::string& text) {
        return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    };
    const DWORD cut = idOf(inGoneProcess([&] { return startJob(false); }));
    const DWORD untaken = idOf(inGoneProcess([&] {
        // Set in the child alone, after the fork, so it does not change how this process treats
        // its own jobs. The job is ended there, but was still held when its process went.
        sp::HoldJobsPastTheirEnd(true);
        return startJob(true);
    }));
    // A job whose writer was gone before jobs were held: spooling, no lock.
    const DWORD unheld = idOf(inGoneProcess([&] { return startJob(false); }));
    // Without its lock file the job has only its status to show that it was being written; it has
    // to be cleared like the one whose lock is there but held by nobody.
    fs::remove(jobs / (std::to_string(unheld) + ".lock"));
    const std::string goneFolder = inGoneProcess([&] {
        const std::string folder = sp::MakePrintFolder(drive, "drvprint-");
        std::ofstream(folder + "/ui.script") << "73190542";
        return folder;
    });
    // This process's own: a job being written, one ended, one held past its
    // end, and a print folder.
    HANDLE h = Open(), other = Open();
    DWORD written = 0;
    // Ended before holding is switched on, so this process keeps no hold on it. It must stay
    // because it is finished, whereas the next one stays although it is held past its end.
    const DWORD ended = Start(h);
    ASSERT_TRUE(EndDocPrinter(h));
    sp::HoldJobsPastTheirEnd(true);
    const DWORD heldPast = Start(h);
    ASSERT_TRUE(EndDocPrinter(h));
    const DWORD writing = Start(other);
    ASSERT_TRUE(Write(other, "half", &written));
    const std::string liveFolder = sp::MakePrintFolder(drive, "drvprint-");
    // Records of folders nobody holds that lead outside the sandbox: one
    // naming a folder outside, one through a link in the middle of its path,
    // one of a folder that is itself a link, and a print folder holding a
    // link to a folder outside.
    std::string outside = wt::TempFolderOfSandboxes() + "/outside-XXXXXX";
    // mkdtemp replaces the six X in the string itself, so from here on `outside` is the name of
    // the folder made.
    ASSERT_NE(::mkdtemp(outside.data()), nullptr);
    const fs::path victim = fs::path(outside) / "victim";
    fs::create_directories(victim);
    // Writes a record as though the spooler had made it: the file name is the folder's name, and
    // the text is its full path or, in one case, something else.
    const auto record = [&](const std::string& name, const std::string& text) {
        std::ofstream(fs::path(sp::SpoolerDir()) / "folders" / name) << text;
    };
    record("victim", victim.string());
    const fs::path c = drive;
    // `link` sits on the C: drive, so a path through it begins inside the sandbox and still ends
    // outside. Comparing only the beginning of the path would not notice.
    fs::create_directory_symlink(outside, c / "link");
    fs::create_directories(fs::path(outside) / "drvprint-middle");
    record("drvprint-middle", (c / "link" / "drvprint-middle").string());
    fs::create_directories(fs::path(outside) / "drvprint-target");
    fs::create_directory_symlink(fs::path(outside) / "drvprint-target", c / "drvprint-linked");
    record("drvprint-linked", (c / "drvprint-linked").string());
    fs::create_directories(fs::path(outside) / "kept");
    fs::create_directories(c / "drvprint-holder");
    // This print folder is a real one that may be removed, but the link within it must be removed
    // as a link and not followed.
    fs::create_directory_symlink(fs::path(outside) / "kept", c / "drvprint-holder" / "out");
    record("drvprint-holder", (c / "drvprint-holder").string());
    // The user's own folders of the C: drive, and records that are no print
    // folder's: a stray file named as one of them, and one holding a
    // folder's full path as the spooler's records do, of a name the spooler
    // never gives a print folder.
    struct Own {
        const char* label;
        const char* name;
        bool fullPath;
    } const owns[] = {
        {"a stray record named like a user's folder", "Users", false},
        {"a record of the right form naming a folder the spooler never makes", "Documents", true},
    };
    for (const Own& o : owns) {
        fs::create_directories(c / o.name);
        std::ofstream(c / o.name / "letter.txt") << "mine";
        // The two records differ in one thing each: "Users" has text that is no path, and
        // "Documents" has the right path but a name without the print folders' prefix. Either must
        // be enough to leave the folder alone.
        record(o.name, o.fullPath ? (c / o.name).string() : "stray");
    }

    // An empty answer means there was nothing to complain of: the odd records are passed over, not
    // reported as a failure.
    EXPECT_EQ(sp::RemoveStoppedPrints(), "");
    struct Case {
        const char* label;
        DWORD id;
        bool stays;
    } const cases[] = {
        {"cut short by a killed writer", cut, false},
        {"ended by a process killed before it let go", untaken, false},
        {"being written by a writer gone before jobs were held", unheld, false},
        {"ended", ended, true},
        {"held past its end", heldPast, true},
        {"being written", writing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(c.id, 0u);
        EXPECT_EQ(sp::JobStatus(c.id, nullptr, nullptr), c.stays);
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(jobs, ec))
            if (e.path().filename().string().rfind(std::to_string(c.id) + ".", 0) == 0)
                left.push_back(e.path().filename().string());
        // A job that goes must leave no file with its number, and one that stays must still have
        // some, so the record and the files have to agree.
        EXPECT_EQ(left.empty(), !c.stays) << (left.empty() ? "" : left.front());
    }
    ASSERT_FALSE(goneFolder.empty());
    EXPECT_FALSE(fs::exists(goneFolder)) << "a killed print's folder goes, its files with it";
    ASSERT_FALSE(liveFolder.empty());
    EXPECT_TRUE(fs::is_directory(liveFolder));
    struct Outside {
        const char* label;
        fs::path folder;
    } const outsides[] = {
        {"a record naming a folder outside", victim},
        {"a record through a link in the middle of its path",
         fs::path(outside) / "drvprint-middle"},
        {"a record of a folder that is a link", fs::path(outside) / "drvprint-target"},
        {"a print folder holding a link", fs::path(outside) / "kept"},
    };
    for (const Outside& o : outsides) {
        SCOPED_TRACE(o.label);
        EXPECT_TRUE(fs::is_directory(o.folder)) << "nothing outside the sandbox";
    }
    EXPECT_FALSE(fs::exists(c / "drvprint-holder")) << "the print folder itself goes";
    for (const Own& o : owns) {
        SCOPED_TRACE(o.label);
        EXPECT_EQ(ReadAll((c / o.name / "letter.txt").string()), "mine")
            << "the user's folder stays";
    }
    // The links are part of the C: drive and not of a print, so they remain; they are taken away
    // here before the folder they lead to is.
    EXPECT_TRUE(fs::is_symlink(c / "link"));
    fs::remove(c / "link");
    fs::remove(c / "drvprint-linked");
    fs::remove_all(outside);
    // Let go, a job stays in the queue as ended, and the folder is its print's
    // to remove.
    sp::HoldJobsPastTheirEnd(false);
    // The print removes its own folder first and lets go of it afterwards, so the second clearing
    // has no folder of its to find.
    fs::remove(liveFolder);
    sp::ReleasePrintFolder(liveFolder);
    EXPECT_EQ(sp::RemoveStoppedPrints(), "");
    EXPECT_TRUE(sp::JobStatus(heldPast, nullptr, nullptr));
    // The spooler's records are gone; what is no record of its own stays.
    std::vector<std::string> records;
    for (const auto& e : fs::directory_iterator(fs::path(sp::SpoolerDir()) / "folders"))
        records.push_back(e.path().filename().string());
    std::sort(records.begin(), records.end());
    // The records of the killed print, of the released one, of the holder folder and of the folder
    // that was a link are gone. The four left name something the spooler would not remove. Sorting
    // goes by character code, which puts the capitals first.
    EXPECT_EQ(records,
              (std::vector<std::string>{"Documents", "Users", "drvprint-middle", "victim"}));
    // This job was open through both clearings, and its writer can still end it in the ordinary
    // way.
    EXPECT_TRUE(EndDocPrinter(other));
    ClosePrinter(h);
    ClosePrinter(other);
}

// A sandbox whose spooler folders or C: folder are links (planted where the
// sandbox was handed to users) is refused, naming them, and nothing is
// removed through them: neither the files of a stopped print in the folder
// a link leads to, nor a print folder a record there names.
TEST_F(JobTest, ASandboxWhoseSpoolerFoldersAreLinksIsRefused) {
    namespace fs = std::filesystem;
    const fs::path spooler = sp::SpoolerDir();
    const fs::path c = wt::HostPathOf(u"C:\\");
    // Made by hand because this test has started no job and made no print folder, and each case
    // needs a real folder to move away.
    fs::create_directories(spooler / "jobs");
    fs::create_directories(spooler / "folders");
    struct Case {
        const char* label;
        fs::path linked;  // the spooler folder made a link
        fs::path jobs;    // where the queue's files then are, through it
        fs::path folders;
    } const cases[] = {
        {"the queue folder", spooler / "jobs", "", spooler / "folders"},
        {"the records folder", spooler / "folders", spooler / "jobs", ""},
        {"the spooler's folder", spooler, "", ""},
        // Where the prints' own folders are made.
        {"the C: folder", spooler.parent_path() / "c", spooler / "jobs", spooler / "folders"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        std::string outside = wt::TempFolderOfSandboxes() + "/outside-XXXXXX";
        ASSERT_NE(::mkdtemp(outside.data()), nullptr);
        const fs::path moved = fs::path(outside) / "moved";
        // The real folder moves outside and a link takes its place, so all the usual paths still
        // work, only through the link. A rename does not cross file systems, so the outside folder
        // has to be on the sandbox's own.
        fs::rename(k.linked, moved);
        fs::create_directory_symlink(moved, k.linked);
        // An empty path in the table means the folder was moved. If the spooler's whole folder
        // was, the queue is moved/jobs; if the queue folder itself was, it is `moved`.
        const fs::path jobs =
            k.jobs.empty() ? (k.linked == spooler ? moved / "jobs" : moved) : k.jobs;
        const fs::path folders =
            k.folders.empty() ? (k.linked == spooler ? moved / "folders" : moved) : k.folders;
        // A stopped print's files, its lock held by nobody, and a print
        // folder with its record.
        for (const char* ext : {".prn", ".dm", ".conf", ".lock"})
            std::ofstream(jobs / (std::string("7") + ext)) << "kept";
        // Everything is set up so that clearing would remove it in an ordinary sandbox: job files
        // without a holder, and a folder with a proper name and a matching record. Only the link
        // stands in the way.
        fs::create_directories(c / "drvprint-Abc123");
        std::ofstream(c / "drvprint-Abc123" / "ui.script") << "kept";
        std::ofstream(folders / "drvprint-Abc123") << (c / "drvprint-Abc123").string();

        const std::string why = sp::RemoveStoppedPrints();
        // The answer has to name the folder that is a link, so that whoever runs the spooler knows
        // which one to put right.
        EXPECT_NE(why.find(k.linked.string() + " is a link"), std::string::npos) << why;
        for (const char* ext : {".prn", ".dm", ".conf", ".lock"})
            EXPECT_EQ(ReadAll((jobs / (std::string("7") + ext)).string()), "kept") << ext;
        EXPECT_EQ(ReadAll((c / "drvprint-Abc123" / "ui.script").string()), "kept");
        EXPECT_TRUE(fs::exists(folders / "drvprint-Abc123"));

        // On a link this removes the link alone, which frees the name for the real folder to move
        // back.
        fs::remove(k.linked);
        fs::rename(moved, k.linked);
        for (const char* ext : {".prn", ".dm", ".conf", ".lock"})
            fs::remove(spooler / "jobs" / (std::string("7") + ext));
        // The job files and the record are taken out once the folder is back, so the next case
        // starts clean and the clearing after the loop finds nothing left of this one.
        fs::remove(spooler / "folders" / "drvprint-Abc123");
        fs::remove_all(c / "drvprint-Abc123");
        fs::remove_all(outside);
    }
    EXPECT_EQ(sp::RemoveStoppedPrints(), "") << "the sandbox with its folders back";
}

// A printer set aside by a replacement whose process was killed part way
// comes back when the next process clears what stopped prints left, unless
// a whole printer took its place.
TEST_F(JobTest, APrinterAKilledReplacementSetAsideComesBack) {
    namespace fs = std::filesystem;
    fs::path key;
    // Finds the printer's folder by the name in its configuration, so the test need not know how a
    // printer's name becomes a folder's.
    for (const auto& e : fs::directory_iterator(fs::path(sp::SpoolerDir()) / "printers"))
        if (ReadAll((e.path() / "printer.conf").string()).find("name=Office Mono\n") !=
            std::string::npos)
            key = e.path();
    ASSERT_FALSE(key.empty());
    const std::string conf = ReadAll((key / "printer.conf").string());
    std::string successor = conf;
    const size_t comment = successor.find("comment=");
    ASSERT_NE(comment, std::string::npos);
    // "comment=" has 8 characters, so the word goes in directly after the equals sign. The
    // successor differs from the old printer in its comment alone and keeps the same name.
    successor.insert(comment + 8, "successor");
    // A child that exits at once and is waited for gives the number of a process that has existed
    // and is gone, as a killed replacement's would be.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // The old printer waits in a folder named after the process that replaced it, under its own
    // folder name, which is what lets it be put back.
    const fs::path aside =
        fs::path(sp::SpoolerDir()) / "replaced" / std::to_string(gone) / key.filename();
    // The order of the cases counts: after the first two the old printer is back in place for the
    // next round, while the last one leaves the successor there.
    struct Case {
        const char* label;
        bool successor, whole, oldBack;
    } const cases[] = {
        {"no successor made yet", false, false, true},
        {"a successor stopped part way", true, false, true},
        {"a whole successor", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::create_directories(aside.parent_path());
        fs::rename(key, aside);
        if (c.successor) {
            fs::create_directories(key);
            std::ofstream(key / "printer.conf") << successor;
            // The file "installing" with the number of a process that is gone marks a successor as
            // unfinished. Without the file the successor counts as whole and the old printer is
            // dropped.
            if (!c.whole) std::ofstream(key / "installing") << gone << "\n";
        }
        sp::RemoveStoppedPrints();
        EXPECT_EQ(ReadAll((key / "printer.conf").string()), c.oldBack ? conf : successor);
        EXPECT_FALSE(fs::exists(key / "installing"));
        // Whichever printer wins, the folder of the gone process is cleared, so the next start
        // does not decide the matter again.
        EXPECT_FALSE(fs::exists(aside.parent_path()));
        // One printer in every case: the old and the new one never appear side by side.
        EXPECT_EQ(sp::PrinterNames(), std::vector<std::string>{"Office Mono"});
    }
}

// A job's DEVMODE holds the IDs and passwords it prints with: it is as
// private as the job's output.
TEST_F(JobTest, AJobsDevmodeIsItsOwnersAlone) {
    namespace fs = std::filesystem;
    auto dm = MakeDevmode("Handle", 4, 40);
    std::u16string n = u"Office Mono";
    // Passing a DEVMODE with the handle makes it the job's own, which the spooler stores beside
    // the output.
    PRINTER_DEFAULTSW d{nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(n.data(), &h, &d));
    const DWORD id = Start(h);
    ASSERT_NE(id, 0u) << GetLastError();
    const fs::path jobs = fs::path(sp::SpoolerDir()) / "jobs";
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    // Checked while the job is still open, so the files have to be private from the beginning and
    // not only once the job has ended.
    for (const char* ext : {".dm", ".prn"}) {
        SCOPED_TRACE(ext);
        std::error_code ec;
        // Compared as a whole: read and write for the owner, nothing for the group or others. If
        // the file is missing, the status has other permissions and the check fails too.
        EXPECT_EQ(fs::status(jobs / (std::to_string(id) + ext), ec).permissions(), owner);
    }
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
}

// An upgrade to a folder without the printer's data file would leave the
// printer with no model: it is refused and the printer keeps its driver.
TEST_F(SpoolerTest, UpgradeNeedsThePrintersDataFileInTheNewFolder) {
    namespace fs = std::filesystem;
    const std::string empty = box_.root() + "/empty", next = box_.root() + "/next";
    fs::create_directories(empty);
    fs::create_directories(next);
    std::ofstream(next + "/model.dat") << "new model data";  // names are found without case
    // Gives the host path of the data file, not of the driver itself. It asks the spooler anew on
    // each call, so it shows which folder the printer uses at that moment.
    auto driverPath = [this] {
        HANDLE h = Open();
        auto b = Fetch([&](LPBYTE buf, DWORD n, LPDWORD need) {
            return GetPrinterDriverW(h, nullptr, 2, buf, n, need);
        });
        ClosePrinter(h);
        return fs::path(wt::HostPathOf(WS(reinterpret_cast<DRIVER_INFO_2W*>(b.data())->pDataFile)));
    };
    // One reason to refuse in each case: a printer that does not exist, a folder that does not,
    // and a folder that is there but lacks the file.
    struct Case {
        const char* label;
        std::string printer, folder;
        DWORD error;
        std::string dataFile;  // what DataFileForDriver names
    } cases[] = {
        {"unknown printer", "Nobody", next, ERROR_INVALID_PRINTER_NAME, ""},
        {"missing folder", "Office Mono", next + "/none", ERROR_PATH_NOT_FOUND, ""},
        {"folder without the data file", "Office Mono", empty, ERROR_FILE_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Any text will do, as long as it is not empty: on an error the call has to clear it, so a
        // caller cannot take an old path for the answer.
        std::string found = "sentinel";
        EXPECT_EQ(sp::DataFileForDriver(c.printer, c.folder, &found), c.error);
        EXPECT_EQ(found, c.dataFile);
        // The upgrade has to give the same error as the question before it, and the check after it
        // shows that the printer still reads its old data file.
        EXPECT_EQ(sp::UpgradePrinter(c.printer, c.folder), c.error);
        EXPECT_EQ(ReadAll(driverPath().string()), "model data");
    }
    std::string found;
    ASSERT_EQ(sp::DataFileForDriver("Office Mono", next, &found), 0u);
    // The answer has links in the path resolved and names the file as it is spelt on disk,
    // "model.dat", although the printer was registered with "MODEL.DAT".
    EXPECT_EQ(fs::path(found), fs::canonical(next) / "model.dat");
    ASSERT_EQ(sp::UpgradePrinter("Office Mono", next), 0u);
    // The contents and not the path are compared: the printer must now read the file of the new
    // folder.
    EXPECT_EQ(ReadAll(driverPath().string()), "new model data");
}

}  // namespace
