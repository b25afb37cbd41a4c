#!/usr/bin/env python3
"""Draws the program's pictures into a folder: the eight busy-indicator frames, the two firmware
logos, the brand logo and the program icon, as Windows bitmap and icon files named after their
resource ids, the frames and logos also for higher display scalings (with scaled_pictures.rc,
which lists those). Standard library only; the same run always writes the same bytes."""

import math
import os
import struct
import sys

KEY = (0, 0, 255)  # transparent key colour of the busy frames and the logos' background
WHITE = (255, 255, 255)

# Resource ids of the busy frames in the order they are shown.
FRAME_IDS = (116, 117, 118, 103, 119, 120, 121, 122)

# The pictures are drawn for 96 DPI and for 96 + 24 k DPI (k = 1 to 4: 125 to 200 % scaling), the
# latter with the 96-DPI picture's id plus 1000 k.
SCALED_SETS = 4
SCALED_ID_STEP = 1000

# A 5 x 7 pixel font for the letters the logos use.
GLYPHS = {
    "A": ("01110", "10001", "10001", "11111", "10001", "10001", "10001"),
    "B": ("11110", "10001", "10001", "11110", "10001", "10001", "11110"),
    "D": ("11110", "10001", "10001", "10001", "10001", "10001", "11110"),
    "E": ("11111", "10000", "10000", "11110", "10000", "10000", "11111"),
    "F": ("11111", "10000", "10000", "11110", "10000", "10000", "10000"),
    "I": ("01110", "00100", "00100", "00100", "00100", "00100", "01110"),
    "L": ("10000", "10000", "10000", "10000", "10000", "10000", "11111"),
    "M": ("10001", "11011", "10101", "10101", "10001", "10001", "10001"),
    "N": ("10001", "11001", "10101", "10011", "10001", "10001", "10001"),
    "O": ("01110", "10001", "10001", "10001", "10001", "10001", "01110"),
    "Q": ("01110", "10001", "10001", "10001", "10101", "10010", "01101"),
    "R": ("11110", "10001", "10001", "11110", "10100", "10010", "10001"),
    "U": ("10001", "10001", "10001", "10001", "10001", "10001", "01110"),
    "V": ("10001", "10001", "10001", "10001", "10001", "01010", "00100"),
    "W": ("10001", "10001", "10001", "10101", "10101", "10101", "01010"),
    " ": ("00000",) * 7,
}


class Canvas:
    """Pixels of a picture drawn in the coordinates of its 96-DPI size: a picture for another
    scaling has scale times as many pixels each way, and a pixel belongs to a shape when its
    centre, taken back to those coordinates, does."""

    def __init__(self, width, height, colour, scale=1.0):
        self.scale = scale
        self.width = math.floor(width * scale + 0.5)
        self.height = math.floor(height * scale + 0.5)
        self.rows = [[colour] * self.width for _ in range(self.height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def points(self):
        """Every pixel with its centre in 96-DPI coordinates and the 96-DPI pixel it falls in."""
        for py in range(self.height):
            for px in range(self.width):
                x, y = (px + 0.5) / self.scale, (py + 0.5) / self.scale
                yield px, py, x, y, math.floor(x), math.floor(y)

    def rect(self, x0, y0, x1, y1, colour_at):
        """colour_at: a colour, or a function of the 96-DPI pixel."""
        for py in range(max(0, math.ceil(y0 * self.scale - 0.5)),
                        min(self.height, math.ceil(y1 * self.scale - 0.5))):
            for px in range(max(0, math.ceil(x0 * self.scale - 0.5)),
                            min(self.width, math.ceil(x1 * self.scale - 0.5))):
                colour = colour_at
                if callable(colour_at):
                    colour = colour_at(math.floor((px + 0.5) / self.scale),
                                       math.floor((py + 0.5) / self.scale))
                self.put(px, py, colour)

    def text(self, x, y, words, size, colour_at):
        """Blocky text, size 96-DPI pixels to a dot of the font; colour_at(x, y) of each lit one."""
        for letter in words:
            for row, bits in enumerate(GLYPHS[letter]):
                for column, bit in enumerate(bits):
                    if bit == "1":
                        left, top = x + column * size, y + row * size
                        self.rect(left, top, left + size, top + size, colour_at)
            x += 6 * size


def text_width(words, scale):
    return len(words) * 6 * scale - scale


def blend(a, b, t):
    t = round(t * 64) / 64  # a palette's worth of steps at any scaling
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def palette_of(canvas, size, first=()):
    colours = list(first)
    for row in canvas.rows:
        for colour in row:
            if colour not in colours:
                colours.append(colour)
    if len(colours) > size:
        raise SystemExit(f"{len(colours)} colours do not fit a palette of {size}")
    return colours + [(0, 0, 0)] * (size - len(colours))


def packed_rows(canvas, palette, bits):
    """Rows bottom-up, palette indices packed most significant first, padded to four bytes."""
    index = {colour: i for i, colour in reversed(list(enumerate(palette)))}
    per_byte = 8 // bits
    stride = ((canvas.width * bits + 31) // 32) * 4
    data = bytearray()
    for row in reversed(canvas.rows):
        line = bytearray(stride)
        for x, colour in enumerate(row):
            shift = 8 - bits * (x % per_byte + 1)
            line[x // per_byte] |= index[colour] << shift
        data += line
    return bytes(data)


def info_header(width, height, bits, image_size, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 2835, 2835,
                       colours, 0)


def palette_bytes(palette):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)


def write_bitmap(path, canvas, bits, first=()):
    palette = palette_of(canvas, 1 << bits, first)
    pixels = packed_rows(canvas, palette, bits)
    header = info_header(canvas.width, canvas.height, bits, len(pixels), len(palette))
    table = palette_bytes(palette)
    offset = 14 + len(header) + len(table)
    with open(path, "wb") as out:
        out.write(struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset))
        out.write(header + table + pixels)


def write_icon(path, images):
    """images: (canvas, opaque(x, y)) pairs; each stored as an 8-bit image with its AND mask."""
    entries, bodies = [], []
    offset = 6 + 16 * len(images)
    for canvas, opaque in images:
        palette = palette_of(canvas, 256)
        pixels = packed_rows(canvas, palette, 8)
        mask_stride = ((canvas.width + 31) // 32) * 4
        mask = bytearray()
        for y in reversed(range(canvas.height)):
            line = bytearray(mask_stride)
            for x in range(canvas.width):
                if not opaque(x, y):
                    line[x // 8] |= 0x80 >> (x % 8)
            mask += line
        # An icon image's header counts the colour and the mask rows together.
        body = (info_header(canvas.width, canvas.height * 2, 8, len(pixels) + len(mask), 256) +
                palette_bytes(palette) + pixels + bytes(mask))
        entries.append(struct.pack("<BBBBHHII", canvas.width, canvas.height, 0, 0, 1, 8,
                                   len(body), offset))
        bodies.append(body)
        offset += len(body)
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, len(images)))
        out.write(b"".join(entries) + b"".join(bodies))


def dot_stamp(reach):
    """The pixels of a disc about a pixel corner, as offsets; the radius grows a little where the
    top row would be a nub less than half as wide as the row under it."""
    while True:
        extent = math.ceil(reach)
        stamp = [(dx, dy) for dy in range(-extent, extent) for dx in range(-extent, extent)
                 if (dx + 0.5) ** 2 + (dy + 0.5) ** 2 <= reach * reach]
        top = min(dy for _, dy in stamp)
        widths = [sum(1 for _, dy in stamp if dy == row) for row in (top, top + 1)]
        if 2 * widths[0] >= widths[1]:
            return stamp
        reach += 0.05


def busy_frame(highlighted, scale=1.0):
    """A ring of eight dots; dot 0 is at the top and the numbers run clockwise. Every dot is the
    same stamp of pixels, centred on a pixel corner, so that each is round and none grows a spur
    where its edge meets the pixel grid differently."""
    canvas = Canvas(32, 32, KEY, scale)
    stamp = dot_stamp(3.3 * scale)
    centre, radius = 16 * scale, 11 * scale
    for dot in range(8):
        angle = math.radians(-90 + 45 * dot)
        colour = (232, 112, 16) if dot == highlighted else (150, 150, 150)
        cx = round(centre + radius * math.cos(angle))
        cy = round(centre + radius * math.sin(angle))
        for dx, dy in stamp:
            canvas.put(cx + dx, cy + dy, colour)
    return canvas


def firmware_logo(mark, second_line, ink, accent, scale=1.0):
    canvas = Canvas(154, 64, KEY, scale)
    canvas.rect(0, 0, 154, 2, accent)
    canvas.rect(0, 62, 154, 64, accent)
    mark(canvas, ink, accent)
    canvas.text(54, 14, "FIRMWARE", 2, lambda x, y: ink)
    canvas.text(54, 36, second_line, 2, lambda x, y: blend(ink, accent, (x - 54) / 96))
    return canvas


def chip_mark(canvas, ink, accent):
    """A square package with pins on each side."""
    for i in range(5):
        pin = 14 + i * 8
        canvas.rect(pin, 6, pin + 4, 12, ink)
        canvas.rect(pin, 52, pin + 4, 58, ink)
        canvas.rect(2, pin, 8, pin + 4, ink)
        canvas.rect(44, pin, 50, pin + 4, ink)
    canvas.rect(8, 12, 44, 52, lambda x, y: blend(accent, ink, (y - 12) / 40))
    canvas.rect(16, 20, 36, 44, WHITE)
    canvas.rect(20, 24, 32, 40, accent)


def ring_mark(canvas, ink, accent):
    """Concentric rings with a gap, like a track."""
    for px, py, x, y, _, row in canvas.points():
        if x >= 50:
            continue
        distance = math.hypot(x - 26, y - 32)
        angle = math.degrees(math.atan2(y - 32, x - 26))
        if 20 <= distance <= 24 and not -20 < angle < 20:
            canvas.put(px, py, ink)
        elif 11 <= distance <= 15:
            canvas.put(px, py, blend(accent, ink, (row - 17) / 30))
        elif distance <= 5:
            canvas.put(px, py, accent)


def brand_logo(scale=1.0):
    canvas = Canvas(225, 64, KEY, scale)
    deep, light = (12, 54, 92), (0, 150, 170)
    # A swirl of three arcs as the mark.
    for px, py, x, y, _, _ in canvas.points():
        if x >= 56:
            continue
        distance = math.hypot(x - 28, y - 32)
        angle = math.degrees(math.atan2(y - 32, x - 28)) % 360
        for radius, start in ((24, 0), (17, 120), (10, 240)):
            if radius - 3 <= distance <= radius and (angle - start) % 360 < 270:
                canvas.put(px, py, blend(light, deep, ((angle - start) % 360) / 270))
    width = text_width("QUORVEL", 4)
    left = 58 + (225 - 58 - width) // 2
    canvas.text(left, 14, "QUORVEL", 4, lambda x, y: blend(deep, light, (y - 14) / 28))
    canvas.rect(left, 48, left + width, 51, lambda x, y: blend(light, deep, (x - left) / width))
    return canvas


def program_icon(size):
    """A chip with an upward arrow; corners left transparent."""
    canvas = Canvas(size, size, (0, 0, 0))
    unit = size / 32
    inside = lambda x, y: 3 * unit <= x < 29 * unit and 3 * unit <= y < 29 * unit
    for y in range(size):
        for x in range(size):
            if inside(x, y):
                canvas.put(x, y, blend((0, 150, 170), (12, 54, 92), y / size))
    arrow = (255, 255, 255)
    for y in range(size):
        for x in range(size):
            u, v = x / unit, y / unit
            head = 7 <= v < 16 and abs(u - 16) <= (v - 7)
            shaft = 16 <= v < 25 and 12.5 <= u < 19.5
            if head or shaft:
                canvas.put(x, y, arrow)
    return canvas, inside


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_pictures.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for step in range(SCALED_SETS + 1):
        scale = 1 + step / 4
        def write(resource, canvas, bits):
            name = f"bitmap_{resource + SCALED_ID_STEP * step}.bmp"
            write_bitmap(os.path.join(folder, name), canvas, bits, first=(KEY,))
        for position, resource in enumerate(FRAME_IDS):
            write(resource, busy_frame(position, scale), 4)
        write(138, firmware_logo(chip_mark, "VENDOR A", (40, 40, 48), (200, 60, 30), scale), 8)
        write(141, firmware_logo(ring_mark, "VENDOR B", (20, 60, 40), (40, 160, 80), scale), 8)
        write(139, brand_logo(scale), 8)
    with open(os.path.join(folder, "scaled_pictures.rc"), "w") as out:
        out.write("// The pictures for 120 to 192 DPI, drawn by make_pictures.py.\n")
        for step in range(1, SCALED_SETS + 1):
            for resource in FRAME_IDS + (138, 139, 141):
                scaled = resource + SCALED_ID_STEP * step
                out.write(f'{scaled} BITMAP "bitmap_{scaled}.bmp"\n')
    write_icon(os.path.join(folder, "icon_128.ico"), [program_icon(32), program_icon(16)])


if __name__ == "__main__":
    main()
