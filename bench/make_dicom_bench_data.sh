#!/usr/bin/env bash
# Makes the dicom_bench folders: 200 slices of 512 × 512 16-bit CT in native
# explicit VR little endian, JPEG lossless SV1, JPEG-LS lossless and JPEG 2000
# lossless, with Debian's dcmtk and libgdcm-tools.
#   usage: make_dicom_bench_data.sh OUTDIR [JOBS]
set -euo pipefail
out=${1:?usage: make_dicom_bench_data.sh OUTDIR [JOBS]}
jobs=${2:-4}
here=$(dirname "$0")
mkdir -p "$out"/native "$out"/sv1 "$out"/jpegls "$out"/j2k
/usr/bin/python3 "$here"/make_dicom_bench_data.py "$out"/native 200
cd "$out"
ls native | xargs -P "$jobs" -I{} dcmcjpeg +e1 native/{} sv1/{}
ls native | xargs -P "$jobs" -I{} dcmcjpls +el native/{} jpegls/{}
ls native | xargs -P "$jobs" -I{} gdcmconv --j2k native/{} j2k/{}
du -sh native sv1 jpegls j2k
