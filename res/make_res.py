#!/usr/bin/env python3
"""Draws the setup program's logo (logo.bmp) and icon (setup.ico).

Run by hand when the pictures change; the build uses the committed outputs and never needs Python.
Both are 16-colour pictures in the standard Windows palette, written byte by byte here:
  logo.bmp   227 x 97, 4 bits per pixel, uncompressed, bottom-up
  setup.ico  two 16-colour images, 32 x 32 and 16 x 16, each with its transparency mask
The picture is a small topographic map sheet: contour lines, a river and a lake, woods, a grid, a north
arrow, and the product name.
"""
import math
import os
import struct
import sys

# The standard 16-colour palette, in palette order, as (r, g, b).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

# A 5 x 7 pixel font for the letters the pictures use.
GLYPHS = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    '6': ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    ' ': ["00000"] * 7,
}


class Canvas:
    def __init__(self, width, height, fill):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def text(self, s, x, y, scale, c, shadow=None):
        for ch in s:
            rows = GLYPHS[ch]
            for gy, row in enumerate(rows):
                for gx, bit in enumerate(row):
                    if bit == '1':
                        for dy in range(scale):
                            for dx in range(scale):
                                if shadow is not None:
                                    self.put(x + gx * scale + dx + 1, y + gy * scale + dy + 1, shadow)
                                self.put(x + gx * scale + dx, y + gy * scale + dy, c)
            x += 6 * scale

    def text_width(self, s, scale):
        return len(s) * 6 * scale - scale


def contour(cx, cy, rx, ry, phase):
    """An irregular closed line around (cx, cy), as a hill's contour."""
    pts = []
    for i in range(360):
        a = math.radians(i)
        r = 1 + 0.12 * math.sin(3 * a + phase) + 0.07 * math.cos(5 * a - phase)
        pts.append((cx + rx * r * math.cos(a), cy + ry * r * math.sin(a)))
    return pts


def draw_logo():
    W, H = 227, 97
    c = Canvas(W, H, WHITE)
    # The sheet's grid.
    for x in range(0, W, 28):
        c.line(x, 0, x, H - 1, SILVER)
    for y in range(0, H, 24):
        c.line(0, y, W - 1, y, SILVER)
    # Woods: dotted green patches.
    for (wx, wy, wr) in [(30, 70, 16), (190, 22, 14), (200, 78, 12)]:
        for y in range(wy - wr, wy + wr + 1):
            for x in range(wx - wr, wx + wr + 1):
                if (x - wx) ** 2 + (y - wy) ** 2 <= wr * wr and (x + 2 * y) % 4 == 0:
                    c.put(x, y, GREEN)
    # Two hills' contour lines.
    for k in range(5):
        for (px, py) in contour(60, 30, 12 + 8 * k, 7 + 5 * k, 0.7 * k):
            c.put(round(px), round(py), OLIVE)
    for k in range(4):
        for (px, py) in contour(165, 62, 10 + 8 * k, 6 + 4 * k, 1.3 + 0.5 * k):
            c.put(round(px), round(py), OLIVE)
    # A river from the top edge to a lake.
    prev = None
    for y in range(0, 80):
        x = 118 + 14 * math.sin(y / 11.0) + y * 0.3
        for d in (-1, 0, 1):
            c.put(round(x) + d, y, BLUE)
        prev = (x, y)
    lx, ly = round(prev[0]) + 2, 84
    for y in range(ly - 8, ly + 9):
        for x in range(lx - 16, lx + 17):
            if ((x - lx) / 16.0) ** 2 + ((y - ly) / 8.0) ** 2 <= 1:
                c.put(x, y, AQUA)
    for (px, py) in contour(lx, ly, 16, 8, 0):
        c.put(round(px), round(py), BLUE)
    # A footpath in red dashes.
    for i in range(0, 220, 1):
        x = 5 + i
        y = round(88 - 0.25 * i + 6 * math.sin(i / 17.0))
        if (i // 4) % 2 == 0:
            c.put(x, y, RED)
    # A north arrow at the top right.
    ax, ay = 214, 8
    for t in range(12):
        c.line(ax - t // 3, ay + t, ax + t // 3, ay + t, BLACK if t < 6 else GRAY)
    c.text("N", ax - 2, ay + 14, 1, BLACK)
    # The product name on a plate in the middle.
    name = "AMVO 6"
    scale = 4
    tw = c.text_width(name, scale)
    tx, ty = (W - tw) // 2, (H - 7 * scale) // 2
    c.rect(tx - 7, ty - 6, tx + tw + 6, ty + 7 * scale + 5, WHITE)
    c.frame(tx - 7, ty - 6, tx + tw + 6, ty + 7 * scale + 5, NAVY)
    c.frame(tx - 5, ty - 4, tx + tw + 4, ty + 7 * scale + 3, NAVY)
    c.text(name, tx, ty, scale, MAROON, shadow=GRAY)
    # The sheet's border.
    c.frame(0, 0, W - 1, H - 1, BLACK)
    return c


def draw_icon(size):
    """A map sheet with a red pin; returns the canvas and the transparent pixels' mask."""
    c = Canvas(size, size, WHITE)
    opaque = [[False] * size for _ in range(size)]
    s = size / 32.0
    x0, y0, x1, y1 = round(2 * s), round(5 * s), size - 1 - round(2 * s), size - 1 - round(3 * s)
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            opaque[y][x] = True
    c.rect(x0, y0, x1, y1, WHITE)
    # Folds of the sheet.
    for k in (1, 2):
        fx = x0 + (x1 - x0) * k // 3
        c.line(fx, y0, fx, y1, SILVER)
    # Contours and a river.
    for k in range(3 if size >= 32 else 1):
        for (px, py) in contour(x0 + (x1 - x0) * 0.35, y0 + (y1 - y0) * 0.55, (4 + 4 * k) * s, (3 + 3 * k) * s, k):
            c.put(round(px), round(py), OLIVE)
    for y in range(y0, y1 + 1):
        x = x0 + (x1 - x0) * 0.72 + 2 * s * math.sin((y - y0) / (4 * s))
        c.put(round(x), y, BLUE)
        if size >= 32:
            c.put(round(x) + 1, y, BLUE)
    c.frame(x0, y0, x1, y1, BLACK)
    # The pin: a red head with a dark outline, on a black needle.
    px, py, r = round(21 * s), round(9 * s), max(2, round(4 * s))
    c.line(px, py, px - round(3 * s), py + round(10 * s), BLACK)
    for y in range(py - r - 1, py + r + 2):
        for x in range(px - r - 1, px + r + 2):
            d = (x - px) ** 2 + (y - py) ** 2
            if d <= r * r:
                c.put(x, y, RED)
                if 0 <= x < size and 0 <= y < size:
                    opaque[y][x] = True
            elif d <= (r + 1) * (r + 1):
                c.put(x, y, MAROON)
                if 0 <= x < size and 0 <= y < size:
                    opaque[y][x] = True
    if size >= 32:
        c.put(px - 1, py - 1, WHITE)
    for y in range(size):
        for x in range(size):
            if not opaque[y][x]:
                c.px[y][x] = BLACK  # transparent pixels are black in the colour bits, set in the mask
    return c, opaque


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)


def pixel_rows_4bpp(c):
    stride = ((c.w * 4 + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(c.h)):
        row = bytearray(stride)
        for x in range(c.w):
            if x % 2 == 0:
                row[x // 2] |= c.px[y][x] << 4
            else:
                row[x // 2] |= c.px[y][x]
        out += row
    return bytes(out)


def mask_rows(opaque, size):
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if not opaque[y][x]:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 3780, 3780, 16, 16)


def bmp_bytes(c):
    bits = pixel_rows_4bpp(c)
    offset = 14 + 40 + 64
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info_header(c.w, c.h, len(bits)) + palette_bytes() + bits


def ico_bytes(images):
    blobs = []
    for (c, opaque) in images:
        xor = pixel_rows_4bpp(c)
        andm = mask_rows(opaque, c.w)
        # An icon's header gives twice the height: the colour bits and the mask.
        hdr = struct.pack("<IiiHHIIiiII", 40, c.w, 2 * c.h, 1, 4, 0, len(xor) + len(andm), 0, 0, 16, 0)
        blobs.append(hdr + palette_bytes() + xor + andm)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (c, _), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "logo.bmp"), "wb") as f:
        f.write(bmp_bytes(draw_logo()))
    with open(os.path.join(here, "setup.ico"), "wb") as f:
        f.write(ico_bytes([draw_icon(32), draw_icon(16)]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
