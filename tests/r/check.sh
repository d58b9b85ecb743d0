#!/usr/bin/env bash
# The R package meridot: built from r/meridot against the analysis library of
# BUILD installed into a scratch prefix, checked by R CMD check (whose tests
# hold it against FactoMineR's CA), then installed and run as a user would.
# Exit 77 (skipped) without R or the packages it needs.
set -u
build="$1"
source="$2"
command -v Rscript > /dev/null || { echo "no R: skipped"; exit 77; }
Rscript -e 'for (p in c("Rcpp", "FactoMineR", "Matrix")) if (!requireNamespace(p, quietly = TRUE)) quit(status = 77)' ||
  { echo "R lacks Rcpp, FactoMineR or Matrix: skipped"; exit 77; }
set -e
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" --component analysis > /dev/null
export MERIDOT_PREFIX="$scratch/prefix"
cd "$scratch"
R CMD build --no-build-vignettes "$source/r/meridot" > build.log 2>&1 || { cat build.log; exit 1; }
# No network here: the check looks up no repository.
if ! _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual meridot_1.0.0.tar.gz > check.log 2>&1; then
  cat check.log meridot.Rcheck/00check.log 2>/dev/null | tail -60
  exit 1
fi
grep -q "Status: OK\|Status: [0-9]* NOTE" check.log || { grep -B2 -A8 "WARNING\|ERROR" check.log; exit 1; }
mkdir lib
R CMD INSTALL -l lib meridot_1.0.0.tar.gz > install.log 2>&1 || { cat install.log; exit 1; }
out=$(R_LIBS="$scratch/lib" Rscript -e 'res <- meridot::ca(matrix(c(10, 2, 3, 4, 8, 1, 2, 3, 9), 3, byrow = TRUE)); cat(format(res$eig[, 1], digits = 8))')
echo "$out"
[ "$out" = "0.27173208 0.18550235" ]
