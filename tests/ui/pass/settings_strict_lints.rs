// min-rust: 1.80 (lints that older rustc does not know)
//! A crate that turns on lints which are allowed by default: the expansion must not trip them
//! (the generated code carries the definition's own spans in its generics and where clause).
#![deny(
    warnings,
    rust_2018_idioms,
    unused_qualifications,
    unused_results,
    unused_lifetimes,
    missing_docs,
    unreachable_pub,
    missing_debug_implementations,
    trivial_casts,
    trivial_numeric_casts,
    elided_lifetimes_in_paths,
    explicit_outlives_requirements,
    unused_import_braces,
    variant_size_differences,
    noop_method_call,
    unit_bindings,
    let_underscore_drop,
    redundant_lifetimes,
    meta_variable_misuse,
    unused_macro_rules
)]
#![forbid(unsafe_code)]

use quillmark::Display;

/// Failed to open {path}: {code}
#[derive(Debug, Display)]
pub struct OpenError<'a, T: 'a> {
    path: &'a str,
    code: T,
}

/// Parse error
#[derive(Debug, Display)]
#[prefix_enum_doc_attributes]
pub enum ParseError {
    /// unexpected end
    Eof,
    /// bad digit {0:?}
    BadDigit(char),
    /// at {line}:{column}
    At {
        /// Line number.
        line: u32,
        /// Column number.
        column: u32,
    },
}

/// Unused {{fields}}
#[derive(Debug, Display)]
pub struct Ignored {
    /// Not in the message.
    pub field: u8,
}

/// Never constructed.
#[derive(Debug, Display)]
pub enum Never {}

fn main() {
    println!(
        "{}",
        OpenError {
            path: "a.txt",
            code: 2
        }
    );
    println!("{}", ParseError::BadDigit('x'));
    println!("{}", ParseError::At { line: 1, column: 2 });
    println!("{}", ParseError::Eof);
    println!("{}", Ignored { field: 1 });
    let never: Option<Never> = None;
    assert!(never.is_none());
}
