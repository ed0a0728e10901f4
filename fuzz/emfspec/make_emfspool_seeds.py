#!/usr/bin/python3
"""Seeds of fuzz_replay_emfspool: system spool files of two sample pages.

NT family: an EMF spool file in the published format (a header, the document
name, page records with a DEVMODE change between the pages) and a shadow file
holding the names, the page count and the job's DEVMODE at the offsets the
reader reads. 9x: the driver's spool file with its page files in the
temporary folder, and a sample page. The DEVMODE is the one of the recorded
seed job (seeds/two_pages), widened. The same two kinds again with the page
of the metafile player's seed whose text asks for a hostile font size
(../gdi/corpus/emf/font_width_huge_turned.emf, from make_font_size_seeds.py).

Usage: make_emfspool_seeds.py SAMPLES_DIR OUT_DIR
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def recorded_devmode():
    """The DEVMODEA (public part and private part) of the recorded seed."""
    seed = open(os.path.join(HERE, "seeds", "two_pages"), "rb").read()
    job = seed[8:]
    tag, size = struct.unpack_from("<II", job, 8)
    assert tag == 0x02000005
    return job[16:8 + size]


def widen_devmode(dm):
    """The DEVMODEW of a DEVMODEA: the two names widened, dmSize 220."""
    assert len(dm) >= 156
    extra = struct.unpack_from("<H", dm, 38)[0]
    device = dm[0:32].split(b"\0")[0].decode("latin-1")
    form = dm[102:134].split(b"\0")[0].decode("latin-1")
    middle = bytearray(dm[32:102])
    struct.pack_into("<H", middle, 36 - 32, 220)  # dmSize
    tail = dm[134:156]
    out = (device.encode("utf-16-le").ljust(64, b"\0") + bytes(middle) +
           form.encode("utf-16-le").ljust(64, b"\0") + tail + dm[156:156 + extra])
    assert len(out) == 220 + extra
    return out


def with_orientation(dmw, orientation):
    out = bytearray(dmw)
    struct.pack_into("<h", out, 76, orientation)  # dmOrientation
    return bytes(out)


def wide(text):
    return text.encode("utf-16-le") + b"\0\0"


def shadow_file(nt4, printer, document, pages, dmw):
    layout = (20, 32, 40, 84) if nt4 else (24, 36, 44, 88)
    head = bytearray(160)
    body = b""
    offsets = {}
    for key, blob in (("doc", wide(document)), ("printer", wide(printer)), ("dm", dmw)):
        offsets[key] = len(head) + len(body)
        body += blob
        body += b"\0" * (-len(body) % 4)
    struct.pack_into("<I", head, layout[0], offsets["doc"])
    struct.pack_into("<I", head, layout[1], offsets["printer"])
    struct.pack_into("<I", head, layout[2], offsets["dm"])
    struct.pack_into("<I", head, layout[3], pages)
    return bytes(head) + body


def record(kind, body):
    body += b"\0" * (-len(body) % 4)
    return struct.pack("<II", kind, len(body)) + body


def emf_spool_file(nt4, document, pages, dm_change):
    name = wide(document)
    out = bytearray(struct.pack("<IIII", 0x00010000, 16 + len(name), 16, 0) + name)
    for i, page in enumerate(pages):
        if i == 1:
            out += record(3, dm_change)
        if nt4:
            out += record(1, page)
        else:
            at = len(out)
            out += record(12, page)
            out += record(13, struct.pack("<q", len(out) - at))
    return bytes(out)


def le32(v):
    return struct.pack("<I", v)


def spool_9x(dm, pages, printer_doc):
    """The driver's 9x spool file: the count, the DEVMODE record, the names,
    a page record per page file, the end."""
    names = printer_doc.encode("latin-1") + b"\0"
    out = bytearray(le32(len(pages)) + le32(0))
    out += le32(0x02000005) + le32(8 + len(dm)) + dm
    out += le32(0x02445453) + le32(16 + len(names)) + le32(16) + le32(16 + len(names))
    out += names
    for path in pages:
        text = path.encode("latin-1") + b"\0"
        out += le32(0x024D5446) + le32(8 + len(text)) + text
        out += le32(0x02504E45) + le32(8)
    out += le32(0x02444E45) + le32(8)
    return bytes(out)


def main():
    samples, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    letter = open(os.path.join(samples, "inkscape_letter.emf"), "rb").read()
    lineart = open(os.path.join(samples, "inkscape_lineart.emf"), "rb").read()
    dm = recorded_devmode()
    dmw = widen_devmode(dm)
    for system, name in ((0, "nt4"), (1, "win2000"), (2, "xp")):
        nt4 = system == 0
        shadow = shadow_file(nt4, "Office Printer", "Report.docx", 2, dmw)
        spool = emf_spool_file(nt4, "Report.docx", [letter, lineart],
                               with_orientation(dmw, 2))
        blob = bytes([system]) + le32(len(shadow)) + shadow + spool
        open(os.path.join(out_dir, name + "_two_pages"), "wb").write(blob)
    files = ["C:\\WINDOWS\\TEMP\\~EMF0001.TMP", "C:\\WINDOWS\\TEMP\\~EMF0002.TMP"]
    for system, name in ((3, "win98_names_in_file"), (4, "win98_names_from_spooler")):
        spool = spool_9x(dm, files, "Report.docx")
        blob = bytes([system]) + le32(len(lineart)) + lineart + spool
        open(os.path.join(out_dir, name), "wb").write(blob)
    hostile = open(os.path.join(HERE, "..", "gdi", "corpus", "emf", "font_width_huge_turned.emf"),
                   "rb").read()
    shadow = shadow_file(False, "Office Printer", "Report.docx", 2, dmw)
    spool = emf_spool_file(False, "Report.docx", [hostile, hostile], with_orientation(dmw, 2))
    blob = bytes([2]) + le32(len(shadow)) + shadow + spool
    open(os.path.join(out_dir, "xp_font_width_huge"), "wb").write(blob)
    spool = spool_9x(dm, files[:1], "Report.docx")
    blob = bytes([3]) + le32(len(hostile)) + hostile + spool
    open(os.path.join(out_dir, "win98_font_width_huge"), "wb").write(blob)


if __name__ == "__main__":
    main()
