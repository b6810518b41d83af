#!/usr/bin/env python3
"""Draws the program's logo (a white envelope with a heart seal on a warm rounded square)
and writes it as a 128x128 RGBA PNG. Standard library only; 4x4 supersampling for smooth edges.

Usage: python3 scripts/make-logo.py src/assets/logo.png
"""
import struct
import sys
import zlib

SIZE = 128
SS = 4  # samples per pixel along each axis


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return ((px - qx) ** 2 + (py - qy) ** 2) ** 0.5


def in_heart(x, y, cx, cy, s):
    # Implicit heart curve (x^2 + y^2 - 1)^3 - x^2 y^3 <= 0, y pointing up.
    u = (x - cx) / s
    v = -(y - cy) / s + 0.15
    return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0


CORAL = (240, 110, 84)
AMBER = (246, 173, 60)
WHITE = (255, 255, 255)
FLAP = (244, 203, 184)
SEAL = (226, 72, 86)

ENV = (26.0, 40.0, 102.0, 94.0)  # envelope rectangle
APEX = (64.0, 72.0)  # where the flap's two edges meet


def sample(x, y):
    """Colour (r, g, b, a) of one sub-pixel sample; a in 0..1."""
    if not in_round_rect(x, y, 2, 2, SIZE - 2, SIZE - 2, 28):
        return (0, 0, 0, 0.0)
    t = (x + y) / (2 * SIZE)
    colour = lerp(CORAL, AMBER, t)
    x0, y0, x1, y1 = ENV
    # soft shadow under the envelope
    if in_round_rect(x, y, x0 + 1, y0 + 4, x1 + 1, y1 + 4, 7):
        colour = lerp(colour, (170, 70, 40), 0.25)
    if in_round_rect(x, y, x0, y0, x1, y1, 7):
        colour = WHITE
        ax, ay = APEX
        d = min(dist_to_segment(x, y, x0 + 3, y0 + 3, ax, ay),
                dist_to_segment(x, y, x1 - 3, y0 + 3, ax, ay))
        if d <= 2.2:
            colour = FLAP
        if in_heart(x, y, ax, ay - 1, 9.5):
            colour = SEAL
    return (*colour, 1.0)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type 0 for this scanline
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SS):
                for sx in range(SS):
                    cr, cg, cb, ca = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            n = SS * SS
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, raw):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png(sys.argv[1] if len(sys.argv) > 1 else "logo.png", render())
