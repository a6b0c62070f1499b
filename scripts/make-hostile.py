#!/usr/bin/env python3
"""Writes hostile picture files into a folder: TIFF directories whose
entries lie about their values, EXIF blocks carrying them inside JPEG and
PNG files, directories that point at each other, compressed-chunk bombs
and, with --sparse, sparse giants that begin like a TIFF, a JPEG or a PNG.
Each must be refused or read within a second and a little memory; the
small ones seed the fuzz corpora, the sparse ones are made at test time.

    scripts/make-hostile.py tests/fixtures/hostile
    scripts/make-hostile.py FOLDER --sparse    (8 GiB each, for measuring)
"""
import os
import struct
import sys
import zlib

# The descriptive tags a TIFF directory and EXIF share.
DESCRIPTIVE = [270, 271, 272, 305, 306, 315, 33432]
GIB = 1 << 30


def ifd(entries, next_offset=0, big_endian=False):
    """A directory of (tag, type, count, value-or-offset) entries."""
    e = ">" if big_endian else "<"
    out = struct.pack(e + "H", len(entries))
    for tag, kind, count, value in sorted(entries):
        out += struct.pack(e + "HHII", tag, kind, count, value)
    return out + struct.pack(e + "I", next_offset)


def tiff(entries, pixels=b"", extra=b""):
    """A little-endian TIFF of one directory (right after the header),
    then the pixels and extra bytes; entries may name "PIXELS" and "EXTRA"
    as values, for the offsets of those."""
    directory_size = 2 + 12 * len(entries) + 4
    pixels_at = 8 + directory_size
    extra_at = pixels_at + len(pixels)
    fixed = [(t, k, c, pixels_at if v == "PIXELS" else extra_at if v == "EXTRA" else v)
             for t, k, c, v in entries]
    return b"II*\0" + struct.pack("<I", 8) + ifd(fixed) + pixels + extra


def rgb_1x1(extra_entries, extra=b""):
    """A 1 x 1 uncompressed RGB TIFF (our own reader's kind)."""
    base = [(256, 4, 1, 1), (257, 4, 1, 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 2),
            (273, 4, 1, "PIXELS"), (277, 3, 1, 3), (278, 4, 1, 1), (279, 4, 1, 3)]
    return tiff(base + extra_entries, b"\x10\x20\x30", extra)


def grey16_1x1(extra_entries):
    """A 1 x 1 16-bit grey TIFF: libtiff's kind."""
    base = [(256, 4, 1, 1), (257, 4, 1, 1), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 1),
            (273, 4, 1, "PIXELS"), (277, 3, 1, 1), (278, 4, 1, 1), (279, 4, 1, 2)]
    return tiff(base + extra_entries, b"\x10\x20")


def lying(n):
    """n descriptive ASCII entries, each claiming 64 MB past any file's end."""
    return [(DESCRIPTIVE[i % len(DESCRIPTIVE)], 2, 64 << 20, 0x7000_0000 + i) for i in range(n)]


def exif_block(entries, more=b""):
    """A little-endian EXIF block (a TIFF structure) of one directory."""
    return b"II*\0" + struct.pack("<I", 8) + ifd(entries) + more


def looping_exif():
    """IFD0 points at an Exif directory whose Exif pointer points back, and
    at a GPS directory that points at itself."""
    # Header 8; IFD0 at 8 with 3 entries (2 + 36 + 4 = 42) to 50; Exif
    # directory at 50 (1 entry, 18 bytes) to 68; GPS at 68.
    ifd0 = ifd([(270, 2, 4, struct.unpack("<I", b"abc\0")[0]), (34665, 4, 1, 50),
                (34853, 4, 1, 68)])
    exif = ifd([(34665, 4, 1, 8)])
    gps = ifd([(34853, 4, 1, 68)])
    return b"II*\0" + struct.pack("<I", 8) + ifd0 + exif + gps


def fanout_exif(count=2000):
    """IFD0 of count Exif pointers, each to another offset of one region of
    entries, overlapping: every one a directory of up to 4096 entries."""
    region_at = 8 + 2 + 12 * count + 4
    entries = [(34665, 4, 1, region_at + i) for i in range(count)]
    region = b"\xff\x0f" + b"\x69\x87\x04\x00\x01\x00\x00\x00" * 4096
    return b"II*\0" + struct.pack("<I", 8) + ifd(entries) + region


def jpeg_with_exif(block):
    """A tiny JPEG (8 x 8 grey) with the block in APP1."""
    app1 = b"Exif\0\0" + block
    return (b"\xff\xd8" + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 +
            TINY_JPEG_BODY)


# An 8 x 8 grey baseline JPEG (a gradient) after its SOI.
TINY_JPEG_BODY = bytes.fromhex(
    "ffe000104a46494600010100000100010000ffdb0043000302020302020303030304030304050805"
    "050404050a070706080c0a0c0c0b0a0b0b0d0e12100d0e110e0b0b1016101113141515150c0f1718"
    "16141812141514ffc0000b080008000801011100ffc4001400010000000000000000000000000000"
    "0001ffc400171000030100000000000000000000000000001965a3ffda0008010100003f001a7d7d"
    "0fffd9"
)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width=1, height=1, before_idat=b""):
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = b"".join(b"\0" + b"\x40\x80\xc0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + before_idat +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def png_with_exif(block):
    return png(before_idat=png_chunk(b"eXIf", block))


def png_bombs():
    """An ICC profile and text chunks that inflate a thousandfold."""
    bomb = zlib.compress(b"\0" * (16 << 20), 9)
    chunks = png_chunk(b"iCCP", b"bomb\0\0" + bomb)
    for i in range(2):
        chunks += png_chunk(b"zTXt", b"Comment\0\0" + bomb)
        chunks += png_chunk(b"iTXt", b"Comment\0\1\0\0\0" + bomb)
    return png(before_idat=chunks)


def sparse(path, head, size=8 * GIB):
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    block20 = exif_block(lying(20))
    files = {
        "lying-20.tif": rgb_1x1(lying(20)),
        "lying-200.tif": rgb_1x1(lying(200)),
        "lying-20-libtiff.tif": grey16_1x1(lying(20)),
        "lying-exif-20.jpg": jpeg_with_exif(block20),
        "lying-exif-200.jpg": jpeg_with_exif(exif_block(lying(200))),
        "lying-exif-20.png": png_with_exif(block20),
        "looping-exif.jpg": jpeg_with_exif(looping_exif()),
        "looping-exif.png": png_with_exif(looping_exif()),
        "fanout-exif.jpg": jpeg_with_exif(fanout_exif()[:65000]),
        "fanout-exif.png": png_with_exif(fanout_exif()),
        "bombs.png": png_bombs(),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    if "--sparse" in sys.argv:
        sparse(os.path.join(folder, "sparse-valid.tif"), rgb_1x1([]))
        sparse(os.path.join(folder, "sparse-valid-libtiff.tif"), grey16_1x1([]))
        sparse(os.path.join(folder, "sparse-magic.tif"), b"II*\0")
        sparse(os.path.join(folder, "sparse-valid.jpg"), b"\xff\xd8" + TINY_JPEG_BODY[:-2])
        sparse(os.path.join(folder, "sparse-magic.jpg"), b"\xff\xd8\xff")
        sparse(os.path.join(folder, "sparse-valid.png"), png()[:-12])
        sparse(os.path.join(folder, "sparse-magic.png"), b"\x89PNG\r\n\x1a\n")
        sparse(os.path.join(folder, "sparse-magic.gif"), b"GIF89a\x10\x00\x10\x00")
        sparse(os.path.join(folder, "sparse-magic.webp"), b"RIFF\xf0\xff\xff\xffWEBPVP8 ")


if __name__ == "__main__":
    main()
