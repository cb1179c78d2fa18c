#!/usr/bin/env bash
# Builds the C++ core with the oldest compilers Debian has for its language level, C++17
# (g++ 11, clang++ 13), at -Wall -Wextra -Wpedantic -Werror: a user crate (the demo, with the
# crate as a path dependency) through the build script, which must print what the default
# compiler's build prints, and the C++ tests with CMake and CTest. Then compiles the core in
# MSVC's dialect with clang's MSVC driver (clang-cl) for x64, x86 and arm64 Windows, with the
# build script's MSVC flags and /W4 /WX: once as clang-cl, and once as cl.exe would see it
# (__clang__ undefined, the GNU builtins cl.exe lacks poisoned: testing/msvc/cl_only.h). There
# are no MSVC headers here: testing/msvc/include declares what the core takes from MSVC's C++
# library. Compilers that are missing are installed when root, else skipped.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/target/compilers"
mkdir -p "$work"
jobs=$(nproc 2>/dev/null || echo 2)
warnings="-Wall -Wextra -Wpedantic -Werror"

install() {
  [ "$(id -u)" = 0 ] || return 1
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@" >/dev/null 2>&1
}

failed=()
# check NAME COMMAND...: runs it with its output in $work/NAME.log, shown when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$work/$name.log" 2>&1; then
    echo "compilers: $name: ok"
  else
    echo "compilers: $name: FAILED; log:" >&2
    tail -30 "$work/$name.log" >&2
    failed+=("$name")
  fi
}

mapfile -t sources < <(find "$root/src" -name '*.cc' | sort)

. "$root/testing/user_crate.sh"
user_crate "$work/user" compilers-user
expected=$(cd "$root" && cargo run --quiet --example demo)
user_with() {
  local out
  out=$(cd "$work/user" && CXX=$1 CXXFLAGS="$warnings" CARGO_TARGET_DIR="$work/target-$1" \
    cargo run --quiet) && [ "$out" = "$expected" ]
}

tests_with() {
  local cxx=$1 build="$work/cmake-$1"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQM_WERROR=ON \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS=-Wpedantic &&
    cmake --build "$build" -j "$jobs" &&
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

for pair in g++-11:g++-11 clang++-13:clang-13; do
  cxx=${pair%%:*} package=${pair#*:}
  if command -v "$cxx" >/dev/null || install "$package"; then
    check "$cxx-user" user_with "$cxx"
    check "$cxx-tests" tests_with "$cxx"
  else
    echo "compilers: $cxx: not installed; skipped"
  fi
done

# The build script's MSVC flags, without the standard include paths (/X).
msvc_flags=(/nologo /std:c++17 /EHsc /utf-8 /permissive- /Zc:__cplusplus /MD /Od /W4 /WX /X
  -fsyntax-only /I"$root/src" /I"$root/testing/msvc/include")
msvc_mode() {
  local target=$1
  shift
  for source in "${sources[@]}"; do
    clang++ --driver-mode=cl --target="$target" "${msvc_flags[@]}" "$@" /Tp"$source" || return 1
  done
}
if command -v clang++ >/dev/null || install clang; then
  for target in x86_64-pc-windows-msvc i686-pc-windows-msvc aarch64-pc-windows-msvc; do
    check "clang-cl-${target%%-*}" msvc_mode "$target"
    check "cl-${target%%-*}" msvc_mode "$target" /U__clang__ /FI"$root/testing/msvc/cl_only.h"
  done
else
  echo "compilers: MSVC dialect: clang++ is not installed; skipped"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "compilers: FAILED: ${failed[*]}" >&2
  exit 1
fi
