// editions: 2015 2018 2021 2024
// The generated impl names `::core`, which a 2015 crate resolves at its root.
extern crate core;
extern crate quillmark;
include!("common/generics.rs");
