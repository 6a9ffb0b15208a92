#!/usr/bin/env bash
# Runs every test: installs what the tests need, builds (Release, then with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs CTest on both.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh" test
jobs=$(nproc)
python3 "$top/scripts/check_layers.py"
"$top/scripts/check_format.sh"

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$jobs" --timeout 600)

cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKW_SANITIZE=ON
cmake --build "$top/build-asan" -j"$jobs"
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$top/scripts/lsan.supp" ctest --output-on-failure -j"$jobs" --timeout 900 -LE e2e)

# A short run of every fuzz target from its seed corpus (longer runs: README).
"$top/scripts/fuzz.sh" "${KW_FUZZ_SECONDS:-20}"
