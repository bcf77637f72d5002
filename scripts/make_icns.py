#!/usr/bin/env python3
"""Writes a macOS .icns icon from PNG files: make_icns.py OUT.icns SIZE=FILE.png ...

An .icns file is the tag "icns" and the whole file's length (4 bytes, big-endian), followed by
chunks of the same form: a four-letter type naming the pixel size, the chunk's length including
its 8-byte header, and the PNG file itself. Each given size goes into every type that holds it.
"""
import struct
import sys

# Pixel size -> the chunk types that hold a PNG of that size (the @2x types share sizes).
TYPES = {
    16: ["icp4"],
    32: ["icp5", "ic11"],
    64: ["icp6", "ic12"],
    128: ["ic07"],
    256: ["ic08", "ic13"],
    512: ["ic09", "ic14"],
    1024: ["ic10"],
}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data):
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        raise ValueError("not a PNG file")
    return struct.unpack(">II", data[16:24])


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    out, chunks = argv[1], []
    for arg in argv[2:]:
        size_text, _, path = arg.partition("=")
        size = int(size_text)
        with open(path, "rb") as f:
            data = f.read()
        if png_size(data) != (size, size):
            sys.exit(f"{path}: not {size}x{size} pixels")
        for kind in TYPES.get(size, []):
            chunks.append(kind.encode("ascii") + struct.pack(">I", len(data) + 8) + data)
    if not chunks:
        sys.exit("no PNG of a size that an .icns file holds")
    body = b"".join(chunks)
    with open(out, "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(body) + 8) + body)


if __name__ == "__main__":
    main(sys.argv)
