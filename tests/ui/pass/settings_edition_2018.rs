// edition: 2018
// min-rust: 1.80 (lints that older rustc does not know)
// A crate's usual strict lint settings over the error types of common/settings_editions.rs.
#![deny(
    warnings,
    future_incompatible,
    nonstandard_style,
    rust_2018_idioms,
    unused,
    unused_qualifications,
    let_underscore_drop,
    rust_2021_compatibility,
    rust_2024_compatibility
)]
#![forbid(unsafe_code)]
include!("common/settings_editions.rs");
