//! `#[derive(Display)]` for error types: the message is the type's doc comment, or the string
//! of a `#[quillmark("...")]` attribute, and for an enum each variant's own. Fields named in
//! braces (`{path}`, `{0}`, `{source:?}`) are formatted into the message; type parameters
//! without bounds get `Display` bounds.
//!
//! ```
//! use quillmark::Display;
//!
//! /// Failed to open {path}: {code}
//! #[derive(Display)]
//! struct OpenError {
//!     path: &'static str,
//!     code: i32,
//! }
//!
//! #[derive(Display)]
//! enum ParseError {
//!     /// Unexpected end of input
//!     Eof,
//!     /// Bad digit {0:?} at {1}
//!     BadDigit(char, usize),
//! }
//!
//! let open = OpenError { path: "a.txt", code: 2 };
//! assert_eq!(open.to_string(), "Failed to open a.txt: 2");
//! assert_eq!(ParseError::BadDigit('x', 4).to_string(), "Bad digit 'x' at 4");
//! assert_eq!(ParseError::Eof.to_string(), "Unexpected end of input");
//! ```
//!
//! The expansion is computed by a C++20 core that the build script compiles; this crate's
//! Rust side only registers the derive and carries tokens across.

extern crate proc_macro;

mod bridge;

use proc_macro::TokenStream;

#[proc_macro_derive(
    Display,
    attributes(ignore_extra_doc_attributes, prefix_enum_doc_attributes, quillmark)
)]
pub fn derive_error(input: TokenStream) -> TokenStream {
    bridge::derive(input)
}
