# Shared by the program's end-to-end scripts: a scratch directory, tmux on
# a socket of the script's own, the checks counted for the closing line,
# and an independent reader of the tables (python dbfread).
# The sourcing script sets data (the delivered tables) first.
py=/usr/bin/python3
sock=kw-$(basename "$0" .sh)-$$
work=$(mktemp -d)
fails=0
passes=0
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

ok() { passes=$((passes + 1)); echo "ok: $1"; }
bad() { fails=$((fails + 1)); echo "FEHLER: $1"; }
check() { if eval "$2"; then ok "$1"; else bad "$1"; fi; }
finish() { echo "$passes passed, $fails failed"; [ "$fails" -eq 0 ]; }

screen() { tmux -L "$sock" capture-pane -p -t kw 2>/dev/null || true; }
wait_for() {  # text, seconds
  local i
  for ((i = 0; i < ${2:-10} * 20; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
wait_file() {  # file, seconds
  local i
  for ((i = 0; i < ${2:-10} * 20; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
prepare() {  # a fresh copy of the delivered tables in $work/$1
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  cp -p "$data"/*.DBF "$work/$1/"  # file times kept: the index files check them
  cp -p "$data"/*.NTX "$work/$1/" 2>/dev/null || true
}
dbf() {  # file, python expression over the records r
  "$py" - "$1" "$2" <<'PY'
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding="cp437", char_decode_errors="strict", load=True)
r = t.records
print(eval(sys.argv[2]))
PY
}
