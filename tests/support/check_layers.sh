#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own.
set -u
src=${1:?source folder}
status=0
report() { echo "layering: $1"; status=1; }

# core: the standard library only.
while IFS= read -r line; do report "core uses another module: $line"; done < <(
  grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]*|[a-z_]+/)' "$src/core" 2>/dev/null | grep -vE '[<"]core/')
# dicom: core and the codec libraries; no Qt, no model areas.
while IFS= read -r line; do report "dicom uses Qt or a higher area: $line"; done < <(
  grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]*[>/]|Qt[A-Za-z]*/)' "$src/dicom" 2>/dev/null;
  grep -rnE '^\s*#\s*include\s*"[a-z]+/' "$src/dicom" 2>/dev/null | grep -vE '"(core|dicom)/')
# model areas: no widgets, no views, no GL code.
for dir in "$src"/*/; do
  area=$(basename "$dir")
  case $area in core|dicom|app) continue ;; esac
  while IFS= read -r line; do report "model area uses widgets or GL: $line"; done < <(
    grep -rnE '^\s*#\s*include\s*[<"](QtWidgets/|QWidget|QDialog|QMainWindow|QApplication|QtOpenGL|GL/|EGL/|epoxy/|[a-z]+/(views|gpu)/)' \
      --include='*.h' --include='*.cpp' "$dir" 2>/dev/null | grep -vE "/(views|gpu)/[^:]*:")
done
# gpu code: no views.
while IFS= read -r line; do report "gpu code uses a view: $line"; done < <(
  grep -rnE '^\s*#\s*include\s*"[a-z]+/views/' "$src"/*/gpu 2>/dev/null)
exit $status
