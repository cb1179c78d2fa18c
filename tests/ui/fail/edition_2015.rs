// edition: 2015
// The errors of a 2015 crate without `extern crate core`: there a path `::core` written with
// the user's span would name a module of the crate root, so each error must still read as
// the derive's own message, at its place.
#[macro_use]
extern crate quillmark;

/// Two views of one byte
#[derive(Display)]
union Bits {
    unsigned: u8,
    signed: i8,
}

#[derive(Display)]
enum Undocumented {
    /// documented
    A,
    B,
}

fn main() {}
