#!/usr/bin/python3
"""Writes a synthetic whole-body bone scan for planar_bench: one NM file in
explicit VR little endian with two frames (anterior and posterior) of
1024 rows x 256 columns, 16-bit counts (a body outline, a spine, a bladder,
a few hot spots, Poisson noise). Needs Debian's python3-pydicom and
python3-numpy.

usage: make_planar_bench_data.py OUTFILE
"""
import os
import sys

import numpy as np
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
from pydicom.uid import generate_uid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_dicom  # noqa: E402

out = sys.argv[1]
rng = np.random.default_rng(19)
rows, columns = 1024, 256
y, x = np.mgrid[0:rows, 0:columns].astype(np.float32)

frames = []
for view in range(2):
    mean = np.zeros((rows, columns), np.float32)
    body = ((x - 128) / 90) ** 2 + ((y - 512) / 480) ** 2 <= 1
    mean[body] = 20
    mean[(np.abs(x - 128) < 6) & (y > 160) & (y < 620)] += 60  # spine
    mean[((x - 128) / 18) ** 2 + ((y - 640) / 14) ** 2 <= 1] = 900  # bladder
    for cx, cy in ((96, 300), (170, 420), (120 + 8 * view, 220)):
        mean[((x - cx) / 5) ** 2 + ((y - cy) / 5) ** 2 <= 1] += 300
    frames.append(rng.poisson(mean).astype(np.uint16))

ds = Dataset()
bench_dicom.common(ds, "NM", generate_uid(), 1, "WB Bone", "1.2.840.10008.5.1.4.1.1.20",
                   study=generate_uid(), frame=generate_uid(), study_description="Bone Scan",
                   patient=dict(PatientName="Bench^Planar", PatientID="BENCH-2", PatientSex="M",
                                PatientAge="061Y", PatientWeight=80, PatientSize=1.80))
ds.ImageType = ["ORIGINAL", "PRIMARY", "WHOLE BODY", "EMISSION"]
ds.InstanceNumber = 1
ds.NumberOfFrames = 2
ds.FrameIncrementPointer = (0x0054, 0x0020)
ds.DetectorVector = [1, 2]
items = []
for meaning in ("anterior", "posterior"):
    detector, code = Dataset(), Dataset()
    code.CodeValue, code.CodingSchemeDesignator, code.CodeMeaning = "R-10B1E", "SRT", meaning
    detector.ViewCodeSequence = Sequence([code])
    detector.ImagePositionPatient = [0, 0, 0]
    detector.ImageOrientationPatient = [1, 0, 0, 0, 0, -1]
    items.append(detector)
ds.DetectorInformationSequence = Sequence(items)
ds.NumberOfDetectors = 2
ds.PixelSpacing = [2.4, 2.4]
ds.Rows, ds.Columns = rows, columns
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
ds.PixelData = np.stack(frames).tobytes()
ds.save_as(out, write_like_original=False)
