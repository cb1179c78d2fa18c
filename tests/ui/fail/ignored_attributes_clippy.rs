// driver: clippy
// rustc-flags: -D clippy::pedantic -D clippy::nursery
// The warnings for ignored attributes trip no lint of clippy's: under `-D warnings` they are
// the only errors.
use quillmark::Display;

/// Read error
#[derive(Debug, Display)]
#[prefix_enum_doc_attributes = " - "]
pub enum ReadError {
    /// file {path} missing
    Missing {
        #[quillmark("{path}")]
        path: String,
    },
    /// busy
    #[ignore_extra_doc_attributes]
    Busy,
}

fn main() {
    println!("{}", ReadError::Missing { path: "a".into() });
    println!("{}", ReadError::Busy);
}
