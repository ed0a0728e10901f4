// The Effects page over the sample models: the watermark and overlay boxes,
// the watermark editor over the user's watermark file (the first opening
// copies the driver folder's file), and the overlay dialog over overlay files
// the test makes (a header and a metafile recorded by the platform's GDI).
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effects_page.h"
#include "support_page.h"
#include "winplat/htmlhelp.h"
#include "winplat/services_testing.h"
#include "sheet_test_util.h"
#include "uispec/src/watermark_file.h"
#include "winplat/testing.h"

namespace {

using namespace sheettest;
namespace fs = std::filesystem;

// The per-user data folder of the sheet's model, as the pages build it.
std::u16string g_userFolder;
// Installs a hook that makes a session context from the page parameters, copies its data folder
// into g_userFolder and lets the context go. The folder is filled while a sheet opens, so a test
// calls this before Open and reads g_userFolder after it. If no context can be made, the ASSERT
// leaves the lambda alone and g_userFolder keeps its old value.
void CaptureUserFolder() {
    uispec::testing::SetBeforePages([](const PropPageParams& p) {
        uispec::UiSessionContext* c = uispec::CreateUiSessionContext(&p);
        ASSERT_NE(c, nullptr);
        g_userFolder = c->userDataFolder;
        // The page count is raised before the release, so the release meets a context that one
        // page holds.
        ++c->pageCount;
        uispec::ReleaseUiSessionContext(c);
    });
}

// A file that cannot be opened reads as an empty vector, not as an error, so callers check the
// size or compare the contents.
std::vector<uint8_t> ReadHostFile(const std::u16string& path) {
    std::ifstream in(winplat::test::HostPathOf(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary: it is closed at the end of this statement, so the bytes are on
    // disk when the function returns. A file already there is replaced.
    std::ofstream(winplat::test::HostPathOf(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Takes the DEVMODE by value and edits that copy, so one base can serve a whole table of cases.
// The bytes must hold at least a DriverDevmode, because AsDriver views them in place; callers
// assert the size first.
std::vector<uint8_t> WatermarkDevmode(std::vector<uint8_t> dm, const char* name, const char* text,
                                      LONG size = 72) {
    DriverDevmode& d = AsDriver(dm);
    WatermarkRecord& w = d.priv.watermark;
    uispec::SetWatermarkDefaults(&w, "Arial", text, 2, 0);
    // Copies at most 63 of the name's 64 bytes. strncpy fills the rest of those 63 with zeros, so
    // an empty name clears whatever the defaults put there.
    std::strncpy(w.name, name, 63);
    w.pointSize = size;
    w.color = RGB(192, 192, 192);
    // Version 1 and size 216 are what the editor itself stores on OK, and 216 is also the length
    // of one record in the watermark file.
    w.version = 1;
    w.size = 216;
    // This bit turns the watermark on: with it set the page opens with box 962 checked and the
    // detail button 964 enabled.
    d.priv.watermarkFlags |= 2;
    return dm;
}

class Effects : public SheetTest {};

// Picks the message boxes out of the script's history, in the order they came up. Scripted dialogs
// are in the same history and are left out, so a test can count and index the boxes alone.
std::vector<ui::Modal> Boxes(const ui::Script& script) {
    std::vector<ui::Modal> out;
    for (const ui::Modal& m : script.History())
        if (m.messageBox) out.push_back(m);
    return out;
}

TEST_F(Effects, BoxesAndTheWatermarkName) {
    SKIP_WITHOUT_MODULES();
    for (const char* model : {"LX4535", "LXC4530", "LX3020"}) {
        SCOPED_TRACE(model);
        ModelSheet s(Options(model));
        ASSERT_TRUE(s.Open()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
        for (int id : {961, 962, 965, 966}) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(IsWindowEnabled(s.Sheet().Find(id)));
        }
        // Off by default: the detail buttons wait for their boxes.
        EXPECT_FALSE(IsWindowEnabled(s.Sheet().Find(964)));
        EXPECT_FALSE(IsWindowEnabled(s.Sheet().Find(968)));
        ASSERT_TRUE(s.Sheet().Cancel());
    }

    // The base DEVMODE comes from a sheet that is made ready but not opened. The size is asserted
    // here because the cases below write through AsDriver into copies of it.
    std::vector<uint8_t> base;
    {
        ModelSheet probe(Options());
        ASSERT_TRUE(probe.Ready());
        base = probe.PrinterDevmode();
        ASSERT_GE(base.size(), sizeof(DriverDevmode));
    }
    // The shipped "Draft": 72 points, gray, 45 degrees, no border.
    struct Case {
        const char* label;
        const char* name;
        const char* text;
        LONG size;
        // The text expected in control 963: the name, with a star when the record is not the
        // stored one of that name. 73 points against the stored 72 gives "Draft*". The record
        // without a name, whose text is Draft, gets the star too.
        std::u16string shown;
    } cases[] = {
        {"stored Draft", "Draft", "Draft", 72, u"Draft"},
        {"changed Draft", "Draft", "Draft", 73, u"Draft*"},
        {"unnamed Draft", "", "Draft", 72, u"Draft*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options();
        o.devmodeIn = WatermarkDevmode(base, c.name, c.text, c.size);
        ModelSheet s(o);
        ASSERT_TRUE(s.Open()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
        EXPECT_EQ(ui::Check(s.Sheet().Find(962)), UINT{BST_CHECKED});
        EXPECT_EQ(ui::Text(s.Sheet().Find(963)), c.shown);
        EXPECT_TRUE(IsWindowEnabled(s.Sheet().Find(964)));
        ASSERT_TRUE(s.Sheet().Cancel());
    }
}

// A shipped watermark chosen unchanged is the stored one on every model and
// mode, also where the printer cannot draw its frame or transparency: the
// page names it plain when the editor closes and when the sheet is opened
// again on the DEVMODE it gave, which keeps the watermark as shipped. A
// DEVMODE watermark differing only in what the printer cannot draw is the
// stored one too; one that differs in what it draws is not.
TEST_F(Effects, ShippedWatermarkChosenUnchangedKeepsItsName) {
    SKIP_WITHOUT_MODULES();
    struct Mode {
        const char* label;
        const char* model;
        // Halftone is looked at only when graphics is not negative, so a row gives both values or
        // leaves both at -1.
        int graphics, halftone;  // -1: the printer's own
    } modes[] = {
        {"LX4535 as registered", "LX4535", -1, -1},
        {"LX4535 vector", "LX4535", 0, 1},
        {"LX4535 raster halftone 1", "LX4535", 1, 1},
        {"LX4535 raster halftone 2", "LX4535", 1, 2},
        {"LXC4530", "LXC4530", -1, -1},
        {"LX3020", "LX3020", -1, -1},
    };
    // Each mode's DEVMODE: the printer's own, in that mode.
    auto devmodeOf = [](const Mode& m) {
        ModelSheetOptions po = Options(m.model);
        po.deferOpen = true;
        ModelSheet probe(po);
        std::vector<uint8_t> dm = probe.PrinterDevmode();
        // A DEVMODE that is too short is returned untouched, and the caller asserts the size. The
        // check cannot be a fatal assertion here, since those need a function that returns nothing
        // and this lambda returns the bytes.
        if (dm.size() >= sizeof(DriverDevmode) && m.graphics >= 0) {
            AsDriver(dm).priv.graphicsMode = WORD(m.graphics);
            AsDriver(dm).priv.halftone = WORD(m.halftone);
        }
        return dm;
    };
    // The shipped watermarks and their frames: 0 none, 1 circle, 2 square.
    struct Shipped {
        const char* name;
        WORD border;
    } shipped[] = {{"Draft", 0}, {"Confidential", 2}, {"Copy", 1}};
    // Six modes by three shipped watermarks. Each round opens the sheet, picks the watermark in
    // the editor and presses OK, then opens the sheet again on the DEVMODE that came out and
    // presses OK without an edit.
    for (const Mode& m : modes) {
        ModelSheetOptions o = Options(m.model);
        o.devmodeIn = devmodeOf(m);
        ASSERT_GE(o.devmodeIn.size(), sizeof(DriverDevmode)) << m.label;
        for (const Shipped& w : shipped) {
            const char* name = w.name;
            SCOPED_TRACE(std::string(m.label) + ": " + name);
            const std::u16string shown(name, name + std::strlen(name));
            o.deferOpen = true;
            ModelSheet s(o);
            ASSERT_TRUE(s.Open()) << s.Error();
            ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
            ui::Script script;
            // The handler has to be in place before box 962 is clicked. The dialog is modal: the
            // click returns once the handler has pressed OK, and the page's text is checked after
            // that.
            script.OnDialog(450, [&](HWND d, const ui::Modal&) {
                ui::Select(ui::Find(d, 461), shown);
                EXPECT_EQ(ui::Text(ui::Find(d, 464)), shown);
                ui::Click(ui::Find(d, IDOK));
            });
            ui::Click(s.Sheet().Find(962));
            EXPECT_EQ(ui::Text(s.Sheet().Find(963)), shown) << "after the editor";
            ASSERT_TRUE(s.Ok());
            std::vector<uint8_t> out = s.Devmode();
            ASSERT_GE(out.size(), sizeof(DriverDevmode));
            // Kept as a copy of the whole record, to be compared with what the second OK gives.
            const WatermarkRecord chosen = AsDriver(out).priv.watermark;
            EXPECT_STREQ(chosen.name, name);
            // Checked in the raster modes as well, where the frame is not drawn: Confidential must
            // come out with border 2 and Copy with border 1, whatever the mode.
            EXPECT_EQ(chosen.border, w.border) << "the frame stays in the DEVMODE";
            EXPECT_NE(AsDriver(out).priv.watermarkFlags & 2, 0u);

            // The second round makes no edit, so a difference in its result could come only from
            // the sheet opening and closing.
            s.SetDevmodeIn(out);
            ASSERT_TRUE(s.Open()) << s.Error();
            ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
            EXPECT_EQ(ui::Text(s.Sheet().Find(963)), shown) << "reopened";
            ASSERT_TRUE(s.Ok());
            std::vector<uint8_t> again = s.Devmode();
            ASSERT_GE(again.size(), sizeof(DriverDevmode));
            // Compares every byte of the record, so a field the page does not show, such as a
            // frame cleared because the mode cannot draw it, fails the test too.
            EXPECT_EQ(std::memcmp(&AsDriver(again).priv.watermark, &chosen, sizeof chosen), 0)
                << "the shipped watermark is kept whole";
        }
    }

    // The stored Draft has no frame and transparent text.
    struct Variant {
        const char* label;
        // The label of an entry in modes above. The two texts must be the same, or the lookup
        // below finds nothing.
        const char* mode;
        // The border codes are those of the shipped table. In flags, 2 is transparent text and 1
        // the outline, so 3 is both and 0 is opaque text without an outline. The stored Draft has
        // border 0 and flags 2.
        WORD border, flags;
        std::u16string shown;
    } variants[] = {
        {"a circle the raster mode cannot draw", "LX4535 raster halftone 1", 1, 2, u"Draft"},
        {"a square and an outline it cannot draw", "LX4535 raster halftone 1", 2, 3, u"Draft"},
        {"opaque text, which it draws", "LX4535 raster halftone 1", 0, 0, u"Draft*"},
        {"opaque text, which it cannot draw", "LX4535 raster halftone 2", 1, 0, u"Draft"},
        {"a circle where frames are drawn", "LXC4530", 1, 2, u"Draft*"},
    };
    // Takes the fourth row as an example: border 1 and flags 0 both differ from Draft's 0 and 2,
    // but raster halftone 2 draws neither frames nor transparency, so the page shows a plain
    // "Draft". In halftone 1 transparency is drawn, and flags 0 alone brings the star.
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.label);
        // Stays null when no label matches, and the assertion then ends the test before the
        // pointer is used. It points into modes, which outlives the loop.
        const Mode* m = nullptr;
        for (const Mode& each : modes)
            if (std::string(each.label) == v.mode) m = &each;
        ASSERT_NE(m, nullptr);
        std::vector<uint8_t> dm = devmodeOf(*m);
        ASSERT_GE(dm.size(), sizeof(DriverDevmode));
        // The record is filled with the stored Draft first and the two fields are changed
        // afterwards. In the other order the defaults could overwrite them, and the row would no
        // longer test its own border and flags.
        dm = WatermarkDevmode(dm, "Draft", "Draft");
        AsDriver(dm).priv.watermark.border = v.border;
        AsDriver(dm).priv.watermark.flags = v.flags;
        ModelSheetOptions o = Options(m->model);
        o.devmodeIn = dm;
        ModelSheet s(o);
        ASSERT_TRUE(s.Open()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
        EXPECT_EQ(ui::Text(s.Sheet().Find(963)), v.shown);
        ASSERT_TRUE(s.Sheet().Cancel());
    }
}

// A poster cannot carry a watermark or an overlay on the LX4535: with the
// poster layout both boxes are disabled, and what the DEVMODE asked for is
// resolved away (the watermark bit, both overlay modes), so OK gives neither.
TEST_F(Effects, PosterLayoutDisablesWatermarkAndOverlay) {
    SKIP_WITHOUT_MODULES();
    std::vector<uint8_t> base;
    {
        ModelSheet probe(Options());
        ASSERT_TRUE(probe.Ready());
        base = probe.PrinterDevmode();
        ASSERT_GE(base.size(), sizeof(DriverDevmode));
    }
    struct Case {
        const char* label;
        WORD layout;
        // One value serves four checks: whether the boxes and buttons are enabled, and whether the
        // watermark bit and the overlay mode survive OK. The row without a layout shows that it is
        // the poster that takes them away.
        bool usable;
    } cases[] = {
        {"no layout", LAYOUT_NONE, true},
        {"poster", LAYOUT_POSTER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options();
        o.devmodeIn = WatermarkDevmode(base, "Draft", "Draft");
        DriverDevmode& d = AsDriver(o.devmodeIn);
        d.priv.layoutMode = c.layout;
        // Set in both cases, so that the layout mode is the one input that differs between them.
        d.priv.posterColumns = d.priv.posterRows = 2;
        // The low two bits hold the overlay mode: 1 is make and 2 is print. Both are cleared
        // before 1 is set, so a base that held 2 gives 1 and not 3; the higher bits keep their
        // values.
        d.priv.overlayFlags = (d.priv.overlayFlags & ~DWORD{3}) | 1;
        // Make mode goes with a name, and the overlay dialog refuses to close with OK when there
        // is none.
        std::strncpy(d.priv.overlayMakeName, "Logo", 63);
        ModelSheet s(o);
        ASSERT_TRUE(s.Open()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
        for (int id : {961, 962, 965, 966}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(IsWindowEnabled(s.Sheet().Find(id)) != 0, c.usable);
        }
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_EQ(out.size(), sizeof(DriverDevmode));
        const DriverDevmode& r = AsDriver(out);
        EXPECT_EQ((r.priv.watermarkFlags & 2) != 0, c.usable);
        EXPECT_EQ((r.priv.overlayFlags & 3) != 0, c.usable);
        EXPECT_EQ(r.priv.layoutMode, c.layout);
    }
}

TEST_F(Effects, WatermarkEditorOverTheUsersFile) {
    SKIP_WITHOUT_MODULES();
    // The hook must be installed before the sheet opens, because the opening is what fills
    // g_userFolder.
    CaptureUserFolder();
    ModelSheet s(Options("LXC4530"));
    ASSERT_TRUE(s.Open()) << s.Error();
    ASSERT_FALSE(g_userFolder.empty());
    const std::u16string file = g_userFolder + u"LXWMARK.PWM";
    ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
    // The page's first look copied the shipped file.
    const std::vector<uint8_t> shipped = ReadHostFile(file);
    // A header of 24 bytes and three records of 216 make 672 bytes. A file that was not copied
    // would read as empty and stop the test here.
    ASSERT_EQ(shipped.size(), 24u + 3u * 216u);

    ui::Script script;
    std::vector<std::u16string> items;
    script.OnDialog(450, [&](HWND d, const ui::Modal&) {
        // Copied out before anything is edited, and compared after the dialog has closed.
        items = ui::Items(ui::Find(d, 461));
        // A new watermark's defaults (the DEVMODE has no text).
        EXPECT_EQ(ui::Text(ui::Find(d, 472)), u"36");
        EXPECT_EQ(ui::Text(ui::Find(d, 476)), u"45");
        EXPECT_EQ(ui::Text(ui::Find(d, 469)), u"Arial");
        EXPECT_EQ(ui::Text(ui::Find(d, 467)), u"Watermark");
        EXPECT_EQ(ui::Check(ui::Find(d, 482)), UINT{BST_CHECKED});
        EXPECT_EQ(ui::Check(ui::Find(d, 485)), UINT{BST_CHECKED});
        EXPECT_EQ(ui::Selection(ui::Find(d, 461)), -1);
        // Out-of-range size and angle are clamped when the edit is left.
        HWND size = ui::Find(d, 472), angle = ui::Find(d, 476);
        // The edit is emptied first so that the typed digits replace the 36 instead of joining it.
        SetWindowTextW(size, u"");
        ui::Type(size, u"600");
        // Tab moves the focus on, and leaving the edit is what clamps it: 600 comes back as 500.
        ui::Key(size, VK_TAB);
        EXPECT_EQ(ui::Text(size), u"500");
        SetWindowTextW(angle, u"");
        ui::Type(angle, u"370");
        ui::Key(angle, VK_TAB);
        // The angle is held at its limit and not wrapped round: 370 becomes 360, not 10.
        EXPECT_EQ(ui::Text(angle), u"360");
        // 38 characters and no name: OK names it by the first 31.
        HWND text = ui::Find(d, 467);
        SetWindowTextW(text, u"");
        // 26 letters and 12 more characters. The first 31 are the letters and 01234, which is the
        // name expected on the page and in the DEVMODE below.
        ui::Type(text, u"abcdefghijklmnopqrstuvwxyz0123456789AB");
        ui::Select(ui::Find(d, 490), u"1st Page Only");
        // The "Move to center" button; the stored offset is expected to be 0 afterwards.
        ui::Click(ui::Find(d, 496));
        ui::Click(ui::Find(d, 1));
    });
    ui::Click(s.Sheet().Find(962));
    EXPECT_EQ(items, (std::vector<std::u16string>{u"Draft", u"Confidential", u"Copy"}));
    // OK hands the watermark to the DEVMODE and leaves the user's file byte for byte as it was.
    // Writing to the file is the work of Save and Delete, which WatermarkListSaveAndDelete covers.
    EXPECT_EQ(ReadHostFile(file), shipped) << "OK stored the watermark";
    // The star is there because the file holds no watermark of this name.
    EXPECT_EQ(ui::Text(s.Sheet().Find(963)), u"abcdefghijklmnopqrstuvwxyz01234*");
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> out = s.Devmode();
    ASSERT_GE(out.size(), sizeof(DriverDevmode));
    const DriverDevmode& d = AsDriver(out);
    EXPECT_NE(d.priv.watermarkFlags & 2, 0u);
    EXPECT_EQ(d.priv.watermarkFlags & 0x40, 0u);
    const WatermarkRecord& w = d.priv.watermark;
    EXPECT_EQ(w.version, 1);
    EXPECT_EQ(w.size, 216);
    EXPECT_STREQ(w.name, "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(w.pointSize, 500);
    // A font's escapement is in tenths of a degree, so the clamped 360 is stored as 3600.
    EXPECT_EQ(w.font.lfEscapement, 3600);
    // The choice "1st Page Only" is stored as 2, the same value the overlay dialog gives for that
    // choice.
    EXPECT_EQ(w.pages, 2);
    EXPECT_EQ(w.offsetX, 0);
    EXPECT_EQ(w.color, COLORREF(RGB(223, 223, 223)));
}

// The watermark follows the mouse over the preview, in percent of the page
// from its middle, held to -50..50 however far the drag goes; the scroll
// bars show where it is. OK stores the last place; "Move to center" brings
// it back to 0, 0.
TEST_F(Effects, DraggingTheWatermarkAndMoveToCenter) {
    SKIP_WITHOUT_MODULES();
    constexpr int kPreview = 493, kVBar = 494, kHBar = 495, kCenter = 496;
    ModelSheetOptions o = Options("LXC4530");
    o.deferOpen = true;
    ModelSheet s(o);
    // One thing done in the editor and the scroll bar positions it must lead to. A row with both
    // distances 0 stands for the button, so a drag must have at least one that is not 0.
    struct Step {
        const char* label;
        int dx, dy;  // a drag from the preview's middle; 0, 0: "Move to center"
        int x, y;    // the offsets the scroll bars then show
    };
    // The steps run one after another in one dialog. The second shows that the watermark goes to
    // where the mouse is and is not moved by the drag's length: after 50, 50 a drag of 0, -1000
    // leads to 0, -50, where adding the distances would have left x at 50.
    const Step first[] = {
        {"far right and down", 1000, 1000, 50, 50},
        {"far up from the middle", 0, -1000, 0, -50},
        {"far left", -1000, 0, -50, 0},
    };
    const Step second[] = {{"move to center", 0, 0, 0, 0}};
    struct Case {
        const char* label;
        int opener;  // the box, then the editor's button
        const Step* steps;
        size_t count;
        // The last step decides what is stored: the third drag ends at -50, 0, and nothing of the
        // first two remains.
        LONG storedX, storedY;
    } cases[] = {
        {"drags", 962, first, std::size(first), -50, 0},
        {"the stored place, then the middle", 964, second, std::size(second), 0, 0},
    };
    // Each sheet opens with the DEVMODE the one before gave.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The same sheet object is opened for both cases. The order of the table matters, because
        // the second case expects the -50, 0 that the first one stored.
        ASSERT_TRUE(s.Open()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
        ui::Script script;
        // The expectations inside the handler prove nothing if the dialog does not come up, so the
        // handler records that it ran.
        bool ran = false;
        script.OnDialog(450, [&](HWND d, const ui::Modal&) {
            ran = true;
            HWND h = ui::Find(d, kHBar), v = ui::Find(d, kVBar);
            if (c.opener == 964) {
                // The DEVMODE's place is shown when the editor opens again.
                EXPECT_EQ(GetScrollPos(h, SB_CTL), -50);
                EXPECT_EQ(GetScrollPos(v, SB_CTL), 0);
            }
            for (size_t i = 0; i < c.count; ++i) {
                const Step& st = c.steps[i];
                SCOPED_TRACE(st.label);
                if (st.dx || st.dy)
                    EXPECT_TRUE(ui::Drag(ui::Find(d, kPreview), st.dx, st.dy));
                else
                    EXPECT_TRUE(ui::Click(ui::Find(d, kCenter)));
                EXPECT_EQ(GetScrollPos(h, SB_CTL), st.x);
                EXPECT_EQ(GetScrollPos(v, SB_CTL), st.y);
            }
            ui::Click(ui::Find(d, IDOK));
        });
        // The first case opens the editor by checking the box. Its OK leaves the watermark on in
        // the DEVMODE, which is what enables button 964 for the second case.
        ASSERT_TRUE(ui::Click(s.Sheet().Find(c.opener)));
        EXPECT_TRUE(ran);
        ASSERT_TRUE(s.Ok());
        std::vector<uint8_t> out = s.Devmode();
        ASSERT_GE(out.size(), sizeof(DriverDevmode));
        EXPECT_EQ(AsDriver(out).priv.watermark.offsetX, c.storedX);
        EXPECT_EQ(AsDriver(out).priv.watermark.offsetY, c.storedY);
        // Hands this case's result to the next opening of the sheet.
        s.SetDevmodeIn(out);
    }
}

TEST_F(Effects, WatermarkListSaveAndDelete) {
    SKIP_WITHOUT_MODULES();
    CaptureUserFolder();
    ModelSheet s(Options("LXC4530"));
    ASSERT_TRUE(s.Open()) << s.Error();
    const std::u16string file = g_userFolder + u"LXWMARK.PWM";
    ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));

    ui::Script script;
    // The answers are found by a part of the box's text and must be registered before the click
    // that opens the editor, since the boxes come up while the handler runs.
    script.OnMessageBox(u"already exist", IDNO);
    script.OnMessageBox(u"cannot be used", IDOK);
    script.OnMessageBox(u"delete the selected item", IDYES);
    std::vector<std::u16string> after;
    script.OnDialog(450, [&](HWND d, const ui::Modal&) {
        HWND list = ui::Find(d, 461), name = ui::Find(d, 464);
        ui::Select(list, u"Copy");
        EXPECT_EQ(ui::Text(ui::Find(d, 467)), u"Copy");
        EXPECT_FALSE(IsWindowEnabled(ui::Find(d, 465))) << "Save with nothing changed";
        // A taken name asks first; No keeps the list.
        SetWindowTextW(name, u"");
        // Typed in lower case on purpose: it still meets the stored "Draft", so names are compared
        // without regard to case. The box quotes the name as it was typed.
        ui::Type(name, u"draft");
        ui::Click(ui::Find(d, 465));
        // A slash is refused.
        SetWindowTextW(name, u"");
        ui::Type(name, u"a/b");
        ui::Click(ui::Find(d, 465));
        // A new name is appended and stored.
        SetWindowTextW(name, u"");
        // The record being saved is still the one picked from the list, "Copy", under a new name.
        // That is why the stored "Mine" is expected to have the text "Copy".
        ui::Type(name, u"Mine");
        ui::Click(ui::Find(d, 465));
        ui::Select(list, u"Draft");
        // Deletes the selected "Draft" once the box is answered with Yes. The list then starts
        // with "Confidential", and "Mine" stands last because a new name is appended.
        ui::Click(ui::Find(d, 462));
        after = ui::Items(list);
        ui::Click(ui::Find(d, 2));
    });
    ui::Click(s.Sheet().Find(962));
    const std::vector<ui::Modal> boxes = Boxes(script);
    // One box each for the taken name, the refused name and the delete. Saving "Mine" must
    // therefore bring up none.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, u"This name \"draft\" already exist.\r\nDo you want to replace it ?");
    // The second button is the default, so pressing Enter without reading the question does not
    // replace the watermark. The delete box below is held to the same rule.
    EXPECT_NE(boxes[0].flags & MB_DEFBUTTON2, 0u);
    EXPECT_EQ(boxes[1].caption, u"Save Watermark");
    EXPECT_EQ(boxes[1].text,
              u"The following characters cannot be used. Please change.\r\n\t\t\\/*?:.;\"<>|.");
    EXPECT_EQ(boxes[2].text, u"Are you sure to delete the selected item \"Draft\"?");
    EXPECT_NE(boxes[2].flags & MB_DEFBUTTON2, 0u);
    EXPECT_EQ(after, (std::vector<std::u16string>{u"Confidential", u"Copy", u"Mine"}));
    std::vector<WatermarkRecord> stored;
    WatermarkRecord defaults{};
    // The file is read after the dialog was left with Cancel: saving and deleting take effect at
    // once, and Cancel does not undo them.
    ASSERT_TRUE(uispec::ReadWatermarkFile(file.c_str(), defaults, &stored));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_STREQ(stored[2].name, "Mine");
    EXPECT_STREQ(stored[2].text, "Copy");
    // Cancel leaves the DEVMODE's watermark off.
    EXPECT_EQ(ui::Check(s.Sheet().Find(962)), UINT{BST_UNCHECKED});
}

// An overlay file: the header and a one-rectangle metafile recorded here.
std::vector<uint8_t> OverlayFile(uint32_t version, bool truncateEmf = false) {
    std::vector<uint8_t> emf;
    // With no file name the metafile is recorded in memory, and its bytes are fetched below.
    HDC rec = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    Rectangle(rec, 10, 10, 200, 300);
    HENHMETAFILE h = CloseEnhMetaFile(rec);
    // The first call, without a buffer, returns the size; the second fills the buffer. The handle
    // can go after that, since the bytes are a copy.
    emf.resize(GetEnhMetaFileBits(h, 0, nullptr));
    GetEnhMetaFileBits(h, static_cast<UINT>(emf.size()), emf.data());
    DeleteEnhMetaFile(h);
    OverlayFileHeader header{};
    std::memcpy(header.signature, "VQRD", 4);
    header.headerSize = 288;
    header.formatVersion = version;
    header.one = 1;
    header.paperSize = 9;
    header.paperWidth = 2100;
    header.paperLength = 2970;
    header.orientation = 1;
    // Must be set from the full metafile, before it is cut, because the cut file is meant to
    // promise more bytes than it has.
    header.metafileBytes = static_cast<uint32_t>(emf.size());
    std::vector<uint8_t> out(sizeof header);
    std::memcpy(out.data(), &header, sizeof header);
    if (truncateEmf) emf.resize(emf.size() / 2);
    out.insert(out.end(), emf.begin(), emf.end());
    return out;
}

TEST_F(Effects, OverlayListingAndThumbnail) {
    SKIP_WITHOUT_MODULES();
    // No sheet is opened in this test, so it sets up a sandbox of its own for the C: paths below.
    winplat::test::ScopedSandbox box;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\O", nullptr));
    const std::vector<uint8_t> good = OverlayFile(2);
    std::vector<uint8_t> shortFile = good;
    // One byte less than the 288 of a whole header.
    shortFile.resize(287);
    // The extension is in lower case and still counts. The name is listed without it, as "X".
    WriteHostFile(u"C:\\O\\X.pol", good);
    // A whole file, but with format version 1, which keeps it out of the list.
    WriteHostFile(u"C:\\O\\Old.POL", OverlayFile(1));
    WriteHostFile(u"C:\\O\\Short.POL", shortFile);
    // 63 characters is the longest name that is listed; this one has 64 and is left out, while the
    // next line's name is kept.
    WriteHostFile(u"C:\\O\\" + std::u16string(64, u'n') + u".POL", good);
    WriteHostFile(u"C:\\O\\" + std::u16string(63, u'm') + u".POL", good);
    // An extension that merely begins with .POL does not count.
    WriteHostFile(u"C:\\O\\Y.POLX", good);
    std::vector<std::u16string> names = uispec::ListOverlayFiles(u"C:\\O\\");
    // The order of the listing is not under test, so it is sorted. By code unit "X" comes before
    // the row of m's.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"X", std::u16string(63, u'm')}));
    // A folder that does not exist gives an empty list and not a failure.
    EXPECT_TRUE(uispec::ListOverlayFiles(u"C:\\Missing\\").empty());

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // A new memory DC holds a bitmap of one pixel, so a real one is selected before anything is
    // drawn into it.
    HBITMAP bm = CreateCompatibleBitmap(screen, 100, 100);
    HGDIOBJ old = SelectObject(dc, bm);
    const RECT square{0, 0, 100, 100};
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        // Whether the thumbnail call reports success: it does for the whole file and must fail
        // when the header is short, when no metafile follows it, or when the metafile ends early.
        BOOL drawn;
    } cases[] = {
        {"whole", good, TRUE},
        {"metafile cut short", OverlayFile(2, true), FALSE},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 288), FALSE},
        {"short header", shortFile, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(uispec::DrawOverlayThumbnail(dc, square, c.bytes.data(), c.bytes.size(), nullptr,
                                               nullptr),
                  c.drawn);
    }
    // The bitmap has to leave the DC before it is deleted, because GDI does not delete a bitmap
    // that is still selected.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

// Whether the control shows the resource library's bitmap `id` whole, pixel
// for pixel, at its middle (a pixel of rounding either way).
bool ShowsBitmapInTheMiddle(HWND control, int id) {
    // The wanted pixels are first copied out of the resource library, then the control is rendered
    // and the two are compared at the nine places around the middle. Failing to load the library,
    // read the bitmap or render the control gives false.
    HMODULE resources = LoadLibraryW(u"R4KTRCA6.DLL");
    if (!resources) return false;
    HBITMAP bitmap =
        static_cast<HBITMAP>(LoadImageW(resources, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    BITMAP info{};
    std::vector<uint32_t> pixels;
    if (bitmap && GetObjectW(bitmap, sizeof info, &info) == sizeof info) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = info.bmWidth;
        bi.bmiHeader.biHeight = -info.bmHeight;  // rows top down, as a rendering has them
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        // One 32-bit value for a pixel, without padding between rows, so the pixel at x, y lies at
        // y * width + x.
        pixels.resize(static_cast<size_t>(info.bmWidth) * info.bmHeight);
        HDC screen = GetDC(nullptr);
        // When the pixels cannot be read the vector is emptied, and the check further down turns
        // that into false.
        if (!GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &bi,
                       DIB_RGB_COLORS))
            pixels.clear();
        ReleaseDC(nullptr, screen);
    }
    // The pixels are a copy by now, so the bitmap and then the library it came from can go before
    // the comparison.
    if (bitmap) DeleteObject(bitmap);
    FreeLibrary(resources);
    const ui::Image shot = ui::Render(control);
    RECT window{}, client{};
    GetWindowRect(control, &window);
    GetClientRect(control, &client);
    // The client area's corner on the screen. The rendering is measured from the window's corner,
    // so the difference between the two is the width of the frame.
    POINT origin{0, 0};
    ClientToScreen(control, &origin);
    if (pixels.empty() || shot.pixels.empty()) return false;
    // Where the bitmap's corner lies when centred in the client area.
    const int x0 = origin.x - window.left + (client.right - info.bmWidth) / 2;
    const int y0 = origin.y - window.top + (client.bottom - info.bmHeight) / 2;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int left = x0 + dx, top = y0 + dy;
            // A place where part of the bitmap would lie outside the rendering is skipped. This
            // keeps the reads below in range and means that a bitmap cut off at the edge does not
            // count as shown.
            if (left < 0 || top < 0 || left + info.bmWidth > shot.width ||
                top + info.bmHeight > shot.height)
                continue;
            bool same = true;
            for (int y = 0; same && y < info.bmHeight; ++y)
                for (int x = 0; same && x < info.bmWidth; ++x)
                    same = (shot.At(left + x, top + y) & 0xFFFFFF) ==
                           (pixels[static_cast<size_t>(y) * info.bmWidth + x] & 0xFFFFFF);
            if (same) return true;
        }
    return false;
}

TEST_F(Effects, OverlayDialog) {
    SKIP_WITHOUT_MODULES();
    CaptureUserFolder();
    ModelSheet s(Options());
    ASSERT_TRUE(s.Open()) << s.Error();
    ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));

    // No files: print mode shows an empty list, OK leaves the overlay off.
    {
        // Each opening of the dialog has its own script, so the boxes one block looks at come from
        // that opening alone.
        ui::Script script;
        script.OnDialog(400, [&](HWND d, const ui::Modal&) {
            EXPECT_EQ(ui::Check(ui::Find(d, 412)), UINT{BST_CHECKED});
            EXPECT_TRUE(ui::Items(ui::Find(d, 415)).empty());
            EXPECT_FALSE(IsWindowEnabled(ui::Find(d, 416)));
            EXPECT_FALSE(IsWindowEnabled(ui::Find(d, 421)));
            // Help follows the mode: print, then make.
            winplat::test::ClearServiceCalls();
            ui::Click(ui::Find(d, 23));
            ui::Click(ui::Find(d, 413));
            ui::Click(ui::Find(d, 23));
            std::vector<ULONG_PTR> topics;
            for (const auto& call : winplat::test::ServiceCalls())
                if (call.function == "HtmlHelpW" && call.command == HH_HELP_CONTEXT)
                    topics.push_back(call.data);
            EXPECT_EQ(topics, (std::vector<ULONG_PTR>{14, 25}));
            // Back to print mode before OK: in make mode the empty name would be refused and the
            // dialog would stay open.
            ui::Click(ui::Find(d, 412));
            ui::Click(ui::Find(d, 1));
        });
        ui::Click(s.Sheet().Find(966));
        EXPECT_EQ(ui::Check(s.Sheet().Find(966)), UINT{BST_UNCHECKED});
    }
    // The folder may be there already or not; both will do, and the overlay files need it to
    // exist.
    ASSERT_TRUE(CreateDirectoryW(g_userFolder.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    WriteHostFile(g_userFolder + u"X.pol", OverlayFile(2));
    // A whole header with half a metafile. It appears in the list, so listing does not depend on
    // the metafile being complete.
    WriteHostFile(g_userFolder + u"Bad.POL", OverlayFile(2, true));
    {
        ui::Script script;
        script.OnMessageBox(u"Type the name", IDOK);
        script.OnMessageBox(u"cannot be used", IDOK);
        script.OnDialog(400, [&](HWND d, const ui::Modal&) {
            HWND list = ui::Find(d, 415);
            EXPECT_EQ(ui::Items(list), (std::vector<std::u16string>{u"Bad", u"X"}));
            ui::Click(ui::Find(d, 413));
            EXPECT_EQ(ui::Text(ui::Find(d, 418)), u"");
            // OK is refused with a box and the dialog stays open, which lets the handler go on and
            // try a second name.
            ui::Click(ui::Find(d, 1));  // empty name
            ui::Type(ui::Find(d, 418), u"a.b");
            ui::Click(ui::Find(d, 1));  // a full stop
            // A click copies the name; the keyboard does not.
            ui::Key(list, VK_END);
            EXPECT_EQ(ui::Selection(list), 1);
            ui::Key(list, VK_HOME);
            EXPECT_EQ(ui::Selection(list), 0);
            EXPECT_EQ(ui::Text(ui::Find(d, 418)), u"a.b");
            ui::Select(list, u"X");
            EXPECT_EQ(ui::Text(ui::Find(d, 418)), u"X");
            ui::Click(ui::Find(d, 1));
        });
        ui::Click(s.Sheet().Find(966));
        const std::vector<ui::Modal> boxes = Boxes(script);
        // The two refusals and nothing else: OK with "X" asks nothing, although a file of that
        // name exists.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, u"Type the name of the overlay file.");
        EXPECT_EQ(boxes[0].caption, u"Make Overlay");
        EXPECT_EQ(boxes[1].text,
                  u"The following characters cannot be used. Please change.\r\n\t\t\\/*?:.;\"<>|.");
        EXPECT_EQ(ui::Text(s.Sheet().Find(967)), u"X");
    }
    // Cleared and checked again: make mode, as before.
    ui::Click(s.Sheet().Find(966));
    {
        ui::Script script;
        script.OnMessageBox(u"delete the selected item", IDYES);
        script.OnMessageBox(u"Data cannot be read", IDOK);
        // Starts at -1 so that a handler that did not run can be told from one that found no
        // report, which would give 0.
        int unreadable = -1;
        script.OnDialog(400, [&](HWND d, const ui::Modal&) {
            EXPECT_EQ(ui::Check(ui::Find(d, 413)), UINT{BST_CHECKED});
            // From make back to print mode, where the pages, the layer and the thumbnail are
            // tested.
            ui::Click(ui::Find(d, 412));
            ui::Select(ui::Find(d, 415), u"X");
            EXPECT_EQ(
                ui::Items(ui::Find(d, 421)),
                (std::vector<std::u16string>{u"All Pages", u"1st Page Only", u"All but 1st Page",
                                             u"Odd Pages", u"Even Pages"}));
            ui::Select(ui::Find(d, 421), u"1st Page Only");
            ui::Select(ui::Find(d, 423), u"Overlay in Foreground");
            // Print mode over the two files, X's thumbnail shown.
            EXPECT_EQ(ui::CompareWithGolden(ui::Render(d),
                                            std::string(DRV_SOURCE_DIR) +
                                                "/uispec/sheet/tests/golden/overlay-lx4535.png",
                                            ::testing::TempDir() + "/overlay-lx4535.actual.png"),
                      "");
            ui::Select(ui::Find(d, 415), u"Bad");
            // Drawn twice on purpose: the report must come once for the selection and not again
            // with the next repaint.
            ui::Render(d);
            ui::Render(d);
            unreadable = 0;
            // Counted before the delete below, so the number covers the selection of "Bad" and the
            // two renderings.
            for (const ui::Modal& m : Boxes(script))
                unreadable += m.text == u"Data cannot be read. \r\nThis data may have broken.";
            // In place of the thumbnail: the resource library's bitmap 2680,
            // centred.
            EXPECT_TRUE(ShowsBitmapInTheMiddle(ui::Find(d, 424), 2680));
            ui::Click(ui::Find(d, 416));
            EXPECT_EQ(ui::Items(ui::Find(d, 415)), (std::vector<std::u16string>{u"X"}));
            // Nothing is selected after the delete, yet "X", the one file left, is stored as the
            // overlay to print.
            ui::Click(ui::Find(d, 1));
        });
        ui::Click(s.Sheet().Find(966));
        bool asked = false;
        for (const ui::Modal& m : script.History())
            asked = asked || (m.messageBox &&
                              m.text == u"Are you sure to delete the selected item \"Bad\"?" &&
                              (m.flags & MB_DEFBUTTON2));
        EXPECT_TRUE(asked);
        EXPECT_EQ(unreadable, 1) << "the unreadable overlay is reported once per selection";
    }
    // Delete removes the file itself, not just its line in the list.
    EXPECT_FALSE(fs::exists(winplat::test::HostPathOf(g_userFolder + u"Bad.POL")));
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> out = s.Devmode();
    const DriverDevmode& d = AsDriver(out);
    // Mode 2 is print. The opening before this one had left the dialog in make mode, so the value
    // comes from the switch made in the last handler.
    EXPECT_EQ(d.priv.overlayFlags & 3, 2u);
    // "1st Page Only" is stored as 2, and "Overlay in Foreground" below as 1.
    EXPECT_EQ(d.priv.overlayPages, 2);
    EXPECT_EQ(d.priv.overlayLayer, 1);
    EXPECT_STREQ(d.priv.overlayPrintName, "X");
    // The last click in the list named the overlay to make too.
    EXPECT_STREQ(d.priv.overlayMakeName, "Bad");
}

}  // namespace

namespace {

class Support : public SheetTest {};

// Keeps the ShellExecuteW calls and drops other recorded services. The record grows through the
// test, so callers clear it before the clicks they want to look at.
std::vector<winplat::test::ServiceCall> ShellCalls() {
    std::vector<winplat::test::ServiceCall> out;
    for (const auto& c : winplat::test::ServiceCalls())
        if (c.function == "ShellExecuteW") out.push_back(c);
    return out;
}

TEST_F(Support, VersionTextAndFileList) {
    SKIP_WITHOUT_MODULES();
    ModelSheet s(Options());
    ASSERT_TRUE(s.Open()) << s.Error();
    ASSERT_TRUE(s.Sheet().SelectPage(u"Support"));
    EXPECT_EQ(ui::Text(s.Sheet().Find(912)),
              u"Orvane LX-4535 Printer Driver \nVersion 5.01(5.01.041)\nCopyright (C) 2026 "
              u"Orvane Imaging Co. All rights reserved.  ");
    const std::u16string list = ui::Text(s.Sheet().Find(914));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with "Folder:".
    EXPECT_EQ(list.rfind(u"Folder:", 0), 0u) << std::string(list.begin(), list.end());
    EXPECT_NE(list.find(u"\r\nFiles:\r\n"), std::u16string::npos);
    // The data file by its loaded header; the help file by its date (the
    // sandbox's clock).
    EXPECT_NE(list.find(u"\r\nLX4535.SPC\t1.02.004.000"), std::u16string::npos)
        << std::string(list.begin(), list.end());
    EXPECT_NE(list.find(u"\r\nR4KT.CHM\t"), std::u16string::npos);

    // The logo opens the support page, shown; Driver Download the second address.
    winplat::test::ClearServiceCalls();
    ui::Click(s.Sheet().Find(911));
    ui::Click(s.Sheet().Find(916));
    const auto calls = ShellCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, u"open");
    EXPECT_EQ(calls[0].file, u"http://support.orvane.example/printers/lx-4535");
    EXPECT_EQ(calls[0].command, UINT{SW_SHOWNORMAL});
    EXPECT_EQ(calls[1].file, u"http://download.orvane.example/drivers/lx-series");
    ASSERT_TRUE(s.Sheet().Cancel());
}

// The file list names the driver's dependent files with their versions;
// NT 4.0 lists only those. The help file's date is the local date of its
// last write (pinned here: 2026-01-31 23:30 UTC, shown at UTC+60 minutes).
// A version file in the driver folder gives the version line. The page, as
// it looks, against its golden.
TEST_F(Support, FileListNamesTheDependentFiles) {
    SKIP_WITHOUT_MODULES();
    // Written on the host first; the second case has it placed in the driver folder as
    // R4KTVER.INI, and its build number 077 then replaces 041 in the version line.
    const std::string versionFile = ::testing::TempDir() + "/support-version.ini";
    std::ofstream(versionFile) << "[Version]\r\nDriverVersion=5.01(5.01.077)\r\n";
    struct Case {
        const char* os;
        bool versionFile;
        std::vector<std::u16string> files;
        const char16_t* version;
        bool golden;
    } cases[] = {
        {"vista",
         false,
         {u"R4KTGC36.DLL\t2026.02.01", u"R4KTUC36.DLL\t2026.02.01", u"LX4535.SPC\t1.02.004.000",
          u"R4KT.CHM\t2026.02.01", u"R4KTRCA6.DLL\t5.01.015.001"},
         u"\nVersion 5.01(5.01.041)\n",
         true},
        {"nt4", true, {u"R4KTRCA6.DLL\t5.01.015.001"}, u"\nVersion 5.01(5.01.077)\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        ModelSheetOptions o = Options();
        o.dependentFiles = {"R4KTRCA6.DLL"};
        o.settings = {std::string("os = ") + c.os, "tz = 60"};
        if (c.versionFile) o.driverFiles.push_back({versionFile, "R4KTVER.INI"});
        o.deferOpen = true;
        ModelSheet s(o);
        // The driver folder must exist before its files can be dated, and the dates must be set
        // before the sheet opens and lists them.
        ASSERT_TRUE(s.Ready()) << s.Error();
        // At UTC+60 minutes this is 00:30 on the next day, so the list must show 2026.02.01. A
        // date taken in UTC would show 2026.01.31.
        utimbuf pinned{1769902200, 1769902200};  // 2026-01-31 23:30:00 UTC
        const std::string help = (fs::path(s.DriverDir()) / "R4KT.CHM").string();
        ASSERT_EQ(utime(help.c_str(), &pinned), 0);
        if (c.golden) {
            // The driver and configuration libraries carry no version: they
            // are listed by date. The sandbox links the build's own files,
            // whose dates are the build's: copies of them are pinned instead.
            for (const char* module : {"R4KTGC36.so", "R4KTUC36.so"}) {
                const fs::path linked = fs::path(s.DriverDir()) / module;
                // The copy is made beside the link and renamed over it, which replaces the link
                // and not what it leads to. Setting the time through the link would change the
                // date of the build's own file.
                const fs::path copy = linked.string() + ".copy";
                std::error_code ec;
                fs::copy_file(fs::path(DRV_DRIVER_DIR) / module, copy, ec);
                ASSERT_FALSE(ec) << ec.message();
                fs::rename(copy, linked, ec);
                ASSERT_FALSE(ec) << ec.message();
                ASSERT_EQ(utime(linked.c_str(), &pinned), 0);
            }
        }
        ASSERT_TRUE(s.Open()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Support"));
        const std::u16string version = ui::Text(s.Sheet().Find(912));
        EXPECT_NE(version.find(c.version), std::u16string::npos)
            << std::string(version.begin(), version.end());
        const std::u16string list = ui::Text(s.Sheet().Find(914));
        std::vector<std::u16string> lines;
        // Walks from one line break to the next, starting at the one before "Files:". The first
        // turn takes in that heading and is skipped; each later turn adds the text between two
        // breaks. At the last line next is npos, so substr runs to the end of the text and the
        // loop stops.
        for (size_t at = list.find(u"\r\nFiles:"); at != std::u16string::npos;) {
            const size_t next = list.find(u"\r\n", at + 2);
            if (at != list.find(u"\r\nFiles:")) lines.push_back(list.substr(at + 2, next - at - 2));
            at = next;
        }
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(lines.size(), c.files.size()) << std::string(list.begin(), list.end());
        for (size_t i = 0; i < lines.size(); ++i) {
            // Only the start of each line is compared, so whatever follows the date or version is
            // left open.
            EXPECT_EQ(lines[i].rfind(c.files[i], 0), 0u)
                << i << ": " << std::string(lines[i].begin(), lines[i].end());
        }
        if (c.golden) {
            EXPECT_EQ(ui::CompareWithGolden(ui::Render(s.Sheet().Page()),
                                            std::string(DRV_SOURCE_DIR) +
                                                "/uispec/sheet/tests/golden/support-lx4535.png",
                                            ::testing::TempDir() + "/support-lx4535.actual.png"),
                      "");
        }
        ASSERT_TRUE(s.Sheet().Cancel());
    }
}

TEST_F(Support, StatusWebPageFollowsThePortAddress) {
    SKIP_WITHOUT_MODULES();
    struct Case {
        const char* model;
        const char* port;
        bool shown, enabled;
        // The address the button must open. It is empty in the rows where the button is hidden or
        // disabled and cannot be clicked.
        std::u16string opened;
    } cases[] = {
        {"LX4535", "LPT1:", true, false, u""},
        {"LX4535", "NET:", true, true, u"http://192.168.7.21"},
        {"LX4535", "ODD:", true, false, u""},
        {"LX3020", "NET:", false, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.port);
        ModelSheetOptions o = Options(c.model);
        o.port = c.port;
        ModelSheet s(o);
        ASSERT_TRUE(s.Open()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Support"));
        HWND button = s.Sheet().Find(915);
        EXPECT_EQ(IsWindowVisible(button) != 0, c.shown);
        EXPECT_EQ(IsWindowVisible(s.Sheet().Find(918)) != 0, c.shown);
        // Whether the button is enabled is not looked at when it is hidden, since the user cannot
        // see it.
        if (c.shown) {
            EXPECT_EQ(IsWindowEnabled(button) != 0, c.enabled);
        }
        if (c.shown && c.enabled) {
            winplat::test::ClearServiceCalls();
            ui::Click(button);
            const auto calls = ShellCalls();
            // One click must make one call. The size is fatal because the next line reads the
            // first element.
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].file, c.opened);
        }
        ASSERT_TRUE(s.Sheet().Cancel());
    }
}

TEST_F(Support, ModelTextsAreTextNotCommands) {
    SKIP_WITHOUT_MODULES();
    ModelSheetOptions o = Options();
    o.modelBytes = EditedModel("lx4535.json", [](modelc::Json& m) {
        // The year takes the place of %s and the rest must come through as it stands: the page
        // shows "2026 %n %x".
        m["aboutNotice"] = "%s %n %x";
        // A program path and a file address under the two keys the page opens. Both clicks below
        // must end without a ShellExecuteW call.
        m["webAddresses"] = modelc::Json::array(
            {{{"key", 1}, {"text", "C:\\x.exe"}}, {{"key", 2}, {"text", "file://c/x"}}});
    });
    ModelSheet s(o);
    ASSERT_TRUE(s.Open()) << s.Error();
    ASSERT_TRUE(s.Sheet().SelectPage(u"Support"));
    const std::u16string text = ui::Text(s.Sheet().Find(912));
    EXPECT_NE(text.find(u"\n2026 %n %x  "), std::u16string::npos)
        << std::string(text.begin(), text.end());
    winplat::test::ClearServiceCalls();
    ui::Click(s.Sheet().Find(911));
    ui::Click(s.Sheet().Find(916));
    EXPECT_TRUE(ShellCalls().empty());
    ASSERT_TRUE(s.Sheet().Cancel());

    const struct {
        const char16_t* address;
        // The rows ask for http or https in either letter case, with something after the slashes
        // and no space or tab inside.
        BOOL openable;
    } addresses[] = {
        {u"http://a.example/x", TRUE}, {u"HTTPS://a", TRUE},     {u"http://", FALSE},
        {u"file://c/x", FALSE},        {u"C:\\x.exe", FALSE},    {u"http://a b", FALSE},
        {u"http://a\tb", FALSE},       {u"javascript:x", FALSE},
    };
    for (const auto& a : addresses) {
        SCOPED_TRACE(
            std::string(a.address, a.address + std::char_traits<char16_t>::length(a.address)));
        EXPECT_EQ(uispec::IsOpenableWebAddress(a.address), a.openable);
    }
    // The x64 build is the ".041" seen at the end of 5.01.041 in the version text above.
    EXPECT_EQ(std::u16string(uispec::FixedVersionBuild(drv::Target::kX64)), u".041");
    EXPECT_EQ(std::u16string(uispec::FixedVersionBuild(drv::Target::kX86)), u".104");
    // A bracketed IPv6 address with a port passes. A space, a slash or an @ is refused; in a web
    // address an @ would make the part before it a user name and not the host.
    EXPECT_TRUE(uispec::IsPlainHostAddress("[2001:db8::1]:8080", 128));
    EXPECT_FALSE(uispec::IsPlainHostAddress("a b/c", 128));
    EXPECT_FALSE(uispec::IsPlainHostAddress("x@evil", 128));
    // The second argument is the size of the field. "abcd" fills all four bytes, so its end lies
    // outside the field and the text is refused.
    EXPECT_FALSE(uispec::IsPlainHostAddress("abcd", 4)) << "no NUL within the field";
}

}  // namespace

namespace {

// What the printer cannot draw is not offered: the raster halftones without
// the depth flag, and the model's own watermark word.
TEST_F(Effects, EditorOffersWhatThePrinterDraws) {
    SKIP_WITHOUT_MODULES();
    std::vector<uint8_t> base;
    {
        ModelSheet probe(Options());
        ASSERT_TRUE(probe.Ready());
        base = probe.PrinterDevmode();
        ASSERT_GE(base.size(), sizeof(DriverDevmode));
    }
    struct Case {
        const char* label;
        const char* model;
        std::vector<uint8_t> modelBytes;
        WORD graphics, halftone;
        // Whether the editor's controls are enabled: outline is 483, border the three buttons 485
        // to 487, transparent 482 and layer 492.
        bool outline, border, transparent, layer;
        // Asked for apart from being enabled, because a box that is not offered must not stay
        // checked: in raster halftone 2 it is both disabled and clear.
        UINT transparentChecked;
        std::u16string layerShown;
    } cases[] = {
        {"LX4535 vector",
         "LX4535",
         {},
         0,
         1,
         true,
         true,
         true,
         true,
         BST_CHECKED,
         u"Watermark in Background"},
        {"LX4535 raster halftone 1",
         "LX4535",
         {},
         1,
         1,
         false,
         false,
         true,
         true,
         BST_CHECKED,
         u"Watermark in Background"},
        {"LX4535 raster halftone 2",
         "LX4535",
         {},
         1,
         2,
         false,
         false,
         false,
         true,
         BST_UNCHECKED,
         u"Watermark in Background"},
        {"LXC4530",
         "LXC4530",
         {},
         0,
         1,
         true,
         true,
         true,
         true,
         BST_CHECKED,
         u"Watermark in Background"},
        {"LX3020 with 0x504", "LX3020",
         EditedModel("lx3020.json", [](modelc::Json& m) { m["watermark"]["flags"] = "0x504"; }), 0,
         1, false, true, true, false, BST_UNCHECKED, u"Watermark in Foreground"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelSheetOptions o = Options(c.model);
        o.modelBytes = c.modelBytes;
        // The base DEVMODE was taken from the LX4535, so it is given to that model's rows only.
        // For the other two models the graphics and halftone columns are not used.
        if (std::string(c.model) == "LX4535") {
            std::vector<uint8_t> dm = base;
            AsDriver(dm).priv.graphicsMode = c.graphics;
            AsDriver(dm).priv.halftone = c.halftone;
            o.devmodeIn = dm;
        }
        ModelSheet s(o);
        ASSERT_TRUE(s.Open()) << s.Error();
        ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
        ui::Script script;
        // Without this flag the test would pass if the editor did not open, since the checks are
        // inside the handler.
        bool seen = false;
        script.OnDialog(450, [&](HWND d, const ui::Modal&) {
            seen = true;
            EXPECT_EQ(IsWindowEnabled(ui::Find(d, 483)) != 0, c.outline);
            for (int id : {485, 486, 487})
                EXPECT_EQ(IsWindowEnabled(ui::Find(d, id)) != 0, c.border);
            EXPECT_EQ(IsWindowEnabled(ui::Find(d, 482)) != 0, c.transparent);
            EXPECT_EQ(IsWindowEnabled(ui::Find(d, 492)) != 0, c.layer);
            EXPECT_EQ(ui::Check(ui::Find(d, 482)), c.transparentChecked);
            EXPECT_EQ(ui::Text(ui::Find(d, 492)), c.layerShown);
            ui::Click(ui::Find(d, 2));
        });
        ui::Click(s.Sheet().Find(962));
        EXPECT_TRUE(seen);
        ASSERT_TRUE(s.Sheet().Cancel());
    }
}

}  // namespace

namespace {

// An application's DEVMODE with a watermark past every limit: shown within
// its fields, and not rewritten unless the user edits it.
TEST_F(Effects, HostileDevmodeWatermarkIsShownNotRewritten) {
    SKIP_WITHOUT_MODULES();
    std::vector<uint8_t> dm;
    {
        ModelSheet probe(Options());
        ASSERT_TRUE(probe.Ready());
        dm = probe.PrinterDevmode();
        ASSERT_GE(dm.size(), sizeof(DriverDevmode));
    }
    DriverDevmode& d = AsDriver(dm);
    WatermarkRecord& w = d.priv.watermark;
    // All 64 bytes are filled, so the field has no terminator. The page must stop at 63 characters
    // and not read on into the next field; the text and the face name below are filled the same
    // way.
    std::memset(w.name, 'N', 64);
    std::memset(w.text, 'T', 64);
    std::memset(w.font.lfFaceName, 'F', 32);
    // The lowest value a LONG can hold. The editor shows it as 8, and the DEVMODE keeps it as it
    // came.
    w.pointSize = LONG(0x80000000u);
    w.offsetX = 0x7FFFFFFF;
    // Outside the 0, 1 and 2 used for frames elsewhere. The editor then checks 485, the button a
    // new watermark has too.
    w.border = 9;
    w.version = 1;
    w.size = 216;
    d.priv.watermarkFlags |= 2;
    ModelSheetOptions o = Options();
    // The DEVMODE is copied here, so the edits made through d and w have to come before this line.
    o.devmodeIn = dm;
    ModelSheet s(o);
    ASSERT_TRUE(s.Open()) << s.Error();
    ASSERT_TRUE(s.Sheet().SelectPage(u"Effects"));
    EXPECT_EQ(ui::Text(s.Sheet().Find(963)), std::u16string(63, u'N') + u"*");
    ui::Script script;
    script.OnDialog(450, [&](HWND dialog, const ui::Modal&) {
        EXPECT_EQ(ui::Text(ui::Find(dialog, 472)), u"8");
        EXPECT_EQ(ui::Text(ui::Find(dialog, 467)), std::u16string(63, u'T'));
        EXPECT_EQ(ui::Check(ui::Find(dialog, 485)), UINT{BST_CHECKED});
        // Left with Cancel, so the limits applied for display must not find their way into the
        // record.
        ui::Click(ui::Find(dialog, 2));
    });
    ui::Click(s.Sheet().Find(964));
    ASSERT_TRUE(s.Ok());
    std::vector<uint8_t> out = s.Devmode();
    ASSERT_GE(out.size(), sizeof(DriverDevmode));
    const WatermarkRecord& back = AsDriver(out).priv.watermark;
    // The sheet itself was closed with OK, so this shows that opening and accepting it does not
    // write the clamped values back.
    EXPECT_EQ(back.pointSize, LONG(0x80000000u));
    EXPECT_EQ(back.offsetX, 0x7FFFFFFF);
    // The sheet's own revision ends the texts in their fields; nothing else
    // of the watermark changed.
    EXPECT_EQ(std::string(back.name), std::string(63, 'N'));
    EXPECT_EQ(back.border, 9);
}

}  // namespace
