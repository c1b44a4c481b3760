#!/usr/bin/env python3
"""Draws the program's PNG artwork into resources/images (run once, results committed).

Simple flat shapes, supersampled 4x4 for smooth edges; standard library only.
"""
import math
import os
import struct
import sys
import zlib

RED = (230, 0, 0)
GREY = (153, 153, 153)
DARK = (74, 77, 78)
WHITE = (255, 255, 255)
TEAL = (0, 124, 146)
GREEN = (66, 134, 0)


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def render(width, height, shade, background=None):
    """shade(x, y) -> (r, g, b) or None at a point in pixel units; 4x4 samples per pixel."""
    pixels = []
    n = 4
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    c = shade(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    if c is None:
                        c = background
                    if c is not None:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            k = n * n
            a = acc[3] / k
            if a == 0:
                pixels.append((0, 0, 0, 0))
            else:
                cover = acc[3] / 255
                pixels.append((round(acc[0] / cover), round(acc[1] / cover), round(acc[2] / cover), round(a)))
    return pixels


def logo(colour, size, dnd=False):
    """The program's mark: a disc with a white ring and, for do-not-disturb, a white bar."""
    c = size / 2
    def shade(x, y):
        r = math.hypot(x - c, y - c) / (size / 2)
        if r > 0.98:
            return None
        if dnd:
            if abs(y - c) < size * 0.11 and abs(x - c) < size * 0.3:
                return WHITE
            return colour
        if 0.42 < r < 0.62 and not (x > c and abs(y - c) < size * 0.12):
            return WHITE
        return colour
    return render(size, size, shade)


def badge_icon(colour, size, mark):
    c = size / 2
    def shade(x, y):
        r = math.hypot(x - c, y - c) / (size / 2)
        if r > 0.96:
            return None
        u, v = (x - c) / size, (y - c) / size
        if mark == "!" and abs(u) < 0.06 and (-0.28 < v < 0.1 or 0.18 < v < 0.28):
            return WHITE
        if mark == "?" and ((0.12 < math.hypot(u, v + 0.1) < 0.22 and not (u < 0 and v > -0.1)) or
                            (abs(u) < 0.05 and 0.1 < v < 0.16) or (abs(u) < 0.05 and 0.22 < v < 0.3)):
            return WHITE
        if mark == "i" and abs(u) < 0.06 and (-0.1 < v < 0.3 or -0.3 < v < -0.18):
            return WHITE
        if mark == "x" and (abs(u - v) < 0.09 or abs(u + v) < 0.09) and abs(u) < 0.22 and abs(v) < 0.22:
            return WHITE
        return colour
    return render(size, size, shade)


def splash(width, height):
    mark = logo(RED, 96)
    def shade(x, y):
        if abs(y - height * 0.78) < 3 and width * 0.2 < x < width * 0.8:
            return RED
        return WHITE
    pixels = render(width, height, shade)
    ox, oy = (width - 96) // 2, int(height * 0.2)
    for y in range(96):
        for x in range(96):
            r, g, b, a = mark[y * 96 + x]
            if a:
                i = (oy + y) * width + ox + x
                br, bg, bb, _ = pixels[i]
                f = a / 255
                pixels[i] = (round(r * f + br * (1 - f)), round(g * f + bg * (1 - f)), round(b * f + bb * (1 - f)), 255)
    return pixels


def slider_circle(size):
    c = size / 2
    def shade(x, y):
        r = math.hypot(x - c, y - c) / (size / 2)
        if r > 0.95:
            return None
        return WHITE if r < 0.8 else (185, 185, 185)
    return render(size, size, shade)


def bar(width, height, colour):
    return render(width, height, lambda x, y: colour if abs(y - height / 2) < 1.5 else None)


def call_arrow(colour, size, incoming, dot=False):
    """A diagonal arrow for the call history: up-right for placed calls, down-left for
    received and missed ones; a dot marks a missed call not seen yet."""
    def shade(x, y):
        u, v = x / size, y / size
        if dot and math.hypot(u - 0.2, v - 0.2) < 0.13:
            return RED
        # The shaft from (0.25, 0.75) to (0.72, 0.28), the head at the arrow's end.
        tip = (0.25, 0.75) if incoming else (0.72, 0.28)
        if abs((u - 0.25) + (v - 0.75)) / math.sqrt(2) < 0.06 and 0.2 < u < 0.77:
            return colour
        du, dv = u - tip[0], v - tip[1]
        if not incoming:
            du, dv = -du, -dv
        # du grows towards the arrow's back along x, dv along y.
        if -0.04 < du < 0.38 and -0.38 < dv < 0.04 and (du < 0.1 or dv > -0.1):
            return colour
        return None
    return render(size, size, shade)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "images")
    out = lambda rel: os.path.join(root, rel)
    write_png(out("ks_logo_grey.png"), 16, 16, logo(GREY, 16))
    write_png(out("v2/Kestrane/Kes_red_16x16.png"), 16, 16, logo(RED, 16))
    write_png(out("v2/Kestrane/Kes_red_DND_16x16.png"), 16, 16, logo(RED, 16, dnd=True))
    write_png(out("v2/Kestrane/Kes_red_64x64.png"), 64, 64, logo(RED, 64))
    write_png(out("v2/Splash/splash.png"), 400, 240, splash(400, 240))
    write_png(out("v2/Calls_tab/clear.png"), 16, 16, badge_icon((185, 185, 185), 16, "x"))
    write_png(out("v2/Calls_tab/clear_32x32.png"), 32, 32, badge_icon((185, 185, 185), 32, "x"))
    write_png(out("v2/help-hi_64x64.png"), 64, 64, badge_icon(TEAL, 64, "?"))
    write_png(out("v2/warning-hi_64x64.png"), 64, 64, badge_icon(RED, 64, "!"))
    write_png(out("v2/tutorials-hi_64x64.png"), 64, 64, badge_icon(TEAL, 64, "i"))
    write_png(out("v2/Settings/slider_circle@2x.png"), 32, 32, slider_circle(32))
    write_png(out("v2/Settings/slider_groove.png"), 16, 8, bar(16, 8, (185, 185, 185)))
    write_png(out("v2/Settings/slider_groove_selected.png"), 16, 8, bar(16, 8, RED))
    write_png(out("v2/History/call_made@2x.png"), 32, 32, call_arrow(GREEN, 32, incoming=False))
    write_png(out("v2/History/call_received@2x.png"), 32, 32, call_arrow(TEAL, 32, incoming=True))
    write_png(out("v2/History/call_missed@2x.png"), 32, 32, call_arrow(RED, 32, incoming=True))
    write_png(out("v2/History/call_missed_new@2x.png"), 32, 32, call_arrow(RED, 32, incoming=True, dot=True))


if __name__ == "__main__":
    main()
