// Structs documented every way a user writes a message.
use quillmark::Display;

/// Connection lost
#[derive(Display)]
struct Unit;

/// Failed to open {path}: {source:?}
#[derive(Display)]
struct Named {
    path: &'static str,
    source: u8,
}

/// Code {0} at {1:>4}|{1:<4}|{0:#x}
#[derive(Display)]
struct Positional(u32, u32);

#[derive(Display)]
#[ignore_extra_doc_attributes]
/// Only the first line
/// is the message
struct SeveralLines;

/**
 * Block comment, first line.
 *   Second line with {n}.
 */
#[derive(Display)]
struct Block {
    n: i32,
}

#[derive(Display)]
#[doc = r"raw {0} \n stays"]
struct Raw(u8);

#[derive(Display)]
#[doc = "tab\tquote\"back\\slash\u{e9}"]
struct Escaped;

#[derive(Display)]
#[quillmark("  padded  ")]
struct Padded;

/// ignored doc
/// over two lines
#[derive(Display)]
#[quillmark("override {x:?} and {{literal}}")]
struct Override {
    x: Option<u8>,
}

/// {a}{b:>3}{c:.2}{a}
#[derive(Display)]
struct Specs {
    a: char,
    b: u8,
    c: f64,
}

/// Closing }} braces and {{ open
#[derive(Display)]
struct Braces;

///
#[derive(Display)]
struct Empty;

/// ** bold ** text
#[derive(Display)]
struct Stars;

/// Empty braces
#[derive(Display)]
struct EmptyBraces {}

/// Empty parens
#[derive(Display)]
struct EmptyParens();

#[derive(Display)]
struct NoMessage;

fn main() {
    println!("[{}]", Unit);
    println!("[{}]", Named { path: "/etc/x", source: 7 });
    println!("[{}]", Positional(42, 7));
    println!("[{}]", SeveralLines);
    println!("[{}]", Block { n: -3 });
    println!("[{}]", Raw(5));
    println!("[{}]", Escaped);
    println!("[{}]", Padded);
    println!("[{}]", Override { x: Some(1) });
    println!("[{}]", Specs { a: 'q', b: 9, c: 3.14159 });
    println!("[{}]", Braces);
    println!("[{}]", Empty);
    println!("[{}]", Stars);
    println!("[{}]", EmptyBraces {});
    println!("[{}]", EmptyParens());
    let _ = NoMessage;
}
