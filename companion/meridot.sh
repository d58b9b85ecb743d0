#!/bin/sh
# meridot [FOLDER]: starts the menu of the suite in a folder of tables.
#
# The programs of the suite start one another by name in the current folder,
# and a name finds its file in any letter case, so the folder gets links to
# the program files. The launcher's own links are links under a program's
# name to the program file of that name in an installation (.../lib/meridot)
# or in a build folder (.../suite, as `make run` lays them); it makes the
# missing ones and points the others at the programs it runs. Any other file
# under a program's name would be started by the menu in place of the
# program: the menu is then not started, and the launcher says which files
# are in the way.
set -eu

version=@PROJECT_VERSION@
programs="@MERIDOT_PROGRAM_LIST@"
me=$(basename "$0")

usage() {
  cat <<EOF
Usage: $me [FOLDER]
Starts the MERIDOT menu in FOLDER, the folder of your tables (default
\$MERIDOT_HOME, or ~/MERIDOT, made on first use). The folder gets links to the
program files (MERIDOT.EXE, SAISIE.EXE, ...). A file of yours under such a
name, in any letter case, is never replaced: the menu is not started until it
is removed or renamed.

  -h, --help     show this help and end
      --version  show the version and end

Exit status: that of the menu; 1 when the folder or the programs are missing
or a file of yours holds a program's name, 2 for a wrong command line.
EOF
}

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --version) echo "meridot $version"; exit 0 ;;
  --) shift ;;  # the end of the options: a folder may start with '-'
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
  lib=$(cd "$MERIDOT_PROGRAMS" && pwd -P)
elif [ -x "$here/../lib/meridot/MERIDOT.EXE" ]; then
  lib=$(cd "$here/../lib/meridot" && pwd -P)
elif [ -x "$here/../suite/MERIDOT.EXE" ]; then
  lib=$(cd "$here/../suite" && pwd -P)
else
  echo "$me: the program files of the suite are not found (looked in $here/../lib/meridot)" >&2
  exit 1
fi
for p in $programs; do
  if [ ! -x "$lib/$p.EXE" ]; then
    echo "$me: $lib/$p.EXE is missing" >&2
    exit 1
  fi
done

# What is worth saying once the menu has ended (it clears the screen).
notes=""
note() { notes="$notes$me: $1
"; }

if [ $# -eq 1 ]; then
  folder=$1
  if [ ! -d "$folder" ]; then
    echo "$me: $folder: no such folder" >&2
    exit 1
  fi
else
  if [ -n "${MERIDOT_HOME:-}" ]; then
    folder=$MERIDOT_HOME
  elif [ -n "${HOME:-}" ]; then
    folder=$HOME/MERIDOT
  else
    echo "$me: neither MERIDOT_HOME nor HOME is set: name the folder of your tables ($me FOLDER)" >&2
    exit 1
  fi
  if [ -e "$folder" ] && [ ! -d "$folder" ]; then
    echo "$me: $folder is a file, not a folder: the tables need a folder (set MERIDOT_HOME to one, or name it: $me FOLDER)" >&2
    exit 1
  fi
  if [ ! -d "$folder" ]; then
    if ! why=$(mkdir -p -- "$folder" 2>&1); then
      echo "$me: cannot make the folder $folder for your tables: ${why##*: }" >&2
      exit 1
    fi
    note "made the folder $folder for your tables"
  fi
fi

# own NAME: whether the entry NAME of the folder is a link of the launcher's.
own() {
  [ -L "$folder/$1" ] || return 1
  case "$(readlink "$folder/$1")" in
    */lib/meridot/"$1" | */suite/"$1") return 0 ;;
  esac
  return 1
}

# Every entry whose name is a program's name in some letter case.
blocked=""
for entry in "$folder"/*.[Ee][Xx][Ee]; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  name=${entry##*/}
  upper=$(printf '%s' "$name" | LC_ALL=C tr '[:lower:]' '[:upper:]')
  case " $programs " in
    *" ${upper%.EXE} "*) ;;
    *) continue ;;
  esac
  [ "$name" = "$upper" ] && own "$name" && continue
  if [ -L "$entry" ]; then
    what="a link to $(readlink "$entry")"
  elif [ -d "$entry" ]; then
    what="a folder"
  else
    what="a file"
  fi
  [ "$name" = "$upper" ] || what="$what, found by the programs as $upper"
  blocked="$blocked  $entry ($what)
"
done
if [ -n "$blocked" ]; then
  {
    echo "$me: these names belong to the programs of the suite, which would start them in their place:"
    printf '%s' "$blocked"
    echo "$me: the menu is not started. Remove or rename them, or start $me in another folder."
  } >&2
  exit 1
fi

# link TARGET LINK: the link made or replaced, or the reason it cannot be.
link() {
  if ! why=$(ln -sfn "$1" "$2" 2>&1); then
    echo "$me: cannot make the link $2: ${why##*: }" >&2
    exit 1
  fi
}

moved=""
for p in $programs; do
  target=$lib/$p.EXE
  if [ -L "$folder/$p.EXE" ]; then
    current=$(readlink "$folder/$p.EXE")
    [ "$current" = "$target" ] && continue
    [ -n "$moved" ] || moved=${current%/*}
  fi
  link "$target" "$folder/$p.EXE"
done
[ -z "$moved" ] || note "the links of $folder to the programs in $moved now point to $lib"

cd "$folder"
if [ -z "$notes" ]; then
  exec ./MERIDOT.EXE
fi
# Ctrl-C is the programs' own: the launcher waits for the menu to end.
trap ':' INT QUIT
status=0
./MERIDOT.EXE || status=$?
printf '%s' "$notes" >&2
exit "$status"
