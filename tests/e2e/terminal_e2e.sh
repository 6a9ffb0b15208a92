#!/bin/sh
# End-to-end check of the terminal layer: runs the demo program in tmux at
# 80x25 and reads what a person would see (characters and colours), sends
# keys, resizes the window and ends the program by key and by SIGTERM.
# Usage: terminal_e2e.sh path/to/kwdemo
set -u
DEMO=${1:?usage: terminal_e2e.sh kwdemo}
SOCK=kw-$$
FAILS=0
T() { tmux -L "$SOCK" -f /dev/null "$@"; }
cleanup() { T kill-server >/dev/null 2>&1 || true; rm -f "$RC"; }
trap cleanup EXIT INT TERM

fail() { echo "FEHLER: $*"; FAILS=$((FAILS + 1)); }
screen() { T capture-pane -p -t kw "$@"; }
# Wait up to 5 s until the screen shows a text.
wait_for() {
  i=0
  while [ $i -lt 50 ]; do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1; i=$((i + 1))
  done
  fail "nicht auf dem Schirm: $1"; screen; return 1
}
expect_text() { screen | grep -qF -- "$1" || { fail "nicht auf dem Schirm: $1"; screen; }; }
expect_colour() {  # colour escape, then text, as tmux records them
  screen -e | grep -qF -- "$(printf '\033')$1$2" || fail "Farbe $1 fehlt vor: $2"
}
RC=$(mktemp)
start() {
  : >"$RC"
  # The shell around the demo keeps its exit status in a file.
  T new-session -d -s kw -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c '\"\$0\"; echo \$? >$RC' $DEMO"
  T set-option -t kw remain-on-exit on
  wait_for "KONTAKTWART Terminalprobe"
}
exit_status() {  # waits up to 15 s for the demo to end
  i=0
  while [ $i -lt 150 ]; do
    if [ -s "$RC" ]; then cat "$RC"; return; fi
    sleep 0.1; i=$((i + 1))
  done
  echo "lebt"
}

start
# Frames, umlauts and colours reach the terminal.
expect_text "╔══════"
expect_text "║  KONTAKTWART Terminalprobe"
expect_text "┌─────"
expect_text "│ Grüße aus Köln: ÄÖÜ äöü ß"
expect_colour '[95m' 'KONTAKTWART'          # "13": bright magenta
expect_colour '[97m' "$(printf '\033')[41mGrüße"   # "W+/R": bright white on red
expect_colour '[90m' "$(printf '\033')[46mdunkelgrau" # "+/3": dark grey on cyan
expect_colour '[93m' "$(printf '\033')[44m╔"  # "GR+/B": yellow on blue

# Function keys, Esc with a digit, a lone Esc, cursor keys and an umlaut.
T send-keys -t kw F1
wait_for "F1-Hilfe aufgerufen: 1"
T send-keys -t kw F2 F10
wait_for "Folge: -1 -9 "
T send-keys -t kw Escape 1
wait_for "F1-Hilfe aufgerufen: 2"
T send-keys -t kw Escape 0
wait_for "Folge: -1 -9 -9 "
T send-keys -t kw Escape
wait_for "Letzte Taste: 27"
T send-keys -t kw Up Down Left Right Home End PPage NPage IC DC
wait_for "Folge: -1 -9 -9 27 5 24 19 4 1 6 18 3 22 7 "
T send-keys -t kw ä
wait_for "Letzte Taste: 132 Zeichen ä"
T send-keys -t kw Enter
wait_for "Letzte Taste: 13"
# Ctrl-C and Ctrl-\ are keys, PgDn and F1, and end nothing.
T send-keys -t kw C-c
wait_for "Letzte Taste: 3"
T send-keys -t kw 'C-\'
wait_for "F1-Hilfe aufgerufen: 3"
[ -s "$RC" ] && fail "Ctrl-C oder Ctrl-\\ hat das Programm beendet"

# Too small a window: a notice, at any size, and the screen again after.
T resize-window -t kw -x 30 -y 8
wait_for "Das Fenster ist zu klein"
T resize-window -t kw -x 1 -y 1
sleep 0.3
T resize-window -t kw -x 80 -y 25
wait_for "║  KONTAKTWART Terminalprobe"
expect_text "Folge: -1 -9 -9 27"

# "x" ends the program; the terminal is back to its normal screen.
T send-keys -t kw x
st=$(exit_status)
[ "$st" = 0 ] || fail "Ende mit x: Status $st statt 0"
screen | grep -qF "KONTAKTWART" && fail "Terminal nach dem Ende nicht zurückgesetzt"
T kill-session -t kw 2>/dev/null

# SIGTERM: the terminal is restored and the status is 128 + 15.
start
pid=$(pgrep -P "$(T display-message -p -t kw '#{pane_pid}')")
kill -TERM "$pid"
st=$(exit_status)
[ "$st" = 143 ] || fail "SIGTERM: Status $st statt 143"
screen | grep -qF "KONTAKTWART" && fail "Terminal nach SIGTERM nicht zurückgesetzt"
T kill-session -t kw 2>/dev/null

# SIGQUIT from outside quits at once, yet the terminal is restored first.
# The shell around it catches the signal so that it lives to write the status.
: >"$RC"
T new-session -d -s kw -x 80 -y 25 \
  "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c 'trap : QUIT; \"\$0\"; echo \$? >$RC' $DEMO"
T set-option -t kw remain-on-exit on
wait_for "KONTAKTWART Terminalprobe"
pid=$(pgrep -P "$(T display-message -p -t kw '#{pane_pid}')")
kill -QUIT "$pid"
st=$(exit_status)
[ "$st" = 131 ] || fail "SIGQUIT: Status $st statt 131"
screen | grep -qF "KONTAKTWART" && fail "Terminal nach SIGQUIT nicht zurückgesetzt"
T kill-session -t kw 2>/dev/null

# A locale without UTF-8: the line-drawing set (tmux shows its letters or
# the frame itself) and umlauts as their base letters, no stray bytes.
start_c() {
  : >"$RC"
  T new-session -d -s kw -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C LC_ALL=C sh -c '\"\$0\"; echo \$? >$RC' $DEMO"
  wait_for "KONTAKTWART Terminalprobe"
}
start_c
screen | grep -qE '^(x x|│ │) Gruse aus Koln: AOU aou s  ' ||
  fail "ohne UTF-8: Umlaute nicht als Grundbuchstaben: $(screen | sed -n 4p)"
screen | head -1 | grep -qE '^(lqqqq|┌────)' || fail "ohne UTF-8: kein Rahmen: $(screen | head -1)"
T send-keys -t kw x
st=$(exit_status)
[ "$st" = 0 ] || fail "ohne UTF-8: Status $st statt 0"
T kill-session -t kw 2>/dev/null

# Standard input that is not a terminal: a clear message, exit code 2.
msg=$("$DEMO" </dev/null 2>&1 >/dev/null)
rc=$?
[ $rc = 2 ] || fail "ohne Terminal: Status $rc statt 2"
echo "$msg" | grep -qF "kein Terminal" || fail "ohne Terminal: Meldung fehlt ($msg)"

if [ $FAILS -ne 0 ]; then echo "$FAILS Fehler"; exit 1; fi
echo "terminal_e2e: alles in Ordnung"
