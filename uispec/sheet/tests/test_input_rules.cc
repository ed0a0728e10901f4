// Input rules of IDs, passwords and names: the rules of each job type from
// the model, the rules an edit carries, and what typing, pasting and the
// final check let through, on real edit controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input_rules.h"
#include "rule_edits.h"
#include "uispec/tests/ui_test_util.h"
#include "winplat/ui_testing.h"

namespace {

namespace ui = winplat::test::ui;
using uispec::test::BoundPrinter;

std::string Label(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            // The cast keeps the value within 0xFFFF, so the result is six characters and a NUL,
            // which fit the 12 bytes.
            char buf[12];
            snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

// Puts a block on the clipboard as another program would; `bytes` may leave
// out the closing NUL.
void PutOnClipboard(HWND owner, const char16_t* text, size_t bytes) {
    // A failed assertion leaves this helper but not the test that called it, which would go on
    // with the old clipboard contents.
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    // With a null text the clipboard stays open just long enough to be emptied, which is how a
    // test gets a clipboard with no text on it.
    if (text) {
        // The clipboard takes movable global memory. Once SetClipboardData accepts the block it
        // belongs to the system, so it must not be freed here.
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
        std::memcpy(GlobalLock(mem), text, bytes);
        GlobalUnlock(mem);
        SetClipboardData(CF_UNICODETEXT, mem);
    }
    CloseClipboard();
}

// Passes the closing NUL along as well: "XYZ" becomes (3 + 1) x 2 = 8 bytes. A test that needs a
// block without the NUL calls the other overload with its own byte count.
void PutOnClipboard(HWND owner, const std::u16string& text) {
    PutOnClipboard(owner, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

// Gives each test a visible parent window for real edit controls and turns failures reported by
// the UI helpers into test failures. The CMultiCapEdit and CMultiByteLimitEdit objects are locals
// of the test bodies, while their windows may live until TearDown, so a test has to unsubclass
// before its object goes out of scope.
class RuleEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::ClearFailures();
        ui::SetFailureHandler([](const std::string& f) { ADD_FAILURE() << f; });
        parent = CreateWindowExW(0, u"STATIC", u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent);
    }
    void TearDown() override {
        ui::SetFailureHandler(nullptr);
        // Destroying the parent takes its child edits with it, which is why several tests never
        // destroy the edits they create.
        DestroyWindow(parent);
    }
    // The control ID also picks the row: 500 % 6 is 2, giving y = 60, and 501 gives y = 85, so
    // edits with neighbouring IDs don't overlap. IDs that are a multiple of six apart share a row.
    HWND Edit(int id, DWORD style = 0) {
        return CreateWindowExW(
            0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, 10 + 25 * (id % 6),
            200, 20, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    // A member outlives TearDown, so the sandbox is still in place while the parent window is
    // destroyed.
    winplat::test::ScopedSandbox sandbox;
    HWND parent = nullptr;
};

// A character up to 0xFF counts as one byte and a higher one as two, whatever the code page:
// U+0100 followed by "a" gives 3. The count n is in characters, not bytes; zero or less means the
// whole text, and an n past the end stops at the NUL. So the first 2 characters of "a", U+3042,
// "b" give 1 + 2 = 3.
TEST(InputRules, ByteLengths) {
    const struct {
        const char16_t* text;
        int n, bytes;
    } cases[] = {
        {u"abc", 0, 3},          {u"abc", -1, 3},    {u"abc", 2, 2},          {u"abc", 10, 3},
        {u"\u00E9\u00FF", 0, 2}, {u"\u0100a", 0, 3}, {u"\u65E5\u672C", 1, 2}, {u"", 0, 0},
        {u"a\u3042b", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Label(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(CountMultiByteLength(c.text, c.n), c.bytes);
    }
    EXPECT_EQ(CountMultiByteLength(nullptr, 3), 0);
}

// Blank means one or more spaces and nothing else: the empty text and a tab both count as not
// blank. A caller that wants to refuse an empty name therefore has to test for that separately.
// Neither check treats an empty text as having invalid characters.
TEST(InputRules, BlankAndNameTexts) {
    const struct {
        const char16_t* text;
        BOOL blank, invalidName;
    } cases[] = {
        {u"   ", TRUE, FALSE},  {u" ", TRUE, FALSE},      {u"", FALSE, FALSE},
        {u" a ", FALSE, FALSE}, {u"\t", FALSE, FALSE},    {u"My Profile", FALSE, FALSE},
        {u"a.b", FALSE, TRUE},  {u"a\\b", FALSE, TRUE},   {u"a/b", FALSE, TRUE},
        {u"*", FALSE, TRUE},    {u"?", FALSE, TRUE},      {u"x:", FALSE, TRUE},
        {u";", FALSE, TRUE},    {u"\"q\"", FALSE, TRUE},  {u"<a>", FALSE, TRUE},
        {u"|", FALSE, TRUE},    {u"a-b_c", FALSE, FALSE},
    };
    winplat::test::ScopedSandbox sandbox(DRV_DRIVER_DIR);
    HMODULE resources = LoadLibraryW(u"R4KTRCA6.DLL");
    ASSERT_TRUE(resources) << GetLastError();
    // The resource handle is shared state that outlasts this test, so the old one is kept and put
    // back.
    HINSTANCE before = AfxGetResourceHandle();
    for (HMODULE module : {resources, static_cast<HMODULE>(nullptr)}) {
        // Without the string the same characters are refused.
        AfxSetResourceHandle(module);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(module ? "resource: " : "built-in: ") + Label(c.text));
            EXPECT_EQ(IsBlankText(c.text), c.blank);
            EXPECT_EQ(HasInvalidNameChars(c.text), c.invalidName);
        }
    }
    // Goes before FreeLibrary, so that the shared handle never refers to a module that has been
    // unloaded.
    AfxSetResourceHandle(before);
    FreeLibrary(resources);
    EXPECT_FALSE(IsBlankText(nullptr));
    EXPECT_FALSE(HasInvalidNameChars(nullptr));
}

// The password argument adds an upper bound of 0xFF on top of the rules: U+3042 passes as a name
// character but not in a password, while U+00FF passes in both. It never loosens anything, as the
// refused double quote shows.
TEST(InputRules, CharacterClasses) {
    EditInputRules any{}, classes{};
    // With no edit window, the call just fills in the rules, which is enough to test single
    // characters.
    ConfigureRuleEdit(nullptr, kRulesOn | kRuleAnyExceptForbidden, 8, nullptr, 0, any);
    // The extra set is a byte string, but it is compared with wide characters: the byte 0xE9 has
    // to match U+00E9. The NUL that closes the set must not count as a member, which the last case
    // checks.
    ConfigureRuleEdit(nullptr, kRulesOn | kRuleDigits | kRuleLetters | kRuleExtraChars, 8, "-_\xE9",
                      0, classes);
    const struct {
        const char* label;
        const EditInputRules& rules;
        WCHAR c;
        BOOL password, allowed;
    } cases[] = {
        {"any: letter", any, u'a', FALSE, TRUE},
        {"any: kana", any, u'\u3042', FALSE, TRUE},
        {"any, password: kana refused", any, u'\u3042', TRUE, FALSE},
        {"any, password: 0xFF taken", any, u'\u00FF', TRUE, TRUE},
        {"any, password: double quote refused", any, u'"', TRUE, FALSE},
        {"any: double quote refused", any, u'"', FALSE, FALSE},
        {"any: full stop refused", any, u'.', FALSE, FALSE},
        {"any: backslash refused", any, u'\\', FALSE, FALSE},
        {"any: semicolon refused", any, u';', FALSE, FALSE},
        {"any: blank taken", any, u' ', FALSE, TRUE},
        {"classes: digit", classes, u'7', TRUE, TRUE},
        {"classes: letter", classes, u'Z', TRUE, TRUE},
        {"classes: extra", classes, u'_', FALSE, TRUE},
        {"classes: extra from the code page", classes, u'\u00E9', TRUE, TRUE},
        {"classes: not extra", classes, u'+', FALSE, FALSE},
        {"classes: blank", classes, u' ', FALSE, FALSE},
        {"classes: NUL is no extra", classes, 0, FALSE, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(IsRuleCharAllowed(c.c, c.password, c.rules), c.allowed);
    }
    // These are the same characters that BlankAndNameTexts finds invalid in a name.
    EXPECT_STREQ(any.forbidden, "\"\\<>|/:*?.;");
}

// The number style is right only when digits are the sole class in force. Letters, a non-empty
// extra set or the any-except-forbidden rule each rule it out, because the control itself would
// then block characters the rules allow. An extra flag with an empty set adds nothing, so the
// style stays. A length of 0 becomes 8.
TEST_F(RuleEditTest, SetUpGivesLimitsAndTheNumberStyle) {
    const struct {
        const char* label;
        DWORD flags, length;
        const char* extra;
        bool number;
        DWORD limit;
        const char* keptExtra;
    } cases[] = {
        {"digits only", kRulesOn | kRuleDigits, 4, nullptr, true, 4, ""},
        {"digits and letters", kRulesOn | kRuleDigits | kRuleLetters, 4, nullptr, false, 4, ""},
        {"digits and an empty extra set", kRulesOn | kRuleDigits | kRuleExtraChars, 0, "", true, 8,
         ""},
        {"digits and extra characters", kRulesOn | kRuleDigits | kRuleExtraChars, 5, "-", false, 5,
         "-"},
        {"rules off", kRuleDigits, 6, "-", false, 6, ""},
        {"any", kRulesOn | kRuleDigits | kRuleAnyExceptForbidden, 6, nullptr, false, 6, ""},
        {"a 40-character set keeps 31", kRulesOn | kRuleExtraChars, 6,
         "0123456789012345678901234567890123456789", false, 6, "0123456789012345678901234567890"},
    };
    // One edit serves all the cases, so the style has to be taken away as well as set: the first
    // case turns it on and the second must turn it off again.
    HWND edit = Edit(100);
    ASSERT_TRUE(edit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EditInputRules rules;
        // The filler makes a field that the setup forgets to write show up as 0x5A bytes rather
        // than as a lucky zero.
        std::memset(&rules, 0x5A, sizeof rules);
        ConfigureRuleEdit(edit, c.flags, c.length, c.extra, 0, rules);
        EXPECT_EQ((GetWindowLongW(edit, GWL_STYLE) & ES_NUMBER) != 0, c.number);
        EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(c.limit));
        EXPECT_EQ(rules.length, c.limit);
        // The flag word is kept exactly as passed in, while the enabled field is reduced to 0 or
        // 1, whatever bit kRulesOn uses.
        EXPECT_EQ(rules.flagWord, c.flags);
        EXPECT_EQ(rules.enabled, (c.flags & kRulesOn) ? 1u : 0u);
        EXPECT_STREQ(rules.extra, c.keptExtra);
        // Index 31 holds the closing NUL even when the set was cut, so 31 characters are the most
        // that fit.
        EXPECT_EQ(rules.extra[31], 0);
    }
}

// Typing and pasting treat a refused character differently. Typing skips it and goes on: "a1-b2"
// leaves "a1b2". A paste ends at it: "xy!z" adds "xy" and the "z" is lost too. The limit counts
// bytes: with 5, two kana take 4 and "x" the last one, so the third kana and the whole paste are
// refused.
TEST_F(RuleEditTest, TypingAndPastingFollowTheRules) {
    struct Case {
        const char* label;
        DWORD flags, length;
        const char* extra;
        DWORD style;
        std::u16string typed, pasted;
        std::u16string afterTyping, afterPaste;
    } cases[] = {
        {"digits and letters", kRulesOn | kRuleDigits | kRuleLetters, 8, nullptr, 0, u"a1-b2",
         u"xy!z", u"a1b2", u"a1b2xy"},
        {"the byte limit stops typing and cuts a paste", kRulesOn | kRuleAnyExceptForbidden, 5,
         nullptr, 0, u"\u3042\u3044x\u3046", u"yz", u"\u3042\u3044x", u"\u3042\u3044x"},
        {"a paste ends before a wide character that does not fit",
         kRulesOn | kRuleAnyExceptForbidden, 4, nullptr, 0, u"ab", u"c\u3042", u"ab", u"abc"},
        {"password: nothing above 0xFF", kRulesOn | kRuleAnyExceptForbidden, 8, nullptr,
         ES_PASSWORD, u"a\u3042b", u"c\u3044d", u"ab", u"abc"},
        {"rules off: only the limit", 0, 3, nullptr, 0, u"a.b.c", u"", u"a.b", u"a.b"},
        {"extra characters", kRulesOn | kRuleDigits | kRuleExtraChars, 8, "-", 0, u"1-2+3", u"-9a",
         u"1-23", u"1-23-9"},
    };
    int id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CMultiCapEdit edit;
        HWND h = Edit(id++, c.style);
        ASSERT_TRUE(edit.SubclassWindow(h));
        ConfigureRuleEdit(h, c.flags, c.length, c.extra, 0, edit.rules);
        // Drops what earlier cases left in the helper's failure list, so each case starts with an
        // empty one.
        ui::ClearFailures();
        ui::Type(h, c.typed);
        EXPECT_EQ(ui::Text(h), c.afterTyping) << Label(ui::Text(h));
        if (!c.pasted.empty()) ui::Paste(h, c.pasted);
        EXPECT_EQ(ui::Text(h), c.afterPaste) << Label(ui::Text(h));
        // Control characters always reach the edit: backspace deletes.
        ui::Type(h, u"\b");
        // The comparison relies on each case ending with at least one character for the backspace
        // to delete.
        EXPECT_EQ(ui::Text(h).size() + 1, c.afterPaste.size());
        // The object dies at the end of this pass, so the window has to be handed back to its own
        // procedure first.
        edit.UnsubclassWindow();
        DestroyWindow(h);
    }
}

// The room for a paste counts the selection as already gone. With a limit of 6 and six letters,
// two of them selected, 6 - (6 - 2) = 2 bytes are free, so "XYZ" is cut to "XY" and lands between
// "a" and "def".
TEST_F(RuleEditTest, PasteReplacesTheSelectionWithinTheRoomLeft) {
    CMultiCapEdit edit;
    HWND h = Edit(300);
    ASSERT_TRUE(edit.SubclassWindow(h));
    ConfigureRuleEdit(h, kRulesOn | kRuleLetters, 6, nullptr, 0, edit.rules);
    SetWindowTextW(h, u"abcdef");
    SendMessageW(h, EM_SETSEL, 1, 3);  // "bc" goes
    // Two bytes of room where the selection was.
    PutOnClipboard(parent, u"XYZ");
    // Calls the filter directly rather than through WM_PASTE, so that its return value can be
    // checked: TRUE when text went in, FALSE when the clipboard had none.
    EXPECT_TRUE(FilterRuleEditPaste(h, edit.rules));
    EXPECT_EQ(ui::Text(h), u"aXYdef");
    // Undoable, as a paste is.
    SendMessageW(h, EM_UNDO, 0, 0);
    EXPECT_EQ(ui::Text(h), u"abcdef");
    // A clipboard block without a closing NUL is read to its end only.
    PutOnClipboard(parent, u"QR", 2 * sizeof(char16_t));
    EXPECT_EQ(ReadClipboardText(parent), u"QR");
    // Nothing on the clipboard: nothing pasted.
    PutOnClipboard(parent, nullptr, 0);
    EXPECT_FALSE(FilterRuleEditPaste(h, edit.rules));
    edit.UnsubclassWindow();
}

// Here the limit set through SetLimitText counts bytes by the same measure as
// CountMultiByteLength, and there are no character rules, just the room left.
TEST_F(RuleEditTest, ByteLimitedEdit) {
    CMultiByteLimitEdit edit;
    HWND h = Edit(400);
    ASSERT_TRUE(edit.SubclassWindow(h));
    edit.SetLimitText(8);
    // Four characters above 255 fill a limit of 8; a fifth is refused, so is
    // a single-byte one.
    ui::Type(h, u"\u3042\u3044\u3046\u3048\u304Ax");
    EXPECT_EQ(ui::Text(h), u"\u3042\u3044\u3046\u3048");
    // With one selected, a paste takes what fits in its place: "a" and "b"
    // fill the two bytes, "c" would not.
    SendMessageW(h, EM_SETSEL, 0, 1);
    PutOnClipboard(parent, u"abc");
    SendMessageW(h, WM_PASTE, 0, 0);
    EXPECT_EQ(ui::Text(h), u"ab\u3044\u3046\u3048");
    SendMessageW(h, EM_UNDO, 0, 0);
    EXPECT_EQ(ui::Text(h), u"\u3042\u3044\u3046\u3048");
    // A character that would overfill the room ends the pasted text.
    SetWindowTextW(h, u"abcdef");
    // Puts the caret at the end with nothing selected: six bytes are used and two are free. "g"
    // takes one, the kana needs two and ends the paste, so "h" stays out although it would have
    // fit.
    SendMessageW(h, EM_SETSEL, 6, 6);
    PutOnClipboard(parent, u"g\u3042h");
    SendMessageW(h, WM_PASTE, 0, 0);
    EXPECT_EQ(ui::Text(h), u"abcdefg");
    edit.UnsubclassWindow();
}

// The checks run in a fixed order: empty first, then too short, then bad characters. "1a" is
// therefore reported as too short, not as a bad character. Length matters only under
// kRuleFullLength, and a text longer than the length gets no code of its own, as the limit on the
// edit is what holds it back.
TEST_F(RuleEditTest, FinishedTextCodes) {
    EditInputRules idRules{}, pinRules{};
    HWND id = Edit(500), pin = Edit(501, ES_PASSWORD);
    ConfigureRuleEdit(id, kRulesOn | kRuleDigits | kRuleLetters | kRuleExtraChars, 8, "-_", 0,
                      idRules);
    ConfigureRuleEdit(pin, kRulesOn | kRuleDigits | kRuleFullLength, 4, nullptr, 0, pinRules);
    const struct {
        const char* label;
        HWND edit;
        const EditInputRules& rules;
        const char* text;
        int code;
    } cases[] = {
        {"empty", id, idRules, "", kInputEmpty},
        {"null", id, idRules, nullptr, kInputEmpty},
        {"valid ID", id, idRules, "ab-1_Z", kInputValid},
        {"ID with a blank", id, idRules, "ab 1", kInputBadChar},
        {"ID shorter than its length is fine", id, idRules, "a", kInputValid},
        {"PIN shorter than its full length", pin, pinRules, "123", kInputTooShort},
        {"short beats bad characters", pin, pinRules, "1a", kInputTooShort},
        {"PIN of full length", pin, pinRules, "1234", kInputValid},
        {"PIN with a letter", pin, pinRules, "12a4", kInputBadChar},
        {"PIN longer is checked by characters", pin, pinRules, "12345", kInputValid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The text comes in as an argument; the edits stay empty throughout.
        EXPECT_EQ(CheckInputText(c.edit, c.text, c.rules), c.code);
    }
}

// The call returns TRUE for types 0 and 6 as well, so a caller can't tell from the result whether
// the model described the type. Such types get lengths of 8, class word 0x1001, no full-length
// rule and empty extra sets.
TEST(InputRules, JobTypesFromTheModel) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("LX4535.SPC");
    struct Case {
        int type;
        DWORD flags, idClasses, pwClasses, idFull, pwFull;
        SHORT idLength, pwLength;
        const char* idExtra;
    } cases[] = {
        {1, 0x13, 0x1027, 0x1001, 1, 0, 8, 4, "-_"},
        {3, 0x197, 0x1027, 0x1001, 1, 1, 5, 8, "-_"},
        {5, 0x97, 0x1027, 0x1001, 1, 1, 8, 4, "-_"},
        // No such type, and no type with a usable block: the defaults.
        {0, 0, 0x1001, 0x1001, 0, 0, 8, 8, ""},
        {6, 0, 0x1001, 0x1001, 0, 0, 8, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("job type " + std::to_string(c.type));
        InputRules r;
        // As with the edit rules, the filler proves that each checked field is written, even when
        // the defaults are used.
        std::memset(&r, 0x5A, sizeof r);
        EXPECT_TRUE(GetInputRules(p.binding(), c.type, r));
        EXPECT_EQ(r.modelFlags, c.flags);
        EXPECT_EQ(r.userIdClasses, c.idClasses);
        EXPECT_EQ(r.passwordClasses, c.pwClasses);
        EXPECT_EQ(r.userIdFullLength, c.idFull);
        EXPECT_EQ(r.passwordFullLength, c.pwFull);
        EXPECT_EQ(r.userIdLength, c.idLength);
        EXPECT_EQ(r.passwordLength, c.pwLength);
        EXPECT_STREQ(r.userIdExtra, c.idExtra);
        EXPECT_STREQ(r.passwordExtra, "");
    }
}

TEST(InputRules, MissingJobTypeBorrowsTheFirstUsableBlock) {
    SKIP_WITHOUT_SAMPLE_MODELS();
    BoundPrinter p("lx4535.json", [](modelc::Json& m) {
        // Takes away the block of type 1, the type asked for below, and gives two others different
        // flags, so that the result shows which one was borrowed.
        m.erase("jobCheckThenPrint");
        m["jobSecureMailbox"]["flags"] = "0xb5";
        m["jobSecureMailbox"]["idLength"] = 6;
        m["jobSecureMailbox"]["passwordLength"] = 0;
        m["jobMemoryPrint"]["flags"] = "0xb3";
    });
    InputRules r;
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_TRUE(GetInputRules(p.binding(), 1, r));
    // Type 3 comes before type 4; its lengths, never its classes or extras.
    EXPECT_EQ(r.modelFlags, 0xb5u);
    EXPECT_EQ(r.userIdLength, 6);
    // The borrowed block has a password length of 0, which becomes the default 8 instead of a
    // limit of nothing.
    EXPECT_EQ(r.passwordLength, 8);
    EXPECT_EQ(r.userIdClasses, 0x1001u);
    EXPECT_EQ(r.passwordClasses, 0x1001u);
    EXPECT_EQ(r.userIdFullLength, 0u);
    EXPECT_STREQ(r.userIdExtra, "");
    // A null binding gives the defaults.
    EXPECT_TRUE(GetInputRules(nullptr, 1, r));
    // The structure still holds 0xb5 and 6 from the call before, so these values prove that the
    // defaults overwrite it.
    EXPECT_EQ(r.modelFlags, 0u);
    EXPECT_EQ(r.userIdLength, 8);
}

}  // namespace
