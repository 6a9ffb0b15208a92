#!/usr/bin/env bash
# End to end: the program killed with SIGKILL in the middle of long work on
# 100,000 addresses (a tenth of them marked deleted), then started again.
# 1. The re-sort, killed while the packed table is being written and again
#    just after it replaced the old one: the address table is the old or the
#    new one, never a mix, every live address is in it, each index file
#    agrees with it and the counters saved at the end match the table.
# 2. The selection, killed while it copies hits: AUSWERT.DBF stays a table
#    that python dbfread reads whole, M01.DBF is untouched.
set -uo pipefail
bin=$(readlink -f "${1:?program}")
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"

n=100000          # addresses besides the reserved record
deleted=$((n / 10))

keys() { press "$@" || echo "(keine Antwort auf $*)"; }
# The program itself is the pane's process, so that its id can be killed.
launch() {  # directory under $work; notices of rebuilt indexes are answered
  tmux -L "$sock" kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock=$sock_base-$runs
  tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
    "cd '$work/$1' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 exec '$bin'"
  notices=""
  local i
  for ((i = 0; i < 600; i++)); do
    shows "H A U P T M E N U E" && return 0
    if shows "neu aufgebaut"; then
      notices+=$(screen | grep -F -m1 "Indexdatei" | sed 's/[║ ]\+/ /g')
      keys Enter
    fi
    sleep 0.05
  done
  bad "Hauptmenü erscheint nicht ($1)"
  screen | sed 's/^/  | /'
  return 1
}
# Like poll, but without a pause: the moments to kill in are short.
poll_busy() {  # seconds, command...
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do "$@" && return 0; done
  return 1
}
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
program_pid() { tmux -L "$sock" display-message -p -t kw '#{pane_pid}'; }
gone() { ! tmux -L "$sock" has-session -t kw 2>/dev/null; }
kill_program() {  # description
  kill -KILL "$(program_pid)"
  poll 10 gone && ok "$1: Programm mit SIGKILL beendet" || bad "$1: Programm lebt nach SIGKILL"
}
quit() {  # "Programmende" from the main menu
  press_times 7 Down
  send Enter
  poll 10 gone && ok "$1: Programmende" || bad "$1: Programm endet nicht"
}

# The tables: the delivered set, M01.DBF with $n addresses written byte by
# byte in the delivered layout (every tenth marked deleted, no index files),
# PARAMET.DBF with the matching counters.
prepare base
rm -f "$work/base/"*.NTX
"$py" - "$(dirname "$0")/../support" "$data/M01.DBF" "$work/base/M01.DBF" "$work/base/PARAMET.DBF" "$n" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from many_addresses import write_addresses
n = int(sys.argv[5])
towns = ["Berlin", "München", "Hamburg", "Köln", "Graz"]
write_addresses(*sys.argv[2:5], [
    (i % 10 == 0, dict(IDNR="%06d" % i, NAME1="Name%06d" % (i * 7919 % n), NAME2="Vor%d" % i,
                       STRASSE="Weg %d" % i, LKZ="D", PLZ="%05d" % (i % 99999), ORT=towns[i % 5]))
    for i in range(1, n + 1)], n // 10, n)
PY
# the index files built once, so that every run starts from a complete set
launch base && quit "Aufbau"
check "Indexdateien gebaut" '[ -s "$work/base/M011.NTX" ] && [ -s "$work/base/M017.NTX" ]'

# Old or new table, never a mix: either all $n+1 records with the deleted
# ones still marked, or the live ones alone; the live numbers are exactly
# those written, each once.
table_whole() {  # directory
  "$py" - "$1/M01.DBF" "$n" <<'PY'
import os, struct, sys
from dbfread import DBF
path, n = sys.argv[1], int(sys.argv[2])
data = open(path, "rb").read(32)
count, hlen, rlen = struct.unpack("<IHH", data[4:12])
size = os.path.getsize(path)
assert size in (hlen + count * rlen, hlen + count * rlen + 1), "Dateigröße %d passt nicht" % size
# raw values: the file structure is what is checked here, and it is read in
# a fraction of the time
t = DBF(path, raw=True, load=True)
live = sorted(r["IDNR"].decode("ascii") for r in t.records)
want = ["%06d" % i for i in range(n + 1) if i == 0 or i % 10]
assert live == want, "lebende Adressen: %d statt %d" % (len(live), len(want))
gone = len(t.deleted)
assert gone in (0, n // 10), "%d gelöschte Sätze" % gone
assert count == len(live) + gone
assert [r["NAME2"].rstrip() for r in t.records if r["IDNR"] == b"012345"] == [b"Vor12345"]
print("alt" if gone else "neu")
PY
}
# Each index file names every record of the table once, under its own key.
indexes_whole() {  # directory
  local i field
  for i in 1 2 3 4 5 6 7; do
    field=$(echo IDNR NAME1 NAME2 STRASSE LKZ PLZ ORT | cut -d' ' -f$i)
    perl -MXBase::Index -e '
      my $x = XBase::Index->new($ARGV[0], type => "C") or die XBase::Index->errstr;
      $x->prepare_select;
      while (my ($k, $r) = $x->fetch) { $k =~ s/ +$//; print "$r\t$k\n" }' "$1/M01$i.NTX" |
      "$py" -c '
import struct, sys
path, field = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
count, hlen, rlen = struct.unpack("<IHH", data[4:12])
off, pos = 1, 32
while data[pos] != 0x0D:
    name, w = data[pos:pos + 11].split(b"\0")[0].decode(), data[pos + 16]
    if name == field: break
    off += w
    pos += 32
want = sorted((k + 1, data[hlen + k * rlen + off:hlen + k * rlen + off + w].decode("cp437").rstrip())
              for k in range(count))
got = sorted((int(r), k) for r, k in (l.rstrip("\n").split("\t") for l in sys.stdin.buffer.read().decode("cp437").splitlines()))
sys.exit(0 if got == want else 1)' "$1/M01.DBF" "$field" || { echo "M01$i.NTX ($field) passt nicht"; return 1; }
  done
}
counters() {  # directory: NR1 the deleted records, NR2 the last number
  dbf "$1/PARAMET.DBF" 'r[0]["NR1"], r[0]["NR2"]'
}

state=$(table_whole "$work/base") && ok "Adresstabelle mit $n Adressen geschrieben" ||
  bad "Adresstabelle: $state"

# ---------------------------------------------------------------------------
# 1. The re-sort killed twice: while the packed table is written, and just
#    after it has replaced the old one (indexes and counters not yet done).
resort_killed() {  # run name, point: "schreibt" or "ersetzt"
  local run=$1 point=$2 ino
  rm -rf "${work:?}/$run"
  cp -a "$work/base" "$work/$run"
  launch "$run" || return 0
  ino=$(stat -c %i "$work/$run/M01.DBF")
  press_times 5 Down
  keys -t "Alle Adressen werden neu sortiert." Enter
  send x  # "Start mit beliebiger Taste"
  if [ "$point" = schreibt ]; then
    # half the packed table written
    poll_busy 20 eval '[ "$(size_of "$work/$run/M01.DBF.NEU")" -gt 30000000 ]' ||
      bad "$run: keine halb geschriebene neue Tabelle gesehen"
  else
    poll_busy 20 eval '[ "$(stat -c %i "$work/$run/M01.DBF")" != "$ino" ]' ||
      bad "$run: die Tabelle wurde nicht ersetzt"
  fi
  kill_program "$run ($point)"
  local state
  state=$(table_whole "$work/$run") && ok "$run: M01.DBF nach dem Abbruch ganz ($state)" ||
    bad "$run: M01.DBF nach dem Abbruch: $state"
  launch "$run" || return 0
  echo "($run: beim Neustart ${notices:-kein Hinweis})"
  quit "$run"
  state=$(table_whole "$work/$run") && ok "$run: M01.DBF nach dem Neustart ganz ($state)" ||
    bad "$run: M01.DBF nach dem Neustart: $state"
  indexes_whole "$work/$run" && ok "$run: jede Indexdatei stimmt mit der Tabelle überein" ||
    bad "$run: Indexdateien nach dem Neustart"
  local want="($deleted, $n)"
  [ "$state" = neu ] && want="(0, $n)"
  local got
  got=$(counters "$work/$run")
  [ "$got" = "$want" ] && ok "$run: Zähler $got passen zur Tabelle ($state)" ||
    bad "$run: Zähler $got, erwartet $want"
  check "$run: keine halbe Tabelle liegt herum" '[ ! -e "$work/$run/M01.DBF.NEU" ]'
}
resort_killed pack schreibt
resort_killed swap ersetzt

# ---------------------------------------------------------------------------
# 2. The selection (land code D: every address a hit) killed while it copies.
rm -rf "${work:?}/sel"
cp -a "$work/base" "$work/sel"
before=$(md5sum <"$work/sel/M01.DBF")
empty=$(size_of "$work/sel/AUSWERT.DBF")
reclen=$("$py" -c 'import struct,sys; print(struct.unpack_from("<H", open(sys.argv[1], "rb").read(12), 10)[0])' "$work/sel/AUSWERT.DBF")
if launch sel; then
  keys Down
  keys Enter
  wait_for "Geburtsdatum  [ ]" 10 || bad "Suchmaske erscheint nicht"
  keys F4
  keys D
  keys PageDown
  send F3
  poll_busy 20 eval '[ "$(size_of "$work/sel/AUSWERT.DBF")" -gt $((empty + 1000000)) ]' ||
    bad "sel: AUSWERT.DBF wächst nicht"
  kill_program "sel"
  check "sel: die Suche war beim Abbruch nicht fertig" \
    '[ "$(size_of "$work/sel/AUSWERT.DBF")" -lt $((empty + (n - deleted + 1) * reclen)) ]'
  launch sel && quit "sel"
fi
got=$("$py" - "$work/sel/AUSWERT.DBF" "$work/sel/M01.DBF" <<'PY'
import os, struct, sys
from dbfread import DBF
path = sys.argv[1]
count, hlen, rlen = struct.unpack("<IHH", open(path, "rb").read(12)[4:12])
size = os.path.getsize(path)
# a batch of hits the kill cut off may stand past the counted records: it was
# never counted, readers stop at the count and the next append writes over it
assert size >= hlen + count * rlen, "Dateigröße %d, Kopf %d Sätze" % (size, count)
t = DBF(path, raw=True, load=True)
names = {r["IDNR"]: r["NAME1"] for r in DBF(sys.argv[2], raw=True)}
assert all(names.get(r["IDNR"]) == r["NAME1"] for r in t.records), "Treffer ohne Adresse"
print(len(t.records))
PY
) && ok "sel: AUSWERT.DBF liest dbfread ganz ($got Treffer bis zum Abbruch)" || bad "sel: AUSWERT.DBF: $got"
check "sel: M01.DBF unverändert" '[ "$(md5sum <"$work/sel/M01.DBF")" = "$before" ]'
finish
