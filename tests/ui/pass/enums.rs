// edition: 2021
// min-rust: 1.66 (discriminants on variants with fields)
// Enums of every variant shape, with discriminants, generics and the enum prefix.
#![deny(warnings)]
use quillmark::Display;

#[derive(Display)]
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
    Unused { a: u8, b: u8 },
}

#[derive(Display)]
#[repr(u8)]
enum Discriminants {
    /// one
    One = 1,
    /// two
    Two = 1 + 1,
    /// big {0}
    Big(u8) = u8::MAX as u8,
}

/// Read error
#[derive(Display)]
#[prefix_enum_doc_attributes]
enum Prefixed {
    /// file {path} missing
    Missing { path: &'static str },
    /// denied
    Denied,
}

/// op {0} failed
#[derive(Display)]
#[prefix_enum_doc_attributes]
enum PrefixPlaceholders {
    /// code {1}
    Code(u8, u8),
}

#[derive(Display)]
#[ignore_extra_doc_attributes]
#[prefix_enum_doc_attributes]
/// Several
/// lines
enum PrefixSeveral {
    /// first line only
    /// not this
    V,
}

#[derive(Display)]
#[quillmark("override prefix")]
#[prefix_enum_doc_attributes]
enum PrefixOverride {
    #[quillmark("variant {0}")]
    V(i8),
}

#[derive(Display)]
enum Generic<'a, T, E: std::fmt::Debug> {
    /// ok {0}
    Ok(&'a T),
    /// err {0:?}
    Err(E),
}

/// never printed
#[derive(Display)]
enum Empty {}

/// two lines
/// are fine without the prefix flag
#[derive(Display)]
enum DocsNotRead {
    /// v
    V,
}

fn main() {
    println!("{}", Shapes::Unit);
    println!("{}", Shapes::Named { code: 404, reason: "gone" });
    println!("{}", Shapes::Tuple(1, 2));
    println!("{}", Shapes::EmptyBraces {});
    println!("{}", Shapes::EmptyParens());
    println!("{}", Shapes::Unused { a: 1, b: 2 });
    println!("{}", Discriminants::One);
    println!("{}", Discriminants::Two);
    println!("{}", Discriminants::Big(7));
    println!("{}", Prefixed::Missing { path: "a.txt" });
    println!("{}", Prefixed::Denied);
    println!("{}", PrefixPlaceholders::Code(3, 4));
    println!("{}", PrefixSeveral::V);
    println!("{}", PrefixOverride::V(-1));
    println!("{}", Generic::<u8, ()>::Ok(&5));
    println!("{}", Generic::<u8, ()>::Err(()));
    println!("{}", DocsNotRead::V);
    let _ = |e: Empty| e.to_string();
}
