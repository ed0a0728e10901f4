#!/usr/bin/python3
"""Makes the frame-true reference rendering of an EMF with LibreOffice.

A bare EMF converted to PNG lands shrunk on a default page, so the picture is
wrapped in a one-page drawing whose page is exactly the EMF's frame, without
margins, and that drawing is exported at the pixel size emfrender gives the
frame at the same resolution.

usage: reference.py INPUT.emf OUTPUT.png [DPI]   (needs soffice; HOME writable)
"""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

def read_png(path):
    """Decodes an 8-bit RGB or RGBA PNG into rows of (r, g, b) over white."""
    d = open(path, 'rb').read()
    pos, idat, w = 8, b'', 0
    while pos < len(d):
        n, t = struct.unpack_from('>I4s', d, pos)
        body = d[pos + 8:pos + 8 + n]
        if t == b'IHDR':
            w, h, depth, ctype = struct.unpack_from('>IIBB', body)
            assert depth == 8 and ctype in (2, 6)
            bpp = 3 if ctype == 2 else 4
        elif t == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        px = []
        for x in range(w):
            r, g, bl = line[x * bpp:x * bpp + 3]
            al = line[x * bpp + 3] if bpp == 4 else 255
            px.append(tuple((v * al + 255 * (255 - al)) // 255 for v in (r, g, bl)))
        rows.append(px)
    return w, h, rows

def write_png(path, w, h, rows):
    raw = b''.join(b'\x00' + bytes(v for p in row for v in p) for row in rows)
    def chunk(t, body):
        return struct.pack('>I', len(body)) + t + body + struct.pack('>I', zlib.crc32(t + body) & 0xffffffff)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
                           chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def plain_records(data):
    """The EMF without its EMF+ comment records: the plain records are the
    picture that GDI draws, and LibreOffice would otherwise draw the EMF+ ones."""
    hsize = struct.unpack_from('<I', data, 4)[0]
    out, off, count = bytearray(data[:hsize]), hsize, 1
    while off + 8 <= len(data):
        rtype, size = struct.unpack_from('<II', data, off)
        if size < 8 or off + size > len(data):
            break
        if not (rtype == 70 and size >= 16 and data[off + 12:off + 16] == b'EMF+'):
            out += data[off:off + size]
            count += 1
        off += size
        if rtype == 14:
            break
    struct.pack_into('<II', out, 48, len(out), count)
    return bytes(out)

def main():
    src, out = sys.argv[1], sys.argv[2]
    dpi = int(sys.argv[3]) if len(sys.argv) > 3 else 150
    data = plain_records(open(src, 'rb').read())
    left, top, right, bottom = struct.unpack_from('<4i', data, 24)
    wmm = (right - left + 1) / 100.0
    hmm = (bottom - top + 1) / 100.0
    wpx = round(wmm * dpi / 25.4)
    hpx = round(hmm * dpi / 25.4)
    b64 = base64.b64encode(data).decode()
    doc = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:margin-top="0mm" fo:margin-bottom="0mm" fo:margin-left="0mm"
    fo:margin-right="0mm" fo:page-width="{wmm}mm" fo:page-height="{hmm}mm"/>
  </style:page-layout>
  <style:style style:name="gr1" style:family="graphic">
   <style:graphic-properties draw:stroke="none" draw:fill="none"/>
  </style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body><office:drawing>
  <draw:page draw:name="page1" draw:master-page-name="Default">
   <draw:frame draw:style-name="gr1" svg:x="0mm" svg:y="0mm" svg:width="{wmm}mm" svg:height="{hmm}mm">
    <draw:image><office:binary-data>{b64}</office:binary-data></draw:image>
   </draw:frame>
  </draw:page>
 </office:drawing></office:body>
</office:document>
'''
    tmp = tempfile.mkdtemp()
    try:
        fodg = os.path.join(tmp, 'page.fodg')
        open(fodg, 'w').write(doc)
        # The page keeps Draw's default size (A4, no margins): exported at the
        # resolution, the picture is the top-left corner.
        pw = round(max(210.0, wmm) * dpi / 25.4)
        ph = round(max(297.0, hmm) * dpi / 25.4)
        opts = json.dumps({'PixelWidth': {'type': 'long', 'value': str(pw)},
                           'PixelHeight': {'type': 'long', 'value': str(ph)}})
        subprocess.run(['soffice', '--headless', '--convert-to', 'png:draw_png_Export:' + opts,
                        '--outdir', tmp, fodg], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        w, h, rows = read_png(os.path.join(tmp, 'page.png'))
        write_png(out, wpx, hpx, [r[:wpx] for r in rows[:hpx]])
    finally:
        shutil.rmtree(tmp)

if __name__ == '__main__':
    main()
