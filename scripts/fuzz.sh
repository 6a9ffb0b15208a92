#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each one.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 20); TARGET: dbf, ntx, keys (default all).
# Each target starts from its seed corpus in tests/fuzz/corpus/ and keeps
# what it finds new in build-fuzz/corpus/ for the next run. A crash, a
# hang or a sanitizer report stops the script with the input that caused
# it in build-fuzz/findings/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(dbf ntx keys)
build="$top/build-fuzz"
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKW_FUZZ=ON >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/findings"
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  log="$build/fuzz_$t.log"
  echo "Fuzz $t: $secs s"
  # The largest seed is 12 KiB; -max_len leaves room to grow beyond it.
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/tests/fuzz/fuzz_$t" -max_total_time="$secs" -max_len=16384 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
      "$corpus" "$top/tests/fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "Fuzz $t: Fehler gefunden, Eingabe in $build/findings/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
done
