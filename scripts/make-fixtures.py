#!/usr/bin/env python3
# Writes one small sample picture per format and variant into tests/fixtures/.
# Every raster sample shows the same 16 x 12 picture of four 8 x 6 quadrants:
# red top left, green top right, blue bottom left, white bottom right (the
# two-colour samples: white, black, black, white). Formats whose writers are
# short are written here byte by byte; GIF, JPEG and TIFF go through
# ImageMagick's convert.
import os
import struct
import subprocess
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures")
W, H = 16, 12
RED, GREEN, BLUE, WHITE, BLACK = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0)


def colour(x, y, two=False):
    top, left = y < H // 2, x < W // 2
    if two:
        return WHITE if top == left else BLACK
    if top:
        return RED if left else GREEN
    return BLUE if left else WHITE


def lines(two=False):
    """Pixels as (r, g, b), top line first."""
    return [[colour(x, y, two) for x in range(W)] for y in range(H)]


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


# ---- BMP -------------------------------------------------------------------
def bmp(bits, top_down=False, two=False, info_size=40, bitfields=None):
    pix = lines(two)
    palette = []
    if bits <= 8:
        palette = sorted({c for row in pix for c in row})
        palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    stride = ((W * bits + 31) // 32) * 4
    rows = []
    order = pix if top_down else list(reversed(pix))
    for row in order:
        if bits <= 8:
            acc, nbits, out = 0, 0, bytearray()
            for c in row:
                acc = (acc << bits) | palette.index(c)
                nbits += bits
                while nbits >= 8:
                    out.append((acc >> (nbits - 8)) & 0xFF)
                    nbits -= 8
            if nbits:
                out.append((acc << (8 - nbits)) & 0xFF)
        elif bits == 16:
            out = b"".join(struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)) for r, g, b in row)
        elif bits == 24:
            out = b"".join(bytes((b, g, r)) for r, g, b in row)
        else:
            out = b"".join(bytes((b, g, r, 255)) for r, g, b in row)
        rows.append(bytes(out) + b"\0" * (stride - len(out)))
    data = b"".join(rows)
    compression = 3 if bitfields else 0
    extra = struct.pack("<III", *bitfields) if bitfields else b""
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + info_size + len(extra) + len(pal)
    info = struct.pack("<IiiHHIIiiII", info_size, W, -H if top_down else H, 1, bits, compression,
                       len(data), 2835, 2835, len(palette), 0)
    info += b"\0" * (info_size - len(info))
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + extra + pal + data


# ---- PNG -------------------------------------------------------------------
def odd_width_bmp(top_down, info_size, padding, gap=0):
    """24-bit, 7 x 5 pixels of a gradient: row padding of bytes other than 0,
    or a colour-space header and a gap before the pixels."""
    w, h = 7, 5
    stride = (3 * w + 3) & ~3
    rows = [bytes(v for x in range(w)
                  for v in ((x * 37 + y * 11) & 255, (x * 5 + y * 71 + 100) & 255, (255 - x * 29 - y * 3) & 255))
            + bytes([padding]) * (stride - 3 * w) for y in range(h)]
    data = b"".join(rows if top_down else rows[::-1])
    offset = 14 + info_size + gap
    info = struct.pack("<IiiHHIIiiII", info_size, w, -h if top_down else h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    info += b"\0" * (info_size - len(info))
    if info_size >= 108:
        info = info[:56] + b"BGRs" + info[60:]  # LCS_sRGB
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + b"\0" * gap + data


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(mode):
    pix = lines()
    raw = bytearray()
    chunks = []
    if mode == "palette":
        palette = sorted({c for row in pix for c in row})
        ihdr = struct.pack(">IIBBBBB", W, H, 8, 3, 0, 0, 0)
        chunks.append(png_chunk(b"PLTE", b"".join(bytes(c) for c in palette)))
        for row in pix:
            raw += b"\0" + bytes(palette.index(c) for c in row)
    elif mode == "grey":
        ihdr = struct.pack(">IIBBBBB", W, H, 8, 0, 0, 0, 0)
        for row in pix:
            raw += b"\0" + bytes((r * 299 + g * 587 + b * 114) // 1000 for r, g, b in row)
    elif mode == "rgb16":
        ihdr = struct.pack(">IIBBBBB", W, H, 16, 2, 0, 0, 0)
        for row in pix:
            raw += b"\0" + b"".join(struct.pack(">HHH", r * 257, g * 257, b * 257) for r, g, b in row)
    else:  # alpha: the right half transparent, the bottom left half covered
        ihdr = struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)
        for y, row in enumerate(pix):
            raw += b"\0"
            for x, (r, g, b) in enumerate(row):
                a = 0 if x >= W // 2 else (255 if y < H // 2 else 128)
                raw += bytes((r, g, b, a))
    idat = png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + b"".join(chunks) + idat + png_chunk(b"IEND", b"")


def png_rgb(width, height, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


# ---- ICO / CUR -------------------------------------------------------------
def icon_image(width, height, fill):
    """A 32-bit DIB icon image (XOR mask with alpha, AND mask all opaque)."""
    xor = b"".join(bytes((fill(x, y)[2], fill(x, y)[1], fill(x, y)[0], 255))
                   for y in reversed(range(height)) for x in range(width))
    and_stride = ((width + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(xor), 0, 0, 0, 0)
    return header + xor + b"\0" * (and_stride * height)


def icon_file(kind, images):
    """kind 1: icon, 2: cursor (hot spot 3, 4)."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for width, height, data in images:
        a, b = (1, 32) if kind == 1 else (3, 4)
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, a, b, len(data), offset + len(body))
        body += data
    return out + body


# ---- TGA -------------------------------------------------------------------
def tga(image_type, bits, rle=False, top_down=False):
    pix = lines()
    palette = sorted({c for row in pix for c in row}) if image_type == 1 else []
    order = pix if top_down else list(reversed(pix))
    def enc(c):
        r, g, b = c
        if image_type == 1:
            return bytes((palette.index(c),))
        if image_type == 3:
            return bytes(((r * 299 + g * 587 + b * 114) // 1000,))
        if bits == 16:
            return struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
        if bits == 32:
            return bytes((b, g, r, 255))
        return bytes((b, g, r))
    flat = [enc(c) for row in order for c in row]
    if rle:
        data = bytearray()
        i = 0
        while i < len(flat):  # runs of equal pixels, raw packets otherwise
            j = i
            while j + 1 < len(flat) and flat[j + 1] == flat[i] and j - i < 127:
                j += 1
            if j > i:
                data += bytes((0x80 | (j - i),)) + flat[i]
                i = j + 1
            else:
                data += bytes((0,)) + flat[i]
                i += 1
    else:
        data = b"".join(flat)
    desc = (0x20 if top_down else 0) | (8 if bits == 32 else 0)
    cmap = b"".join(bytes((b, g, r)) for r, g, b in palette)
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if palette else 0, image_type + (8 if rle else 0),
                         0, len(palette), 24 if palette else 0, 0, 0, W, H, bits, desc)
    return header + cmap + bytes(data)


# ---- WMF / EMF -------------------------------------------------------------
def colorref(c):
    r, g, b = c
    return r | (g << 8) | (b << 16)


def wmf():
    """A placeable metafile: four filled rectangles in a 160 x 120 logical window at 96 units per inch."""
    records = []
    def rec(function, *words):
        records.append(struct.pack("<IH", 3 + len(words), function) + b"".join(struct.pack("<H", w & 0xFFFF) for w in words))
    rec(0x020B, 0, 0)  # SETWINDOWORG y, x
    rec(0x020C, 120, 160)  # SETWINDOWEXT height, width
    rec(0x02FA, 5, 0, 0, 0, 0)  # CREATEPENINDIRECT: a null pen (object 0)
    rec(0x012D, 0)  # SELECTOBJECT
    quads = [(RED, 0, 0), (GREEN, 80, 0), (BLUE, 0, 60), (WHITE, 80, 60)]
    for i, (c, x, y) in enumerate(quads):
        ref = colorref(c)
        rec(0x02FC, 0, ref & 0xFFFF, ref >> 16, 0)  # CREATEBRUSHINDIRECT solid (object 1)
        rec(0x012D, 1)
        rec(0x041B, y + 60, x + 80, y, x)  # RECTANGLE bottom, right, top, left
        rec(0x01F0, 1)  # DELETEOBJECT
    rec(0x0000)
    body = b"".join(records)
    size_words = (18 + len(body)) // 2
    max_record = max(len(r) for r in records) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, size_words, 2, max_record, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 160, 120, 96, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack_from("<H", placeable, i)[0]
    placeable += struct.pack("<H", checksum)
    return placeable + header + body


def emf():
    """Four filled rectangles in a 160 x 120 device-unit picture."""
    records = []
    def rec(kind, body):
        records.append(struct.pack("<II", kind, 8 + len(body)) + body)
    rec(37, struct.pack("<I", 0x80000008))  # SELECTOBJECT: the stock null pen
    for c, x, y in [(RED, 0, 0), (GREEN, 80, 0), (BLUE, 0, 60), (WHITE, 80, 60)]:
        rec(39, struct.pack("<IIII", 1, 0, colorref(c), 0))  # CREATEBRUSHINDIRECT ih 1, solid
        rec(37, struct.pack("<I", 1))
        rec(43, struct.pack("<iiii", x, y, x + 80 - 1, y + 60 - 1))  # RECTANGLE (inclusive box)
        rec(40, struct.pack("<I", 1))  # DELETEOBJECT
    rec(14, struct.pack("<III", 0, 16, 20))  # EOF
    body = b"".join(records)
    header_size = 108
    total = header_size + len(body)
    header = struct.pack("<II", 1, header_size)
    header += struct.pack("<iiii", 0, 0, 159, 119)  # bounds in device units
    header += struct.pack("<iiii", 0, 0, 4233, 3175)  # frame in 0.01 mm (160 x 120 px at 96 dpi)
    header += struct.pack("<IIIIHHIIIii", 0x464D4520, 0x10000, total, len(records) + 1, 2, 0, 0, 0, 0, 1920, 1080)
    header += struct.pack("<ii", 508, 286)  # device size in millimetres
    header += struct.pack("<III", 0, 0, 0)  # pixel format, OpenGL
    header += struct.pack("<ii", 508000, 285750)  # device size in micrometres
    assert len(header) == header_size
    return header + body


def bad_samples():
    """Files that must give no picture, quickly and without a crash."""
    bad = os.path.join(OUT, "bad")
    os.makedirs(bad, exist_ok=True)
    def put(name, data):
        with open(os.path.join(bad, name), "wb") as f:
            f.write(data)
    good_png = png("palette")
    good_bmp = bmp(24)
    good_tga = tga(2, 24)
    with open(os.path.join(OUT, "jpeg-baseline.jpg"), "rb") as f:
        good_jpg = f.read()
    put("empty.png", b"")
    put("text.png", b"This is not a picture at all.\n")
    put("text.bmp", b"BM but nothing that follows makes sense")
    put("truncated.png", good_png[: len(good_png) // 2])
    put("truncated.jpg", good_jpg[: len(good_jpg) // 3])
    put("truncated.bmp", good_bmp[:70])
    put("truncated.tga", good_tga[: len(good_tga) // 2])
    put("truncated.wmf", wmf()[:60])
    put("truncated.emf", emf()[:120])
    # Headers that claim enormous pictures with almost no data behind them.
    put("huge.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0))
        + png_chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + png_chunk(b"IEND", b""))
    info = struct.pack("<IiiHHIIiiII", 40, 100000, 100000, 1, 24, 0, 0, 0, 0, 0, 0)
    put("huge.bmp", b"BM" + struct.pack("<IHHI", 54 + 16, 0, 0, 54) + info + b"\0" * 16)
    info = struct.pack("<IiiHHIIiiII", 40, -0x7FFFFFFF, -0x7FFFFFFF, 1, 0xFFFF, 0, 0, 0, 0, 0, 0)
    put("overflow.bmp", b"BM" + struct.pack("<IHHI", 54 + 16, 0, 0, 54) + info + b"\0" * 16)
    put("huge.tga", struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 65535, 65535, 24, 0) + b"\0" * 30)
    put("huge.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0, 0, 0)
        + b"," + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + b"\x08\x01\x00\x00;")
    # A TIFF whose one strip table claims two billion strips.
    entries = [(256, 4, 1, 16), (257, 4, 1, 16), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 0x7FFFFFFF, 8), (277, 3, 1, 1), (278, 4, 1, 1), (279, 4, 0x7FFFFFFF, 8)]
    ifd = struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", *e) for e in entries) + struct.pack("<I", 0)
    put("strips.tiff", b"II*\0" + struct.pack("<I", 8) + ifd)


# ---- JPEG with metadata ------------------------------------------------------
def jpeg_with_exif_and_icc():
    """jpeg-baseline.jpg with an EXIF block (orientation 6) and a minimal ICC
    profile of our own (a header and no tags) in front of its headers."""
    with open(os.path.join(OUT, "jpeg-baseline.jpg"), "rb") as f:
        base = f.read()
    exif = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack("<I", 0)
    icc = bytearray(128)
    struct.pack_into(">I4sI4s4s4s", icc, 0, 132, b"none", 0x02100000, b"mntr", b"RGB ", b"XYZ ")
    icc[36:40] = b"acsp"
    icc = bytes(icc) + struct.pack(">I", 0)
    segment = lambda marker, data: bytes([0xFF, marker]) + struct.pack(">H", len(data) + 2) + data
    return (base[:2] + segment(0xE1, b"Exif\0\0" + exif) + segment(0xE2, b"ICC_PROFILE\0\x01\x01" + icc)
            + base[2:])


def convert(name, *options, source="base.png", writer=""):
    subprocess.run(["/usr/bin/convert", os.path.join(OUT, source), *options, writer + os.path.join(OUT, name)],
                   check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("bmp-1bit.bmp", bmp(1, two=True))
    write("bmp-4bit.bmp", bmp(4))
    write("bmp-8bit.bmp", bmp(8))
    write("bmp-16bit.bmp", bmp(16))
    write("bmp-24bit.bmp", bmp(24))
    write("bmp-24bit-topdown.bmp", bmp(24, top_down=True))
    write("bmp-24bit-odd-width.bmp", odd_width_bmp(False, 40, 0xAB))
    write("bmp-24bit-odd-width-topdown.bmp", odd_width_bmp(True, 124, 0x5C, gap=6))
    write("bmp-32bit.bmp", bmp(32))
    write("png-palette.png", png("palette"))
    write("png-grey.png", png("grey"))
    write("png-16bit.png", png("rgb16"))
    write("png-alpha.png", png("alpha"))
    write("base.png", png_rgb(W, H, lambda x, y: colour(x, y)))
    big = lambda x, y: colour(x * W // 32, y * H // 24)
    write("ico-two-sizes.ico", icon_file(1, [(8, 6, icon_image(8, 6, lambda x, y: (9, 9, 9))),
                                             (32, 24, icon_image(32, 24, big))]))
    write("cur-two-sizes.cur", icon_file(2, [(8, 6, icon_image(8, 6, lambda x, y: (9, 9, 9))),
                                             (32, 24, icon_image(32, 24, big))]))
    write("tga-truecolor.tga", tga(2, 24))
    write("tga-truecolor-rle.tga", tga(2, 24, rle=True))
    write("tga-32bit-topdown.tga", tga(2, 32, top_down=True))
    write("tga-16bit.tga", tga(2, 16))
    write("tga-palette.tga", tga(1, 8))
    write("tga-palette-rle.tga", tga(1, 8, rle=True))
    write("tga-grey-rle.tga", tga(3, 8, rle=True))
    write("wmf-placeable.wmf", wmf())
    write("emf-rectangles.emf", emf())
    convert("gif-first-frame.gif", "(", "-clone", "0", "-negate", ")", "-set", "delay", "10")
    convert("jpeg-baseline.jpg", "-quality", "95", "-sampling-factor", "1x1")
    convert("bmp-rle8.bmp", "-compress", "RLE", source="bmp-8bit.bmp", writer="BMP3:")
    # Kinds ImageMagick writes: 5-6-5 bit fields, 4-bit alpha and colours,
    # 8-bit alpha in a V5 header, the OS/2 core header.
    convert("bmp-rgb565.bmp", "-define", "bmp:subtype=RGB565", writer="BMP:")
    convert("bmp-argb4444.bmp", "-define", "bmp:subtype=ARGB4444", source="png-alpha.png", writer="BMP:")
    convert("bmp-alpha.bmp", source="png-alpha.png", writer="BMP:")
    convert("bmp-os2.bmp", "-type", "TrueColor", writer="BMP2:")
    convert("jpeg-progressive.jpg", "-quality", "95", "-sampling-factor", "1x1", "-interlace", "Plane")
    convert("jpeg-grey.jpg", "-quality", "95", "-type", "Grayscale")
    # Adobe's inverted inks, stored as YCCK; 28 dots a centimetre.
    convert("jpeg-cmyk.jpg", "-quality", "95", "-colorspace", "CMYK", "-units", "PixelsPerCentimeter",
            "-density", "28")
    write("jpeg-exif-icc.jpg", jpeg_with_exif_and_icc())
    convert("tiff-none.tiff", "-compress", "None", "-type", "TrueColor")
    convert("tiff-lzw.tiff", "-compress", "LZW", "-type", "TrueColor")
    convert("tiff-deflate.tiff", "-compress", "Zip", "-type", "TrueColor")
    convert("tiff-palette.tiff", "-compress", "None", "-type", "Palette")
    bad_samples()
    return 0


if __name__ == "__main__":
    sys.exit(main())
