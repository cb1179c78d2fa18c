#!/usr/bin/env bash
# The minimum supported Rust version, tested: builds the crate and runs the run-pass fixtures
# (tests/ui/pass) with Debian's rustc and cargo (1.63), which install beside rustup's
# toolchains, then builds and runs the demo as a user crate of its own (its own lock file,
# the crate as a path dependency) with the same cargo. Installs the packages when run as root.
#
#   testing/msrv.sh            MSRV_RUSTC=/opt/rust-1.63/bin/rustc MSRV_CARGO=... testing/msrv.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rustc=${MSRV_RUSTC:-/usr/bin/rustc}
cargo=${MSRV_CARGO:-/usr/bin/cargo}

if [ ! -x "$rustc" ] || [ ! -x "$cargo" ]; then
  if [ "$(id -u)" = 0 ] && [ -z "${MSRV_RUSTC:-}" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends rustc cargo
  else
    echo "msrv: $rustc or $cargo missing (apt-get install rustc cargo); skipped" >&2
    exit 0
  fi
fi

declared=$(sed -n 's/^rust-version = "\(.*\)"$/\1/p' "$root/Cargo.toml")
version=$("$rustc" --version | cut -d' ' -f2)
echo "msrv: crate declares rust-version $declared; testing with rustc $version ($rustc)"
case $version in
  "$declared" | "$declared".*) ;;
  *) echo "msrv: warning: $rustc is $version, not the declared $declared" >&2 ;;
esac

# Without RUSTC, this cargo would run rustup's rustc found on PATH.
export RUSTC="$rustc"
export CARGO_TARGET_DIR="$root/target/msrv"
cd "$root"
"$cargo" build --locked
QUILLMARK_UI_NO_CLIPPY=1 "$cargo" test --locked --test ui -- pass

user="$CARGO_TARGET_DIR/user-crate"
rm -rf "$user"
. "$root/testing/user_crate.sh"
user_crate "$user" msrv-user
(cd "$user" && CARGO_TARGET_DIR="$user/target" "$cargo" run --quiet)
echo "msrv: rustc $version builds the crate, passes the run-pass fixtures and runs the demo"
