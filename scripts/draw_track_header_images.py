#!/usr/bin/env python3
"""Draws the pictures of the timeline's track header (no image library needed):
  resources/images/eye_on.png       a lane that plays: an open eye (18 x 11)
  resources/images/eye_off.png      a disabled lane: the eye closed and struck through
  resources/images/lock_on.png      a locked lane: a closed padlock (12 x 14)
  resources/images/lock_off.png     an unlocked lane: the padlock with its shackle open, pale
  resources/images/trackHandle.png  the handle that drags a lane: three grip lines (16 x 9)
Rows are written top first; the header draws them flipped so that they stand upright.
The shape sampling and the PNG writer are those of draw_framework_images.py."""
import math, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_framework_images import png, sampled  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
DARK = (0.22, 0.22, 0.24, 1.0)
PALE = (0.55, 0.55, 0.58, 0.9)


def eye(name, open_):
    w, h = 18, 11
    cx, cy = w / 2, h / 2
    # The lids: the area between two arcs, as a lens.
    lens = lambda px, py: (abs(px - cx) / 8.2) ** 2 + (abs(py - cy) / 4.6) ** 2 <= 1.0
    inner = lambda px, py: (abs(px - cx) / 6.8) ** 2 + (abs(py - cy) / 3.4) ** 2 <= 1.0
    iris = lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= 2.9 ** 2
    pupil = lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= 1.3 ** 2
    if open_:
        shapes = [(lens, DARK), (inner, (1, 1, 1, 1)), (iris, (0.25, 0.45, 0.75, 1)), (pupil, DARK)]
    else:
        closed = lambda px, py: lens(px, py) and py >= cy - 0.6
        strike = lambda px, py: abs((py - 1.0) - (px - 1.0) * (h - 2.0) / (w - 2.0)) <= 0.9
        shapes = [(lens, PALE), (inner, (1, 1, 1, 0.6)), (closed, PALE), (strike, (0.75, 0.1, 0.1, 1))]
    png(os.path.join(OUT, name), w, h, lambda x, y: sampled(shapes, x, y, 4))


def padlock(name, locked):
    w, h = 12, 14
    colour = DARK if locked else PALE
    body = lambda px, py: 1.0 <= px <= w - 1.0 and 6.0 <= py <= h - 0.5
    keyhole = lambda px, py: (px - w / 2) ** 2 + (py - 9.5) ** 2 <= 1.2 ** 2 or (abs(px - w / 2) <= 0.5 and 9.5 <= py <= 11.8)
    shift = 0.0 if locked else -2.5  # an open shackle rises on its left leg
    cx = w / 2
    def shackle(px, py):
        y = py - shift
        r = math.hypot(px - cx, y - 4.5)
        arc = 2.4 <= r <= 3.8 and y <= 4.5
        right_leg = 2.4 <= px - cx <= 3.8 and 4.5 <= y <= 6.5
        left_leg = 2.4 <= cx - px <= 3.8 and 4.5 <= y <= (6.5 if locked else 4.8)
        return arc or right_leg or left_leg
    shapes = [(shackle, colour), (body, colour), (keyhole, (1, 1, 1, 0.9))]
    png(os.path.join(OUT, name), w, h, lambda x, y: sampled(shapes, x, y, 4))


def handle():
    w, h = 16, 9
    lines = [(lambda yy: (lambda px, py: 1.0 <= px <= w - 1.0 and abs(py - yy) <= 0.6))(yy) for yy in (1.5, 4.5, 7.5)]
    shade = [(lambda yy: (lambda px, py: 1.0 <= px <= w - 1.0 and 0.6 < py - yy <= 1.4))(yy) for yy in (1.5, 4.5, 7.5)]
    shapes = [(s, (1, 1, 1, 0.8)) for s in shade] + [(l, (0.35, 0.35, 0.38, 1.0)) for l in lines]
    png(os.path.join(OUT, "trackHandle.png"), w, h, lambda x, y: sampled(shapes, x, y, 4))


def main():
    eye("eye_on.png", True)
    eye("eye_off.png", False)
    padlock("lock_on.png", True)
    padlock("lock_off.png", False)
    handle()


if __name__ == "__main__":
    main()
