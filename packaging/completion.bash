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
  # Each command's options, those that take a value, and the extensions of
  # the files it reads.
  local options="" valued="" extensions=""
  case $command in
    meridot)
      options="--help --version" ;;
    meridot-map)
      options="--axes --rows-only --cols-only --select --scaling --ellipses --html --format --output --names --numbers --size --title --quiet --help --version"
      valued="-a --axes --select --scaling --html -f --format -o --output -n --names -s --size -t --title"
      extensions="FAC json csv" ;;
    meridot-lpt2pdf)
      options="--output --lines --lpi --margin --last --quiet --help --version"
      valued="-o --output -l --lines --lpi -m --margin"
      extensions="PRN" ;;
    meridot-csv2mat)
      options="--output --separator --header --no-header --row-names --no-row-names --transpose --force --quiet --help --version"
      valued="-o --output -s --separator"
      extensions="csv txt" ;;
    meridot-fac2csv)
      options="--output --separator --decimal-comma --names --numbers --bom --raw --quiet --help --version"
      valued="-o --output -s --separator -n --names"
      extensions="FAC" ;;
    meridot-ca)
      options="--dims --sup-rows --sup-cols --row-names --col-names --names --output --csv --raw --csv-separator --decimal-comma --xlsx --json --fac --scree --clusters --cluster-on --min-clusters --max-clusters --no-consolidation --pre-clusters --dendrogram --describe-axes --method --na --format --feature-ids --sup-rows-file --sup-cols-file --threads --html --ellipses --resamples --seed --quiet --timings --help --version"
      valued="-k --dims --sup-rows --sup-cols --sup-rows-file --sup-cols-file --row-names --col-names --names -o --output --csv-separator --xlsx --json --html --method --na --format --threads --resamples --seed"
      extensions="MAT csv tsv txt mtx gz zst h5ad" ;;
    meridot-ca-mpi)
      options="--dims --sup-rows --sup-cols --row-names --col-names --names --output --csv --json --fac --scree --quiet --timings --help --version"
      valued="-k --dims --sup-rows --sup-cols --row-names --col-names --names -o --output --json"
      extensions="mtx petsc bin MAT csv tsv txt" ;;
    meridot-mtx2petsc)
      options="--output --force --help --version"
      valued="-o --output"
      extensions="mtx MAT csv tsv txt" ;;
    meridot-mca)
      options="--dims --id-col --sup-vars --quanti-sup --sup-ind --method --correction --na --ventilation --ordered --max-categories --decomposition --threads --output --csv --json --fac --fac-ind --scree --clusters --min-clusters --max-clusters --no-consolidation --pre-clusters --dendrogram --describe-axes --describe-proba --ind-lines --project --quiet --help --version"
      valued="-k --dims --id-col --sup-vars --quanti-sup --sup-ind --method --correction --na --ventilation --ordered --max-categories --decomposition --threads -o --output --json --ind-lines --project --describe-proba"
      extensions="csv tsv txt sav zsav por dta sas7bdat xpt json" ;;
  esac

  # The value of an option.
  if [[ " $valued " == *" $prev "* ]]; then
    case $prev in
      -a|--axes) COMPREPLY=($(compgen -W "1,2 1,3 1,4 2,3 2,4 3,4" -- "$cur")) ;;
      -f|--format)
        if [ "$command" = meridot-ca ]; then
          COMPREPLY=($(compgen -W "csv mtx mat" -- "$cur"))
        else
          COMPREPLY=($(compgen -W "svg png pdf svg,png,pdf" -- "$cur"))
        fi ;;
      -s|--separator)  # meridot-map's -s is --size
        [ "$command" = meridot-map ] || COMPREPLY=($(compgen -W "',' ';' tab" -- "$cur")) ;;
      --method)
        if [ "$command" = meridot-mca ]; then
          COMPREPLY=($(compgen -W "indicator burt" -- "$cur"))
        else
          COMPREPLY=($(compgen -W "auto dense sparse" -- "$cur"))
        fi ;;
      --correction) COMPREPLY=($(compgen -W "benzecri greenacre" -- "$cur")) ;;
      --na)
        if [ "$command" = meridot-mca ]; then
          COMPREPLY=($(compgen -W "level average" -- "$cur"))
        else
          COMPREPLY=($(compgen -W "zero keep" -- "$cur"))
        fi ;;
      --decomposition) COMPREPLY=($(compgen -W "auto dense lanczos" -- "$cur")) ;;
      --project) _meridot_files csv tsv txt sav zsav por dta sas7bdat xpt ;;
      --scaling) COMPREPLY=($(compgen -W "symmetric rowprincipal colprincipal contribution" -- "$cur")) ;;
      --select) COMPREPLY=($(compgen -W "contrib> cos2> top=" -- "$cur")) ;;
      --html) _meridot_files html ;;
      -n|--names) _meridot_files NOM ;;
      --row-names|--col-names|--sup-rows-file|--sup-cols-file) COMPREPLY=($(compgen -f -- "$cur")) ;;
      --json) _meridot_files json ;;
      -o|--output)
        case $command in
          meridot-lpt2pdf) _meridot_files pdf ;;
          meridot-csv2mat) _meridot_files MAT ;;
          meridot-fac2csv) _meridot_files csv ;;
        esac ;;
    esac
    return
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [ "$command" = meridot ]; then
    COMPREPLY=($(compgen -d -- "$cur"))
  else
    # shellcheck disable=SC2086
    _meridot_files $extensions
  fi
}

complete -o filenames -F _meridot meridot meridot-map meridot-lpt2pdf meridot-csv2mat meridot-fac2csv meridot-ca meridot-mca
