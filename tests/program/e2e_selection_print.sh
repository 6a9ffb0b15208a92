#!/usr/bin/env bash
# End to end: an address table written by another tool (Perl XBase, code
# page 437, no index files, some addresses deleted), a selection by post
# code in the real program in a real terminal (tmux, 80x25), letters,
# labels and the list printed to DRUCKER.TXT, the selection emptied from
# the main menu. AUSWERT.DBF is read with python dbfread, DRUCKER.TXT is
# compared byte for byte with what the source addresses give.
set -euo pipefail
bin=${1:?program}
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"

# each key waits until screen or cursor answer it
keys() { press "$@" || echo "(keine Antwort auf $*)"; }
row() { screen | sed -n "$(($1 + 1))p"; }
cells() {  # row, column, count: the characters there
  local LC_ALL=C.UTF-8 l
  l=$(row "$1")
  printf '%s' "${l:$2:$3}"
}
need() {  # text, what it means: waits for the text or gives up the run
  wait_for "$1" 10 && return 0
  bad "$2"
  screen
  finish || exit 1
}

run=$work/run
prepare run
rm -f "$run"/M01.DBF "$run"/*.NTX

# The address table: the program's 34 fields, written by Perl XBase; one
# line per address, "D" first for an address marked deleted.
perl -MXBase -MEncode=encode -e '
  my $file = shift;
  my @f = ([IDNR=>"C",6,0], [NAME1=>"C",30,0], [NAME2=>"C",30,0], [STRASSE=>"C",30,0],
           [LKZ=>"C",3,0], [PLZ=>"C",6,0], [ORT=>"C",30,0], [ADRART=>"C",3,0],
           [GEBDAT=>"D",8,0], [GESCHL=>"C",1,0], [ALPHKEY1=>"C",10,0], [ALPHKEY2=>"C",10,0],
           [NUMKEY1=>"N",9,2], [NUMKEY2=>"N",9,2], [DATKEY1=>"D",8,0], [DATKEY2=>"D",8,0],
           (map { [$_=>"C",30,0] } qw(TEL1 AN1 TEL2 AN2 TELX DATEXP MAILKZ)),
           (map { ["NOTIZ$_"=>"C",40,0] } 1..7),
           [ANRFLAG=>"C",1,0], [ANREDE1=>"C",51,0], [ANREDE2=>"C",51,0], [ANREDE3=>"C",51,0]);
  (my $base = $file) =~ s/\.DBF$//;
  my $t = XBase->create(name => $base, field_names => [map { $_->[0] } @f],
                        field_types => [map { $_->[1] } @f],
                        field_lengths => [map { $_->[2] } @f],
                        field_decimals => [map { $_->[3] } @f]) or die XBase->errstr;
  my $n = 0;
  while (my $line = <STDIN>) {
    chomp $line;
    utf8::decode($line);
    my ($del, %v) = split /\|/, $line, -1;
    my @vals = map { my $x = $v{$_->[0]};
                     defined $x && $_->[1] eq "C" ? encode("cp437", $x) : $x } @f;
    defined $t->set_record($n, @vals) or die $t->errstr;
    $t->delete_record($n) if $del eq "D";
    $n++;
  }
  $t->close;
  rename "$base.dbf", $file or die "$!";
  open my $fh, "+<:raw", $file or die "$!";   # language driver: code page 437
  seek $fh, 29, 0;
  print $fh chr(1);
  close $fh;' "$run/M01.DBF" <<'EOF'
-|IDNR|000001|NAME1|Müller|NAME2|Anna|STRASSE|Hauptstr. 1|LKZ|D|PLZ|80331|ORT|München|ADRART|PRI|GEBDAT|19600307|GESCHL|1|ALPHKEY1|KUNDE|NUMKEY1|12.5|NUMKEY2|-3|DATKEY1|20241231|ANRFLAG|1|ANREDE1|Frau|ANREDE2|Sehr geehrte Frau Müller,
D|IDNR|000002|NAME1|Schmidt|NAME2|Bernd|STRASSE|Gartenweg 5|LKZ|D|PLZ|80995|ORT|München|ANREDE1|Herrn|ANREDE2|Sehr geehrter Herr Schmidt,
-|IDNR|000003|NAME1|Weiß|NAME2|Carla|STRASSE|Königstr. 9|LKZ|D|PLZ|70173|ORT|Stuttgart|ANREDE1|Frau|ANREDE2|Sehr geehrte Frau Weiß,
-|IDNR|000004|NAME1|Özdemir GmbH|STRASSE|Isarring 12|LKZ|D|PLZ|80805|ORT|München|ADRART|GES|GESCHL|3|ALPHKEY1|LIEFERANT|ALPHKEY2|B2|NUMKEY1|1000|ANREDE1|Firma|ANREDE2|Sehr geehrte Damen und Herren,|ANREDE3|z. Hd. Einkauf
D|IDNR|000005|NAME1|Alt|NAME2|Dora|STRASSE|Am Bach 3|LKZ|D|PLZ|80001|ORT|München|ANREDE1|Frau|ANREDE2|Sehr geehrte Frau Alt,
-|IDNR|000006|NAME1|Ferrari|NAME2|Enzo|STRASSE|Via Roma 1|LKZ|I|PLZ|80100|ORT|Napoli|ADRART|GES|GEBDAT|19450101|DATKEY2|20000229|ANREDE1|Herrn|ANREDE2|Sehr geehrter Herr Ferrari,
EOF
[ "$(dbf "$run/M01.DBF" 'len(r)')" = 4 ] || bad "Vorbereitung M01.DBF"
# the selection table as delivered, with one address of an earlier selection
perl -MXBase -e '
  my $t = XBase->new($ARGV[0]) or die XBase->errstr;
  $t->set_record(0, "000099", "Vorher");
  $t->close;' "$run/AUSWERT.DBF"

tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
  "cd '$run' && env -u KONTAKTWART_DRUCKER TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin'; exec sleep 60"

# 1. Start: the missing index files are built and told in one notice that
# waits for a key; then the menu.
told=""
for ((n = 0; n < 10; n++)); do
  for ((i = 0; i < 200; i++)); do
    screen | grep -qF -e "neu aufgebaut" -e "H A U P T M E N U E" && break
    sleep 0.05
  done
  screen | grep -qF "H A U P T M E N U E" && break
  screen | grep -qF "neu aufgebaut" || break
  told+=$(screen)
  notices=$((${notices:-0} + 1))
  keys x
done
need "H A U P T M E N U E" "Hauptmenü erscheint nicht"
check "ein Hinweis nennt die fehlenden Indexdateien M011 bis M017 (${notices:-0} Hinweise)" \
  '[ "${notices:-0}" = 1 ] && grep -qF "Die Indexdateien M011 bis M017 fehlten." <<<"$told"'
check "sieben Indexdateien angelegt" '[ "$(ls "$run" | grep -c "^M01[1-7]\.NTX$")" = 7 ]'

# 2. Selection: post code beginning with 80.
keys Down Enter
need "Folgende Felder" "kein Auswahlformular"
keys F4
keys Enter 8 0 PageDown
keys F3
need "Einträge gefunden." "kein Ergebnis der Suche"
check "Ergebnis: 3 Einträge" 'row 23 | grep -qF " Es wurden          3 Einträge gefunden."'
keys x
keys F8
need "H A U P T M E N U E" "kein Hauptmenü nach F8"

# The selection table as dbfread reads it: the earlier address, then the
# three addresses that are not deleted and whose post code begins with 80,
# every one of the 19 fields as in the address table.
ids=$(dbf "$run/AUSWERT.DBF" '" ".join(x["IDNR"] for x in r)')
check "AUSWERT.DBF: 000099, dann 000001, 000004, 000006 ($ids)" '[ "$ids" = "000099 000001 000004 000006" ]'
same=$("$py" - "$run" <<'PY'
import sys
from dbfread import DBF
d = sys.argv[1]
src = {x["IDNR"]: x for x in DBF(d + "/M01.DBF", encoding="cp437", char_decode_errors="strict")}
sel = DBF(d + "/AUSWERT.DBF", encoding="cp437", char_decode_errors="strict")
names = [f.name for f in sel.fields]
bad = []
for x in list(sel)[1:]:
    for n in names:
        a, b = x[n], src[x["IDNR"]][n]
        if n.startswith("NUMKEY"):
            a, b = a or 0, b or 0  # a blank number reads as 0
        if a != b:
            bad.append((x["IDNR"], n, a, b))
print(len(names), bad)
PY
)
check "AUSWERT.DBF: 19 Felder, gleich denen der Adressen ($same)" '[ "$same" = "19 []" ]'

# 3. Letters: four addresses, continuous paper, the start margins.
keys Down Down Enter
need "In der Auswertung stehen" "Meldung 10 fehlt (Briefbögen)"
check "Meldung 10: die Zahl 4 in den Spalten 21 bis 26 der Zeile 6" '[ "$(cells 6 20 8)" = "      4 " ]'
keys F10
need "Endlospapier" "Meldung 11 fehlt"
keys F10
need "Abstand Anrede:" "Randfenster der Briefe fehlt"
keys Enter Enter Enter
need "H A U P T M E N U E" "kein Hauptmenü nach den Briefen"

# 4. Labels with the start margins.
keys Down Down Down Enter
need "In der Auswertung stehen" "Meldung 10 fehlt (Etiketten)"
keys F10
need "Abstand:" "Randfenster der Etiketten fehlt"
keys Enter Enter Enter
need "H A U P T M E N U E" "kein Hauptmenü nach den Etiketten"

# 5. The list, without page breaks.
keys Down Down Down Down Enter
need "In der Auswertung stehen" "Meldung 10 fehlt (Liste)"
keys F10
need "seitenweise" "Meldung 13 fehlt"
keys n
need "H A U P T M E N U E" "kein Hauptmenü nach der Liste"

# DRUCKER.TXT as the page layouts give it from the selection table's
# addresses: three jobs appended one after the other, UTF-8 text.
verdict=$("$py" - "$run" <<'PY'
import sys
from dbfread import DBF
d = sys.argv[1]
t = DBF(d + "/AUSWERT.DBF", encoding="cp437", char_decode_errors="strict")
width = {f.name: f.length for f in t.fields}
recs = list(t)
def f(x, n):  # a text field at its full width
    return (x[n] or "").ljust(width[n])
def block(x, m):  # the address block, each line after a line end
    return ("\r\n" + m + f(x, "ANREDE1") +
            "\r\n" + m + (x["NAME1"] or "").rstrip() + ", " + f(x, "NAME2") +
            "\r\n" + m + f(x, "STRASSE") + "\r\n" +
            "\r\n" + m + f(x, "LKZ") + " - " + f(x, "PLZ") + " " + f(x, "ORT"))
def date(v):
    return v.strftime("%d.%m.%y") if v else "  .  .  "
def num(v):
    return "%9.2f" % (v or 0)
letters = "".join("\r\n" * 9 + block(x, " " * 7) + "\r\n" * 5 +
                  "\r\n" + " " * 7 + f(x, "ANREDE2") + "\r\n" + " " * 7 + f(x, "ANREDE3") +
                  "\f\r" for x in recs)
labels = "".join("\r\n" * 2 + block(x, "  ") + "\r\n" * 2 for x in recs)
lst = "".join(
    "\r\n" + " ".join([f(x, "IDNR"), f(x, "NAME1"), f(x, "NAME2"), f(x, "GESCHL"),
                       date(x["GEBDAT"]), f(x, "ADRART")]) +
    "\r\n" + " ".join([f(x, "STRASSE"), f(x, "LKZ"), f(x, "PLZ"), f(x, "ORT")]) +
    "\r\n" + " ".join([f(x, "ALPHKEY1"), f(x, "ALPHKEY2"), num(x["NUMKEY1"]), num(x["NUMKEY2"]),
                       date(x["DATKEY1"]), date(x["DATKEY2"])]) +
    "\r\n" for x in recs)
want = (letters + labels + lst).encode("utf-8")
got = open(d + "/DRUCKER.TXT", "rb").read()
if got == want:
    print("gleich")
else:
    at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
              min(len(got), len(want)))
    print("verschieden ab Byte %d (%d statt %d Bytes): %r / %r" %
          (at, len(got), len(want), got[at - 20:at + 40], want[at - 20:at + 40]))
PY
)
check "DRUCKER.TXT Byte für Byte: Briefe, Etiketten, Liste ($verdict)" '[ "$verdict" = gleich ]'

# 6. "Auswertung löschen" with F10 empties the selection table.
keys Down Down Down Down Down Down Enter
need "Soll die Auswertung gel" "Meldung 14 fehlt"
keys F10
need "H A U P T M E N U E" "kein Hauptmenü nach dem Löschen"
left=$("$py" -c 'import sys; from dbfread import DBF; t = DBF(sys.argv[1]); print(t.header.numrecords, len(list(t)), len(list(t.deleted)))' "$run/AUSWERT.DBF")
check "AUSWERT.DBF leer, auch im Kopf ($left)" '[ "$left" = "0 0 0" ]'
ids=$(dbf "$run/M01.DBF" '" ".join(sorted(x["IDNR"] for x in r))')
check "M01.DBF: die Adressen bleiben, der reservierte Satz dazu ($ids)" '[ "$ids" = "000000 000001 000003 000004 000006" ]'

keys Down Down Down Down Down Down Down Enter
check "Programmende" ended
finish
