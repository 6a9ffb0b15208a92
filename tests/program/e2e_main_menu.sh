#!/usr/bin/env bash
# End to end: the real program in a real terminal (tmux, 80x25) on a fresh
# copy of the delivered tables; the tables are read afterwards with
# independent readers (python dbfread, Perl XBase).
set -euo pipefail
bin=${1:?program}
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"
launch() {  # the program in $work/$1, waiting in its main menu
  launch_program "$1"
  wait_for "H A U P T M E N U E" 15 || { bad "Hauptmenü erscheint nicht"; screen; return 1; }
  settle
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
press_times 7 Down
eventually "Marke nach 7x Runter auf Programmende" cell_is 17 18 "►"
send Enter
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
press_times 6 Down
press -t "S Y S T E M M E L D U N G" Enter && ok "Meldung 14 erscheint" || bad "keine Systemmeldung"
eventually "Zweig AUSWERTUNG LÖSCHEN aktiv (neben der Meldung)" row_has 3 "TUNG LÖSCHEN"
press -t "H A U P T M E N U E" x || bad "zurück im Hauptmenü"
[ "$(dbf "$work/run2/AUSWERT.DBF" 'len(r)')" = 2 ] && ok "andere Taste: AUSWERT.DBF unverändert" \
  || bad "AUSWERT.DBF nach anderer Taste: $(dbf "$work/run2/AUSWERT.DBF" 'len(r)')"
eventually "voriger Zweig bleibt KEINER" row_has 5 " KEINER"
press_times 6 Down
press -t "S Y S T E M M E L D U N G" Enter || bad "keine Systemmeldung (F10)"
press -t "H A U P T M E N U E" F10 || bad "zurück im Hauptmenü nach F10"
[ "$(dbf "$work/run2/AUSWERT.DBF" 'len(r)')" = 0 ] && ok "F10: AUSWERT.DBF geleert" \
  || bad "AUSWERT.DBF nach F10: $(dbf "$work/run2/AUSWERT.DBF" 'len(r)')"
eventually "voriger Zweig AUSWERTUNG LÖSCHEN" row_has 5 " AUSWERTUNG LÖSCHEN"

# 3. F1 opens the help window, any key closes it; Esc 0 works as F10.
settle
before=$(screen)
press -t "H I L F S M E N U E" F1 && ok "F1 öffnet das Hilfsmenü" || bad "F1 öffnet kein Hilfsmenü"
settle
help=$(look)
send Escape 1
stays "$help" && ok "Esc 1 im Hilfsmenü tut nichts" || bad "Esc 1 ändert das Hilfsmenü"
press a || bad "Taste im Hilfsmenü ohne Antwort"
eventually "Taste schließt Hilfe, Bild wie zuvor" screen_is "$before"
press -t "H I L F S M E N U E" Escape 1 && ok "Esc 1 wirkt als F1" || bad "Esc 1 öffnet keine Hilfe"
press -t "H A U P T M E N U E" a || bad "Hilfsmenü schließt nicht"
settle
press_times 7 Down
send Enter
ended && ok "Ende nach Lauf 2" || bad "Programm läuft weiter"

# 4. Esc 0 answers the question as F10 does.
prepare run3
perl -MXBase -e '
  my $t = XBase->new($ARGV[0]) or die XBase->errstr;
  $t->set_record($t->last_record + 1, "000007", "Schulz");
  $t->close;' "$work/run3/AUSWERT.DBF"
launch run3
press_times 6 Down
press -t "S Y S T E M M E L D U N G" Enter || bad "keine Systemmeldung (Esc 0)"
press -t "H A U P T M E N U E" Escape 0 && ok "Esc 0 beantwortet die Meldung" || bad "Esc 0"
[ "$(dbf "$work/run3/AUSWERT.DBF" 'len(r)')" = 0 ] && ok "Esc 0 gilt als F10: AUSWERT.DBF geleert" \
  || bad "Esc 0 nicht als F10"
press_times 7 Down
send Enter
ended && ok "Ende nach Lauf 3" || bad "Programm läuft weiter (Lauf 3)"

finish
