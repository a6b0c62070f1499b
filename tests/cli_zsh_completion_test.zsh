#!/usr/bin/env zsh
# The zsh completion of rasterfx-cli, in an interactive zsh on a
# pseudo-terminal: what TAB leaves on the line.
#   cli_zsh_completion_test.zsh RASTERFX_CLI FOLDER_OF__rasterfx-cli
zmodload zsh/zpty || exit 77
cli=$1
folder=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/rfx_zsh_$$.XXXXXX")
trap 'zpty -d shell 2>/dev/null; rm -rf $work' EXIT
mkdir -p $work/bin $work/files
ln -s $cli $work/bin/rasterfx-cli
touch $work/files/a.png $work/files/notes.txt
failures=0

# check TYPED WANT: types TYPED (with its TABs), then ^X writes the line.
check() {
  rm -f $work/line
  zpty -w -n shell "$1"$'\x18'
  local i
  for i in {1..200}; do
    [[ -e $work/line ]] && break
    sleep 0.05
  done
  zpty -w -n shell $'\x15'
  local got=$(<$work/line)
  if [[ $got != "$2" ]]; then
    print -r -- "FAIL: '$1': got '$got', want '$2'"
    ((failures++))
  fi
}

zpty shell zsh -f -i
zpty -w shell "PATH=$work/bin:\$PATH; fpath=($folder \$fpath); autoload -U compinit; compinit -u -D"
zpty -w shell "line() { print -r -- \"\$BUFFER\" > $work/line }; zle -N line; bindkey '^X' line; cd $work"
check $'rasterfx-cli ap\t' 'rasterfx-cli apply '
check $'rasterfx-cli apply x y -e oil\t' 'rasterfx-cli apply x y -e Oil\ Paint='
check $'rasterfx-cli apply x y -e "Oil\t' 'rasterfx-cli apply x y -e "Oil Paint='
check $'rasterfx-cli apply x y --effect=Emb\t' 'rasterfx-cli apply x y --effect=Emboss\ /\ Engrave='
check $'rasterfx-cli apply x y -e Reli\t' 'rasterfx-cli apply x y -e Relief '
check $'rasterfx-cli help oil\t' 'rasterfx-cli help Oil\ Paint '
check $'rasterfx-cli batch --dr\t' 'rasterfx-cli batch --dry-run '
check $'rasterfx-cli apply x y --format=jp\t' 'rasterfx-cli apply x y --format=jpg '
check $'rasterfx-cli apply files/\t' 'rasterfx-cli apply files/a.png '
((failures == 0)) && print "all zsh completion cases pass"
exit $((failures > 0))
