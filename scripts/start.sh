#!/usr/bin/env bash
# Builds KONTAKTWART if needed and starts it in its data directory.
# Usage: scripts/start.sh [DATENVERZEICHNIS]
# The data directory (default: $KONTAKTWART_DATEN, else ~/kontaktwart-daten)
# lies outside the build tree, so a rebuild never touches the addresses. On
# first use it is filled with the delivered tables; a directory that lacks
# some of them gets the missing ones, and nothing there is ever overwritten.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run
if [ ! -x "$top/build/kontaktwart" ]; then
  echo "KONTAKTWART wird gebaut (nur beim ersten Start, etwa eine halbe Minute) …"
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build" -j"$(nproc)" --target kontaktwart delivered_tables
else
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build" -j"$(nproc)" --target kontaktwart delivered_tables >/dev/null
fi

data=${1:-${KONTAKTWART_DATEN:-$HOME/kontaktwart-daten}}
from="$top/build/data"
mkdir -p "$data"
# A table counts as present whatever the case of its name (m01.dbf is M01.DBF).
present() { [ -n "$(find "$data" -maxdepth 1 -iname "$1" -print -quit)" ]; }
copied=()
if ! present M01.DBF; then
  # The delivered index files belong to the delivered, empty address table;
  # beside a table brought from elsewhere they would only be rebuilt.
  cp -p "$from/M01.DBF" "$from"/M01?.NTX "$data/"
  copied+=(M01.DBF)
fi
for t in PARAMET AUSWERT HELP HFENSTER KOMMUN; do
  if ! present "$t.DBF"; then
    cp -p "$from/$t.DBF" "$data/"
    copied+=("$t.DBF")
  fi
done
if [ ${#copied[@]} -gt 0 ]; then
  echo "Datenverzeichnis $data: mitgelieferte Tabellen kopiert: ${copied[*]}"
  if [ -t 0 ] && [ -t 1 ]; then
    read -r -p "Weiter mit der Eingabetaste. " _ || true
  fi
fi
cd "$data"
exec "$top/build/kontaktwart"
