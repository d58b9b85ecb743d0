#!/usr/bin/env bash
# Installs the analysis library of the build BUILD alone into a scratch prefix,
# then builds and runs tests/embed against it with find_package(meridot).
set -eu
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" --component analysis > /dev/null
# Nothing but the library, its headers and its package files.
unexpected=$(find "$scratch/prefix" -type f ! -path "*/include/meridot/ca/core/*" ! -path "*/lib/cmake/meridot/*" \
             ! -path "*/include/meridot/ca/words/*" ! -name 'libmeridot_cacore.a' ! -name 'libmeridot_cawords.a')
[ -z "$unexpected" ] || { echo "installed beside the library: $unexpected"; exit 1; }
cmake -S "$here" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$scratch/prefix" > "$scratch/configure.log" ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" > "$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
"$scratch/build/embed"
