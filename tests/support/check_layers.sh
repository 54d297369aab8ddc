#!/usr/bin/env bash
# Fails when a source includes a header it may not use: a layer above its own,
# a model area that the table of areas (src/layers.txt) does not allow, a view
# or GL folder that the table's order of folders does not allow, or the
# application shell (app/) from outside it.
#   check_layers.sh SRC [TABLE]     TABLE defaults to SRC/layers.txt
set -u
src=${1:?source folder}
table=${2:-$src/layers.txt}
status=0
report() { echo "layering: $1"; status=1; }
quoted_includes() { grep -rnE '^\s*#\s*include\s*"[a-z_]+/' --include='*.h' --include='*.cpp' --include='*.c' "$@" 2>/dev/null; }

# core: the standard library only.
while IFS= read -r line; do report "core uses another module: $line"; done < <(
  grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]*|[a-z_]+/)' "$src/core" 2>/dev/null | grep -vE '[<"]core/')
# dicom: core and the codec libraries; no Qt, no model areas.
while IFS= read -r line; do report "dicom uses Qt or a higher area: $line"; done < <(
  grep -rnE '^\s*#\s*include\s*[<"](Q[A-Za-z]*[>/]|Qt[A-Za-z]*/)' "$src/dicom" 2>/dev/null;
  grep -rnE '^\s*#\s*include\s*"[a-z]+/' "$src/dicom" 2>/dev/null | grep -vE '"(core|dicom)/')
# platform, below every model area: core and dicom only.
while IFS= read -r line; do report "platform uses a model area: $line"; done < <(
  quoted_includes "$src/platform" | grep -vE '^[^:]*/views/' | grep -vE '"(core|dicom|platform)/')
# platform/views, below every other view folder: the model and its own widgets.
while IFS= read -r line; do report "platform/views uses another view or GL folder: $line"; done < <(
  quoted_includes "$src/platform/views" | grep -E '"[a-z_]+/(views|gpu)/' | grep -vE '"platform/views/')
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
# The shell is the top: nothing outside app/ includes it.
while IFS= read -r line; do report "only the shell includes the shell: $line"; done < <(
  quoted_includes "$src" | grep -E '^[^:]*:[0-9]+:\s*#\s*include\s*"app/' | grep -vE "^$src/app/")

# The table: "area: a, b, c" for the model areas and "area/views: …" or
# "area/gpu: …" for the view and GL folders, each name on a line above. A
# model area names model areas; a folder names folders (every model area
# lies below every folder).
if [ ! -f "$table" ]; then
  report "no table of areas at $table"
  exit $status
fi
is_folder() { [[ $1 == */views || $1 == */gpu ]]; }
declare -A allowed=()
while IFS= read -r raw; do
  entry=${raw%%#*}
  [[ $entry =~ ^[[:space:]]*$ ]] && continue
  if [[ ! $entry =~ ^[[:space:]]*([a-z_]+(/views|/gpu)?):(.*)$ ]]; then
    report "table line is not \"area: areas\": $raw"
    continue
  fi
  area=${BASH_REMATCH[1]}
  if [ -n "${allowed[$area]+set}" ]; then report "table names $area twice"; continue; fi
  names=" "
  for name in ${BASH_REMATCH[3]//,/ }; do
    [ -n "${allowed[$name]+set}" ] || report "table: $area may include $name, which is not on a line above it"
    if is_folder "$area" && ! is_folder "$name"; then
      report "table: the folder $area names the model area $name, which every folder may include"
    elif ! is_folder "$area" && is_folder "$name"; then
      report "table: the model area $area names the folder $name"
    fi
    names+="$name "
  done
  allowed[$area]=$names
done < "$table"

for dir in "$src"/*/; do
  area=$(basename "$dir")
  case $area in core|dicom|platform|app) continue ;; esac
  if [ -z "${allowed[$area]+set}" ]; then
    report "area $area is not in the table of areas"
    continue
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    case $file in */views/*|*/gpu/*) continue ;; esac
    [[ $line =~ \#[[:space:]]*include[[:space:]]*\"([a-z_]+)/ ]] || continue
    used=${BASH_REMATCH[1]}
    case $used in "$area"|core|dicom|platform|app) continue ;; esac
    [ -d "$src/$used" ] || continue
    [[ ${allowed[$area]} == *" $used "* ]] || report "$area may not include $used: $line"
  done < <(quoted_includes "$dir")
done

# The view and GL folders: any model area, platform/views (views only) and
# the folders their line names.
for dir in "$src"/*/views/ "$src"/*/gpu/; do
  [ -d "$dir" ] || continue
  folder=${dir#"$src"/}
  folder=${folder%/}
  [ "$folder" = platform/views ] && continue
  if [ -z "${allowed[$folder]+set}" ]; then
    report "folder $folder is not in the table of areas"
    continue
  fi
  while IFS= read -r line; do
    [[ $line =~ \#[[:space:]]*include[[:space:]]*\"([a-z_]+/(views|gpu))/ ]] || continue
    used=${BASH_REMATCH[1]}
    [ "$used" = "$folder" ] && continue
    [[ $used == platform/views && $folder == */views ]] && continue
    [[ ${allowed[$folder]} == *" $used "* ]] || report "$folder may not include $used: $line"
  done < <(quoted_includes "$dir")
done
exit $status
