#!/usr/bin/python3
# Reads a screenshot of the program's window (xwd's format, from `xwd -root`) for startup.sh: where the
# design canvas is (its black background beside the grey sidebar) and the design on it, and how its lamps
# show. Lamps a pixel or less across are whole pixels of their own colour, without samples: a lamp not
# selected shows in its colour, a selected one in white, with a halo in the selection's blue around it
# where nothing covers that. Counting those pixels tells the selection at any density of the design.
# Standard library only.
#
#   canvasshot.py FILE [--lamp R,G,B] [--canvas X0 Y0 X1 Y1]
#     ->  "canvas X0 Y0 X1 Y1 design X0 Y0 X1 Y1 lamp R,G,B LAMPS white WHITE halo HALO near X Y"
# The canvas is searched for on the screenshot's middle row; rectangles include both corners. LAMPS,
# WHITE and HALO count the pixels of the design's rectangle in the lamps' colour, in white and in the
# halo's blue; "near" is the pixel in the lamps' colour nearest the design's middle (a lamp to press
# on; "near - -" when there is none). Without --lamp, the lamps' colour is the commonest one there that is neither dark, white
# nor the halo's (the design shown with nothing selected). --canvas gives the canvas found before, for a
# design zoomed in over the rows and columns the search crosses. Exit status 1 when no canvas or no
# design is found.
import struct
import sys


class Shot:
    def __init__(self, path):
        data = open(path, 'rb').read()
        header = struct.unpack('>25I', data[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
        masks = header[14:17]
        colors = header[19]
        if bits_per_pixel not in (24, 32):
            raise SystemExit('canvasshot.py: only 24 or 32 bits a pixel are read, not %d' % bits_per_pixel)
        self.width, self.height = width, height
        self.step = bits_per_pixel // 8
        start = header_size + colors * 12
        self.rows = [data[start + y * bytes_per_line:][:width * self.step] for y in range(height)]
        self.order = 'little' if byte_order == 0 else 'big'
        self.shifts = [(mask & -mask).bit_length() - 1 for mask in masks]

    def rgb(self, x, y):
        value = int.from_bytes(self.rows[y][self.step * x:self.step * (x + 1)], self.order)
        return tuple((value >> shift) & 0xff for shift in self.shifts)

    def dark(self, x, y):
        return max(self.rgb(x, y)) < 24


WHITE = (255, 255, 255)
# The canvas's selection halo: (71, 189, 255).
HALO = (71, 189, 255)


def main():
    arguments = sys.argv[1:]
    lamp = None
    canvas = None
    usage = 'usage: canvasshot.py FILE [--lamp R,G,B] [--canvas X0 Y0 X1 Y1]'
    if not arguments:
        raise SystemExit(usage)
    rest = arguments[1:]
    while rest:
        if rest[0] == '--lamp' and len(rest) >= 2:
            lamp = tuple(int(part) for part in rest[1].split(','))
            rest = rest[2:]
        elif rest[0] == '--canvas' and len(rest) >= 5:
            canvas = tuple(int(part) for part in rest[1:5])
            rest = rest[5:]
        else:
            raise SystemExit(usage)
    shot = Shot(arguments[0])
    if canvas:
        x0, y0, x1, y1 = canvas
    else:
        middle = shot.height // 2
        # The canvas's left edge: the first dark pixel of the middle row right of the sidebar's last light one.
        x0 = next((x for x in range(1, shot.width) if shot.dark(x, middle) and not shot.dark(x - 1, middle)), None)
        if x0 is None:
            return 1
        y0 = middle
        while y0 > 0 and shot.dark(x0, y0 - 1):
            y0 -= 1
        y1 = middle
        while y1 + 1 < shot.height and shot.dark(x0, y1 + 1):
            y1 += 1
        # Along the canvas's top row, which the fitted design leaves dark.
        x1 = x0
        while x1 + 1 < shot.width and shot.dark(x1 + 1, y0):
            x1 += 1
    # The design: what is not dark inside the canvas, a pixel in from its edges.
    columns, rows = [], []
    for y in range(y0 + 1, y1):
        for x in range(x0 + 1, x1):
            if not shot.dark(x, y):
                columns.append(x)
                rows.append(y)
    if not columns:
        print('canvas %d %d %d %d design none' % (x0, y0, x1, y1))
        return 1
    d0, d1, e0, e1 = min(columns), max(columns), min(rows), max(rows)
    counts = {}
    for y in range(e0, e1 + 1):
        for x in range(d0, d1 + 1):
            colour = shot.rgb(x, y)
            counts[colour] = counts.get(colour, 0) + 1
    if lamp is None:
        others = [(count, colour) for colour, count in counts.items()
                  if colour not in (WHITE, HALO) and max(colour) >= 24]
        lamp = max(others)[1] if others else WHITE
    # Rings of growing size around the middle: the first ring with such a pixel holds the nearest.
    cx, cy = (d0 + d1) // 2, (e0 + e1) // 2
    near = None
    if counts.get(lamp, 0):
        for reach in range(max(d1 - d0, e1 - e0) + 1):
            edge = [(cx + d, cy - reach) for d in range(-reach, reach + 1)]
            edge += [(cx + d, cy + reach) for d in range(-reach, reach + 1)]
            edge += [(cx - reach, cy + d) for d in range(-reach + 1, reach)]
            edge += [(cx + reach, cy + d) for d in range(-reach + 1, reach)]
            ring = [((x - cx) ** 2 + (y - cy) ** 2, x, y) for x, y in edge
                    if d0 <= x <= d1 and e0 <= y <= e1 and shot.rgb(x, y) == lamp]
            if ring:
                near = min(ring)
                break
    print('canvas %d %d %d %d design %d %d %d %d lamp %s %d white %d halo %d near %s' % (
        x0, y0, x1, y1, d0, e0, d1, e1, ','.join(str(part) for part in lamp), counts.get(lamp, 0),
        counts.get(WHITE, 0), counts.get(HALO, 0), '%d %d' % near[1:] if near else '- -'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
