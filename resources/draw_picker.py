#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the two pictures of the picker button as 24-bit BMP files.

    python3 resources/draw_picker.py resources/

picker_up.bmp: 28 x 32, a black-and-white eyedropper on a light grey ground.
picker_down.bmp: 28 x 28, a black arrow cursor on white.
"""
import math
import struct
import sys

GREY = (192, 192, 192)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


def write_bmp(path, width, height, pixel):
    """pixel(x, y) gives (r, g, b) with y counted from the top."""
    stride = (3 * width + 3) & ~3
    body = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        body += row
    header = b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 0, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + body)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)), t


def eyedropper(x, y):
    cx, cy = x + 0.5, y + 0.5
    # Rubber bulb at the upper right, a collar below it, then the glass tube
    # down to the tip at the lower left.
    bulb = math.hypot(cx - 21.5, cy - 7.5)
    if bulb <= 4.6:
        return BLACK
    collar, _ = segment_distance(cx, cy, 15.0, 11.0, 19.0, 15.0)
    if collar <= 1.6:
        return BLACK
    tube, t = segment_distance(cx, cy, 16.0, 14.0, 5.0, 25.0)
    width = 2.6 - 1.4 * max(0.0, t - 0.75) / 0.25
    if tube <= width - 1.0:
        return WHITE
    if tube <= width:
        return BLACK
    tip, _ = segment_distance(cx, cy, 5.0, 25.0, 3.0, 27.0)
    if tip <= 0.9:
        return BLACK
    return GREY


ARROW = [
    "X",
    "XX",
    "XXX",
    "XXXX",
    "XXXXX",
    "XXXXXX",
    "XXXXXXX",
    "XXXXXXXX",
    "XXXXXXXXX",
    "XXXXXXXXXX",
    "XXXXXXXXXXX",
    "XXXXXXX",
    "XXX XXXX",
    "XX  XXXX",
    "X    XXXX",
    "     XXXX",
    "      XXXX",
    "      XXXX",
    "       XX",
]


def arrow(x, y):
    ax, ay = x - 8, y - 4
    if 0 <= ay < len(ARROW) and 0 <= ax < len(ARROW[ay]) and ARROW[ay][ax] == "X":
        return BLACK
    return WHITE


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    write_bmp(f"{folder}/picker_up.bmp", 28, 32, eyedropper)
    write_bmp(f"{folder}/picker_down.bmp", 28, 28, arrow)


if __name__ == "__main__":
    main()
