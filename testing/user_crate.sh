# Sourced by the testing/ scripts: user_crate DIR NAME writes a user crate at DIR named NAME,
# the demo (examples/demo.rs) with quillmark as a path dependency on $root.
user_crate() {
  mkdir -p "$1/src"
  cat >"$1/Cargo.toml" <<TOML
[package]
name = "$2"
version = "0.1.0"
edition = "2021"
publish = false

[dependencies]
quillmark = { path = "$root" }
TOML
  cp "$root/examples/demo.rs" "$1/src/main.rs"
}
