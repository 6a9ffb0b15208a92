#!/usr/bin/env bash
# Builds KONTAKTWART if needed and starts it in its data directory.
# Usage: scripts/start.sh [DATENVERZEICHNIS]
# The data directory (default: $KONTAKTWART_DATEN, else ~/kontaktwart-daten)
# lies outside the build tree, so a rebuild never touches the addresses. On
# first use it is filled with the delivered tables.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target kontaktwart delivered_tables >/dev/null

data=${1:-${KONTAKTWART_DATEN:-$HOME/kontaktwart-daten}}
if [ ! -e "$data/M01.DBF" ]; then
  mkdir -p "$data"
  cp -np "$top/build/data/"*.DBF "$top/build/data/"*.NTX "$data/"
  echo "Datenverzeichnis angelegt: $data"
fi
cd "$data"
exec "$top/build/kontaktwart"
