#!/usr/bin/python3
"""Writes the resource library's description (R4KTRCA6.json) and draws its
pictures (pictures/*.png).

    /usr/bin/python3 make_resources.py

Inputs: strings.json (texts by string id) and the tables below. The output is
committed; run this again after changing either. Every picture is drawn here
from simple shapes: nothing is copied from anywhere."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "rescomp", "scripts"))
from pngfile import write_png  # noqa: E402

# ---- Pictures -----------------------------------------------------------------
# The colour every preview picture leaves transparent: the colour of bitmap 2530.
KEY = (0, 128, 128)
WHITE, BLACK = (255, 255, 255), (0, 0, 0)
DARK, MID, LIGHT = (64, 64, 64), (128, 128, 128), (192, 192, 192)
BLUE, RED, GREEN, ORANGE = (40, 80, 200), (200, 40, 40), (40, 150, 60), (230, 140, 20)
CLEAR = (0, 0, 0, 0)


def gray(c):
    if (len(c) == 4 and c[3] == 0) or c == KEY:  # the transparent colour stays
        return c
    v = (c[0] * 30 + c[1] * 59 + c[2] * 11) // 100
    return (v, v, v) + tuple(c[3:])


class Canvas:
    def __init__(self, w, h, bg):
        self.w, self.h = w, h
        self.px = [[bg] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):  # filled, inclusive
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c, width=1):
        for i in range(width):
            self.line(x0 + i, y0 + i, x1 - i, y0 + i, c)
            self.line(x0 + i, y1 - i, x1 - i, y1 - i, c)
            self.line(x0 + i, y0 + i, x0 + i, y1 - i, c)
            self.line(x1 - i, y0 + i, x1 - i, y1 - i, c)

    def line(self, x0, y0, x1, y1, c, dash=0):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err, n = dx + dy, 0
        while True:
            if not dash or (n // dash) % 2 == 0:
                self.put(x0, y0, c)
            n += 1
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def map(self, f):
        self.px = [[f(p) for p in row] for row in self.px]

    def save(self, name):
        write_png(os.path.join(HERE, "pictures", name), self.w, self.h, lambda x, y: self.px[y][x])
        return "pictures/" + name


FRAME = {"P": (116, 158), "L": (162, 108)}
INSET = 20  # the preview shows the content at the frame's size less this
CONTENT = {o: (w - INSET, h - INSET) for o, (w, h) in FRAME.items()}


def paper(c, x0, y0, x1, y1):
    c.rect(x0 + 2, y0 + 2, x1 + 2, y1 + 2, MID)  # shadow
    c.rect(x0, y0, x1, y1, WHITE)
    c.frame(x0, y0, x1, y1, DARK)


def page_content(c, x0, y0, x1, y1, colour=True):
    """A small printed page: a heading, lines of text and a picture."""
    w, h = x1 - x0 + 1, y1 - y0 + 1
    c.rect(x0, y0, x1, y1, WHITE)
    c.frame(x0, y0, x1, y1, MID)
    m = max(1, w // 10)
    c.rect(x0 + m, y0 + m, x0 + m + w // 2, y0 + m + max(1, h // 24), BLUE if colour else DARK)
    y = y0 + m + max(2, h // 10)
    while y < y0 + h * 55 // 100:
        c.line(x0 + m, y, x1 - m, y, LIGHT if w < 40 else MID)
        y += max(2, h // 14)
    c.rect(x0 + m, y0 + h * 62 // 100, x0 + w // 2, y1 - m, GREEN if colour else MID)
    c.disc(x0 + w * 3 // 4, y0 + h * 75 // 100, max(1, min(w, h) // 9), RED if colour else DARK)


def draw_frame(o, poster=None):
    w, h = FRAME[o]
    c = Canvas(w, h, KEY)
    paper(c, 3, 3, w - 6, h - 6)
    if poster:
        cols, rows = poster
        for k in range(1, cols):
            x = 3 + (w - 9) * k // cols
            c.line(x, 4, x, h - 7, BLUE, dash=3)
        for k in range(1, rows):
            y = 3 + (h - 9) * k // rows
            c.line(4, y, w - 7, y, BLUE, dash=3)
    return c


def draw_nup(o, n):
    w, h = CONTENT[o]
    c = Canvas(w, h, KEY)
    grids = {1: (1, 1), 2: (2, 1), 4: (2, 2), 6: (3, 2), 8: (4, 2), 9: (3, 3), 16: (4, 4)}
    cols, rows = grids[n]
    if o == "P" and cols != rows:
        cols, rows = rows, cols
    cw, ch = w // cols, h // rows
    for r in range(rows):
        for k in range(cols):
            page_content(c, k * cw + 1, r * ch + 1, (k + 1) * cw - 2, (r + 1) * ch - 2)
    return c


def draw_order(o, order, two):
    """Arrows through the cells in the page order: 0 across then down, 1 the
    other way across, 2 down then across, 3 the other way down."""
    w, h = CONTENT[o]
    c = Canvas(w, h, KEY)
    cols, rows = (2, 1) if two else (2, 2)
    if two and o == "P":
        cols, rows = 1, 2
    cells = []
    for r in range(rows):
        for k in range(cols):
            cells.append((k, r))
    if order in (2, 3):
        cells.sort(key=lambda p: (p[0], p[1]))
    if order in (1, 3):
        cells = [(cols - 1 - k, r) for k, r in cells] if order == 1 else [(k, rows - 1 - r) for k, r in cells]
    pts = [(w * (2 * k + 1) // (2 * cols), h * (2 * r + 1) // (2 * rows)) for k, r in cells]
    for a, b in zip(pts, pts[1:]):
        c.line(a[0], a[1], b[0], b[1], RED)
        c.line(a[0], a[1] + 1, b[0], b[1] + 1, RED)
    x, y = pts[-1]
    c.disc(x, y, 3, RED)
    return c


def draw_duplex(o):
    w, h = FRAME[o]
    c = Canvas(w, h, KEY)
    # A folded corner at the top right: the sheet is printed on both sides.
    for i in range(14):
        c.line(w - 20 + i, 3, w - 6, 17 - i, BLUE if i % 2 else ORANGE)
    return c


STAPLE_AT = {1: "topleft", 2: "topright", 3: "left2", 4: "top2", 5: "right2", 6: "saddle"}


def draw_staple(o, where):
    w, h = FRAME[o]
    c = Canvas(w, h, KEY)
    L, T, R, B = 3, 3, w - 6, h - 6
    s = 8
    if where == "topleft":
        c.line(L + 5, T + 11, L + 11, T + 5, DARK)
    elif where == "topright":
        c.line(R - 11, T + 5, R - 5, T + 11, DARK)
    elif where == "left2":
        for y in ((T + B) // 3, 2 * (T + B) // 3):
            c.line(L + 6, y - s // 2, L + 6, y + s // 2, DARK)
    elif where == "right2":
        for y in ((T + B) // 3, 2 * (T + B) // 3):
            c.line(R - 6, y - s // 2, R - 6, y + s // 2, DARK)
    elif where == "top2":
        for x in ((L + R) // 3, 2 * (L + R) // 3):
            c.line(x - s // 2, T + 6, x + s // 2, T + 6, DARK)
    else:
        mx = (L + R) // 2
        for y in ((T + B) // 3, 2 * (T + B) // 3):
            c.line(mx, y - s // 2, mx, y + s // 2, DARK)
    return c


def draw_punch(o, holes, edge):
    w, h = FRAME[o]
    c = Canvas(w, h, KEY)
    L, T, R, B = 3, 3, w - 6, h - 6
    for k in range(holes):
        if edge == "top":
            c.disc(L + (R - L) * (k + 1) // (holes + 1), T + 8, 2.5, DARK)
        else:
            x = L + 8 if edge == "left" else R - 8
            c.disc(x, T + (B - T) * (k + 1) // (holes + 1), 2.5, DARK)
    return c


def draw_page(w, h):
    c = Canvas(w, h, KEY)
    page_content(c, 1, 1, w - 2, h - 2)
    return c


def draw_arrow(w, h):
    c = Canvas(w, h, KEY)
    mx = w // 2
    for y in range(0, h // 3):
        half = y * (w // 2 - 2) // (h // 3)
        c.line(mx - half, y + 2, mx + half, y + 2, BLUE)
    c.rect(mx - w // 6, h // 3 + 2, mx + w // 6, h - 3, BLUE)
    return c


def draw_background(w, h, panel):
    c = Canvas(w, h, (236, 233, 216))
    for y in range(h):
        v = 236 - y * 24 // h
        c.line(0, y, w - 1, y, (v, v - 3, v - 20))
    c.rect(panel[0], panel[1], panel[2], panel[3], (250, 250, 246))
    c.frame(panel[0], panel[1], panel[2], panel[3], (160, 160, 150))
    return c


def draw_device_frame(w, h):
    c = Canvas(w, h, WHITE)
    c.frame(0, 0, w - 1, h - 1, MID, 2)
    for y in range(h - 30, h - 4):
        c.line(4, y, w - 5, y, (226, 230, 236))
    return c


def draw_logo(w, h):
    c = Canvas(w, h, WHITE)
    for y in range(h):
        for x in range(w):
            c.px[y][x] = (40 + (x * 6 // w) * 10, 70 + (y * 8 // h) * 10, 150 + ((x + y) * 4 // (w + h)) * 20)
    # A stylised printer: body, paper tray and a sheet coming out.
    c.rect(60, 110, 228, 190, (230, 230, 235))
    c.frame(60, 110, 228, 190, DARK, 2)
    c.rect(90, 60, 198, 112, WHITE)
    c.frame(90, 60, 198, 112, MID)
    for y in range(70, 105, 8):
        c.line(100, y, 188, y, LIGHT)
    c.rect(80, 190, 208, 205, (200, 200, 205))
    c.disc(205, 130, 5, GREEN)
    return c


def draw_check_picture(w, h, fit):
    c = Canvas(w, h, KEY)
    page_content(c, 4, 4, w - 5, h - 5)
    if fit:
        for d in range(6):
            c.line(2 + d, 2, 2 + d, 8, RED)
            c.line(w - 3 - d, h - 3, w - 3 - d, h - 9, RED)
    return c


def draw_cross(w, h):
    c = Canvas(w, h, KEY)
    for t in range(-3, 4):
        c.line(6 + t, 6, w - 7 + t, h - 7, RED)
        c.line(w - 7 + t, 6, 6 + t, h - 7, RED)
    return c


def zoom_size(o, step):
    # Page pictures grow with the zoom step from the 25 % page to the 350 % page.
    if o == "P":
        return 622 * step // 700, 916 * step // 700
    return 944 * step // 700, 566 * step // 700


def bitmaps():
    """(id, canvas, bits) for all 123 bitmaps."""
    out = []
    add = lambda i, c, bits=4: out.append((i, c, bits))  # noqa: E731

    def variants(base, gray_id, land, land_gray, draw):
        add(base, draw("P"))
        if gray_id:
            g = draw("P")
            g.map(gray)
            add(gray_id, g)
        add(land, draw("L"))
        if land_gray:
            g = draw("L")
            g.map(gray)
            add(land_gray, g)

    add(2500, draw_arrow(38, 63))
    add(2510, draw_background(260, 374, (14, 50, 240, 230)), 8)
    add(2511, draw_background(260, 338, (14, 50, 240, 230)), 8)
    add(2512, draw_device_frame(215, 227), 8)
    add(2521, draw_logo(289, 254), 8)
    add(2530, Canvas(8, 8, KEY))
    variants(2541, 0, 2540, 0, draw_duplex)
    variants(2551, 0, 2550, 0, draw_frame)
    for k, n in enumerate([1, 2, 4, 6, 8, 9, 16]):
        b = 2560 + 4 * k
        variants(b + 2, b + 3, b, b + 1, lambda o, n=n: draw_nup(o, n))
    variants(2600, 0, 2602, 0, lambda o: draw_order(o, 0, True))
    variants(2601, 0, 2603, 0, lambda o: draw_order(o, 3, True))
    for base, order in zip((2604, 2605, 2606, 2607), (0, 1, 3, 2)):
        variants(base, 0, base + 4, 0, lambda o, order=order: draw_order(o, order, False))
    add(2620, draw_check_picture(36, 48, False))
    add(2621, draw_check_picture(36, 48, True))
    for base, gray_id, land, land_gray, grid in ((2630, 2631, 2632, 2633, (1, 2)), (2636, 2637, 2634, 2635, (2, 2)),
                                                 (2640, 2641, 2638, 2639, (3, 3)), (2644, 2645, 2642, 2643, (4, 4))):
        variants(base, gray_id, land, land_gray, lambda o, grid=grid: draw_frame(o, grid if o == "P" else grid[::-1]))
    for k, step in enumerate([25, 50, 75, 150, 250, 350]):
        b = 2651 + 4 * k
        variants(b + 2, b + 3, b, b + 1, lambda o, step=step: draw_page(*zoom_size(o, step)))
    add(2680, draw_cross(48, 48))
    for n, where in STAPLE_AT.items():
        base = {1: 2801, 2: 2805, 3: 2803, 4: 2807, 5: 2809, 6: 2811}[n]
        variants(base, 0, base - 1, 0, lambda o, where=where: draw_staple(o, where))
    for holes, ids in ((2, (2858, 2852, 2864)), (3, (2860, 2854, 2866)), (4, (2862, 2856, 2868))):
        for base, edge in zip(ids, ("top", "left", "right")):
            variants(base, 0, base - 1, 0, lambda o, holes=holes, edge=edge: draw_punch(o, holes, edge))
    return out


# ---- Icons ------------------------------------------------------------------
ICON_IDS = (list(range(2100, 2106)) + list(range(2110, 2120)) + list(range(2130, 2135)) +
            [2150, 2151, 2152, 2155, 2156, 2157, 2160, 2161, 2162, 2163, 2164, 2165, 2166, 2167, 2170, 2171,
             2172, 2173, 2174] +
            [2180, 2181, 2190, 2191] + list(range(2200, 2206)) + list(range(2210, 2219)) + [2230, 2231] +
            list(range(2240, 2249)) + [2250, 2251] + list(range(2261, 2266)) + [2270, 2271] +
            list(range(2273, 2297)) + list(range(2300, 2308)) + list(range(2320, 2330)) + list(range(2340, 2346)))

DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
          "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"]


def draw_icon(i):
    size = 48 if 2200 <= i <= 2205 else 32
    hue = [(40, 90, 190), (30, 140, 80), (190, 90, 30), (140, 50, 150), (30, 130, 150), (170, 40, 60)]
    body = hue[(i // 10) % len(hue)]
    c = Canvas(size, size, CLEAR)
    r = size // 2 - 2
    # A rounded sheet with the last two digits of the id on it.
    for y in range(2, size - 2):
        for x in range(4, size - 4):
            corner = min(x - 4, size - 5 - x) < 3 and min(y - 2, size - 3 - y) < 3
            if not corner:
                c.put(x, y, WHITE + (255,))
    c.frame(4, 2, size - 5, size - 3, body + (255,), 2)
    scale = 2 if size == 32 else 3
    text = "%02d" % (i % 100)
    x0 = size // 2 - (len(text) * 4 * scale) // 2 + scale // 2
    for k, d in enumerate(text):
        bits = DIGITS[int(d)]
        for j, b in enumerate(bits):
            if b == "1":
                x, y = x0 + k * 4 * scale + (j % 3) * scale, size // 2 - 5 * scale // 2 + (j // 3) * scale
                c.rect(x, y, x + scale - 1, y + scale - 1, body + (255,))
    del r
    return c


def draw_cursor():
    c = Canvas(32, 32, CLEAR)
    # A pointing arrow, black outline filled white, its tip at (0, 0).
    for y in range(0, 20):
        for x in range(0, y // 2 + 1):
            c.put(x, y, WHITE + (255,))
    for y in range(0, 20):
        c.put(0, y, BLACK + (255,))
        c.put(y // 2 + 1, y, BLACK + (255,))
    c.line(0, 19, 10, 19, BLACK + (255,))
    c.rect(4, 20, 6, 27, BLACK + (255,))
    return c


# ---- Dialogs -----------------------------------------------------------------
DIALOGS = [  # id, caption, cx, cy, kind: "doc" document page, "page" other page, "dlg" dialog
    (100, "Basic", 456, 266, "doc"), (150, "Output", 456, 266, "doc"), (200, "Quality", 456, 266, "doc"),
    (250, "Job Type", 456, 266, "doc"), (300, "Device", 388, 266, "page"), (350, "Font", 212, 109, "dlg"),
    (366, "Edit Substitution Table", 338, 189, "dlg"), (400, "Overlay", 400, 237, "dlg"),
    (450, "Watermark", 392, 270, "dlg"), (500, "Output Options", 203, 114, "dlg"),
    (550, "Profile", 456, 266, "doc"), (600, "Input Profile Name", 252, 141, "dlg"),
    (650, "Booklet", 408, 241, "dlg"), (700, "Fit to Output Paper Size", 408, 241, "dlg"),
    (750, "Pages per Sheet", 408, 241, "dlg"), (800, "Poster", 408, 241, "dlg"), (850, "Zoom", 408, 241, "dlg"),
    (900, "Support", 456, 266, "page"), (950, "Effects", 456, 266, "doc"), (1000, "Custom Paper", 184, 129, "dlg"),
    (1050, "Custom Paper", 199, 152, "dlg"), (1100, "Duplex Options", 187, 72, "dlg"),
    (1150, "Cover Page", 252, 218, "dlg"), (1200, "Form / Tray", 336, 194, "page"),
    (1250, "Input Job Information", 270, 93, "dlg"), (1300, "Print", 140, 37, "dlg"),
    (1350, "JobType", 136, 65, "dlg"), (1360, "Input Dept. ID", 139, 62, "dlg"),
    (1370, "Input Job Type", 226, 123, "dlg"),
]
FONT = {"size": 8, "face": "MS Shell Dlg"}


def dialog(did, caption, cx, cy, kind):
    d = {"id": did, "caption": caption, "cx": cx, "cy": cy, "font": FONT}
    controls = []
    if kind == "dlg":
        d["style"] = ["DS_MODALFRAME", "DS_3DLOOK", "WS_POPUP", "WS_CAPTION", "WS_SYSMENU"]
        bw = min(50, (cx - 28) // 3)
        for n, (cid, text) in enumerate(((1, "OK"), (2, "Cancel"), (23, "Help"))):
            style = ["WS_TABSTOP", "BS_DEFPUSHBUTTON" if cid == 1 else "BS_PUSHBUTTON"]
            controls.append({"id": cid, "class": "BUTTON", "text": text, "x": cx - 3 * (bw + 7) + n * (bw + 7),
                             "y": cy - 21, "cx": bw, "cy": 14, "style": style})
    else:
        d["style"] = ["DS_3DLOOK", "DS_CONTROL", "WS_CHILD", "WS_CAPTION"]
    if kind == "doc":
        controls.append({"id": 140, "class": "STATIC", "text": "", "x": 7, "y": 7, "cx": 173, "cy": 222})
        controls.append({"id": 141, "class": "BUTTON", "text": "&Printer Status...", "x": 7, "y": 235,
                         "cx": 80, "cy": 14, "style": ["WS_TABSTOP"]})
    if did == 900:
        texts = ("Click to open the web page showing the printer status.",
                 "Click to view the Tollevarn Driver Download web page.",
                 "Click to display your support contacts.")
        for n, text in enumerate(texts):
            controls.append({"id": 918 + n, "class": "STATIC", "text": text, "x": 300, "y": 150 + 30 * n,
                             "cx": 150, "cy": 24})
    if did == 1300:
        controls.append({"id": 1310, "class": "STATIC", "text": {"ordinal": 2100}, "x": 7, "y": 4, "cx": 20,
                         "cy": 20, "style": "SS_ICON"})
        controls.append({"id": 1311, "class": "STATIC", "x": 30, "y": 2, "cx": 105, "cy": 12,
                         "text": "Canceling the printing job.\nPlease wait for a while."})
    if did in PROMPT_CONTROLS:
        controls = prompt_dialog(did, controls)
    if did in OUTPUT_CONTROLS:
        controls = OUTPUT_CONTROLS[did] + controls
    if did in BASIC_CONTROLS:
        controls = BASIC_CONTROLS[did] + controls
    if did in EFFECTS_CONTROLS:
        controls = EFFECTS_CONTROLS[did] + controls
    if did in PROFILE_CONTROLS:
        controls = PROFILE_CONTROLS[did] + controls
        if did == 600:
            for c in controls:
                if c["id"] == 23:
                    c["style"] = c["style"] + HIDDEN
    if did in FORM_TRAY_CONTROLS:
        controls = FORM_TRAY_CONTROLS[did] + controls
    if did in DEVICE_JOBTYPE_CONTROLS:
        controls = DEVICE_JOBTYPE_CONTROLS[did] + controls
    if controls:
        d["controls"] = controls
    return d


# The print-time prompts: their labels and edits, Help hidden in all four (none
# of them handles it) and Cancel disabled where OK is the only way out.
EDIT = ["WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL"]


def _static(cid, text, x, y, cx, cy, extra=()):
    return {"id": cid, "class": "STATIC", "text": text, "x": x, "y": y, "cx": cx, "cy": cy,
            "style": list(extra) or ["SS_LEFT"]}


def _edit(cid, x, y, cx, extra=()):
    return {"id": cid, "class": "EDIT", "text": "", "x": x, "y": y, "cx": cx, "cy": 12,
            "style": EDIT + list(extra)}


def _group(cid, text, x, y, cx, cy, extra=()):
    return {"id": cid, "class": "BUTTON", "text": text, "x": x, "y": y, "cx": cx, "cy": cy,
            "style": ["BS_GROUPBOX"] + list(extra)}


HIDDEN = ["NOT WS_VISIBLE"]
PROMPT_CONTROLS = {
    1250: [_static(276, "&User Name :", 7, 10, 60, 8), _edit(277, 70, 8, 193),
           _static(278, "&Job Name :", 7, 30, 60, 8), _edit(279, 70, 28, 193)],
    1350: [_static(1351, "&UserID :", 7, 4, 60, 16), _edit(1352, 70, 6, 59),
           _static(1353, "&Password :", 7, 25, 60, 8), _edit(1354, 70, 23, 59, ["ES_PASSWORD"])],
    1360: [_static(1361, "Dept. &ID :", 7, 14, 50, 8), _edit(1362, 60, 12, 72)],
    1370: [_group(1371, "Job Type", 7, 3, 212, 40),
           _static(1372, "User &ID :", 14, 15, 72, 8), _edit(1374, 90, 13, 122),
           _static(1373, "&Password :", 14, 29, 72, 8), _edit(1375, 90, 27, 122, ["ES_PASSWORD"]),
           _group(1381, "Department Code", 7, 45, 212, 26),
           _static(1382, "Dept. &ID :", 14, 57, 72, 8), _edit(1383, 90, 55, 122),
           _group(1376, "Job Information", 7, 73, 212, 26, HIDDEN),
           _static(1377, "User &Name :", 14, 85, 40, 8, ["SS_LEFT"] + HIDDEN),
           _edit(1379, 56, 83, 55, HIDDEN),
           _static(1378, "&Job Name :", 116, 85, 35, 8, ["SS_LEFT"] + HIDDEN),
           _edit(1380, 152, 83, 60, HIDDEN)],
}
CANCEL_DISABLED = (1250, 1360)


# The Output and Quality pages, Output Options, and the font and layout dialogs.
ICON_COMBO = ["WS_TABSTOP", "CBS_DROPDOWNLIST", 0x10, 0x200]  # owner-drawn fixed, strings
DROPDOWN = ["WS_TABSTOP", "CBS_DROPDOWNLIST"]
CHECK = ["WS_TABSTOP", "BS_AUTOCHECKBOX"]
PUSH = ["WS_TABSTOP", "BS_PUSHBUTTON"]
SPIN = [0x2, 0x4, 0x20, 0x80]  # set the buddy's integer, right of it, arrow keys, no thousands
TRACKBAR = ["WS_TABSTOP", 0x1]  # ticks of their own


def _ctl(cid, cls, text, x, y, cx, cy, style):
    return {"id": cid, "class": cls, "text": text, "x": x, "y": y, "cx": cx, "cy": cy, "style": list(style)}


RADIO_ICON = ["WS_TABSTOP", "BS_AUTORADIOBUTTON", 0x1000, 0x40]  # push-like, with an icon


def _layout_shared():
    return [_ctl(424, "STATIC", "", 7, 7, 173, 190, ["SS_LEFT"]),
            _static(674, "Source Paper Size :", 190, 8, 76, 8, ["SS_LEFT"] + HIDDEN),
            _ctl(675, "EDIT", "", 270, 6, 130, 12, EDIT + ["ES_READONLY"] + HIDDEN),
            _static(672, "O&utput Paper Size :", 190, 26, 76, 8),
            _ctl(673, "COMBOBOX", "", 270, 24, 130, 120, DROPDOWN)]


def _label_combo(label_id, combo_id, text, y, style=None):
    return [_static(label_id, text, 196, y + 4, 72, 8),
            _ctl(combo_id, "COMBOBOX", "", 270, y, 170, 120, style or ICON_COMBO)]


def _slider_group(group_id, slider_id, lighter_id, darker_id, text, y):
    return [_group(group_id, text, 196, y, 244, 31),
            _ctl(slider_id, "msctls_trackbar32", "", 204, y + 9, 228, 12, TRACKBAR),
            _static(lighter_id, "Lighter", 204, y + 21, 60, 8),
            _static(darker_id, "Darker", 372, y + 21, 60, 8, ["SS_RIGHT"])]


OUTPUT_CONTROLS = {
    150: [_group(161, "&Copies", 188, 4, 260, 34),
          _ctl(162, "EDIT", "", 196, 17, 30, 12, EDIT + [0x2000]),
          _ctl(163, "msctls_updown32", "", 226, 17, 10, 12, SPIN),
          _static(164, "( 1 - 999)", 240, 19, 60, 8),
          _ctl(165, "BUTTON", "Collat&e", 320, 18, 80, 10, CHECK)] +
         _label_combo(166, 167, "&Sort Method :", 44) + _label_combo(168, 169, "&Output Tray :", 74) +
         _label_combo(170, 171, "S&taple :", 104) + _label_combo(172, 173, "P&unch :", 134) +
         [_ctl(174, "BUTTON", "&Mirror Image Printing", 196, 164, 160, 10, CHECK),
          _ctl(175, "BUTTON", "&Reverse Page Order", 196, 178, 160, 10, CHECK),
          _ctl(176, "BUTTON", "Output Optio&ns...", 368, 235, 80, 14, PUSH)],
    200: _label_combo(211, 212, "&Color Mode :", 8) +
         _label_combo(213, 214, "Color &Management :", 34, DROPDOWN) +
         [_ctl(215, "BUTTON", "&Detail...", 370, 50, 70, 14, PUSH),
          _static(234, "", 196, 68, 244, 2, [0x10]),  # etched line
          ] +
         _label_combo(216, 217, "&Resolution :", 74) + _label_combo(235, 236, "&Quality :", 74) +
         _label_combo(222, 223, "&Graphics Mode :", 100) + _label_combo(224, 225, "&Halftone :", 126) +
         _slider_group(230, 231, 232, 233, "&Contrast", 150) +
         _slider_group(226, 227, 228, 229, "&Density", 188) +
         [_ctl(218, "BUTTON", "&Toner Save", 196, 226, 160, 10, CHECK),
          _ctl(219, "BUTTON", "Print All Text as Blac&k", 196, 238, 160, 10, CHECK),
          _ctl(220, "BUTTON", "&Image Reduction", 196, 250, 160, 10, CHECK),
          _ctl(237, "BUTTON", "Print Fine Pattern&s", 196, 262, 160, 10, CHECK),
          _ctl(221, "BUTTON", "&Font...", 368, 235, 80, 14, PUSH)],
    500: [_static(511, "&Copy Controlled by :", 7, 9, 80, 8),
          _ctl(512, "COMBOBOX", "", 90, 7, 106, 60, DROPDOWN),
          _ctl(513, "BUTTON", "Check Printer &Status Prior to Printing", 7, 28, 189, 10, CHECK),
          _ctl(514, "BUTTON", "Print &Blank Pages", 7, 44, 189, 10, CHECK),
          _ctl(515, "BUTTON", "&Metafile Spooling", 7, 60, 189, 10, CHECK)],
    350: [_group(361, "&True Type Fonts", 7, 4, 198, 40),
          _ctl(363, "BUTTON", "Download as Outline Font", 14, 15, 180, 10,
               ["WS_TABSTOP", "WS_GROUP", "BS_AUTORADIOBUTTON"]),
          _ctl(362, "BUTTON", "Download as Bitmap Font", 14, 28, 180, 10, ["BS_AUTORADIOBUTTON"]),
          _ctl(364, "BUTTON", "&Use Device Fonts", 7, 50, 100, 10, ["WS_TABSTOP", "WS_GROUP", "BS_AUTOCHECKBOX"]),
          _ctl(365, "BUTTON", "&Font Substitution Table...", 7, 64, 110, 14, PUSH)],
    # The table's list: LBS_NOTIFY 0x1, LBS_USETABSTOPS 0x80, LBS_NOINTEGRALHEIGHT 0x100.
    366: [_static(371, "&TrueType Font", 9, 6, 150, 8), _static(372, "Substitution Font", 170, 6, 150, 8),
          _ctl(367, "LISTBOX", "", 7, 16, 324, 112, ["WS_BORDER", "WS_VSCROLL", "WS_TABSTOP", 0x1, 0x80, 0x100]),
          _static(373, "&Substitution Font :", 7, 137, 76, 8),
          _ctl(368, "COMBOBOX", "", 86, 135, 160, 90, DROPDOWN),
          _ctl(369, "BUTTON", "&Restore Default", 256, 134, 75, 14, PUSH)],
    650: _layout_shared() +
         [_group(661, "&Binding ", 190, 44, 210, 46),
          _ctl(662, "BUTTON", "", 200, 56, 28, 28, RADIO_ICON + ["WS_GROUP"]),
          _ctl(663, "BUTTON", "", 236, 56, 28, 28, RADIO_ICON),
          _static(664, "U&nit :", 190, 100, 76, 8), _ctl(665, "COMBOBOX", "", 270, 98, 130, 80, DROPDOWN),
          _static(666, "&Gutter :", 190, 120, 76, 8), _ctl(667, "EDIT", "", 270, 118, 30, 12, EDIT),
          _ctl(668, "msctls_updown32", "", 300, 118, 10, 12, SPIN[1:]),
          _static(669, "( 0 - 2.0 in. )", 316, 120, 84, 8),
          _static(670, "Style for &Mixed Orientation :", 190, 140, 120, 8),
          _ctl(671, "COMBOBOX", "", 270, 152, 130, 60, DROPDOWN)],
    700: _layout_shared() +
         [_ctl(711, "BUTTON", "&Maintain aspect ratio", 190, 48, 150, 10, CHECK),
          _ctl(712, "STATIC", "", 190, 64, 60, 60, ["SS_BITMAP"])],
    800: _layout_shared() +
         [_group(811, "&Style ", 190, 44, 210, 46)] +
         [_ctl(812 + n, "BUTTON", "", 200 + 34 * n, 56, 28, 28, RADIO_ICON + (["WS_GROUP"] if n == 0 else []))
          for n in range(4)] +
         [_static(816, "&Overlap :", 190, 100, 76, 8), _ctl(817, "EDIT", "", 270, 98, 30, 12, EDIT),
          _ctl(818, "msctls_updown32", "", 300, 98, 10, 12, SPIN[1:]),
          _static(819, "( 0 - 2.0 in. )", 316, 100, 84, 8)],
    850: _layout_shared() +
         [_static(861, "&Zoom :", 190, 48, 76, 8), _ctl(862, "EDIT", "", 270, 46, 24, 12, EDIT + [0x2000]),
          _ctl(863, "msctls_updown32", "", 294, 46, 10, 12, SPIN[1:]),
          _static(874, "(25 - 400 %)", 310, 48, 80, 8),
          _group(864, "&Image Position", 190, 66, 110, 92)] +
         [_ctl(865 + n, "BUTTON", "", 200 + 30 * (n % 3), 78 + 26 * (n // 3), 24, 24,
               RADIO_ICON + (["WS_GROUP"] if n == 0 else [])) for n in range(9)],
}


def prompt_dialog(did, buttons):
    out = []
    for c in buttons:
        c = dict(c, style=list(c["style"]))
        if c["id"] == 23:
            c["style"].append("NOT WS_VISIBLE")
        if c["id"] == 2 and did in CANCEL_DISABLED:
            c["style"].append("WS_DISABLED")
        out.append(c)
    return PROMPT_CONTROLS[did] + out


# ---- Basic page and its dialogs ----------------------------------------------
# Style numbers the compiler has no names for: BS_ICON 0x40, BS_PUSHLIKE
# 0x1000, CBS_OWNERDRAWFIXED 0x10, CBS_HASSTRINGS 0x200, SS_ETCHEDHORZ 0x10,
# UDS_ALIGNRIGHT 0x4, UDS_ARROWKEYS 0x20, LBS_NOTIFY 0x1.
COMBO = ["CBS_DROPDOWNLIST", "WS_TABSTOP"]
ICON_RADIO = ["BS_AUTORADIOBUTTON", 0x1000, 0x40]


def _combo(cid, x, y, cx, extra=()):
    return {"id": cid, "class": "COMBOBOX", "text": "", "x": x, "y": y, "cx": cx, "cy": 120,
            "style": COMBO + list(extra)}


def _button(cid, text, x, y, cx, cy=14, extra=()):
    return {"id": cid, "class": "BUTTON", "text": text, "x": x, "y": y, "cx": cx, "cy": cy,
            "style": ["WS_TABSTOP"] + list(extra)}


def _icon_radios(ids, x, y, cx, cy, step_x, step_y=0, per_row=99):
    out = []
    for n, cid in enumerate(ids):
        style = ICON_RADIO + (["WS_GROUP", "WS_TABSTOP"] if n == 0 else [])
        out.append({"id": cid, "class": "BUTTON", "text": "", "x": x + (n % per_row) * step_x,
                    "y": y + (n // per_row) * step_y, "cx": cx, "cy": cy, "style": style})
    return out


def _etched(cid, x, y, cx, extra=()):
    return {"id": cid, "class": "STATIC", "text": "", "x": x, "y": y, "cx": cx, "cy": 1,
            "style": [0x10] + list(extra)}


BASIC_CONTROLS = {
    100: [_static(111, "Paper Si&ze :", 190, 10, 84, 8), _combo(112, 278, 8, 170),
          {"id": 139, "class": "STATIC", "text": "", "x": 280, "y": 21, "cx": 26, "cy": 35},
          _button(113, "Custo&m Paper...", 378, 23, 70),
          _static(116, "O&utput Paper Size :", 190, 60, 84, 8), _combo(118, 278, 58, 170),
          _static(114, "&Orientation :", 190, 76, 84, 8), _combo(115, 278, 74, 90),
          _static(119, "Media &Type :", 190, 92, 84, 8), _combo(120, 278, 90, 170),
          _static(121, "Paper &Source :", 190, 108, 84, 8), _combo(122, 278, 106, 170),
          _button(123, "&Cover Page...", 378, 121, 70),
          _etched(143, 190, 138, 258),
          _static(124, "&Duplex :", 190, 146, 86, 8),
          _combo(125, 278, 144, 170, [0x10, 0x200]),
          _button(130, "Duplex Optio&n...", 378, 174, 70),
          _static(126, "Duple&x Margin :", 190, 176, 84, 8), _edit(127, 278, 174, 26, [0x2]),
          {"id": 128, "class": "msctls_updown32", "text": "Spin1", "x": 304, "y": 174, "cx": 10, "cy": 12,
           "style": [0x4, 0x20]},
          _static(129, "(0 - 50 mm)", 318, 176, 56, 8),
          _etched(144, 190, 192, 258),
          _static(131, "&Layout Print :", 190, 197, 84, 8), _static(132, "None", 278, 197, 170, 8)]
    + _icon_radios((133, 134, 135, 137, 136, 138), 190, 207, 34, 30, 38)
    + [_etched(145, 190, 240, 180, ["WS_GROUP"]), _button(142, "&Restore All Defaults", 378, 245, 70)],
    750: [_static(777, "Source Paper Size :", 190, 7, 80, 8, ["SS_LEFT"] + HIDDEN),
          _edit(675, 275, 5, 126, ["WS_DISABLED"] + HIDDEN),
          _group(761, "Pages per &Sheet", 190, 20, 211, 78)]
    + _icon_radios(range(762, 768), 200, 32, 30, 28, 36, 32, 3)
    + [_group(768, "Page &Order", 190, 102, 211, 48)]
    + _icon_radios((769, 770, 771, 772), 200, 114, 30, 28, 36)
    # The lists take what their labels leave of the column, so that the
    # longest paper name with its size fits the output list.
    + [_static(773, "Page &Border :", 190, 158, 92, 8), _combo(774, 285, 156, 116),
       _static(775, "Style for &Mixed Orientation :", 190, 176, 92, 8), _combo(776, 285, 174, 116),
       _static(672, "O&utput Paper Size :", 190, 194, 92, 8), _combo(673, 285, 192, 116),
       {"id": 424, "class": "STATIC", "text": "", "x": 7, "y": 7, "cx": 173, "cy": 222}],
    1000: [_static(1011, "&Name :", 7, 9, 40, 8), _edit(1012, 50, 7, 127),
           _group(1013, "Size", 7, 24, 170, 44),
           _static(1014, "&Width :", 14, 37, 34, 8), _edit(1015, 50, 35, 40),
           _static(1016, "3.9-8.5 in.", 95, 37, 78, 8),
           _static(1017, "&Length :", 14, 52, 34, 8), _edit(1018, 50, 50, 40),
           _static(1019, "5.8-14.0 in.", 95, 52, 78, 8),
           {"id": 1020, "class": "BUTTON", "text": "Use Long &Paper   ( over 18 in. )", "x": 7, "y": 72,
            "cx": 170, "cy": 10, "style": ["BS_AUTOCHECKBOX", "WS_TABSTOP"]},
           _group(1021, "&Units", 7, 84, 170, 22),
           {"id": 1022, "class": "BUTTON", "text": "Inches", "x": 14, "y": 94, "cx": 60, "cy": 10,
            "style": ["BS_AUTORADIOBUTTON", "WS_GROUP", "WS_TABSTOP"]},
           {"id": 1023, "class": "BUTTON", "text": "Millimeters", "x": 90, "y": 94, "cx": 70, "cy": 10,
            "style": ["BS_AUTORADIOBUTTON"]}],
    1050: [_static(1061, "&Custom Papers :", 7, 7, 120, 8),
           {"id": 1062, "class": "LISTBOX", "text": "", "x": 7, "y": 18, "cx": 127, "cy": 104,
            "style": ["WS_BORDER", "WS_VSCROLL", "WS_TABSTOP", 0x1]},
           _button(1063, "&New...", 142, 18, 50), _button(1064, "&Edit...", 142, 36, 50),
           _button(1065, "&Delete", 142, 54, 50)],
    1100: [_static(1111, "Duplex &Type :", 7, 9, 60, 8), _combo(1112, 70, 7, 110),
           {"id": 516, "class": "BUTTON", "text": "&Duplex Notice", "x": 7, "y": 28, "cx": 120, "cy": 10,
            "style": ["BS_AUTOCHECKBOX", "WS_TABSTOP"]}],
    1150: [_group(1161, "", 7, 4, 238, 62),
           {"id": 1162, "class": "BUTTON", "text": "&Front Cover", "x": 14, "y": 4, "cx": 60, "cy": 10,
            "style": ["BS_AUTOCHECKBOX", "WS_TABSTOP"]},
           {"id": 1163, "class": "STATIC", "text": {"ordinal": 2190}, "x": 14, "y": 20, "cx": 20, "cy": 20,
            "style": ["SS_ICON"]},
           _static(1164, "&Cover Type :", 44, 20, 70, 8), _combo(1165, 118, 18, 120),
           _static(1166, "&Media Type :", 44, 35, 70, 8), _combo(1167, 118, 33, 120),
           _static(1168, "&Paper Source :", 44, 50, 70, 8), _combo(1169, 118, 48, 120),
           _group(1170, "Other Pages", 7, 70, 238, 44),
           _static(1171, "Media &Type :", 44, 83, 70, 8), _combo(1172, 118, 81, 120),
           _static(1173, "Paper &Source :", 44, 98, 70, 8), _combo(1174, 118, 96, 120),
           _group(1175, "", 7, 118, 238, 72),
           {"id": 1176, "class": "BUTTON", "text": "&Back Cover", "x": 14, "y": 118, "cx": 60, "cy": 10,
            "style": ["BS_AUTOCHECKBOX", "WS_TABSTOP"]},
           _static(1177, "C&over Type :", 44, 134, 70, 8), _combo(1178, 118, 132, 120),
           _static(1179, "M&edia Type :", 44, 149, 70, 8), _combo(1180, 118, 147, 120),
           _static(1181, "P&aper Source :", 44, 164, 70, 8), _combo(1182, 118, 162, 120),
           {"id": 1183, "class": "STATIC", "text": {"ordinal": 2191}, "x": 14, "y": 134, "cx": 20, "cy": 20,
            "style": ["SS_ICON"]}],
}


# The Effects page, the overlay dialog, the watermark editor and the Support
# page: their controls beside the shared ones.
_AUTOCHECK = ["BS_AUTOCHECKBOX", "WS_TABSTOP"]
_RADIO = ["BS_AUTORADIOBUTTON"]
_PUSH = ["BS_PUSHBUTTON", "WS_TABSTOP"]
_LIST = ["WS_BORDER", "WS_VSCROLL", "WS_TABSTOP", 0x1, 0x100]  # LBS_NOTIFY, LBS_NOINTEGRALHEIGHT
_DROPLIST = ["CBS_DROPDOWNLIST", "WS_VSCROLL", "WS_TABSTOP"]
_SPIN = [0x2, 0x4, 0x10, 0x20]  # UDS_SETBUDDYINT, UDS_ALIGNRIGHT, UDS_AUTOBUDDY, UDS_ARROWKEYS


def _ctl(cid, cls, text, x, y, cx, cy, style=()):
    c = {"id": cid, "class": cls, "text": text, "x": x, "y": y, "cx": cx, "cy": cy}
    if style:
        c["style"] = list(style)
    return c


EFFECTS_CONTROLS = {
    950: [_group(961, "", 190, 7, 259, 56), _ctl(962, "BUTTON", "&Watermark", 198, 18, 120, 10, _AUTOCHECK),
          _ctl(963, "STATIC", "", 210, 34, 170, 10, ["SS_LEFT"]),
          _ctl(964, "BUTTON", "&Detail...", 385, 31, 57, 14, _PUSH),
          _group(965, "", 190, 70, 259, 56), _ctl(966, "BUTTON", "&Overlay", 198, 81, 120, 10, _AUTOCHECK),
          _ctl(967, "STATIC", "", 210, 97, 170, 10, ["SS_LEFT"]),
          _ctl(968, "BUTTON", "Detai&l...", 385, 94, 57, 14, _PUSH)],
    400: [_ctl(412, "BUTTON", "Print with Overlay File", 7, 7, 150, 10, _RADIO + ["WS_GROUP", "WS_TABSTOP"]),
          _ctl(413, "BUTTON", "Make Overlay File", 7, 20, 150, 10, _RADIO),
          _static(414, "Overlay &Files :", 7, 36, 150, 8),
          _ctl(415, "LISTBOX", "", 7, 46, 150, 144, _LIST + [0x2]),  # LBS_SORT
          _ctl(416, "BUTTON", "&Delete", 107, 194, 50, 14, _PUSH),
          _static(417, "Overlay &Name :", 165, 36, 113, 8),
          _edit(418, 165, 46, 113),
          _group(419, "Print Options", 165, 30, 113, 78),
          _static(420, "&Pages :", 172, 42, 100, 8),
          _ctl(421, "COMBOBOX", "", 172, 52, 100, 80, _DROPLIST),
          _static(422, "&Layer :", 172, 72, 100, 8),
          _ctl(423, "COMBOBOX", "", 172, 82, 100, 80, _DROPLIST),
          _ctl(424, "STATIC", "", 285, 30, 108, 108, ["SS_LEFT"])],
    450: [_static(460, "&Watermarks :", 7, 7, 110, 8),
          _ctl(461, "LISTBOX", "", 7, 17, 110, 84, _LIST),
          _ctl(462, "BUTTON", "&Delete", 67, 104, 50, 14, _PUSH),
          _ctl(493, "STATIC", "", 7, 124, 100, 108, ["SS_LEFT"]),
          _ctl(494, "SCROLLBAR", "", 107, 124, 10, 108, [0x1]),  # SBS_VERT
          _ctl(495, "SCROLLBAR", "", 7, 232, 100, 10, [0x0]),  # SBS_HORZ
          _ctl(496, "BUTTON", "", 107, 232, 10, 10, _PUSH + [0x40]),  # BS_ICON
          _static(463, "&Name :", 127, 9, 44, 8), _edit(464, 175, 7, 150),
          _ctl(465, "BUTTON", "&Save", 331, 6, 54, 14, _PUSH),
          _static(466, "S&tring :", 127, 25, 44, 8), _edit(467, 175, 23, 210),
          _static(468, "Font :", 127, 41, 44, 8),
          _ctl(469, "STATIC", "", 175, 39, 150, 12, ["SS_LEFT"]),
          _ctl(470, "BUTTON", "Select...", 331, 38, 54, 14, _PUSH),
          _static(471, "Si&ze :", 127, 57, 44, 8), _edit(472, 175, 55, 40, [0x2000]),  # ES_NUMBER
          _ctl(473, "msctls_updown32", "", 215, 55, 10, 12, _SPIN),
          _static(474, "pt", 228, 57, 20, 8),
          _static(475, "&Angle :", 255, 57, 30, 8), _edit(476, 290, 55, 40, [0x2000]),
          _ctl(477, "msctls_updown32", "", 330, 55, 10, 12, _SPIN),
          _static(478, "degree", 343, 57, 40, 8),
          _static(479, "Color :", 127, 73, 44, 8),
          _ctl(480, "STATIC", "", 175, 71, 60, 12, ["SS_LEFT"]),
          _ctl(481, "BUTTON", "Select....", 241, 70, 54, 14, _PUSH),
          _ctl(482, "BUTTON", "&Transparent Text", 127, 90, 120, 10, _AUTOCHECK),
          _ctl(483, "BUTTON", "As &Outline Only", 255, 90, 130, 10, _AUTOCHECK),
          _group(484, "Border", 127, 104, 258, 26),
          _ctl(485, "BUTTON", "None", 135, 115, 70, 10, _RADIO + ["WS_GROUP", "WS_TABSTOP"]),
          _ctl(486, "BUTTON", "Circle", 215, 115, 70, 10, _RADIO),
          _ctl(487, "BUTTON", "Square", 295, 115, 70, 10, _RADIO),
          _static(489, "&Pages :", 127, 140, 44, 8),
          _ctl(490, "COMBOBOX", "", 175, 138, 150, 80, _DROPLIST),
          _static(491, "&Layer :", 127, 158, 44, 8),
          _ctl(492, "COMBOBOX", "", 175, 156, 150, 80, _DROPLIST)],
    900: [_ctl(911, "BUTTON", "", 7, 7, 160, 140, ["BS_OWNERDRAW", "WS_TABSTOP"]),
          _ctl(913, "STATIC", "", 180, 7, 269, 4, ["SS_LEFT"]),
          _ctl(912, "STATIC", "", 180, 11, 269, 40, ["SS_LEFT"]),
          _ctl(914, "EDIT", "", 180, 51, 269, 96,
               ["ES_MULTILINE", "ES_READONLY", "WS_VSCROLL", "WS_BORDER", "WS_TABSTOP"]),
          _ctl(915, "BUTTON", "&Status Web Page...", 175, 157, 120, 14, _PUSH),
          _ctl(916, "BUTTON", "&Driver Download...", 175, 187, 120, 14, _PUSH),
          _ctl(917, "BUTTON", "Support &Contacts...", 175, 217, 120, 14, _PUSH)],
}


# The Profile page and its naming dialog; the dialog's Help stays hidden (it
# has no topic of its own).
_PROFILE_LIST = ["WS_BORDER", "WS_VSCROLL", "WS_TABSTOP", 0x1, 0x100]  # LBS_NOTIFY, NOINTEGRALHEIGHT
# LBS_OWNERDRAWFIXED 0x10, LBS_HASSTRINGS 0x40, LBS_USETABSTOPS 0x80, LBS_NOSEL 0x4000
_DIFFERENCE_LIST = ["WS_BORDER", "WS_VSCROLL", "WS_TABSTOP", 0x10, 0x40, 0x80, 0x100, 0x4000]
PROFILE_CONTROLS = {
    550: [_ctl(561, "STATIC", "Pro&files :", 190, 7, 120, 8, ["SS_LEFT"]),
          _ctl(562, "STATIC", "", 312, 7, 137, 8, ["SS_LEFT"]),
          _ctl(563, "LISTBOX", "", 190, 17, 190, 76, _PROFILE_LIST),
          _ctl(564, "BUTTON", "&Save as ...", 388, 17, 61, 14, ["BS_PUSHBUTTON", "WS_TABSTOP"]),
          _ctl(565, "BUTTON", "&Delete", 388, 35, 61, 14, ["BS_PUSHBUTTON", "WS_TABSTOP"]),
          _ctl(566, "BUTTON", "&Export...", 388, 53, 61, 14, ["BS_PUSHBUTTON", "WS_TABSTOP"]),
          _ctl(567, "BUTTON", "&Import...", 388, 71, 61, 14, ["BS_PUSHBUTTON", "WS_TABSTOP"]),
          _ctl(568, "STATIC", "Differen&t settings from DEFAULT :", 190, 99, 259, 8, ["SS_LEFT"]),
          _ctl(569, "LISTBOX", "", 190, 109, 259, 100, _DIFFERENCE_LIST),
          _ctl(570, "STATIC", "&Comment :", 190, 214, 120, 8, ["SS_LEFT"]),
          _ctl(571, "EDIT", "", 190, 224, 259, 35,
               ["ES_MULTILINE", "ES_READONLY", "WS_VSCROLL", "WS_BORDER", "WS_TABSTOP"])],
    600: [_ctl(611, "STATIC", "&Profile Name :", 7, 9, 60, 8, ["SS_LEFT"]),
          _ctl(612, "EDIT", "", 70, 7, 175, 12, ["WS_BORDER", "WS_TABSTOP", "ES_AUTOHSCROLL"]),
          _ctl(613, "STATIC", "&Comment :", 7, 25, 60, 8, ["SS_LEFT"]),
          _ctl(614, "EDIT", "", 70, 23, 175, 46,
               ["ES_MULTILINE", 0x1000, "WS_VSCROLL", "WS_BORDER", "WS_TABSTOP"]),  # ES_WANTRETURN
          _group(615, "Option", 7, 75, 238, 36),
          _ctl(616, "BUTTON", "&Do not save Paper Size and Orientation", 15, 89, 220, 10,
               ["BS_AUTOCHECKBOX", "WS_TABSTOP"])],
}


# The Form / Tray page: the tray list with its column headers (the list's tab
# stops follow the headers; LBS_NOTIFY, LBS_NOINTEGRALHEIGHT; its rows, a tray
# each, fit without scrolling) and the paper and media choices of the
# selected tray.
FORM_TRAY_CONTROLS = {
    1200: [_group(1211, "Tray A&ssignment", 7, 7, 322, 180),
           _static(1212, "Tray", 16, 22, 88, 8),
           _static(1213, "Paper Size", 108, 22, 108, 8),
           _static(1214, "Media Type", 220, 22, 100, 8),
           _ctl(1215, "LISTBOX", "", 14, 32, 308, 104, ["WS_BORDER", "WS_TABSTOP", 0x1, 0x100]),
           _static(1216, "Paper Si&ze : ", 16, 146, 64, 8),
           _ctl(1217, "COMBOBOX", "", 84, 144, 170, 120, DROPDOWN),
           _static(1218, "Media &Type : ", 16, 164, 64, 8),
           _ctl(1219, "COMBOBOX", "", 84, 162, 170, 120, DROPDOWN)],
}


# The Job Type page and the Device page. Job Type: the five push-like icon
# buttons span 264's left edge to 268's right edge; 287 sits below 272 inside
# group 261 (the page grows the group when it shows the box); both password
# edits hide what is typed. Device: the picture (337, a placeholder the page
# moves onto 336) and eleven label/combo rows in the page's row order.
def _device_row(label_id, combo_id, text, y):
    return [_static(label_id, text, 160, y + 2, 82, 8), _combo(combo_id, 245, y, 136)]


DEVICE_JOBTYPE_CONTROLS = {
    250: [_group(261, "", 190, 4, 259, 92),
          _ctl(262, "BUTTON", "Job &Type", 198, 4, 60, 10, _AUTOCHECK),
          _static(263, "Current Setting: ", 198, 18, 240, 8)]
    + [_ctl(264 + n, "BUTTON", "", 198 + [0, 52, 105, 157, 209][n], 30, 34, 30,
            RADIO_ICON + (["WS_GROUP"] if n == 0 else [])) for n in range(5)]
    + [_static(269, "&User ID :", 198, 68, 60, 8), _edit(270, 262, 66, 100),
       _static(271, "&Password :", 198, 82, 60, 8), _edit(272, 262, 80, 100, ["ES_PASSWORD"]),
       _static(273, "&Password :", 198, 68, 60, 8), _edit(274, 262, 66, 100, ["ES_PASSWORD"]),
       _ctl(287, "BUTTON", "Input whe&n printing", 198, 94, 150, 10, _AUTOCHECK),
       _group(275, "Job Information", 190, 100, 259, 56),
       _static(276, "User &Name :", 198, 114, 60, 8), _edit(277, 262, 112, 120),
       _static(278, "&Job Name :", 198, 128, 60, 8), _edit(279, 262, 126, 180),
       _ctl(280, "BUTTON", "Input &when printing", 198, 142, 150, 10, _AUTOCHECK),
       _group(281, "Department Counter", 190, 160, 259, 28),
       _static(282, "Dept. &ID :", 198, 172, 60, 8), _edit(283, 262, 170, 100),
       _ctl(284, "BUTTON", "Save Dept. ID", 370, 171, 70, 10, _AUTOCHECK),
       _ctl(286, "BUTTON", "Input w&hen printing", 198, 192, 150, 10, _AUTOCHECK),
       _ctl(285, "BUTTON", "&Save Personal Information", 190, 238, 160, 10, _AUTOCHECK)],
    300: [_ctl(336, "STATIC", "", 7, 7, 143, 140, ["SS_LEFT"]),
          _ctl(337, "STATIC", "", 7, 7, 143, 140, ["SS_LEFT"]),
          _ctl(339, "STATIC", "", 7, 150, 143, 8, ["SS_LEFT"]),
          _static(311, "&Paper Trays :", 160, 10, 82, 8),
          _edit(312, 245, 8, 24, [0x2000]),  # ES_NUMBER
          _ctl(313, "msctls_updown32", "", 269, 8, 10, 12, SPIN),
          _static(314, "( 1 - 1 )", 283, 10, 60, 8)]
    + _device_row(315, 316, "&Large Capacity Tray :", 26)
    + _device_row(317, 318, "&Duplex Unit :", 44)
    + _device_row(319, 320, "&HDD Unit :", 62)
    + _device_row(321, 322, "&Memory :", 80)
    + _device_row(323, 324, "&Finisher :", 98)
    + _device_row(325, 326, "P&unch Unit :", 116)
    + _device_row(327, 328, "&Staple Unit :", 134)
    + _device_row(340, 341, "&Inner Tray :", 152)
    + _device_row(329, 330, "Dep&t. Counter :", 170)
    + _device_row(346, 347, "&Change Paper Tray :", 188)
    + [_ctl(331, "BUTTON", "A&uto Configuration", 160, 215, 100, 14, _PUSH),
       _ctl(332, "BUTTON", "&Restore Defaults", 281, 215, 100, 14, _PUSH),
       _ctl(334, "BUTTON", "Spool Folder...", 160, 245, 100, 14, _PUSH),
       _ctl(335, "BUTTON", "&Edit Support Contacts...", 7, 245, 110, 14, _PUSH)],
}


def main():
    strings = json.load(open(os.path.join(HERE, "strings.json")))
    strings.pop("comment", None)
    os.makedirs(os.path.join(HERE, "pictures"), exist_ok=True)
    for f in os.listdir(os.path.join(HERE, "pictures")):
        if f.endswith(".png"):
            os.remove(os.path.join(HERE, "pictures", f))
    bms = []
    for i, c, bits in sorted(bitmaps(), key=lambda t: t[0]):
        bms.append({"id": i, "file": c.save("b%d.png" % i), "bits": bits})
    icons = [{"id": i, "file": draw_icon(i).save("i%d.png" % i), "bits": 8} for i in ICON_IDS]
    cursors = [{"id": 2000, "file": draw_cursor().save("c2000.png"), "hotspot": [0, 0]}]
    desc = {
        "comment": "Written by make_resources.py; edit strings.json or the script, then run it again.",
        "language": 1033,
        "version": {
            "fileVersion": "5.1.15.1", "productVersion": "5.1.15.1",
            "fileFlags": ["VS_FF_PRIVATEBUILD"], "fileOS": "VOS_NT_WINDOWS32",
            "fileType": "VFT_DRV", "fileSubtype": "VFT2_DRV_PRINTER",
            "strings": {
                "CompanyName": "Printer driver package",
                "FileDescription": "Printer driver user interface resources",
                "FileVersion": "5.01.015.001",
                "InternalName": "R4KTRCA6",
                "LegalCopyright": "Copyright (C) the printer driver package authors",
                "OriginalFilename": "R4KTRCA6.DLL",
                "PrivateBuild": "Built from the package sources",
                "ProductName": "Printer driver",
                "ProductVersion": "5.01.015.001",
            },
        },
        "dialogs": [dialog(*d) for d in DIALOGS],
        "strings": strings,
        "bitmaps": bms,
        "icons": icons,
        "cursors": cursors,
    }
    assert len(bms) == 123, len(bms)
    assert len(icons) == 127, len(icons)
    with open(os.path.join(HERE, "R4KTRCA6.json"), "w") as f:
        json.dump(desc, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
