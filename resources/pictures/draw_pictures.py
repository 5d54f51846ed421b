#!/usr/bin/env python3
"""Draw Tovrin's bitmap resources.

Run as  python3 resources/pictures/draw_pictures.py  from anywhere; the
pictures are written next to this script:

    printer.bmp  32 x 16, 4 bpp  - Print List button glyph (normal, disabled)
    about.bmp   306 x 142, 24 bpp - About box banner
    tovrin.png   32 x 32, indexed - program icon
    tovrin-N.png N x N, indexed   - the icon for the desktop's icon theme at
                                    16, 24, 48, 64, 128 and 256 pixels

Only the standard library is used so the pictures can be regenerated on any
build machine without extra packages.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16 classic VGA / Windows colours, in their traditional index order so a
# pixel index means the same colour in the BMP and the PNG.
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# Olive is the "see-through" colour: the toolbar code keys transparency off
# the bottom-left pixel of printer.bmp, and the PNG marks the same index
# transparent.  No drawing below may use it.
TRANSPARENT = OLIVE


# ---------------------------------------------------------------------------
# Canvas
# ---------------------------------------------------------------------------

class Canvas:
    """A grid of pixel values: palette indices or (r, g, b) tuples.

    Coordinates are (x, y) with y growing downwards; the writers take care of
    the bottom-up row order BMP wants.  Anything drawn outside the grid is
    clipped silently, which keeps the drawing code free of bounds checks.
    """

    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height

    def get_pixel(self, x, y):
        return self.pixels[y][x]

    def set_pixel(self, x, y, value):
        if self.inside(x, y):
            self.pixels[y][x] = value

    def rect(self, x0, y0, x1, y1, value):
        """Fill the rectangle with both corners inclusive."""
        for y in range(min(y0, y1), max(y0, y1) + 1):
            for x in range(min(x0, x1), max(x0, x1) + 1):
                self.set_pixel(x, y, value)

    def frame(self, x0, y0, x1, y1, value):
        """Outline of the rectangle with both corners inclusive."""
        self.line(x0, y0, x1, y0, value)
        self.line(x0, y1, x1, y1, value)
        self.line(x0, y0, x0, y1, value)
        self.line(x1, y0, x1, y1, value)

    def line(self, x0, y0, x1, y1, value):
        """Bresenham line, both end points inclusive."""
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.set_pixel(x0, y0, value)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    # -- true-colour helpers -------------------------------------------------

    def blend_pixel(self, x, y, colour, alpha):
        """Mix colour over the existing RGB pixel; alpha in 0..1."""
        if alpha <= 0 or not self.inside(x, y):
            return
        alpha = min(alpha, 1.0)
        old = self.pixels[y][x]
        self.pixels[y][x] = tuple(
            round(o + (c - o) * alpha) for o, c in zip(old, colour))

    def paint_shape(self, signed_distance, bbox, colour, opacity=1.0,
                    softness=1.0):
        """Fill a shape given by its signed distance function (negative
        inside, in pixels).  A one-pixel ramp across the edge gives cheap,
        even anti-aliasing; a larger softness turns the edge into a blur,
        which is how the drop shadows are made."""
        x0, y0, x1, y1 = bbox
        for y in range(max(0, y0), min(self.height, y1 + 1)):
            for x in range(max(0, x0), min(self.width, x1 + 1)):
                d = signed_distance(x + 0.5, y + 0.5)
                cover = 0.5 - d / softness
                if cover > 0:
                    self.blend_pixel(x, y, colour, min(cover, 1.0) * opacity)


# ---------------------------------------------------------------------------
# File writers
# ---------------------------------------------------------------------------

def _bmp_file(width, height, bits, palette, row_bytes):
    """Assemble a BITMAPINFOHEADER bitmap from already packed bottom-up rows."""
    stride = (len(row_bytes[0]) + 3) & ~3      # rows are 32-bit aligned
    data = b"".join(r.ljust(stride, b"\0") for r in row_bytes)
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0)
                            for r, g, b in palette)
    offset = 14 + 40 + len(colour_table)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0,
                              offset)
    # Positive height means bottom-up rows; 2835 px/m is 72 dpi.
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0,
                              len(data), 2835, 2835, len(palette),
                              len(palette))
    return file_header + info_header + colour_table + data


def write_bmp4(path, canvas, palette):
    rows = []
    for y in reversed(range(canvas.height)):
        row = canvas.pixels[y] + [0] * (canvas.width % 2)
        rows.append(bytes((row[i] << 4) | row[i + 1]
                          for i in range(0, len(row), 2)))
    with open(path, "wb") as f:
        f.write(_bmp_file(canvas.width, canvas.height, 4, palette, rows))


def write_bmp24(path, canvas):
    rows = []
    for y in reversed(range(canvas.height)):
        rows.append(b"".join(struct.pack("BBB", b, g, r)
                             for r, g, b in canvas.pixels[y]))
    with open(path, "wb") as f:
        f.write(_bmp_file(canvas.width, canvas.height, 24, [], rows))


def _png_chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(
        ">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png_indexed4(path, canvas, palette, transparent_index):
    """Colour type 3 at 4 bits per pixel; one palette entry made invisible
    through tRNS (entries past the end of tRNS stay opaque)."""
    raw = bytearray()
    for row in canvas.pixels:
        row = row + [0] * (canvas.width % 2)
        raw.append(0)                              # filter type: none
        raw.extend((row[i] << 4) | row[i + 1] for i in range(0, len(row), 2))
    ihdr = struct.pack(">IIBBBBB", canvas.width, canvas.height, 4, 3, 0, 0, 0)
    plte = b"".join(struct.pack("BBB", *c) for c in palette)
    trns = bytes([255] * transparent_index + [0])
    png = (b"\x89PNG\r\n\x1a\n"
           + _png_chunk(b"IHDR", ihdr)
           + _png_chunk(b"PLTE", plte)
           + _png_chunk(b"tRNS", trns)
           + _png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + _png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# ---------------------------------------------------------------------------
# printer.bmp
# ---------------------------------------------------------------------------

def draw_printer(c, ox, oy):
    """A 16 x 16 desk printer, paper feeding out of the top."""
    def px(x, y, v):
        c.set_pixel(ox + x, oy + y, v)

    def rect(x0, y0, x1, y1, v):
        c.rect(ox + x0, oy + y0, ox + x1, oy + y1, v)

    def line(x0, y0, x1, y1, v):
        c.line(ox + x0, oy + y0, ox + x1, oy + y1, v)

    # Top surface as a trapezoid, wider at the front: that reads as looking
    # down on the printer slightly without any 3-D drawing.
    line(3, 6, 12, 6, BLACK)
    line(3, 6, 1, 8, BLACK)
    line(12, 6, 14, 8, BLACK)
    line(3, 7, 12, 7, SILVER)
    line(2, 8, 13, 8, WHITE)          # lit front edge of the top

    # Sheet of paper standing in front of the back edge, down into the
    # slot, so it clearly comes out of the machine.
    rect(4, 0, 11, 6, BLACK)
    rect(5, 1, 10, 6, WHITE)
    line(6, 2, 9, 2, BLACK)           # two lines of "text"
    line(6, 4, 8, 4, BLACK)
    line(4, 7, 11, 7, BLACK)          # paper slot

    # Front of the body, lit from the top-left, with rounded bottom corners.
    rect(1, 9, 14, 13, SILVER)
    line(0, 9, 0, 13, BLACK)
    line(15, 9, 15, 13, BLACK)
    line(1, 14, 14, 14, BLACK)
    line(1, 9, 14, 9, WHITE)
    line(1, 10, 1, 12, WHITE)
    line(1, 13, 14, 13, GREY)
    line(14, 10, 14, 13, GREY)

    # Output tray opening and the power light.
    line(3, 11, 10, 11, BLACK)
    line(4, 12, 9, 12, GREY)
    px(12, 11, RED)


def draw_disabled(c, src_x, src_y, dst_x, dst_y, size=16):
    """Classic embossed 'greyed' look: the ink of the normal glyph (its
    black outline and details, plus the light) becomes dark grey, with a
    white copy one pixel down-right underneath.  Shading and fill colours
    turn transparent so the button face shows through, as the system draws
    a disabled toolbar button; keeping the grey shading would smear the
    small shape into a blob."""
    dark = {BLACK, RED}
    shape = set()
    for y in range(size):
        for x in range(size):
            if c.get_pixel(src_x + x, src_y + y) in dark:
                shape.add((x, y))
    for x, y in shape:
        if x + 1 < size and y + 1 < size:
            c.set_pixel(dst_x + x + 1, dst_y + y + 1, WHITE)
    for x, y in shape:
        c.set_pixel(dst_x + x, dst_y + y, GREY)


def make_printer():
    c = Canvas(32, 16, TRANSPARENT)
    draw_printer(c, 0, 0)
    draw_disabled(c, 0, 0, 16, 0)
    assert c.get_pixel(0, 15) == TRANSPARENT
    write_bmp4(os.path.join(HERE, "printer.bmp"), c, VGA_PALETTE)


# ---------------------------------------------------------------------------
# about.bmp
# ---------------------------------------------------------------------------

def sd_round_rect(x0, y0, x1, y1, radius):
    """Signed distance to a rounded rectangle with edges at x0..x1, y0..y1."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hw, hh = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def sd(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - radius
    return sd


def _dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, (
        (px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


# Stroke font.  Each glyph is a list of polylines in em units: x to the
# right from the glyph's left edge, y down from the baseline (cap height 1,
# x-height XH).  Arcs are flattened into polylines so the renderer only ever
# deals with straight segments.
XH = 0.66


def _arc(cx, cy, rx, ry, a0, a1, steps=28):
    """Elliptical arc; angles in degrees, 0 = right, 90 = up."""
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return pts


def _bowl(a0=0, a1=360):
    return _arc(0.3, -XH / 2, 0.3, XH / 2, a0, a1, 40)


GLYPHS = {
    # name: (advance width, [polylines])
    "T": (0.62, [[(0, -1), (0.62, -1)], [(0.31, -1), (0.31, 0)]]),
    "C": (0.78, [_arc(0.42, -0.5, 0.42, 0.5, 45, 315, 48)]),
    "o": (0.6, [_bowl()]),
    "c": (0.56, [_bowl(48, 312)]),
    "e": (0.6, [_bowl(0, 318), [(0, -XH / 2), (0.6, -XH / 2)]]),
    "a": (0.6, [_bowl(), [(0.6, -XH), (0.6, 0)]]),
    "d": (0.6, [_bowl(), [(0.6, -1), (0.6, 0)]]),
    "n": (0.56, [[(0, -XH), (0, 0)],
                 _arc(0.28, -XH * 0.45, 0.28, XH * 0.55, 180, 0)
                 + [(0.56, 0)]]),
    "r": (0.4, [[(0, -XH), (0, 0)],
                _arc(0.3, -XH * 0.45, 0.3, XH * 0.55, 180, 75, 16)]),
    "i": (0.0, [[(0, -XH), (0, 0)], [(0, -XH - 0.22), (0, -XH - 0.22)]]),
    "t": (0.36, [[(0.14, -0.9), (0.14, 0)], [(0, -XH), (0.36, -XH)]]),
    "v": (0.56, [[(0, -XH), (0.28, 0), (0.56, -XH)]]),
    "y": (0.56, [[(0, -XH), (0.28, 0)], [(0.56, -XH), (0.144, 0.3)]]),
    " ": (0.28, []),
}

# Tucking the lowercase under the T's bar keeps the word from looking gappy.
KERNING = {("T", "o"): -0.1}


def layout_text(text, x, baseline, size, stroke, tracking):
    """Return pixel-space segments for text, plus its right edge."""
    segments = []
    prev = None
    for ch in text:
        advance, polylines = GLYPHS[ch]
        x += KERNING.get((prev, ch), 0) * size
        for poly in polylines:
            pts = [(x + gx * size, baseline + gy * size) for gx, gy in poly]
            if len(pts) == 1:
                pts = pts * 2
            segments.extend(zip(pts, pts[1:]))
        x += advance * size + stroke + tracking * size
        prev = ch
    return segments, x - tracking * size - stroke


def measure_text(text, size, stroke, tracking):
    """Ink width of text, including the round pen's overhang."""
    return layout_text(text, 0, 0, size, stroke, tracking)[1] + stroke


def paint_text(c, text, x, baseline, size, stroke, colour, tracking=0.16):
    """Stroke every glyph with a round pen of the given width."""
    segments, _ = layout_text(text, x, baseline, size, stroke, tracking)
    half = stroke / 2
    pad = int(half) + 2
    xs = [p[0] for s in segments for p in s]
    ys = [p[1] for s in segments for p in s]
    bbox = (int(min(xs)) - pad, int(min(ys)) - pad,
            int(max(xs)) + pad, int(max(ys)) + pad)

    # Skipping segments whose box is out of reach keeps the banner quick
    # without any spatial index.
    def sd(px, py):
        best = 1e9
        for (ax, ay), (bx, by) in segments:
            if px < min(ax, bx) - pad or px > max(ax, bx) + pad:
                continue
            if py < min(ay, by) - pad or py > max(ay, by) + pad:
                continue
            best = min(best, _dist_to_segment(px, py, ax, ay, bx, by))
        return best - half
    c.paint_shape(sd, bbox, colour)


def paint_card(c, x0, y0, x1, y1, paper, edge, rules=()):
    """An index card with a soft shadow, hairline edge and ruled lines
    given as (y, colour) pairs."""
    c.paint_shape(sd_round_rect(x0 + 2, y0 + 3, x1 + 2, y1 + 3, 3),
                  (x0 - 6, y0 - 6, x1 + 10, y1 + 10), (40, 55, 90),
                  opacity=0.22, softness=5)
    c.paint_shape(sd_round_rect(x0, y0, x1, y1, 3),
                  (x0 - 2, y0 - 2, x1 + 2, y1 + 2), edge)
    c.paint_shape(sd_round_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 2),
                  (x0 - 2, y0 - 2, x1 + 2, y1 + 2), paper)
    for y, colour in rules:
        c.rect(x0 + 5, y, x1 - 6, y, colour)


def make_about():
    w, h = 306, 142
    top, bottom = (246, 249, 253), (211, 222, 238)
    c = Canvas(w, h, top)
    for y in range(h):
        t = y / (h - 1)
        t = t * t * (3 - 2 * t)        # ease so the ends stay calm
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        c.rect(0, y, w - 1, y, colour)

    # Stack of cards, back to front; each one sits a little lower-left.
    paint_card(c, 34, 30, 108, 82, (236, 238, 242), (160, 168, 184))
    paint_card(c, 26, 39, 100, 91, (244, 245, 248), (160, 168, 184))

    # Front card with its coloured index tab.  The tab goes down first so
    # the card's top edge runs cleanly across its foot.
    fx0, fy0, fx1, fy1 = 18, 54, 92, 114
    tab = (fx0 + 8, fy0 - 10, fx0 + 32, fy0 + 4)
    tab_colour = (214, 76, 62)
    c.paint_shape(sd_round_rect(tab[0] + 2, tab[1] + 3, tab[2] + 2, tab[3], 3),
                  (tab[0] - 6, tab[1] - 6, tab[2] + 8, tab[3] + 2),
                  (40, 55, 90), opacity=0.18, softness=4)
    c.paint_shape(sd_round_rect(*tab, 3),
                  (tab[0] - 2, tab[1] - 2, tab[2] + 2, tab[3] + 2), tab_colour)
    paint_card(c, fx0, fy0, fx1, fy1, (255, 255, 255), (150, 158, 176),
               rules=[(fy0 + 14, (222, 120, 110))]
               + [(y, (186, 204, 228)) for y in range(fy0 + 23, fy1 - 4, 8)])
    # Two short strokes on the top lines hint at a filled-in contact.
    c.rect(fx0 + 6, fy0 + 8, fx0 + 38, fy0 + 9, (70, 86, 120))
    c.rect(fx0 + 6, fy0 + 20, fx0 + 28, fy0 + 20, (120, 134, 160))

    # Title block, centred in the space right of the cards.
    title, title_size, title_stroke = "Tovrin", 40, 6.0
    sub, sub_size, sub_stroke = "Contact directory", 13, 1.6
    title_w = measure_text(title, title_size, title_stroke, 0.14)
    sub_w = measure_text(sub, sub_size, sub_stroke, 0.12)
    area_x0, area_x1 = 118, w - 8
    x = area_x0 + (area_x1 - area_x0 - max(title_w, sub_w)) / 2
    paint_text(c, title, x + title_stroke / 2, 76, title_size, title_stroke,
               (31, 49, 88), tracking=0.14)
    # Short accent rule in the tab colour ties the words to the cards.
    c.paint_shape(sd_round_rect(x, 86, x + 30, 89, 1.5),
                  (int(x) - 2, 84, int(x) + 34, 91), tab_colour)
    paint_text(c, sub, x + sub_stroke / 2, 108, sub_size, sub_stroke,
               (86, 100, 128), tracking=0.12)
    write_bmp24(os.path.join(HERE, "about.bmp"), c)


# ---------------------------------------------------------------------------
# tovrin.png
# ---------------------------------------------------------------------------

def draw_icon(size, back, tab, front, rules, bar, stem, thickness=True):
    """The program icon: an index card with a red T on its tab, a second card
    peeking out behind it.  Each size is drawn on its own pixel grid, from
    the rectangles given as (x0, y0, x1, y1) with both corners inclusive,
    because scaling the 32 pixel picture down would drop or double
    single-pixel lines at random.  rules is (x0, x1, y of the red rule,
    ys of the grey rules)."""
    c = Canvas(size, size, TRANSPARENT)
    c.rect(*back, SILVER)
    c.frame(*back, GREY)
    c.rect(*tab, WHITE)
    c.frame(*tab, BLACK)
    c.rect(*front, WHITE)
    c.frame(*front, BLACK)
    # Open the seam so tab and card are one.
    c.rect(tab[0] + 1, front[1], tab[2] - 1, front[1], WHITE)
    if thickness:
        # Slight thickness along the bottom and the right.
        c.line(front[0] + 1, front[3] - 1, front[2] - 1, front[3] - 1, SILVER)
        c.line(front[2] - 1, front[1] + 1, front[2] - 1, front[3] - 1, SILVER)
    # Ruled lines; the top rule is red like on a real index card.
    x0, x1, red, greys = rules
    c.line(x0, red, x1, red, RED)
    for y in greys:
        c.line(x0, y, x1, y, GREY)
    c.rect(*bar, RED)
    c.rect(*stem, RED)
    return c


def draw_icon_32():
    # The T is two pixels thick so it reads at 32 x 32.
    return draw_icon(32, back=(5, 8, 30, 27), tab=(2, 3, 15, 11),
                     front=(1, 11, 28, 30), rules=(4, 25, 15, (19, 23, 27)),
                     bar=(4, 5, 13, 6), stem=(8, 7, 9, 10))


def draw_icon_24():
    return draw_icon(24, back=(4, 6, 23, 20), tab=(1, 2, 11, 8),
                     front=(0, 8, 21, 23), rules=(3, 18, 11, (14, 17, 20)),
                     bar=(3, 4, 9, 4), stem=(6, 5, 6, 7))


def draw_icon_16():
    # Only the outline, the tab with its T and two rules fit.
    return draw_icon(16, back=(3, 3, 15, 13), tab=(1, 1, 8, 5),
                     front=(0, 5, 13, 15), rules=(2, 11, 8, (11,)),
                     bar=(2, 2, 7, 2), stem=(4, 3, 5, 4), thickness=False)


def scaled(canvas, factor):
    """Every pixel becomes a factor x factor block, so the pixel art stays
    sharp at the larger sizes instead of being smoothed by the desktop."""
    c = Canvas(canvas.width * factor, canvas.height * factor, TRANSPARENT)
    for y in range(c.height):
        for x in range(c.width):
            c.set_pixel(x, y, canvas.get_pixel(x // factor, y // factor))
    return c


def make_icon():
    icon_32 = draw_icon_32()
    icon_24 = draw_icon_24()
    # 48 is not a whole multiple of 32; twice the 24 pixel drawing is.
    icons = {"tovrin.png": icon_32,
             "tovrin-16.png": draw_icon_16(),
             "tovrin-24.png": icon_24,
             "tovrin-48.png": scaled(icon_24, 2),
             "tovrin-64.png": scaled(icon_32, 2),
             "tovrin-128.png": scaled(icon_32, 4),
             "tovrin-256.png": scaled(icon_32, 8)}
    for name, canvas in icons.items():
        write_png_indexed4(os.path.join(HERE, name), canvas, VGA_PALETTE,
                           TRANSPARENT)


if __name__ == "__main__":
    make_printer()
    make_about()
    make_icon()
