#!/usr/bin/env python3
"""Draws the sample scans in samples/: a red stamp, a blue signature and black
line art on off-white, noisy paper, as a flatbed scanner would deliver them.

Pure Python (no imaging packages) so it runs on a fresh machine; the output is
the same for every run (fixed random seed). Usage: scripts/make_samples.py [DIR]
"""
import math
import os
import random
import struct
import sys
import zlib

PAPER = (238, 234, 222)


def paper(width, height, rng):
    """Off-white paper with grain and a slight uneven lighting."""
    rows = []
    for y in range(height):
        row = []
        shade = -6.0 * y / height
        for x in range(width):
            n = rng.gauss(0, 3.0) + shade - 4.0 * x / width
            row.append([min(255, max(0, int(c + n))) for c in PAPER])
        rows.append(row)
    return rows


def blend(img, x, y, color, coverage):
    if coverage <= 0 or y < 0 or y >= len(img) or x < 0 or x >= len(img[0]):
        return
    coverage = min(coverage, 1.0)
    px = img[y][x]
    for i in range(3):
        px[i] = int(round(px[i] * (1 - coverage) + color[i] * coverage))


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def stroke(img, points, width, color):
    """Anti-aliased polyline: coverage falls off over one pixel at the edge."""
    half = width / 2.0
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        x0, x1 = int(min(ax, bx) - half - 2), int(max(ax, bx) + half + 2)
        y0, y1 = int(min(ay, by) - half - 2), int(max(ay, by) + half + 2)
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                d = seg_distance(x + 0.5, y + 0.5, ax, ay, bx, by)
                blend(img, x, y, color, half + 0.5 - d)


def ring(img, cx, cy, radius, width, color):
    half = width / 2.0
    r = int(radius + half + 2)
    for y in range(int(cy) - r, int(cy) + r + 1):
        for x in range(int(cx) - r, int(cx) + r + 1):
            d = abs(math.hypot(x + 0.5 - cx, y + 0.5 - cy) - radius)
            blend(img, x, y, color, half + 0.5 - d)


def star(cx, cy, outer, inner):
    pts = []
    for i in range(11):
        a = -math.pi / 2 + i * math.pi / 5
        r = outer if i % 2 == 0 else inner
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def fill_polygon(img, pts, color):
    ys = [p[1] for p in pts]
    for y in range(int(min(ys)), int(max(ys)) + 1):
        yc = y + 0.5
        xs = []
        for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
            if (ay <= yc < by) or (by <= yc < ay):
                xs.append(ax + (yc - ay) * (bx - ax) / (by - ay))
        xs.sort()
        for a, b in zip(xs[::2], xs[1::2]):
            for x in range(int(a), int(b) + 1):
                blend(img, x, y, color, min(1.0, x + 1 - a, b - x))


def stamp(rng):
    img = paper(420, 420, rng)
    red = (200, 30, 36)
    ring(img, 210, 210, 170, 9, red)
    ring(img, 210, 210, 150, 3, red)
    fill_polygon(img, star(210, 200, 62, 24), red)
    # Blocks of "characters" along the rim, as a seal's lettering.
    for i in range(12):
        a = math.pi * (0.85 + i * 1.3 / 11)
        cx, cy = 210 + 118 * math.cos(a), 210 + 118 * math.sin(a)
        for k in range(3):
            ox = rng.uniform(-7, 7)
            stroke(img, [(cx - 8 + ox, cy - 6 + 5 * k), (cx + 8 + ox, cy - 6 + 5 * k)], 2.5, red)
    stroke(img, [(150, 300), (270, 300)], 5, red)
    return img


def signature(rng):
    img = paper(560, 240, rng)
    blue = (28, 42, 150)
    pts = []
    for i in range(400):
        t = i / 399.0
        x = 40 + 470 * t
        y = 120 + 45 * math.sin(t * 19) * math.exp(-1.5 * t) + 25 * math.sin(t * 47)
        pts.append((x, y))
    stroke(img, pts, 3.2, blue)
    stroke(img, [(60, 190), (300, 176), (500, 184)], 2.4, blue)
    return img


def line_art(rng):
    img = paper(480, 360, rng)
    ink = (22, 22, 24)
    stroke(img, [(40, 320), (240, 60), (440, 320), (40, 320)], 4, ink)
    ring(img, 240, 220, 60, 3, ink)
    for k in range(8):
        y = 80 + 30 * k
        stroke(img, [(30, y), (90, y + 10)], 1.5, (0, 0, 0))
    return img


def png_bytes(img):
    height, width = len(img), len(img[0])
    raw = bytearray()
    for row in img:
        raw.append(0)
        for px in row:
            raw.extend(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def bmp_bytes(img):
    height, width = len(img), len(img[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(img):
        line = bytearray()
        for r, g, b in row:
            line.extend((b, g, r))
        line.extend(b"\0" * (stride - len(line)))
        pixels.extend(line)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return header + info + pixels


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples")
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20171026)
    files = {
        "stamp.png": png_bytes(stamp(rng)),
        "signature.png": png_bytes(signature(rng)),
        "line-art.bmp": bmp_bytes(line_art(rng)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()
