//! `#[derive(Display)]` for error types: the message is the type's doc comment.
//!
//! ```
//! use quillmark::Display;
//!
//! /// Could not open {path}: {reason}
//! #[derive(Debug, Display)]
//! struct OpenError {
//!     path: String,
//!     reason: &'static str,
//! }
//!
//! /// Invalid configuration
//! #[derive(Debug, Display)]
//! #[prefix_enum_doc_attributes]
//! enum ConfigError {
//!     /// missing key {key:?}
//!     Missing { key: &'static str },
//!     /// {1} is out of range for {0}
//!     OutOfRange(&'static str, i64),
//! }
//!
//! let error = OpenError { path: "settings.toml".into(), reason: "permission denied" };
//! assert_eq!(error.to_string(), "Could not open settings.toml: permission denied");
//! let error = ConfigError::OutOfRange("port", 70_000);
//! assert_eq!(error.to_string(), "Invalid configuration: 70000 is out of range for port");
//! let error = ConfigError::Missing { key: "host" };
//! assert_eq!(error.to_string(), r#"Invalid configuration: missing key "host""#);
//! ```
//!
//! The derive writes one `impl core::fmt::Display` and nothing else: no trait of its own, no
//! runtime dependency, no `std` (it works in `#![no_std]` crates), no `unsafe`. Implementing
//! [`std::error::Error`] stays yours, as a one-line `impl Error for OpenError {}`, or comes
//! from a derive for `Error` that leaves `Display` alone, such as thiserror's
//! `#[derive(Error)]` with `#[source]` and `#[from]` fields and no `#[error(...)]` attribute
//! (the README shows the pair).
//!
//! # Doc attributes beside the message
//!
//! The message is read from the doc attributes, and every attribute whose path is `doc` is
//! one: a `///` line and `#[doc = "..."]`, but also `#[doc(alias = "...")]`, `#[doc(hidden)]`
//! and `#[doc(cfg(...))]`. A type with more than one doc attribute is refused unless it has
//! `#[ignore_extra_doc_attributes]` (the `Multi-line comments are disabled` panic, see
//! [Errors](#errors)), and a first doc attribute that holds no string, such as a
//! `#[doc(hidden)]` above the comment, is the `not implemented` panic.
//!
//! This bites hardest with `#[cfg_attr(docsrs, doc(cfg(feature = "...")))]`: that attribute
//! exists only when docs.rs documents the crate (nightly rustdoc with `--cfg docsrs`), and
//! rustdoc runs the derive just as rustc does, so a crate that builds, tests and documents on
//! your machine fails on docs.rs. Two forms take any doc attributes beside the message:
//!
//! - the message first, as the type's first doc attribute (a `///` line, or a `/** ... */`
//!   block for a message of several lines), and `#[ignore_extra_doc_attributes]` on the type:
//!   every later doc attribute is documentation;
//! - the message in `#[quillmark("...")]`, which is read before any doc attribute: all of them
//!   are documentation then, in any order.
//!
//! ```
//! // At the crate root: docs.rs builds with nightly, where `doc(cfg)` is a feature.
//! #![cfg_attr(docsrs, feature(doc_cfg))]
//!
//! use quillmark::Display;
//!
//! /// connection to {host} refused
//! ///
//! /// Returned when the server refuses the connection; retrying later may work.
//! #[derive(Debug, Display)]
//! #[ignore_extra_doc_attributes]
//! #[doc(alias = "ECONNREFUSED")]
//! #[cfg_attr(docsrs, doc(cfg(feature = "net")))]
//! pub struct Refused {
//!     host: String,
//! }
//!
//! /** corrupt record
//!  *  at byte {offset}
//!  */
//! #[derive(Debug, Display)]
//! #[ignore_extra_doc_attributes]
//! #[cfg_attr(docsrs, doc(cfg(feature = "net")))]
//! pub struct Corrupt {
//!     offset: u64,
//! }
//!
//! #[derive(Debug, Display)]
//! #[doc(hidden)]
//! #[cfg_attr(docsrs, doc(cfg(feature = "net")))]
//! #[quillmark("timed out after {seconds} s")]
//! pub struct Timeout {
//!     seconds: u32,
//! }
//!
//! assert_eq!(Refused { host: "db".into() }.to_string(), "connection to db refused");
//! assert_eq!(Corrupt { offset: 8 }.to_string(), "corrupt record\nat byte 8");
//! assert_eq!(Timeout { seconds: 3 }.to_string(), "timed out after 3 s");
//! ```
//!
//! Without `#[ignore_extra_doc_attributes]`, the alias is a second doc attribute and the derive
//! panics; with `#[cfg_attr(docsrs, doc(cfg(...)))]` in place of the alias, the same type
//! builds everywhere but on docs.rs (the repository's `testing/docsrs` builds both forms with
//! `--cfg docsrs`):
//!
//! ```compile_fail
//! # // error: Multi-line comments are disabled
//! /// connection refused
//! #[derive(quillmark::Display)]
//! #[doc(alias = "ECONNREFUSED")]
//! struct Refused;
//! ```
//!
//! A block comment is a single doc attribute, but beside another one it is still one of two
//! (the panic's advice to use one is for a message of several lines):
//!
//! ```compile_fail
//! # // error: Multi-line comments are disabled
//! /** connection refused */
//! #[derive(quillmark::Display)]
//! #[doc(alias = "ECONNREFUSED")]
//! struct Refused;
//! ```
//!
//! And the message must come first: here the first doc attribute is `#[doc(hidden)]`, which
//! holds no message (`not implemented`).
//!
//! ```compile_fail
//! # // error: not implemented
//! #[doc(hidden)]
//! /// connection refused
//! #[derive(quillmark::Display)]
//! #[ignore_extra_doc_attributes]
//! struct Refused;
//! ```
//!
//! # Where the message comes from
//!
//! A struct has one message, an enum one per variant. The message is, in this order:
//!
//! 1. the string of a `#[quillmark("...")]` attribute, as written (not trimmed); the doc
//!    comment is then documentation only and may be as long as you like;
//! 2. otherwise the doc comment, normalised: every line is trimmed and loses its leading `*`s,
//!    the lines are joined with `\n`, and the result is trimmed.
//!
//! A doc comment can be a single `///` line, or a block comment `/** ... */` of any number of
//! lines; `#[doc = "..."]` works as well (also from a `macro_rules!` macro, as
//! `#[doc = $message]`).
//!
//! ```
//! use quillmark::Display;
//!
//! /** Disk full:
//!  *  {used} of {total} bytes used.
//!  */
//! #[derive(Display)]
//! struct DiskFull {
//!     used: u64,
//!     total: u64,
//! }
//!
//! /// Documentation for readers of the API, not the message.
//! ///
//! /// It may run over several lines.
//! #[derive(Display)]
//! #[quillmark("  busy, retry in {seconds}s  ")]
//! struct Busy {
//!     seconds: u32,
//! }
//!
//! #[derive(Display)]
//! #[doc = "Timed out\tafter {0} ms"]
//! struct Timeout(u32);
//!
//! let full = DiskFull { used: 100, total: 100 };
//! assert_eq!(full.to_string(), "Disk full:\n100 of 100 bytes used.");
//! assert_eq!(Busy { seconds: 5 }.to_string(), "  busy, retry in 5s  ");
//! assert_eq!(Timeout(30).to_string(), "Timed out\tafter 30 ms");
//! ```
//!
//! Each `///` line is an attribute of its own, and a message of several `///` lines is refused
//! (see [Errors](#errors)), since a longer comment usually documents more than the message. To
//! keep such a comment, write `#[ignore_extra_doc_attributes]` on the type: only the first doc
//! attribute is then the message, the first `///` line or a whole block comment. On an enum it
//! applies to the enum's own comment and to every variant's.
//!
//! ```
//! use quillmark::Display;
//!
//! /// The request timed out
//! ///
//! /// Raised when the server does not answer within the configured limit; retrying is safe.
//! #[derive(Display)]
//! #[ignore_extra_doc_attributes]
//! struct TimedOut;
//!
//! assert_eq!(TimedOut.to_string(), "The request timed out");
//! ```
//!
//! A struct with neither a doc comment nor `#[quillmark]` gets no implementation at all, which
//! rustc reports where the type is printed.
//!
//! # Fields in the message
//!
//! A field is named in braces, by name or, in a tuple struct or variant, by position:
//! `{path}`, `{0}`. A format spec may follow the name as in [`format!`]: `{path:?}`,
//! `{1:>4}`, `{code:#06x}`, `{ratio:.2}`. `{{` and `}}` are literal braces. A field may be
//! named any number of times or not at all; a raw field is named without its `r#`. A width or
//! precision may come from a field too, by name (`{value:width$}`) or by position: in a message,
//! numbers name fields, so `{1:0$}` pads field 1 to the width held in field 0.
//!
//! ```
//! use quillmark::Display;
//!
//! /// Line {0}, column {1:>3}: unexpected {2:?} ({0}:{1})
//! #[derive(Display)]
//! struct Unexpected(u32, u32, char);
//!
//! /// {{{kind}}} value {type} at {offset:#06x}, {ratio:.1}% read
//! #[derive(Display)]
//! struct Corrupt {
//!     kind: &'static str,
//!     r#type: u8,
//!     offset: u32,
//!     ratio: f64,
//!     not_shown: Vec<u8>,
//! }
//!
//! /// [{1:>0$}]
//! #[derive(Display)]
//! struct Column(usize, &'static str);
//!
//! assert_eq!(Column(5, "ab").to_string(), "[   ab]");
//! let unexpected = Unexpected(3, 14, ';');
//! assert_eq!(unexpected.to_string(), "Line 3, column  14: unexpected ';' (3:14)");
//! let corrupt = Corrupt { kind: "header", r#type: 7, offset: 42, ratio: 12.5, not_shown: vec![] };
//! assert_eq!(corrupt.to_string(), "{header} value 7 at 0x002a, 12.5% read");
//! ```
//!
//! A field must implement the trait its placeholder uses (`Display` for `{x}`, `Debug` for
//! `{x:?}`, `LowerHex` for `{x:x}`, ...). A placeholder without a name (`{}`, `{:?}`) or with
//! a field number the type lacks (`{2}` or a width `2$` on a type with two fields, `{0}` on
//! named fields) is reported by the derive at the message, with the fields there are; a name
//! that is no field, such as `{MAX}`, may be a constant in scope and is left to rustc, which
//! reports it at the message when there is none. The derive also reports mistakes in a
//! placeholder's format (an unknown trait as in `{code:q}`, `{0?}` without its `:`, field
//! access as in `{a.b}`, a raw identifier as in `{r#type}`, white space before the name as in
//! `{ code}`) at the whole message, with the placeholder as written: rustc would
//! count their columns in the rewritten message, not in the source. A `#[quillmark("...")]`
//! whose placeholders name fields by identifier alone goes to rustc as written instead, and
//! rustc points at the mistake itself.
//!
//! ```compile_fail
//! # // error: `{2}` refers to field `2`, but `Location` has fields `0` and `1`
//! /// at {0}:{1} in {2}
//! #[derive(quillmark::Display)]
//! struct Location(u32, u32);
//! ```
//!
//! # Clippy's `doc_markdown`
//!
//! `clippy::doc_markdown`, a pedantic lint, reads the message as documentation and asks for
//! backticks around a placeholder whose name looks like code, such as `{file_path}`. Its
//! suggestion, `` {`file_path}` ``, and the tidier `` {`file_path`} `` are no placeholders, and
//! rustc rejects the message; `` `{file_path}` `` would print the backticks. Allow the lint on
//! the type (on an enum, that covers the variants), or write the message in
//! `#[quillmark("...")]` and keep the doc comment for documentation, backticks and all:
//!
//! ```
//! use quillmark::Display;
//!
//! /// Could not open {file_path}
//! #[derive(Debug, Display)]
//! #[allow(clippy::doc_markdown)]
//! pub struct OpenError {
//!     file_path: String,
//! }
//!
//! /// Raised when `file_path` cannot be read.
//! #[derive(Debug, Display)]
//! #[quillmark("could not read {file_path}")]
//! pub struct ReadError {
//!     file_path: String,
//! }
//!
//! let error = OpenError { file_path: "a.txt".into() };
//! assert_eq!(error.to_string(), "Could not open a.txt");
//! assert_eq!(ReadError { file_path: "a.txt".into() }.to_string(), "could not read a.txt");
//! ```
//!
//! With the backticks, the message is no valid format string:
//!
//! ```compile_fail
//! # // error: invalid format string
//! /// Could not open {`file_path`}
//! #[derive(quillmark::Display)]
//! pub struct OpenError {
//!     file_path: String,
//! }
//! ```
//!
//! # Enums
//!
//! Each variant has its own message, with its own fields, and every variant needs one. The
//! enum's own doc comment is not used, unless the enum has `#[prefix_enum_doc_attributes]`:
//! then each message starts with the enum's message and `": "`.
//!
//! ```
//! use quillmark::Display;
//!
//! #[derive(Debug, Display)]
//! enum ParseError {
//!     /// unexpected end of input
//!     Eof,
//!     /// bad digit {0:?} at {1}
//!     BadDigit(char, usize),
//!     /// {found} where {expected} was expected
//!     Mismatch { expected: &'static str, found: String },
//! }
//!
//! /// HTTP error
//! #[derive(Debug, Display)]
//! #[prefix_enum_doc_attributes]
//! enum HttpError {
//!     /// status {0}
//!     Status(u16),
//!     #[quillmark("connection reset")]
//!     Reset,
//! }
//!
//! assert_eq!(ParseError::Eof.to_string(), "unexpected end of input");
//! assert_eq!(ParseError::BadDigit('x', 4).to_string(), "bad digit 'x' at 4");
//! let mismatch = ParseError::Mismatch { expected: "`,`", found: "`;`".into() };
//! assert_eq!(mismatch.to_string(), "`;` where `,` was expected");
//! assert_eq!(HttpError::Status(503).to_string(), "HTTP error: status 503");
//! assert_eq!(HttpError::Reset.to_string(), "HTTP error: connection reset");
//! ```
//!
//! The prefix may come from `#[quillmark("...")]` on the enum as well. An enum without
//! variants gets an implementation whose body is unreachable, as no value of it can exist.
//!
//! # Generic types
//!
//! A type parameter without a trait bound is printed with `Display`, so the derive adds
//! `T: core::fmt::Display` to the implementation's where clause. A parameter with a trait bound
//! of its own (inline or in the where clause, `?Sized` included) is left as written: bound it by
//! `Display` or `Debug` yourself when the message prints it. Lifetime bounds (`T: 'a`) are no
//! trait bounds; lifetime and const parameters are left alone.
//!
//! ```
//! use quillmark::Display;
//! use std::fmt::Debug;
//!
//! /// {context}: {source}
//! #[derive(Display)]
//! struct Context<C, E> {
//!     context: C,
//!     source: E,
//! }
//!
//! /// rejected {0:?}
//! #[derive(Display)]
//! struct Rejected<T: Debug>(T);
//!
//! /// slots {0:?}
//! #[derive(Display)]
//! struct Slots<T, const N: usize>([T; N])
//! where
//!     T: Copy + Debug;
//!
//! // The impl is `impl<C, E> Display for Context<C, E> where C: Display, E: Display`.
//! assert_eq!(Context { context: "reading", source: 4 }.to_string(), "reading: 4");
//! assert_eq!(Rejected(vec![1, 2]).to_string(), "rejected [1, 2]");
//! assert_eq!(Slots([1u8, 2]).to_string(), "slots [1, 2]");
//! ```
//!
//! The bound is added whether or not the message prints the parameter, so a type with a
//! `PhantomData<T>` field implements `Display` only for `T: Display`; give `T` any trait bound
//! (for example `T: ?Sized`) to avoid that.
//!
//! # Helper attributes that have no effect
//!
//! A helper attribute that the derive reads nowhere, or reads other than written, is accepted
//! and changes nothing, but rustc warns at it, saying what is ignored and what to write
//! instead:
//!
//! - `#[ignore_extra_doc_attributes(...)]` or `#[prefix_enum_doc_attributes = ...]`: the
//!   markers take no arguments, and apply whatever these say (`(false)` too); the separator of
//!   the prefix is always `": "`;
//! - `#[prefix_enum_doc_attributes]` on a struct, and either marker on a variant or a field:
//!   the markers are read on the type only, and the prefix marker on an enum only; a marker
//!   written twice: the second changes nothing;
//! - `#[quillmark("...")]` on a field (a struct without a message of its own then gets no
//!   implementation), on an enum without `#[prefix_enum_doc_attributes]`, or after another
//!   `#[quillmark]` of the same type or variant (the first one is the message).
//!
//! Stable Rust lets a derive warn only through a lint on the code it writes, so the warning is
//! rustc's `deprecated` lint on a constant the expansion uses:
//!
//! ```text
//! warning: use of deprecated constant `_::quillmark_ignores_this_attribute`: `#[prefix_enum_doc_attributes]` is ignored on a struct, which has a single message: remove it
//!  --> src/lib.rs:3:2
//!   |
//! 3 | #[prefix_enum_doc_attributes]
//!   |  ^^^^^^^^^^^^^^^^^^^^^^^^^^^^
//! ```
//!
//! It is an error under `#![deny(warnings)]` (or `deprecated`), and `#[allow(deprecated)]`
//! silences it. It underlines the attribute's brackets without the `#` (a derive cannot make
//! one span of two tokens on stable Rust), and for `#[$m]` with `$m:meta` in a `macro_rules!`
//! macro, the attribute's name where the macro's caller wrote it. A type written by a macro of
//! another crate gets the warning at the macro's call, as for any deprecated item there.
//!
//! # Errors
//!
//! Mistakes that the derive finds are reported by rustc as errors at the definition. The first
//! three below are ordinary errors; the others stop the derive with a panic, which rustc shows
//! as `proc-macro derive panicked` with the message in a `help:` line. A panic carries no
//! span, so rustc shows it at the derive's name in `#[derive(...)]`, the one place it knows
//! for a derive that did not finish.
//!
//! **`Unions are not supported`**: a union has no message to choose by its active field.
//!
//! ```compile_fail
//! # // error: Unions are not supported
//! /// Two views of one byte
//! #[derive(quillmark::Display)]
//! union Bits {
//!     unsigned: u8,
//!     signed: i8,
//! }
//! ```
//!
//! **`Missing doc comments`**: no variant of an enum has a message (the enum's own doc comment
//! does not count).
//!
//! ```compile_fail
//! # // error: Missing doc comments
//! /// Errors of the parser
//! #[derive(quillmark::Display)]
//! enum ParseError {
//!     Eof,
//!     BadDigit(char),
//! }
//! ```
//!
//! **`missing doc comment`**: some variants have a message, this one does not; reported at the
//! first such variant.
//!
//! ```compile_fail
//! # // error: missing doc comment
//! #[derive(quillmark::Display)]
//! enum ParseError {
//!     /// unexpected end of input
//!     Eof,
//!     BadDigit(char),
//! }
//! ```
//!
//! **`Multi-line comments are disabled by default by quillmark. Please consider using block doc
//! comments (/** */) or adding the #[ignore_extra_doc_attributes] attribute to your type next to
//! the derive.`**: a type or variant has more than one doc attribute (several `///` lines, or a
//! `///` line and a `#[doc(...)]` such as `doc(alias)`, `doc(hidden)` or docs.rs's `doc(cfg)`)
//! and the type lacks `#[ignore_extra_doc_attributes]`; see
//! [Doc attributes beside the message](#doc-attributes-beside-the-message).
//!
//! ```compile_fail
//! # // error: Multi-line comments are disabled
//! /// The request timed out
//! /// after the configured limit
//! #[derive(quillmark::Display)]
//! struct TimedOut;
//! ```
//!
//! **`not implemented`**: the doc attribute that would be the message holds no string literal:
//! `#[doc = include_str!("...")]`, `#[doc = concat!(...)]`, or a `#[doc(hidden)]` that comes
//! first. `#[quillmark("...")]` is read before any doc attribute, so it serves such types.
//!
//! ```compile_fail
//! # // error: not implemented
//! #[derive(quillmark::Display)]
//! #[doc = concat!("Disk ", "full")]
//! struct DiskFull;
//! ```
//!
//! ```
//! #[derive(quillmark::Display)]
//! #[doc(hidden)]
//! #[quillmark("internal error")]
//! struct Internal;
//!
//! assert_eq!(Internal.to_string(), "internal error");
//! ```
//!
//! **`#[quillmark("foo")] must contain string arguments: Error("...")`**: the attribute is not
//! one string literal in parentheses. The part in `Error("...")` says what is wrong:
//!
//! | written | `Error("...")` |
//! |---|---|
//! | `#[quillmark]` | `expected attribute arguments in parentheses: #[quillmark(...)]` |
//! | `#[quillmark = "text"]` | `expected parentheses: #[quillmark(...)]` |
//! | `#[quillmark()]` | `unexpected end of input, expected string literal` |
//! | `#[quillmark(text)]` | `expected string literal` |
//! | `#[quillmark("a", "b")]` | `unexpected token` |
//!
//! ```compile_fail
//! # // error: Error("expected parentheses: #[quillmark(...)]")
//! #[derive(quillmark::Display)]
//! #[quillmark = "disk full"]
//! struct DiskFull;
//! ```
//!
//! **`Missing doc comment on enum with #[prefix_enum_doc_attributes]. Please remove the
//! attribute or add a doc comment to the enum itself.`**: the prefix would be the enum's own
//! message, and it has none.
//!
//! ```compile_fail
//! # // error: Missing doc comment on enum with #[prefix_enum_doc_attributes]
//! #[derive(quillmark::Display)]
//! #[prefix_enum_doc_attributes]
//! enum HttpError {
//!     /// status {0}
//!     Status(u16),
//! }
//! ```
//!
//! The messages of a type are read in order (an enum's, then its variants'), and the first
//! panic ends the derive, even when a variant lacks a message as well.
//!
//! For a type written by a `macro_rules!` macro, an error at the whole definition or at a
//! variant covers the tokens the definition is made of: where the macro passes a whole item
//! (`$i:item`, or its tokens as `$($t:tt)*`), the caller's; where it builds the definition
//! around fragments (`$(#[$m:meta])* $v:vis union $n:ident { ... }`), the macro's text.
//!
//! rustc itself checks the message once it is expanded, and points at the message:
//!
//! - **``cannot find value `filename` in this scope``**: the placeholder names no field: a typo,
//!   a name in a tuple struct, or a position past the last field (`{2}` reads as `` `_2` ``).
//! - **``1 positional argument in format string, but no arguments were given``**: `{}` or
//!   `{:?}` names no field.
//! - **`` `T` doesn't implement `std::fmt::Display` ``** (or `Debug`, ...): the field's type
//!   lacks the trait its placeholder uses, or a bounded type parameter lacks a `Display` bound
//!   (see [Generic types](#generic-types)).
//! - **``invalid format string: ...``**: the message is no valid format string, such as a `{`
//!   that is never closed; write `{{` for a literal brace.
//!
//! These errors underline the whole message, the doc comment's line or the string literal:
//! stable Rust gives a derive no span for a part of a literal. For the same reason a `help:`
//! that rustc attaches to a name of the message would replace the whole message by code. The
//! derive keeps rustc from offering a field for a misspelt name (`{pth}` for `path`, which
//! rustc would put in place of the whole line), but a name that resembles a constant, static
//! or function in scope still gets rustc's "a constant with a similar name exists": fix the
//! name in the message rather than apply the edit.
//!
//! ```compile_fail
//! # // error: cannot find value `filename` in this scope
//! /// Could not open {filename}
//! #[derive(quillmark::Display)]
//! struct OpenError {
//!     path: String,
//! }
//! ```
//!
//! ```compile_fail
//! # // error: `T` doesn't implement `std::fmt::Display`
//! /// Value {0}
//! #[derive(quillmark::Display)]
//! struct Wrapper<T: Clone>(T);
//! ```
//!
//! And a helper attribute written above `#[derive(Display)]` is rustc's error **`derive helper
//! attribute is used before it is introduced`**: write the helpers after the derive.
//!
//! # Where it works
//!
//! The generated code names the traits, types and macros it uses by absolute path
//! (`::core::fmt::Display`, `::core::write!`), so local items called `core`, `fmt`, `Result`,
//! `Display` or `Formatter`, a local `macro_rules! write` and a `#![no_implicit_prelude]`
//! module do not disturb it, and it needs nothing beyond `core`. It compiles in every
//! edition, in `#![no_std]` crates, and under
//! `#![forbid(unsafe_code)]`, `#![deny(warnings)]` and clippy's default lints. The derive may
//! be used through a path (`#[derive(quillmark::Display)]`), a re-export
//! (`pub use quillmark::Display as Message;`) or a `macro_rules!` macro that writes the type.
//!
//! A 2015-edition crate needs no `extern crate core;`: the generated paths (those of the
//! `::core::compile_error!` that reports a misuse as well) are resolved by the rules of the
//! derive's own edition (2021), where `::core` names the crate `core`, so they
//! work in a 2015 crate with every compiler that builds this crate (tested with Rust 1.63,
//! 1.95 and nightly). An `extern crate core;` that you keep does no harm, unless the crate
//! denies `unused_extern_crates`.
//!
//! `/// Could not open {path}` on a struct `OpenError<T> { path: T }` expands to, in essence:
//!
//! ```text
//! const _: () = {
//!     impl<T> ::core::fmt::Display for OpenError<T> where T: ::core::fmt::Display {
//!         fn fmt(&self, formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
//!             let Self { path } = self;
//!             ::core::write!(formatter, "Could not open {}", path)
//!         }
//!     }
//! };
//! ```
//!
//! # Building
//!
//! The expansion is computed by a C++17 core that the build script compiles, so building this
//! crate needs a C++17 compiler besides Rust: g++ 11+, clang++ 13+ or MSVC 2017 15.7+, `c++`
//! (`cl.exe` for MSVC targets) unless `CXX` names another. The Rust side only registers the derive and carries tokens across.

extern crate proc_macro;

mod bridge;

// The README's examples, compiled and run as doc tests like those above (toml and sh blocks
// are marked as such, so rustdoc leaves them alone).
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
mod readme {}

use proc_macro::TokenStream;

/// Derives [`core::fmt::Display`] with the type's doc comment as the message.
///
/// On a struct, the struct's message; on an enum, each variant's (every variant needs one).
/// The message is the string of `#[quillmark("...")]` if there is one, else the doc comment
/// (lines trimmed, leading `*`s removed, joined with `\n`). Fields are named in braces, `{path}`,
/// `{0}`, `{code:#x}`; type parameters without trait bounds get `T: core::fmt::Display`.
///
/// Helper attributes, written after the derive:
///
/// | attribute | on | effect |
/// |---|---|---|
/// | `#[quillmark("...")]` | the type or a variant | the message, used instead of the doc comment |
/// | `#[ignore_extra_doc_attributes]` | the type | only the first doc attribute is the message |
/// | `#[prefix_enum_doc_attributes]` | an enum | each message starts with the enum's and `": "` |
///
/// ```
/// use quillmark::Display;
///
/// /// Invalid configuration
/// #[derive(Display)]
/// #[prefix_enum_doc_attributes]
/// enum ConfigError {
///     /// missing key {0:?}
///     Missing(&'static str),
///     #[quillmark("{value} is out of range for {key}")]
///     OutOfRange { key: &'static str, value: i64 },
/// }
///
/// let error = ConfigError::OutOfRange { key: "port", value: 70_000 };
/// assert_eq!(error.to_string(), "Invalid configuration: 70000 is out of range for port");
/// let error = ConfigError::Missing("host");
/// assert_eq!(error.to_string(), r#"Invalid configuration: missing key "host""#);
/// ```
///
/// Every attribute with the path `doc` is a doc attribute, `#[doc(alias = "...")]`,
/// `#[doc(hidden)]` and docs.rs's `#[cfg_attr(docsrs, doc(cfg(...)))]` included: beside them,
/// write the message first and `#[ignore_extra_doc_attributes]`, or the message in
/// `#[quillmark("...")]` ([Doc attributes beside the message](crate#doc-attributes-beside-the-message)).
///
/// The [crate documentation](crate) has the rules in full, with the errors and panics that a
/// definition can meet.
#[proc_macro_derive(
    Display,
    attributes(ignore_extra_doc_attributes, prefix_enum_doc_attributes, quillmark)
)]
pub fn derive_error(input: TokenStream) -> TokenStream {
    bridge::derive(input)
}
