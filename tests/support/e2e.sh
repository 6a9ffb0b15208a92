# Shared by the end-to-end scripts: a scratch directory, tmux on a socket of
# the script's own, the checks counted for the closing line, waiting for the
# screen to answer instead of sleeping, and an independent reader of the
# tables (python dbfread).
# A script that starts the program sets bin (the program) and data (the
# delivered tables) first.
py=/usr/bin/python3
sock_base=kw-$(basename "$0" .sh)-$$
sock=$sock_base-0
runs=0
work=$(mktemp -d)
fails=0
passes=0
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

ok() { passes=$((passes + 1)); echo "ok: $1"; }
bad() { fails=$((fails + 1)); echo "FEHLER: $1"; }
check() { if eval "$2"; then ok "$1"; else bad "$1"; fi; }
finish() { echo "$passes passed, $fails failed"; [ "$fails" -eq 0 ]; }

# ---- waiting ----

# True as soon as the command succeeds, false when it has not within the
# given seconds (whole seconds; polled every 50 ms).
poll() {  # seconds, command...
  local n=$(($1 * 20)) i
  shift
  for ((i = 0; i < n; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# ---- the screen ----

screen() { tmux -L "$sock" capture-pane -p -t kw "$@" 2>/dev/null || true; }
shows() { screen | grep -qF -- "$1"; }
not_shows() { ! shows "$1"; }
shows_any() {  # texts...: true when one of them is on the screen
  local t
  for t; do shows "$t" && return 0; done
  return 1
}
screen_is() { [ "$(screen)" = "$1" ]; }
# The screen and the cursor position: what a key changes, even when it only
# moves the cursor from one input field to the next.
look() {
  screen
  tmux -L "$sock" display-message -p -t kw 'cursor #{cursor_x},#{cursor_y}' 2>/dev/null || true
}
changed() { [ "$(look)" != "$1" ]; }
row_has() { screen | sed -n "$(($1 + 1))p" | grep -qF -- "$2"; }  # row, text
cell_is() {  # row, column, character
  local l
  l=$(screen | sed -n "$(($1 + 1))p")
  [ "${l:$2:1}" = "$3" ]
}

wait_for() { poll "${2:-10}" shows "$1"; }         # text, seconds
wait_gone() { poll "${2:-10}" not_shows "$1"; }     # text, seconds
wait_change() { poll "${2:-5}" changed "$1"; }      # look before, seconds
wait_file() { poll "${2:-10}" test -s "$1"; }        # file, seconds
# Waits (5 s at most) until two looks at the screen 50 ms apart agree: the
# program has drawn all it draws before its next key wait.
settle() {
  local a b i
  a=$(screen)
  for ((i = 0; i < 100; i++)); do
    sleep 0.05
    b=$(screen)
    [ "$a" = "$b" ] && return 0
    a=$b
  done
}
# A check that may need a moment: the terminal is drawn while the program
# works.
eventually() {  # description, command...
  local what=$1
  shift
  if poll 5 "$@"; then ok "$what"; else bad "$what"; fi
}
# True when screen and cursor stay as they were for the given seconds: for
# keys that must not change anything.
stays() { ! wait_change "$1" "${2:-1}"; }  # look before, seconds

# ---- keys ----

send() { tmux -L "$sock" send-keys -t kw "$@"; }
# Types keys and waits until the screen answers: until it shows a text
# (press -t text keys...) or, without -t, until screen or cursor are no
# longer what they were. False after 5 s without an answer.
press() {
  local want="" before
  if [ "$1" = -t ]; then
    want=$2
    shift 2
  fi
  before=$(look)
  send "$@"
  if [ -n "$want" ]; then wait_for "$want" 5; else wait_change "$before" 5; fi
}
# Types text character by character, each after the screen or the cursor
# answered the one before; a character without an answer is told.
type_chars() {  # text
  local i before
  for ((i = 0; i < ${#1}; i++)); do
    before=$(look)
    send -l -- "${1:i:1}"
    wait_change "$before" 5 || echo "(keine Antwort auf \"${1:i:1}\" in \"$1\")"
  done
}
# The same key several times, each after the screen answered the one
# before; a key without an answer counts as a failed check.
press_times() {  # count, key
  local i
  for ((i = 0; i < $1; i++)); do
    press "$2" || { bad "keine Antwort auf $2 (Nr. $((i + 1)))"; return 0; }
  done
}

# ---- the program ----

# Starts $bin in $work/$1 in a tmux server of its own (a new socket each
# time, so no server on its way out is in the way). The exit code goes to
# $work/$1.rc; then the shell writes "Ausgabe der Shell" where the program
# left the cursor, and the pane runs the shell's sleep.
launch_program() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock=$sock_base-$runs
  rm -f "$work/$1.rc"
  tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
    "cd '$work/$1' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin'; echo \$? > '$work/$1.rc'; echo Ausgabe der Shell; exec sleep 60"
}
pane_sleeps() { [ "$(tmux -L "$sock" display-message -p -t kw '#{pane_current_command}')" = sleep ]; }
ended() { poll 10 pane_sleeps; }  # the program has ended

prepare() {  # a fresh copy of the delivered tables in $work/$1
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  cp -p "$data"/*.DBF "$work/$1/"  # file times kept: the index files check them
  cp -p "$data"/*.NTX "$work/$1/" 2>/dev/null || true
}
dbf() {  # file, python expression over the records r
  "$py" - "$1" "$2" <<'PY'
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding="cp437", char_decode_errors="strict", load=True)
r = t.records
print(eval(sys.argv[2]))
PY
}
