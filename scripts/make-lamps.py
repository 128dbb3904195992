#!/usr/bin/env python3
"""Draws the three 20 x 20 indicator lamps (RedLedOn.bmp, GreenLedOn.bmp, YellowLedOn.bmp).

The lamps are round, lit from the upper left, on the grey of a button face, written as plain
24-bit Windows bitmaps so that any image reader loads them. Usage: make-lamps.py OUTPUT_FOLDER
"""
import math
import struct
import sys
from pathlib import Path

SIZE = 20
FACE = (240, 240, 240)
LAMPS = {
    "RedLedOn.bmp": (220, 30, 30),
    "GreenLedOn.bmp": (30, 190, 50),
    "YellowLedOn.bmp": (240, 200, 20),
}


def pixel(x, y, colour):
    cx = cy = (SIZE - 1) / 2
    r = SIZE / 2 - 1.5
    d = math.hypot(x - cx, y - cy)
    if d > r + 1:
        return FACE
    # A darker rim, then the body lit from the upper left with a small highlight.
    if d > r - 0.5:
        edge = max(0.0, min(1.0, r + 1 - d))
        return tuple(int(f * (1 - edge) + c * 0.45 * edge) for f, c in zip(FACE, colour))
    light = 1.0 - 0.35 * (math.hypot(x - cx + 3, y - cy + 3) / (r * 1.5))
    body = tuple(min(255, int(c * light)) for c in colour)
    spot = max(0.0, 1.0 - math.hypot(x - cx + 3.5, y - cy + 3.5) / 3.0)
    return tuple(int(b + (255 - b) * spot) for b in body)


def write_bmp(path, colour):
    row_size = (SIZE * 3 + 3) & ~3
    data = bytearray()
    for y in range(SIZE - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(SIZE):
            r, g, b = pixel(x, y, colour)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    path.write_bytes(header + info + data)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    folder.mkdir(parents=True, exist_ok=True)
    for name, colour in LAMPS.items():
        write_bmp(folder / name, colour)


if __name__ == "__main__":
    main()
