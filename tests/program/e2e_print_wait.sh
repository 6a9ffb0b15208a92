#!/usr/bin/env bash
# End to end: letters printed through a print command that never ends
# (KONTAKTWART_DRUCKER='|...; sleep 1000'), in the real program in a real
# terminal. After a moment the bottom line says the program waits for the
# command; F8 (typed as Esc 8) stops it: the shell and its sleep are gone,
# the printout is told as not confirmed, and the program goes on.
set -uo pipefail
bin=$(readlink -f "${1:?program}")
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"

prepare run
run=$work/run
perl -MXBase -e '
  my $t = XBase->new(shift) or die XBase->errstr;
  $t->set_record_hash($t->last_record + 1, IDNR => "000001", NAME1 => "Meier", NAME2 => "Eva",
                      ORT => "Bonn", PLZ => "53111") or die $t->errstr;
  $t->close;' "$run/AUSWERT.DBF"

tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
  "cd '$run' && KONTAKTWART_DRUCKER='|echo \$\$ > $run/pids; cat > /dev/null; sleep 1000' TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin'; exec sleep 60"
wait_for "H A U P T M E N U E" 10 || bad "Hauptmenü erscheint nicht"
press Down && press Down && press Enter  # "Druck der Auswertung auf Briefbögen"
wait_for "Sollen sie jetzt gedruckt werden?" 5 || bad "Frage vor dem Druck fehlt"
press Escape 0
wait_for "Drucken Sie auf Endlospapier?" 5 || bad "Frage nach dem Papier fehlt"
press Escape 0
wait_for "Ränder eingeben" 5 || { bad "Ränder werden nicht erfragt"; screen; }
for ((i = 0; i < 6; i++)); do
  [ -s "$run/pids" ] && break
  send Enter
  sleep 0.3
done
check "der Druckbefehl läuft" "poll 5 test -s '$run/pids'"
check "unten: Warte auf den Druckbefehl ... F8 = abbrechen" \
  "wait_for 'Warte auf den Druckbefehl ... F8 = abbrechen' 5"
shell_pid=$(cat "$run/pids")
sleep_pid=$(pgrep -P "$shell_pid" sleep || true)
check "der Befehl (Shell $shell_pid, sleep $sleep_pid) in einer eigenen Prozessgruppe" \
  "[ -n '$sleep_pid' ] && [ \"\$(ps -o pgid= -p $shell_pid | tr -d ' ')\" = $shell_pid ] &&
   [ \"\$(ps -o pgid= -p '$sleep_pid' | tr -d ' ')\" = $shell_pid ]"
send Escape 8
check "F8: als nicht bestätigt gemeldet" "wait_for 'mit F8 abgebrochen' 5 && shows 'bestätigt'"
running() { [ -n "$1" ] && ps -o stat= -p "$1" 2> /dev/null | grep -qv Z; }
check "F8: Shell und sleep des Befehls beendet" "! running $shell_pid && ! running '$sleep_pid'"
press x
check "das Programm arbeitet weiter (Hauptmenü)" "wait_for 'H A U P T M E N U E' 5"
tmux -L "$sock" kill-server 2> /dev/null
finish
