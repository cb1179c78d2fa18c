#!/usr/bin/env bash
# Builds a user crate (the demo, with the crate as a path dependency) under compiler settings
# that users set, and runs it: LTO, pedantic warnings as errors, clang++ with libstdc++ and
# with libc++, a single unity unit (-j 1; which files share a unit depends on the job count),
# and clang with LTO, which must stop with a clear message. Then compiles the core with
# MinGW-w64's g++ and links it into a Windows executable, as a check that it builds for
# Windows. Rows whose compiler or library is missing are skipped (installed when root).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/target/flags"
. "$root/testing/user_crate.sh"
user_crate "$work/user" flags-user
expected=$(cd "$root" && cargo run --quiet --example demo)

install() {
  [ "$(id -u)" = 0 ] || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@" >/dev/null 2>&1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

failed=()
# row NAME EXPECT [VAR=VALUE...] [-- CARGO ARGS]: EXPECT is "runs" or a message the build prints.
row() {
  local name=$1 expect=$2
  shift 2
  local vars=() args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do vars+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift && args=("$@")
  local log="$work/$name.log"
  (cd "$work/user" && env "${vars[@]}" CARGO_TARGET_DIR="$work/target-$name" \
    cargo run --quiet "${args[@]}") >"$log" 2>&1
  local status=$?
  if [ "$expect" = runs ]; then
    if [ $status -eq 0 ] && [ "$(cat "$log")" = "$expected" ]; then
      echo "flags: $name: builds and runs"
      return
    fi
  elif [ $status -ne 0 ] && grep -qF -- "$expect" "$log"; then
    echo "flags: $name: stops with: $expect"
    return
  fi
  echo "flags: $name: FAILED (${vars[*]} ${args[*]}); log:" >&2
  tail -30 "$log" >&2
  failed+=("$name")
}

row lto runs CXXFLAGS=-flto
row pedantic runs "CXXFLAGS=-Wall -Wextra -Wpedantic -Werror"
row one-unit runs -- -j 1
if command -v clang++ >/dev/null || install clang; then
  row clang-pedantic runs CXX=clang++ "CXXFLAGS=-Wall -Wextra -Wpedantic -Werror"
  if installed libc++-dev || install libc++-dev libc++abi-dev; then
    row clang-libc++ runs CXX=clang++ CXXFLAGS=-stdlib=libc++
  else
    echo "flags: clang-libc++: libc++ is not installed; skipped"
  fi
  row clang-lto "CXXFLAGS turns on -flto for clang" CXX=clang++ CXXFLAGS=-flto
else
  echo "flags: clang rows: clang++ is not installed; skipped"
fi

mingw=x86_64-w64-mingw32-g++-posix
if command -v $mingw >/dev/null || install g++-mingw-w64-x86-64-posix; then
  mkdir -p "$work/mingw"
  find "$root/src" -name '*.cc' | sort | sed 's/.*/#include "&"/' > "$work/mingw/unity.cc"
  cat > "$work/mingw/main.c" <<'C'
#include "ffi/abi.h"
int main(void) {
  qm_result r = qm_derive(0, 0, 0, 0);
  int status = r.status;
  qm_result_free(&r);
  return status;
}
C
  if $mingw -std=c++17 -Wall -Wextra -Wpedantic -Werror -Og -I"$root/src" -c "$work/mingw/unity.cc" \
      -o "$work/mingw/core.o" >"$work/mingw.log" 2>&1 &&
    x86_64-w64-mingw32-gcc -I"$root/src" -c "$work/mingw/main.c" -o "$work/mingw/main.o" \
      >>"$work/mingw.log" 2>&1 &&
    $mingw -static "$work/mingw/main.o" "$work/mingw/core.o" -o "$work/mingw/qm.exe" \
      >>"$work/mingw.log" 2>&1; then
    echo "flags: mingw: the core compiles and links into a Windows executable"
  else
    echo "flags: mingw: FAILED; log:" >&2
    tail -30 "$work/mingw.log" >&2
    failed+=(mingw)
  fi
else
  echo "flags: mingw: MinGW-w64 g++ is not installed; skipped"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "flags: FAILED: ${failed[*]}" >&2
  exit 1
fi
