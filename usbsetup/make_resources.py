#!/usr/bin/python3
"""Writes the USB connection setup library's resource description
(plugwren.json) and draws its pictures (pictures/*.png).

    /usr/bin/python3 make_resources.py

The output is committed; run this again after changing the tables below.
Every picture is drawn here from simple shapes."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "rescomp", "scripts"))
from pngfile import write_png  # noqa: E402

WHITE, BLACK = (255, 255, 255), (0, 0, 0)
DARK, MID, LIGHT = (64, 64, 64), (128, 128, 128), (200, 200, 200)

# Printer pictures: (mask id, picture id, body width, body height, accent).
# Each is a mask (black where the printer is, white elsewhere; drawn with
# MERGEPAINT) and a picture (the printer on white; drawn with SRCAND).
PRINTERS = [
    (106, 107, 96, 56, (40, 80, 200)),     # model codes 20-29
    (110, 111, 104, 64, (200, 40, 40)),    # 30-39
    (114, 115, 112, 72, (40, 150, 60)),    # 40-49
    (116, 117, 120, 80, (230, 140, 20)),   # 50-59
    (118, 119, 128, 88, (120, 60, 170)),   # 60-62
    (122, 123, 136, 96, (0, 140, 140)),    # 63-69
    (120, 121, 144, 104, (180, 150, 0)),   # 70-79
    (112, 113, 88, 52, (90, 90, 90)),      # any other
]
PICTURE_W, PICTURE_H = 160, 128


def printer_shape(w, h):
    """The printer's parts as rectangles (x0, y0, x1, y1, colour key), inclusive."""
    left = (PICTURE_W - w) // 2
    top = PICTURE_H - h - 16
    return [
        (left + w // 5, top - 12, left + w - w // 5, top, "paper"),   # paper in the feeder
        (left, top, left + w, top + h, "body"),                       # the body
        (left + 6, top + 6, left + w - 6, top + 12, "panel"),         # control panel strip
        (left + w // 6, top + h - 14, left + w - w // 6, top + h - 6, "tray"),  # output tray
        (left + w - 18, top + 16, left + w - 10, top + 22, "accent"),  # status light
        (left - 30, top + h - 4, left - 2, top + h + 4, "plug"),       # the USB plug
        (left - 2, top + h - 1, left + 2, top + h + 1, "cable"),
    ]


def draw_printer(path_mask, path_picture, w, h, accent):
    colours = {"paper": WHITE, "body": LIGHT, "panel": DARK, "tray": MID,
               "accent": accent, "plug": accent, "cable": DARK}
    parts = printer_shape(w, h)

    def inside(x, y):
        for x0, y0, x1, y1, key in reversed(parts):
            if x0 <= x <= x1 and y0 <= y <= y1:
                return key, (x in (x0, x1) or y in (y0, y1)) and key in ("paper", "body")
        return None, False

    def mask(x, y):
        key, _ = inside(x, y)
        return BLACK if key else WHITE

    def picture(x, y):
        key, edge = inside(x, y)
        if not key:
            return WHITE
        return DARK if edge else colours[key]

    write_png(path_mask, PICTURE_W, PICTURE_H, mask)
    write_png(path_picture, PICTURE_W, PICTURE_H, picture)


def draw_logo(path):
    w, h = 104, 50
    accent = (40, 80, 200)

    def px(x, y):
        # A plug over a blue band: the connection the dialog asks for.
        if 8 <= y <= 41 and 60 <= x <= 96:
            return accent
        if 20 <= y <= 29 and 20 <= x <= 60:
            return DARK
        if 16 <= y <= 33 and 8 <= x <= 20:
            return MID
        return WHITE
    write_png(path, w, h, px)


def dialog(dialog_id, face, size):
    def ctl(cid, cls, text, x, y, cx, cy, style=None):
        c = {"id": cid, "class": cls, "text": text, "x": x, "y": y, "cx": cx, "cy": cy}
        if style:
            c["style"] = style
        return c
    return {
        "id": dialog_id,
        "caption": "Tollevarn",
        "cx": 332, "cy": 201,
        "font": {"size": size, "face": face},
        "style": ["DS_MODALFRAME", "WS_POPUP", "WS_CAPTION", "WS_SYSMENU"],
        "controls": [
            ctl(1001, "BUTTON", "&Next >", 214, 182, 50, 14,
                ["BS_DEFPUSHBUTTON", "WS_TABSTOP", "WS_DISABLED"]),
            ctl(1000, "BUTTON", "< &Back", 164, 182, 50, 14,
                ["BS_PUSHBUTTON", "WS_TABSTOP", "WS_DISABLED"]),
            ctl(2, "BUTTON", "Cancel", 271, 182, 50, 14, ["BS_DEFPUSHBUTTON", "WS_TABSTOP"]),
            ctl(1301, "STATIC", "", 0, 33, 331, 1, ["0x10"]),
            ctl(702, "STATIC", "OUT_TEXT2", 17, 37, 298, 27, ["SS_LEFT"]),
            ctl(752, "STATIC", "OUT_TEXT3", 17, 58, 298, 11, ["SS_LEFT"]),
            ctl(1300, "STATIC", "", 0, 172, 331, 1, ["0x10", "WS_DISABLED"]),
            ctl(52, "STATIC", "OUT_TEXT1", 0, 0, 331, 33, ["SS_LEFT"]),
            ctl(104, "STATIC", {"ordinal": 104}, 262, 0, 69, 33, ["SS_BITMAP"]),
        ],
    }


def main():
    pictures = os.path.join(HERE, "pictures")
    os.makedirs(pictures, exist_ok=True)
    bitmaps = [{"id": 104, "file": "pictures/b104.png", "bits": 8}]
    draw_logo(os.path.join(pictures, "b104.png"))
    for mask_id, picture_id, w, h, accent in PRINTERS:
        draw_printer(os.path.join(pictures, "b%d.png" % mask_id),
                     os.path.join(pictures, "b%d.png" % picture_id), w, h, accent)
        bitmaps.append({"id": mask_id, "file": "pictures/b%d.png" % mask_id, "bits": 4})
        bitmaps.append({"id": picture_id, "file": "pictures/b%d.png" % picture_id, "bits": 8})
    bitmaps.sort(key=lambda b: b["id"])
    desc = {
        "comment": "Written by make_resources.py. Dialog 101 is the one the library shows; "
                   "108-110 are copies in another font that nothing loads.",
        "language": 1033,
        "dialogs": [dialog(101, "Arial", 8)] + [dialog(i, "MS UI Gothic", 10) for i in (108, 109, 110)],
        "bitmaps": bitmaps,
    }
    with open(os.path.join(HERE, "plugwren.json"), "w") as f:
        json.dump(desc, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
