#!/usr/bin/env bash
# The French catalog covers every message of the companions, meridot-ca and
# meridot-mca: each text marked for it in their sources (_, N_, and the
# analysis's words, ca/words) has a translation in companion/po/fr.po.
# catalog.sh ROOT [PO]; with --planted, checks that a text marked and left
# untranslated, in a copy of the sources, is caught.
set -u
if [ "${1:-}" = --planted ]; then
  root="$2"
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/companion/po" "$scratch/ca/words" "$scratch/mca"
  cp "$root/companion/po/fr.po" "$scratch/companion/po/"
  cp "$root"/companion/*.cpp "$scratch/companion/"
  bash "$0" "$scratch" > /dev/null 2>&1 || { echo "the copy of the sources was refused before anything was planted"; exit 1; }
  echo 'const char* planted() { return _("a message nobody translated"); }' > "$scratch/companion/planted.cpp"
  if bash "$0" "$scratch" > /dev/null 2>&1; then
    echo "a message without a translation was not caught"
    exit 1
  fi
  echo 'const char* planted(const Language& l) { return saidOf(l, "one untranslated", "many untranslated", 2); }' \
    > "$scratch/companion/planted.cpp"
  if bash "$0" "$scratch" > /dev/null 2>&1; then
    echo "a plural without a translation was not caught"
    exit 1
  fi
  exit 0
fi
root="$1"
po="${2:-$root/companion/po/fr.po}"
command -v xgettext > /dev/null && command -v msgcmp > /dev/null || { echo "gettext's tools are missing"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
shopt -s nullglob
sources=("$root"/companion/*.cpp "$root"/companion/*.h "$root"/ca/*.cpp "$root"/ca/*.h "$root"/ca/words/*.cpp "$root"/mca/*.cpp "$root"/mca/*.h)
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=said:2 --keyword=saidOf:2,3 \
  --output="$scratch/marked.pot" "${sources[@]}" 2> "$scratch/xgettext.txt" || { cat "$scratch/xgettext.txt"; exit 1; }
# Every text marked, translated (fuzzy or untranslated entries do not count).
if ! msgcmp "$po" "$scratch/marked.pot" 2> "$scratch/msgcmp.txt"; then
  grep -v 'warning: this message is not used' "$scratch/msgcmp.txt"
  exit 1
fi
# The catalog compiles, its formats and plural forms checked.
msgfmt --check --output-file="$scratch/fr.mo" "$po"
