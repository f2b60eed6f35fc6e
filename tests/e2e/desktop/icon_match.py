"""Checks that each picker cell shows its item's real icon.

    icon_match.py SCREEN.png PICKER.json "CELL NAME=ICON NAME"...

SCREEN.png is the X screen as grabbed, PICKER.json what `kestrune desktop --picker` printed. Each
icon is looked up as a GTK application on the same display finds it (the user's theme, its
parents, hicolor) at the cell's icon size, drawn over the cell's background and slid over the cell
to the place where it matches best; the difference there is the mean over the colour channels,
0 (the same pixels) to 255. A cell passes when its own icon differs by at most MATCH (scaling and
antialiasing) and every other cell's icon by at least MISMATCH, so a wrong or swapped icon fails.
Prints the differences; the exit status is 0 when every cell passes.
"""
import json
import sys
from collections import Counter

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gtk  # noqa: E402

PIXELS = 24  # the picker's icon side, in points, at a scale of 1
MATCH, MISMATCH = 16, 24


def pixels_of(pixbuf, x0, y0, w, h):
    """A region as rows of (r, g, b, a); a is 255 without alpha."""
    n, stride, data = pixbuf.get_n_channels(), pixbuf.get_rowstride(), pixbuf.get_pixels()
    return [[(data[y * stride + x * n], data[y * stride + x * n + 1], data[y * stride + x * n + 2],
              data[y * stride + x * n + 3] if n == 4 else 255) for x in range(x0, x0 + w)] for y in range(y0, y0 + h)]


def theme_icon(name):
    icon = Gtk.IconTheme.get_default().load_icon(name, PIXELS, Gtk.IconLookupFlags.FORCE_SIZE)
    if icon.get_width() != PIXELS or icon.get_height() != PIXELS:
        icon = icon.scale_simple(PIXELS, PIXELS, GdkPixbuf.InterpType.BILINEAR)
    return pixels_of(icon, 0, 0, PIXELS, PIXELS)


def difference(cell, icon):
    """The icon's difference from the cell at the place where it matches best."""
    background = Counter(p[:3] for row in cell for p in row).most_common(1)[0][0]
    expected = [[tuple((c * p[3] + b * (255 - p[3])) / 255 for c, b in zip(p[:3], background)) for p in row]
                for row in icon]

    def at(ox, oy, step):
        total = count = 0
        for ty in range(0, PIXELS, step):
            drawn, want = cell[oy + ty], expected[ty]
            for tx in range(0, PIXELS, step):
                d, e = drawn[ox + tx], want[tx]
                total += abs(d[0] - e[0]) + abs(d[1] - e[1]) + abs(d[2] - e[2])
                count += 3
        return total / count

    h, w = len(cell), len(cell[0])
    places = [(ox, oy) for oy in range(h - PIXELS + 1) for ox in range(w - PIXELS + 1)]
    # Every place on a sparse grid of the icon's pixels, then the best few in full.
    best = sorted(places, key=lambda p: at(p[0], p[1], 3))[:12]
    return min(at(ox, oy, 1) for ox, oy in best)


def main():
    screen = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
    cells = {c["name"]: c for c in json.load(open(sys.argv[2]))["picker"]["cells"]}
    wanted = dict(arg.split("=", 1) for arg in sys.argv[3:])
    icons = {name: theme_icon(icon) for name, icon in wanted.items()}
    ok = True
    for name in wanted:
        if name not in cells:
            print(f"{name}: no cell")
            ok = False
            continue
        x, y, w, h = (int(round(v)) for v in cells[name]["frame"])
        cell = pixels_of(screen, x, y, w, h)
        own = difference(cell, icons[name])
        others = {other: difference(cell, icons[other]) for other in wanted if other != name}
        ok = ok and own <= MATCH and all(d >= MISMATCH for d in others.values())
        print(f"{name}: {own:.1f} from {wanted[name]}" +
              "".join(f", {d:.1f} from {wanted[other]}" for other, d in others.items()))
    sys.exit(0 if ok else 1)


main()
