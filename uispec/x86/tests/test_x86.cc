// The x86 UI library's answers where they differ from the x64 one's, asked in
// this build: names and record sizes of the sheets, and the style of the
// owner-less boxes of the status checks.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "uispec/sheet/ui_target.h"
#include "uispec/x86/prompt_style.h"
#include "winplat/prsht.h"
#include "winplat/testing.h"
#include "winplat/windows.h"

namespace {

// These are the only two styles GetPromptMessageBoxStyle can return. The notification style covers
// both an old version and every read failure, so the case label is what tells those apart.
constexpr DWORD kNotification = MB_SERVICE_NOTIFICATION;
constexpr DWORD kModalInFront = MB_SYSTEMMODAL | MB_SETFOREGROUND;

// The browser key with a "Version" value of these bytes and type; no key at
// all for nullopt.
void SetBrowserVersion(const std::optional<std::string>& bytes, DWORD type = REG_SZ,
                       bool withValue = true) {
    // Without bytes not even the key is created, so RegOpenKeyExA fails. With withValue false the
    // key exists and the later query fails instead.
    if (!bytes) return;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (withValue) {
        // The size is passed exactly as given and no terminator is added, so each case decides for
        // itself whether the stored text ends in a zero.
        EXPECT_EQ(
            RegSetValueExA(key, "Version", 0, type, reinterpret_cast<const BYTE*>(bytes->data()),
                           static_cast<DWORD>(bytes->size())),
            ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

TEST(X86Prompts, OwnerlessBoxStyleFollowsTheBrowserVersion) {
    using namespace std::string_literals;
    // The s literals keep embedded zeros, so "7.0.5730\0"s stores nine bytes. Forty nines stop the
    // counter at 9999999, past its limit of 1000000 and still at least 7. 260 bytes just fill the
    // size offered to the query, while 301 make it fail. The DWORD's first byte is 0x07, which is
    // no digit, so the number read is 0.
    struct Case {
        const char* label;
        std::optional<std::string> bytes;  // the value's bytes
        DWORD type;
        bool withValue;
        DWORD style;
    } cases[] = {
        {"no key", std::nullopt, REG_SZ, true, kNotification},
        {"the key without the value", "", REG_SZ, false, kNotification},
        {"an empty value", ""s, REG_SZ, true, kNotification},
        {"an empty text", "\0"s, REG_SZ, true, kNotification},
        {"6.0.2900", "6.0.2900\0"s, REG_SZ, true, kNotification},
        {"7.0.5730", "7.0.5730\0"s, REG_SZ, true, kModalInFront},
        {"11.0", "11.0\0"s, REG_SZ, true, kModalInFront},
        {"9 without its terminator", "9"s, REG_SZ, true, kModalInFront},
        {"a text that starts with no number", "v8\0"s, REG_SZ, true, kNotification},
        {"a number too large for any counter", std::string(40, '9') + '\0', REG_SZ, true,
         kModalInFront},
        {"260 bytes, unterminated", std::string(260, '8'), REG_SZ, true, kModalInFront},
        {"more than 260 bytes: not read", "8" + std::string(300, '.'), REG_SZ, true, kNotification},
        {"a number 7 as a DWORD is no text", "\x07\0\0\0"s, REG_DWORD, true, kNotification},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own sandbox, so a key written by one case cannot answer for the next.
        winplat::test::ScopedSandbox sandbox;
        SetBrowserVersion(c.bytes, c.type, c.withValue);
        EXPECT_EQ(GetPromptMessageBoxStyle(), c.style);
        EXPECT_EQ(OwnerlessPromptStyle(drv::Target::kX86), c.style);
        // The x64 build never asks.
        EXPECT_EQ(OwnerlessPromptStyle(drv::Target::kX64), kNotification);
    }
}

// The target is an argument, so one build can check both columns of answers.
TEST(X86Answers, SheetNamesAndSizes) {
    using drv::Target;
    const std::u16string x86App = uispec::UiLibraryAppNameFor(Target::kX86);
    const std::u16string x64App = uispec::UiLibraryAppNameFor(Target::kX64);
    EXPECT_EQ(x86App, u"R4KTUI2K.DLL");
    EXPECT_EQ(x64App, u"R4KTUI36.DLL");
    EXPECT_EQ(uispec::UiSessionContextSizeFor(Target::kX86), 4920u);
    EXPECT_EQ(uispec::UiSessionContextSizeFor(Target::kX64), 5032u);
    EXPECT_EQ(uispec::PropSheetPageSizeFor(Target::kX86), 48u);
    EXPECT_EQ(uispec::PropSheetPageSizeFor(Target::kX64), 96u);
    // This ties the table to the structure this build really compiles. The other target's size is
    // held only by its literal.
    EXPECT_EQ(uispec::PropSheetPageSizeFor(drv::kBuildTarget), sizeof(PROPSHEETPAGEW));
    EXPECT_EQ(std::u16string(uispec::SupportLinkLibraryFor(Target::kX86)), u"YIWQWJ32.DLL");
    EXPECT_EQ(std::u16string(uispec::SupportLinkLibraryFor(Target::kX64)), u"YIWQWJA6.DLL");
}

}  // namespace
