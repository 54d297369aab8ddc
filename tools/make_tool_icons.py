#!/usr/bin/python3
"""Draws the template pictures of the Deauville tool buttons.

Writes resources/icons/tool-deauville.png (five rising bars: the five-point
scale), tool-liver.png (a liver with its reference sphere),
tool-blood.png (a drop of blood with its reference sphere) and
tool-slab.png (three stacked slices, the middle one solid: a slab). Each is a
60 × 60 pixel picture for a 30 × 30 point frame at twice the resolution:
black shapes on transparency, whose alpha alone the command tile uses.

Plain Python (zlib for the PNG stream); every pixel is supersampled 4 × 4.
    /usr/bin/python3 tools/make_tool_icons.py
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIDE = 60
SAMPLES = 4


def inside_polygon(points, x, y):
    inside = False
    px, py = points[-1]
    for cx, cy in points:
        if (py > y) != (cy > y) and x < px + (y - py) * (cx - px) / (cy - py):
            inside = not inside
        px, py = cx, cy
    return inside


def in_circle(cx, cy, r, x, y):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_ring(cx, cy, r, width, x, y):
    d = math.hypot(x - cx, y - cy)
    return abs(d - r) <= width / 2


def rounded_rect(x0, y0, x1, y1, r, x, y):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    dx = max(x0 + r - x, 0, x - (x1 - r))
    dy = max(y0 + r - y, 0, y - (y1 - r))
    return dx * dx + dy * dy <= r * r


def smooth_closed(points, passes=3):
    """Corner cutting, so that a few points give a smooth outline."""
    for _ in range(passes):
        result = []
        for i, (ax, ay) in enumerate(points):
            bx, by = points[(i + 1) % len(points)]
            result.append((ax + 0.25 * (bx - ax), ay + 0.25 * (by - ay)))
            result.append((ax + 0.75 * (bx - ax), ay + 0.75 * (by - ay)))
        points = result
    return points


def deauville(x, y):
    for k, height in enumerate((12, 20, 28, 36, 44)):
        left = 6.5 + k * 10
        if rounded_rect(left, 52 - height, left + 7, 52, 1.6, x, y):
            return True
    return False


LIVER = smooth_closed([(5, 24), (12, 12), (28, 8), (46, 10), (56, 15), (55, 21), (44, 28),
                       (32, 37), (21, 48), (12, 51), (6, 44), (4, 34)])


def liver(x, y):
    if in_ring(19, 28, 8, 2.6, x, y):
        return False
    return inside_polygon(LIVER, x, y) or in_circle(19, 28, 4.2, x, y)


def drop_outline():
    cx, cy, r, apex = 30.0, 37.0, 16.0, 5.0
    # The tangents from the apex meet the circle at this angle from the top.
    t = math.acos(r / (cy - apex))
    points = [(cx, apex)]
    steps = 48
    start = -math.pi / 2 + t
    end = 3 * math.pi / 2 - t
    for i in range(steps + 1):
        a = start + (end - start) * i / steps
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


DROP = drop_outline()


def blood(x, y):
    if in_ring(30, 37, 7, 2.6, x, y):
        return False
    return inside_polygon(DROP, x, y)


def parallelogram(top, x, y):
    """A slice seen obliquely: 10 px high, its top edge shifted right."""
    if not (top <= y <= top + 10):
        return False
    shift = (top + 10 - y) * 0.8
    return 6 + shift <= x <= 46 + shift


def slab(x, y):
    # The outer slices as outlines, the middle one filled.
    for top in (10, 25, 40):
        if parallelogram(top, x, y):
            if top == 25:
                return True
            return not parallelogram_inner(top, x, y)
    return False


def parallelogram_inner(top, x, y):
    if not (top + 2.6 <= y <= top + 7.4):
        return False
    shift = (top + 10 - y) * 0.8
    return 6 + shift + 3.2 <= x <= 46 + shift - 3.2


def render(shape):
    rows = []
    for j in range(SIDE):
        row = bytearray([0])  # filter: none
        for i in range(SIDE):
            hits = 0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    if shape(i + (si + 0.5) / SAMPLES, j + (sj + 0.5) / SAMPLES):
                        hits += 1
            row += bytes((0, 0, 0, round(255 * hits / (SAMPLES * SAMPLES))))
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) +
            chunk(b"IEND", b""))


def main():
    folder = os.path.join(ROOT, "resources", "icons")
    os.makedirs(folder, exist_ok=True)
    for name, shape in (("tool-deauville", deauville), ("tool-liver", liver), ("tool-blood", blood),
                        ("tool-slab", slab)):
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(png(render(shape)))


if __name__ == "__main__":
    main()
