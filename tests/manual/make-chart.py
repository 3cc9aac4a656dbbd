#!/usr/bin/env python3
"""A test chart as a binary PPM on stdout: WIDTH HEIGHT. One-pixel lines, a checkerboard of
single pixels, colour bars and a coordinate grid, so that a pixel moved or scaled shows."""
import sys

w, h = int(sys.argv[1]), int(sys.argv[2])
out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (w, h))
bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
for y in range(h):
    row = bytearray(w * 3)
    for x in range(0, w):
        if (x // 64 + y // 64) % 2 == 0:
            v = 255 if (x + y) % 2 else 0  # single-pixel checkerboard
            r = g = b = v
        else:
            r, g, b = bars[(x * 8) // w]
            if y % 100 == 0 or x % 100 == 0:
                r, g, b = 255 - r, 255 - g, 255 - b
        row[3 * x:3 * x + 3] = bytes((r, g, b))
    out.write(row)
