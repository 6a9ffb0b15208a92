#!/usr/bin/env bash
# End to end: dates of this century in a real terminal (tmux, 80x25) on a
# fresh copy of the delivered tables, on a day set with KONTAKTWART_HEUTE.
# A member born in 2010 and one born in 1930 are typed in on mask 2 (an
# impossible date refused on the way), the selection "Geburtsdatum >
# 01.01.05" takes the younger one only, and the list prints her with 10 in
# the year. The tables are read with python dbfread, DRUCKER.TXT as text.
set -euo pipefail
bin=$(readlink -f "${1:?program}")
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"

keys() { press "$@" || echo "(keine Antwort auf $*)"; }
row() { screen | sed -n "$(($1 + 1))p"; }
need() {  # text, what it means: waits for the text or gives up the run
  wait_for "$1" 10 && return 0
  bad "$2"
  screen
  finish || exit 1
}

run=$work/run
prepare run
tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
  "cd '$run' && env -u KONTAKTWART_DRUCKER KONTAKTWART_HEUTE=2026-03-01 TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin'; echo \$? > '$work/run.rc'; exec sleep 60"
need "H A U P T M E N U E" "Hauptmenü erscheint nicht"

# 1. Two members through the masks; the birth date typed as ddmmyy on mask 2.
keys Enter  # "Adressen verwalten"
need "A N S C H R I F T" "keine Masken"
member() {  # surname first-name birth-date-typed
  keys Enter  # search key 1 left empty
  type_chars "$1"
  keys Enter
  need "Der Suchbegriff wurde nicht gefunden." "Meldung 3 fehlt für $1"
  keys F10
  keys Enter  # surname as searched
  type_chars "$2"
  keys Enter
  need "A N R E D E S C H L" "Schlüsseltafel fehlt für $1"
  type_chars 1
  for f in "Vereinsweg 1" D 34567 Musterstadt; do type_chars "$f"; keys Enter; done
  need "P E R S Ö N L I C H E" "Maske 2 fehlt für $1"
  type_chars MIT  # Adressart, full: on to the birth date
  if [ "$1" = Jung ]; then
    # 31 February first: told, then typed anew from the field's start
    before=$(row 14)
    type_chars 310299
    if wait_for "Kein gültiges Datum: 31.02.99" 5; then ok "31.02.99: Meldung im Hinweisfenster"; else bad "31.02.99 ohne Meldung"; fi
    keys x
    eventually "nach der Meldung Maske 2 wie zuvor, das getippte Datum im Feld" \
      eval '[ "$(row 14)" = "${before/\[  .  .  \]/[31.02.99]}" ]'
    check "der Cursor am Anfang des Feldes (Spalte 24, Zeile 14)" \
      '[ "$(tmux -L "$sock" display-message -p -t kw "#{cursor_x},#{cursor_y}")" = "24,14" ]'
  fi
  type_chars "$3"
  eventually "Maske 2 zeigt das Geburtsdatum als TT.MM.JJ ($1)" row_has 14 "[${3:0:2}.${3:2:2}.${3:4:2}]"
  keys F6
  keys F6  # mask 3
  keys F6  # mask 4
  eventually "$1 auf Maske 1 im Untermenü" row_has 16 "$1"
  keys F6  # back to the search
}
member Jung Jana 030510
member Alt Anton 010130
keys F8  # the search field leaves the module
need "H A U P T M E N U E" "kein Hauptmenü nach den Masken"

m01=$run/M01.DBF
got=$(dbf "$m01" '[(x["NAME1"], str(x["GEBDAT"])) for x in r if x["IDNR"] != "000000"]')
check "M01.DBF: Jung geboren 2010-05-03, Alt 1930-01-01 ($got)" \
  '[ "$got" = "[('"'"'Jung'"'"', '"'"'2010-05-03'"'"'), ('"'"'Alt'"'"', '"'"'1930-01-01'"'"')]" ]'

# 2. The selection "Geburtsdatum > 01.01.05"; the form's dates start on the
#    day KONTAKTWART_HEUTE names.
keys Down Enter
need "Folgende Felder" "kein Auswahlformular"
keys F4
eventually "Vorgabe des Geburtsdatums: der 01.03.26 aus KONTAKTWART_HEUTE" \
  eval 'row 14 | grep -qF "[ ] [01.03.26]"'
keys Enter Enter Enter  # Lkz, Plz, Geschlecht
type_chars ">"          # the comparison, full: on to the date
type_chars 010105
keys PageDown
keys F3
need "Einträge gefunden." "kein Ergebnis der Suche"
check "Ergebnis: 1 Eintrag" 'row 23 | grep -qF " Es wurden          1 Einträge gefunden."'
keys x
keys F8
need "H A U P T M E N U E" "kein Hauptmenü nach der Auswertung"
got=$(dbf "$run/AUSWERT.DBF" '[(x["NAME1"], str(x["GEBDAT"])) for x in r]')
check "AUSWERT.DBF: nur Jung, geboren 2010-05-03 ($got)" \
  '[ "$got" = "[('"'"'Jung'"'"', '"'"'2010-05-03'"'"')]" ]'

# 3. The list: her line with 03.05.10.
keys Down Down Down Down Enter
need "In der Auswertung stehen" "Meldung 10 fehlt (Liste)"
keys F10
need "seitenweise" "Meldung 13 fehlt"
keys n
need "H A U P T M E N U E" "kein Hauptmenü nach der Liste"
line=$(grep -a "Jung" "$run/DRUCKER.TXT" | head -1 | tr -d '\r')
check "Liste: Jung mit 03.05.10 ($line)" 'grep -qE "^[0-9]{6} Jung +Jana +1? +03\.05\.10 MIT" <<<"$line"'

for i in 1 2 3 4 5 6 7; do keys Down; done
keys Enter
ended && ok "Programmende" || bad "Programm läuft nach Programmende weiter"
check "Rückgabewert 0" '[ "$(cat "$work/run.rc" 2>/dev/null)" = 0 ]'
finish
