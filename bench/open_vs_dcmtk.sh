#!/usr/bin/env bash
# Reads a study folder with open_bench and decodes it with DCMTK
# (dcmtk_decode), alternating, RUNS times each (5 by default) with 3 s of
# rest between runs, at 1 and at 8 threads; prints each time and the
# medians and their ratio (ours / DCMTK's). With "pages" as the fourth
# argument, open_bench also runs with each page override
# (CARDENOR_SMALL_PAGES, CARDENOR_HUGE_PAGES) in the alternation, and the
# kernel's transparent huge page settings are printed first.
#   usage: open_vs_dcmtk.sh BUILD_DIR STUDY_DIR [RUNS] [pages]
set -euo pipefail
build=${1:?usage: open_vs_dcmtk.sh BUILD_DIR STUDY_DIR [RUNS] [pages]}
study=${2:?usage: open_vs_dcmtk.sh BUILD_DIR STUDY_DIR [RUNS] [pages]}
runs=${3:-5}
variants=(default)
if [[ ${4:-} == pages ]]; then
  variants+=(small huge)
  thp=/sys/kernel/mm/transparent_hugepage
  echo "enabled: $(cat $thp/enabled); defrag: $(cat $thp/defrag); load: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
ours() {
  case $1 in
    small) env CARDENOR_SMALL_PAGES=1 "$build"/bench/open_bench "$study" --threads "$2" ;;
    huge) env -u CARDENOR_SMALL_PAGES CARDENOR_HUGE_PAGES=1 "$build"/bench/open_bench "$study" --threads "$2" ;;
    *) env -u CARDENOR_SMALL_PAGES -u CARDENOR_HUGE_PAGES "$build"/bench/open_bench "$study" --threads "$2" ;;
  esac | awk '/^best/ { print $2 }'
}
for threads in 1 8; do
  declare -A times=()
  theirs=()
  for ((run = 1; run <= runs; ++run)); do
    line="threads $threads run $run:"
    for v in "${variants[@]}"; do
      t=$(ours "$v" "$threads")
      times[$v]+="$t "
      line+=" open_bench ($v) $t s,"
      sleep 3
    done
    d=$("$build"/bench/dcmtk_decode "$study" --threads "$threads" | awk '{ print $(NF - 1) }')
    theirs+=("$d")
    sleep 3
    echo "$line dcmtk $d s"
  done
  b=$(printf '%s\n' "${theirs[@]}" | median)
  line="threads $threads: medians"
  for v in "${variants[@]}"; do
    a=$(printf '%s\n' ${times[$v]} | median)
    line+=" open_bench ($v) $a s ($(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }') x),"
  done
  echo "$line dcmtk $b s"
  unset times
done
