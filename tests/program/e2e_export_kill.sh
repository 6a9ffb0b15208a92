#!/usr/bin/env bash
# End to end: "kontaktwart export" of 200,000 addresses killed at random
# moments with SIGINT, SIGTERM, SIGHUP and SIGKILL, 32 times. After each
# kill nothing but the target lies beside it, and the target is either the
# last complete export or absent, never a part. Then the modes (an existing
# file of mode 640 keeps it, a new one gets the umask's), a file left by a
# killed export without unnamed files (named after a process that is gone)
# removed by the next export, and the tables refused as targets.
set -uo pipefail
bin=$(readlink -f "${1:?program}")
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"

n=200000
prepare d
cd "$work/d" || exit 1
"$py" - "$n" > adressen.csv <<'PY'
import sys
print("NAME1,NAME2,ORT,PLZ\r")
for i in range(int(sys.argv[1])):
    print(f"Müller{i},Jürgen,München,{80000 + i % 1000}\r")
PY
"$bin" import adressen.csv > import.txt 2>&1
check "Import von $n Adressen" "grep -q 'gespeichert: $n ' import.txt"
mkdir out
"$bin" export --format vcard --ausgabe ganz.vcf 2> /dev/null
check "vollständiger Export: $n Karten" "[ \"\$(grep -c BEGIN:VCARD ganz.vcf)\" = $n ]"

start=$(date +%s%N)
"$bin" export --format vcard --ausgabe out/a.vcf 2> /dev/null
took_ms=$((($(date +%s%N) - start) / 1000000))
echo "ein Export dauert ${took_ms} ms"
rm -f out/a.vcf

clean=0 hit=0
sigs=(INT TERM HUP KILL)
for ((i = 0; i < 32; i++)); do
  sig=${sigs[$((i % 4))]}
  "$bin" export --format vcard --ausgabe out/a.vcf 2> /dev/null &
  pid=$!
  # somewhere between the start and the end
  sleep "$("$py" -c "import random; print(random.uniform(0, ${took_ms} * 0.9 / 1000))")"
  kill -s "$sig" "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  (($? > 128)) && hit=$((hit + 1))  # ended by the signal, not done before it
  left=$(ls -A out | grep -vx a.vcf || true)
  whole=yes
  if [ -e out/a.vcf ] && ! cmp -s out/a.vcf ganz.vcf; then whole=no; fi
  if [ -z "$left" ] && [ "$whole" = yes ]; then
    clean=$((clean + 1))
  else
    bad "nach SIG$sig: übrig: '${left}', Ziel vollständig oder nicht da: $whole"
  fi
done
echo "davon vom Signal beendet: $hit"
check "32 abgebrochene Exporte (INT, TERM, HUP, KILL): nichts übrig, Ziel ganz oder alt ($clean sauber)" \
  "[ $clean = 32 ]"
check "die meisten Signale trafen den laufenden Export" "[ $hit -ge 16 ]"

# Modes: an existing file keeps its mode, a new one gets the umask's.
umask 077
"$bin" export --ausgabe out/neu.vcf 2> /dev/null
check "neue Datei mit der umask: 600" "[ \"\$(stat -c %a out/neu.vcf)\" = 600 ]"
chmod 640 out/neu.vcf
"$bin" export --ausgabe out/neu.vcf 2> /dev/null
check "vorhandene Datei behält 640" "[ \"\$(stat -c %a out/neu.vcf)\" = 640 ]"
umask 022

# A file of a killed export (as one without unnamed files leaves it) of a
# process that is gone: removed by the next export to the same target.
sh -c 'exit 0' &
dead=$!
wait "$dead"
echo halb > "out/neu.vcf.kontaktwart-$dead"
"$bin" export --ausgabe out/neu.vcf 2> /dev/null
check "Rest eines getöteten Exports vom nächsten entfernt" "[ ! -e out/neu.vcf.kontaktwart-$dead ]"

# The tables refused, by name and through a link, also in other case.
for t in M01.DBF ./PARAMET.DBF M017.NTX; do
  before=$(md5sum < "$t")
  "$bin" export --format csv --ausgabe "$t" > /dev/null 2> err.txt
  rc=$?
  check "Export auf $t abgewiesen (Status $rc)" \
    "[ $rc = 1 ] && grep -q 'ist eine Tabelle oder Indexdatei dieses Verzeichnisses' err.txt"
  check "$t unverändert" "[ \"\$(md5sum < $t)\" = '$before' ]"
done
ln -s ../d/AUSWERT.DBF out/auswahl.csv
"$bin" export --auswahl --ausgabe out/auswahl.csv > /dev/null 2>&1
check "Export über einen Link auf AUSWERT.DBF abgewiesen" "[ \$? = 1 ] && [ -L out/auswahl.csv ]"
check "die Tabellen lesen sich noch (dbfread)" \
  "[ \"\$(dbf M01.DBF 'len(r)')\" = $n ] && dbf PARAMET.DBF 'len(r)' > /dev/null"

finish
