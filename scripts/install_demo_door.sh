#!/usr/bin/env bash
# Installs a copy of the door the way a sysop does: runs uldcfg in a detached 80x25 tmux pane
# and types the answers to its questions.
#
# usage: install_demo_door.sh [-e NAME=VALUE]... ULDCFG WORKDIR ANSWER...
#
#   ULDCFG   the installer program (build/bin/uldcfg)
#   WORKDIR  the host directory uldcfg starts in, on a mapped drive; it holds the copy of `uld`
#            to install
#   -e       environment for uldcfg, e.g. -e ULD_DRIVE_C=/srv/demo (repeatable)
#   ANSWER   one per question that is asked, in order; an empty answer keeps the value shown,
#            a single blank empties the field. For BBS type 2 the QuickBBS directory is not
#            asked, so 11 answers; for type 1, 12.
#
# Exits with uldcfg's exit code (0 = installed). When an answer is refused, the installer's
# message is printed, the installation is abandoned (nothing is written) and the script fails.
set -euo pipefail

usage() {
  sed -n '4,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

envs=()
while getopts "e:h" opt; do
  case "$opt" in
    e) envs+=("$OPTARG") ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || usage
uldcfg=$(realpath "$1")
workdir=$(realpath "$2")
shift 2
answers=("$@")

command -v tmux >/dev/null || { echo "install_demo_door: tmux is not installed" >&2; exit 2; }
[ -x "$uldcfg" ] || { echo "install_demo_door: $uldcfg is not a program" >&2; exit 2; }

prompts=(
  "Type of BBS ULD will assume                      : "
  "Enter path for QuickBBS master directory         : "
  "Path used for swap-file (empty->no swapping)     : "
  "Path & name of FileDoor <tm> FILEDOOR.UPD file   : "
  "Path & name of FileDoor <tm> control file        : "
  "Path & name of Bimodem <tm> program file         : "
  "Path & name of Bimodem <tm> configuration file   : "
  "Path & name of included file (empty->no include) : "
  "Do you want a shell when LOCAL mode        [Y/N] : "
  "Do you want files to be verified           [Y/N] : "
  "[F]ull, [C]ondensed or [N]o user info    [F/C/N] : "
  "Fossil port to use (-1 lets ULD sort it out)     : "
)

socket="uld-demo-$$"
state=$(mktemp -d)
printf 'set -g status off\n' >"$state/tmux.conf"
tm() { tmux -L "$socket" -f "$state/tmux.conf" "$@"; }
socket_path=
cleanup() {
  tm kill-server 2>/dev/null || true
  # The server does not always take its socket with it.
  [ -n "$socket_path" ] && rm -f "$socket_path"
  rm -rf "$state"
}
trap cleanup EXIT

quote() { printf '%q' "$1"; }
run="env LANG=C.UTF-8"
for e in "${envs[@]}"; do run+=" $(quote "$e")"; done
run+=" $(quote "$uldcfg"); echo \$? > $(quote "$state/rc.new") && mv $(quote "$state/rc.new") $(quote "$state/rc"); exec sleep 86400"
unset TMUX
tm new-session -d -s uldcfg -x 80 -y 25 -c "$workdir" "$run"
socket_path=$(tm display-message -p -t uldcfg '#{socket_path}')

# The installer's message line (row 23 after its label), blanks removed.
message() {
  local line
  line=$(tm capture-pane -p -t uldcfg -S 22 -E 22)
  line=${line#*Related message : }
  line=${line%│*}
  line=$(echo "$line" | sed 's/ *$//')
  # The installer's note on the drive map is no message about an answer.
  case $line in
    "No ULD_DRIVE_<L> set:"* | "Not on a mapped drive:"*) line= ;;
  esac
  echo "$line"
}

finished() { [ -s "$state/rc" ]; }

# Leaves the installer without writing anything: Esc ends a message and abandons a field; it is
# pressed until the installer has ended.
abandon() {
  for _ in $(seq 1 300); do
    finished && return 0
    tm send-keys -t uldcfg Escape
    sleep 0.1
  done
}

# True when the field of question $1 (1-12) is being edited: the cursor shows in a field on the
# row of its prompt.
editing() {
  local flag x y line
  read -r flag x y <<<"$(tm display-message -p -t uldcfg '#{cursor_flag} #{cursor_x} #{cursor_y}')"
  [ "$flag" = 1 ] && [ "$x" -ge 53 ] || return 1
  line=$(tm capture-pane -p -t uldcfg -S "$y" -E "$y")
  [[ $line == *"${prompts[$1 - 1]}"* ]]
}

# Waits until question $1 is asked. Answers 0 when it is, 1 when question $2 comes instead, and
# 2 when the installer shows a message, ends, or does not ask within ten seconds.
wait_for_question() {
  local want=$1 instead=${2:-0} shown
  for _ in $(seq 1 500); do
    editing "$want" && return 0
    if [ "$instead" -gt 0 ] && editing "$instead"; then return 1; fi
    shown=$(message)
    if [ -n "$shown" ]; then
      echo "install_demo_door: uldcfg says: $shown" >&2
      return 2
    fi
    if finished; then
      echo "install_demo_door: uldcfg ended before question $want" >&2
      return 2
    fi
    sleep 0.02
  done
  echo "install_demo_door: question $want did not come" >&2
  return 2
}

question=1
for answer in "${answers[@]}"; do
  if [ $question -gt 12 ]; then
    echo "install_demo_door: more answers than questions" >&2
    exit 2
  fi
  status=0
  if [ $question -eq 2 ]; then
    wait_for_question 2 3 || status=$?
    [ $status -eq 1 ] && { question=3; status=0; }
  else
    wait_for_question "$question" || status=$?
  fi
  if [ $status -ne 0 ]; then
    abandon
    exit 1
  fi
  # A character typed first replaces the value shown; Enter alone keeps it.
  [ -n "$answer" ] && tm send-keys -t uldcfg -l -- "$answer"
  tm send-keys -t uldcfg Enter
  question=$((question + 1))
done

for _ in $(seq 1 500); do
  finished && break
  if [ $question -le 12 ] && { editing $question || { [ $question -eq 2 ] && editing 3; }; }; then
    break  # another question is waiting for its answer
  fi
  shown=$(message)
  if [ -n "$shown" ]; then
    echo "install_demo_door: uldcfg says: $shown" >&2
    abandon
    exit 1
  fi
  sleep 0.02
done
if ! finished; then
  echo "install_demo_door: uldcfg is still waiting (too few answers?)" >&2
  abandon
  exit 1
fi
exit "$(cat "$state/rc")"
