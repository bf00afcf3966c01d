#!/usr/bin/env python3
"""Draws the program's icon for the desktop from one description of its shapes (no image
library needed): the scalable SVG and the 48 and 256 px PNG under resources/desktop/icons/
  <out>/scalable/com.quorvel.Tavolux.svg
  <out>/48x48/com.quorvel.Tavolux.png
  <out>/256x256/com.quorvel.Tavolux.png
The picture is the one of resources/images/Tavolux.png: a dark rounded square, a screen on its
stand and a white pointer. Coordinates are on a 128 x 128 grid from the top left."""
import os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_framework_images import png, sampled  # noqa: E402
from draw_frontend_images import rrect, triangle  # noqa: E402

NAME = "com.quorvel.Tavolux"
FRAME = (0.13, 0.2, 0.33, 1)
LIGHT = (0.86, 0.9, 0.96, 1)
BLUE = (0.16, 0.42, 0.78, 1)
WHITE = (1, 1, 1, 1)

# (kind, geometry, colour), painted in order. "rect": x0, y0, x1, y1, corner radius;
# "triangle": three points.
SHAPES = [
    ("rect", (4, 4, 124, 124, 24), FRAME),
    ("rect", (18, 28, 110, 90, 6), LIGHT),
    ("rect", (24, 34, 104, 84, 0), BLUE),
    ("triangle", ((52, 44), (52, 79.2), (77.6, 69.6)), WHITE),
    ("rect", (56, 90, 72, 100, 0), LIGHT),
    ("rect", (42, 100, 86, 106, 3), LIGHT),
]


def inside(kind, g, scale):
    if kind == "rect":
        return rrect(*(v * scale for v in g))
    return triangle(*(tuple(v * scale for v in p) for p in g))


def svg():
    def colour(c):
        return "#%02x%02x%02x" % tuple(int(round(v * 255)) for v in c[:3])
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">']
    for kind, g, c in SHAPES:
        if kind == "rect":
            x0, y0, x1, y1, r = g
            corner = ' rx="%g"' % r if r else ""
            out.append('  <rect x="%g" y="%g" width="%g" height="%g"%s fill="%s"/>' % (x0, y0, x1 - x0, y1 - y0, corner, colour(c)))
        else:
            points = " ".join("%g,%g" % p for p in g)
            out.append('  <polygon points="%s" fill="%s"/>' % (points, colour(c)))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(out_dir):
    scalable = os.path.join(out_dir, "scalable")
    os.makedirs(scalable, exist_ok=True)
    with open(os.path.join(scalable, NAME + ".svg"), "w") as f:
        f.write(svg())
    for size in (48, 256):
        folder = os.path.join(out_dir, "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        shapes = [(inside(kind, g, size / 128.0), c) for kind, g, c in SHAPES]
        # 4 x 4 samples a pixel are plenty at these sizes.
        png(os.path.join(folder, NAME + ".png"), size, size, lambda x, y: sampled(shapes, x, y, 4))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "desktop", "icons"))
