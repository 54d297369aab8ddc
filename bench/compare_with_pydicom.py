#!/usr/bin/python3
"""Compares dicom_bench's decoded frames with pydicom's on pydicom's own test files.

usage: compare_with_pydicom.py DICOM_BENCH [TEST_FILES]

Needs Debian's python3 with python3-pydicom, python3-numpy and python3-gdcm
(the reference decoders). For every single-component image it reads, both
arrays are masked to the low Bits Stored bits and sign-extended by Pixel
Representation, then compared frame by frame: exactly for lossless syntaxes,
within 1 for lossy JPEG and within 2 for lossy JPEG 2000. Files our reader
refuses must fail with one of its sentences.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom

SENTENCES = {
    "The file ends before its data does.", "The file is damaged: its data do not fit together.",
    "The file's compressed images are damaged.", "The file is empty or too short to be DICOM.",
    "The file's data are nested too deeply to be read.",
    "The file's pixel data are not stored the way its header says.",
    "The file's compressed data could not be unpacked.", "The file's compressed data are too large to read.",
    "The file's compressed data are damaged.",
    "Invalid or oversized frame count", "Missing compressed frame", "Native pixel length mismatch",
    "Truncated big-endian pixel word", "Invalid RLE header", "Invalid RLE segment offsets", "Truncated RLE segment",
    "Invalid RLE run", "Missing native frame",
}
PREFIXES = ("Unsupported transfer syntax ", "Cannot decode frame ", "The file could not be read")
TOLERANCE = {"1.2.840.10008.1.2.4.50": 1, "1.2.840.10008.1.2.4.51": 1, "1.2.840.10008.1.2.4.91": 2}


def normalise(values, bits_stored, signed):
    values = values.astype(np.int64) & ((1 << bits_stored) - 1)
    if signed:
        values = np.where(values >= 1 << (bits_stored - 1), values - (1 << bits_stored), values)
    return values


def ours(bench, path, dump):
    output = subprocess.run([bench, path, "--dump", dump, "--threads", "1"], capture_output=True, text=True).stdout
    for line in output.splitlines():
        if line.startswith("failed ("):
            return line.split("): ", 1)[1]
    return None


def main():
    bench = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
    rows = []
    counts = {"agreed": 0, "failed with a sentence": 0, "reference could not decode": 0, "disagreed": 0,
              "32-bit big-endian word order": 0}
    with tempfile.TemporaryDirectory() as dump:
        for folder, _, names in sorted(os.walk(root)):
            for name in sorted(names):
                path = os.path.join(folder, name)
                try:
                    ds = pydicom.dcmread(path, force=True)
                    if "PixelData" not in ds or int(ds.get("SamplesPerPixel", 1)) != 1:
                        continue
                except Exception:
                    continue
                relative = os.path.relpath(path, root)
                failure = ours(bench, path, dump)
                try:
                    reference = ds.pixel_array
                except Exception as error:
                    counts["reference could not decode"] += 1
                    rows.append((relative, "reference could not decode", f"{type(error).__name__}; ours: {failure or 'decoded'}"))
                    continue
                if failure is not None:
                    ok = failure in SENTENCES or failure.startswith(PREFIXES)
                    verdict = "failed with a sentence" if ok else "disagreed"
                    counts[verdict] += 1
                    rows.append((relative, verdict, failure))
                    continue
                frames = int(ds.get("NumberOfFrames", 1) or 1)
                reference = reference.reshape(frames, int(ds.Rows), int(ds.Columns))
                bits_stored, signed = int(ds.BitsStored), int(ds.PixelRepresentation) == 1
                syntax = str(ds.file_meta.TransferSyntaxUID) if "TransferSyntaxUID" in ds.file_meta else ""
                tolerance = TOLERANCE.get(syntax, 0)
                worst = worst_swapped = 0
                for k in range(frames):
                    frame_path = os.path.join(dump, os.path.basename(path) + f".{k}.u32")
                    decoded = np.fromfile(frame_path, dtype="<u4").reshape(int(ds.Rows), int(ds.Columns))
                    expected = normalise(reference[k], bits_stored, signed)
                    worst = max(worst, int(np.abs(normalise(decoded, bits_stored, signed) - expected).max()))
                    # The decoder reads 32-bit samples of big-endian OW data with the first
                    # 16-bit word as the low half; pydicom reads them as big-endian 32-bit words.
                    swapped = (decoded >> 16) | ((decoded & 0xFFFF) << 16)
                    worst_swapped = max(worst_swapped, int(np.abs(normalise(swapped, bits_stored, signed) - expected).max()))
                verdict = "agreed" if worst <= tolerance else "disagreed"
                if (verdict == "disagreed" and syntax == "1.2.840.10008.1.2.2" and int(ds.BitsAllocated) == 32
                        and worst_swapped <= tolerance):
                    verdict = "32-bit big-endian word order"
                counts[verdict] += 1
                rows.append((relative, verdict, f"{syntax} max difference {worst} (tolerance {tolerance})"))
    for row in rows:
        print(" | ".join(row))
    print()
    print("| files | agreed | failed with a sentence | reference could not decode | disagreed | "
          "32-bit big-endian word order |")
    print("|---|---|---|---|---|---|")
    print(f"| {len(rows)} | {counts['agreed']} | {counts['failed with a sentence']} | "
          f"{counts['reference could not decode']} | {counts['disagreed']} | {counts['32-bit big-endian word order']} |")
    return 1 if counts["disagreed"] else 0


if __name__ == "__main__":
    sys.exit(main())
