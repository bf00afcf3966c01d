#!/usr/bin/env python3
"""Draws the recording front-end's pictures (no image library needed):
  resources/images/Tavolux.png                 the application icon (128 x 128)
  resources/images/DockIconRecordOverlay.png   the record mark drawn into the icon while recording
  resources/images/MenuItem*.png               the sidebar's icons (24 x 24) and the hot-key
                                               preference icon (32 x 32)
  resources/images/PreferencePaneGeneral.png, DrawingPreferences.png   preference icons (32 x 32)
  resources/images/FixedRect.png ... NewComposition.png                the record buttons (64 x 64)
  resources/images/RecordOverlay.png, NewCompositionOverlay.png        their rollover marks
Shapes are sampled by the framework script's sampler; coordinates run from the top left."""
import math, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_framework_images import png, sampled, in_triangle  # noqa: E402

def painted(shapes):
    return lambda x, y: sampled(shapes, x, y)

# ---- shape helpers (all take the pixel position and answer inside or not)
def rect(x0, y0, x1, y1):
    return lambda px, py: x0 <= px <= x1 and y0 <= py <= y1
def rrect(x0, y0, x1, y1, r):
    def inside(px, py):
        if not (x0 <= px <= x1 and y0 <= py <= y1):
            return False
        cx = min(max(px, x0 + r), x1 - r)
        cy = min(max(py, y0 + r), y1 - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside
def disc(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r
def ring(cx, cy, r0, r1):
    return lambda px, py: r0 * r0 <= (px - cx) ** 2 + (py - cy) ** 2 <= r1 * r1
def minus(a, b):
    return lambda px, py: a(px, py) and not b(px, py)
def union(*parts):
    return lambda px, py: any(p(px, py) for p in parts)
def line(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    def inside(px, py):
        t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
        return (px - x0 - t * dx) ** 2 + (py - y0 - t * dy) ** 2 <= (w / 2) ** 2
    return inside
def triangle(a, b, c):
    return lambda px, py: in_triangle((px, py), a, b, c)
def scaled(shape_fn, s):
    """A shape drawn on a 24-unit grid, for an image of side s."""
    k = 24.0 / s
    return lambda px, py: shape_fn(px * k, py * k)

INK = (0.27, 0.33, 0.42, 1.0)      # the sidebar's glyph colour
RED = (0.86, 0.16, 0.14, 1.0)
WHITE = (1, 1, 1, 1)
BLUE = (0.16, 0.42, 0.78, 1.0)

# ---- sidebar glyphs on a 24 x 24 grid
def glyph_video():
    screen = minus(rrect(2, 4, 22, 17, 1.5), rect(4, 6, 20, 15))
    stand = union(rect(10.5, 17, 13.5, 19.5), rrect(7, 19.5, 17, 21, 0.7))
    return union(screen, stand)
def glyph_audio():
    capsule = rrect(9, 2, 15, 14, 3)
    cup = minus(ring(12, 10, 6, 7.6), rect(0, 0, 24, 10))
    stem = union(rect(11.2, 17, 12.8, 20.5), rrect(8, 20.5, 16, 22, 0.7))
    return union(capsule, cup, stem)
def glyph_camera():
    body = minus(rrect(2, 6, 18, 18, 2), disc(10, 12, 3.4))
    lens = disc(10, 12, 2.2)
    horn = triangle((18, 12), (22, 7.5), (22, 16.5))
    return union(body, lens, horn)
def glyph_mouse():
    body = minus(rrect(6.5, 2, 17.5, 22, 5.5), rect(11.4, 2, 12.6, 9))
    return minus(body, rect(6.5, 9, 17.5, 10))
def glyph_keyboard():
    board = rrect(1.5, 6, 22.5, 18, 2)
    keys = []
    for row, y in enumerate((8, 11, 14)):
        for col in range(6):
            x = 3.2 + col * 3.1 + (0.8 if row == 1 else 0)
            keys.append(rect(x, y, x + 2, y + 1.9))
    space = rect(7, 14.3, 17, 16.2)
    holes = union(*keys[:12], space)
    return minus(board, holes)
def glyph_timer():
    face = ring(12, 13, 7.5, 9.3)
    hands = union(line(12, 13, 12, 8, 1.8), line(12, 13, 15.5, 15, 1.8))
    knob = union(rect(10.5, 1.5, 13.5, 3), rect(11.3, 3, 12.7, 4.5))
    return union(face, hands, knob)
def glyph_library():
    frames = []
    for i, y in enumerate((3, 9, 15)):
        film = minus(rrect(3, y, 21, y + 5, 1), rect(5, y + 1, 19, y + 4))
        frames.append(film)
    return union(*frames, rect(9, 4, 15, 7), rect(9, 10, 15, 13), rect(9, 16, 15, 19))
def glyph_hotkeys():
    key = minus(rrect(3, 5, 21, 19, 3), rrect(5, 7, 19, 17, 2))
    letter = union(line(9, 9.5, 9, 14.5, 1.8), line(9, 12, 14.5, 9.5, 1.8), line(10, 11.6, 14.8, 14.5, 1.8))
    return union(key, letter)
def glyph_general():
    teeth = []
    for i in range(8):
        a = math.radians(i * 45)
        teeth.append(line(12 + 6 * math.cos(a), 12 + 6 * math.sin(a), 12 + 9.5 * math.cos(a), 12 + 9.5 * math.sin(a), 3.2))
    return minus(union(disc(12, 12, 7.5), *teeth), disc(12, 12, 3))
def glyph_drawing():
    pencil = line(5, 19, 17, 7, 4)
    tip = triangle((3, 21), (4.2, 16.8), (7.2, 19.8))
    cap = line(17.5, 6.5, 19.5, 4.5, 4)
    return union(pencil, tip, cap)

# ---- record buttons on a 64 x 64 grid: a blue screen with what each mode records
def button(shapes_on_screen):
    frame = rrect(4, 8, 60, 48, 4)
    glass = rect(7, 11, 57, 45)
    foot = union(rect(28, 48, 36, 54), rrect(20, 54, 44, 57, 1.5))
    base = [(frame, (0.25, 0.28, 0.33, 1)), (glass, (0.55, 0.72, 0.92, 1)), (foot, (0.25, 0.28, 0.33, 1))]
    return base + shapes_on_screen
def dashed_rect(x0, y0, x1, y1, w, dash):
    def inside(px, py):
        on_edge = ((abs(px - x0) <= w / 2 or abs(px - x1) <= w / 2) and y0 - w / 2 <= py <= y1 + w / 2) or \
                  ((abs(py - y0) <= w / 2 or abs(py - y1) <= w / 2) and x0 - w / 2 <= px <= x1 + w / 2)
        return on_edge and int((px + py) / dash) % 2 == 0
    return inside
def arrow_cursor(x, y, s):
    return triangle((x, y), (x, y + 11 * s), (x + 8 * s, y + 8 * s))

def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    def save(name, size, shapes):
        png(os.path.join(out_dir, name), size, size, painted(shapes))
    glyphs = {"MenuItemVideo.png": glyph_video, "MenuItemAudio.png": glyph_audio,
              "MenuItemCamera.png": glyph_camera, "MenuItemMouse.png": glyph_mouse,
              "MenuItemKeyboard.png": glyph_keyboard, "MenuItemTiming.png": glyph_timer,
              "MenuItemLibrary.png": glyph_library}
    for name, fn in glyphs.items():
        save(name, 24, [(fn(), INK)])
    save("MenuItemHotKeys.png", 32, [(scaled(glyph_hotkeys(), 32), INK)])
    save("PreferencePaneGeneral.png", 32, [(scaled(glyph_general(), 32), INK)])
    save("DrawingPreferences.png", 32, [(scaled(glyph_drawing(), 32), INK)])

    sel = (0.95, 0.95, 0.98, 1)
    save("FixedRect.png", 64, button([(dashed_rect(16, 18, 46, 38, 2, 4), sel)]))
    save("FullScreen.png", 64, button([(dashed_rect(9.5, 13.5, 54.5, 42.5, 2, 4), sel)]))
    save("FollowingMouse.png", 64, button([(dashed_rect(20, 16, 44, 34, 2, 4), sel),
                                           (arrow_cursor(30, 23, 1.0), (0.1, 0.1, 0.1, 1))]))
    save("SingleWindow.png", 64, button([(rect(15, 17, 47, 40), sel), (rect(15, 17, 47, 21), (0.45, 0.5, 0.6, 1)),
                                         (dashed_rect(13, 15, 49, 42, 1.5, 4), (0.1, 0.1, 0.1, 1))]))
    page = minus(rrect(16, 6, 48, 58, 3), rect(19, 9, 45, 55))
    strip = union(rect(22, 20, 42, 26), rect(22, 30, 36, 36), rect(22, 40, 40, 46))
    save("NewComposition.png", 64, [(rrect(16, 6, 48, 58, 3), (0.97, 0.97, 0.95, 1)), (page, (0.25, 0.28, 0.33, 1)),
                                    (strip, (0.35, 0.6, 0.9, 1))])
    save("RecordOverlay.png", 64, [(disc(50, 50, 11), WHITE), (disc(50, 50, 9), RED)])
    save("NewCompositionOverlay.png", 64, [(disc(50, 50, 11), WHITE), (disc(50, 50, 9), (0.2, 0.65, 0.25, 1)),
                                           (union(rect(49, 44, 51, 56), rect(44, 49, 56, 51)), WHITE)])
    save("DockIconRecordOverlay.png", 64, [(disc(32, 32, 30), WHITE), (disc(32, 32, 25), RED)])

    # The application icon: a dark rounded square, a screen and a record dot.
    k = 128 / 64.0
    def s(fn):
        return lambda px, py: fn(px / k, py / k)
    icon = [(rrect(4, 4, 124, 124, 24), (0.13, 0.2, 0.33, 1)),
            (rrect(18, 28, 110, 90, 6), (0.86, 0.9, 0.96, 1)),
            (rect(24, 34, 104, 84), BLUE),
            (s(arrow_cursor(26, 22, 1.6)), WHITE),
            (union(rect(56, 90, 72, 100), rrect(42, 100, 86, 106, 3)), (0.86, 0.9, 0.96, 1))]
    save("Tavolux.png", 128, icon)

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "images"))
