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


# Line icons: shapes in unit coordinates (0..1 across the icon), drawn at 1x
# and 2x so that Qt picks the sharp one on high-DPI screens ("name@2x.png").
def seg(x1, y1, x2, y2, w):
    def inside(u, v):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((u - x1) * dx + (v - y1) * dy) / (dx * dx + dy * dy or 1)))
        return math.hypot(u - x1 - t * dx, v - y1 - t * dy) < w / 2
    return inside


def disc(cx, cy, r):
    return lambda u, v: math.hypot(u - cx, v - cy) < r


def ring(cx, cy, r, w, start=None, end=None):
    """A circle's outline; with start and end (degrees, y down) only that arc."""
    def inside(u, v):
        if abs(math.hypot(u - cx, v - cy) - r) >= w / 2:
            return False
        if start is None:
            return True
        a = math.degrees(math.atan2(v - cy, u - cx)) % 360
        return (a - start) % 360 <= (end - start) % 360
    return inside


def box(x0, y0, x1, y1):
    return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1


def poly(*points):
    def inside(u, v):
        result = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > v) != (by > v) and u < (bx - ax) * (v - ay) / (by - ay) + ax:
                result = not result
        return result
    return inside


def cut(shape, hole):
    return lambda u, v: shape(u, v) and not hole(u, v)


def icon(size, layers):
    """layers: (shape, colour) pairs, later ones over earlier ones; colour None erases."""
    def shade(x, y):
        u, v = x / size, y / size
        colour = None
        for shape, c in layers:
            if shape(u, v):
                colour = c
        return colour
    return render(size, size, shade)


def write_icon(out, rel, size, layers):
    write_png(out(rel + ".png"), size, size, icon(size, layers))
    write_png(out(rel + "@2x.png"), size * 2, size * 2, icon(size * 2, layers))


def rot(shape, degrees, cx=0.5, cy=0.5):
    a = math.radians(-degrees)
    ca, sa = math.cos(a), math.sin(a)
    return lambda u, v: shape(cx + (u - cx) * ca - (v - cy) * sa, cy + (u - cx) * sa + (v - cy) * ca)


def any_of(*shapes):
    return lambda u, v: any(shape(u, v) for shape in shapes)


def menu_icon(c):
    return [(seg(0.2, y, 0.8, y, 0.1), c) for y in (0.28, 0.5, 0.72)]


def handset():
    """A telephone receiver lying flat: an arched grip with an ear and a mouth piece."""
    grip = ring(0.5, 0.8, 0.38, 0.17, 212, 328)
    ends = [poly((x - 0.15, 0.5), (x + 0.15, 0.5), (x + 0.12, 0.7), (x - 0.12, 0.7)) for x in (0.2, 0.8)]
    return any_of(grip, *ends)


def person(scale=1.0, dx=0.0):
    head = disc(0.5 + dx, 0.34, 0.16 * scale)
    body = cut(disc(0.5 + dx, 0.9, 0.34 * scale), box(0, 0.86, 1, 1))
    return any_of(head, body)


def icons(out):
    W = WHITE
    def both(rel, size, layers_of):
        write_icon(out, rel, size, layers_of)
    # The signed-in panel's tabs: grey, red when chosen.
    for suffix, c in (("", DARK), ("_on", RED)):
        both("v2/Main_tabs/contacts" + suffix, 16, [(person(), c)])
        both("v2/Main_tabs/calls" + suffix, 16, [(ring(0.5, 0.5, 0.36, 0.1), c), (seg(0.5, 0.5, 0.5, 0.26, 0.09), c),
                                                 (seg(0.5, 0.5, 0.68, 0.6, 0.09), c)])
    # The status bar: forwarding (white on the red mark of unconditional
    # forwarding), do-not-disturb (red when on), the error log (a red dot for news).
    arrow = any_of(ring(0.42, 0.62, 0.26, 0.1, 180, 270), seg(0.42, 0.36, 0.78, 0.36, 0.1),
                   poly((0.68, 0.2), (0.9, 0.36), (0.68, 0.52)))
    both("v2/Status_Bar/forwarding", 16, [(arrow, DARK)])
    both("v2/Status_Bar/forwarding_on", 16, [(arrow, W)])
    no_entry = [(disc(0.5, 0.5, 0.4), None), (ring(0.5, 0.5, 0.36, 0.1), None), (box(0.27, 0.44, 0.73, 0.56), None)]
    both("v2/Status_Bar/dnd", 16, [(ring(0.5, 0.5, 0.36, 0.1), DARK), (box(0.3, 0.45, 0.7, 0.55), DARK)])
    both("v2/Status_Bar/dnd_on", 16, [(disc(0.5, 0.5, 0.42), RED), (box(0.27, 0.43, 0.73, 0.57), W)])
    sheet = [(cut(box(0.2, 0.12, 0.8, 0.88), box(0.28, 0.2, 0.72, 0.8)), DARK)] + \
        [(box(0.35, y - 0.04, 0.65, y + 0.04), DARK) for y in (0.34, 0.5, 0.66)]
    both("v2/Status_Bar/error_log", 16, sheet)
    both("v2/Status_Bar/error_log_new", 16, sheet + [(disc(0.8, 0.2, 0.2), RED)])
    # The call window's buttons.
    both("v2/Calls_tab/answer", 24, [(disc(0.5, 0.5, 0.48), GREEN), (rot(handset(), -30, 0.5, 0.58), W)])
    both("v2/Calls_tab/hangup", 24, [(disc(0.5, 0.5, 0.48), RED), (rot(handset(), 0, 0.5, 0.5), W)])
    both("v2/Calls_tab/recall", 24, [(disc(0.5, 0.5, 0.48), GREEN), (rot(handset(), -30, 0.5, 0.58), W)])
    grey = (235, 235, 235)
    both("v2/Calls_tab/hold", 24, [(disc(0.5, 0.5, 0.48), grey), (box(0.36, 0.3, 0.45, 0.7), DARK),
                                   (box(0.55, 0.3, 0.64, 0.7), DARK)])
    both("v2/Calls_tab/resume", 24, [(disc(0.5, 0.5, 0.48), RED), (poly((0.4, 0.3), (0.72, 0.5), (0.4, 0.7)), W)])
    mic = lambda c: [(any_of(seg(0.5, 0.28, 0.5, 0.48, 0.16)), c), (ring(0.5, 0.46, 0.17, 0.06, 0, 180), c),
                     (seg(0.5, 0.63, 0.5, 0.73, 0.06), c), (seg(0.4, 0.73, 0.6, 0.73, 0.06), c)]
    both("v2/Calls_tab/mute", 24, [(disc(0.5, 0.5, 0.48), grey)] + mic(DARK))
    both("v2/Calls_tab/mute_on", 24, [(disc(0.5, 0.5, 0.48), RED)] + mic(W) + [(seg(0.3, 0.26, 0.7, 0.74, 0.07), W)])
    both("v2/Calls_tab/more", 24, [(disc(0.5, 0.5, 0.48), grey)] + [(disc(x, 0.5, 0.055), DARK) for x in (0.32, 0.5, 0.68)])
    both("v2/Calls_tab/transfer", 16, [(seg(0.15, 0.5, 0.7, 0.5, 0.1), DARK), (poly((0.6, 0.28), (0.9, 0.5), (0.6, 0.72)), DARK),
                                       (seg(0.15, 0.25, 0.15, 0.75, 0.1), DARK)])
    both("v2/Calls_tab/numpad", 16, [(disc(0.24 + 0.26 * i, 0.2 + 0.2 * j, 0.08), DARK)
                                     for i in range(3) for j in range(3)] + [(disc(0.5, 0.8, 0.08), DARK)])
    # A contact of the Skype for Business client: a speech bubble.
    bubble = any_of(disc(0.5, 0.44, 0.36), poly((0.26, 0.62), (0.42, 0.74), (0.18, 0.9)))
    both("v2/Contacts_tab/skype_contact", 16, [(bubble, TEAL)] + [(disc(x, 0.44, 0.06), W) for x in (0.32, 0.5, 0.68)])
    both("v2/Calls_tab/voicemail", 16, [(ring(0.28, 0.55, 0.15, 0.09), DARK), (ring(0.72, 0.55, 0.15, 0.09), DARK),
                                        (seg(0.28, 0.7, 0.72, 0.7, 0.09), DARK)])


def speaker(waves):
    body = poly((0.1, 0.37), (0.28, 0.37), (0.5, 0.16), (0.5, 0.84), (0.28, 0.63), (0.1, 0.63))
    arcs = [ring(0.5, 0.5, r, 0.08, 310, 50) for r in (0.17, 0.32)] if waves else []
    return any_of(body, *arcs)


def microphone():
    return any_of(seg(0.5, 0.22, 0.5, 0.48, 0.2), ring(0.5, 0.46, 0.21, 0.07, 0, 180),
                  seg(0.5, 0.67, 0.5, 0.82, 0.07), seg(0.36, 0.82, 0.64, 0.82, 0.07))


def settings_icons(out):
    """The audio page's buttons: browse, the speaker and microphone mutes (red
    cross when muted), the loud end of a volume row and the ringtone test."""
    cross = [(seg(0.62, 0.34, 0.92, 0.66, 0.09), RED), (seg(0.62, 0.66, 0.92, 0.34, 0.09), RED)]
    quiet = speaker(False)
    write_icon(out, "v2/Settings/speaker", 16, [(quiet, DARK)])
    write_icon(out, "v2/Settings/speaker_mute", 16, [(quiet, DARK)] + cross)
    write_icon(out, "v2/Settings/sound", 16, [(speaker(True), DARK)])
    write_icon(out, "v2/Settings/microphone", 16, [(microphone(), DARK)])
    write_icon(out, "v2/Settings/microphone_mute", 16, [(microphone(), DARK), (seg(0.2, 0.18, 0.8, 0.86, 0.08), RED)])
    write_icon(out, "v2/Settings/play", 16, [(ring(0.5, 0.5, 0.42, 0.08), DARK),
                                             (poly((0.4, 0.3), (0.72, 0.5), (0.4, 0.7)), DARK)])
    write_icon(out, "v2/Settings/stop", 16, [(ring(0.5, 0.5, 0.42, 0.08), RED), (box(0.35, 0.35, 0.65, 0.65), RED)])
    folder = any_of(poly((0.1, 0.22), (0.38, 0.22), (0.46, 0.32), (0.9, 0.32), (0.9, 0.8), (0.1, 0.8)))
    write_icon(out, "v2/Settings/browse", 16, [(folder, DARK), (box(0.17, 0.42, 0.83, 0.73), WHITE)])


def groove(width, height, colour):
    """A volume slider's track with round ends: the style sheet keeps 8 px at
    each end and stretches the middle."""
    r = 2.0
    def shade(x, y):
        cy = height / 2
        cx = min(max(x, r + 1), width - r - 1)
        return colour if math.hypot(x - cx, y - cy) < r else None
    return render(width, height, shade)


def pictures(out):
    """The large pictures of the empty contacts page and the import's last page, at 2x only."""
    light = (235, 235, 235)
    back = disc(0.5, 0.5, 0.48)
    within = lambda shape: lambda u, v: shape(u, v) and back(u, v)
    people = [(back, light), (within(person(0.7, -0.12)), GREY), (within(person(0.9, 0.08)), DARK)]
    write_png(out("v2/contacts-or-calls-hi_96x96@2x.png"), 192, 192, icon(192, people))
    tick = any_of(seg(0.28, 0.52, 0.44, 0.68, 0.1), seg(0.44, 0.68, 0.74, 0.34, 0.1))
    write_png(out("v2/tick-hi_96x96@2x.png"), 192, 192, icon(192, [(disc(0.5, 0.5, 0.48), GREEN), (tick, WHITE)]))
    write_png(out("v2/warning-hi_96x96@2x.png"), 192, 192, badge_icon(RED, 192, "!"))
    # The empty contacts page.
    write_png(out("v2/Contacts_tab/no_contacts@2x.png"), 128, 128, icon(128, people))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "images")
    out = lambda rel: os.path.join(root, rel)
    # The tray's three states, at 2x too: most trays ask for 22 or 24 px.
    for rel, colour, dnd in (("ks_logo_grey", GREY, False), ("v2/Kestrane/Kes_red_16x16", RED, False),
                             ("v2/Kestrane/Kes_red_DND_16x16", RED, True)):
        write_png(out(rel + ".png"), 16, 16, logo(colour, 16, dnd))
        write_png(out(rel + "@2x.png"), 32, 32, logo(colour, 32, dnd))
    write_png(out("v2/Kestrane/Kes_red_64x64.png"), 64, 64, logo(RED, 64))
    write_png(out("v2/Splash/splash.png"), 400, 240, splash(400, 240))
    write_png(out("v2/Calls_tab/clear.png"), 16, 16, badge_icon((185, 185, 185), 16, "x"))
    write_png(out("v2/Calls_tab/clear_32x32.png"), 32, 32, badge_icon((185, 185, 185), 32, "x"))
    write_png(out("v2/help-hi_64x64.png"), 64, 64, badge_icon(TEAL, 64, "?"))
    write_png(out("v2/warning-hi_64x64.png"), 64, 64, badge_icon(RED, 64, "!"))
    write_png(out("v2/tutorials-hi_64x64.png"), 64, 64, badge_icon(TEAL, 64, "i"))
    write_png(out("v2/Settings/slider_circle@2x.png"), 32, 32, slider_circle(32))
    write_png(out("v2/Settings/slider_groove.png"), 24, 8, groove(24, 8, (185, 185, 185)))
    write_png(out("v2/Settings/slider_groove_selected.png"), 24, 8, groove(24, 8, RED))
    write_png(out("v2/History/call_made@2x.png"), 32, 32, call_arrow(GREEN, 32, incoming=False))
    write_png(out("v2/History/call_received@2x.png"), 32, 32, call_arrow(TEAL, 32, incoming=True))
    write_png(out("v2/History/call_missed@2x.png"), 32, 32, call_arrow(RED, 32, incoming=True))
    write_png(out("v2/History/call_missed_new@2x.png"), 32, 32, call_arrow(RED, 32, incoming=True, dot=True))
    write_icon(out, "v2/Main_tabs/menu", 20, menu_icon(DARK))
    icons(out)
    settings_icons(out)
    pictures(out)


if __name__ == "__main__":
    main()
