#!/usr/bin/env bash
# The layering of the sources, read from their #include lines:
#   the model (console, numbers, tables, files and their headers) includes no device
#   and not the run-time; the programs and the companions never include the terminal
#   or its parts; the companions do not include the run-time either.
# Each rule is: files | headers they must not include. Prints every breach; fails on one.
set -u
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
cd "$root" || exit 2

device='common/(terminal|keydecode|render|printer_device|runtime)\.h'
terminal='common/(terminal|keydecode|render)\.h'
model="common/console.* common/numbers.* common/files.* common/tablefile.* \
common/namesfile.* common/newfile.* common/text437.* common/arith.h common/errors.h common/keys.h common/screen.h common/matrix.h common/cp437.*"
programs="menu entry viewer correct extend analysis lecture"

rules=(
  "$model|$device"
  "$(for d in $programs; do echo "$d/*.cpp $d/*.h"; done | tr '\n' ' ')|$terminal|common/printer_device\\.h"
  "companion/*.cpp companion/*.h|$terminal|common/(printer_device|runtime)\\.h"
  "mca/*.cpp mca/*.h|$terminal|common/(printer_device|runtime)\\.h"
  "ca/core/*.cpp ca/core/*.h|(common|companion|mca|mpi|tests|bench|$(echo $programs | tr ' ' '|'))/[^\"]*|ca/[^/\"]*"
)

breaches=0
for rule in "${rules[@]}"; do
  files="${rule%%|*}"
  forbidden="${rule#*|}"
  for f in $files; do
    [ -f "$f" ] || continue
    while IFS= read -r line; do
      echo "$f: $line"
      breaches=$((breaches + 1))
    done < <(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($forbidden)\"" "$f")
  done
done
# The analysis library's system headers: Eigen, Spectra, the standard
# library and the process limits; the BLAS, LAPACK and the loader from
# blas.cpp alone.
for f in ca/core/*.cpp ca/core/*.h; do
  [ -f "$f" ] || continue
  allowed='(Eigen|Spectra)/[^>]*|[a-z_]+|sys/resource\.h'
  [ "$f" = ca/core/blas.cpp ] && allowed="$allowed|cblas\.h|lapack\.h|dlfcn\.h"
  while IFS= read -r line; do
    echo "$f: $line"
    breaches=$((breaches + 1))
  done < <(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<" "$f" | grep -vE "<($allowed)>")
done
if [ "$breaches" -gt 0 ]; then
  echo "$breaches include(s) across the layers"
  exit 1
fi
echo "the layers hold"
