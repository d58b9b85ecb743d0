#!/bin/sh
# meridot [FOLDER]: starts the menu of the suite in a folder of tables.
#
# The programs of the suite start one another by name in the current folder,
# so the folder gets links to the installed program files. Only missing links
# are made, and links that point to another installation of meridot are
# brought up to date; any other file of that name is the user's and is left
# as it is.
set -eu

programs="MERIDOT SAISIE SKIMBLE3 BRISKEL1 OGMEN2 VOLTRIX2 LECTURE"
me=$(basename "$0")

usage() {
  cat <<EOF
Usage: $me [FOLDER]
Starts the MERIDOT menu in FOLDER, the folder of your tables (default
\$MERIDOT_HOME, or ~/MERIDOT, made on first use). The folder gets links to the
program files (MERIDOT.EXE, SAISIE.EXE, ...); a file of yours under such a
name is never replaced.

  -h, --help   show this help and end

Exit status: that of the menu; 1 when the folder or the programs are missing,
2 for a wrong command line.
EOF
}

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*) echo "$me: unknown option: $1" >&2; echo "Try '$me --help' for more information." >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  echo "$me: one folder at a time" >&2
  echo "Try '$me --help' for more information." >&2
  exit 2
fi

# The program files: installed in ../lib/meridot beside bin/, or, in a build
# folder, in ../suite beside companion/.
here=$(dirname "$(readlink -f "$0")")
if [ -n "${MERIDOT_PROGRAMS:-}" ]; then
  lib=$MERIDOT_PROGRAMS
elif [ -x "$here/../lib/meridot/MERIDOT.EXE" ]; then
  lib=$(cd "$here/../lib/meridot" && pwd)
elif [ -x "$here/../suite/MERIDOT.EXE" ]; then
  lib=$(cd "$here/../suite" && pwd)
else
  echo "$me: the program files of the suite are not found (looked in $here/../lib/meridot)" >&2
  exit 1
fi

if [ $# -eq 1 ]; then
  folder=$1
  if [ ! -d "$folder" ]; then
    echo "$me: $folder: no such folder" >&2
    exit 1
  fi
else
  folder=${MERIDOT_HOME:-${HOME:?}/MERIDOT}
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder"
    echo "$me: made the folder $folder for your tables" >&2
  fi
fi

for p in $programs; do
  target=$lib/$p.EXE
  link=$folder/$p.EXE
  if [ ! -x "$target" ]; then
    echo "$me: $target is missing" >&2
    exit 1
  fi
  if [ -L "$link" ]; then
    current=$(readlink "$link")
    if [ "$current" != "$target" ]; then
      case "$current" in
        */lib/meridot/"$p".EXE) ln -sfn "$target" "$link" ;;
        *) echo "$me: $link is a link of yours (to $current); left as it is" >&2 ;;
      esac
    fi
  elif [ -e "$link" ]; then
    echo "$me: $link is a file of yours; left as it is" >&2
  else
    ln -s "$target" "$link"
  fi
done

cd "$folder"
exec ./MERIDOT.EXE
