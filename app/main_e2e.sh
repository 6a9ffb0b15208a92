#!/usr/bin/env bash
# The program's command line and its ways out: arguments, no terminal, a
# table error shown in a box, and SIGTERM; the tables are read afterwards
# with an independent reader (python dbfread).
set -uo pipefail
bin=${1:?program}
data=${2:?delivered tables}
. "$(dirname "$0")/../tests/support/e2e.sh"

launch() { launch_program "$1"; }  # its exit code goes to $work/$1.rc

# 1. Command line.
out=$("$bin" --help); rc=$?
check "--help: Aufruf mit export und import, Code 0" '[ $rc = 0 ] && grep -q "^Aufruf: kontaktwart" <<<"$out" && grep -q "kontaktwart export" <<<"$out" && grep -q "kontaktwart import" <<<"$out"'
check "--help: die Regel für das Jahrhundert eines Datums" 'grep -q "Geburtsdatum: nie in der Zukunft" <<<"$out" && grep -q "46 = 2046, 47 = 1947" <<<"$out"'
out=$("$bin" --version); rc=$?
check "--version: eine Zeile mit 1.0, Code 0" '[ $rc = 0 ] && [ "$out" = "kontaktwart 1.0" ]'
err=$("$bin" --falsch 2>&1 >/dev/null); rc=$?
check "unbekanntes Argument: Code 2, eine Zeile auf stderr" '[ $rc = 2 ] && [ "$(wc -l <<<"$err")" = 1 ] && grep -q "Aufruf" <<<"$err"'
# The sync is the program beside this one; without it a message, code 1,
# and nothing in the current directory is started in its place.
out=$("$bin" sync --help); rc=$?
check "sync --help: durch kontaktwart-sync, Code 0" '[ $rc = 0 ] && grep -q "^Aufruf: kontaktwart sync" <<<"$out"'
mkdir -p "$work/alone" && cp "$bin" "$work/alone/kontaktwart"
printf '#!/bin/sh\ntouch "%s/started"\n' "$work" > "$work/kontaktwart-sync" && chmod +x "$work/kontaktwart-sync"
err=$(cd "$work" && "$work/alone/kontaktwart" sync --help 2>&1 >/dev/null); rc=$?
check "sync ohne kontaktwart-sync daneben: Code 1, Meldung nennt die Datei" '[ $rc = 1 ] && grep -qF "$work/alone/kontaktwart-sync ist nicht zu starten" <<<"$err"'
check "sync ohne kontaktwart-sync daneben: keines aus dem aktuellen Verzeichnis" '[ ! -e "$work/started" ]'
err=$("$bin" </dev/null 2>&1 >/dev/null); rc=$?
check "kein Terminal: Code 2 und Meldung" '[ $rc = 2 ] && [ -n "$err" ]'

# A terminal that cannot place the cursor: refused with a message, code 2.
prepare dumb
tmux -L "$sock" kill-server 2>/dev/null || true
tmux -L "$sock" -f /dev/null new-session -d -s kw -x 80 -y 25 \
  "cd '$work/dumb' && TERM=dumb LANG=C.UTF-8 LC_ALL=C.UTF-8 '$bin'; echo \$? > '$work/dumb.rc'; exec sleep 60"
wait_file "$work/dumb.rc" 10
check "TERM=dumb: Code 2" '[ "$(cat "$work/dumb.rc" 2>/dev/null)" = 2 ]'
check "TERM=dumb: Meldung nennt den Cursor" 'screen | grep -qF "kann den Cursor nicht"'

# 2. A missing address table is never made up: a box names the file and
#    the directory, a key ends the program with code 1, the other tables
#    stay as they were.
prepare err
rm "$work/err/M01.DBF"
sum=$(md5sum < "$work/err/PARAMET.DBF")
launch err
if wait_for "Fehler in der Datei M01.DBF:" 10; then
  ok "Fehlerkasten nennt die Datei"
  check "Fehlerkasten nennt das Verzeichnis" 'screen | grep -qF "im Datenverzeichnis"'
  check "Fehlerkasten sagt, dass das Programm endet" 'screen | grep -qF "Das Programm wird beendet."'
  send x
  wait_file "$work/err.rc" 10
  check "nach der Taste endet das Programm mit Code 1" '[ "$(cat "$work/err.rc" 2>/dev/null)" = 1 ]'
else
  bad "kein Fehlerkasten"
  screen
fi
check "keine M01.DBF erfunden" '[ ! -e "$work/err/M01.DBF" ]'
check "PARAMET.DBF unverändert" '[ "$(md5sum < "$work/err/PARAMET.DBF")" = "$sum" ]'

# A missing text table is made anew with a notice; the help lines it holds
# then stand under the main menu.
prepare hf
rm "$work/hf/HFENSTER.DBF"
launch hf
if wait_for "HFENSTER.DBF fehlte" 10; then
  ok "Hinweis nennt die neu angelegte Tabelle"
  tmux -L "$sock" send-keys -t kw x
  check "danach das Hauptmenü mit Hilfszeilen" 'wait_for "H A U P T M E N U E" 5 && screen | grep -qF "F1 = Hilfe"'
  check "HFENSTER.DBF wieder da, 29 Sätze" '[ "$(dbf "$work/hf/HFENSTER.DBF" "len(r)")" = 29 ]'
else
  bad "kein Hinweis auf HFENSTER.DBF"
  screen
fi

# A damaged address table: the reason is shown with its umlauts, the file
# itself is not touched.
prepare bad
head -c 20 "$work/bad/M01.DBF" > "$work/bad/M01.tmp" && mv "$work/bad/M01.tmp" "$work/bad/M01.DBF"
sum=$(md5sum < "$work/bad/M01.DBF")
launch bad
if wait_for "Fehler in der Datei M01.DBF:" 10; then
  check "Grund mit Umlauten lesbar" 'screen | grep -qF "beschädigt"'
  send x
  wait_file "$work/bad.rc" 10
  check "beschädigte Tabelle: Code 1" '[ "$(cat "$work/bad.rc" 2>/dev/null)" = 1 ]'
else
  bad "kein Fehlerkasten für die beschädigte Tabelle"
  screen
fi
check "beschädigte Tabelle unverändert" '[ "$(md5sum < "$work/bad/M01.DBF")" = "$sum" ]'

# 3. SIGTERM, SIGINT and SIGHUP in the main menu: the run ends with
#    128 + signal, the files valid.
for sig in TERM INT HUP; do
  code=$((128 + $(kill -l "$sig")))
  prepare "sig$sig"
  launch "sig$sig"
  if wait_for "H A U P T M E N U E" 10; then
    if [ "$sig" = TERM ]; then
      # Ctrl-\ is F1 and Ctrl-C PgDn: keys, which end nothing.
      check "Ctrl-\\ öffnet die Hilfe" 'press -t "H I L F S M E N U E" "C-\\"'
      press -t "H A U P T M E N U E" x || bad "Hilfe schließt nicht"
      menu=$(look)
      send C-c
      check "Ctrl-C beendet das Programm nicht" 'stays "$menu" 1 && [ ! -s "$work/sig$sig.rc" ]'
    fi
    pid=$(tmux -L "$sock" list-panes -t kw -F '#{pane_pid}')
    prog=$(pgrep -P "$pid" -x kontaktwart | head -n 1)
    if [ -n "$prog" ]; then
      kill -"$sig" "$prog"
      wait_file "$work/sig$sig.rc" 10
      check "SIG$sig: Code $code" '[ "$(cat "$work/sig$sig.rc" 2>/dev/null)" = $code ]'
      check "SIG$sig: Terminal zurückgesetzt" '! screen | grep -qF "H A U P T M E N U E"'
    else
      bad "Programm-Prozess nicht gefunden"
    fi
  else
    bad "Hauptmenü erscheint nicht"
  fi
  check "PARAMET.DBF nach SIG$sig lesbar" '[ "$(dbf "$work/sig$sig/PARAMET.DBF" "len(r), r[0][\"NR1\"], r[0][\"NR2\"]")" = "(1, 0, 0)" ]'
  check "M01.DBF nach SIG$sig lesbar" '[ "$(dbf "$work/sig$sig/M01.DBF" "len(r)")" = 1 ]'
done

finish
