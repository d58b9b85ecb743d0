#!/usr/bin/env bash
# Installs the Debian packages a command needs, only those that are missing:
#   install-deps.sh run      building the suite and starting it (make run)
#   install-deps.sh install  the companions too, and the Debian package (make install)
#   install-deps.sh [test]   everything, the test tools included (make test, CI)
set -euo pipefail
need=${1:-test}
run=(g++ cmake make)
install=("${run[@]}" pkg-config libcairo2-dev libfontconfig-dev fonts-dejavu-core dpkg-dev file
         libeigen3-dev libspectra-dev gettext pybind11-dev python3-dev python3-numpy
         libreadstat-dev zlib1g-dev libzstd-dev libhdf5-dev libxlsxwriter-dev libfast-float-dev
         libopenblas-dev liblapacke-dev)
test=("${install[@]}" python3-scipy python3-pandas python3-h5py r-base-core r-cran-rcpp r-cran-factominer r-cran-matrix libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev poppler-utils
      clang libclang-rt-14-dev groff-base lintian locales chromium chromium-driver python3-selenium
      # The peers of the benchmarks (bench/): R over OpenBLAS with its fastest
      # reader, and the Python route (threadpoolctl names its BLAS).
      libopenblas0-pthread r-cran-data.table python3-threadpoolctl r-cran-ca r-cran-rspectra r-cran-irlba
      # The randomized comparison by hand (tests/peers/ca/random_compare.R).
      r-cran-rmpfr
      # meridot-ca's workbook read back and its JSON checked against its schema.
      python3-openpyxl python3-jsonschema
      # meridot-ca-mpi and its tests.
      openmpi-bin libopenmpi-dev petsc-dev slepc-dev)
case $need in
  run) packages=("${run[@]}") ;;
  install) packages=("${install[@]}") ;;
  test) packages=("${test[@]}") ;;
  *) echo "install-deps.sh: run, install or test, not '$need'" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
fi
# The companions' tests run in French too: a fresh machine has no French locale.
if [ "$need" = test ] && ! locale -a 2>/dev/null | grep -qix 'fr_FR\.utf-\?8'; then
  echo "Making the locale fr_FR.UTF-8"
  $sudo localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
fi
