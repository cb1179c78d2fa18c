//! Definitions whose message holds one invalid placeholder, in every form a message takes
//! (`///`, `/** */`, `#[doc = "..."]`, `#[quillmark("...")]` plain, raw and with escapes), on
//! every kind of owner (named fields, positional fields, none, an enum variant, an enum's
//! prefix message), written as they are or passed through a `macro_rules!` (as tokens, or as a
//! `$m:meta` fragment), each with where its message and its placeholder are in the source: a
//! diagnostic about it must point at the one or the other, never at a column in between.

/// A place in the source as rustc's JSON gives it: 1-based line, 1-based column in characters,
/// the end exclusive.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Span {
    pub line_start: u64,
    pub col_start: u64,
    pub line_end: u64,
    pub col_end: u64,
}

impl Span {
    /// Whether `self` lies within `outer`.
    pub fn within(&self, outer: &Span) -> bool {
        let start = (self.line_start, self.col_start);
        let end = (self.line_end, self.col_end);
        (outer.line_start, outer.col_start) <= start && end <= (outer.line_end, outer.col_end)
    }
}

/// One generated definition.
pub struct Case {
    /// The definition as written, for failure reports.
    pub text: String,
    /// The lines the message takes.
    pub lines: (u64, u64),
    /// The message's literal, as rustc spans it: the whole doc comment, or the string literal.
    pub message: Span,
    /// The invalid placeholder as written, and a placeholder `{}` after it when there is one.
    pub placeholders: Vec<Span>,
}

/// A crate of generated definitions.
pub struct Crate {
    pub name: String,
    pub source: String,
    pub cases: Vec<Case>,
}

/// Invalid placeholders, `@` standing for the owner's field name (`a`, `0`, or nothing): a
/// format trait rustc does not know, flags in the wrong order, a missing `:`, field access,
/// counts and arguments that are not there, bad fill and alignment, unterminated and unmatched
/// braces, raw identifiers and white space before a name, and field numbers past the last
/// field.
const PLACEHOLDERS: &[&str] = &[
    "{@:q}",
    "{@:ab}",
    "{@:>5q}",
    "{@:+#08.3q}",
    "{@:é}",
    "{@:→}",
    "{@:é<5q}",
    "{@:#?x}",
    "{@:?x}",
    "{@:?#}",
    "{@:x?x}",
    "{@:xx}",
    "{@:#q}",
    "{@:0q}",
    "{@?}",
    "{@.b}",
    "{@.0}",
    "{@:.*}",
    "{@:5$}",
    "{@:.5$}",
    "{@:9$.8$}",
    "{@:zz$}",
    "{@:<<<}",
    "{@:+-}",
    "{@:$}",
    "{@:1$$}",
    "{@ :q}",
    "{@:q }",
    "{@:{}",
    "{r#@}",
    "{ @}",
    "{\u{a0}@:?}",
    "{@",
    "{@:",
    "{@:?",
    "{@:5",
    "{@:q",
    "{5}",
    "{01}",
    "{}",
    "{:}",
    "{",
    "}",
];

/// What comes before and after the placeholder: plain text; multi-byte text and an escaped
/// brace ahead of it, which shift every byte offset after them; and a placeholder without a
/// name after it, which leaves the message as written (rustc reads the user's literal then).
const CONTEXTS: &[(&str, &str)] = &[("x ", ""), ("é → {{ ", " y"), ("", " {}")];

/// Who owns the message: the definition's text around it and the field name `@` stands for.
struct Owner {
    name: &'static str,
    field: &'static str,
}

const OWNERS: &[Owner] = &[
    Owner {
        name: "named",
        field: "a",
    },
    Owner {
        name: "tuple",
        field: "0",
    },
    Owner {
        name: "unit",
        field: "",
    },
    Owner {
        name: "variant",
        field: "a",
    },
    // The enum's own message under `#[prefix_enum_doc_attributes]`, printed in each arm.
    Owner {
        name: "prefix",
        field: "a",
    },
];

/// The forms of a message: how the text is written into the source, and where in that source
/// line (in characters, 0-based) the message's text starts and its literal starts and ends.
#[derive(Clone, Copy)]
pub enum Form {
    LineDoc,
    BlockDoc,
    DocAttribute,
    Override,
    RawOverride,
    HashRawOverride,
    EscapedOverride,
}

pub const FORMS: &[Form] = &[
    Form::LineDoc,
    Form::BlockDoc,
    Form::DocAttribute,
    Form::Override,
    Form::RawOverride,
    Form::HashRawOverride,
    Form::EscapedOverride,
];

impl Form {
    fn name(self) -> &'static str {
        match self {
            Form::LineDoc => "line_doc",
            Form::BlockDoc => "block_doc",
            Form::DocAttribute => "doc_attribute",
            Form::Override => "override",
            Form::RawOverride => "raw_override",
            Form::HashRawOverride => "hash_raw_override",
            Form::EscapedOverride => "escaped_override",
        }
    }

    /// The message's lines, and within them, the line (index) and character column (0-based)
    /// where `message` starts, and the literal's start (line index, column) and end.
    fn write(self, message: &str) -> (Vec<String>, (usize, usize), (usize, usize), (usize, usize)) {
        let chars = |s: &str| s.chars().count();
        let one_line = |open: &str, close: &str, literal_from: usize| {
            let line = format!("{open}{message}{close}");
            // The literal ends with the `"` that `close` starts with.
            let end = chars(&line) - chars(close) + 1;
            (vec![line], (0, chars(open)), (0, literal_from), (0, end))
        };
        match self {
            Form::LineDoc => {
                let line = format!("/// {message}");
                let end = chars(&line);
                (vec![line], (0, 4), (0, 0), (0, end))
            }
            Form::BlockDoc => {
                let lines = vec![
                    "/**".to_string(),
                    format!(" * {message}"),
                    " */".to_string(),
                ];
                (lines, (1, 3), (0, 0), (2, 3))
            }
            Form::DocAttribute => one_line("#[doc = \"", "\"]", 8),
            Form::Override => one_line("#[quillmark(\"", "\")]", 12),
            Form::RawOverride => one_line("#[quillmark(r\"", "\")]", 12),
            Form::HashRawOverride => {
                let line = format!("#[quillmark(r#\"{message}\"#)]");
                let end = chars(&line) - 2;
                (vec![line], (0, 15), (0, 12), (0, end))
            }
            Form::EscapedOverride => {
                let open = "#[quillmark(\"tab\\t\\\"q\\\" \\u{e9} ";
                one_line(open, "\")]", 12)
            }
        }
    }
}

/// How a definition reaches the derive.
#[derive(Clone, Copy, PartialEq)]
pub enum Wrap {
    /// As written.
    None,
    /// Through a `macro_rules!` that passes its tokens on, as a macro writes a definition for
    /// its caller.
    Tokens,
    /// Through a `macro_rules!` that takes the message as a `$m:meta` fragment and adds the
    /// derive: the message arrives in an invisible group. Structs only, whose message is their
    /// first attribute.
    Meta,
}

pub const WRAPS: &[Wrap] = &[Wrap::None, Wrap::Tokens, Wrap::Meta];

/// The crate of one form and wrap: every placeholder in every context on every owner.
pub fn crate_of(form: Form, wrap: Wrap) -> Crate {
    let (derive, macro_rules, suffix) = match wrap {
        Wrap::None => ("#[derive(quillmark::Display)]\n", "", ""),
        Wrap::Tokens => (
            "through! { #[derive(quillmark::Display)]\n",
            " macro_rules! through { ($($t:tt)*) => { $($t)* }; }",
            "_tokens",
        ),
        Wrap::Meta => (
            "meta! {\n",
            " macro_rules! meta { (#[$m:meta] $($t:tt)*) => { \
             #[derive(quillmark::Display)] #[$m] $($t)* }; }",
            "_meta",
        ),
    };
    // On the first line, so that the definitions keep their line numbers.
    let mut source = format!("#![allow(dead_code)]{macro_rules}\n");
    let mut line = 2u64;
    let mut cases = Vec::new();
    let mut n = 0;
    let owners = OWNERS
        .iter()
        .filter(|o| wrap != Wrap::Meta || !matches!(o.name, "variant" | "prefix"));
    for owner in owners {
        for placeholder in PLACEHOLDERS {
            for (before, after) in CONTEXTS {
                let placeholder = placeholder.replace('@', owner.field);
                let message = format!("{before}{placeholder}{after}");
                let name = format!("{}{n}", owner.name.to_uppercase());
                n += 1;
                let (lines, text_at, literal_start, literal_end) = form.write(&message);
                let mut text = String::new();
                let message_line;
                match owner.name {
                    "prefix" => {
                        text += derive;
                        text += "#[prefix_enum_doc_attributes]\n";
                        message_line = line + 2;
                        for l in &lines {
                            text += l;
                            text.push('\n');
                        }
                        text += &format!("enum {name} {{\n/// v\nV {{ a: u8, b: usize }},\n}}\n");
                    }
                    "variant" => {
                        text += derive;
                        text += &format!("enum {name} {{\n");
                        message_line = line + 2;
                        for l in &lines {
                            text += l;
                            text.push('\n');
                        }
                        text += "V { a: u8, b: usize },\n}\n";
                    }
                    _ => {
                        text += derive;
                        message_line = line + 1;
                        for l in &lines {
                            text += l;
                            text.push('\n');
                        }
                        text += &match owner.name {
                            "named" => format!("struct {name} {{ a: u8, b: usize }}\n"),
                            "tuple" => format!("struct {name}(u8, usize);\n"),
                            _ => format!("struct {name};\n"),
                        };
                    }
                }
                if wrap != Wrap::None {
                    text += "}\n";
                }
                let at =
                    |(index, col): (usize, usize)| (message_line + index as u64, col as u64 + 1);
                let (start_line, start_col) = at(literal_start);
                let (end_line, end_col) = at(literal_end);
                let (ph_line, text_col) = at(text_at);
                let ph_col = text_col + before.chars().count() as u64;
                // An unterminated placeholder runs to the end of the message: rustc expects
                // its `}` at any character after it.
                let ph_chars = if placeholder.starts_with('{') && !placeholder.contains('}') {
                    placeholder.chars().count() + after.chars().count()
                } else {
                    placeholder.chars().count()
                };
                let span_at = |col: u64, chars: usize| Span {
                    line_start: ph_line,
                    col_start: col,
                    line_end: ph_line,
                    col_end: col + chars as u64,
                };
                let mut placeholders = vec![span_at(ph_col, ph_chars)];
                if let Some(at) = after.find("{}") {
                    let col =
                        ph_col + (placeholder.chars().count() + after[..at].chars().count()) as u64;
                    placeholders.push(span_at(col, 2));
                }
                cases.push(Case {
                    lines: (message_line, message_line + lines.len() as u64 - 1),
                    message: Span {
                        line_start: start_line,
                        col_start: start_col,
                        line_end: end_line,
                        col_end: end_col,
                    },
                    placeholders,
                    text: text.clone(),
                });
                line += text.lines().count() as u64;
                source += &text;
            }
        }
    }
    Crate {
        name: format!("{}{suffix}", form.name()),
        source,
        cases,
    }
}
