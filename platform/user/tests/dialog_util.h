// Dialog templates built in memory and a dialog procedure that records what
// it gets, for the dialog tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "user_util.h"

namespace usertest {

// Builds dialog templates in memory, in either form.
struct TemplateBuilder {
    // Chooses the DLGTEMPLATEEX layout over the plain one. Header and items must agree, so it is
    // set once in the constructor.
    bool extended;
    std::vector<uint8_t> bytes;
    // Low byte first: 0x1234 is stored as 34 12.
    void u16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
    void sz(const std::u16string& s) {
        for (char16_t c : s) u16(c);
        u16(0);
    }
    // Each item must start on a four-byte boundary, counted from the start of the template.
    void align() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // Offset of the item count in the header, which differs between the two forms; item() writes
    // the count back there.
    size_t countAt = 0;
    uint16_t count = 0;
    TemplateBuilder(bool ext, uint32_t style, const std::u16string& caption, short cx, short cy,
                    const std::u16string& face = u"MS Shell Dlg", uint16_t points = 8)
        : extended(ext) {
        if (ext) {
            u16(1), u16(0xFFFF), u32(0), u32(0), u32(style);
        } else {
            u32(style), u32(0);
        }
        countAt = bytes.size();
        u16(0), u16(10), u16(10), u16(uint16_t(cx)), u16(uint16_t(cy));
        u16(0), u16(0);  // no menu, the dialog class
        sz(caption);
        if (style & DS_SETFONT) {
            u16(points);
            // Weight, italic and character set exist only in the extended form.
            if (ext) u16(FW_NORMAL), bytes.push_back(0), bytes.push_back(1);
            sz(face);
        }
    }
    void item(const std::u16string& cls, uint32_t id, uint32_t style, short x, short y, short cx,
              short cy, const std::u16string& title) {
        align();
        if (extended) {
            // The extended form puts the help id and extended style before the style; the plain
            // one starts with the style.
            u32(0), u32(0), u32(style);
        } else {
            u32(style), u32(0);
        }
        u16(uint16_t(x)), u16(uint16_t(y)), u16(uint16_t(cx)), u16(uint16_t(cy));
        if (extended) {
            // Ids take 32 bits in the extended form, 16 in the plain one.
            u32(id);
        } else {
            u16(uint16_t(id));
        }
        sz(cls);
        sz(title);
        // No creation data follows.
        u16(0);
        ++count;
        // Patched after each item, so the template is complete at any point between calls.
        bytes[countAt] = uint8_t(count);
        bytes[countAt + 1] = uint8_t(count >> 8);
    }
    // Points into bytes, so adding another item may invalidate it.
    LPCDLGTEMPLATE get() const { return reinterpret_cast<LPCDLGTEMPLATE>(bytes.data()); }
};

struct DlgLog {
    // Static because a dialog procedure has no object to reach; DialogTest empties both members
    // before each test.
    static inline std::vector<std::string> log;
    static inline std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> on;
    static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == WM_INITDIALOG) log.push_back("INITDIALOG " + std::to_string(l));
        if (m == WM_COMMAND) log.push_back("COMMAND " + std::to_string(LOWORD(w)));
        // The message is logged first, whatever the hook answers.
        return on ? on(h, m, w, l) : FALSE;
    }
};

struct DialogTest : UserTest {
    void SetUp() override {
        UserTest::SetUp();
        DlgLog::log.clear();
        DlgLog::on = nullptr;
    }
    void TearDown() override {
        DlgLog::on = nullptr;
        UserTest::TearDown();
    }
};

}  // namespace usertest
