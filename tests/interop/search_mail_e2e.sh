#!/usr/bin/env bash
# The search beside mail programs: neomutt in tmux with the search as its
# query_command completes an address with Ctrl-T in the To: prompt; abook
# --mutt-query on the same addresses gives the same lines and exit
# statuses; aerc's lines are mutt's without the first.
# Arguments: the program, the delivered tables.
set -u
bin=$1
data=$2
. "$(dirname "$0")/../support/e2e.sh"

prepare kw
cd "$work" || exit 1
printf '%s\r\n' 'NAME1,NAME2,ORT,MAILKZ,NOTIZ1' \
  'Köhler,Eva,Bonn,eva@koehler.de,' \
  'Meyr,Otto,Hamburg,otto@meyr.de,EMAIL: otto.meyr@eine-lange-domain.de' \
  'Mayer,Anna,Berlin,,' > in.csv
(cd kw && "$bin" import ../in.csv >/dev/null)
check "Adressen eingelesen" '[ "$("$bin" suche --verzeichnis "$work/kw" otto | wc -l)" = 1 ]'

# ---- abook on the same addresses ----
cat > book <<'BOOK'
[format]
program=abook
version=0.6.1

[0]
name=Eva Köhler
email=eva@koehler.de

[1]
name=Otto Meyr
email=otto@meyr.de,otto.meyr@eine-lange-domain.de

[2]
name=Anna Mayer
BOOK
# Each query: the lines after the first (e-mail and name; the third column is
# free) and the exit status must agree, and so must the count of lines.
for q in otto eva zzz; do
  ours=$("$bin" suche --mutt --verzeichnis "$work/kw" "$q"); our_rc=$?
  theirs=$(abook --datafile book --mutt-query "$q"); their_rc=$?
  check "$q: Rückgabewert wie abook ($their_rc)" '[ $our_rc = $their_rc ]'
  check "$q: Zeilenzahl wie abook" '[ "$(wc -l <<<"$ours")" = "$(wc -l <<<"$theirs")" ]'
  check "$q: E-Mail und Name wie abook" \
    '[ "$(tail -n +2 <<<"$ours" | cut -f1,2 | sort)" = "$(tail -n +2 <<<"$theirs" | cut -f1,2 | sort)" ]'
  check "$q: drei Spalten je Adresse" \
    '[ $our_rc != 0 ] || tail -n +2 <<<"$ours" | awk -F"\t" "NF != 3 { bad = 1 } END { exit bad }"'
done

# Found, but without e-mail: abook lists no address either, and says so
# with a blank line and 0; here it counts as nothing found (1, one line).
ours=$("$bin" suche --mutt --verzeichnis "$work/kw" anna); our_rc=$?
theirs=$(abook --datafile book --mutt-query anna)
check "anna ohne E-Mail: keine Adresse, wie bei abook" \
  '[ "$(tail -n +2 <<<"$ours")" = "" ] && [ "$(tail -n +2 <<<"$theirs")" = "" ]'
check "anna ohne E-Mail: Rückgabewert 1 und eine Zeile" '[ $our_rc = 1 ] && [ "$(wc -l <<<"$ours")" = 1 ]'

# ---- aerc: the same lines without the first, nothing when nothing matches ----
aerc_out=$("$bin" suche --aerc --verzeichnis "$work/kw" otto); aerc_rc=$?
check "aerc: mutts Zeilen ohne die erste" \
  '[ $aerc_rc = 0 ] && [ "$aerc_out" = "$("$bin" suche --mutt --verzeichnis "$work/kw" otto | tail -n +2)" ]'
check "aerc: jede Zeile E-Mail TAB Name" \
  'awk -F"\t" "\$1 !~ /@/ || \$2 == \"\" { bad = 1 } END { exit bad }" <<<"$aerc_out"'
"$bin" suche --aerc --verzeichnis "$work/kw" anna > aerc.out; aerc_rc=$?
check "aerc: nichts gefunden gibt nichts aus" '[ $aerc_rc = 1 ] && [ ! -s aerc.out ]'

# ---- neomutt completes in the To: prompt, called from another directory ----
if ! command -v neomutt >/dev/null; then
  bad "neomutt fehlt (Debian-Paket neomutt, scripts/deps.sh test)"
else
  mkdir -p mail home elsewhere
  : > mail/inbox
  cat > muttrc <<RC
set folder=$work/mail
set spoolfile=$work/mail/inbox
set mbox_type=mbox
set record=""
set postponed=$work/mail/postponed
set sendmail=/bin/true
set editor=/bin/true
set query_command="$bin suche --mutt --verzeichnis $work/kw %s"
RC
  cd elsewhere || exit 1
  tmux -L "$sock" new-session -d -s kw -x 100 -y 30 \
    "HOME=$work/home TERM=xterm-256color neomutt -n -F $work/muttrc; sleep 600"
  wait_for "NeoMutt" 10 || bad "neomutt startet nicht"
  send m
  wait_for "To:" 5 || bad "neomutt fragt nicht nach To:"
  send -l koehl
  send C-t
  eventually "neomutt ergänzt koehl zu Eva Köhler <eva@koehler.de>" shows "To: Eva Köhler <eva@koehler.de>"
  # Several addresses: the query menu lists each e-mail.
  send C-u
  send -l meyr
  send C-t
  eventually "neomutt zeigt beide Adressen von Otto Meyr zur Wahl" shows "<otto.meyr@eine-lange-dom"
  check "und die erste auch" 'shows "otto@meyr.de"'
  [ -n "${KW_SHOW:-}" ] && screen
  send C-g
  send C-g
  send q
  cd "$work" || exit 1
fi

finish
