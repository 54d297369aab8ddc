#!/usr/bin/python3
"""Writes a synthetic PET/CT study for open_bench in explicit VR little endian:
600 CT slices of 512 x 512 (16 bits allocated, 12 stored, a body with lungs, spine,
contrast, a hip implant in a few slices, noise) and 300 PET slices of 200 x 200
(Units BQML with a per-slice rescale slope, one documented FDG administration,
decay corrected to the scan start). Needs Debian's python3-pydicom and python3-numpy.

usage: make_open_bench_data.py OUTDIR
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
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(11)
study, frame_uid = generate_uid(), generate_uid()
ct_series, pt_series = generate_uid(), generate_uid()


PATIENT = dict(PatientName="Bench^Phantom", PatientID="BENCH-1", PatientSex="F", PatientAge="054Y",
               PatientWeight=72, PatientSize=1.68)


def common(ds, modality, series, number, description, sop_class):
    bench_dicom.common(ds, modality, series, number, description, sop_class, study=study, frame=frame_uid,
                       study_description="PET/CT Whole Body", patient=PATIENT)


# CT: 600 slices 1.5 mm apart.
y, x = np.mgrid[0:512, 0:512].astype(np.float32)
for k in range(600):
    z = k / 600
    hu = np.full((512, 512), -1000.0, np.float32)
    body = ((x - 256) / (200 + 20 * np.sin(3 * z))) ** 2 + ((y - 270) / 150) ** 2 < 1
    hu[body] = 40
    if 0.2 < z < 0.55:
        for cx in (180, 332):
            lung = ((x - cx) / 60) ** 2 + ((y - 250) / (90 + 20 * z)) ** 2 < 1
            hu[lung] = -850 + 60 * np.sin(x[lung] / 7) * np.cos(y[lung] / 5)
    spine = ((x - 256) / 25) ** 2 + ((y - 360) / 25) ** 2 < 1
    hu[spine] = 700 + 300 * np.sin(k / 5)
    aorta = ((x - 280) / 14) ** 2 + ((y - 320) / 14) ** 2 < 1
    hu[aorta] = 250
    if 480 <= k < 500:  # a hip implant
        implant = ((x - 180) / 9) ** 2 + ((y - 300) / 9) ** 2 < 1
        hu[implant] = 3000
    table = (y > 440) & (y < 452) & (abs(x - 256) < 230)
    hu[table] = 300
    hu += rng.normal(0, 12, hu.shape).astype(np.float32) * (hu > -950)
    stored = np.clip(np.round(hu + 1024), 0, 4095).astype(np.uint16)

    ds = Dataset()
    common(ds, "CT", ct_series, 2, "CT WB 1.5 mm", "1.2.840.10008.5.1.4.1.1.2")
    ds.ImageType = ["ORIGINAL", "PRIMARY", "AXIAL"]
    ds.AcquisitionTime = "093512"
    ds.InstanceNumber = k + 1
    ds.ImagePositionPatient = [-250, -250, -k * 1.5]
    ds.PixelSpacing = [0.9765625, 0.9765625]
    ds.SliceThickness = 1.5
    ds.ConvolutionKernel = "B30f"
    ds.Rows = ds.Columns = 512
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.WindowCenter, ds.WindowWidth = 40, 400
    ds.PixelData = stored.tobytes()
    ds.save_as(os.path.join(out, f"CT{k + 1:04d}.dcm"), write_like_original=False)

# PET: 300 slices 3 mm apart, activity in Bq/ml stored with a per-slice slope.
py, px = np.mgrid[0:200, 0:200].astype(np.float32)
for k in range(300):
    z = k / 300
    activity = np.zeros((200, 200), np.float32)
    body = ((px - 100) / (78 + 8 * np.sin(3 * z))) ** 2 + ((py - 105) / 58) ** 2 < 1
    activity[body] = 4000
    if 0.4 < z < 0.6:
        liver = ((px - 70) / 28) ** 2 + ((py - 100) / 22) ** 2 < 1
        activity[liver] = 9000
    for cx, cy, r, a in ((120, 90, 4, 40000), (85, 120, 3, 25000)):
        lesion = ((px - cx) / r) ** 2 + ((py - cy) / r) ** 2 < 1
        activity[lesion] = a * (1 + 0.3 * np.sin(k / 9))
    activity = np.clip(activity + rng.normal(0, 400, activity.shape).astype(np.float32) * body, 0, None)
    slope = float(activity.max()) / 32767 if activity.max() > 0 else 1.0
    stored = np.round(activity / slope).astype(np.int16)

    ds = Dataset()
    common(ds, "PT", pt_series, 3, "PET WB AC", "1.2.840.10008.5.1.4.1.1.128")
    ds.ImageType = ["ORIGINAL", "PRIMARY"]
    ds.AcquisitionTime = "094200"
    ds.SeriesTime = "094200"
    ds.CorrectedImage = ["ATTN", "DECY", "SCAT"]
    ds.Units = "BQML"
    ds.DecayCorrection = "START"
    item = Dataset()
    item.Radiopharmaceutical = "Fluorodeoxyglucose"
    item.RadiopharmaceuticalStartTime = "083000"
    item.RadionuclideTotalDose = 250e6
    item.RadionuclideHalfLife = 6586.2
    code = Dataset()
    code.CodeValue, code.CodingSchemeDesignator, code.CodeMeaning = "C-B1031", "SRT", "Fluorodeoxyglucose F^18^"
    item.RadiopharmaceuticalCodeSequence = Sequence([code])
    ds.RadiopharmaceuticalInformationSequence = Sequence([item])
    ds.InstanceNumber = k + 1
    ds.ImagePositionPatient = [-300, -300, -k * 3.0]
    ds.PixelSpacing = [3.0, 3.0]
    ds.SliceThickness = 3.0
    ds.Rows = ds.Columns = 200
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.RescaleIntercept, ds.RescaleSlope = 0, f"{slope:.8g}"
    ds.PixelData = stored.tobytes()
    ds.save_as(os.path.join(out, f"PT{k + 1:04d}.dcm"), write_like_original=False)
