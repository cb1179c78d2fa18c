// editions: 2015 2018 2021 2024
// Format-string mistakes that rustc reports at a column inside the literal it is given. The
// derive hands rustc a rewritten literal (names taken out of the placeholders, documentation
// trimmed) on the source's span, whose columns are not the source's: those mistakes are
// reported by the derive, at the whole message, naming the placeholder as written. The user's
// own `#[quillmark("...")]` literal keeps rustc's caret, which is then right: it goes to rustc
// unchanged when its placeholders name fields by identifier alone (the format macro stops at
// the mistake before it looks the names up); one with field numbers is the derive's.
#[macro_use]
extern crate quillmark;

/// code {code:q}
#[derive(Display)]
struct UnknownTraitLineDoc {
    code: u8,
}

/**
 * code {code:ab}
 */
#[derive(Display)]
struct UnknownTraitBlockDoc {
    code: u8,
}

#[doc = "code {code:>5q}"]
#[derive(Display)]
struct UnknownTraitDocAttribute {
    code: u8,
}

#[derive(Display)]
#[quillmark("code {code:q}")]
struct UnknownTraitOverride {
    code: u8,
}

#[derive(Display)]
#[quillmark(r#"code "{code:é}""#)]
struct UnknownTraitRawOverride {
    code: u8,
}

#[derive(Display)]
#[quillmark("tab\there \"{0:q}\"")]
struct UnknownTraitEscapedOverride(u8);

/// the user's literal unchanged (a non-ASCII name is rustc's to capture): rustc's own caret
#[derive(Display)]
#[quillmark("code {é:q}")]
struct UnknownTraitVerbatim {
    é: u8,
}

/// flag after `?`: {0:#?x}
#[derive(Display)]
struct DebugBeforeHex(u8);

/// colon missing: {0?}
#[derive(Display)]
struct MissingColon(u8);

/// colon missing, unnamed: {?}
#[derive(Display)]
struct MissingColonUnnamed;

/// field access {a.b} beside {}
#[derive(Display)]
struct FieldAccess {
    a: u8,
}

/// the user's literal unchanged, and yet the derive's: rustc would suggest `a.b` as an
/// argument after the literal, inside the attribute
#[derive(Display)]
#[quillmark("field access {a.b} beside {}")]
struct FieldAccessVerbatim {
    a: u8,
}

/// a raw field named with its `r#`: {r#type}
#[derive(Display)]
struct RawIdentifier {
    r#type: u8,
}

/// white space before the name: { code}
#[derive(Display)]
struct SpaceBeforeName {
    code: u8,
}

/// the user's literal unchanged: rustc's own caret on `r#` and on the name
#[derive(Display)]
#[quillmark("{r#type} { code}")]
struct RawAndSpaceVerbatim {
    r#type: u8,
    code: u8,
}

#[derive(Display)]
enum InVariants {
    /// first {0:q} and {1:w}
    Two(u8, u8),
    #[quillmark("{x?}")]
    Named { x: u8 },
}

// A macro's fields and its caller's message: the names the format macro reads in the literal
// resolve where the fields were made, so the mistake is the only error.
macro_rules! with_message {
    ($message:literal) => {
        #[derive(Display)]
        #[quillmark($message)]
        struct FromAMacro {
            a: u8,
        }
    };
}
with_message!("from a macro {a:q}");

fn main() {}
