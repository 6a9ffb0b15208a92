#!/usr/bin/env bash
# Export and import beside other programs: the exported CSV read with
# Python's csv module (dialect excel, as spreadsheets write it), the exported
# vCards listed by khard and converted by abook, and vCards written by khard
# and abook imported. The tables are read back with python dbfread.
# Arguments: the program, the delivered tables.
set -u
bin=$1
data=$2
. "$(dirname "$0")/../support/e2e.sh"

missing=()
for tool in khard abook; do command -v $tool >/dev/null || missing+=("$tool"); done

prepare kw
cd "$work/kw" || exit 1
printf '%s\r\n' 'NAME1,NAME2,STRASSE,LKZ,PLZ,ORT,GESCHL,GEBDAT,TEL1,AN1,TEL2,MAILKZ,NOTIZ1' \
  'Müller,Jürgen,"Hauptstr. 1, Hinterhaus",D,80331,München,2,12.04.1965,089 123456,Frau Öz,0170 9876,jm@example.de,"sagt ""Hallo"""' \
  'Weiß,Éva,Am Hang 2,A,1010,Wien,1,,01 5550,,,eve@example.at,' \
  'Großbäckerei AG,,Mühlweg 3,D,10115,Berlin,3,,030 1111,,030 2222,,' > in.csv
out=$("$bin" import in.csv); rc=$?
check "CSV eingelesen: 3 gespeichert, Code 0" '[ $rc = 0 ] && grep -q "Gelesen: 3, gespeichert: 3 (davon gekürzt: 0), abgewiesen: 0" <<<"$out"'

# 1. Python's csv module reads the export as a spreadsheet would.
"$bin" export --format csv --ausgabe out.csv 2>/dev/null
check "csv (excel): Kopfzeile und Werte" '"$py" - <<PY
import csv
with open("out.csv", newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f, dialect="excel"))
assert len(rows) == 3, rows
assert list(rows[0])[:3] == ["IDNR", "NAME1", "NAME2"], list(rows[0])
m = rows[0]
assert (m["NAME1"], m["STRASSE"], m["ORT"], m["GEBDAT"], m["NOTIZ1"]) == \
    ("Müller", "Hauptstr. 1, Hinterhaus", "München", "12.04.1965", "sagt \"Hallo\""), m
assert m["ANREDE2"] == "Sehr geehrter Herr Müller,", m
assert rows[1]["NAME2"] == "Éva" and rows[2]["ANREDE1"] == "Firma", rows
PY'

"$bin" export --format vcard --ausgabe out.vcf 2>/dev/null
# Python's vobject reads every card, the note whole and the numbers typed.
check "vobject liest die Karten: Notiz ganz, Nummern mit Art" '"$py" - <<PY
import vobject
cards = list(vobject.readComponents(open("out.vcf", encoding="utf-8").read()))
assert len(cards) == 3, len(cards)
m = cards[0]
assert m.note.value == "sagt \"Hallo\"\nAnsprech Telefon1 (089 123456): Frau Öz", repr(m.note.value)
tels = sorted((t.params["TYPE"][0], t.value) for t in m.tel_list)
assert tels == [("home", "089 123456"), ("work", "0170 9876")], tels
PY'
# A directory of cards, one a file, as khard keeps them.
mkdir -p cards neu home/.config/khard
"$py" - <<'PY'
s = open("out.vcf", newline="").read()
for i, c in enumerate(s.split("BEGIN:VCARD")[1:]):
    open(f"cards/k{i}.vcf", "w", newline="").write("BEGIN:VCARD" + c)
PY
cat > home/.config/khard/khard.conf <<CONF
[addressbooks]
[[kw]]
path = $work/kw/cards
[[neu]]
path = $work/kw/neu
[general]
editor = /bin/false
merge_editor = /bin/false
CONF

if [[ " ${missing[*]} " == *" khard "* ]]; then
  echo "übersprungen: khard fehlt (Debian-Paket khard)"
else
  k() { HOME="$work/kw/home" khard "$@" 2>&1; }
  list=$(k list -a kw)
  check "khard list: die drei Namen" 'grep -q "Jürgen Müller" <<<"$list" && grep -q "Éva Weiß" <<<"$list" && grep -q "Großbäckerei AG" <<<"$list"'
  phones=$(k phone -a kw)
  check "khard phone: die Nummern" 'grep -q "089 123456" <<<"$phones" && grep -q "0170 9876" <<<"$phones" && grep -q "030 1111" <<<"$phones"'
  mails=$(k email -a kw)
  check "khard email: die Adressen" 'grep -q "jm@example.de" <<<"$mails" && grep -q "eve@example.at" <<<"$mails"'
  check "khard phone: die Art jeder Nummer" 'grep -E -q "Jürgen Müller +home +089 123456" <<<"$phones" && grep -E -q "Jürgen Müller +work +0170 9876" <<<"$phones"'
  shown=$(k show -a kw Müller)
  check "khard show: Anschrift und Ansprechpartner" 'grep -q "80331 München" <<<"$shown" && grep -q "Ansprech Telefon1 (089 123456): Frau Öz" <<<"$shown"'

  # khard writes a card of its own; it comes in with name, address, numbers.
  k new -a neu --vcard-version 3.0 -i - >/dev/null <<'YAML'
First name : Jörg
Last name  : Käfer
Phone :
    cell : 0171 2222
    home : 06221 3333
Email :
    home : jk@example.de
Address :
    home :
        Street   : Brückenstraße 7
        Code     : 69117
        City     : Heidelberg
        Country  : Deutschland
Birthday : 1970-05-06
YAML
  cat neu/*.vcf > khard.vcf 2>/dev/null
  out=$("$bin" import khard.vcf); rc=$?
  check "khard-Karte eingelesen" '[ $rc = 0 ] && grep -q "gespeichert: 1" <<<"$out"'
  check "khard-Karte: Name, Anschrift, Telefon, E-Mail, Geburtstag" '[ "$(dbf M01.DBF "[(x[\"NAME1\"].strip(), x[\"NAME2\"].strip(), x[\"STRASSE\"].strip(), x[\"PLZ\"].strip(), x[\"ORT\"].strip(), x[\"LKZ\"].strip(), sorted([x[\"TEL1\"].strip(), x[\"TEL2\"].strip()]), x[\"MAILKZ\"].strip(), str(x[\"GEBDAT\"])) for x in r if x[\"NAME1\"].startswith(\"K\")]")" = "[('"'"'Käfer'"'"', '"'"'Jörg'"'"', '"'"'Brückenstraße 7'"'"', '"'"'69117'"'"', '"'"'Heidelberg'"'"', '"'"'D'"'"', ['"'"'0171 2222'"'"', '"'"'06221 3333'"'"'], '"'"'jk@example.de'"'"', '"'"'1970-05-06'"'"')]" ]'
fi

if [[ " ${missing[*]} " == *" abook "* ]]; then
  echo "übersprungen: abook fehlt (Debian-Paket abook)"
else
  conv=$(abook --convert --informat vcard --infile out.vcf --outformat abook 2>&1); rc=$?
  check "abook wandelt die vCards: Namen, E-Mail, Telefon, Ort" '[ $rc = 0 ] && grep -q "^name=Jürgen Müller$" <<<"$conv" && grep -q "^email=jm@example.de$" <<<"$conv" && grep -q "^phone=01 5550$" <<<"$conv" && grep -q "^city=Wien$" <<<"$conv" && grep -q "^name=Großbäckerei AG$" <<<"$conv"'
  check "abook behält beide Nummern, den Ansprechpartner und die ganze Notiz" 'grep -q "^phone=089 123456$" <<<"$conv" && grep -q "^workphone=0170 9876$" <<<"$conv" && grep -qF "notes=sagt \"Hallo\"\nAnsprech Telefon1 (089 123456): Frau Öz" <<<"$conv"'
  check "abook: beide Nummern der Firma" 'f=$(sed -n "/^name=Großbäckerei AG$/,/^$/p" <<<"$conv"); grep -q "^workphone=030 1111$" <<<"$f" && grep -q "^phone=030 2222$" <<<"$f"'

  # abook writes vCards of its own book; they come in.
  cat > book.abook <<'BOOK'
[format]
program=abook
version=0.6.1

[0]
name=Renate Löwe
email=rl@example.de
address=Lindenallee 9
city=Köln
zip=50667
country=D
phone=0221 4444
mobile=0172 5555
BOOK
  abook --convert --informat abook --infile book.abook --outformat vcard --outfile abook.vcf
  out=$("$bin" import abook.vcf); rc=$?
  check "abook-Karte eingelesen" '[ $rc = 0 ] && grep -q "gespeichert: 1" <<<"$out"'
  check "abook-Karte: Name, Anschrift, Telefon" '[ "$(dbf M01.DBF "[(x[\"NAME1\"].strip(), x[\"NAME2\"].strip(), x[\"STRASSE\"].strip(), x[\"PLZ\"].strip(), x[\"ORT\"].strip(), sorted([x[\"TEL1\"].strip(), x[\"TEL2\"].strip()]), x[\"MAILKZ\"].strip()) for x in r if x[\"NAME1\"].startswith(\"L\")]")" = "[('"'"'Löwe'"'"', '"'"'Renate'"'"', '"'"'Lindenallee 9'"'"', '"'"'50667'"'"', '"'"'Köln'"'"', ['"'"'0172 5555'"'"', '"'"'0221 4444'"'"'], '"'"'rl@example.de'"'"')]" ]'
fi

finish
