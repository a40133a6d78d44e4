#!/usr/bin/env python3
"""Writes a Windows icon file holding the given PNG images (each image is
kept as PNG, which Windows reads since Vista): the game's icon on its .exe.
Called by the Windows build (CMakeLists.txt).
    ico.py OUT.ico IMAGE.png...
"""
import struct
import sys


def size(png):
    """A PNG image's width and height, from its header."""
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        raise SystemExit("ico.py: not a PNG image")
    return struct.unpack(">II", png[16:24])


def main():
    out, names = sys.argv[1], sys.argv[2:]
    images = [open(n, "rb").read() for n in names]
    head = struct.pack("<HHH", 0, 1, len(images))
    place = 6 + 16 * len(images)
    entries, data = b"", b""
    for png in images:
        w, h = size(png)
        # 256 is written as 0; 32 bits a pixel.
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(png), place + len(data))
        data += png
    with open(out, "wb") as f:
        f.write(head + entries + data)


main()
