// editions: 2015 2018 2021 2024
// Placeholders that name a field by a number the type or variant lacks, directly or as a width
// or precision `N$`, and placeholders without a name: reported at the message, in the user's
// terms, with the fields there are. Names that are not field numbers may be constants in
// scope and are left to rustc.
#[macro_use]
extern crate quillmark;

/// at {0}:{1} in {2}
#[derive(Display)]
struct PastTheLastField(u8, u8);

/// only {0}, not {01}
#[derive(Display)]
struct LeadingZero(u8, u8);

/// {0} of a named field
#[derive(Display)]
struct NumberOfNamedField {
    path: u8,
    line: u8,
}

/// unit {0}
#[derive(Display)]
struct UnitStruct;

/// padded {0:1$} and {0:.7$}
#[derive(Display)]
struct WidthField(usize, usize, usize);

#[derive(Display)]
#[prefix_enum_doc_attributes]
/// enum {0}
enum PrefixPerVariant {
    /// one
    One(u8),
    /// none
    None,
    /// named
    Named { a: u8 },
}

#[derive(Display)]
enum Variants {
    /// second {1}
    One(u8),
    /// named {0}
    Named { a: u8, b: u8 },
}

/// no name: {} and {:>4}
#[derive(Display)]
struct Unnamed(u8, u8);

#[derive(Display)]
#[quillmark("debug {:?}")]
struct UnnamedInOverride {
    path: u8,
}

/// a name may be a constant: {MAX}, and so may {_2}
#[derive(Display)]
struct NotFieldNumbers(u8, u8);

fn main() {}
