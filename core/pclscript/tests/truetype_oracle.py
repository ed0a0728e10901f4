#!/usr/bin/python3
"""fontTools as an outside oracle for the TrueType reader's tests.

  hmtx FONT
      one line per glyph: "gid advanceWidth leftSideBearing" from 'hmtx'
  gt FONT MEMBER SEGMENT
      SEGMENT holds the data of a "GT" segment (offset table, directory,
      tables). Every table it lists must equal the same table of FONT (member
      MEMBER of a collection, -1 for a plain file), followed by zero bytes up to
      a multiple of 4; 'gdir' must be empty. Prints the listed tags, sorted.
"""
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.sfnt import SFNTReader


def hmtx(path):
    font = TTFont(path, lazy=True)
    metrics = font["hmtx"].metrics
    out = []
    for gid, name in enumerate(font.getGlyphOrder()):
        adv, lsb = metrics[name]
        out.append("%d %d %d" % (gid, adv, lsb))
    print("\n".join(out))


def gt(path, member, segment):
    with open(path, "rb") as f, open(segment, "rb") as s:
        orig = SFNTReader(f, fontNumber=int(member))
        seg = SFNTReader(s)
        tags = list(seg.tables.keys())
        for tag in tags:
            data = seg[tag]
            if tag == "gdir":
                if data != b"" or seg.tables[tag].length != 0:
                    sys.exit("gdir is not empty")
                continue
            want = orig[tag]
            padded = (len(want) + 3) & ~3
            if len(data) != padded:
                sys.exit("%s: length %d, expected %d" % (tag, len(data), padded))
            if data[: len(want)] != want:
                sys.exit("%s: bytes differ from the font's" % tag)
            if data[len(want):] != b"\0" * (padded - len(want)):
                sys.exit("%s: padding is not zero" % tag)
        print(" ".join(sorted(tags)))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "hmtx":
        hmtx(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "gt":
        gt(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
