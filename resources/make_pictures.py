#!/usr/bin/env python3
"""Draws the program's pictures into a folder: the eight busy-indicator frames, the two firmware
logos, the brand logo and the program icon, as Windows bitmap and icon files named after their
resource ids. Standard library only; the same run always writes the same bytes."""

import math
import os
import struct
import sys

KEY = (0, 0, 255)  # transparent key colour of the busy frames
WHITE = (255, 255, 255)

# Resource ids of the busy frames in the order they are shown.
FRAME_IDS = (116, 117, 118, 103, 119, 120, 121, 122)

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
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.rows = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, colour)

    def disc(self, cx, cy, radius, colour):
        for y in range(self.height):
            for x in range(self.width):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                    self.put(x, y, colour)

    def text(self, x, y, words, scale, colour_at):
        """Blocky text; colour_at(x, y) gives the colour of each lit pixel."""
        for letter in words:
            for row, bits in enumerate(GLYPHS[letter]):
                for column, bit in enumerate(bits):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                px, py = x + column * scale + dx, y + row * scale + dy
                                self.put(px, py, colour_at(px, py))
            x += 6 * scale


def text_width(words, scale):
    return len(words) * 6 * scale - scale


def blend(a, b, t):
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


def busy_frame(highlighted):
    """A ring of eight dots; dot 0 is at the top and the numbers run clockwise."""
    canvas = Canvas(32, 32, KEY)
    for dot in range(8):
        angle = math.radians(-90 + 45 * dot)
        colour = (232, 112, 16) if dot == highlighted else (150, 150, 150)
        canvas.disc(16 + 11 * math.cos(angle), 16 + 11 * math.sin(angle), 3.3, colour)
    return canvas


def firmware_logo(mark, second_line, ink, accent):
    canvas = Canvas(154, 64, WHITE)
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
    for y in range(12, 52):
        canvas.rect(8, y, 44, y + 1, blend(accent, ink, (y - 12) / 40))
    canvas.rect(16, 20, 36, 44, WHITE)
    canvas.rect(20, 24, 32, 40, accent)


def ring_mark(canvas, ink, accent):
    """Concentric rings with a gap, like a track."""
    for y in range(64):
        for x in range(50):
            distance = math.hypot(x + 0.5 - 26, y + 0.5 - 32)
            angle = math.degrees(math.atan2(y + 0.5 - 32, x + 0.5 - 26))
            if 20 <= distance <= 24 and not -20 < angle < 20:
                canvas.put(x, y, ink)
            elif 11 <= distance <= 15:
                canvas.put(x, y, blend(accent, ink, (y - 17) / 30))
            elif distance <= 5:
                canvas.put(x, y, accent)


def brand_logo():
    canvas = Canvas(225, 64, WHITE)
    deep, light = (12, 54, 92), (0, 150, 170)
    # A swirl of three arcs as the mark.
    for y in range(64):
        for x in range(56):
            distance = math.hypot(x + 0.5 - 28, y + 0.5 - 32)
            angle = math.degrees(math.atan2(y + 0.5 - 32, x + 0.5 - 28)) % 360
            for radius, start in ((24, 0), (17, 120), (10, 240)):
                if radius - 3 <= distance <= radius and (angle - start) % 360 < 270:
                    canvas.put(x, y, blend(light, deep, ((angle - start) % 360) / 270))
    width = text_width("QUORVEL", 4)
    left = 58 + (225 - 58 - width) // 2
    canvas.text(left, 14, "QUORVEL", 4, lambda x, y: blend(deep, light, (y - 14) / 28))
    for x in range(left, left + width):
        canvas.rect(x, 48, x + 1, 51, blend(light, deep, (x - left) / width))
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
    for position, resource in enumerate(FRAME_IDS):
        write_bitmap(os.path.join(folder, f"bitmap_{resource}.bmp"), busy_frame(position), 4,
                     first=(KEY,))
    write_bitmap(os.path.join(folder, "bitmap_138.bmp"),
                 firmware_logo(chip_mark, "VENDOR A", (40, 40, 48), (200, 60, 30)), 8)
    write_bitmap(os.path.join(folder, "bitmap_141.bmp"),
                 firmware_logo(ring_mark, "VENDOR B", (20, 60, 40), (40, 160, 80)), 8)
    write_bitmap(os.path.join(folder, "bitmap_139.bmp"), brand_logo(), 8)
    write_icon(os.path.join(folder, "icon_128.ico"), [program_icon(32), program_icon(16)])


if __name__ == "__main__":
    main()
