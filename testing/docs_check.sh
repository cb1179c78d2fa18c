#!/usr/bin/env bash
# Checks that the documentation says what the crate does: the README's and the crate docs'
# examples compile and run (`cargo test --doc`), each `compile_fail` example fails with the
# error it names, the demo prints what the README shows, the README's thiserror example builds
# against Debian's thiserror, and a small crate in the documented forms builds as docs.rs
# builds it (testing/docsrs/check.sh). CI runs it from .ci/run; it runs by hand as well. (What
# the docs say of older compilers, testing/msrv.sh tests with Debian's rustc.)
#
# A step whose Debian package is missing installs it when run as root, and is skipped with a
# message when the package cannot be had; nothing else is fetched: cargo runs offline, and the
# scratch crates depend on this checkout by path and on Debian's crates through a directory
# source. Scratch files go under target/docs-check (DOCS_CHECK_DIR overrides it). Every step
# runs even when an earlier one fails; the exit status is non-zero if any failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${DOCS_CHECK_DIR:-$root/target/docs-check}
export CARGO_NET_OFFLINE=true
unset RUSTFLAGS RUSTDOCFLAGS
if ! command -v cargo >/dev/null && [ -x "$HOME/.cargo/bin/cargo" ]; then
  export PATH="$HOME/.cargo/bin:$PATH"
fi
mkdir -p "$scratch"

passed=0
failed=()
skipped=()

step() {
  local name=$1
  shift
  echo "==> docs: $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    case $? in
      77) skipped+=("$name") ;;
      *) failed+=("$name") ;;
    esac
  fi
}

skip() {
  echo "skipped: $*"
  return 77
}

# Makes sure a Debian package is installed: installs it as root when apt has it.
apt_updated=
have_package() {
  local package=$1
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    return 0
  fi
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "$package is not installed (run as root to install it with apt-get)"
    return 1
  fi
  if ! apt-cache show "$package" >/dev/null 2>&1 && [ -z "$apt_updated" ]; then
    apt_updated=1
    apt-get update -qq >/dev/null 2>&1 || true
  fi
  if ! apt-cache show "$package" >/dev/null 2>&1; then
    echo "$package is not available from apt"
    return 1
  fi
  echo "installing $package"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package" \
    >/dev/null || { echo "installing $package failed"; return 1; }
}

# Prints the body of the first fenced block that follows the first line of README.md
# containing the fixed string $1, and fails when there is none.
readme_block_after() {
  awk -v marker="$1" '
    !seen && index($0, marker) { seen = 1; next }
    seen && !inside && /^```/ { inside = 1; next }
    inside && /^```/ { found = 1; exit }
    inside { print }
    END { exit found ? 0 : 1 }
  ' "$root/README.md"
}

doc_tests() {
  # The README is one of the crate's doc-test sources (`mod readme` in src/lib.rs).
  (cd "$root" && CARGO_TARGET_DIR=$scratch/target cargo test --locked --quiet --doc)
}

# rustdoc passes a `compile_fail` example whatever the error, so each one names its error in a
# line `// error: TEXT` (hidden as `# // error: TEXT` in the crate docs), and this step compiles
# the examples of src/lib.rs and README.md with rustc and the built derive, and looks for TEXT
# among the errors.
compile_fail_reasons() {
  local dir=$scratch/compile-fail proc_macro
  rm -rf "$dir"
  mkdir -p "$dir"
  proc_macro=$(cd "$root" && CARGO_TARGET_DIR=$scratch/target \
    cargo build --locked --quiet --message-format=json |
    grep '"quillmark"' | grep -o '"filenames":\["[^"]*"' | sed 's/.*\["//; s/"$//' | tail -1)
  [ -f "$proc_macro" ] || { echo "the built proc-macro was not found"; return 1; }
  # Doc comment lines lose `//! ` or `/// `, and hidden lines their `# `, as rustdoc does.
  sed -n 's|^//! \{0,1\}||p; t; s|^/// \{0,1\}||p' "$root/src/lib.rs" |
    split_compile_fail "$dir/lib-"
  split_compile_fail "$dir/readme-" <"$root/README.md"
  local count=0 bad=0 example expected
  for example in "$dir"/*.rs; do
    [ -e "$example" ] || continue
    count=$((count + 1))
    expected=$(sed -n 's|^// error: ||p' "$example" | head -1)
    if [ -z "$expected" ]; then
      echo "$(basename "$example"): a compile_fail example without its '// error:' line:"
      cat "$example"
      bad=$((bad + 1))
      continue
    fi
    if rustc --edition 2021 --crate-type lib --extern "quillmark=$proc_macro" \
      --out-dir "$dir" "$example" >"$example.stderr" 2>&1; then
      echo "$(basename "$example"): compiles, but its docs say it fails:"
      cat "$example"
      bad=$((bad + 1))
    elif ! grep -qF -- "$expected" "$example.stderr"; then
      echo "$(basename "$example"): fails without '$expected':"
      cat "$example" "$example.stderr"
      bad=$((bad + 1))
    fi
  done
  echo "$count compile_fail examples, $bad wrong"
  [ "$count" -gt 0 ] && [ "$bad" -eq 0 ]
}

# Writes each compile_fail block of the Markdown on stdin to PREFIX<N>.rs, hidden lines shown.
split_compile_fail() {
  awk -v prefix="$1" '
    /^```/ && inside { inside = 0; close(file); next }
    /^```(rust,)?compile_fail/ { inside = 1; n++; file = sprintf("%s%02d.rs", prefix, n); next }
    inside { sub(/^# /, ""); if ($0 == "#") $0 = ""; print > file }
  '
}

demo_output() {
  local shown actual
  shown=$(readme_block_after '`cargo run --example demo` prints:') ||
    { echo "README.md: no output block after '\`cargo run --example demo\` prints:'"; return 1; }
  actual=$(cd "$root" && CARGO_TARGET_DIR=$scratch/target cargo run --locked --quiet --example demo) ||
    return 1
  if [ "$shown" != "$actual" ]; then
    echo "README.md shows another output than the demo prints:"
    diff <(printf '%s\n' "$shown") <(printf '%s\n' "$actual")
    return 1
  fi
}

thiserror_example() {
  have_package librust-thiserror-dev ||
    { skip "the thiserror example needs librust-thiserror-dev"; return; }
  local registry=/usr/share/cargo/registry
  local version
  version=$(ls -d "$registry"/thiserror-1.* 2>/dev/null | sed 's/.*thiserror-//' | sort -V | tail -1)
  [ -n "$version" ] || { echo "no thiserror 1.x under $registry"; return 1; }
  local dir=$scratch/thiserror
  rm -rf "$dir"
  mkdir -p "$dir/src" "$dir/.cargo"
  readme_block_after '## With a derive for `Error`' >"$dir/src/main.rs" ||
    { echo "README.md: no code block in the section 'With a derive for \`Error\`'"; return 1; }
  grep -q 'use thiserror::Error;' "$dir/src/main.rs" ||
    { echo "README.md: the block after 'With a derive for \`Error\`' is not the thiserror example"; return 1; }
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "thiserror-example"
version = "0.1.0"
edition = "2021"
publish = false

[dependencies]
quillmark = { path = "$root" }
thiserror = "=$version"

[workspace]
TOML
  # Debian's crates as the registry, for this directory only.
  cat >"$dir/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "debian"

[source.debian]
directory = "$registry"
TOML
  echo "thiserror $version from $registry"
  (
    cd "$dir" &&
      CARGO_TARGET_DIR=$dir/target cargo rustc --quiet --bin thiserror-example -- -D warnings &&
      "$dir/target/debug/thiserror-example"
  )
}

# The manifest lines of "Adding it", in a crate of their own with the path to this checkout: the
# crate builds, and cargo compiles neither quillmark's build script nor the proc-macro
# incrementally (a profile line that names no package is only a warning to cargo).
dependency_snippet() {
  local dir=$scratch/dependency log units
  rm -rf "$dir"
  mkdir -p "$dir/src"
  {
    printf '[package]\nname = "snippet"\nversion = "0.1.0"\nedition = "2021"\npublish = false\n\n'
    readme_block_after 'Depend on it by path' | sed "s|\"\.\./quillmark\"|\"$root\"|"
    printf '\n[workspace]\n'
  } >"$dir/Cargo.toml" || { echo "README.md: no block after 'Depend on it by path'"; return 1; }
  printf '/// A documented error.\n#[derive(quillmark::Display)]\npub struct Failed;\n' >"$dir/src/lib.rs"
  log=$(cd "$dir" && CARGO_TARGET_DIR=$dir/target cargo build -v 2>&1) ||
    { printf '%s\n' "$log"; return 1; }
  units=$(printf '%s\n' "$log" | grep -E -- '--crate-name (build_script_build|quillmark) ')
  if printf '%s\n' "$units" | grep -q -- '-C incremental='; then
    echo "README.md's manifest lines leave quillmark compiled incrementally:"
    printf '%s\n' "$units"
    return 1
  fi
  if printf '%s\n' "$log" | grep -q '^warning'; then
    echo "cargo warns about README.md's manifest lines:"
    printf '%s\n' "$log" | grep -A3 '^warning'
    return 1
  fi
}

docsrs() {
  DOCSRS_SCRATCH=$scratch/docsrs "$root/testing/docsrs/check.sh"
}

step "doc tests (crate docs and README)" doc_tests
step "compile_fail examples fail as their docs say" compile_fail_reasons
step "README shows the demo's output" demo_output
step "README's thiserror example" thiserror_example
step "README's dependency lines" dependency_snippet
step "docs.rs build (testing/docsrs)" docsrs

[ ${#skipped[@]} -eq 0 ] || printf 'SKIPPED: %s\n' "${skipped[@]}"
[ ${#failed[@]} -eq 0 ] || printf 'FAILED: %s\n' "${failed[@]}" >&2
echo "docs_check: $passed passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
[ ${#failed[@]} -eq 0 ]
