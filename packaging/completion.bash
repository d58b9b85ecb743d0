# Bash completion for meridot and its companion programs; installed under the
# name of each command.

# _meridot_files EXT...: the folders and the files with one of the extensions
# (in either letter case) that begin with the current word.
_meridot_files() {
  local cur=${COMP_WORDS[COMP_CWORD]} ext f
  local IFS=$'\n'
  COMPREPLY+=($(compgen -d -- "$cur"))
  for f in $(compgen -f -- "$cur"); do
    [ -d "$f" ] && continue
    for ext in "$@"; do
      if [[ ${f,,} == *."${ext,,}" ]]; then
        COMPREPLY+=("$f")
        break
      fi
    done
  done
}

_meridot() {
  local command=${COMP_WORDS[0]##*/} cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  local options="" extensions=""
  case $command in
    meridot)
      options="--help --version" ;;
    meridot-map)
      options="--axes --format --output --names --numbers --size --title --quiet --help --version"
      extensions="FAC" ;;
    meridot-lpt2pdf)
      options="--output --lines --lpi --margin --quiet --help --version"
      extensions="PRN" ;;
    meridot-csv2mat)
      options="--output --separator --header --no-header --row-names --no-row-names --transpose --force --quiet --help --version"
      extensions="csv txt" ;;
    meridot-fac2csv)
      options="--output --separator --decimal-comma --names --numbers --bom --quiet --help --version"
      extensions="FAC" ;;
    meridot-ca)
      options="--help --version" ;;
  esac

  # The value of an option.
  case $prev in
    -a|--axes)
      COMPREPLY=($(compgen -W "1,2 1,3 1,4 2,3 2,4 3,4" -- "$cur")); return ;;
    -f|--format)
      [ "$command" = meridot-map ] || return
      COMPREPLY=($(compgen -W "svg png pdf svg,png,pdf" -- "$cur")); return ;;
    -s|--separator)
      COMPREPLY=($(compgen -W "',' ';' tab" -- "$cur")); return ;;
    -n|--names)
      _meridot_files NOM; return ;;
    -o|--output)
      case $command in
        meridot-map) ;;
        meridot-lpt2pdf) _meridot_files pdf ;;
        meridot-csv2mat) _meridot_files MAT ;;
        *) _meridot_files csv ;;
      esac
      return ;;
    --size|-t|--title|-l|--lines|--lpi|-m|--margin)
      return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [ "$command" = meridot ]; then
    COMPREPLY=($(compgen -d -- "$cur"))
  elif [ -n "$extensions" ]; then
    # shellcheck disable=SC2086
    _meridot_files $extensions
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _meridot meridot meridot-map meridot-lpt2pdf meridot-csv2mat meridot-fac2csv meridot-ca
