// Local items named like what the generated code uses: the expansion names `::core::fmt` by
// absolute path, so a local `core`, `fmt`, `Result`, `Display` or `Formatter` must not capture it.
#![deny(warnings)]
#![allow(dead_code, non_camel_case_types)]

use quillmark::Display;
use std::fmt::Display as _;

mod core {}

mod fmt {
    pub struct Formatter;
    pub type Result = ();
    pub trait Display {}
}

use fmt::Formatter;

type Result<T> = std::result::Result<T, Error>;

struct Display;
trait Debug {}
struct Option;
struct Some;
struct str;
enum Ok {}

/// Error {code}: {detail:?}
#[derive(Display)]
struct Error {
    code: i32,
    detail: std::option::Option<&'static std::primitive::str>,
}

/// generic {0}
#[derive(Display)]
struct Generic<T>(T);

#[derive(Display)]
enum Never {}

/// Calls the derived `fmt` by method syntax, found through the anonymous import.
struct Outer(Error);

impl std::fmt::Debug for Outer {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("outer: ")?;
        self.0.fmt(f)
    }
}

fn fails() -> Result<()> {
    Err(Error {
        code: 1,
        detail: std::option::Option::Some("disk"),
    })
}

fn main() {
    let _ = (Formatter, Display, Option, Some, str);
    println!("{:?}", Outer(fails().unwrap_err()));
    println!("{}", Generic(2));
    let never: std::option::Option<Never> = std::option::Option::None;
    assert!(never.is_none());
}
