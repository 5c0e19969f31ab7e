#!/usr/bin/env python3
"""Draws examples/picture.png, the picture the lesson enciphers in ECB and in CBC: large flat
areas of a few colours (a frame, a padlock, the letters SPN), which a mode that enciphers each
block on its own cannot hide. Pure Python (zlib and struct): the same file on every machine.

Usage: docs/modes-picture.py [OUT.png]   (default: examples/picture.png in the checkout)
"""
import os
import struct
import sys
import zlib

# 240 x 160 pixels: a row is 720 bytes, a whole number of 8-byte blocks, so that in ECB every
# row of a flat area enciphers alike on every width spnlab takes.
WIDTH, HEIGHT = 240, 160

PAPER = (250, 248, 240)
NAVY = (28, 48, 92)
ORANGE = (236, 120, 28)
TEAL = (24, 150, 140)
GOLD = (246, 196, 40)

# The letters S, P, N, 5 x 7 cells each.
LETTERS = {
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
}


def colour_at(x, y):
    # A frame.
    if x < 8 or y < 8 or x >= WIDTH - 8 or y >= HEIGHT - 8:
        return NAVY
    # The padlock: a shackle (a ring's upper half) over a body with a keyhole.
    cx, cy = 60, 72
    dx, dy = x - cx, y - cy
    if y <= cy and 22 * 22 <= dx * dx + dy * dy <= 32 * 32:
        return TEAL
    if 28 <= x < 92 and 72 <= y < 132:
        if (x - 60) ** 2 + (y - 94) ** 2 <= 7 * 7 or (56 <= x < 64 and 94 <= y < 116):
            return PAPER
        return ORANGE
    # The letters, cells of 8 x 8 pixels, from (112, 44), a cell apart.
    for i, letter in enumerate("SPN"):
        left = 112 + i * 6 * 7
        for row, cells in enumerate(LETTERS[letter]):
            for col, cell in enumerate(cells):
                if cell == "1" and left + 7 * col <= x < left + 7 * col + 7 and \
                        44 + 8 * row <= y < 44 + 8 * row + 8:
                    return NAVY
    # A band under the letters.
    if 112 <= x < 232 - 8 and 112 <= y < 124:
        return GOLD
    return PAPER


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8 bits, RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples", "picture.png")
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            row.extend(colour_at(x, y))
        rows.append(row)
    with open(out, "wb") as f:
        f.write(png(WIDTH, HEIGHT, rows))
    print(out)


if __name__ == "__main__":
    main()
