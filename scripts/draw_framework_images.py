#!/usr/bin/env python3
"""Draws the framework's two small images (no image library needed):
  resources/images/UpdateIcon.png                    toolbar icon of the software-update pane
  resources/images/QVMTokenField_MenuIndicator.png   the token field's menu arrow
Shapes are sampled 8 x 8 times per pixel for smooth edges."""
import math, os, struct, sys, zlib

def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)

def sampled(shapes, x, y, n=8):
    """shapes: list of (inside(px, py) -> bool, (r, g, b, a)) painted in order."""
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(n):
        for sx in range(n):
            px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
            c = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for inside, (r, g, b, a) in shapes:
                if inside(px, py):
                    c = [r * a + c[0] * (1 - a), g * a + c[1] * (1 - a), b * a + c[2] * (1 - a), a + c[3] * (1 - a)]
            for i in range(4):
                acc[i] += c[i]
    acc = [v / (n * n) for v in acc]
    a = acc[3]
    if a <= 0:
        return bytes((0, 0, 0, 0))
    return bytes(int(round(min(1.0, v / a) * 255)) for v in acc[:3]) + bytes((int(round(a * 255)),))

def update_icon(size=32):
    c = size / 2
    def disc(px, py):
        return (px - c) ** 2 + (py - c) ** 2 <= (size * 0.46) ** 2
    def ring(px, py):  # an open ring, three quarters of a turn
        r = math.hypot(px - c, py - c)
        ang = math.degrees(math.atan2(c - py, px - c)) % 360
        return size * 0.24 <= r <= size * 0.34 and not (45 <= ang <= 120)
    def head(px, py):  # arrow head at the ring's open end, pointing clockwise
        ax, ay = c + size * 0.29 * math.cos(math.radians(45)), c - size * 0.29 * math.sin(math.radians(45))
        tip = (ax + size * 0.02, ay + size * 0.20)
        a = (ax - size * 0.17, ay - size * 0.02)
        b = (ax + size * 0.17, ay - size * 0.06)
        return in_triangle((px, py), tip, a, b)
    shapes = [(disc, (0.16, 0.45, 0.85, 1.0)), (ring, (1, 1, 1, 1)), (head, (1, 1, 1, 1))]
    return lambda x, y: sampled(shapes, x, y)

def in_triangle(p, a, b, c):
    def side(p1, p2, p3):
        return (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1])
    d1, d2, d3 = side(p, a, b), side(p, b, c), side(p, c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)

def menu_indicator(w=7, h=5):
    tri = lambda px, py: in_triangle((px, py), (0.5, 0.5), (w - 0.5, 0.5), (w / 2, h - 0.5))
    return lambda x, y: sampled([(tri, (0.2, 0.2, 0.2, 1.0))], x, y)

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "images")
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "UpdateIcon.png"), 32, 32, update_icon())
    png(os.path.join(out, "QVMTokenField_MenuIndicator.png"), 7, 5, menu_indicator())
