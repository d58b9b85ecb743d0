#!/usr/bin/env bash
# The Python module installed into a scratch prefix (its component alone),
# then imported from there by the interpreter it was built for.
set -eu
build="$1"
python="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" --component python > /dev/null
site=$(find "$scratch/prefix" -type d -name dist-packages)
[ -f "$site/meridot/__init__.py" ] || { echo "no package installed under $scratch/prefix"; exit 1; }
cd "$scratch"
out=$(PYTHONPATH="$site" "$python" -c 'import meridot, numpy; print(meridot.ca(numpy.array([[10, 2, 3], [4, 8, 1], [2, 3, 9]])).eigenvalues)')
echo "$out"
PYTHONPATH="$site" "$python" -c 'import meridot; assert meridot.__file__.startswith("'"$site"'"), meridot.__file__'
[ "$out" = "[0.27173208 0.18550235]" ]
