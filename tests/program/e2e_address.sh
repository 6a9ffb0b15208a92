#!/usr/bin/env bash
# End to end: address maintenance in a real terminal (tmux, 80x25) on a
# fresh copy of the delivered tables. Two addresses are typed in through
# the masks, browsed, one changed, one deleted; then the program is ended
# and the tables read with independent readers: python dbfread for the
# records, deletion flags and counters, Perl XBase for the order of every
# index file. A second run is killed (SIGKILL) while a new address is being
# typed on mask 2; after a restart the fields completed before the kill are
# in the table and the indexes agree with it.
set -euo pipefail
bin=$(readlink -f "${1:?program}")
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"
sock=kw-addr-$$-0
runs=0

eventually() {  # description, command...
  local what=$1 i
  shift
  for ((i = 0; i < 100; i++)); do
    "$@" && { ok "$what"; return 0; }
    sleep 0.05
  done
  bad "$what"
  screen | sed 's/^/  | /'
}
row_has() { screen | sed -n "$(($1 + 1))p" | grep -qF -- "$2"; }
shows() { screen | grep -qF -- "$1"; }
# each key waits until screen or cursor answer it
keys() { press "$@" || echo "(keine Antwort auf $*)"; }
type_text() { type_chars "$1"; }
launch() {  # start the program in $work/$1; a notice of rebuilt indexes is answered
  tmux -L "$sock" kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock=kw-addr-$$-$runs
  tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
    "cd '$work/$1' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 exec '$bin'"
  rebuilt=""
  local i
  for ((i = 0; i < 300; i++)); do
    shows "H A U P T M E N U E" && return 0
    if shows "neu aufgebaut"; then rebuilt=$(screen | grep -F "neu aufgebaut" || true); keys Enter; fi
    sleep 0.05
  done
  bad "Hauptmenü erscheint nicht"
  screen
  return 1
}
ended() {  # the pane's process has gone
  local i
  for ((i = 0; i < 200; i++)); do
    tmux -L "$sock" has-session -t kw 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}
# The program's text comparison on the padded keys (accented letters as
# their base letter), ties by record number,
# against what Perl XBase reads from each index file (deleted records stay
# in an index until the re-sort).
indexes_agree() {  # directory
  local n field fails_before=$fails
  for n in 1 2 3 4 5 6 7; do
    field=$(echo IDNR NAME1 NAME2 STRASSE LKZ PLZ ORT | cut -d' ' -f$n)
    want=$("$py" - "$1/M01.DBF" "$field" <<'PY'
import sys, struct
# records read straight from the file: header length, record length, field offset
data = open(sys.argv[1], "rb").read()
count, hlen, rlen = struct.unpack("<IHH", data[4:12])
off, width, pos = 1, None, 32
while data[pos] != 0x0D:
    name = data[pos:pos + 11].split(b"\0")[0].decode()
    w = data[pos + 16]
    if name == sys.argv[2]:
        width = w
        break
    off += w
    pos += 32
keys = []
for n in range(count):
    rec = data[hlen + n * rlen: hlen + (n + 1) * rlen]
    keys.append((rec[off:off + width], n + 1))
# accented letters compare as their base letter ("München" before "Musterstadt")
fold = dict(zip(b"\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92"
                b"\x93\x94\x95\x96\x97\x98\x99\x9a\xa0\xa1\xa2\xa3\xa4\xa5\xe1",
                b"CueaaaaceeeiiiAAEaAooouuyOUaiounNs"))
keys.sort(key=lambda e: (bytes(fold.get(c, c) for c in e[0]), e[1]))
for k, n in keys:
    print(n, k.decode("cp437").rstrip())
PY
)
    got=$(perl -MXBase::Index -e '
      my $i = XBase::Index->new($ARGV[0], type => "C") or die XBase::Index->errstr;
      $i->prepare_select;
      while (my ($k, $r) = $i->fetch) { $k =~ s/ +$//; print "$r $k\n" }' "$1/M01$n.NTX" | iconv -f cp437 -t utf-8)
    if [ "$got" = "$want" ]; then ok "M01$n.NTX ($field): Perl XBase liest die Schlüssel in Programmreihenfolge"
    else bad "M01$n.NTX ($field): Perl liest |$got|, erwartet |$want|"; fi
  done
  [ "$fails" -eq "$fails_before" ]
}

# ---------------------------------------------------------------------------
# 1. Two new addresses, browse, change one, delete one, end.
prepare run1
launch run1
keys Enter  # "Adressen verwalten"
eventually "Masken gestapelt, Maske 1 vorn" row_has 13 "A N S C H R I F T"
eventually "Maske 5 hinten sichtbar" row_has 5 "O P T I O N E N"

new_address() {  # surname first-name key street lkz plz town kind phone note
  keys Enter  # search key 1 left empty
  type_text "$1"
  keys Enter
  eventually "Meldung 3 für $1" shows "Der Suchbegriff wurde nicht gefunden."
  keys F10
  keys Enter            # surname as searched
  type_text "$2"
  keys Enter            # first name: the key table follows
  eventually "Schlüsseltafel ($1)" shows "A N R E D E S C H L Ü S S E L"
  type_text "$3"        # one place: the key field ends by itself
  for f in "$4" "$5" "$6" "$7"; do type_text "$f"; keys Enter; done
  type_text "$8"        # mask 2: address kind
  keys F6
  type_text "$9"        # mask 3: first phone number
  keys F6
  type_text "${10}"     # mask 4: first note line
  keys F6
  eventually "$1 auf Maske 1 im Untermenü" row_has 16 "$1"
}
new_address Neumann Nina 1 "Rosenweg 4" D 10115 Berlin KUN "030 123456" "Erste Notiz"
eventually "Neumann erhält die Nummer 000001" row_has 14 "[000001]"
keys F6  # back to the search
new_address Adler Otto 0 "Hauptstr. 1" D 80331 "München" LIE "089 55555" "Zweite Notiz"
eventually "Adler erhält die Nummer 000002" row_has 14 "[000002]"

# browse in number order: Adler is last
keys Right
eventually "Rechts auf der letzten Adresse: Meldung 1" shows "Hier geht es nicht weiter:"
keys Enter
keys Left
eventually "Links: Neumann" row_has 16 "Neumann"
keys Left
eventually "Links: der reservierte Satz" row_has 14 "[000000]"
keys Right Right
eventually "Rechts, rechts: Adler" row_has 16 "Adler"
keys Up
eventually "Maske 2 vorn mit der Adressart" row_has 13 "[LIE]"
keys Down

# change Adler's first name
keys F4
keys Enter
type_text "Otmar"
keys Enter
keys Enter   # salutation key kept
keys F6      # address group kept
eventually "geänderter Vorname auf Maske 1" row_has 17 "Otmar"

# delete Neumann, found by number
keys F6
type_text "000001"
eventually "Neumann gefunden" row_has 16 "Neumann"
keys F5
eventually "Meldung 2 fragt vor dem Löschen" shows "Soll die angezeigte Adresse gelöscht"
keys F10
eventually "nach dem Löschen wieder die Suche" row_has 16 "Nachname  [          "

# the overview by surname shows the two live addresses
keys Enter
type_text "?"
keys Enter
eventually "Übersicht nach Nachnamen" shows "NACHNAME                       VORNAME"
eventually "Übersicht zeigt Adler" shows "Adler                          Otmar"
shows "Neumann" && bad "gelöschte Adresse in der Übersicht" || ok "gelöschte Adresse fehlt in der Übersicht"
keys F6
keys F8      # the search field leaves the module
eventually "zurück im Hauptmenü" shows "H A U P T M E N U E"
for i in 1 2 3 4 5 6 7; do keys Down; done
keys Enter
ended && ok "Programmende" || bad "Programm läuft nach Programmende weiter"

m01=$work/run1/M01.DBF
got=$(dbf "$m01" 'len(r) + len(t.deleted), [x["IDNR"] for x in r], [(x["IDNR"], x["NAME1"]) for x in t.deleted]')
[ "$got" = "(3, ['000000', '000002'], [('000001', 'Neumann')])" ] \
  && ok "M01.DBF: drei Sätze, Neumann als gelöscht markiert" || bad "M01.DBF: $got"
got=$(dbf "$m01" '[(x["NAME1"], x["NAME2"], x["ANRFLAG"], x["ANREDE1"], x["ANREDE2"], x["STRASSE"], x["LKZ"], x["PLZ"], x["ORT"], x["ADRART"], x["TEL1"], x["NOTIZ1"]) for x in r if x["IDNR"] == "000002"]')
want="[('Adler', 'Otmar', '0', 'Herrn', 'Sehr geehrter Herr Adler,', 'Hauptstr. 1', 'D', '80331', 'München', 'LIE', '089 55555', 'Zweite Notiz')]"
[ "$got" = "$want" ] && ok "M01.DBF: Adler mit allen getippten Feldern" || bad "Adler: $got"
got=$(dbf "$m01" '[(x["NAME2"], x["ANREDE2"], x["ORT"]) for x in t.deleted]')
[ "$got" = "[('Nina', 'Sehr geehrte Frau Neumann,', 'Berlin')]" ] && ok "M01.DBF: Neumann vollständig" || bad "Neumann: $got"
got=$(dbf "$work/run1/PARAMET.DBF" 'len(r), r[0]["NR1"], r[0]["NR2"]')
[ "$got" = "(1, 1, 2)" ] && ok "PARAMET.DBF: NR1 1 gelöscht, NR2 2 zuletzt vergeben" || bad "PARAMET.DBF: $got"
indexes_agree "$work/run1" || true

# ---------------------------------------------------------------------------
# 2. SIGKILL while typing on mask 2 of a new address.
prepare run2
launch run2
keys Enter
eventually "Maske 1 vorn (Lauf 2)" row_has 13 "A N S C H R I F T"
keys Enter
type_text "Kowalski"
keys Enter
eventually "Meldung 3 (Lauf 2)" shows "Der Suchbegriff wurde nicht gefunden."
keys F10
keys Enter
type_text "Jan"
keys Enter
eventually "Schlüsseltafel (Lauf 2)" shows "A N R E D E S C H L Ü S S E L"
type_text "6"
for f in "Weg 1" PL 00950 Warschau; do type_text "$f"; keys Enter; done
type_text "ABC"   # address kind complete: the cursor moves on to the birth date
type_text "12"    # half a birth date
pid=$(tmux -L "$sock" display-message -p -t kw '#{pane_pid}')
kill -KILL "$pid"
ended && ok "Programm mit SIGKILL beendet" || bad "Programm lebt nach SIGKILL"
got=$(dbf "$work/run2/M01.DBF" '[(x["IDNR"], x["NAME1"], x["NAME2"], x["ANRFLAG"], x["ANREDE1"], x["ANREDE2"], x["STRASSE"], x["LKZ"], x["PLZ"], x["ORT"], x["ADRART"], x["GEBDAT"]) for x in r if x["IDNR"] != "000000"]')
want="[('000001', 'Kowalski', 'Jan', '6', 'Herrn', 'Lieber Herr Kowalski,', 'Weg 1', 'PL', '00950', 'Warschau', 'ABC', None)]"
[ "$got" = "$want" ] && ok "nach SIGKILL: alle fertig getippten Felder in M01.DBF" || bad "nach SIGKILL: $got"
got=$(dbf "$work/run2/PARAMET.DBF" 'r[0]["NR2"]')
[ "$got" = 1 ] && ok "nach SIGKILL: PARAMET.DBF hält die vergebene Nummer" || bad "PARAMET.DBF nach SIGKILL: $got"
if indexes_agree "$work/run2"; then ok "nach SIGKILL: Indexdateien stimmen mit der Tabelle überein"; fi

launch run2
[ -z "$rebuilt" ] && ok "Neustart: kein Index musste neu aufgebaut werden" \
  || ok "Neustart: Indexdateien mit Hinweis neu aufgebaut ($rebuilt)"
keys Enter
eventually "Maske 1 vorn (Neustart)" row_has 13 "A N S C H R I F T"
keys Enter
type_text "Kowalski"
keys Enter
eventually "Kowalski über den Nachnamen gefunden" row_has 16 "Kowalski"
eventually "mit der Nummer 000001" row_has 14 "[000001]"
shows "Der Suchbegriff wurde nicht gefunden." && bad "Meldung 3 nach Neustart" || ok "keine Meldung 3"
keys F8
eventually "zurück im Hauptmenü (Neustart)" shows "H A U P T M E N U E"
for i in 1 2 3 4 5 6 7; do keys Down; done
keys Enter
ended && ok "Programmende nach Neustart" || bad "Programm läuft weiter (Neustart)"
indexes_agree "$work/run2" || true
got=$(dbf "$work/run2/M01.DBF" 'len(r)')
[ "$got" = 2 ] && ok "kein Satz doppelt nach Neustart" || bad "Sätze nach Neustart: $got"

finish
