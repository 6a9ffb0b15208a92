#!/usr/bin/env bash
# End to end: 50 kills with SIGKILL at random moments of mixed work on one
# data directory, each followed by the next start and "Programmende":
# typing a new address, deleting one, a selection, an import and an export
# (the last two as the subcommands). After each kill python dbfread reads
# the tables as they are: every record whole, no live address without a
# number, no number twice, the counter at or past the highest number, and
# every address that was there after the last clean end (and every address
# of an import that had ended) still there. After the next start and its
# "Programmende" Perl XBase reads every index file: each holds every live
# record with its key, and no entry the table has not.
# KW_KILL_SEED repeats a run; KW_KILLS sets the number of kills.
set -uo pipefail
bin=$(readlink -f "${1:?program}")
data=${2:?delivered tables}
. "$(dirname "$0")/../support/e2e.sh"

seed=${KW_KILL_SEED:-19}
kills=${KW_KILLS:-50}
n=300  # addresses at the start, besides the reserved record
RANDOM=$seed
echo "(Startwert $seed, $kills Abbrüche)"

keys() { press "$@" || echo "(keine Antwort auf $*)"; }
# The program itself is the pane's process, so that its id can be killed.
# Every notice of the start (index files rebuilt, the rest of a killed
# write moved aside) is answered.
launch() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock=$sock_base-$runs
  tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
    "cd '$work/d' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 KONTAKTWART_ESC_WARTEN=100 exec '$bin'"
  local i
  pid=""
  for ((i = 0; i < 400; i++)); do
    if shows "H A U P T M E N U E" && ! shows "Weiter mit beliebiger Taste"; then
      pid=$(tmux -L "$sock" display-message -p -t kw '#{pane_pid}' 2>/dev/null)
      return 0
    fi
    shows "Weiter mit beliebiger Taste" && send Enter && sleep 0.1
    sleep 0.05
  done
  bad "Hauptmenü erscheint nicht"
  screen | sed 's/^/  | /'
  return 1
}
gone() { ! tmux -L "$sock" has-session -t kw 2>/dev/null; }
kill_program() {  # the program launched last, at once
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  poll 10 gone || bad "Programm lebt nach SIGKILL"
}
quit() {  # "Programmende" from the main menu
  press_times 7 Down
  send Enter
  poll 10 gone || { bad "Programm endet nicht"; screen | sed 's/^/  | /'; }
}
pause_ms() { sleep "$(printf '0.%03d' "$1")"; }
# A random delay, kept in delay: up to $1 milliseconds (at most 999), or,
# for a subcommand whose length is learnt (est), up to half as long again
# as it took: so that the kills fall inside the work, wherever it is. The
# program's work is killed within a few dozen milliseconds of its last key.
pause_random() {  # milliseconds, or the kind of work
  local most=$1
  [ -n "${est[$1]:-}" ] && most=$((est[$1] * 3 / 2 + 1))
  ((most > 999)) && most=999
  delay=$((RANDOM % most))
  pause_ms "$delay"
}
# The work was done before the kill: it takes less than delay; else more.
learn() {  # kind, done (1) or not
  if [ "$2" = 1 ]; then
    est[$1]=$((delay * 4 / 5 + 1))
  elif ((delay >= est[$1])); then
    est[$1]=$((delay * 5 / 4 + 1))
  fi
}
declare -A est=([importing]=400 [exporting]=60)

# The tables: the delivered set, M01.DBF with $n addresses written byte by
# byte (no index files: the first start builds them), PARAMET.DBF with the
# counter at the highest number.
prepare d
rm -f "$work/d/"*.NTX
"$py" - "$(dirname "$0")/../support" "$data/M01.DBF" "$work/d/M01.DBF" "$work/d/PARAMET.DBF" "$n" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from many_addresses import write_addresses
n = int(sys.argv[5])
write_addresses(*sys.argv[2:5], [
    (False, dict(IDNR="%06d" % i, NAME1="Alt%04d" % i, NAME2="Vor%d" % i, LKZ="D",
                 PLZ="%05d" % (10000 + i), ORT="Ort%d" % (i % 17)))
    for i in range(1, n + 1)], 0, n)
PY
# An import file of 2050 addresses, past the first batch of 2000: a kill
# may come inside the batch written through the index files or inside the
# one written without them.
import_file() {  # iteration
  "$py" - "$work/import.csv" "$1" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as f:
    f.write("NAME1,NAME2,ORT,GESCHL,LKZ\r\n")
    for i in range(1, 2051):
        f.write("I%sx%04d,Vor%d,Ort%d,%d,D\r\n" % (sys.argv[2], i, i, i, 1 + i % 2))
PY
}

# After a kill: the tables as python dbfread reads them. ledger: the live
# addresses after the last clean end ("NUMMER NAME" a line), one of which
# (spared) the work may have deleted; imported: the import had ended, its
# addresses must all be there. Prints what is wrong, nothing when sound.
after_kill() {  # spared imported (the import's iteration, or 0)
  "$py" - "$work/d" "$work/ledger" "$1" "$2" <<'PY'
import os, struct, sys
from dbfread import DBF
d, ledger, spared, imported = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
bad = []
def whole(path):
    # record after record as dbfread walks them, to the end byte or the end
    b = open(path, "rb").read()
    hlen, rlen = struct.unpack_from("<HH", b, 8)
    at = hlen
    while at < len(b) and b[at] != 0x1A:
        if b[at:at + 1] in (b" ", b"*") and at + rlen > len(b):
            bad.append("%s: ein halber Satz am Ende (%d Bytes)" % (os.path.basename(path), len(b) - at))
        at += rlen
for name in ("M01.DBF", "AUSWERT.DBF"):
    whole(os.path.join(d, name))
t = DBF(os.path.join(d, "M01.DBF"), encoding="cp437", load=True)
numbers, highest = {}, 0
for r in list(t.records) + list(t.deleted):
    nr = r["IDNR"]
    if nr.isdigit() and len(nr) == 6:
        highest = max(highest, int(nr))
        numbers[nr] = numbers.get(nr, 0) + 1
for r in t.records:
    if not (r["IDNR"].isdigit() and len(r["IDNR"]) == 6):
        bad.append("lebende Adresse ohne Nummer: %r %r" % (r["IDNR"], r["NAME1"]))
twice = [nr for nr, k in numbers.items() if k > 1]
if twice:
    bad.append("Nummern doppelt: %s" % twice[:5])
p = DBF(os.path.join(d, "PARAMET.DBF"), load=True).records
nr2 = int(p[0]["NR2"] or 0) if p else -1
if nr2 < highest:
    bad.append("Zähler NR2 %d hinter der höchsten Nummer %d" % (nr2, highest))
live = {(r["IDNR"], r["NAME1"]) for r in t.records}
for line in open(ledger, encoding="utf-8"):
    nr, name = line.rstrip("\n").split(" ", 1)
    if (nr, name) not in live and nr != spared:
        bad.append("verloren: %s %s" % (nr, name))
if imported != "0":
    names = {r["NAME1"] for r in t.records}
    lost = [i for i in range(1, 2051) if "I%sx%04d" % (imported, i) not in names]
    if lost:
        bad.append("%d Adressen des beendeten Imports fehlen" % len(lost))
s = DBF(os.path.join(d, "AUSWERT.DBF"), encoding="cp437", load=True)
every = {(r["IDNR"], r["NAME1"]) for r in list(t.records) + list(t.deleted)}
strays = [r["IDNR"] for r in s.records if (r["IDNR"], r["NAME1"]) not in every]
if strays:
    bad.append("Treffer in AUSWERT.DBF ohne Adresse: %s" % strays[:5])
print("\n".join(bad))
PY
}
# After the next start and "Programmende": every index file as Perl XBase
# reads it holds each live record with its key and nothing the table has
# not (records marked deleted may stay in it), each once; the ledger
# becomes the live addresses. Prints what is wrong.
after_end() {
  local i
  for i in 1 2 3 4 5 6 7; do
    perl -MXBase::Index -e '
      my $x = XBase::Index->new($ARGV[0], type => "C") or die XBase::Index->errstr;
      $x->prepare_select;
      while (my ($k, $r) = $x->fetch) { $k =~ s/ +$//; print "$ARGV[1]\t$r\t$k\n" }' \
      "$work/d/M01$i.NTX" "$i" || echo "$i	-1	(nicht lesbar)"
  done >"$work/entries"
  "$py" - "$work/d" "$work/entries" "$work/ledger" <<'PY'
import os, struct, sys
from dbfread import DBF
d, entries, ledger = sys.argv[1], sys.argv[2], sys.argv[3]
keys = ["IDNR", "NAME1", "NAME2", "STRASSE", "LKZ", "PLZ", "ORT"]
path = os.path.join(d, "M01.DBF")
b = open(path, "rb").read()
count, hlen, rlen = struct.unpack_from("<IHH", b, 4)
off, pos, place = 1, 32, {}
while b[pos] != 0x0D:
    name, w = b[pos:pos + 11].split(b"\0")[0].decode(), b[pos + 16]
    place[name] = (off, w)
    off += w
    pos += 32
bad = []
got = {i: [] for i in range(1, 8)}
for line in open(entries, "rb").read().decode("cp437").splitlines():
    i, r, k = line.split("\t", 2)
    got[int(i)].append((int(r), k))
for i, field in enumerate(keys, 1):
    o, w = place[field]
    every, live = set(), set()
    for n in range(count):
        at = hlen + n * rlen
        pair = (n + 1, b[at + o:at + o + w].decode("cp437").rstrip())
        every.add(pair)
        if b[at:at + 1] != b"*":
            live.add(pair)
    have = got[i]
    if len(set(have)) != len(have):
        bad.append("M01%d.NTX: Einträge doppelt" % i)
    if not live <= set(have):
        bad.append("M01%d.NTX: %d lebende Sätze fehlen" % (i, len(live - set(have))))
    if not set(have) <= every:
        bad.append("M01%d.NTX: %d Einträge, die die Tabelle nicht hat" % (i, len(set(have) - every)))
t = DBF(path, encoding="cp437", load=True)
with open(ledger, "w", encoding="utf-8") as f:
    for r in t.records:
        f.write("%s %s\n" % (r["IDNR"], r["NAME1"]))
print("\n".join(bad))
PY
}

# The kinds of work, each brought to the point where it writes and then
# killed after a random moment.
typing() {  # iteration
  keys Enter
  wait_for "A N S C H R I F T" 5 || bad "Maske 1 erscheint nicht"
  send Enter
  send -l "Kill$1"
  send Enter
  wait_for "Der Suchbegriff wurde nicht gefunden." 5 || bad "Meldung 3 erscheint nicht"
  # the new address, its first name and salutation key, the masks passed
  send F10 Enter
  send -l "Vorname"
  send Enter
  send -l "1"
  local f
  for f in "Weg $1" D 12345 Teststadt; do send -l "$f" && send Enter; done
  send F6 F6 F6
  pause_random 80
}
deleting() {  # the number to delete
  keys Enter
  wait_for "A N S C H R I F T" 5 || bad "Maske 1 erscheint nicht"
  send -l "$1"
  send Enter F5
  wait_for "Soll die angezeigte Adresse gelöscht" 5 || bad "Meldung 2 erscheint nicht"
  send F10
  pause_random 30
}
selecting() {
  keys Down
  keys Enter
  wait_for "Geburtsdatum  [ ]" 5 || bad "Suchmaske erscheint nicht"
  keys F4
  keys D
  keys PageDown
  send F3
  pause_random 40
}

declare -A tried clean
kinds=(typing deleting selecting importing exporting)
echo >"$work/ledger"
launch && quit
out=$(after_end)
[ -z "$out" ] && ok "Start: Indexdateien gebaut, Perl XBase liest sie" || bad "Start: $out"

for ((k = 1; k <= kills; k++)); do
  kind=${kinds[$((RANDOM % ${#kinds[@]}))]}
  tried[$kind]=$((${tried[$kind]:-0} + 1))
  spared=none
  imported=0
  fails_before=$fails
  case $kind in
    importing | exporting)
      if [ "$kind" = importing ]; then
        import_file "$k"
        (cd "$work/d" && exec "$bin" import "$work/import.csv" >"$work/import.out" 2>&1) &
      else
        (cd "$work/d" && exec "$bin" export --format csv --ausgabe "$work/export.csv" \
          >/dev/null 2>&1) &
      fi
      job=$!
      pause_random "$kind"
      if kill -0 "$job" 2>/dev/null; then
        kill -KILL "$job" 2>/dev/null
        wait "$job" 2>/dev/null
        state="mitten darin"
        learn "$kind" 0
      else
        wait "$job"
        [ "$kind" = importing ] && [ "$?" -eq 0 ] && imported=$k
        state="schon fertig"
        learn "$kind" 1
      fi
      ;;
    *)
      launch || continue
      case $kind in
        typing) typing "$k" ;;
        deleting)
          spared=$(grep -v '^000000 ' "$work/ledger" | shuf -n 1 --random-source=<(yes "$k") |
            cut -d' ' -f1)
          deleting "$spared"
          ;;
        selecting) selecting ;;
      esac
      kill_program
      state="im Programm"
      ;;
  esac
  echo "($k: $kind, Abbruch nach $delay ms, $state)"
  out=$(after_kill "$spared" "$imported")
  [ -z "$out" ] || bad "Abbruch $k ($kind): $out"
  launch && quit
  out=$(after_end)
  [ -z "$out" ] || bad "Abbruch $k ($kind), nach Neustart und Programmende: $out"
  [ "$fails" -eq "$fails_before" ] && clean[$kind]=$((${clean[$kind]:-0} + 1))
done

echo "Abbrüche je Art der Arbeit:"
printf '  %-10s %6s %6s\n' Arbeit versucht sauber
total=0
for kind in "${kinds[@]}"; do
  printf '  %-10s %6d %6d\n' "$kind" "${tried[$kind]:-0}" "${clean[$kind]:-0}"
  total=$((total + ${tried[$kind]:-0}))
done
check "$kills Abbrüche versucht" '[ "$total" -eq "$kills" ]'
finish
