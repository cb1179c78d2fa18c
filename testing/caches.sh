#!/usr/bin/env bash
# Compiler caches: a second clean build of a user crate, in the same directory, takes the
# core's C++ compile from the cache, with RUSTC_WRAPPER=sccache (the build script wraps the
# C++ compiler with it) and with CXX="ccache c++". Reads the caches' own statistics. Uses
# Debian's sccache and ccache, installed when run as root; a missing one is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/target/caches"
rm -rf "$work"
. "$root/testing/user_crate.sh"
user_crate "$work/user" cache-user

have() {
  command -v "$1" >/dev/null && return 0
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$1" >/dev/null &&
      command -v "$1" >/dev/null && return 0
  fi
  echo "caches: $1 is not installed; skipped" >&2
  return 1
}

# Two clean builds in the same target directory; the statistics after each.
two_builds() {
  local stats=$1
  shift
  for round in 1 2; do
    (cd "$work/user" && cargo clean --quiet && env "$@" cargo build --quiet)
    "$stats" > "$work/stats-$round.txt"
  done
}

failed=0
if have sccache; then
  export SCCACHE_DIR="$work/sccache"
  sccache --stop-server >/dev/null 2>&1 || true
  SCCACHE_IDLE_TIMEOUT=0 sccache --start-server >/dev/null
  sccache_stats() { sccache --show-stats; }
  two_builds sccache_stats RUSTC_WRAPPER=sccache
  sccache --stop-server >/dev/null 2>&1 || true
  count() { sed -n "s/^$1 *\([0-9]*\)\$/\1/p" "$work/stats-$2.txt"; }
  misses=$(count 'Cache misses (C\/C++)' 1)
  hits=$(count 'Cache hits (C\/C++)' 2)
  echo "caches: RUSTC_WRAPPER=sccache: first build $misses C++ misses, second build $hits hits"
  if [ "${misses:-0}" -lt 1 ] || [ "${hits:-0}" -lt "$misses" ]; then
    echo "caches: sccache did not cache the core's C++ compile" >&2
    cat "$work/stats-2.txt" >&2
    failed=1
  fi
  unset SCCACHE_DIR
fi

if have ccache; then
  export CCACHE_DIR="$work/ccache"
  ccache --zero-stats >/dev/null
  ccache_stats() { ccache --print-stats; }
  two_builds ccache_stats CXX="ccache c++"
  stat() { sed -n "s/^$1\t\([0-9]*\)\$/\1/p" "$work/stats-$2.txt"; }
  misses=$(stat cache_miss 1)
  hits=$(( $(stat direct_cache_hit 2) + $(stat preprocessed_cache_hit 2) ))
  echo "caches: CXX=\"ccache c++\": first build $misses misses, second build $hits hits"
  if [ "${misses:-0}" -lt 1 ] || [ "$hits" -lt "$misses" ]; then
    echo "caches: ccache did not cache the core's C++ compile" >&2
    cat "$work/stats-2.txt" >&2
    failed=1
  fi
  unset CCACHE_DIR
fi
exit $failed
