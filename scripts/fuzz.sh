#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into build-fuzz/ and runs each over its
# committed seed corpus for a fixed budget: FUZZ_SECONDS each (default 30). A finding fails the run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DTAMRI_FUZZ=ON -DTAMRI_BUILD_TESTS=OFF -DTAMRI_BUILD_BENCH=OFF -DTAMRI_BUILD_DESKTOP=OFF >/dev/null
cmake --build "$build" --target fuzz_dispatch_line fuzz_command_sequence fuzz_parsers
for target in dispatch_line command_sequence parsers; do
  work=$(mktemp -d)
  cp -r "$here/fuzz/corpus/$target/." "$work/"
  echo "fuzzing $target for ${seconds}s"
  # A finding ends the script here (with the crash input left in $work).
  (cd "$work" && "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
      -print_final_stats=1 "$work" > "$work/fuzz.log" 2>&1) || { tail -n 60 "$work/fuzz.log"; exit 1; }
  tail -n 8 "$work/fuzz.log"
  rm -rf "$work"
done
