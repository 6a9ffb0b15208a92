#!/usr/bin/env bash
# End to end: the selection in a real terminal (tmux, 80x25). The address
# table is written by a writer of its own here (python, the delivered
# layout, code page 437, no index files) with a few addresses, two of them
# marked deleted; a search by post code prefix, a second one with two
# criteria, and AUSWERT.DBF read back with python dbfread.
set -euo pipefail
bin=${1:?program}
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"

# each key waits until screen or cursor answer it
keys() { press "$@" || echo "(keine Antwort auf $*)"; }

prepare sel
rm -f "$work/sel/"*.NTX
# The address table: the field list of the delivered M01.DBF, the records
# written byte by byte.
"$py" - "$data/M01.DBF" "$work/sel/M01.DBF" <<'PY'
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
head = open(src, "rb").read()
hlen, reclen = struct.unpack_from("<HH", head, 8)
fields, pos = [], 32
while head[pos] != 0x0D:
    name = head[pos:pos + 11].split(b"\0")[0].decode()
    fields.append((name, chr(head[pos + 11]), head[pos + 16], head[pos + 17]))
    pos += 32
def record(deleted, **values):
    out = bytearray(b"*" if deleted else b" ")
    for name, typ, width, dec in fields:
        v = values.get(name, "")
        if typ == "N":
            b = (("%*.*f" % (width, dec, v)) if v != "" else " " * width).encode()
        else:
            b = str(v).encode("cp437")[:width].ljust(width, b" ")
        out += b
    return bytes(out.ljust(reclen, b" "))
people = [
    (False, dict(IDNR="000001", NAME1="Müller", NAME2="Jürgen", LKZ="D", PLZ="80331", ORT="München",
                 GESCHL="2", ALPHKEY1="ABB", NUMKEY1=12.5, GEBDAT="19501231", ANREDE1="Herrn")),
    (False, dict(IDNR="000002", NAME1="Schäfer", LKZ="D", PLZ="90402", ORT="Nürnberg", GESCHL="1",
                 ALPHKEY1="XYZ", ANREDE1="Frau")),
    (True, dict(IDNR="000003", NAME1="Gelöscht", LKZ="D", PLZ="80000", ORT="München", GESCHL="2")),
    (False, dict(IDNR="000004", NAME1="Weiß", LKZ="A", PLZ="8010", ORT="Graz", GESCHL="2",
                 ALPHKEY1="ABC", ANREDE1="Herrn")),
    (False, dict(IDNR="000005", NAME1="Groß", LKZ="D", PLZ="08056", ORT="Zwickau", GESCHL="2")),
    (True, dict(IDNR="000006", NAME1="Auch gelöscht", LKZ="D", PLZ="81000", GESCHL="2")),
    (False, dict(IDNR="000000", NAME1="Reserviert", LKZ="D", PLZ="34567", GESCHL="3",
                 ANREDE1="Firma")),
]
body = b"".join(record(d, **v) for d, v in people)
h = bytearray(head[:hlen])
struct.pack_into("<I", h, 4, len(people))
h[29] = 0x01  # code page 437
open(dst, "wb").write(bytes(h) + body + b"\x1a")
PY
check "Adresstabelle geschrieben" '[ "$(dbf "$work/sel/M01.DBF" "len(r)")" = 5 ]'

tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
  "cd '$work/sel' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 KONTAKTWART_HEUTE=2024-02-29 '$bin'; exec sleep 60"
# the seven index files are built first, and the user told so (a key each
# time: the IDNR index alone, then the other six)
for i in 1 2 3; do
  poll 5 shows_any "H A U P T M E N U E" "neu aufgebaut"
  shows "H A U P T M E N U E" && break
  keys x
done
check "Hauptmenü" 'wait_for "H A U P T M E N U E" 5'
check "Indexdateien gebaut" '[ -s "$work/sel/M011.NTX" ] && [ -s "$work/sel/M017.NTX" ]'
keys Down
keys Enter
check "Suchmaske erscheint" 'wait_for "Geburtsdatum  [ ]" 10'

# 1. PLZ beginning with 8: the two live addresses of 80331 and 8010.
keys F4
# the start dates are the day KONTAKTWART_HEUTE names, not the system's
check "F4: Eingabe der Kriterien am 29.02.24" 'wait_for "[ ] [29.02.24]" 5'
keys Enter
keys 8
keys PageDown
keys F3
check "Ergebnis: 2 Einträge" 'wait_for "Es wurden          2 Einträge gefunden." 10'
keys x
# 2. LKZ D and Alphakey1 < ABC: 000001 (ABB), 000005 and the reserved
#    record (a blank key counts as smaller); not 000002 (XYZ), not 000004 (A).
keys F4
keys D
keys PageDown
keys F4
for i in 1 2 3 4 5 6; do keys Enter; done
keys '<'
keys ABC
keys PageDown
keys F3
check "Ergebnis: 3 Einträge" 'wait_for "Es wurden          3 Einträge gefunden." 10'
keys x
keys F8
check "F8: zurück im Hauptmenü" 'wait_for "H A U P T M E N U E" 5'
for i in 1 2 3 4 5 6 7; do keys Down; done
keys Enter
check "Programmende" ended

a="$work/sel/AUSWERT.DBF"
check "AUSWERT.DBF: beide Suchen hintereinander" \
  '[ "$(dbf "$a" "[x[\"IDNR\"] for x in r]")" = "['"'"'000001'"'"', '"'"'000004'"'"', '"'"'000001'"'"', '"'"'000005'"'"', '"'"'000000'"'"']" ]'
check "AUSWERT.DBF: Umlaute und Felder der Adresse" \
  '[ "$(dbf "$a" "(r[0][\"NAME1\"], r[0][\"NAME2\"], r[0][\"ORT\"], r[0][\"NUMKEY1\"], str(r[0][\"GEBDAT\"]), r[1][\"LKZ\"], r[1][\"ANREDE1\"])")" = "('"'"'Müller'"'"', '"'"'Jürgen'"'"', '"'"'München'"'"', 12.5, '"'"'1950-12-31'"'"', '"'"'A'"'"', '"'"'Herrn'"'"')" ]'
check "AUSWERT.DBF: geschrieben am 29.02.2024 (Kopf)" '[ "$(dbf "$a" "str(t.date)")" = 2024-02-29 ]'
finish
