// editions: 2015 2018 2021 2024
// Each of the derive's errors reads as its own message, at its place, in every edition: in a
// 2015 crate without `extern crate core`, a path `::core` written with the user's span would
// name a module of the crate root.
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

#[derive(Display)]
enum NoneDocumented {
    A,
    B(u8),
}

fn main() {}
