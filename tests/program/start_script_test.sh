#!/usr/bin/env bash
# scripts/start.sh fills a new data directory with the delivered tables and
# completes one that holds only an address table of its own, never
# overwriting what is there. Usage: start_script_test.sh SOURCE_DIR
set -euo pipefail
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A fresh directory: every delivered table and the seven index files.
out=$("$top/scripts/start.sh" "$work/neu" </dev/null 2>&1 || true)
for f in M01.DBF AUSWERT.DBF PARAMET.DBF HELP.DBF HFENSTER.DBF KOMMUN.DBF M01{1,2,3,4,5,6,7}.NTX; do
  [ -f "$work/neu/$f" ] || fail "fresh directory lacks $f"
done
grep -q "Datenverzeichnis $work/neu: mitgelieferte Tabellen kopiert" <<<"$out" || fail "no notice: $out"

# Only a user's own address table (lower-case name, other contents): the five
# text tables are added, the table and its missing indexes are left alone.
mkdir "$work/eigen"
printf 'not the delivered table' >"$work/eigen/m01.dbf"
printf 'keep' >"$work/eigen/KOMMUN.DBF"
"$top/scripts/start.sh" "$work/eigen" </dev/null >/dev/null 2>&1 || true
for f in AUSWERT.DBF PARAMET.DBF HELP.DBF HFENSTER.DBF; do
  [ -f "$work/eigen/$f" ] || fail "completed directory lacks $f"
done
[ "$(cat "$work/eigen/m01.dbf")" = "not the delivered table" ] || fail "own table overwritten"
[ "$(cat "$work/eigen/KOMMUN.DBF")" = "keep" ] || fail "existing KOMMUN.DBF overwritten"
[ ! -e "$work/eigen/M01.DBF" ] || fail "a second address table was copied"
ls "$work/eigen" | grep -qi '\.ntx$' && fail "index files copied beside an own table"
echo "start.sh: fresh and completed directories as expected"
