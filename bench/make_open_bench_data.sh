#!/usr/bin/env bash
# Makes the open_bench study in three forms: native explicit VR little endian,
# JPEG lossless SV1 and JPEG 2000 lossless, with Debian's dcmtk and
# libgdcm-tools (600 CT slices of 512 x 512 and 300 PET slices of 200 x 200).
#   usage: make_open_bench_data.sh OUTDIR [JOBS]
set -euo pipefail
out=${1:?usage: make_open_bench_data.sh OUTDIR [JOBS]}
jobs=${2:-4}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"/native "$out"/sv1 "$out"/j2k
/usr/bin/python3 "$here"/make_open_bench_data.py "$out"/native
cd "$out"
ls native | xargs -P "$jobs" -I{} dcmcjpeg +e1 native/{} sv1/{}
ls native | xargs -P "$jobs" -I{} gdcmconv --j2k native/{} j2k/{}
du -sh native sv1 j2k
