#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer, UBSan) in
# build-fuzz and runs each for a bounded time, starting from a copy of its
# committed corpus in tests/fuzz/corpus/<target> (and, for the programs that
# read a table file, the table files of tests/fuzz/corpus/tables). Any failure
# stops with the input that caused it in build-fuzz/artifacts/. At the end, one
# line per target: executions, coverage (edges) and features reached.
#
#   FUZZ_SECONDS  time per target (default 11)
#   FUZZ_TARGETS  targets to run (default: all)
#   FUZZ_BUILD    build folder (default build-fuzz)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-11}"
all_targets="read_number reply_items file_number number_text decode_key hand_over saisie skimble3 briskel1 ogmen2 voltrix2 lecture
  ca_csv ca_matrix_market ca_suite_table ca_compressed names_file factor_file printer_bytes results_json"
targets="${FUZZ_TARGETS:-$all_targets}"
jobs="$(nproc 2>/dev/null || echo 2)"

compiler="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$compiler" ]; then
  echo "fuzz: clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

# The longest input per target: the file readers get room for more than one
# read buffer (4096 bytes), the others stay small.
max_len() {
  case "$1" in
    file_number|lecture|hand_over) echo 12000 ;;
    ca_csv|ca_matrix_market|ca_suite_table|ca_compressed|names_file|factor_file|printer_bytes|results_json) echo 12000 ;;
    skimble3|briskel1|ogmen2|voltrix2) echo 6000 ;;
    *) echo 1024 ;;
  esac
}

# The folders of seeds of a target: the table files for the programs that read
# one, then the target's own.
seed_folders() {
  case "$1" in
    skimble3|briskel1|ogmen2|voltrix2|lecture) echo "$here/corpus/tables" ;;
  esac
  if [ -d "$here/corpus/$1" ]; then echo "$here/corpus/$1"; fi
}

mkdir -p "$build/artifacts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
summary=()
failed=0
for t in $targets; do
  exe="$build/fuzz_$t"
  corpus="$work/$t"
  mkdir -p "$corpus"
  for seeds in $(seed_folders "$t"); do cp "$seeds/"* "$corpus/"; done
  log="$build/artifacts/$t.log"
  echo "fuzz: $t for ${seconds}s"
  status=0
  # -timeout: the slowest legitimate inputs (thousands of screen lines under
  # the sanitizers) take a few seconds; a program that hangs takes longer.
  "$exe" "$corpus" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=20 \
    -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  last="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  if [ "$status" -ne 0 ]; then
    failed=1
    summary+=("$(printf '%-12s FAILED (status %s), see %s' "$t" "$status" "$log")")
    grep -E 'invariant broken|ERROR|SUMMARY|Test unit written' "$log" | head -5 >&2 || true
  else
    summary+=("$(printf '%-12s %10s executions  cov %5s  ft %6s' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}")")
  fi
done

echo "fuzz: results"
for line in "${summary[@]}"; do echo "  $line"; done
exit "$failed"
