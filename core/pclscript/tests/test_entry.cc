// The driver's entry as the engine loads it: the version and block-size
// checks, the hook table and the user-mode query.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pclscript/common/replay_request.h"
#include "pclscript/ddi/target.h"
#include "pclscript/job/jobinfo.h"
#include "pclscript/record/spool_set.h"
#include "winplat/winddi.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

class DriverLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        lib_ = LoadLibraryW(u"R4KTGC36.DLL");
        ASSERT_NE(lib_, nullptr) << "driver library not loadable, error " << GetLastError();
        enable_ = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(lib_, "DrvEnableDriver"));
        disable_ = reinterpret_cast<PFN_DrvDisableDriver>(GetProcAddress(lib_, "DrvDisableDriver"));
        query_ =
            reinterpret_cast<PFN_DrvQueryDriverInfo>(GetProcAddress(lib_, "DrvQueryDriverInfo"));
        ASSERT_TRUE(enable_ && disable_ && query_ && GetProcAddress(lib_, "DllMain"));
    }
    void TearDown() override {
        if (lib_) FreeLibrary(lib_);
    }
    winplat::test::ScopedSandbox box_{DRV_DRIVER_DIR};
    HMODULE lib_ = nullptr;
    PFN_DrvEnableDriver enable_ = nullptr;
    PFN_DrvDisableDriver disable_ = nullptr;
    PFN_DrvQueryDriverInfo query_ = nullptr;
};

TEST_F(DriverLibrary, EnableChecksVersionAndBlockSize) {
    struct Case {
        const char* label;
        ULONG version;
        ULONG size;
        bool ok;
    } cases[] = {
        {"engine too old", 0x1FFFF, 16, false},
        {"block too small", 0x20000, 15, false},
        {"smallest accepted", 0x20000, 16, true},
        {"current engine", 0x30101, sizeof(DRVENABLEDATA), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DRVENABLEDATA block;
        std::memset(&block, 0xAB, sizeof(block));
        SetLastError(0xDEAD);
        const BOOL ok = enable_(c.version, c.size, &block);
        EXPECT_EQ(ok != FALSE, c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
            DRVENABLEDATA untouched;
            std::memset(&untouched, 0xAB, sizeof(untouched));
            EXPECT_EQ(std::memcmp(&block, &untouched, sizeof(block)), 0);
            continue;
        }
        EXPECT_EQ(block.iDriverVersion, 0x30101u);
        ASSERT_EQ(block.c, 28u);
        const ULONG expected[28] = {0,  7,  1,  2,  3,  4,  18, 20, 19, 23, 32, 14, 15, 16,
                                    12, 33, 35, 24, 34, 37, 31, 68, 69, 74, 43, 57, 58, 13};
        for (ULONG i = 0; i < 28; ++i) {
            EXPECT_EQ(block.pdrvfn[i].iFunc, expected[i]) << "entry " << i;
            EXPECT_NE(block.pdrvfn[i].pfn, nullptr) << "entry " << i;
        }
        disable_();
    }
}

// Two devices open at once enable the same loaded library twice; the
// sanitizer build's leak check sees tables made twice or freed once.
// What the x86 driver answers where it differs from the x64 one, asked in
// whichever build the tests run.
TEST(DriverTarget, X86AndX64Answers) {
    using drv::Target;
    constexpr pclscript::EntryLimits x86 = pclscript::EntryLimitsFor(Target::kX86);
    constexpr pclscript::EntryLimits x64 = pclscript::EntryLimitsFor(Target::kX64);
    EXPECT_EQ(x86.driverVersion, 0x20000u);
    EXPECT_EQ(x86.minEnableDataSize, 12u);  // the x86 engine's DRVENABLEDATA
    EXPECT_EQ(x64.driverVersion, static_cast<ULONG>(DDI_DRIVER_VERSION_NT5_01_SP1));
    EXPECT_EQ(x64.minEnableDataSize, 16u);
    EXPECT_EQ(pclscript::EntryLimitsFor(drv::kBuildTarget).minEnableDataSize,
              sizeof(DRVENABLEDATA));

    EXPECT_STREQ(pclscript::PjlTextsFor(Target::kX86).driverVersion, "5.01.101.001");
    EXPECT_STREQ(pclscript::PjlTextsFor(Target::kX86).architecture, ";x86");
    EXPECT_EQ(pclscript::PjlTextsFor(Target::kX86).versionIniKind, MODULE_VERSION_INI);
    EXPECT_STREQ(pclscript::PjlTextsFor(Target::kX64).driverVersion, "5.01.043.001");
    EXPECT_STREQ(pclscript::PjlTextsFor(Target::kX64).architecture, ";AMD64");
    EXPECT_EQ(pclscript::PjlTextsFor(Target::kX64).versionIniKind, MODULE_VERSION_INI_64);

    EXPECT_EQ(std::u16string(pclscript::RotationCodecFor(Target::kX86).library), u"CODEC32.DLL");
    EXPECT_STREQ(pclscript::RotationCodecFor(Target::kX86).exportName, "RECT2RTDLL");
    EXPECT_EQ(std::u16string(pclscript::RotationCodecFor(Target::kX64).library), u"QTZCODEC.DLL");
    EXPECT_STREQ(pclscript::RotationCodecFor(Target::kX64).exportName, "RAW2ROTATE");

    EXPECT_EQ(std::u16string(pclscript::JobInfoProgramFor(Target::kX86)), u"YIWQIW32.EXE");
    EXPECT_EQ(std::u16string(pclscript::JobInfoProgramFor(Target::kX64)), u"YIWQIWA6.EXE");
    EXPECT_EQ(std::u16string(pclscript::JobInfoProgramName()),
              pclscript::JobInfoProgramFor(drv::kBuildTarget));
    EXPECT_EQ(std::u16string(pclscript::PrintErrorLibraryFor(Target::kX86)), u"R4KTUC2K.DLL");
    EXPECT_EQ(std::u16string(pclscript::PrintErrorLibraryFor(Target::kX64)), u"R4KTUC36.DLL");
    EXPECT_EQ(std::u16string(pclscript::ReplayLibraryNameFor(Target::kX86)), u"R4KTEM.DLL");
    EXPECT_EQ(std::u16string(pclscript::ReplayLibraryNameFor(Target::kX64)), u"R4KTEMA6.DLL");
    EXPECT_EQ(std::u16string(pclscript::ReplayProgramNameFor(Target::kX86)), u"R4KTEM.EXE");
    EXPECT_EQ(std::u16string(pclscript::ReplayProgramNameFor(Target::kX64)), u"R4KTEMA6.EXE");

    // A saved font's key: the engine's pointer-sized font id, in the list and
    // in the file name.
    EXPECT_EQ(pclscript::SpoolFontKeysFor(drv::kBuildTarget).keyBytes, sizeof(ULONG_PTR));
    EXPECT_EQ(pclscript::SpoolFontKeysFor(Target::kX86).keyBytes, 4u);
    EXPECT_EQ(pclscript::SpoolFontKeysFor(Target::kX64).keyBytes, 8u);
    struct Name {
        Target target;
        uint64_t key;
        const char16_t* name;
    } names[] = {
        {Target::kX86, 0x1A2B, u"F_00001A2B.TMP"},
        {Target::kX86, 0xFEDCBA98, u"F_FEDCBA98.TMP"},
        {Target::kX64, 0x1A2B, u"F_0000000000001A2B.TMP"},
        {Target::kX64, 0xFEDCBA9876543210, u"F_FEDCBA9876543210.TMP"},
    };
    for (const Name& n : names) {
        SCOPED_TRACE(n.target == Target::kX86 ? "x86" : "x64");
        EXPECT_EQ(pclscript::SpoolFontFileName(n.target, n.key), n.name);
    }
}

TEST_F(DriverLibrary, EnableTwiceThenDisableTwice) {
    DRVENABLEDATA first{}, second{};
    ASSERT_TRUE(enable_(0x30101, sizeof(first), &first));
    ASSERT_TRUE(enable_(0x30101, sizeof(second), &second));
    EXPECT_EQ(first.pdrvfn, second.pdrvfn);
    disable_();
    // Still enabled for the second device: enabling again works.
    DRVENABLEDATA third{};
    EXPECT_TRUE(enable_(0x30101, sizeof(third), &third));
    disable_();
    disable_();
}

TEST_F(DriverLibrary, UserModeQuery) {
    struct Case {
        const char* label;
        DWORD mode;
        DWORD size;
        BOOL ok;
        DWORD error;
        DWORD needed;
    } cases[] = {
        {"four bytes", DRVQUERY_USERMODE, 4, TRUE, 0, 4},
        {"three bytes", DRVQUERY_USERMODE, 3, FALSE, ERROR_INSUFFICIENT_BUFFER, 4},
        {"another mode", 2, 4, FALSE, ERROR_INVALID_PARAMETER, 0x5EED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DWORD buffer = 0x5EED, needed = 0x5EED;
        SetLastError(0);
        EXPECT_EQ(query_(c.mode, &buffer, c.size, &needed), c.ok);
        EXPECT_EQ(needed, c.needed);
        if (c.ok) {
            EXPECT_EQ(buffer, 1u);
        } else {
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(buffer, 0x5EEDu);
        }
    }
}

}  // namespace
