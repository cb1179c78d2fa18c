#!/usr/bin/env bash
# Builds testing/docsrs/crate the way docs.rs documents a crate: nightly rustdoc with
# `--cfg docsrs`, which turns on the crate's `cfg_attr(docsrs, doc(cfg(...)))` attributes.
# Those are doc attributes, and the derive counts every doc attribute, so the check proves
# that the documented forms (message first with `#[ignore_extra_doc_attributes]`, or
# `#[quillmark("...")]`) build, test and document with and without the cfg, and that the
# naive form really does build without it and fail with it.
#
# Stable rustc and rustdoc reject `#![feature(doc_cfg)]` and `#[doc(cfg)]` themselves, so the
# `--cfg docsrs` steps use nightly (`cargo +nightly`); without a nightly toolchain they run on
# stable with RUSTC_BOOTSTRAP=1, which lets stable take the feature. Everything is offline: the
# crate's only dependency is this checkout, by path. The crate is copied to a scratch directory
# under target/ (DOCSRS_SCRATCH overrides it) so the checkout gets no lock file or build output.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=${DOCSRS_SCRATCH:-$root/target/docsrs}
crate=$scratch/crate

rm -rf "$crate"
mkdir -p "$scratch"
cp -R "$root/testing/docsrs/crate" "$crate"
sed -i "s|path = \"../../..\"|path = \"$root\"|" "$crate/Cargo.toml"
grep -q "path = \"$root\"" "$crate/Cargo.toml"
cd "$crate"
export CARGO_NET_OFFLINE=true
unset RUSTFLAGS RUSTDOCFLAGS

step() {
  echo "==> docsrs: $*"
}

# The crate as its users build it: no docs.rs cfg.
step "stable: build, test, doc"
export CARGO_TARGET_DIR=$scratch/target-stable
cargo build --quiet
cargo test --quiet
cargo doc --quiet --no-deps
RUSTFLAGS="--cfg naive_form" cargo build --quiet

# The docs.rs build. `nightly` is the toolchain docs.rs uses.
if cargo +nightly --version >/dev/null 2>&1; then
  toolchain=(+nightly)
  step "nightly with --cfg docsrs"
else
  toolchain=()
  export RUSTC_BOOTSTRAP=1
  step "no nightly toolchain: stable with RUSTC_BOOTSTRAP=1 and --cfg docsrs"
fi
export CARGO_TARGET_DIR=$scratch/target-docsrs
# rustdoc expands the derive as rustc does, in `cargo doc` and in doc tests alike.
RUSTFLAGS="--cfg docsrs" RUSTDOCFLAGS="--cfg docsrs" cargo "${toolchain[@]}" build --quiet
RUSTFLAGS="--cfg docsrs" RUSTDOCFLAGS="--cfg docsrs" cargo "${toolchain[@]}" test --quiet
RUSTDOCFLAGS="--cfg docsrs" cargo "${toolchain[@]}" doc --quiet --no-deps
# The attributes did reach rustdoc: the page shows the feature the type needs.
page=$CARGO_TARGET_DIR/doc/docsrs_fixture/struct.Refused.html
if ! grep -q 'Available on <strong>crate feature <code>net</code></strong> only' "$page"; then
  echo "error: $page does not show the doc(cfg) note" >&2
  exit 1
fi

export CARGO_TARGET_DIR=$scratch/target-naive
if out=$(RUSTDOCFLAGS="--cfg docsrs --cfg naive_form" cargo "${toolchain[@]}" doc --no-deps 2>&1); then
  echo "error: the naive form documented under --cfg docsrs; the derive no longer counts doc(cfg)?" >&2
  exit 1
fi
if ! grep -q 'Multi-line comments are disabled' <<<"$out"; then
  printf '%s\n' "$out" >&2
  echo "error: the naive form failed under --cfg docsrs for another reason than the derive's" >&2
  exit 1
fi
echo "docsrs: ok"
