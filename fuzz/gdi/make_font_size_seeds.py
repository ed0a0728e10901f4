#!/usr/bin/python3
"""Seeds of fuzz_emf_play: a picture whose text asks for a hostile font size.

The picture maps its logical units with MM_ANISOTROPIC (a window of 2540 to a
viewport of 96 units) and has a frame a thousand times the player's small DC,
so that the picture shrinks it a thousand times; it makes a font whose
LOGFONT asks an absurd width (lfWidth 1,577,058,048) turned by 45 degrees,
and draws a run of twenty letters with it, each glyph a sliver tens of
thousands of pixels long across the DC. Played into the small DC, the run
costs what the part of the page it can touch costs, not what the glyphs'
whole bitmaps (hundreds of millions of pixels each) would.

  font_width_huge_turned.emf

make_emfspool_seeds.py puts the same page into a system spool file.

Usage: make_font_size_seeds.py OUT_DIR
"""
import os
import struct
import sys

EMR_HEADER = 1
EMR_SETWINDOWEXTEX = 9
EMR_SETVIEWPORTEXTEX = 11
EMR_EOF = 14
EMR_SETMAPMODE = 17
EMR_SELECTOBJECT = 37
EMR_EXTCREATEFONTINDIRECTW = 82
EMR_EXTTEXTOUTW = 84
MM_ANISOTROPIC = 8


def record(kind, body):
    body += b"\0" * (-len(body) % 4)
    return struct.pack("<II", kind, 8 + len(body)) + body


def logfont(height, width, escapement, face):
    name = face.encode("utf-16-le").ljust(64, b"\0")
    return struct.pack("<iiiii8B", height, width, escapement, escapement, 400,
                       0, 0, 0, 0, 0, 0, 0, 0) + name


def text_out(x, y, text, advance, bounds):
    chars = text.encode("utf-16-le")
    chars += b"\0" * (-len(chars) % 4)
    n = len(text)
    fixed = 8 + 16 + 12 + 40  # record head, bounds, mode and scales, EMRTEXT
    body = struct.pack("<iiii", *bounds)
    body += struct.pack("<Iff", 1, 0.0, 0.0)  # GM_COMPATIBLE
    body += struct.pack("<iiIIIiiiiI", x, y, n, fixed, 0, 0, 0, -1, -1, fixed + len(chars))
    return record(EMR_EXTTEXTOUTW, body + chars + struct.pack("<%di" % n, *([advance] * n)))


def picture(frame_scale, text, height, escapement, origin, advance):
    device = (64, 48)
    millimetres = (17, 13)
    frame = (0, 0, device[0] * 2540 // 96 * frame_scale, device[1] * 2540 // 96 * frame_scale)
    records = [
        record(EMR_SETMAPMODE, struct.pack("<I", MM_ANISOTROPIC)),
        record(EMR_SETWINDOWEXTEX, struct.pack("<ii", 2540, 2540)),
        record(EMR_SETVIEWPORTEXTEX, struct.pack("<ii", 96, 96)),
        record(EMR_EXTCREATEFONTINDIRECTW,
               struct.pack("<I", 1) + logfont(height, 1577058048, escapement, "Arial")),
        record(EMR_SELECTOBJECT, struct.pack("<I", 1)),
        text_out(origin[0], origin[1], text, advance, (0, 0, 63, 47)),
    ]
    eof = record(EMR_EOF, struct.pack("<III", 0, 16, 20))
    size = 108 + sum(len(r) for r in records) + len(eof)
    header = struct.pack("<II", EMR_HEADER, 108)
    header += struct.pack("<iiii", 0, 0, device[0] - 1, device[1] - 1)
    header += struct.pack("<iiii", *frame)
    header += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, size, len(records) + 2, 2, 0, 0, 0, 0)
    header += struct.pack("<iiii", *device, *millimetres)
    header += struct.pack("<III", 0, 0, 0)
    header += struct.pack("<ii", millimetres[0] * 1000, millimetres[1] * 1000)
    assert len(header) == 108
    return header + b"".join(records) + eof


def hostile_page():
    return picture(1000, "ABCDEFGHIJKLMNOPQRST", -20000, 450, (0, 1200000), 20000)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "font_width_huge_turned.emf"), "wb") as f:
        f.write(hostile_page())


if __name__ == "__main__":
    main()
