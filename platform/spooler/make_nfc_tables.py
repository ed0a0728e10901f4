#!/usr/bin/python3
"""Writes nfc_tables.inc, the Unicode tables the printer-name check composes
names with: canonical combining classes, full canonical decompositions and
the primary composites (Hangul syllables are computed, not listed).

Run with Debian's Python, whose unicodedata gives the Unicode version named in
the output: /usr/bin/python3 platform/spooler/make_nfc_tables.py > platform/spooler/nfc_tables.inc
"""
import sys
import unicodedata as ud

HANGUL = range(0xAC00, 0xAC00 + 11172)


def main():
    ccc, decomp, pairs = [], [], []
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        ch = chr(cp)
        c = ud.combining(ch)
        if c:
            ccc.append((cp, c))
        if cp in HANGUL:
            continue
        d = ud.normalize("NFD", ch)
        if d != ch:
            decomp.append((cp, [ord(x) for x in d]))
            raw = ud.decomposition(ch)
            if raw and not raw.startswith("<"):
                parts = [int(x, 16) for x in raw.split()]
                # A primary composite: a pair NFC gives back as this one
                # character (no singleton, no exclusion).
                if len(parts) == 2 and ud.normalize("NFC", chr(parts[0]) + chr(parts[1])) == ch:
                    pairs.append((parts[0], parts[1], cp))
    out = sys.stdout
    out.write("// Written by make_nfc_tables.py from Unicode %s; do not edit.\n" % ud.unidata_version)
    out.write("// clang-format off\n")
    out.write("constexpr CombiningClass kCombiningClasses[] = {\n")
    for cp, c in ccc:
        out.write("    {0x%X, %d},\n" % (cp, c))
    out.write("};\n")
    flat = []
    out.write("constexpr Decomposition kDecompositions[] = {\n")
    for cp, parts in decomp:
        out.write("    {0x%X, %d, %d},\n" % (cp, len(flat), len(parts)))
        flat.extend(parts)
    out.write("};\n")
    out.write("constexpr char32_t kDecomposed[] = {\n")
    for i in range(0, len(flat), 8):
        out.write("    " + " ".join("0x%X," % x for x in flat[i:i + 8]) + "\n")
    out.write("};\n")
    pairs.sort()
    out.write("constexpr Composition kCompositions[] = {\n")
    for a, b, cp in pairs:
        out.write("    {0x%X, 0x%X, 0x%X},\n" % (a, b, cp))
    out.write("};\n")
    out.write("// clang-format on\n")


main()
