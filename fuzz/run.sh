#!/usr/bin/env bash
# Builds the libFuzzer target with clang++ (ASan + UBSan) into target/fuzz and fuzzes the
# C entry point for SECONDS seconds (default 120), starting from a copy of fuzz/corpus and
# the saved reproducers in fuzz/regressions. The committed corpus is never written to.
# Exits non-zero when libFuzzer finds a crash; the reproducer is left in target/fuzz/artifacts.
#
#   fuzz/run.sh [SECONDS]        CXX=clang++-14 fuzz/run.sh 600
set -euo pipefail

seconds=${1:-120}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=$root/target/fuzz
cxx=${CXX:-clang++}
case $(basename "$cxx") in
  clang++*) ;;
  *) cxx=clang++ ;;
esac

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" --target fuzz_derive -j"$(nproc 2>/dev/null || echo 4)"

work=$build/corpus
artifacts=$build/artifacts
rm -rf "$work"
mkdir -p "$work" "$artifacts"
cp "$here"/corpus/* "$work"/
if [ -d "$here/regressions" ]; then
  find "$here/regressions" -maxdepth 1 -type f -exec cp {} "$work"/ \;
fi

log=$build/fuzz.log
set +e
"$build/fuzz_derive" -max_len=4096 -dict="$here/rust.dict" -max_total_time="$seconds" \
  -timeout=20 -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" >"$log" 2>&1
status=$?
set -e

echo "---- fuzz_derive: ${seconds}s, full log in $log"
grep -E '^stat::number_of_executed_units' "$log" || true
grep -E '#[0-9]+.*cov: ' "$log" | tail -n 1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/' || true
if [ "$status" -ne 0 ]; then
  tail -n 80 "$log" >&2
  echo "fuzz_derive failed (exit $status); reproducers in $artifacts:" >&2
  ls -l "$artifacts" >&2
fi
exit "$status"
