#!/usr/bin/env bash
# kontaktwart sync beside vdirsyncer on the same Radicale (127.0.0.1, its
# own port), each with an address book of its own, doing the same work in
# the same rounds: a first sync of N addresses, a sync with nothing
# changed, and one with 10 changes on each side (10 telephone numbers
# changed in the table or the folder, 10 cards changed on the server).
# Prints the times, their ratio, the sync's peak memory and the requests
# each client sent (from Radicale's log); asserts nothing.
#
#   bench/sync_bench.sh PROGRAM [N] [runter|hoch]
#     PROGRAM  build/kontaktwart (build/data beside it)
#     N        addresses, default 10000
#     runter   the first sync takes N cards from the server into an empty
#              table and an empty folder (the default); the cards, made by
#              the program's export, are put into Radicale's folder first
#     hoch     the first sync puts N addresses of the table and N cards of
#              the folder onto an empty server
#
# Radicale runs with its storage's fsync off (_filesystem_fsync = False, an
# option Radicale takes only from its caller), the same for both clients;
# RADICALE_FSYNC=1 keeps Radicale's default. Radicale's PUT of a new card
# reads every card of the address book (its check of the UID), so "hoch"
# grows with the square of N on the server's side, for both clients.
set -euo pipefail
prog=$(realpath "$1")
n=${2:-10000}
first=${3:-runter}
data=$(dirname "$prog")/data
py=/usr/bin/python3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT

port=$($py -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work"/store/collection-root/anna/{kw,vd} "$work"/tables "$work"/gen "$work"/folder "$work"/status
for b in kw vd; do echo '{"tag": "VADDRESSBOOK"}' > "$work/store/collection-root/anna/$b/.Radicale.props"; done
echo 'anna:geheim' > "$work/users"
cat > "$work/radicale.conf" <<EOF
[server]
hosts = 127.0.0.1:$port
[auth]
type = htpasswd
htpasswd_filename = $work/users
htpasswd_encryption = plain
[storage]
filesystem_folder = $work/store
[logging]
level = info
EOF

cp "$data"/*.DBF "$data"/*.NTX "$work/tables/"
cp "$data"/*.DBF "$data"/*.NTX "$work/gen/"
$py - "$n" > "$work/in.csv" <<'PY'
import sys
n = int(sys.argv[1])
print("NAME1,NAME2,STRASSE,LKZ,PLZ,ORT,GESCHL,TEL1,MAILKZ", end="\r\n")
for i in range(1, n + 1):
    print(f"Name{i},Vorname{i},Weg {i},D,{10000 + i % 90000},Stadt{i % 97},{1 + i % 2},0{300000 + i},p{i}@example.de", end="\r\n")
PY
(cd "$work/gen" && "$prog" import "$work/in.csv" >/dev/null)
(cd "$work/gen" && "$prog" export --format vcard --ausgabe "$work/all.vcf" 2>/dev/null)
# the cards one a file: into the folder (hoch) or into both address books
# on the server (runter)
if [ "$first" = hoch ]; then
  cp "$work"/gen/*.DBF "$work"/gen/*.NTX "$work/tables/"
  dests=("$work/folder")
else
  dests=("$work/store/collection-root/anna/kw" "$work/store/collection-root/anna/vd")
fi
$py - "$work/all.vcf" "${dests[@]}" <<'PY'
import sys
s = open(sys.argv[1], newline="").read()
for i, c in enumerate(s.split("BEGIN:VCARD")[1:]):
    for d in sys.argv[2:]:
        open(f"{d}/k{i}.vcf", "w", newline="").write("BEGIN:VCARD" + c)
PY

$py - "$work/radicale.conf" "${RADICALE_FSYNC:-0}" >"$work/radicale.log" 2>&1 <<'PY' &
import sys, radicale.config, radicale.log, radicale.server
radicale.log.setup()
c = radicale.config.load([(sys.argv[1], False)])
if sys.argv[2] != "1":
    c.update({"storage": {"_filesystem_fsync": "False"}}, "bench", privileged=True)
radicale.log.set_level(c.get("logging", "level"))
radicale.server.serve(c)
PY
pid=$!
for i in $(seq 100); do $py -c "import socket; socket.create_connection(('127.0.0.1',$port))" 2>/dev/null && break; sleep 0.1; done
# Radicale's cache of the cards put into its folder made before anything is timed
for b in kw vd; do
  curl -s -o /dev/null -u anna:geheim -X PROPFIND -H 'Depth: 1' "http://127.0.0.1:$port/anna/$b/"
done

cat > "$work/vd.conf" <<EOF
[general]
status_path = "$work/status/"
[pair b]
a = "local"
b = "remote"
collections = null
[storage local]
type = "filesystem"
path = "$work/folder/"
fileext = ".vcf"
[storage remote]
type = "carddav"
url = "http://127.0.0.1:$port/anna/vd/"
username = "anna"
password = "geheim"
EOF
vdirsyncer -c "$work/vd.conf" discover b >/dev/null 2>&1 < <(yes) || true
printf 'geheim\n' > "$work/pw"
chmod 600 "$work/pw"
export KONTAKTWART_CARDDAV=http://127.0.0.1:$port/anna/kw/ KONTAKTWART_CARDDAV_BENUTZER=anna \
  KONTAKTWART_CARDDAV_PASSWORTDATEI=$work/pw
printf 'machine 127.0.0.1 login anna password geheim\n' > "$work/netrc"

# the requests a client sent to its address book in its last run, by
# method, from Radicale's log
requests() {  # address book, log line to start from
  tail -n +"$2" "$work/radicale.log" | grep -o "\] [A-Z]* request for '/anna/$1/" |
    awk '{print $2}' | sort | uniq -c | awk '{printf "%s %s  ", $2, $1}'
}
kw_run() {  # prints seconds and peak KB
  from=$(($(wc -l <"$work/radicale.log") + 1))
  /usr/bin/time -f '%e %M' -o "$work/t" "$prog" sync --verzeichnis "$work/tables" >"$work/kw.out" 2>&1 ||
    { cat "$work/kw.out" >&2; exit 1; }
  requests kw "$from" >"$work/kw.req"
  cat "$work/t"
}
vd_run() {
  from=$(($(wc -l <"$work/radicale.log") + 1))
  /usr/bin/time -f '%e %M' -o "$work/t" vdirsyncer -c "$work/vd.conf" sync >"$work/vd.out" 2>&1 ||
    { tail -5 "$work/vd.out" >&2; exit 1; }
  requests vd "$from" >"$work/vd.req"
  cat "$work/t"
}
# 10 changes on the server: cards of each address book fetched, a number
# changed, put back (If-Match)
server_changes() {  # address book
  $py - "$port" "$1" "$work/netrc" <<'PY'
import sys, urllib.request, re, base64
port, book = sys.argv[1], sys.argv[2]
auth = "Basic " + base64.b64encode(b"anna:geheim").decode()
def req(method, url, body=None, headers={}):
    r = urllib.request.Request(url, data=body, method=method, headers=dict(headers, Authorization=auth))
    return urllib.request.urlopen(r)
base = f"http://127.0.0.1:{port}/anna/{book}/"
body = req("PROPFIND", base, b'<d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>',
           {"Depth": "1"}).read().decode()
hrefs = [h for h in re.findall(r"<href>([^<]+\.vcf)</href>", body)][:10]
for h in hrefs:
    r = req("GET", f"http://127.0.0.1:{port}{h}")
    card = r.read().decode()
    card = re.sub(r"(\r\nTEL[^:\r]*:)([^\r]+)", r"\1 0800 SERVER", card, count=1)
    req("PUT", f"http://127.0.0.1:{port}{h}", card.encode(),
        {"Content-Type": "text/vcard", "If-Match": r.headers["ETag"]})
PY
}
# 10 changes on the other side: the table's TEL1 (no index file holds it)
# written in place, the folder's cards edited
table_changes() {
  $py - "$work/tables/M01.DBF" <<'PY'
import sys, struct
f = open(sys.argv[1], "r+b")
h = f.read(32)
count, hlen, rlen = struct.unpack("<IHH", h[4:12])
off, at = 1, None
f.seek(32)
while True:
    d = f.read(32)
    if d[0] == 0x0D: break
    name = d[:11].split(b"\0")[0].decode()
    if name == "TEL1": at = off
    off += d[16]
for i in range(count - 10, count):
    f.seek(hlen + i * rlen + at)
    f.write(b"0800 TABELLE".ljust(30))
PY
}
folder_changes() {
  ls "$work/folder" | tail -10 | while read -r f; do
    sed -i 's/^\(TEL[^:]*:\).*$/\10800 ORDNER\r/' "$work/folder/$f"
  done
}

echo "sync of $n addresses (first sync: $first), kontaktwart sync beside vdirsyncer (same Radicale, same work):"
printf '%-28s %12s %12s %8s %14s\n' "" "kontaktwart" "vdirsyncer" "ratio" "kw peak MB"
row() {  # label, kw "s KB", vd "s KB"
  read -r ks km <<<"$2"
  read -r vs _ <<<"$3"
  printf '%-28s %11.2fs %11.2fs %8.2f %14.1f\n' "$1" "$ks" "$vs" "$($py -c "print($ks/$vs if $vs else 0)")" \
    "$($py -c "print($km/1024)")"
  printf '    requests  kontaktwart: %s\n              vdirsyncer:  %s\n' "$(cat "$work/kw.req")" "$(cat "$work/vd.req")"
}
k=$(kw_run)
v=$(vd_run)
row "first sync ($first)" "$k" "$v"
k=$(kw_run)
v=$(vd_run)
row "nothing changed" "$k" "$v"
server_changes kw
table_changes
server_changes vd
folder_changes
k=$(kw_run)
v=$(vd_run)
row "10 changes on each side" "$k" "$v"
grep -c . "$work/kw.out" | xargs echo "lines in the last listing:"
