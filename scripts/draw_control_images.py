#!/usr/bin/env python3
"""Draws the pictures of the editor's small controls (no image library needed):
  resources/images/display_left.png, display_middle.png, display_right.png
        the dark read-out bar behind the time display (ends 8 x 34, middle 4 x 34)
  resources/images/shine_left.png, shine_middle.png, shine_right.png
        the gloss laid over it: white fading out towards the bar's middle
  resources/images/left.png, center.png, right.png, single.png (and ...pressed.png)
        segment backgrounds of the controller bar's buttons (24 x 24, drawn scaled)
  resources/images/separator.png, separatorpressed.png   the 1-point line between segments
  resources/images/menuTriangle.png      the small triangle of a toolbar item with a menu
  resources/images/buttonbar_background.png   the button bar's background (1 x 23)
  resources/images/quicklook.png         the play mark over a library thumbnail (24 x 24)
The shape sampling and the PNG writer are those of draw_framework_images.py."""
import math, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_framework_images import png, sampled, in_triangle  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")


def rounded(w, h, r, left=True, right=True):
    """Inside test of a w x h rectangle whose left/right corners are rounded by r."""
    def inside(x, y):
        if not (0 <= x < w and 0 <= y < h):
            return False
        for cx, on in ((r, left), (w - r, right)):
            if not on:
                continue
            if (cx == r and x < r) or (cx == w - r and x > w - r):
                for cy in (r, h - r):
                    if (y < r and cy == r) or (y > h - r and cy == h - r):
                        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
                            return False
        return True
    return inside


def grey(v, a=1.0):
    return (v, v, v, a)


def bar_part(name, w, left, right):
    h = 34
    def pixel(x, y):
        shapes = []
        edge = rounded(w, h, 6, left, right)
        inner = lambda px, py: edge(px, py) and 1 <= py < h - 1 and (px >= 1 or not left) and (px < w - 1 or not right)
        shapes.append((edge, grey(0.55)))
        t = y / (h - 1)
        shapes.append((inner, (0.06 + 0.05 * t, 0.08 + 0.05 * t, 0.10 + 0.06 * t, 1.0)))
        return sampled(shapes, x, y, 4)
    png(os.path.join(OUT, name), w, h, pixel)


def shine_part(name, w, left, right):
    h = 34
    edge = rounded(w, h, 6, left, right)
    def pixel(x, y):
        inside = lambda px, py: edge(px, py) and 1 <= py < h / 2 and (px >= 1 or not left) and (px < w - 1 or not right)
        a = 0.22 * (1 - y / (h / 2))
        return sampled([(inside, (1, 1, 1, max(a, 0)))], x, y, 4)
    png(os.path.join(OUT, name), w, h, pixel)


def segment(name, left, right, pressed):
    w = h = 24
    edge = rounded(w, h, 4, left, right)
    def pixel(x, y):
        t = y / (h - 1)
        top, bottom = (0.70, 0.55) if pressed else (0.97, 0.80)
        v = top + (bottom - top) * t
        inner = lambda px, py: edge(px, py) and 1 <= py < h - 1 and (px >= 1 or not left) and (px < w - 1 or not right)
        return sampled([(edge, grey(0.42)), (inner, grey(v))], x, y, 4)
    png(os.path.join(OUT, name), w, h, pixel)


def separator(name, pressed):
    v = 0.30 if pressed else 0.45
    png(os.path.join(OUT, name), 1, 24, lambda x, y: bytes((int(v * 255),) * 3 + (255,)))


def menu_triangle():
    w, h = 8, 6
    tri = lambda px, py: in_triangle((px, py), (1, 1), (7, 1), (4, 5))
    png(os.path.join(OUT, "menuTriangle.png"), w, h, lambda x, y: sampled([(tri, grey(0.15))], x, y))


def buttonbar_background():
    h = 23
    def pixel(x, y):
        if y == 0:
            return bytes((140, 140, 140, 255))
        v = int(255 * (0.93 - 0.13 * y / (h - 1)))
        return bytes((v, v, v, 255))
    png(os.path.join(OUT, "buttonbar_background.png"), 1, h, pixel)


def quicklook():
    s = 24
    disc = lambda px, py: (px - 12) ** 2 + (py - 12) ** 2 <= 11 ** 2
    tri = lambda px, py: in_triangle((px, py), (9, 6.5), (9, 17.5), (18, 12))
    png(os.path.join(OUT, "quicklook.png"), s, s,
        lambda x, y: sampled([(disc, (0, 0, 0, 0.55)), (tri, (1, 1, 1, 1))], x, y))


if __name__ == "__main__":
    bar_part("display_left.png", 8, True, False)
    bar_part("display_middle.png", 4, False, False)
    bar_part("display_right.png", 8, False, True)
    shine_part("shine_left.png", 8, True, False)
    shine_part("shine_middle.png", 4, False, False)
    shine_part("shine_right.png", 8, False, True)
    for base, l, r in (("left", True, False), ("center", False, False), ("right", False, True), ("single", True, True)):
        segment(base + ".png", l, r, False)
        segment(base + "pressed.png", l, r, True)
    separator("separator.png", False)
    separator("separatorpressed.png", True)
    menu_triangle()
    buttonbar_background()
    quicklook()
