#!/usr/bin/python3
"""Writes the seed corpus of dicom_fuzz from the dicom test fixtures: whole files
(mode byte 4) and their compressed frames for the codec modes (0 JPEG, 1 JPEG 2000,
2 JPEG-LS, 3 RLE). Needs Debian's python3-pydicom.

usage: make_seeds.py FIXTURES OUT
"""
import os
import struct
import sys

import pydicom
from pydicom.encaps import generate_pixel_data_frame

KINDS = {"1.2.840.10008.1.2.4.50": 0, "1.2.840.10008.1.2.4.51": 0, "1.2.840.10008.1.2.4.57": 0,
         "1.2.840.10008.1.2.4.70": 0, "1.2.840.10008.1.2.4.90": 1, "1.2.840.10008.1.2.4.91": 1,
         "1.2.840.10008.1.2.4.80": 2, "1.2.840.10008.1.2.4.81": 2, "1.2.840.10008.1.2.5": 3}

fixtures, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
for name in sorted(os.listdir(fixtures)):
    if not name.endswith(".dcm"):
        continue
    data = open(os.path.join(fixtures, name), "rb").read()
    open(os.path.join(out, name + ".file"), "wb").write(b"\x04" + data)
    ds = pydicom.dcmread(os.path.join(fixtures, name))
    kind = KINDS.get(str(ds.file_meta.TransferSyntaxUID))
    if kind is None:
        continue
    frames = int(ds.get("NumberOfFrames", 1) or 1)
    frame = next(generate_pixel_data_frame(ds.PixelData, frames))
    size = struct.pack("<HH", int(ds.Columns) - 1, int(ds.Rows) - 1)
    if kind == 3:
        header = bytes([3, int(ds.BitsAllocated) // 8]) + size
    else:
        header = bytes([kind]) + size + bytes([int(ds.BitsStored), int(ds.BitsAllocated)])
    open(os.path.join(out, name + ".frame"), "wb").write(header + frame)
