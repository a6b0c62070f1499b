# SPDX-License-Identifier: MIT
# bash completion for rasterfx-cli: commands, options and their values, the
# effects of the program's own catalogue ('rasterfx-cli list') written so
# that they reach it whole, and picture files. It uses the bash-completion
# package's file completion when that is loaded, and bash's own otherwise.
# The words come from COMP_WORDS as bash splits them: "--effect=Oil" is the
# three words "--effect", "=" and "Oil".

_rasterfx_cli_pictures="bmp png jpg jpeg tif tiff gif webp heic heif avif jxl tga ico cur wmf emf"
_rasterfx_cli_written="bmp png jpg jpeg tif tiff webp avif jxl"

# What a word typed so far reads as once the shell has taken its quotes and
# backslashes away; in _rasterfx_cli_quote the quote it opened, if any.
_rasterfx_cli_unquote() {
  local word=$1 text="" i c
  _rasterfx_cli_quote=""
  case $word in
    \'*) _rasterfx_cli_quote="'" && word=${word:1} && text=$word ;;
    \"*) _rasterfx_cli_quote='"' && word=${word:1} ;;
  esac
  if [[ $_rasterfx_cli_quote != "'" ]]; then
    for ((i = 0; i < ${#word}; i++)); do
      c=${word:i:1}
      if [[ $c == \\ ]] && ((i + 1 < ${#word})); then
        ((i++))
        c=${word:i:1}
      fi
      text+=$c
    done
  fi
  _rasterfx_cli_typed=$text
}

# Offers text as a word: as it is inside an open quote, else with the
# shell's special characters escaped.
_rasterfx_cli_offer() {
  if [[ -n $_rasterfx_cli_quote ]]; then
    COMPREPLY+=("$1")
  else
    COMPREPLY+=("$(printf '%q' "$1")")
  fi
}

# The effects whose label (any case) or id begins with what is typed; with
# steps, those with a slider get "=" and no space, and after "LABEL=" the
# ends of its range are shown.
_rasterfx_cli_effects() {
  local program=$1 steps=$2 id label max
  _rasterfx_cli_unquote "$3"
  local typed=$_rasterfx_cli_typed
  while IFS=$'\t' read -r id _ label max; do
    # Ascii Effect writes text: 'rasterfx-cli ascii', not a step.
    [[ -n $steps && $id == 66 ]] && continue
    local equals=""
    [[ -n $steps && $max != - ]] && equals="="
    if [[ -n $steps && $typed == *=* ]]; then
      local name=${typed%=*}
      if [[ ${name,,} == "${label,,}" || $name == "$id" ]] && [[ $max != - && -z ${typed##*=} ]]; then
        _rasterfx_cli_offer "$name=0"
        _rasterfx_cli_offer "$name=$max"
      fi
    elif [[ ${label,,} == "${typed,,}"* ]]; then
      _rasterfx_cli_offer "$label$equals"
    elif [[ $typed == [0-9]* && $id == "$typed"* ]]; then
      _rasterfx_cli_offer "$id$equals"
    fi
  done < <("$program" list 2>/dev/null)
  if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
    compopt -o nospace 2>/dev/null
  fi
}

# The two ends of the slider range of the effect named (typed as the shell
# reads it) when no position is typed yet.
_rasterfx_cli_range() {
  local program=$1 id label max
  _rasterfx_cli_unquote "$2"
  local name=$_rasterfx_cli_typed
  [[ -n $3 ]] && return
  while IFS=$'\t' read -r id _ label max; do
    if [[ ${name,,} == "${label,,}" || $name == "$id" ]] && [[ $max != - ]]; then
      COMPREPLY=(0 "$max")
      return
    fi
  done < <("$program" list 2>/dev/null)
}

# Files whose extension (any case) is one of $2 ("" any), and folders.
_rasterfx_cli_files() {
  local extensions=$1 word=$2
  if declare -F _filedir >/dev/null; then
    local cur=$word
    _filedir "${extensions// /|}"
    return
  fi
  compopt -o filenames 2>/dev/null
  _rasterfx_cli_unquote "$word"
  local file extension
  while IFS= read -r file; do
    if [[ -d $file ]]; then
      COMPREPLY+=("$file")
      continue
    fi
    extension=${file##*.}
    [[ -z $extensions || ($file == *.* && " $extensions " == *" ${extension,,} "*) ]] &&
      COMPREPLY+=("$file")
  done < <(compgen -f -- "$_rasterfx_cli_typed")
}

_rasterfx_cli_folders() {
  if declare -F _filedir >/dev/null; then
    local cur=$1
    _filedir -d
    return
  fi
  compopt -o filenames 2>/dev/null
  _rasterfx_cli_unquote "$1"
  local folder
  while IFS= read -r folder; do COMPREPLY+=("$folder"); done < <(compgen -d -- "$_rasterfx_cli_typed")
}

_rasterfx_cli() {
  local cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]} program=${COMP_WORDS[0]}
  local -a words=("${COMP_WORDS[@]}")
  COMPREPLY=()
  [[ $program == rasterfx-cli ]] || type -P "$program" >/dev/null || program=rasterfx-cli

  # OPTION=VALUE: the option whose value is typed after "=".
  local prev=${words[cword - 1]}
  if [[ $cur == = ]]; then
    cur=""
  elif [[ $prev == = ]] && ((cword >= 2)); then
    prev=${words[cword - 2]}
  fi

  local valued=" -e --effect --color --blend --recipe --seed --format --quality --compression --threads "
  valued+="--limit-pixels --subsampling "
  valued+="-o --output -j --jobs --files-from --width "
  # The command, and how many names it has before the word completed.
  local command="" positional=0 options_end="" i word
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [[ ${words[i + 1]} == = && $word == -* && -z $options_end ]]; then
      ((i += 2)) # OPTION=VALUE
    elif [[ $word == = ]]; then
      ((i++)) # the rest of a word split at "=" (a step's position)
    elif [[ -z $options_end && $word == -- && -n $command ]]; then
      options_end=1
    elif [[ -z $options_end && $word == -?* ]]; then
      [[ $valued == *" $word "* ]] && ((i++))
    elif [[ -z $command ]]; then
      command=$word
    else
      ((positional++))
    fi
  done

  # A step's slider position after "LABEL=": the ends of its range.
  local label_at=""
  if [[ ${words[cword]} == = ]]; then
    label_at=$((cword - 1))
  elif [[ ${words[cword - 1]} == = ]]; then
    label_at=$((cword - 2))
  fi
  if [[ -n $label_at && ${words[label_at]} != -* ]]; then
    local option=${words[label_at - 1]}
    [[ $option == = ]] && option=${words[label_at - 2]}
    if [[ $option == -e || $option == --effect ]]; then
      _rasterfx_cli_range "$program" "${words[label_at]}" "$cur"
      return
    fi
  fi

  case $prev in
    -e | --effect)
      [[ $command == apply || $command == batch ]] && _rasterfx_cli_effects "$program" steps "$cur"
      return
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "bmp png jpg tif webp avif jxl" -- "$cur")
      return
      ;;
    --compression)
      mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4 5 6 7 8 9 none deflate lzw" -- "$cur")
      return
      ;;
    -o | --output)
      [[ $command == batch ]] && _rasterfx_cli_folders "$cur"
      return
      ;;
    --blend)
      _rasterfx_cli_files "$_rasterfx_cli_pictures" "$cur"
      return
      ;;
    --files-from | --recipe)
      _rasterfx_cli_files "" "$cur"
      return
      ;;
    # (4:2:0 and the others hold the colons that bash splits words at.)
    --threads | -j | --jobs | --seed | --color | --quality | --width | --subsampling | --limit-pixels)
      return
      ;;
  esac

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--threads --help -h --version" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "list help apply batch ascii" -- "$cur")
    fi
    return
  fi

  local run="-e --effect --color --blend --recipe --seed --format --fit --time -q --quiet --threads
    --lenient --no-autorotate --limit-pixels --quality --subsampling --lossless --compression --strip
    -h --help --"
  if [[ -z $options_end && $cur == -* ]]; then
    case $command in
      list) mapfile -t COMPREPLY < <(compgen -W "--json -h --help" -- "$cur") ;;
      apply) mapfile -t COMPREPLY < <(compgen -W "$run" -- "$cur") ;;
      batch)
        mapfile -t COMPREPLY < <(compgen -W "$run -o --output -j --jobs -r --recursive --files-from -0 --null
          --dry-run -v --verbose --no-clobber" -- "$cur")
        ;;
      ascii) mapfile -t COMPREPLY < <(compgen -W "--width -h --help" -- "$cur") ;;
      *) mapfile -t COMPREPLY < <(compgen -W "-h --help" -- "$cur") ;;
    esac
    return
  fi
  case $command in
    help)
      if ((positional == 0)); then
        mapfile -t COMPREPLY < <(compgen -W "list help apply batch ascii" -- "$cur")
        _rasterfx_cli_effects "$program" "" "$cur"
      fi
      ;;
    apply)
      if ((positional == 0)); then
        _rasterfx_cli_files "$_rasterfx_cli_pictures" "$cur"
      elif ((positional == 1)); then
        _rasterfx_cli_files "$_rasterfx_cli_written" "$cur"
      fi
      ;;
    batch) _rasterfx_cli_files "$_rasterfx_cli_pictures" "$cur" ;;
    ascii)
      if ((positional == 0)); then
        _rasterfx_cli_files "$_rasterfx_cli_pictures" "$cur"
      elif ((positional == 1)); then
        _rasterfx_cli_files "" "$cur"
      fi
      ;;
  esac
}
complete -F _rasterfx_cli rasterfx-cli
