#!/usr/bin/env python3
"""Writes the gamma files shipped beside the graphics driver.

Entry v of a table is the output level for input level v (0 black, 255
white). Toner dots spread more at 600 dpi than at 300 dpi, so the finer
resolution lightens the mid-tones more: out = 255 * (v / 255) ** (1 / g).
Run from this folder; the files are committed.
"""
import pathlib

for name, g in (("QTZ300DF.GMA", 1.15), ("QTZ600DF.GMA", 1.3)):
    table = bytes(round(255 * (v / 255) ** (1 / g)) for v in range(256))
    pathlib.Path(__file__).with_name(name).write_bytes(table)
