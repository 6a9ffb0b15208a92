#!/usr/bin/env bash
# End to end: the real program in a real terminal (tmux, 80x25) on a fresh
# copy of the delivered tables; the tables are read afterwards with
# independent readers (python dbfread, Perl XBase).
set -euo pipefail
bin=${1:?program}
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"
sock=kw-e2e-$$-0
runs=0

# A check that may need a moment: the terminal is drawn while the program works.
eventually() {  # description, command...
  local what=$1 i
  shift
  for ((i = 0; i < 100; i++)); do
    "$@" && { ok "$what"; return 0; }
    sleep 0.05
  done
  bad "$what"
}
cell_is() { local l; l=$(screen | sed -n "$(($1 + 1))p"); [ "${l:$2:1}" = "$3" ]; }
row_has() { screen | sed -n "$(($1 + 1))p" | grep -qF -- "$2"; }
screen_is() { [ "$(screen)" = "$1" ]; }
shows() { screen | grep -qF -- "$1"; }
keys() { tmux -L "$sock" send-keys -t kw "$@"; sleep 0.15; }
launch() {  # start the program in $work/$1, in a tmux server of its own
  tmux -L "$sock" kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock=kw-e2e-$$-$runs
  tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
    "cd '$work/$1' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin'; echo Ausgabe der Shell; exec sleep 60"
  wait_for "H A U P T M E N U E" 15 || { bad "Hauptmenü erscheint nicht"; screen; return 1; }
}
ended() {  # the program has ended: the pane runs the shell's sleep
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(tmux -L "$sock" display-message -p -t kw '#{pane_current_command}')" = sleep ] && return 0
    sleep 0.05
  done
  return 1
}

# 1. Start: main menu with its texts and umlauts; Down x7, Enter ends.
prepare run1
launch run1
for t in "K O N T A K T W A R T" "*** S T A T U S ***" " AKTIVER ZWEIG   : " " HAUPTMENUE" \
         " KEINER" "Adressen verwalten" "Druck der Auswertung auf Briefbögen" \
         "Alle Adressen neu sortieren" "Auswertung löschen" "Programmende" "╔" "═" "║"; do
  eventually "sichtbar: $t" shows "$t"
done
eventually "Marke in Zeile 10, Spalte 18" cell_is 10 18 "►"
for i in 1 2 3 4 5 6 7; do keys Down; done
eventually "Marke nach 7x Runter auf Programmende" cell_is 17 18 "►"
keys Enter
ended && ok "Programmende beendet das Programm" || bad "Programm läuft nach Programmende weiter"
# The closing box stays on the terminal; the shell writes below it, on row 20.
row_has 0 "╔════════════════════════════════════════════╗" && row_has 2 "KONTAKTWART DATENTECHNIK GMBH" \
  && row_has 10 "╚════" && ok "Schlusskasten bleibt nach dem Ende stehen" || { bad "kein Schlusskasten nach dem Ende"; screen; }
row_has 20 "Ausgabe der Shell" && ok "Ausgabe der Shell in Zeile 20 unter dem Kasten" \
  || { bad "Ausgabe der Shell nicht in Zeile 20"; screen; }
[ "$(dbf "$work/run1/PARAMET.DBF" 'len(r), r[0]["NR1"], r[0]["NR2"]')" = "(1, 0, 0)" ] \
  && ok "PARAMET.DBF: NR1 0, NR2 0" || bad "PARAMET.DBF: $(dbf "$work/run1/PARAMET.DBF" 'r')"
[ "$(dbf "$work/run1/M01.DBF" 'len(r), r[0]["IDNR"], r[0]["ANREDE1"].strip()')" = "(1, '000000', 'Firma')" ] \
  && ok "M01.DBF hält den reservierten Satz" || bad "M01.DBF: $(dbf "$work/run1/M01.DBF" 'len(r)')"

# 2. "Auswertung löschen": another key keeps AUSWERT.DBF, F10 empties it.
prepare run2
# two selected addresses, written by an independent writer
perl -MXBase -e '
  my $t = XBase->new($ARGV[0]) or die XBase->errstr;
  $t->set_record($t->last_record + 1, "00000$_", "Mueller") for 1 .. 2;
  $t->close;' "$work/run2/AUSWERT.DBF"
[ "$(dbf "$work/run2/AUSWERT.DBF" 'len(r)')" = 2 ] || bad "Vorbereitung AUSWERT.DBF"
launch run2
for i in 1 2 3 4 5 6; do keys Down; done
keys Enter
wait_for "S Y S T E M M E L D U N G" 5 && ok "Meldung 14 erscheint" || bad "keine Systemmeldung"
eventually "Zweig AUSWERTUNG LÖSCHEN aktiv (neben der Meldung)" row_has 3 "TUNG LÖSCHEN"
keys x
wait_for "H A U P T M E N U E" 5 || bad "zurück im Hauptmenü"
[ "$(dbf "$work/run2/AUSWERT.DBF" 'len(r)')" = 2 ] && ok "andere Taste: AUSWERT.DBF unverändert" \
  || bad "AUSWERT.DBF nach anderer Taste: $(dbf "$work/run2/AUSWERT.DBF" 'len(r)')"
eventually "voriger Zweig bleibt KEINER" row_has 5 " KEINER"
for i in 1 2 3 4 5 6; do keys Down; done
keys Enter
wait_for "S Y S T E M M E L D U N G" 5 || bad "keine Systemmeldung (F10)"
keys F10
wait_for "H A U P T M E N U E" 5 || bad "zurück im Hauptmenü nach F10"
[ "$(dbf "$work/run2/AUSWERT.DBF" 'len(r)')" = 0 ] && ok "F10: AUSWERT.DBF geleert" \
  || bad "AUSWERT.DBF nach F10: $(dbf "$work/run2/AUSWERT.DBF" 'len(r)')"
eventually "voriger Zweig AUSWERTUNG LÖSCHEN" row_has 5 " AUSWERTUNG LÖSCHEN"

# 3. F1 opens the help window, any key closes it; Esc 0 works as F10.
sleep 0.3
before=$(screen)
keys F1
wait_for "H I L F S M E N U E" 5 && ok "F1 öffnet das Hilfsmenü" || bad "F1 öffnet kein Hilfsmenü"
keys Escape 1
sleep 0.2
grep -qF "H I L F S M E N U E" <<<"$(screen)" && ok "Esc 1 im Hilfsmenü tut nichts" || bad "Hilfsmenü zu früh zu"
keys a
eventually "Taste schließt Hilfe, Bild wie zuvor" screen_is "$before"
keys Escape 1
wait_for "H I L F S M E N U E" 5 && ok "Esc 1 wirkt als F1" || bad "Esc 1 öffnet keine Hilfe"
keys a
for i in 1 2 3 4 5 6 7; do keys Down; done
keys Enter
ended && ok "Ende nach Lauf 2" || bad "Programm läuft weiter"

# 4. Esc 0 answers the question as F10 does.
prepare run3
perl -MXBase -e '
  my $t = XBase->new($ARGV[0]) or die XBase->errstr;
  $t->set_record($t->last_record + 1, "000007", "Schulz");
  $t->close;' "$work/run3/AUSWERT.DBF"
launch run3
for i in 1 2 3 4 5 6; do keys Down; done
keys Enter
wait_for "S Y S T E M M E L D U N G" 5 || bad "keine Systemmeldung (Esc 0)"
keys Escape 0
wait_for "H A U P T M E N U E" 5 && ok "Esc 0 beantwortet die Meldung" || bad "Esc 0"
[ "$(dbf "$work/run3/AUSWERT.DBF" 'len(r)')" = 0 ] && ok "Esc 0 gilt als F10: AUSWERT.DBF geleert" \
  || bad "Esc 0 nicht als F10"
for i in 1 2 3 4 5 6 7; do keys Down; done
keys Enter
ended && ok "Ende nach Lauf 3" || bad "Programm läuft weiter (Lauf 3)"

finish
