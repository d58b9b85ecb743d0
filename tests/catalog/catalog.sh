#!/usr/bin/env bash
# The French catalog covers every message of the companions, meridot-ca,
# meridot-mca and the programs over MPI (meridot-ca-mpi, meridot-mtx2petsc):
# each text marked for it in their sources (_, N_, and the
# analysis's words, ca/words) has a translation in companion/po/fr.po, and
# no message they throw as a Failure is a plain English text left unmarked.
# catalog.sh ROOT [PO]; with --planted, checks that a text marked and left
# untranslated, and a message thrown unmarked, in a copy of the sources, are caught.
set -u
if [ "${1:-}" = --planted ]; then
  root="$2"
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/companion/po" "$scratch/ca/words" "$scratch/mca" "$scratch/mpi"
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
  rm "$scratch/companion/planted.cpp"
  # A message thrown unmarked, on one line and over several, in meridot-ca's
  # sources and in those of the programs over MPI.
  for room in ca mpi; do
  for planted in \
    'void planted(const std::string& path) { throw companion::Failure(path + ": cannot be opened"); }' \
    $'void planted(const std::string& path) {\n  if (path.empty())\n    throw companion::Failure(\n        path +\n        ": a folder; not a table file");\n}' \
    $'void planted(int n) {\n  throw Failure(fill(_("{} rows"), {std::to_string(n)}) + " and no columns");\n}'; do
    printf '%s\n' "$planted" > "$scratch/$room/planted.cpp"
    if ! bash "$0" "$scratch" 2>&1 | grep -q "$room/planted.cpp:[0-9]*: a message thrown unmarked"; then
      echo "a message thrown unmarked in $room/ was not caught: $planted"
      exit 1
    fi
  done
  rm "$scratch/$room/planted.cpp"
  done
  exit 0
fi
root="$1"
po="${2:-$root/companion/po/fr.po}"
command -v xgettext > /dev/null && command -v msgcmp > /dev/null || { echo "gettext's tools are missing"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
shopt -s nullglob
sources=("$root"/companion/*.cpp "$root"/companion/*.h "$root"/ca/*.cpp "$root"/ca/*.h "$root"/ca/words/*.cpp "$root"/mca/*.cpp "$root"/mca/*.h
         "$root"/mpi/*.cpp "$root"/mpi/*.h)
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=said:2 --keyword=saidOf:2,3 \
  --output="$scratch/marked.pot" "${sources[@]}" 2> "$scratch/xgettext.txt" || { cat "$scratch/xgettext.txt"; exit 1; }
# Every text marked, translated (fuzzy or untranslated entries do not count).
if ! msgcmp "$po" "$scratch/marked.pot" 2> "$scratch/msgcmp.txt"; then
  grep -v 'warning: this message is not used' "$scratch/msgcmp.txt"
  exit 1
fi
# No message thrown as a Failure holds a text of words (a word and a blank)
# left out of the catalog: the texts marked (_, N_, said, saidOf) taken out,
# and the comments, what stays of the throwing statement holds no such literal.
if ! perl - "${sources[@]}" > "$scratch/unmarked.txt" <<'PERL'; then
use strict;
use warnings;
my $str = qr/"(?:[^"\\\n]|\\.)*"/;
my $chr = qr/'(?:[^'\\\n]|\\.)'/;
my $found = 0;
for my $file (@ARGV) {
  open(my $in, '<', $file) or die "$file: $!\n";
  local $/;
  my $text = <$in>;
  close $in;
  # Comments become blanks, their line ends kept; literals stay whole.
  $text =~ s{($str|$chr)|//[^\n]*|/\*.*?\*/}{defined $1 ? $1 : $& =~ s/[^\n]/ /gr}gse;
  while ($text =~ /\bthrow\b/g) {
    my $start = $-[0];
    my $end = length $text;
    pos($text) = $+[0];
    while ($text =~ /\G(?:$str|$chr|[^"';]+|;)/g) {
      if ($& eq ';') { $end = $+[0]; last; }
    }
    pos($text) = $end;
    my $statement = substr($text, $start, $end - $start);
    next unless $statement =~ /\bFailure\s*\(/;
    $statement =~ s/\bN?_\s*\(\s*(?:$str\s*)+\)/MARKED/g;
    $statement =~ s/\bsaid\s*\(\s*[\w:.]+\s*,\s*(?:$str\s*)+\)/MARKED/g;
    $statement =~ s/\bsaidOf\s*\(\s*[\w:.]+\s*,\s*(?:$str\s*)+,\s*(?:$str\s*)+,/MARKED(/g;
    while ($statement =~ /($str)/g) {
      my $literal = $1;
      next unless $literal =~ /[A-Za-z]{2,}/ && $literal =~ / /;
      my $line = 1 + (substr($text, 0, $start) =~ tr/\n//);
      print "$file:$line: a message thrown unmarked: $literal\n";
      $found = 1;
    }
  }
}
exit $found;
PERL
  cat "$scratch/unmarked.txt"
  exit 1
fi
# The catalog compiles, its formats and plural forms checked.
msgfmt --check --output-file="$scratch/fr.mo" "$po"
