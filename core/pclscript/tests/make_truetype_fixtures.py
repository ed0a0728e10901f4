#!/usr/bin/python3
"""Makes the small TrueType fixtures that the installed fonts lack.

Run with Debian's python (it has python3-fonttools):
    /usr/bin/python3 core/pclscript/tests/make_truetype_fixtures.py

Writes into core/pclscript/tests/fixtures/:
  subset-short-loca.ttf  a few glyphs of Liberation Sans with short 'loca',
                         composites (Aacute, Agrave) and a composite of a
                         composite ("nested", U+E000)
  symbol-f020.ttf        the same glyphs behind a (3,0) symbol 'cmap' whose
                         codes run from 0xF020
  collection-2.ttc       two members, different PANOSE bytes and unique names
  collection-3.ttc       member 1 with member 2's PANOSE bytes but another
                         unique name, member 2 with both
  hostile/*.ttf          broken files the reader must refuse
"""
import io
import os
import struct

from fontTools import subset
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables import _g_l_y_f

SOURCE = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")

PANOSE_A = [2, 11, 6, 4, 2, 2, 2, 2, 2, 4]
PANOSE_B = [2, 2, 6, 3, 5, 4, 5, 2, 3, 4]
PANOSE_C = [3, 1, 1, 1, 1, 1, 1, 1, 1, 1]


def base_subset():
    font = TTFont(SOURCE, recalcTimestamp=False)
    opts = subset.Options()
    opts.layout_features = []
    opts.name_IDs = [1, 2, 3, 4, 6]
    opts.hinting = True
    opts.notdef_outline = True
    opts.drop_tables += ["GDEF", "GPOS", "GSUB", "kern", "FFTM", "gasp"]
    sub = subset.Subsetter(opts)
    sub.populate(text="AB ab ij \u00c1\u00c0")
    sub.subset(font)
    return font


def add_composite(font, name, component, cmap_code=None):
    glyf = font["glyf"]
    comp = _g_l_y_f.GlyphComponent()
    comp.glyphName = component
    comp.x, comp.y = 0, 0
    comp.flags = 0x0004  # ROUND_XY_TO_GRID
    g = _g_l_y_f.Glyph()
    g.numberOfContours = -1
    g.components = [comp]
    order = font.getGlyphOrder() + [name]
    font.setGlyphOrder(order)
    glyf.glyphOrder = order
    glyf.glyphs[name] = g
    font["hmtx"].metrics[name] = font["hmtx"].metrics[component]
    if cmap_code is not None:
        for t in font["cmap"].tables:
            t.cmap[cmap_code] = name


def to_bytes(font):
    buf = io.BytesIO()
    font.save(buf)
    return buf.getvalue()


def reopen(data):
    return TTFont(io.BytesIO(data), recalcTimestamp=False)


def table_range(data, tag):
    num = struct.unpack(">H", data[4:6])[0]
    for i in range(num):
        t, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i: 28 + 16 * i])
        if t == tag.encode("latin-1"):
            return off, length
    raise KeyError(tag)


def write(name, data):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_subset():
    font = base_subset()
    add_composite(font, "nested", "Aacute", 0xE000)
    data = to_bytes(font)
    check = reopen(data)
    assert check["head"].indexToLocFormat == 0, "expected short loca"
    assert check["glyf"]["Aacute"].isComposite()
    return data


def make_symbol(subset_data):
    font = reopen(subset_data)
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4
    uni = font.getBestCmap()
    t = cmap_format_4(4)
    t.platformID, t.platEncID, t.language = 3, 0, 0
    t.cmap = {0xF000 + c: g for c, g in uni.items() if 0x20 <= c < 0x100}
    cmap = font["cmap"]
    cmap.tables = [t]
    font["OS/2"].ulCodePageRange1 = 1 << 31  # symbol character set
    return to_bytes(font)


def member(subset_data, panose, unique):
    font = reopen(subset_data)
    p = font["OS/2"].panose
    (p.bFamilyType, p.bSerifStyle, p.bWeight, p.bProportion, p.bContrast, p.bStrokeVariation,
     p.bArmStyle, p.bLetterForm, p.bMidline, p.bXHeight) = panose
    name = font["name"]
    name.names = [n for n in name.names if n.nameID != 3]
    name.setName(unique, 3, 3, 1, 0x409)
    name.setName(unique, 3, 1, 0, 0)
    return font


def collection(subset_data, members):
    ttc = TTCollection()
    ttc.fonts = [member(subset_data, p, u) for p, u in members]
    buf = io.BytesIO()
    ttc.save(buf, shareTables=True)
    return buf.getvalue()


def patch16(data, pos, value):
    return data[:pos] + struct.pack(">H", value) + data[pos + 2:]


def hostile(subset_data):
    font = reopen(subset_data)
    order = font.getGlyphOrder()
    gid = {n: i for i, n in enumerate(order)}
    num_glyphs = len(order)
    glyf_off, glyf_len = table_range(subset_data, "glyf")
    loca_off, _ = table_range(subset_data, "loca")

    def glyph_pos(data, name):
        i = gid[name]
        start = struct.unpack(">H", data[loca_off + 2 * i: loca_off + 2 * i + 2])[0] * 2
        return glyf_off + start

    # A file cut in the middle of its tables.
    write("hostile/truncated.ttf", subset_data[: len(subset_data) * 2 // 3])

    # The last 'loca' entry points 64 bytes past the end of 'glyf'.
    write("hostile/loca-past-glyf.ttf",
          patch16(subset_data, loca_off + 2 * num_glyphs, (glyf_len + 64) // 2))

    # Aacute's first component is Aacute itself.
    pos = glyph_pos(subset_data, "Aacute") + 10
    write("hostile/self-composite.ttf", patch16(subset_data, pos + 2, gid["Aacute"]))

    # Aacute -> Agrave -> Aacute.
    data = patch16(subset_data, glyph_pos(subset_data, "Aacute") + 12, gid["Agrave"])
    data = patch16(data, glyph_pos(data, "Agrave") + 12, gid["Aacute"])
    write("hostile/composite-cycle.ttf", data)

    # A chain of 20 composites, each the only component of the one before.
    chain = reopen(subset_data)
    prev = "A"
    for k in range(20):
        add_composite(chain, "chain%02d" % k, prev)
        prev = "chain%02d" % k
    write("hostile/deep-composite.ttf", to_bytes(chain))

    # The (3,1) subtable loses its closing 0xFFFF segment: it becomes 0xFFFE.
    cmap_off, cmap_len = table_range(subset_data, "cmap")
    cmap = subset_data[cmap_off: cmap_off + cmap_len]
    num = struct.unpack(">H", cmap[2:4])[0]
    for i in range(num):
        pid, eid, sub = struct.unpack(">HHI", cmap[4 + 8 * i: 12 + 8 * i])
        if (pid, eid) == (3, 1):
            break
    seg_x2 = struct.unpack(">H", cmap[sub + 6: sub + 8])[0]
    last_end = cmap_off + sub + 14 + seg_x2 - 2
    write("hostile/cmap-no-ffff.ttf", patch16(subset_data, last_end, 0xFFFE))

    # segCountX2 far beyond the table.
    write("hostile/cmap-segcount.ttf", patch16(subset_data, cmap_off + sub + 6, 0xFFFE))

    # A directory entry whose length runs past the end of the file.
    num_tables = struct.unpack(">H", subset_data[4:6])[0]
    entry = 12 + 16 * (num_tables - 1)
    data = bytearray(subset_data)
    data[entry + 12: entry + 16] = struct.pack(">I", len(subset_data))
    write("hostile/table-length.ttf", bytes(data))


def main():
    data = make_subset()
    write("subset-short-loca.ttf", data)
    write("symbol-f020.ttf", make_symbol(data))
    write("collection-2.ttc", collection(data, [(PANOSE_A, "Fixture Sans Zero"),
                                                (PANOSE_B, "Fixture Sans One")]))
    write("collection-3.ttc", collection(data, [(PANOSE_A, "Fixture Sans Zero"),
                                                (PANOSE_B, "Fixture Sans One"),
                                                (PANOSE_B, "Fixture Sans Two")]))
    hostile(data)


if __name__ == "__main__":
    main()
