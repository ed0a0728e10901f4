#!/usr/bin/python3
"""Draws the device picture library's bitmaps (pictures/*.png) and writes its
two resource descriptions: R4KTDIA6.json (x64) and R4KTDI32.json (x86), which
differ only in their version records.

    /usr/bin/python3 make_pictures.py

The output is committed; run this again after changing it. Every picture is
drawn here from simple shapes."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "rescomp", "scripts"))
from pngfile import write_png  # noqa: E402

GREEN = (0, 255, 0)  # the key colour of the printer pictures, at pixel (0, 0)
SURROUND = (255, 0, 255)  # the panel's surround, at pixel (5, 5)
WHITE, BLACK = (255, 255, 255), (0, 0, 0)
DARK, MID, LIGHT = (64, 64, 64), (128, 128, 128), (192, 192, 192)
PANEL = (236, 240, 246)
BODY = (224, 224, 216)
TRAY = (200, 204, 196)
BLUE = (40, 80, 200)


class Canvas:
    def __init__(self, w, h, bg):
        self.w, self.h = w, h
        self.px = [[bg] * w for _ in range(h)]

    def rect(self, x0, y0, x1, y1, c):  # filled, inclusive
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0, c)
        self.rect(x0, y1, x1, y1, c)
        self.rect(x0, y0, x0, y1, c)
        self.rect(x1, y0, x1, y1, c)

    def save(self, name):
        write_png(os.path.join(HERE, "pictures", name), self.w, self.h, lambda x, y: self.px[y][x])
        return "pictures/" + name


def background():
    """The framed panel the printer stands on; its surround is keyed out."""
    c = Canvas(215, 227, SURROUND)
    c.rect(8, 8, 206, 218, PANEL)
    c.frame(8, 8, 206, 218, MID)
    c.frame(9, 9, 205, 217, WHITE)
    c.rect(16, 190, 198, 196, LIGHT)  # the floor line under the printer
    return c


def printer(trays, accent):
    """A printer body with an output tray on top and `trays` paper trays."""
    c = Canvas(192, 128, GREEN)
    top = 8 if trays == 1 else 0
    c.rect(30, top + 4, 160, top + 14, LIGHT)  # output tray
    c.frame(30, top + 4, 160, top + 14, DARK)
    c.rect(20, top + 14, 172, top + 70, BODY)  # body
    c.frame(20, top + 14, 172, top + 70, DARK)
    c.rect(120, top + 22, 160, top + 32, accent)  # operator panel
    c.frame(120, top + 22, 160, top + 32, BLACK)
    y = top + 72
    for _ in range(trays):
        c.rect(24, y, 168, y + 20, TRAY)
        c.frame(24, y, 168, y + 20, DARK)
        c.rect(80, y + 8, 112, y + 11, MID)  # handle
        y += 24
    c.rect(16, y, 176, y + 3, DARK)  # feet
    return c


def pictures():
    return [(118, background(), 8), (119, printer(1, BLUE), 4), (120, printer(2, BLUE), 4),
            (130, printer(1, (200, 60, 40)), 8), (131, printer(2, (200, 60, 40)), 8)]


def description(bitmaps, version, text, internal):
    return {
        "comment": "Written by make_pictures.py; edit the script, then run it again.",
        "language": 1033,
        "version": {
            "fileVersion": version, "productVersion": version,
            "fileFlags": ["VS_FF_PRIVATEBUILD"], "fileOS": "VOS_NT_WINDOWS32",
            "fileType": "VFT_DRV", "fileSubtype": "VFT2_DRV_PRINTER",
            "strings": {
                "CompanyName": "Printer driver package",
                "FileDescription": "Printer driver device pictures",
                "FileVersion": text,
                "InternalName": internal,
                "LegalCopyright": "Copyright (C) the printer driver package authors",
                "OriginalFilename": internal + ".DLL",
                "PrivateBuild": "Built from the package sources",
                "ProductName": "Printer driver",
                "ProductVersion": text,
            },
        },
        "bitmaps": bitmaps,
    }


def main():
    os.makedirs(os.path.join(HERE, "pictures"), exist_ok=True)
    bitmaps = [{"id": i, "file": c.save("b%d.png" % i), "bits": bits} for i, c, bits in pictures()]
    for name, version, text in (("R4KTDIA6", "5.1.3.1", "5.01.003.001"),
                                ("R4KTDI32", "4.1.6.1", "4.01.006.001")):
        with open(os.path.join(HERE, name + ".json"), "w") as f:
            json.dump(description(bitmaps, version, text, name), f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
