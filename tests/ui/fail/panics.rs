use quillmark::Display;

/// one
/// two
#[derive(Display)]
struct MultiLine;

#[derive(Display)]
#[doc = include_str!("panics.rs")]
struct NotImplemented;

#[derive(Display)]
#[ignore_extra_doc_attributes]
#[doc(hidden)]
/// Text
struct HiddenFirst;

#[derive(Display)]
#[quillmark]
struct OverridePath;

#[derive(Display)]
#[quillmark = "text"]
struct OverrideNameValue;

#[derive(Display)]
#[quillmark()]
struct OverrideEmpty;

#[derive(Display)]
#[quillmark(text)]
struct OverrideIdent;

#[derive(Display)]
#[quillmark("a", "b")]
struct OverrideTwo;

#[derive(Display)]
#[prefix_enum_doc_attributes]
enum PrefixWithoutMessage {
    /// v
    V,
}

#[derive(Display)]
enum PanicBeforeMissing {
    A,
    /// one
    /// two
    B,
}

fn main() {}
