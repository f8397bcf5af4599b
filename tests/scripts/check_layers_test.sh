#!/usr/bin/env bash
# Runs scripts/check-layers over small made-up trees: each case must pass or
# fail as listed, and a failure must name the offending file and line, so the
# check cannot pass silently.
# Usage: check_layers_test.sh PATH/TO/check-layers
set -uo pipefail
check=${1:?usage: check_layers_test.sh PATH/TO/check-layers}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# make_tree DIR: a tree with a three-layer table (utils+platform, geometry,
# mesh) and one clean file per folder.
make_tree() {
  local t=$1
  mkdir -p "$t/src/core/utils" "$t/src/core/platform" "$t/src/core/geometry/primitives" "$t/src/core/mesh"
  printf '# bottom first\nutils platform\ngeometry   # 2D\nmesh\n' > "$t/src/core/LAYERS"
  printf '#pragma once\n#include <string>\n' > "$t/src/core/Exception.hpp"
  printf '#include "core/Exception.hpp"\n#include "core/platform/Platform.hpp"\n' > "$t/src/core/utils/Log.cpp"
  printf '#include "core/utils/Dirs.hpp"\n' > "$t/src/core/platform/Platform.cpp"
  printf '#include "core/utils/Log.hpp"\n#include "core/geometry/primitives/Line.hpp"\n#include "Local.hpp"\n' \
    > "$t/src/core/geometry/primitives/Point.hpp"
  printf '#include "core/geometry/primitives/Point.hpp"\n#include <vector>\n' > "$t/src/core/mesh/TriangleMesh.hpp"
}

# expect NAME WANT_RC [TEXT] : runs the check on $tree; WANT_RC 0 or 1; TEXT
# must appear in the output when given.
expect() {
  local name=$1 want=$2 text=${3:-} out rc
  out=$("$check" "$tree" 2>&1); rc=$?
  if [ "$rc" -ne "$want" ] && ! { [ "$want" -ne 0 ] && [ "$rc" -ne 0 ]; }; then
    echo "FAIL $name: exit $rc, wanted $want"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); return
  fi
  if [ -n "$text" ] && ! grep -qF -- "$text" <<< "$out"; then
    echo "FAIL $name: output lacks '$text'"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

# case NAME WANT_RC TEXT SETUP: a fresh tree changed by the SETUP command.
case_() {
  local name=$1 want=$2 text=$3 setup=$4
  tree="$work/$name"
  make_tree "$tree"
  (cd "$tree/src/core" && eval "$setup")
  expect "$name" "$want" "$text"
}

case_ clean_tree 0 "" ":"
case_ peers_on_one_line 0 "" \
  "printf '#include \"core/platform/Platform.hpp\"\n' >> utils/Files.cpp"
case_ downward_from_top 0 "" \
  "printf '#include \"core/utils/Log.hpp\"\n#include <core/geometry/primitives/Point.hpp>\n' >> mesh/Cut.cpp"
case_ upward_include 1 "src/core/geometry/primitives/Point.hpp:4: geometry may not include mesh" \
  "printf '#include \"core/mesh/TriangleMesh.hpp\"\n' >> geometry/primitives/Point.hpp"
case_ upward_angle_include 1 "src/core/utils/Log.cpp:1: utils may not include geometry" \
  "printf '  #  include <core/geometry/primitives/Point.hpp>\n' > utils/Log.cpp"
case_ upward_from_peer 1 "platform may not include geometry" \
  "printf '#include \"core/geometry/primitives/Line.hpp\"\n' >> platform/Platform.cpp"
case_ folder_missing_from_table 1 "src/core/print: folder not in src/core/LAYERS" \
  "mkdir print && printf '#include \"core/mesh/TriangleMesh.hpp\"\n' > print/Flow.cpp"
case_ include_of_unknown_folder 1 "names folder model, which is not in" \
  "printf '#include \"core/model/Model.hpp\"\n' >> mesh/TriangleMesh.hpp"
case_ root_file_includes_folder 1 "src/core/Exception.hpp:3: files directly in src/core include no folder" \
  "printf '#include \"core/utils/Log.hpp\"\n' >> Exception.hpp"
case_ relative_climb 1 "climbs out of its folder" \
  "printf '#include \"../../mesh/TriangleMesh.hpp\"\n' >> geometry/primitives/Point.hpp"
case_ higher_area 1 "the core may not include the device area" \
  "printf '#include \"device/Printer.hpp\"\n' >> mesh/TriangleMesh.hpp"
case_ folder_listed_twice 1 "folder mesh is listed twice" \
  "printf 'mesh\n' >> LAYERS"
case_ missing_table 2 "layer table" "rm LAYERS"
case_ every_fault_reported 1 "src/core/utils/Files.cpp:2:" \
  "printf '#include \"core/mesh/A.hpp\"\n#include \"core/mesh/B.hpp\"\n' > utils/Files.cpp && printf '#include \"core/mesh/C.hpp\"\n' >> geometry/primitives/Point.hpp"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
