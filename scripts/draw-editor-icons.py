#!/usr/bin/env python3
"""Draws the editor's small button and toolbar pictures into resources/images/ (run once after a
change; the pictures are committed). Shapes are polygons and discs, 4x supersampled."""
import math, os, struct, sys, zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")

def tri(*pts): return ("poly", pts)
def rect(x0, y0, x1, y1): return ("poly", ((x0, y0), (x1, y0), (x1, y1), (x0, y1)))
def disc(cx, cy, r, inner=0.0): return ("disc", (cx, cy, r, inner))
def line(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0; n = math.hypot(dx, dy) or 1; nx, ny = -dy / n * w / 2, dx / n * w / 2
    return ("poly", ((x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)))

def inside(shape, x, y):
    kind, d = shape
    if kind == "disc":
        cx, cy, r, inner = d; q = math.hypot(x - cx, y - cy); return inner <= q <= r
    c = False; n = len(d)
    for i in range(n):
        (x0, y0), (x1, y1) = d[i], d[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < (x1 - x0) * (y - y0) / (y1 - y0) + x0: c = not c
    return c

def png(path, size, shapes, rgb=(40, 40, 40)):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            hits = sum(1 for sy in range(4) for sx in range(4)
                       if any(inside(s, (px + (sx + .5) / 4) * 16 / size, (py + (sy + .5) / 4) * 16 / size) for s in shapes))
            row += bytes(rgb) + bytes([hits * 255 // 16])
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)
    def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")
    open(os.path.join(OUT, path), "wb").write(data)

diamond = lambda cx, cy, r: ("poly", ((cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)))
ICONS = {
    "begin.png": [rect(3, 4, 5, 12), tri((13, 4), (13, 12), (6, 8))],
    "step-1.png": [tri((11, 4), (11, 12), (5, 8))],
    "play.png": [tri((5, 3), (5, 13), (13, 8))],
    "pause.png": [rect(4, 3, 7, 13), rect(9, 3, 12, 13)],
    "step+1.png": [tri((5, 4), (5, 12), (11, 8))],
    "end.png": [tri((3, 4), (3, 12), (10, 8)), rect(11, 4, 13, 12)],
    "smartZoom.png": [disc(7, 7, 5, 3.5), line(10.5, 10.5, 14, 14, 2.2)],
    "mute.png": [rect(2, 6, 5, 10), tri((5, 6), (9, 3), (9, 13), (5, 10)), line(10.5, 6, 14, 10, 1.4), line(14, 6, 10.5, 10, 1.4)],
    "toggleAnimationsOnOff.png": [diamond(8, 8, 5.5)],
    "addAnimationMarker.png": [diamond(6.5, 8, 4.5), rect(12, 2, 13.5, 8), rect(9.75, 4.25, 15.75, 5.75)],
    "revert.png": [disc(8, 9, 5.5, 3.8), rect(2, 2, 8, 9), tri((2, 2), (8, 2), (2, 8))],
    "cutTool.png": [rect(7.3, 2, 8.7, 14), tri((3, 5), (6.5, 8), (3, 11)), tri((13, 5), (9.5, 8), (13, 11))],
    "delete.png": [line(4, 4, 12, 12, 2.2), line(12, 4, 4, 12, 2.2)],
    "text.png": [rect(3, 2, 13, 4.5), rect(6.8, 2, 9.2, 14)],
    "shapes.png": [rect(2, 6, 9, 13), disc(10.5, 5.5, 4)],
    "align.png": [rect(2, 2, 3.5, 14), rect(4.5, 3.5, 13, 7), rect(4.5, 9, 10, 12.5)],
    "export.png": [rect(2, 9, 14, 14), rect(7, 2, 9, 10), tri((4, 5), (8, 1), (12, 5))],
    "ToolbarRecord.png": [disc(8, 8, 6)],
    "ArrowUp.png": [tri((8, 2), (14, 8), (2, 8)), rect(6.5, 8, 9.5, 14)],
}

if __name__ == "__main__":
    for name, shapes in ICONS.items():
        rgb = (200, 30, 30) if name == "ToolbarRecord.png" else (40, 40, 40)
        png(name, 32 if name in ("text.png", "shapes.png", "align.png", "export.png", "ToolbarRecord.png") else 16, shapes, rgb)
