#!/usr/bin/env bash
# The layering check must catch a breach: each planted include below, in a copy
# of the tree's layout, has to make includes.sh fail, and the clean copy pass.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/ca/core" "$scratch/common" "$scratch/companion"
echo '#include "ca/core/table.h"' > "$scratch/ca/core/analysis.h"
echo '#pragma once' > "$scratch/ca/core/table.h"
bash "$here/includes.sh" "$scratch" > /dev/null || { echo "a clean tree was refused"; exit 1; }
failed=0
for planted in '"companion/support.h"' '"common/files.h"' '"ca/table.h"' '"analysis/compute.h"'; do
  echo "#include $planted" > "$scratch/ca/core/planted.cpp"
  if bash "$here/includes.sh" "$scratch" > /dev/null; then
    echo "an include of $planted from the analysis library was not caught"
    failed=1
  fi
done
rm -f "$scratch/ca/core/planted.cpp"
echo '#include "common/terminal.h"' > "$scratch/companion/planted.cpp"
bash "$here/includes.sh" "$scratch" > /dev/null && { echo "an include of the terminal from a companion was not caught"; failed=1; }
exit $failed
