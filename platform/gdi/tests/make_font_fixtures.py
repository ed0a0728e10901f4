#!/usr/bin/python3
"""Makes the small font catalogue the enumeration tests pin.

Run with Debian's python (it has python3-fonttools):
    /usr/bin/python3 platform/gdi/tests/make_font_fixtures.py

Writes into platform/gdi/tests/fixtures/fonts/ a few glyphs of Liberation
Sans under other names:
  arial-regular.ttf     family "Arial", full name "Arial", code pages
                        Latin 1 and Latin 2 (two character sets)
  arial-bold.ttf        family "Arial", style "Bold", full name "Arial Bold"
  fixture-symbol.ttf    family "Fixture Symbol", a (3,0) symbol cmap and
                        only the symbol code-page bit
  fixture-cyrillic.ttf  family "Fixture Cyrillic", only the Cyrillic bit
"""
import os

from fontTools import subset
from fontTools.ttLib import TTFont

LIB = "/usr/share/fonts/truetype/liberation/"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures", "fonts")


def cut(source):
    font = TTFont(LIB + source, recalcTimestamp=False)
    opts = subset.Options()
    opts.layout_features = []
    opts.name_IDs = [1, 2, 3, 4, 6]
    opts.hinting = False
    opts.notdef_outline = True
    opts.drop_tables += ["GDEF", "GPOS", "GSUB", "kern", "FFTM", "gasp"]
    sub = subset.Subsetter(opts)
    sub.populate(text="AB ab")
    sub.subset(font)
    return font


def rename(font, family, style, full, code_pages):
    name = font["name"]
    for rec in list(name.names):
        if rec.nameID in (1, 2, 3, 4, 6):
            name.removeNames(nameID=rec.nameID)
    ps = full.replace(" ", "")
    for nid, text in ((1, family), (2, style), (3, "Fixture:" + full), (4, full), (6, ps)):
        name.setName(text, nid, 3, 1, 0x409)
        name.setName(text, nid, 1, 0, 0)
    os2 = font["OS/2"]
    os2.ulCodePageRange1 = code_pages
    os2.ulCodePageRange2 = 0


def to_symbol_cmap(font):
    cmap = font["cmap"]
    keep = [t for t in cmap.tables if (t.platformID, t.platEncID) == (3, 1)]
    table = keep[0]
    table.platEncID = 0
    table.cmap = {0xF000 + (code & 0xFF): g for code, g in table.cmap.items() if code < 0x100}
    cmap.tables = [table]


def main():
    os.makedirs(OUT, exist_ok=True)
    f = cut("LiberationSans-Regular.ttf")
    rename(f, "Arial", "Regular", "Arial", 0x3)
    f.save(os.path.join(OUT, "arial-regular.ttf"))
    f = cut("LiberationSans-Bold.ttf")
    rename(f, "Arial", "Bold", "Arial Bold", 0x3)
    f.save(os.path.join(OUT, "arial-bold.ttf"))
    f = cut("LiberationSans-Regular.ttf")
    rename(f, "Fixture Symbol", "Regular", "Fixture Symbol", 0x80000000)
    to_symbol_cmap(f)
    f.save(os.path.join(OUT, "fixture-symbol.ttf"))
    f = cut("LiberationSans-Regular.ttf")
    rename(f, "Fixture Cyrillic", "Regular", "Fixture Cyrillic", 0x4)
    f.save(os.path.join(OUT, "fixture-cyrillic.ttf"))


if __name__ == "__main__":
    main()
