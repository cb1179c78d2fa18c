// driver: clippy
// Every shape the derive accepts, checked by clippy's default lints as errors: the expansion
// carries the user's spans (message literal, field names, generics, where clause), so a lint
// on it would be reported in the user's crate.
#![deny(warnings)]
#![forbid(unsafe_code)]

use quillmark::Display;
use std::fmt::Debug;

/// Connection lost
#[derive(Debug, Display)]
struct Unit;

/// Could not open {path}: {reason:?} ({path})
#[derive(Debug, Display)]
struct Named {
    path: &'static str,
    reason: Option<&'static str>,
}

/// Code {0} at {1:>4}|{1:<4}|{0:#x}|{0:08b}
#[derive(Debug, Display)]
struct Positional(u32, u32);

/// {ratio:.2} {ratio:+e} {count:^7} {count:<+5} {name:?} {name:#?}
#[derive(Debug, Display)]
struct Specs {
    ratio: f64,
    count: i64,
    name: &'static str,
}

/// kind {type}, {{literal}} braces
#[derive(Debug, Display)]
struct RawField {
    r#type: char,
}

/// Nothing to format
#[derive(Debug, Display)]
struct UnusedFields {
    first: u8,
    second: u8,
}

/// Empty braces
#[derive(Debug, Display)]
struct EmptyBraces {}

/// Empty parens
#[derive(Debug, Display)]
struct EmptyParens();

/**
 * Block comment, first line.
 *   Second line with {line}.
 */
#[derive(Debug, Display)]
struct Block {
    line: u32,
}

#[derive(Debug, Display)]
#[doc = "attribute {0} with a tab\tand a quote\""]
struct DocAttribute(u8);

/// The doc comment may be long
/// when the attribute gives the message.
#[derive(Debug, Display)]
#[quillmark("override {x:?} and {y}")]
struct Override {
    x: Option<u8>,
    y: u8,
}

/// Only this line is the message: {0}
/// the rest documents the type.
#[derive(Debug, Display)]
#[ignore_extra_doc_attributes]
struct FirstLine(&'static str);

/// plain {0}
#[derive(Debug, Display)]
struct Plain<T>(T);

/// borrowed {value} from {source:?}
#[derive(Debug, Display)]
struct Borrowed<'a, T: 'a, S: Debug + ?Sized> {
    value: &'a T,
    source: &'a S,
}

/// array {0:?} then {1}
#[derive(Debug, Display)]
struct Array<T, const N: usize>([u8; N], T);

/// where {0} and {1:?}
#[derive(Debug, Display)]
struct Where<T, U>(T, U)
where
    T: Clone + std::fmt::Display,
    U: Debug;

/// items {items:?}
#[derive(Debug, Display)]
struct Items<I>
where
    I: Iterator,
    I::Item: Debug,
{
    items: Vec<I::Item>,
}

/// defaults {0} {1:?}
#[derive(Debug, Display)]
struct Defaults<T = u8, const N: usize = 2>(T, [u8; N]);

/// lifetimes {0} {1}
#[derive(Debug, Display)]
struct Lifetimes<'a, 'b: 'a>(&'a str, &'b str);

#[derive(Debug, Display)]
#[repr(u8)]
enum Shapes {
    /// unit
    Unit,
    /// named {code} {reason:?}
    Named { code: u16, reason: &'static str },
    /// tuple {0}-{1:03}
    Tuple(u8, u32),
    /// empty braces
    EmptyBraces {},
    /// empty parens
    EmptyParens(),
    /// unused fields
    UnusedFields { a: u8, b: u8 },
    #[quillmark("override {0:>3}")]
    Override(u8),
    /// discriminant
    Discriminant = 9,
}

/// Read failed
#[derive(Debug, Display)]
#[prefix_enum_doc_attributes]
enum Prefixed<T, E>
where
    E: Debug,
{
    /// {path} is missing
    Missing { path: T },
    /// denied: {0:?}
    Denied(E),
    /// gone
    Gone,
}

/// Parse failed
/// at the first error.
#[derive(Debug, Display)]
#[ignore_extra_doc_attributes]
#[prefix_enum_doc_attributes]
enum PrefixedFirstLine<'a, T: Copy + Debug> {
    /// got {0:?}
    /// and this line is dropped
    Unexpected(T),
    /// in {0}
    Context(&'a str),
}

/// Never displayed
#[derive(Debug, Display)]
enum Never {}

fn main() {
    let reason = Some("permission denied");
    let things: [&dyn std::fmt::Display; 29] = [
        &Unit,
        &Named {
            path: "a.txt",
            reason,
        },
        &Positional(42, 7),
        &Specs {
            ratio: 0.125,
            count: -3,
            name: "n",
        },
        &RawField { r#type: 'k' },
        &UnusedFields {
            first: 1,
            second: 2,
        },
        &EmptyBraces {},
        &EmptyParens(),
        &Block { line: 3 },
        &DocAttribute(5),
        &Override { x: None, y: 4 },
        &FirstLine("x"),
        &Plain(1.5),
        &Borrowed {
            value: &'v',
            source: "slice",
        },
        &Array([1, 2, 3], "three"),
        &Where('w', [1]),
        &Items::<std::vec::IntoIter<u8>> { items: vec![1, 2] },
        &Defaults(1, [0, 0]),
        &Lifetimes("a", "b"),
        &Shapes::Unit,
        &Shapes::Named {
            code: 404,
            reason: "not found",
        },
        &Shapes::Tuple(1, 2),
        &Shapes::EmptyBraces {},
        &Shapes::EmptyParens(),
        &Shapes::UnusedFields { a: 1, b: 2 },
        &Shapes::Override(7),
        &Shapes::Discriminant,
        &Prefixed::<&str, u8>::Missing { path: "/etc/x" },
        &PrefixedFirstLine::<'_, char>::Unexpected('}'),
    ];
    for thing in things {
        println!("[{thing}]");
    }
    println!("[{}]", Prefixed::<&str, u8>::Denied(13));
    println!("[{}]", Prefixed::<&str, u8>::Gone);
    println!("[{}]", PrefixedFirstLine::<u8>::Context("header"));
    let never: Option<Never> = None;
    assert!(never.is_none());
}
