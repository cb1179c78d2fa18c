// editions: 2015 2018 2021 2024
// Under `#![deny(warnings)]` an ignored helper attribute is an error at the attribute. Beside
// one of the derive's own errors it shows too: here it says why the variant has no message.
#![deny(warnings)]
#[macro_use]
extern crate quillmark;

/// first line
/// second line
#[derive(Display)]
#[ignore_extra_doc_attributes(true)]
struct Arguments;

#[derive(Display)]
enum MessageOnField {
    /// documented
    A,
    B {
        #[quillmark("b {x}")]
        x: u8,
    },
}

fn main() {
    println!("{}", Arguments);
}
