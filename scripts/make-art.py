#!/usr/bin/env python3
"""Draws KESTRANE's background picture and icons (resources/*.png).

Pure Python so that it runs anywhere: a glowing valve on a dark bench, and an
amber valve-glow badge for the icons. Run it again only to change the art.
"""
import math
import struct
import sys
import zlib
from pathlib import Path


def write_png(path, width, height, rows, alpha):
    colour_type = 6 if alpha else 2
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smooth(edge0, edge1, x):
    t = min(1.0, max(0.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3 - 2 * t)


# The editor is 600 by 400 and paints the picture stretched over itself every
# time the meters refresh: at exactly that size the stretch is a plain copy.
EDITOR_SIZE = (600, 400)


def valve(x, y, width, height):
    """The colour at (x, y), a point in pixel units of a width-by-height picture."""
    top, bottom = (10, 12, 22), (28, 14, 24)
    amber, ember = (255, 170, 60), (255, 90, 20)
    cx, cy = width * 0.5, height * 0.47
    base = mix(top, bottom, y / (height - 1))

    # Warm glow of the valve, strongest at the filament.
    dx, dy = (x - cx) / (width * 0.30), (y - cy) / (height * 0.42)
    glow = math.exp(-(dx * dx + dy * dy) * 2.2)
    colour = mix(base, ember, glow * 0.55)
    colour = mix(colour, amber, glow ** 3 * 0.6)

    # The glass envelope: a tall rounded capsule with a faint rim.
    ex, ey = abs(x - cx) / (width * 0.125), (y - cy) / (height * 0.362)
    capsule = math.hypot(ex, max(0.0, abs(ey) - 0.55) * 2.0) if abs(ey) > 0.55 else ex
    rim = math.exp(-((capsule - 1.0) * 28) ** 2)
    colour = mix(colour, (170, 190, 220), rim * 0.35)

    # Anode plates and the glowing filament inside the glass.
    if capsule < 0.95:
        plate = smooth(0.52, 0.56, ex) * (1 - smooth(0.66, 0.70, ex))
        colour = mix(colour, (40, 36, 40), plate * 0.8 * (1 - smooth(0.45, 0.5, abs(ey))))
        filament = math.exp(-((x - cx) / (width / 240.0)) ** 2) * (1 - smooth(0.35, 0.42, abs(ey)))
        colour = mix(colour, (255, 230, 160), filament)

    # Dark vignette keeps the title, labels and meters readable.
    vx, vy = (x - cx) / (width * 0.62), (y - height * 0.5) / (height * 0.62)
    vignette = smooth(0.55, 1.15, math.hypot(vx, vy))
    return mix(colour, (4, 4, 8), vignette * 0.85)


def background(width=EDITOR_SIZE[0], height=EDITOR_SIZE[1], samples=2):
    """The valve, each pixel the average of samples x samples points in it."""
    offsets = [(i + 0.5) / samples - 0.5 for i in range(samples)]
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            points = [valve(x + ox, y + oy, width, height) for oy in offsets for ox in offsets]
            colour = [sum(c) / len(points) for c in zip(*points)]
            # Fine horizontal scan lines, like a bench oscilloscope.
            if y % 3 == 0:
                colour = mix(colour, (0, 0, 0), 0.18)
            row.extend(clamp(round(c)) for c in colour)
        rows.append(row)
    return width, height, rows


def icon(size):
    rows = []
    c = (size - 1) / 2.0
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = math.hypot(x - c, y - c) / (size / 2.0)
            disc = 1 - smooth(0.90, 0.96, r)
            ring = math.exp(-((r - 0.82) * 18) ** 2)
            glow = math.exp(-(r * r) * 5.0)
            colour = mix((18, 16, 28), (255, 120, 30), glow)
            colour = mix(colour, (255, 220, 150), glow ** 4)
            colour = mix(colour, (190, 200, 225), ring * 0.8)
            row.extend(clamp(v) for v in colour)
            row.append(clamp(disc * 255))
        rows.append(row)
    return size, size, rows


def main(out_dir):
    out = Path(out_dir)
    w, h, rows = background()
    write_png(out / "tube.png", w, h, rows, alpha=False)
    for size in (256, 48):
        s, _, rows = icon(size)
        write_png(out / f"icon-{size}.png", s, s, rows, alpha=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources")
