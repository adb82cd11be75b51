#!/usr/bin/env python3
"""Makes a Windows icon (.ico) from PNG pictures of one drawing in several sizes (rsvg-convert's
output): each size is stored as a 32-bit bitmap with its alpha, which every Windows reads.

usage: make_icon.py OUT.ico IN-16.png IN-32.png ...
"""
import struct
import sys
import zlib


def read_png(path):
    """The width, height and rows of RGBA pixels of a non-interlaced 8-bit RGBA or RGB PNG."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit(f'{path}: not a PNG file')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise SystemExit(f'{path}: only 8-bit RGB or RGBA PNG without interlacing is read')
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        previous = line
        if channels == 3:
            line = bytearray(b''.join(bytes(line[i:i + 3]) + b'\xff' for i in range(0, stride, 3)))
        rows.append(bytes(line))
    return width, height, rows


def bitmap_entry(width, height, rows):
    """The icon's picture as a bottom-up 32-bit bitmap (BGRA) with an AND mask of zeros."""
    pixels = b''.join(
        b''.join(bytes((row[i + 2], row[i + 1], row[i], row[i + 3])) for i in range(0, len(row), 4))
        for row in reversed(rows))
    mask_stride = ((width + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return header + pixels + bytes(mask_stride * height)


def main():
    out, inputs = sys.argv[1], sys.argv[2:]
    images = [read_png(path) for path in inputs]
    pictures = [bitmap_entry(*image) for image in images]
    sizes = [image[:2] for image in images]
    directory = struct.pack('<HHH', 0, 1, len(pictures))
    offset = 6 + 16 * len(pictures)
    for (width, height), picture in zip(sizes, pictures):
        directory += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(picture), offset)
        offset += len(picture)
    with open(out, 'wb') as f:
        f.write(directory + b''.join(pictures))


if __name__ == '__main__':
    main()
