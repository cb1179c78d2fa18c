#!/usr/bin/env bash
# Runs the benchmarks and writes their tables to target/bench/ (see BENCHMARKS.md).
#
#   bench/run.sh [--quick | --full] [--rounds N] [--baseline REV]
#                [--only micro|cxx|expand|cold|tree|edit|cost|scale|charts|floor|ra]
#
# --quick: 5 rounds everywhere, expansion at N=1000 only, cold builds in debug only, and only
#          the unity-split and header sections of the C++ build study (about 20 minutes).
# --full:  (default) N=1000 and 4000, debug and release, every section (about an hour, and
#          35 minutes more for the scaling section).
# cold:    a syn-free crate with one derive, from an empty target dir, against the peer and a
#          derive that returns nothing (--quick: debug builds only).
# tree:    a crate deriving serde's Serialize and one error type, cold: wall time, and the CPU
#          time the error derive adds to the same crate without one.
# edit:    a crate of 400 derived types touched and rebuilt (cargo build and check).
# cost:    cold, tree and edit: what the derive costs a build (debug, all cores and 2 cores).
# --baseline REV: cold, tree and edit also time quillmark as of that revision, in the same
#          rounds.
# scale:   how the derive's cost grows with each dimension of a definition (bench/scale.py),
#          the core before the linear-scaling change against HEAD: the outputs compared, the
#          core's and the whole call's instructions (callgrind) and rustc's expansion pass at
#          1000 to 8000 (--quick: the instructions only, about 25 minutes).
# charts:  SVGs of the results under docs/bench/ (bench/charts.py, Debian's matplotlib); also
#          run after every other section.
# floor:   quillmark's derive call against a replay of its own expansion (bench/floor.py):
#          the derive call and the expansion pass in instructions (callgrind) and -Z
#          time-passes (--quick: N=100, the instructions only, about 5 minutes).
# ra:      one expansion's round trip through rust-analyzer's proc-macro server (the one the
#          toolchain ships), against thiserror's, in both span modes (bench/ra_roundtrip.py;
#          under a minute).
# Every timing is a median over at least 5 alternating runs; nothing here asserts a time.
#
# Needs cmake, Google Benchmark (libbenchmark-dev), g++ and clang++, python3, a nightly
# toolchain (rustup toolchain install nightly) for -Z time-passes, and the peer's crates from
# Debian (librust-thiserror-dev, and for tree librust-serde-dev librust-serde-derive-dev),
# which are used by the generated benchmark crates only; the
# scaling and floor sections need valgrind, the charts python3-matplotlib.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=full
only=""
rounds=5
baseline=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) mode=quick ;;
    --full) mode=full ;;
    --only) only="$2"; shift ;;
    --rounds) rounds="$2"; shift ;;
    --baseline) baseline=(--baseline "$2"); shift ;;
    *) echo "usage: bench/run.sh [--quick | --full] [--rounds N] [--baseline REV]" \
         "[--only micro|cxx|expand|cold|tree|edit|cost|scale|charts|floor|ra]" >&2
       exit 2 ;;
  esac
  shift
done
if [ "$rounds" -lt 5 ]; then
  echo "bench: --rounds must be at least 5 (medians of fewer runs are noise here)" >&2
  exit 2
fi

out=target/bench
mkdir -p "$out"
want() {
  [ -z "$only" ] || [ "$only" = "$1" ] ||
    { [ "$only" = cost ] && { [ "$1" = cold ] || [ "$1" = tree ] || [ "$1" = edit ]; }; }
}

{
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
  echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
  g++ --version | head -1
  clang++ --version | head -1
  rustc --version
  rustc +nightly --version 2>/dev/null || echo "no nightly toolchain"
} | tee "$out/machine.txt"

if want micro; then
  echo "==> core micro-benchmarks"
  cmake -S bench -B target/bench/build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build target/bench/build -j "$(nproc)" >/dev/null
  reps=$rounds
  [ "$mode" = full ] && [ "$reps" -lt 10 ] && reps=10
  target/bench/build/quillmark_core_bench --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 --benchmark_out="$out/micro.json" --benchmark_out_format=json
  python3 bench/micro_report.py "$out/micro.json" | tee "$out/micro.md"
fi

if want cxx; then
  echo "==> C++ build of the core"
  if [ "$mode" = quick ]; then
    for section in split headers; do
      python3 bench/cxx_build.py --rounds "$rounds" --section "$section" --out "$out/cxx-$section"
    done
  else
    python3 bench/cxx_build.py --rounds "$rounds" --out "$out"
  fi
fi

if want expand; then
  echo "==> expansion, end to end"
  if [ "$mode" = quick ]; then n="1000"; else n="1000 4000"; fi
  # shellcheck disable=SC2086
  python3 bench/e2e.py expand --n $n --rounds "$rounds" --out "$out"
fi

if want cold; then
  echo "==> cold builds"
  if [ "$mode" = quick ] || [ "$only" = cost ]; then modes=debug; else modes=debug,release; fi
  python3 bench/e2e.py cold --modes "$modes" --rounds "$rounds" --path-incremental \
    "${baseline[@]}" --out "$out"
fi

if want tree; then
  echo "==> a tree with syn"
  python3 bench/e2e.py tree --rounds "$rounds" "${baseline[@]}" --out "$out"
fi

if want edit; then
  echo "==> the edit loop"
  python3 bench/e2e.py edit --rounds "$rounds" "${baseline[@]}" --out "$out"
fi

if want floor; then
  echo "==> the replay floor"
  # Against quillmark as it was before the floor work (FLOOR_BEFORE: another revision).
  before=${FLOOR_BEFORE:-ac0697e}
  if [ "$mode" = quick ]; then
    python3 bench/floor.py --n 100 --skip-timing --before "$before" --out "$out"
  else
    python3 bench/floor.py --n 1000 --rounds "$rounds" --before "$before" --out "$out"
  fi
fi

if want ra; then
  echo "==> the proc-macro server round trip"
  python3 bench/ra_roundtrip.py --n 200 --rounds "$rounds" --out "$out"
fi

if want scale; then
  echo "==> scaling"
  # The base's outputs are the same as HEAD's only while no change of behaviour came between;
  # a difference is reported, and the costs are measured all the same.
  python3 bench/scale.py check --out "$out" ||
    echo "scale: the outputs differ from the base's (see $out/scale_check.txt)"
  python3 bench/scale.py core --out "$out"
  python3 bench/scale.py calls --out "$out"
  if [ "$mode" = full ]; then
    python3 bench/scale.py e2e --rounds "$rounds" --out "$out"
  fi
  python3 bench/scale.py report --out "$out" >/dev/null
fi

# Debian's matplotlib lives with Debian's python.
charts_python=python3
if ! python3 -c 'import matplotlib' 2>/dev/null && [ -x /usr/bin/python3 ]; then
  charts_python=/usr/bin/python3
fi
if "$charts_python" -c 'import matplotlib' 2>/dev/null; then
  echo "==> charts"
  "$charts_python" bench/charts.py --results "$out" --out docs/bench
elif [ "$only" = charts ]; then
  echo "bench: the charts need matplotlib (apt-get install python3-matplotlib)" >&2
  exit 2
fi

echo "results in $out/"
