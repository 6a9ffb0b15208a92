#!/usr/bin/env bash
# Installs the Debian packages KONTAKTWART needs: to build and run it
# ("run"), or also to test it ("test"). Only what is missing is installed.
set -euo pipefail
mode=${1:-run}
pkgs=(g++ cmake make pkg-config libncurses-dev libcairo2-dev libxml2-dev fonts-dejavu-core libcurl4-openssl-dev
      libsqlite3-dev ca-certificates)
if [ "$mode" = test ]; then
  pkgs+=(clang-format libgtest-dev tmux procps python3 python3-dbfread libdbd-xbase-perl gdal-bin sqlite3 perl
         khard abook poppler-utils python3-vobject clang libclang-rt-14-dev
         mupdf-tools glabels glabels-data texlive-latex-recommended lmodern
         python3-abydos neomutt radicale vdirsyncer)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installiere fehlende Pakete: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
