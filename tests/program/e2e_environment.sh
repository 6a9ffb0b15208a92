#!/usr/bin/env bash
# The program in a hostile environment: a second copy started in the same
# data directory, standard output not a terminal. Each ends in a German
# message and an exit code, never a crash, and the tables stay as they were.
set -uo pipefail
bin=${1:?program}
data=${2:?delivered tables}
. "$(dirname "$0")/../../tests/support/e2e.sh"

sums() { (cd "$1" && md5sum ./*.DBF ./*.NTX); }

# 1. A second copy beside a running one: refused in a box naming the directory,
#    code 1 after a key; the first copy goes on and ends normally.
prepare two
launch_program two
wait_for "H A U P T M E N U E" 10 || bad "erste Kopie startet nicht"
settle
first=$(screen)
before=$(sums "$work/two")
tmux -L "$sock" new-session -d -s kw2 -x 80 -y 25 \
  "cd '$work/two' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin'; echo \$? > '$work/two2.rc'; exec sleep 60"
second() { tmux -L "$sock" capture-pane -p -t kw2; }
if poll 10 eval 'second | grep -qF "KONTAKTWART arbeitet bereits mit den Tabellen in"'; then
  ok "zweite Kopie: Meldung \"KONTAKTWART arbeitet bereits mit den Tabellen in\""
  # the directory follows, on the next line of the box when it is long
  tables_dir=$(cd "$work/two" && pwd -P)
  check "zweite Kopie: die Meldung nennt das Verzeichnis" \
    'second | sed "s/║//g" | tr -d " \n" | grep -qF "Tabellenin${tables_dir// /}"'
else
  bad "zweite Kopie ohne Meldung: $(second | grep -v '^ *$' | head -3)"
fi
tmux -L "$sock" send-keys -t kw2 Enter
wait_file "$work/two2.rc" 10
check "zweite Kopie endet mit Code 1" '[ "$(cat "$work/two2.rc" 2>/dev/null)" = 1 ]'
check "zweite Kopie ändert keine Tabelle" '[ "$(sums "$work/two")" = "$before" ]'
check "erste Kopie unberührt" 'screen_is "$first"'
press_times 7 Down
send Enter
ended && ok "erste Kopie endet" || bad "erste Kopie endet nicht"
check "erste Kopie endet mit Code 0" '[ "$(cat "$work/two.rc" 2>/dev/null)" = 0 ]'
check "Tabellen danach lesbar (dbfread)" '[ "$(dbf "$work/two/PARAMET.DBF" "len(r)")" -ge 1 ]'

# 2. Standard output into a file (standard input a terminal): refused on
#    standard error in German, code 2, nothing written to the tables.
prepare out
before=$(sums "$work/out")
tmux -L "$sock" kill-server 2>/dev/null || true
runs=$((runs + 1))
sock=$sock_base-$runs  # a new server: the old one may still be on its way out
tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
  "cd '$work/out' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin' > '$work/out.txt' 2> '$work/err.txt'; echo \$? > '$work/out.rc'; exec sleep 60"
wait_file "$work/out.rc" 10
check "Ausgabe in eine Datei: Code 2" '[ "$(cat "$work/out.rc" 2>/dev/null)" = 2 ]'
check "Ausgabe in eine Datei: Meldung auf Deutsch" 'grep -qF "Die Standardausgabe ist kein Terminal" "$work/err.txt"'
check "Ausgabe in eine Datei: keine Tabelle geändert" '[ "$(sums "$work/out")" = "$before" ]'

# 3. A test date that names no day: refused before any table is opened.
prepare day
before=$(sums "$work/day")
(cd "$work/day" && KONTAKTWART_HEUTE=2024-02-30 "$bin" export > "$work/day.out" 2> "$work/day.err")
rc=$?
check "KONTAKTWART_HEUTE=2024-02-30: Code 2" '[ $rc = 2 ]'
check "KONTAKTWART_HEUTE=2024-02-30: Meldung" 'grep -qF "KONTAKTWART_HEUTE=2024-02-30 ist kein Datum; erwartet wird JJJJ-MM-TT" "$work/day.err"'
check "KONTAKTWART_HEUTE=2024-02-30: keine Tabelle geändert, nichts ausgegeben" '[ "$(sums "$work/day")" = "$before" ] && [ ! -s "$work/day.out" ]'

finish
