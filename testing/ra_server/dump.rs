//! The derive as rustc runs it, recorded: quillmark's own bridge and C++ core (linked through
//! quillmark's build script, as bench/floor/record.rs does), wrapped so that every call writes
//! its input, the call-site and mixed-site spans and its output (or its panic
//! message) to the file named by `QM_DUMP`, then returns what the derive returned (or panics
//! again). testing/ra_server.py sends the same inputs to rust-analyzer's proc-macro server and
//! compares.
//!
//! One block per call; a span is `CTX LO HI` from rustc's `#CTX bytes(LO..HI)`, texts are
//! hex-encoded:
//!
//! ```text
//! call
//! sites CALL MIXED
//! in open DELIM OPEN CLOSE | in close | in ident TEXT SPAN | in punct CH J|A SPAN
//! in literal TEXT SPAN
//! out ...          the same records for the output
//! panic TEXT       instead of the output, when the derive panicked
//! end
//! ```
extern crate proc_macro;

use std::fmt::Write as _;
use std::io::Write as _;

use proc_macro::{Delimiter, Spacing, Span, TokenStream, TokenTree};

#[path = "src/bridge.rs"]
mod bridge;

#[proc_macro_derive(
    Display,
    attributes(ignore_extra_doc_attributes, prefix_enum_doc_attributes, quillmark)
)]
pub fn dump(input: TokenStream) -> TokenStream {
    let mut out = String::from("call\nsites ");
    for span in [Span::call_site(), Span::mixed_site()] {
        push_span(&mut out, span);
    }
    out.push('\n');
    push_stream(&mut out, "in", input.clone());
    let hook = std::panic::take_hook();
    std::panic::set_hook(Box::new(|_| {}));
    let result = std::panic::catch_unwind(|| bridge::derive(input));
    std::panic::set_hook(hook);
    match &result {
        Ok(output) => push_stream(&mut out, "out", output.clone()),
        Err(payload) => {
            let message = match payload.downcast_ref::<String>() {
                Some(message) => message.as_str(),
                None => payload.downcast_ref::<&str>().copied().unwrap_or("?"),
            };
            out.push_str("panic ");
            push_hex(&mut out, message);
            out.push('\n');
        }
    }
    out.push_str("end\n");
    let path = std::env::var("QM_DUMP").expect("QM_DUMP names the dump file");
    let mut file = std::fs::OpenOptions::new()
        .create(true)
        .append(true)
        .open(path)
        .expect("the dump file opens");
    file.write_all(out.as_bytes()).expect("the dump is written");
    match result {
        Ok(output) => output,
        Err(payload) => std::panic::resume_unwind(payload),
    }
}

/// `#CTX bytes(LO..HI)` as ` CTX LO HI`.
fn push_span(out: &mut String, span: Span) {
    let debug = format!("{span:?}");
    let numbers: Vec<&str> = debug
        .split(|c: char| !c.is_ascii_digit())
        .filter(|s| !s.is_empty())
        .collect();
    assert!(numbers.len() == 3, "unexpected span form {debug}");
    let _ = write!(out, " {} {} {}", numbers[0], numbers[1], numbers[2]);
}

fn push_hex(out: &mut String, text: &str) {
    if text.is_empty() {
        out.push('-');
    }
    for byte in text.bytes() {
        let _ = write!(out, "{byte:02x}");
    }
}

/// The stream depth first, without recursion (inputs nest thousands deep).
fn push_stream(out: &mut String, side: &str, stream: TokenStream) {
    let mut stack = vec![stream.into_iter()];
    while let Some(level) = stack.last_mut() {
        let tree = match level.next() {
            Some(tree) => tree,
            None => {
                stack.pop();
                if !stack.is_empty() {
                    let _ = writeln!(out, "{side} close");
                }
                continue;
            }
        };
        let _ = write!(out, "{side} ");
        match tree {
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => "paren",
                    Delimiter::Brace => "brace",
                    Delimiter::Bracket => "bracket",
                    Delimiter::None => "none",
                };
                out.push_str("open ");
                out.push_str(delimiter);
                push_span(out, group.span_open());
                push_span(out, group.span_close());
                stack.push(group.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                out.push_str("ident ");
                push_hex(out, &ident.to_string());
                push_span(out, ident.span());
            }
            TokenTree::Punct(punct) => {
                let spacing = match punct.spacing() {
                    Spacing::Joint => 'J',
                    Spacing::Alone => 'A',
                };
                let _ = write!(out, "punct {:02x} {spacing}", punct.as_char() as u8);
                push_span(out, punct.span());
            }
            TokenTree::Literal(literal) => {
                out.push_str("literal ");
                push_hex(out, &literal.to_string());
                push_span(out, literal.span());
            }
        }
        out.push('\n');
    }
}
