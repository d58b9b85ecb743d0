#!/usr/bin/env bash
# Installs the Debian packages a command needs, only those that are missing:
#   install-deps.sh run      building the suite and starting it (make run)
#   install-deps.sh install  the companions too, and the Debian package (make install)
#   install-deps.sh [test]   everything, the test tools included (make test, CI)
set -euo pipefail
need=${1:-test}
run=(g++ cmake make)
install=("${run[@]}" pkg-config libcairo2-dev libfontconfig-dev fonts-dejavu-core dpkg-dev file
         libeigen3-dev libspectra-dev)
test=("${install[@]}" libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev poppler-utils
      clang libclang-rt-14-dev groff-base lintian)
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
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
