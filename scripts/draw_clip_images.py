#!/usr/bin/env python3
"""Draws the pictures of the clip overlays and the click preview (no image library needed):
  resources/images/arrow-up.png, arrow-down.png, arrow-left.png, arrow-right.png
                                    the scroll-wheel arrows of the animated mouse click (32 x 32)
  resources/images/arrowCursor.png  the built-in cursor look of a movie clip, tip at the top left
  resources/images/restrictedshine.tiff
                                    the shading picture of the ripple and transitions: a soft
                                    white shine across a transparent square (64 x 64)
and writes resources/strings/SpecialChars.strings: the key symbols shown for typed keys that do
not print, keyed by the code a movie clip computes from the key's UTF-8 bytes (each byte read
as a signed 8-bit value, times 256 to the power of its place, summed modulo 2^32).
The shape sampling and the PNG writer are those of draw_framework_images.py."""
import math, os, struct, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_framework_images import png, sampled, in_triangle  # noqa: E402


def in_polygon(p, pts):
    """Even-odd test of point p against the closed polygon pts."""
    x, y = p
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def near_polygon_edge(p, pts, width):
    """True within `width` of the polygon's outline."""
    px, py = p
    for i in range(len(pts)):
        ax, ay = pts[i]
        bx, by = pts[(i + 1) % len(pts)]
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        if math.hypot(px - (ax + t * dx), py - (ay + t * dy)) <= width:
            return True
    return False


def arrow(direction, size=32):
    """A white arrow with a dark outline pointing up, down, left or right (pixel rows top down)."""
    s = size
    # Arrow pointing up in a unit square: head triangle and shaft.
    unit = [(0.5, 0.08), (0.90, 0.50), (0.64, 0.50), (0.64, 0.92), (0.36, 0.92), (0.36, 0.50), (0.10, 0.50)]

    def turn(u, v):
        if direction == "up":
            return u, v
        if direction == "down":
            return u, 1 - v
        if direction == "left":
            return v, u
        return 1 - v, u  # right

    pts = [tuple(c * s for c in turn(u, v)) for u, v in unit]
    body = lambda px, py: in_polygon((px, py), pts)
    edge = lambda px, py: near_polygon_edge((px, py), pts, s * 0.045)
    return lambda x, y: sampled([(edge, (0.12, 0.12, 0.12, 0.9)), (body, (1, 1, 1, 1))], x, y)


def arrow_cursor(w=18, h=26):
    """The classic pointer: black with a white rim, its tip on the top-left pixel."""
    tip = [(0.5, 0.5), (0.5, 19.5), (5.0, 15.5), (8.2, 23.0), (11.2, 21.8), (8.2, 14.6), (14.2, 14.6)]
    body = lambda px, py: in_polygon((px, py), tip)
    rim = lambda px, py: near_polygon_edge((px, py), tip, 1.25)
    return lambda x, y: sampled([(rim, (1, 1, 1, 1)), (body, (0, 0, 0, 1))], x, y)


def shine(size=64):
    """Premultiplied-free RGBA rows of a diagonal shine: a bright band with soft falloff and a
    faint glow towards the top left."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            u, v = (x + 0.5) / size, (y + 0.5) / size
            band = math.exp(-(((u + v) - 0.8) / 0.28) ** 2)       # diagonal highlight
            glow = 0.35 * max(0.0, 1 - math.hypot(u - 0.25, v - 0.25) / 0.9)
            a = max(0.0, min(1.0, band * 0.85 + glow))
            row.extend((255, 255, 255, int(round(a * 255))))
        rows.append(bytes(row))
    return rows


def tiff(path, width, height, rows):
    """A baseline little-endian TIFF: one strip, uncompressed RGBA, unassociated alpha."""
    pixels = b"".join(rows)
    entries = []  # (tag, type, count, value or bytes)
    header_size = 8
    # Layout: header, pixels, bits-per-sample array, IFD.
    pix_offset = header_size
    bps_offset = pix_offset + len(pixels)
    res_offset = bps_offset + 8
    ifd_offset = res_offset + 16
    SHORT, LONG, RATIONAL = 3, 4, 5
    entries = [
        (256, LONG, 1, width),           # ImageWidth
        (257, LONG, 1, height),          # ImageLength
        (258, SHORT, 4, bps_offset),     # BitsPerSample 8,8,8,8
        (259, SHORT, 1, 1),              # Compression none
        (262, SHORT, 1, 2),              # Photometric RGB
        (273, LONG, 1, pix_offset),      # StripOffsets
        (277, SHORT, 1, 4),              # SamplesPerPixel
        (278, LONG, 1, height),          # RowsPerStrip
        (279, LONG, 1, len(pixels)),     # StripByteCounts
        (282, RATIONAL, 1, res_offset),  # XResolution 72/1
        (283, RATIONAL, 1, res_offset + 8),
        (284, SHORT, 1, 1),              # PlanarConfiguration contiguous
        (296, SHORT, 1, 2),              # ResolutionUnit inch
        (338, SHORT, 1, 2),              # ExtraSamples: unassociated alpha
    ]
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_offset))
    out += pixels
    out += struct.pack("<4H", 8, 8, 8, 8)
    out += struct.pack("<4I", 72, 1, 72, 1)
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if kind == SHORT and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(out)


def key_code(text):
    total = 0
    for i, b in enumerate(text.encode("utf-8")):
        total += (b - 256 if b > 127 else b) * 256 ** i
    return total % 2 ** 32


def special_chars():
    """(character, symbol) for the keys the recorder writes as control or function-key codes."""
    keys = [("\r", "\u21a9"), ("\t", "\u21e5"), ("\x1b", "\u238b"), ("\x7f", "\u232b"),
            ("\uf700", "\u2191"), ("\uf701", "\u2193"), ("\uf702", "\u2190"), ("\uf703", "\u2192")]
    keys += [(chr(0xF704 + n), "F%d" % (n + 1)) for n in range(35)]
    keys += [("\uf728", "\u2326"), ("\uf729", "\u2196"), ("\uf72b", "\u2198"),
             ("\uf72c", "\u21de"), ("\uf72d", "\u21df")]
    return keys


def strings_table(path):
    lines = ["/* Key symbols for typed keys that do not print, by key code (generated by",
             "   scripts/draw_clip_images.py). */"]
    for char, symbol in special_chars():
        lines.append('"%d" = "%s"; /* U+%04X */' % (key_code(char), symbol, ord(char)))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "images")
    os.makedirs(out, exist_ok=True)
    for d in ("up", "down", "left", "right"):
        png(os.path.join(out, "arrow-%s.png" % d), 32, 32, arrow(d))
    png(os.path.join(out, "arrowCursor.png"), 18, 26, arrow_cursor())
    tiff(os.path.join(out, "restrictedshine.tiff"), 64, 64, shine())
    strings = os.path.join(out, "..", "strings")
    if os.path.isdir(strings):
        strings_table(os.path.join(strings, "SpecialChars.strings"))
