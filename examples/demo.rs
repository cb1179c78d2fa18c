//! Error types whose messages come from their doc comments.
//!
//! Run with `cargo run --example demo`.

use std::error::Error;

use quillmark::Display;

/// Could not open {path}: {reason}
#[derive(Debug, Display)]
struct OpenError {
    path: String,
    reason: &'static str,
}

impl Error for OpenError {}

/// Line {0}, column {1}: unexpected token
#[derive(Debug, Display)]
struct SyntaxError(u32, u32);

impl Error for SyntaxError {}

/// Invalid configuration
#[derive(Debug, Display)]
#[prefix_enum_doc_attributes]
enum ConfigError {
    /// missing key {key:?}
    Missing { key: &'static str },
    /// {1} is out of range for {0}
    OutOfRange(&'static str, i64),
    /// the file is empty
    Empty,
}

impl Error for ConfigError {}

/// The server is busy (this comment is not the message)
#[derive(Debug, Display)]
#[quillmark("busy: retry in {seconds}s")]
struct Busy {
    seconds: u32,
}

impl Error for Busy {}

fn main() {
    let errors: Vec<Box<dyn Error>> = vec![
        Box::new(OpenError {
            path: "settings.toml".into(),
            reason: "permission denied",
        }),
        Box::new(SyntaxError(3, 14)),
        Box::new(ConfigError::Missing { key: "port" }),
        Box::new(ConfigError::OutOfRange("port", 70_000)),
        Box::new(ConfigError::Empty),
        Box::new(Busy { seconds: 5 }),
    ];
    for error in &errors {
        println!("{error}");
    }
}
