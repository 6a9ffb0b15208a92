#!/usr/bin/env bash
# End-to-end check of the terminal layer: runs the demo program in tmux at
# 80x25 and reads what a person would see (characters and colours), sends
# keys, resizes the window and ends the program by key and by SIGTERM.
# Usage: terminal_e2e.sh path/to/kwdemo
set -u
DEMO=${1:?usage: terminal_e2e.sh kwdemo}
. "$(dirname "$0")/../support/e2e.sh"
T() { tmux -L "$sock" -f /dev/null "$@"; }
seen() {  # what the screen shows, or not
  if [ "$1" = 0 ]; then ok "auf dem Schirm: $2"; else bad "nicht auf dem Schirm: $2"; screen; fi
}

# Waits up to 5 s until the screen shows a text.
expect_shown() { wait_for "$1" 5; seen $? "$1"; }
expect_text() { shows "$1"; seen $? "$1"; }
expect_colour() {  # colour escape, then text, as tmux records them
  if screen -e | grep -qF -- "$(printf '\033')$1$2"; then ok "Farbe $1 vor: $2"; else bad "Farbe $1 fehlt vor: $2"; fi
}
# Sends keys and waits until the screen shows what they lead to.
keys_show() {  # text, keys...
  local want=$1
  shift
  press -t "$want" "$@"
  seen $? "$want"
}
RC=$work/rc
start() {
  : >"$RC"
  # The shell around the demo keeps its exit status in a file.
  T new-session -d -s kw -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c '\"\$0\"; echo \$? >$RC' $DEMO"
  T set-option -t kw remain-on-exit on
  expect_shown "KONTAKTWART Terminalprobe"
}
exit_status() {  # waits up to 15 s for the demo to end
  if wait_file "$RC" 15; then cat "$RC"; else echo "lebt"; fi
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
keys_show "F1-Hilfe aufgerufen: 1" F1
keys_show "Folge: -1 -9 " F2 F10
keys_show "F1-Hilfe aufgerufen: 2" Escape 1
keys_show "Folge: -1 -9 -9 " Escape 0
keys_show "Letzte Taste: 27" Escape
keys_show "Folge: -1 -9 -9 27 5 24 19 4 1 6 18 3 22 7 " Up Down Left Right Home End PPage NPage IC DC
keys_show "Letzte Taste: 132 Zeichen ä" ä
keys_show "Letzte Taste: 13" Enter
# Ctrl-C and Ctrl-\ are keys, PgDn and F1, and end nothing.
keys_show "Letzte Taste: 3" C-c
keys_show "F1-Hilfe aufgerufen: 3" 'C-\'
check "Ctrl-C und Ctrl-\\ beenden das Programm nicht" '[ ! -s "$RC" ]'

# Too small a window: a notice, at any size, and the screen again after.
T resize-window -t kw -x 30 -y 8
expect_shown "Das Fenster ist zu klein"
small=$(look)
T resize-window -t kw -x 1 -y 1
check "bei 1x1 ein anderes Bild als bei 30x8" 'wait_change "$small" 5'
T resize-window -t kw -x 80 -y 25
expect_shown "║  KONTAKTWART Terminalprobe"
expect_text "Folge: -1 -9 -9 27"

# "x" ends the program; the terminal is back to its normal screen.
send x
st=$(exit_status)
check "Ende mit x: Status 0 ($st)" '[ "$st" = 0 ]'
check "Terminal nach dem Ende zurückgesetzt" '! shows KONTAKTWART'
T kill-session -t kw 2>/dev/null

# SIGTERM: the terminal is restored and the status is 128 + 15.
start
pid=$(pgrep -P "$(T display-message -p -t kw '#{pane_pid}')")
kill -TERM "$pid"
st=$(exit_status)
check "SIGTERM: Status 143 ($st)" '[ "$st" = 143 ]'
check "Terminal nach SIGTERM zurückgesetzt" '! shows KONTAKTWART'
T kill-session -t kw 2>/dev/null

# SIGQUIT from outside quits at once, yet the terminal is restored first.
# The shell around it catches the signal so that it lives to write the status.
: >"$RC"
T new-session -d -s kw -x 80 -y 25 \
  "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c 'trap : QUIT; \"\$0\"; echo \$? >$RC' $DEMO"
T set-option -t kw remain-on-exit on
expect_shown "KONTAKTWART Terminalprobe"
pid=$(pgrep -P "$(T display-message -p -t kw '#{pane_pid}')")
kill -QUIT "$pid"
st=$(exit_status)
check "SIGQUIT: Status 131 ($st)" '[ "$st" = 131 ]'
check "Terminal nach SIGQUIT zurückgesetzt" '! shows KONTAKTWART'
T kill-session -t kw 2>/dev/null

# A locale without UTF-8: the line-drawing set (tmux shows its letters or
# the frame itself) and umlauts as their base letters, no stray bytes.
start_c() {
  : >"$RC"
  T new-session -d -s kw -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C LC_ALL=C sh -c '\"\$0\"; echo \$? >$RC' $DEMO"
  expect_shown "KONTAKTWART Terminalprobe"
}
start_c
check "ohne UTF-8: Umlaute als Grundbuchstaben: $(screen | sed -n 4p)" \
  "screen | grep -qE '^(x x|│ │) Gruse aus Koln: AOU aou s  '"
check "ohne UTF-8: Rahmen: $(screen | head -1)" "screen | head -1 | grep -qE '^(lqqqq|┌────)'"
send x
st=$(exit_status)
check "ohne UTF-8: Status 0 ($st)" '[ "$st" = 0 ]'
T kill-session -t kw 2>/dev/null

# Standard input that is not a terminal: a clear message, exit code 2.
msg=$("$DEMO" </dev/null 2>&1 >/dev/null)
rc=$?
check "ohne Terminal: Status 2 ($rc)" '[ $rc = 2 ]'
check "ohne Terminal: Meldung ($msg)" 'grep -qF "kein Terminal" <<<"$msg"'

finish
