#!/usr/bin/env bash
# Writes damaged photographs into DIR for the natives' host tests, from a JPEG
# and a PNG that QUENLAR_INSPECT draws: a JPEG cut short at 55 % of its bytes,
# one with a restart marker written into its middle (both decode, with
# libjpeg's warnings), a PNG cut short, one with a bad image-data CRC (both
# libpng errors) and one with a text chunk whose CRC is wrong (a libpng
# warning). Prints their names, one a line.
#
# usage: damaged_photographs.sh QUENLAR_INSPECT DIR
set -euo pipefail
inspect=$1 dir=$2
"$inspect" sample "$dir/photo.jpg" > /dev/null
"$inspect" sample "$dir/photo.png" > /dev/null
python3 - "$dir" <<'PYTHON'
import struct, sys, zlib
folder = sys.argv[1]
jpeg = open(folder + "/photo.jpg", "rb").read()
png = open(folder + "/photo.png", "rb").read()
def write(name, data):
    open(folder + "/" + name, "wb").write(data)
    print(name)
write("cut-55.jpg", jpeg[: len(jpeg) * 55 // 100])
middle = len(jpeg) // 2
write("overwritten.jpg", jpeg[:middle] + bytes([0, 0x11, 0xFF, 0xD3] * 4) + jpeg[middle + 16 :])
write("cut-60.png", png[: len(png) * 60 // 100])
data = png.index(b"IDAT")
crc = data + 4 + struct.unpack(">I", png[data - 4 : data])[0]
write("bad-idat-crc.png", png[:crc] + bytes([png[crc] ^ 1]) + png[crc + 1 :])
text = b"tEXt" + b"Comment\0damaged"
chunk = struct.pack(">I", len(text) - 4) + text + struct.pack(">I", zlib.crc32(text) ^ 1)
write("bad-text-crc.png", png[:33] + chunk + png[33:])
PYTHON
