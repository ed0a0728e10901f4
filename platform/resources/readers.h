// Checked readers of the resources that the window system and the graphics
// side turn into objects: dialog templates (CreateDialog*), DIBs
// (LoadBitmap), icon and cursor groups with their images (LoadIcon,
// LoadCursor, LoadImage). Every read stays inside the resource's bytes; a
// reader that fails leaves its output unusable and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winplat/windows.h"

namespace winplat::res {

// The bytes of a resource of a loaded module (null: the program).
bool ResourceBytes(HMODULE module, uint32_t type, uint32_t id, const uint8_t*& data, size_t& size);

struct DialogItemView {
    uint32_t style = 0, exStyle = 0, helpId = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    std::u16string className;  // empty when classAtom is set
    uint16_t classAtom = 0;    // 0x80 button ... 0x85 combo box
    std::u16string title;
    uint16_t titleOrdinal = 0;  // set when the title is an ordinal (a picture id)
    bool titleIsOrdinal = false;
    const uint8_t* creationData = nullptr;
    uint16_t creationSize = 0;  // the bytes at creationData, without the size word
};
struct DialogTemplateView {
    bool extended = false;
    uint32_t style = 0, exStyle = 0, helpId = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::u16string menu, className, caption;
    uint16_t menuOrdinal = 0, classOrdinal = 0;
    uint16_t pointSize = 0, weight = 0;
    uint8_t italic = 0, charset = 0;
    std::u16string face;
    std::vector<DialogItemView> items;
};
// DLGTEMPLATE or DLGTEMPLATEEX with its items, walked within `size`.
bool ReadDialogTemplate(const uint8_t* data, size_t size, DialogTemplateView& out);

struct DibView {
    int32_t width = 0, height = 0;  // height as drawn (positive)
    bool bottomUp = true;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    const uint8_t* colors = nullptr;  // RGBQUADs
    uint32_t colorCount = 0;
    const uint8_t* bits = nullptr;
    size_t stride = 0;
    // For icon and cursor images: the AND mask after the colour rows.
    const uint8_t* mask = nullptr;
    size_t maskStride = 0;
};
// A packed DIB: header, colour table, uncompressed rows (1, 4, 8, 16, 24 or
// 32 bits). With `iconImage` the header's height counts the colour rows and
// the mask, which must both be present.
bool ReadDib(const uint8_t* data, size_t size, bool iconImage, DibView& out);

// The image of an icon (or cursor) group for a wanted size: the exact size,
// else the largest smaller one, else the smallest; among equal sizes the
// deepest colour. False when the group holds no readable entry.
bool PickGroupImage(const uint8_t* group, size_t size, bool icon, int cx, int cy,
                    uint16_t& imageId);

}  // namespace winplat::res
