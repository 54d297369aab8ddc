#!/usr/bin/python3
"""Writes a synthetic FDG PET/CT study for segment_bench in explicit VR little endian.

PET: 200 x 200 x 200 at 2 mm (Units BQML, one FDG administration decay corrected to
the scan start; weight, dose and times make a background of SUVbw 1.00). It holds
uniform balls of radius 5, 10 and 20 mm at 8:1 and Gaussian blobs
1 + 9 exp(-rho^2 / 2 s^2) (in SUV) with s = 10, 30 and 50 mm, well apart.
CT: 128 x 128 x 128 at 0.8 mm, fat (-100 HU) with a 16 mm ball of 40 HU.
Voxel values are taken at voxel centres. Prints the centres (patient mm).
Needs Debian's python3-pydicom and python3-numpy.

usage: make_lesion_bench_data.py OUTDIR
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
study, frame_uid = generate_uid(), generate_uid()
ct_series, pt_series = generate_uid(), generate_uid()

WEIGHT_KG = 70.0
DOSE_BQ = 250e6
HALF_LIFE_S = 6586.2
UPTAKE_S = 3600.0  # injection 08:30:00, scan start 09:30:00
# Bq/mL of SUVbw 1: the dose decayed to the scan start over the body weight in g.
SUV_ONE = DOSE_BQ * 2.0 ** (-UPTAKE_S / HALF_LIFE_S) / (WEIGHT_KG * 1000.0)

PET_SIZE, PET_SPACING = 200, 2.0
CT_SIZE, CT_SPACING = 128, 0.8

balls = [(5.0, (100.0, 100.0, 100.0)), (10.0, (100.0, -100.0, 100.0)), (20.0, (-100.0, 100.0, 100.0))]
blobs = [(10.0, (100.0, 100.0, -100.0)), (30.0, (100.0, -100.0, -100.0)), (50.0, (-100.0, -100.0, -100.0))]
ct_ball = (8.0, (0.0, 0.0, 0.0))


PATIENT = dict(PatientName="Bench^Lesions", PatientID="BENCH-2", PatientSex="M", PatientAge="061Y",
               PatientWeight=WEIGHT_KG, PatientSize=1.78)


def common(ds, modality, series, number, description, sop_class):
    bench_dicom.common(ds, modality, series, number, description, sop_class, study=study, frame=frame_uid,
                       study_description="Lesion segmentation phantom", patient=PATIENT)


def centres(size, spacing):
    """Voxel centre coordinates of one axis: index size // 2 at 0."""
    return (np.arange(size, dtype=np.float64) - size // 2) * spacing


# PET, in SUV, then as Bq/mL with a per-slice slope.
axis = centres(PET_SIZE, PET_SPACING)
py, px = np.meshgrid(axis, axis, indexing="ij")
for k in range(PET_SIZE):
    z = axis[k]
    suv = np.ones((PET_SIZE, PET_SIZE))
    for radius, (cx, cy, cz) in balls:
        inside = (px - cx) ** 2 + (py - cy) ** 2 + (z - cz) ** 2 <= radius * radius * (1 + 1e-9)
        suv[inside] = 8.0
    for s, (cx, cy, cz) in blobs:
        suv += 9.0 * np.exp(-((px - cx) ** 2 + (py - cy) ** 2 + (z - cz) ** 2) / (2 * s * s))
    activity = suv * SUV_ONE
    slope = float(activity.max()) / 65535
    stored = np.round(activity / slope).astype(np.uint16)

    ds = Dataset()
    common(ds, "PT", pt_series, 3, "PET lesions 2 mm", "1.2.840.10008.5.1.4.1.1.128")
    ds.ImageType = ["ORIGINAL", "PRIMARY"]
    ds.AcquisitionTime = ds.SeriesTime = "093000"
    ds.CorrectedImage = ["ATTN", "DECY"]
    ds.Units = "BQML"
    ds.DecayCorrection = "START"
    item = Dataset()
    item.Radiopharmaceutical = "Fluorodeoxyglucose"
    item.RadiopharmaceuticalStartTime = "083000"
    item.RadionuclideTotalDose = DOSE_BQ
    item.RadionuclideHalfLife = HALF_LIFE_S
    code = Dataset()
    code.CodeValue, code.CodingSchemeDesignator, code.CodeMeaning = "C-B1031", "SRT", "Fluorodeoxyglucose F^18^"
    item.RadiopharmaceuticalCodeSequence = Sequence([code])
    ds.RadiopharmaceuticalInformationSequence = Sequence([item])
    ds.InstanceNumber = k + 1
    ds.ImagePositionPatient = [float(axis[0]), float(axis[0]), float(z)]
    ds.PixelSpacing = [PET_SPACING, PET_SPACING]
    ds.SliceThickness = PET_SPACING
    ds.Rows = ds.Columns = PET_SIZE
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.RescaleIntercept, ds.RescaleSlope = 0, f"{slope:.10g}"
    ds.PixelData = stored.tobytes()
    ds.save_as(os.path.join(out, f"PT{k + 1:04d}.dcm"), write_like_original=False)

# CT: fat with one soft-tissue ball.
axis = centres(CT_SIZE, CT_SPACING)
cy_, cx_ = np.meshgrid(axis, axis, indexing="ij")
radius, (bx, by, bz) = ct_ball
for k in range(CT_SIZE):
    z = axis[k]
    hu = np.full((CT_SIZE, CT_SIZE), -100.0)
    hu[(cx_ - bx) ** 2 + (cy_ - by) ** 2 + (z - bz) ** 2 <= radius * radius * (1 + 1e-9)] = 40.0
    stored = np.round(hu + 1024).astype(np.uint16)

    ds = Dataset()
    common(ds, "CT", ct_series, 2, "CT 0.8 mm", "1.2.840.10008.5.1.4.1.1.2")
    ds.ImageType = ["ORIGINAL", "PRIMARY", "AXIAL"]
    ds.AcquisitionTime = "092500"
    ds.InstanceNumber = k + 1
    ds.ImagePositionPatient = [float(axis[0]), float(axis[0]), float(z)]
    ds.PixelSpacing = [CT_SPACING, CT_SPACING]
    ds.SliceThickness = CT_SPACING
    ds.ConvolutionKernel = "B30f"
    ds.Rows = ds.Columns = CT_SIZE
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.WindowCenter, ds.WindowWidth = 40, 400
    ds.PixelData = stored.tobytes()
    ds.save_as(os.path.join(out, f"CT{k + 1:04d}.dcm"), write_like_original=False)

print(f"PET {PET_SIZE}^3 at {PET_SPACING} mm, background SUVbw 1.00 ({SUV_ONE:.1f} Bq/mL)")
for radius, c in balls:
    print(f"  ball r = {radius:g} mm at 8:1   --seed {c[0]:g},{c[1]:g},{c[2]:g}")
for s, c in blobs:
    print(f"  blob s = {s:g} mm, peak 10  --seed {c[0]:g},{c[1]:g},{c[2]:g}")
radius, (bx, by, bz) = ct_ball
print(f"CT {CT_SIZE}^3 at {CT_SPACING} mm, fat -100 HU")
print(f"  ball d = {2 * radius:g} mm of 40 HU at ({bx:g}, {by:g}, {bz:g})"
      f"   --line {bx - 12:g},{by:g},{bz:g},{bx + 12:g},{by:g},{bz:g}")
