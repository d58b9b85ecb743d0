#!/usr/bin/env bash
# Writes the files of every case of cases.txt again with the meridot-ca of a
# build: make.sh BUILD (e.g. make.sh build). Only after a change of the
# outputs that is meant: the test compares the program's files with these.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../../.." && pwd)
program=$(cd "$1" && pwd)/companion/meridot-ca
tables=("$here/names.csv" "$here/gaps.mtx" "$source_dir/tests/readme/children.csv"
        "$source_dir/tests/readme/corpus.mtx" "$source_dir/tests/peers/ca/cases/childrenNAplaces.csv"
        "$source_dir/tests/peers/author.mat")
grep -v '^#' "$here/cases.txt" | while read -r name args; do
  [ -n "$name" ] || continue
  work=$(mktemp -d)
  cp "${tables[@]}" "$work"
  (cd "$work" && "$program" $args)
  rm -rf "${here:?}/$name"
  mkdir "$here/$name"
  for f in "$work"/*; do
    base=$(basename "$f")
    [ -e "$here/$base" ] || [ -e "$source_dir/tests/readme/$base" ] || [ -e "$source_dir/tests/peers/ca/cases/$base" ] ||
      [ -e "$source_dir/tests/peers/$base" ] || cp "$f" "$here/$name/"
  done
  rm -rf "$work"
done
