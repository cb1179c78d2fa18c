// edition: 2015
// The generated impl names `::core`, which a 2015 crate resolves at its root.
extern crate core;
extern crate quillmark;
include!("common/generics.rs");
