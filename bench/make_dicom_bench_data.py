#!/usr/bin/python3
"""Writes 200 CT-like slices of 512 × 512, 16 bits allocated, 12 stored, in explicit VR
little endian (a body with lungs, spine, contrast and noise), for dicom_bench.
Needs Debian's python3-pydicom and python3-numpy.

usage: make_dicom_bench_data.py OUTDIR [SLICES]
"""
import os
import sys

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

out = sys.argv[1]
slices = int(sys.argv[2]) if len(sys.argv) > 2 else 200
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(7)
y, x = np.mgrid[0:512, 0:512].astype(np.float32)
study, series = generate_uid(), generate_uid()
for k in range(slices):
    z = k / slices
    hu = np.full((512, 512), -1000.0, np.float32)
    body = ((x - 256) / (200 + 20 * np.sin(3 * z))) ** 2 + ((y - 270) / 150) ** 2 < 1
    hu[body] = 40
    for cx in (180, 332):
        lung = ((x - cx) / 60) ** 2 + ((y - 250) / (90 + 20 * z)) ** 2 < 1
        hu[lung] = -850 + 60 * np.sin(x[lung] / 7) * np.cos(y[lung] / 5)
    spine = ((x - 256) / 25) ** 2 + ((y - 360) / 25) ** 2 < 1
    hu[spine] = 700 + 300 * np.sin(k / 5)
    aorta = ((x - 280) / 14) ** 2 + ((y - 320) / 14) ** 2 < 1
    hu[aorta] = 250
    table = (y > 440) & (y < 452) & (abs(x - 256) < 230)
    hu[table] = 300
    hu += rng.normal(0, 12, hu.shape) * (hu > -950)
    stored = np.clip(np.round(hu + 1024), 0, 4095).astype(np.uint16)

    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
    ds.Modality = "CT"
    ds.PatientName = "Bench^Phantom"
    ds.InstanceNumber = k + 1
    ds.ImagePositionPatient = [-250, -250, -k * 1.25]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [0.9765625, 0.9765625]
    ds.SliceThickness = 1.25
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = ds.Columns = 512
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.PixelData = stored.tobytes()
    ds.save_as(os.path.join(out, f"IM{k + 1:04d}.dcm"), write_like_original=False)
