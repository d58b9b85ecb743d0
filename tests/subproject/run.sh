#!/usr/bin/env bash
# Configures tests/subproject, which takes the source tree ROOT in with
# add_subdirectory, builds its program over meridot::ca and the seven program
# files, and runs the program. The tree's outputs must stay in its own binary
# folder (build/meridot), none at the top of the outer project's, and a header
# of common/ must not be found by a program that links meridot::ca alone.
set -eu
root="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake -S "$here" -B "$scratch/build" -DMERIDOT_TREE="$root" > "$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" -j 2 --target outer meridot_programs > "$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; exit 1; }
for made in suite companion rooms generated; do
  [ ! -e "$scratch/build/$made" ] || { echo "the tree wrote $made/ into the outer project's folder"; exit 1; }
done
[ -x "$scratch/build/meridot/suite/VOLTRIX2.EXE" ] || { echo "no program files in build/meridot/suite"; exit 1; }
if cmake --build "$scratch/build" --target outer_reach > "$scratch/reach.log" 2>&1; then
  echo "common/files.h was found by a program that links meridot::ca alone"; exit 1
fi
grep -q "common/files.h: No such file" "$scratch/reach.log" || { cat "$scratch/reach.log"; exit 1; }
"$scratch/build/outer"
