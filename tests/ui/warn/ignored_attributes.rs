// editions: 2015 2018 2021 2024
// Every helper attribute that the derive ignores warns once, at the attribute, saying what is
// ignored and what to write instead; the type expands as it would without the attribute.
#[macro_use]
extern crate quillmark;

/// first line
/// second line
#[derive(Display)]
#[ignore_extra_doc_attributes(true)]
struct MarkerArguments;

/// first line
/// second line
#[derive(Display)]
#[ignore_extra_doc_attributes]
#[ignore_extra_doc_attributes]
struct MarkerRepeated;

/// Read error
#[derive(Display)]
#[prefix_enum_doc_attributes = " - "]
enum PrefixSeparator {
    /// file missing
    Missing,
}

/// busy
#[derive(Display)]
#[prefix_enum_doc_attributes]
struct PrefixOnStruct;

#[derive(Display)]
enum MarkersOnVariants {
    /// one
    /// two
    #[ignore_extra_doc_attributes]
    #[quillmark("lines")]
    Lines,
    /// prefixed
    #[prefix_enum_doc_attributes]
    Prefixed,
}

/// field {value}
#[derive(Display)]
struct MarkersOnFields {
    #[ignore_extra_doc_attributes]
    #[prefix_enum_doc_attributes]
    value: u8,
}

// No message on the struct, so no impl: the warning says where the message goes.
#[derive(Display)]
struct OverrideOnField {
    #[quillmark("path {path}")]
    path: u8,
}

#[derive(Display)]
enum OverrideOnVariantField {
    /// code {0}
    Code(#[quillmark("code")] u8),
}

#[derive(Display)]
#[quillmark("first")]
#[quillmark("second")]
struct SecondOverride;

#[derive(Display)]
#[quillmark("Read error")]
enum OverrideWithoutPrefix {
    /// file missing
    Missing,
}

// Through a macro: the warning points where the caller wrote the attribute.
macro_rules! define {
    ($(#[$m:meta])* struct $name:ident;) => {
        $(#[$m])* struct $name;
    };
}
define! {
    /// defined
    #[derive(Display)]
    #[prefix_enum_doc_attributes]
    struct ThroughMacro;
}

fn main() {
    let field = OverrideOnField { path: 1 };
    assert_eq!(field.path, 1);
    println!(
        "{} {} {} {} {} {} {} {} {}",
        MarkerArguments,
        PrefixSeparator::Missing,
        PrefixOnStruct,
        MarkersOnVariants::Lines,
        MarkersOnVariants::Prefixed,
        MarkersOnFields { value: 2 },
        OverrideOnVariantField::Code(3),
        SecondOverride,
        OverrideWithoutPrefix::Missing,
    );
    println!("{} {}", ThroughMacro, MarkerRepeated);
}
