#!/usr/bin/env bash
# First start of the real program on a large address table without index
# files, to the main menu, beside dd of the same table (bs=4M, fsync), in
# rounds that alternate, the table synced and in the page cache before each.
# The time the notice of the rebuilt index files waits for its key is left
# out: from the start to the notice, plus from the key to the main menu.
# The screen is read through tmux every 5 ms. Prints figures; asserts nothing.
#
#   bench/first_start.sh PROGRAM TABLE [ROUNDS]
#     PROGRAM  build/kontaktwart
#     TABLE    an M01.DBF (table_bench leaves one of 1,000,000 addresses in
#              its work directory)
set -euo pipefail
prog=$(realpath "$1")
table=$(realpath "$2")
rounds=${3:-5}
data=$(dirname "$prog")/data
work=$(mktemp -d)
sock=kw-first-start-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

now() { date +%s.%N; }
shows() { tmux -L "$sock" capture-pane -p -t kw 2>/dev/null | grep -qF -- "$1"; }
wait_for() {  # text: polls every 5 ms, 120 s at most
  local i
  for ((i = 0; i < 24000; i++)); do
    shows "$1" && return 0
    sleep 0.005
  done
  echo "\"$1\" did not appear" >&2
  return 1
}

fresh() {  # a data directory with the delivered tables and TABLE, no index files
  rm -rf "$work/d"
  mkdir "$work/d"
  cp "$data"/*.DBF "$work/d/"
  cp "$table" "$work/d/M01.DBF"
  sync
  cat "$work/d/M01.DBF" >/dev/null
}

starts=()
dds=()
run_start() {
  fresh
  local t0 t1 t2 t3
  t0=$(now)
  tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
    "cd '$work/d' && TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$prog'; sleep 60"
  wait_for "Weiter mit beliebiger Taste."
  t1=$(now)
  tmux -L "$sock" send-keys -t kw Enter
  t2=$(now)
  wait_for "H A U P T M E N U E"
  t3=$(now)
  tmux -L "$sock" kill-server
  ls "$work/d"/M01[1-7].NTX >/dev/null
  starts+=("$(awk "BEGIN{print $t1 - $t0 + $t3 - $t2}")")
}
run_dd() {
  fresh
  local t0 t1
  t0=$(now)
  dd if="$work/d/M01.DBF" of="$work/copy" bs=4M conv=fsync status=none
  t1=$(now)
  rm -f "$work/copy"
  dds+=("$(awk "BEGIN{print $t1 - $t0}")")
}

for ((r = 0; r < rounds; r++)); do
  if ((r % 2)); then
    run_dd
    run_start
  else
    run_start
    run_dd
  fi
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
list() { printf '%.3f ' "$@"; }
ms=$(median "${starts[@]}")
md=$(median "${dds[@]}")
printf '%-48s %8.3f s  (%s)\n' "first start to the main menu (key wait left out)" "$ms" "$(list "${starts[@]}")"
printf '%-48s %8.3f s  (%s)\n' "dd of the table, bs=4M conv=fsync" "$md" "$(list "${dds[@]}")"
printf '%-48s %8.3f\n' "ratio first start / dd (medians)" "$(awk "BEGIN{print $ms / $md}")"
printf 'table: %s, %s bytes\n' "$table" "$(stat -c %s "$table")"
