#!/usr/bin/env python3
"""Draws the pictures of the timeline (no image library needed):
  resources/images/animationMarker.png          a key frame: grey diamond (19 x 10)
  resources/images/animationMarkerSelected.png  a selected key frame: yellow diamond
  resources/images/animationMarkerInactive.png  a disabled key frame: hollow pale diamond
  resources/images/animationMarkerHighlight.png a key frame at the playhead: red diamond
  resources/images/StateEffectsInspectIcon.png  a key frame's effects: blue disc with a star (17 x 17)
  resources/images/StateEffectsInspectIconHighlit.png   the same, lit while the pointer is on it
  resources/images/MouseEventMarker.png         a recorded click: ringed dot (11 x 11)
  resources/images/TrianglePointingLeft.png, TrianglePointingRight.png
        the arrows that point at a drop area outside the visible part (12 x 20)
Rows are written top first; the timeline draws them flipped so that they stand upright.
The shape sampling and the PNG writer are those of draw_framework_images.py."""
import math, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_framework_images import png, sampled, in_triangle  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")


def diamond(cx, cy, rx, ry):
    return lambda px, py: abs(px - cx) / rx + abs(py - cy) / ry <= 1.0


def marker(name, edge, fill, hollow=False):
    w, h = 19, 10
    outer = diamond(w / 2, h / 2, 5.5, 5.0)
    inner = diamond(w / 2, h / 2, 4.0, 3.6)
    shapes = [(outer, edge)]
    if not hollow:
        shapes.append((inner, fill))
    else:
        shapes.append((inner, (1.0, 1.0, 1.0, 0.0)))
    def pixel(x, y):
        if hollow:
            # The inside stays clear: paint the ring only.
            ring = lambda px, py: outer(px, py) and not inner(px, py)
            return sampled([(ring, edge)], x, y, 4)
        return sampled(shapes, x, y, 4)
    png(os.path.join(OUT, name), w, h, pixel)


def star(cx, cy, r_out, r_in, rays=5):
    pts = []
    for i in range(rays * 2):
        a = -math.pi / 2 + i * math.pi / rays
        r = r_out if i % 2 == 0 else r_in
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    def inside(px, py):
        for i in range(len(pts)):
            if in_triangle((px, py), (cx, cy), pts[i], pts[(i + 1) % len(pts)]):
                return True
        return False
    return inside


def effects_icon(name, disc_colour):
    s = 17
    c = s / 2
    disc = lambda px, py: (px - c) ** 2 + (py - c) ** 2 <= (c - 0.5) ** 2
    rim = lambda px, py: (px - c) ** 2 + (py - c) ** 2 <= c * c
    shapes = [(rim, (0.1, 0.15, 0.35, 1.0)), (disc, disc_colour), (star(c, c + 0.5, 6.0, 2.6), (1.0, 1.0, 1.0, 1.0))]
    png(os.path.join(OUT, name), s, s, lambda x, y: sampled(shapes, x, y, 4))


def click_marker():
    s = 11
    c = s / 2
    ring = lambda px, py: (px - c) ** 2 + (py - c) ** 2 <= (c - 0.2) ** 2
    dot = lambda px, py: (px - c) ** 2 + (py - c) ** 2 <= (c - 2.0) ** 2
    shapes = [(ring, (1.0, 1.0, 1.0, 1.0)), (dot, (0.85, 0.1, 0.1, 1.0))]
    png(os.path.join(OUT, "MouseEventMarker.png"), s, s, lambda x, y: sampled(shapes, x, y, 4))


def triangle(name, left):
    w, h = 12, 20
    if left:
        a, b, c = (1.0, h / 2), (w - 1.0, 1.0), (w - 1.0, h - 1.0)
        ai, bi, ci = (3.0, h / 2), (w - 2.2, 3.2), (w - 2.2, h - 3.2)
    else:
        a, b, c = (w - 1.0, h / 2), (1.0, 1.0), (1.0, h - 1.0)
        ai, bi, ci = (w - 3.0, h / 2), (2.2, 3.2), (2.2, h - 3.2)
    shapes = [(lambda px, py: in_triangle((px, py), a, b, c), (0.2, 0.2, 0.2, 0.9)),
              (lambda px, py: in_triangle((px, py), ai, bi, ci), (1.0, 1.0, 1.0, 1.0))]
    png(os.path.join(OUT, name), w, h, lambda x, y: sampled(shapes, x, y, 4))


def main():
    os.makedirs(OUT, exist_ok=True)
    marker("animationMarker.png", (0.15, 0.15, 0.15, 1.0), (0.55, 0.55, 0.6, 1.0))
    marker("animationMarkerSelected.png", (0.35, 0.3, 0.0, 1.0), (1.0, 0.9, 0.1, 1.0))
    marker("animationMarkerInactive.png", (0.45, 0.45, 0.45, 0.8), None, hollow=True)
    marker("animationMarkerHighlight.png", (0.4, 0.0, 0.0, 1.0), (1.0, 0.25, 0.2, 1.0))
    effects_icon("StateEffectsInspectIcon.png", (0.25, 0.45, 0.85, 1.0))
    effects_icon("StateEffectsInspectIconHighlit.png", (0.45, 0.7, 1.0, 1.0))
    click_marker()
    triangle("TrianglePointingLeft.png", True)
    triangle("TrianglePointingRight.png", False)


if __name__ == "__main__":
    main()
