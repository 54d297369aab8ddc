#!/usr/bin/env bash
# Reads a study folder with open_bench and decodes it with DCMTK
# (dcmtk_decode), alternating, RUNS times each (5 by default) with 3 s of
# rest between runs, at 1 and at 8 threads; prints each time and the
# medians and their ratio (ours / DCMTK's).
#   usage: open_vs_dcmtk.sh BUILD_DIR STUDY_DIR [RUNS]
set -euo pipefail
build=${1:?usage: open_vs_dcmtk.sh BUILD_DIR STUDY_DIR [RUNS]}
study=${2:?usage: open_vs_dcmtk.sh BUILD_DIR STUDY_DIR [RUNS]}
runs=${3:-5}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
for threads in 1 8; do
  ours=() theirs=()
  for ((run = 1; run <= runs; ++run)); do
    t=$("$build"/bench/open_bench "$study" --threads "$threads" | awk '/^best/ { print $2 }')
    ours+=("$t")
    sleep 3
    d=$("$build"/bench/dcmtk_decode "$study" --threads "$threads" | awk '{ print $(NF - 1) }')
    theirs+=("$d")
    sleep 3
    echo "threads $threads run $run: open_bench $t s, dcmtk $d s"
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  echo "threads $threads: medians open_bench $a s, dcmtk $b s, ratio $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
done
