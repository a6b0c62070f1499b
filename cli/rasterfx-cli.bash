# SPDX-License-Identifier: MIT
# bash completion for rasterfx-cli: commands, options, formats and the effect
# labels, which come from the program's own catalogue ('rasterfx-cli list').

_rasterfx_cli_effects() {
  local IFS=$'\n' label
  for label in $("$1" list 2>/dev/null | cut -f3); do
    printf '%s\n' "$label"
  done
}

_rasterfx_cli() {
  local cur prev words cword
  _init_completion -n = || return

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --threads) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  local run_options="-e --effect --color --blend --seed --fit --time --quiet --threads --lenient
    --no-autorotate --quality --lossless --compression --strip --help --"
  case $prev in
    -e | --effect | help)
      if [[ $prev != help || $command == help ]]; then
        local IFS=$'\n' label
        local -a labels=()
        while IFS= read -r label; do labels+=("$label"); done < <(_rasterfx_cli_effects "${words[0]}")
        # Labels have blanks: offer them quoted, as a shell word.
        local typed=${cur#[\'\"]}
        COMPREPLY=()
        for label in "${labels[@]}"; do
          [[ ${label,,} == "${typed,,}"* ]] && COMPREPLY+=("$(printf '%q' "$label")")
        done
        return
      fi
      ;;
    --format)
      COMPREPLY=($(compgen -W "bmp png jpg tif webp avif jxl" -- "$cur"))
      return
      ;;
    --compression)
      COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9 none deflate lzw" -- "$cur"))
      return
      ;;
    -o | --output)
      _filedir -d
      return
      ;;
    --blend)
      _filedir
      return
      ;;
    --threads | -j | --jobs | --seed | --color | --quality)
      return
      ;;
  esac

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--threads --help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "list help apply batch ascii" -- "$cur"))
    fi
    return
  fi

  if [[ $cur == -* ]]; then
    case $command in
      list) COMPREPLY=($(compgen -W "--json --help" -- "$cur")) ;;
      apply) COMPREPLY=($(compgen -W "$run_options --format" -- "$cur")) ;;
      batch) COMPREPLY=($(compgen -W "$run_options -o --output -j --jobs --format" -- "$cur")) ;;
      *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
    esac
    return
  fi
  [[ $command == help ]] && return
  _filedir
}
complete -F _rasterfx_cli rasterfx-cli
