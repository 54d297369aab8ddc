#!/usr/bin/env bash
# The layering check on the real tree, and on small trees that each plant
# one fault it must find (or none).
#   layering_test.sh SRC
set -u
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check_layers.sh"
status=0
fail() { echo "layering_test: $1"; status=1; }

bash "$check" "${1:?source folder}" || fail "the source tree breaks its layers"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A clean tree: scene < volume < workspace; above them volume/gpu <
# scene/views < workspace/views over the shared platform/views, and the
# shell on top.
fixture() {
  rm -rf "$work/src"
  mkdir -p "$work/src"/{core,scene/views,volume/gpu,workspace/views,platform/views,app}
  echo '#pragma once' > "$work/src/core/Base.h"
  printf '#include "core/Base.h"\n' > "$work/src/scene/Pane.h"
  printf '#include "scene/Pane.h"\n' > "$work/src/volume/Volume.h"
  printf '#include "volume/Volume.h"\n#include "scene/Pane.h"\n' > "$work/src/workspace/Workspace.h"
  printf '#include "scene/Pane.h"\n' > "$work/src/platform/views/Button.h"
  printf '#include "volume/Volume.h"\n' > "$work/src/volume/gpu/Texture.h"
  printf '#include "workspace/Workspace.h"\n#include "platform/views/Button.h"\n' > "$work/src/scene/views/Card.h"
  printf '#include "workspace/Workspace.h"\n#include "scene/views/Card.h"\n#include "volume/gpu/Texture.h"\n' \
    > "$work/src/workspace/views/Grid.cpp"
  printf '#include "workspace/views/Grid.h"\n#include "volume/Volume.h"\n' > "$work/src/app/Shell.cpp"
  printf 'scene:\nvolume: scene   # a comment\nworkspace: volume, scene\nvolume/gpu:\nscene/views:\nworkspace/views: scene/views, volume/gpu\n' \
    > "$work/src/layers.txt"
}

# Each case: what it plants, and the text the check must print (none: it passes).
expect() {
  local what=$1 wanted=$2 output
  output=$(bash "$check" "$work/src" 2>&1)
  local result=$?
  if [ -z "$wanted" ]; then
    [ $result -eq 0 ] || fail "$what: expected to pass, got: $output"
  elif [ $result -eq 0 ]; then
    fail "$what: expected a failure naming \"$wanted\", it passed"
  elif [[ $output != *"$wanted"* ]]; then
    fail "$what: expected \"$wanted\", got: $output"
  fi
}

fixture
expect "clean tree" ""

fixture
printf '#include "workspace/Workspace.h"\n' > "$work/src/volume/Stack.cpp"
expect "a lower area includes a higher one" "volume may not include workspace"

fixture
printf '#include "app/Shell.h"\n' > "$work/src/workspace/views/Panel.cpp"
expect "a view includes the shell" "only the shell includes the shell"

fixture
printf '#include "app/Shell.h"\n' > "$work/src/workspace/Model.cpp"
expect "a model file includes the shell" "only the shell includes the shell"

fixture
printf 'volume: scene\nscene:\nworkspace: volume, scene\n' > "$work/src/layers.txt"
expect "the table names an area before its line" "volume may include scene, which is not on a line above it"

fixture
mkdir -p "$work/src/export"
printf '#include "scene/Pane.h"\n' > "$work/src/export/Plan.h"
expect "an area missing from the table" "area export is not in the table of areas"

fixture
printf '#include "scene/Pane.h"\n' > "$work/src/core/Bad.h"
expect "core includes a model area" "core uses another module"

# The view and GL folders.
fixture
printf '#include "workspace/views/Grid.h"\n' > "$work/src/scene/views/Back.cpp"
expect "a view folder includes one above it" "scene/views may not include workspace/views"

fixture
printf '#include "scene/views/Card.h"\n' > "$work/src/volume/gpu/Draw.cpp"
expect "GL code includes a view" "gpu code uses a view"

fixture
printf '#include "scene/views/Card.h"\n' > "$work/src/platform/views/Row.cpp"
expect "the shared widgets include a view folder" "platform/views uses another view or GL folder"

fixture
mkdir -p "$work/src/volume/views"
printf '#include "volume/Volume.h"\n' > "$work/src/volume/views/Strip.h"
expect "a view folder missing from the table" "folder volume/views is not in the table of areas"

fixture
printf 'scene:\nvolume: scene\nworkspace: volume, scene\nvolume/gpu:\nscene/views: workspace\nworkspace/views: scene/views, volume/gpu\n' \
  > "$work/src/layers.txt"
expect "a folder's line names a model area" "the folder scene/views names the model area workspace"

exit $status
