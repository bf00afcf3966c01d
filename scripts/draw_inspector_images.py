#!/usr/bin/env python3
"""Draws the pictures of the inspector groups' title-bar buttons (no image library needed):
  resources/images/EditMask.png      the effect-mask button: a dashed frame around a filled disc
  resources/images/EditCenter.png    the effect-centre button: cross hairs in a ring
  resources/images/AudioPresets.png  the presets pull-down's face: three slider lines with knobs
All 14 x 14, dark grey on transparent. The sampling and the PNG writer are those of
draw_framework_images.py."""
import math, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_framework_images import png, sampled  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
S = 14
INK = (0.25, 0.25, 0.27, 1.0)


def edit_mask():
    def frame(px, py):
        on_edge = (1 <= px < 13 and (1 <= py < 2 or 12 <= py < 13)) or (1 <= py < 13 and (1 <= px < 2 or 12 <= px < 13))
        dashed = int((px + py) // 2) % 2 == 0
        return on_edge and dashed
    disc = lambda px, py: (px - 7) ** 2 + (py - 7) ** 2 <= 3.2 ** 2
    return lambda x, y: sampled([(frame, INK), (disc, INK)], x, y)


def edit_center():
    ring = lambda px, py: 3.6 ** 2 <= (px - 7) ** 2 + (py - 7) ** 2 <= 4.8 ** 2
    cross = lambda px, py: (6.4 <= px < 7.6 and 0.5 <= py < 13.5) or (6.4 <= py < 7.6 and 0.5 <= px < 13.5)
    dot = lambda px, py: (px - 7) ** 2 + (py - 7) ** 2 <= 1.2 ** 2
    return lambda x, y: sampled([(ring, INK), (cross, INK), (dot, INK)], x, y)


def audio_presets():
    shapes = []
    for row, knob in ((3, 4), (7, 9), (11, 6)):
        shapes.append((lambda px, py, r=row: 1 <= px < 13 and r - 0.5 <= py < r + 0.5, INK))
        shapes.append((lambda px, py, r=row, k=knob: (px - k) ** 2 + (py - r) ** 2 <= 1.7 ** 2, INK))
    return lambda x, y: sampled(shapes, x, y)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, pixel in (("EditMask", edit_mask()), ("EditCenter", edit_center()), ("AudioPresets", audio_presets())):
        png(os.path.join(OUT, name + ".png"), S, S, pixel)
