#!/usr/bin/env python3
"""Draws the eight window-button pictures of the header panel.

Writes src/ui/window_buttons/TBTN_<BUTTON>_<STATE>.bmp: 16 x 16, 24-bit,
uncompressed BMP files that the program embeds as resources
(src/ui/window_buttons.qrc). Buttons: CLOSE, MAX, RESTORE, MINI; states:
NORMAL (a white symbol with a dark rim, readable on light and dark banners)
and HIGHLIGHT (the white symbol on a rounded square, red for close).

The bottom-left pixel of every picture has the key colour (magenta), which
the program draws as transparent, so the key colour appears nowhere else.

Usage: scripts/make_window_buttons.py [output folder]
"""

import os
import struct
import sys
import tempfile

SIZE = 16
KEY = (255, 0, 255)
WHITE = (255, 255, 255)
RIM = (52, 52, 52)
HOT_GROUND = {"CLOSE": (224, 38, 46)}
HOT_GROUND_OTHER = (62, 116, 186)


def rectangle(left, top, right, bottom, top_rows=1):
    """Pixels of a rectangle's outline, corners included; the top edge is
    `top_rows` thick, like a window's caption."""
    pixels = set()
    for x in range(left, right + 1):
        for y in range(top, top + top_rows):
            pixels.add((x, y))
        pixels.add((x, bottom))
    for y in range(top, bottom + 1):
        pixels.add((left, y))
        pixels.add((right, y))
    return pixels


def symbol(button):
    """The symbol's pixels as (x, y), y growing downwards."""
    if button == "CLOSE":
        pixels = set()
        for i in range(4, 12):
            pixels.add((i, i))
            pixels.add((15 - i, i))
        return pixels
    if button == "MAX":
        return rectangle(4, 4, 11, 11, top_rows=2)
    if button == "RESTORE":
        front = rectangle(3, 6, 9, 12, top_rows=2)
        inside_front = {(x, y) for x in range(3, 10) for y in range(6, 13)}
        back = rectangle(6, 3, 12, 9, top_rows=1) - inside_front
        return front | back
    if button == "MINI":
        return {(x, y) for x in range(4, 12) for y in (10, 11)}
    raise ValueError(button)


def draw(button, state):
    """Rows of (r, g, b), top row first."""
    shape = symbol(button)
    image = [[KEY] * SIZE for _ in range(SIZE)]
    if state == "HIGHLIGHT":
        ground = HOT_GROUND.get(button, HOT_GROUND_OTHER)
        corners = {(0, 0), (1, 0), (0, 1), (14, 0), (15, 0), (15, 1),
                   (0, 14), (0, 15), (1, 15), (15, 14), (15, 15), (14, 15)}
        for y in range(SIZE):
            for x in range(SIZE):
                if (x, y) not in corners:
                    image[y][x] = ground
    else:
        for x, y in shape:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < SIZE and 0 <= ny < SIZE and (nx, ny) not in shape:
                    image[ny][nx] = RIM
    for x, y in shape:
        image[y][x] = WHITE
    assert image[SIZE - 1][0] == KEY, "the transparent corner was painted"
    return image


def bmp_bytes(image):
    height, width = len(image), len(image[0])
    row_size = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(image):  # BMP rows run bottom to top
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_size - len(line))
        pixels += line
    offset = 14 + 40
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def write_replacing(path, data):
    """Writes beside `path` and renames over it, so a failed run never
    leaves a damaged picture."""
    folder = os.path.dirname(path)
    handle, temporary = tempfile.mkstemp(dir=folder, suffix=".tmp")
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        os.chmod(temporary, 0o644)  # mkstemp's 0600 is meant for secrets
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "src", "ui", "window_buttons")
    folder = sys.argv[1] if len(sys.argv) > 1 else default
    os.makedirs(folder, exist_ok=True)
    for button in ("CLOSE", "MAX", "RESTORE", "MINI"):
        for state in ("NORMAL", "HIGHLIGHT"):
            name = "TBTN_%s_%s.bmp" % (button, state)
            write_replacing(os.path.join(folder, name),
                            bmp_bytes(draw(button, state)))
            print(os.path.normpath(os.path.join(folder, name)))


if __name__ == "__main__":
    main()
