#!/usr/bin/env python3
"""Builds icon.icns (the macOS application bundle's icon) from icon.png.

The ICNS container holds PNG images: 16 and 32 px (icp4, icp5), 128 px (ic07),
256 px (ic08) and 256 px for 128 pt on high-density screens (ic13). Needs
ImageMagick's convert for the smaller sizes. Run after render.sh.
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRIES = [("icp4", 16), ("icp5", 32), ("ic07", 128), ("ic08", 256), ("ic13", 256)]


def png_of_size(size, tmp):
    source = os.path.join(HERE, "icon.png")
    if size == 256:
        with open(source, "rb") as f:
            return f.read()
    out = os.path.join(tmp, "icon-%d.png" % size)
    subprocess.run(["convert", source, "-resize", "%dx%d" % (size, size), "PNG32:" + out], check=True)
    with open(out, "rb") as f:
        return f.read()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        chunks = b""
        for kind, size in ENTRIES:
            data = png_of_size(size, tmp)
            chunks += kind.encode("ascii") + struct.pack(">I", len(data) + 8) + data
    with open(os.path.join(HERE, "icon.icns"), "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(chunks) + 8) + chunks)


if __name__ == "__main__":
    main()
