#!/usr/bin/env bash
# The bash completion of rasterfx-cli, called as bash calls it (COMP_WORDS
# split at "=" as bash splits them, COMP_CWORD the last word), once with bash
# alone and once with the bash-completion package loaded when it is there.
#   cli_completion_test.sh RASTERFX_CLI COMPLETION_SCRIPT
set -u
cli=$1
script=$2
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/rfx_completion_$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/sub"
touch "$work/files/a.png" "$work/files/b.JPG" "$work/files/notes.txt" "$work/files/my photo.png"

# compopt works only while bash completes: here it records what was asked.
# shellcheck disable=SC2317
compopt() { asked+=" $*"; }

# complete WORD... : COMPREPLY for the last word, in reply (sorted, joined by
# "|"), the compopt options in asked.
complete_words() {
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  asked=""
  _rasterfx_cli
  reply=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
}

expect() {
  local want=$1
  shift
  complete_words "$@"
  if [[ $reply != "$want" ]]; then
    echo "FAIL [$mode] $*: got '$reply', want '$want'"
    ((failures++))
  fi
}

run_cases() {
  # Labels after an opening quote come as they are, with "=" and no space
  # for an effect with a slider; without a quote they come escaped.
  expect 'Oil Paint=' apply x y -e '"Oil'
  [[ $asked == *nospace* ]] || { echo "FAIL [$mode] no nospace after 'Oil Paint='" && ((failures++)); }
  expect 'Oil Paint=' apply x y -e "'oil"
  expect 'Reduce\ Colors=|Reduce\ to\ 8\ colors' apply x y -e Red
  expect 'Reduce\ to\ 8\ colors' batch -e 'Reduce\ t'
  expect 'Relief' apply x y -e Reli
  [[ $asked != *nospace* ]] || { echo "FAIL [$mode] nospace after Relief" && ((failures++)); }
  expect 'Emboss\ /\ Engrave=' apply --effect = Emb
  expect 'Oil\ Paint=' apply -e = oil
  expect '70|71=|72=|73=|74=|75=|76=|77|78|79|7=' apply -e 7
  # After LABEL= the ends of its range are shown; nothing once a number is typed.
  expect '0|510' apply -e Brightness = ''
  expect '0|255' apply --effect = 'Oil\ Paint' = ''
  expect '' apply -e Brightness = 3
  expect '' apply -e Relief = ''
  # Ascii Effect is not a step; help takes it, with the commands.
  expect '' apply -e Ascii
  expect 'Ascii\ Effect|ascii' help asc
  expect 'Oil\ Paint' help oil
  # Options and their values.
  expect 'jpg|jxl' apply --format = j
  expect 'deflate' apply --compression d
  expect '--dry-run' batch --dr
  expect '--width' ascii --w
  expect 'apply' --threads 2 ap
  expect 'apply' --threads = 2 ap
  expect '' apply x y --seed ''
  # Files: pictures and folders for INPUT, written formats for OUTPUT,
  # nothing past the names a command takes.
  cd "$work" || exit 1
  expect 'files/a.png|files/b.JPG|files/my photo.png|files/sub' apply files/
  expect 'files/a.png|files/b.JPG|files/my photo.png|files/sub' apply -e Relief x files/
  expect 'files/a.png|files/b.JPG|files/my photo.png|files/sub' batch -o out -e Blur x files/
  expect 'files/sub' batch -o files/
  expect 'files/a.png|files/b.JPG|files/my photo.png|files/notes.txt|files/sub' ascii x files/
  expect '' apply x y files/
  expect '' apply -e Brightness = 3 x y files/
  expect 'files/a.png|files/b.JPG|files/my photo.png|files/sub' apply -- files/

  # Every label round-trips: what completion puts on the line is, read by
  # the shell, the label (with "=" when it has a slider).
  local id label max word want found read_back
  while IFS=$'\t' read -r id _ label max; do
    [[ $id == 66 ]] && continue
    want=$label
    [[ $max != - ]] && want+="="
    complete_words apply x y -e "$(printf '%q' "$label")"
    found=""
    for word in "${COMPREPLY[@]}"; do
      eval "read_back=$word"
      [[ $read_back == "$want" ]] && found=1
    done
    [[ -n $found ]] || { echo "FAIL [$mode] '$label' does not round-trip: $reply" && ((failures++)); }
  done < <("$cli" list)
}

for mode in bash package; do
  if [[ $mode == package ]]; then
    package=/usr/share/bash-completion/bash_completion
    [[ -r $package ]] || { echo "SKIP [package]: bash-completion is not installed" && continue; }
    # shellcheck disable=SC1090
    source "$package"
  fi
  # shellcheck disable=SC1090
  source "$script"
  out=$(run_cases 2>"$work/stderr")
  [[ -z $out ]] || { echo "$out" && failures=1; }
  # Nothing on standard error: no "_init_completion: command not found".
  [[ ! -s $work/stderr ]] || { echo "FAIL [$mode] standard error: $(<"$work/stderr")" && failures=1; }
done
((failures == 0)) && echo "all completion cases pass"
exit $((failures > 0))
