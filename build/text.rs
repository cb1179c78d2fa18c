//! Small text helpers, written for this script's compile (see main.rs): text and lists that
//! live until the script exits, and the few `str` operations it needs in their plain forms.

use super::{List, Str};
use std::fmt::Write;

/// The words of a variable's value, split at whitespace.
pub fn words(value: Str) -> List {
    let out = list();
    let mut start = 0;
    let mut at = 0;
    for c in value.chars() {
        let next = at + c.len_utf8();
        if c.is_whitespace() {
            if start < at {
                out.push(&value[start..at]);
            }
            start = next;
        }
        at = next;
    }
    if start < at {
        out.push(&value[start..]);
    }
    out
}

/// A command's words as the messages show it.
pub fn spaced(words: &[Str]) -> Str {
    let out = buffer();
    for word in words {
        if !out.is_empty() {
            out.push(' ');
        }
        out.push_str(word);
    }
    out
}

/// The pieces of `text` between the `separator` bytes (an ASCII character).
pub fn parts(text: Str, separator: u8) -> List {
    let bytes = text.as_bytes();
    let parts = list();
    let mut start = 0;
    for i in 0..bytes.len() {
        if bytes[i] == separator {
            parts.push(&text[start..i]);
            start = i + 1;
        }
    }
    parts.push(&text[start..]);
    parts
}

/// Whether `part` occurs in `text`, as `str::contains` tells (whose generic substring search
/// is the largest piece of std code this script would otherwise compile).
pub fn has(text: &str, part: &str) -> bool {
    let text = text.as_bytes();
    let part = part.as_bytes();
    let mut at = 0;
    while at + part.len() <= text.len() {
        if &text[at..at + part.len()] == part {
            return true;
        }
        at += 1;
    }
    false
}

/// `value` without leading and trailing whitespace, as `str::trim` gives it.
pub fn trimmed(value: &str) -> &str {
    let mut start = value.len();
    let mut end = 0;
    let mut at = 0;
    for c in value.chars() {
        let next = at + c.len_utf8();
        if !c.is_whitespace() {
            if start > at {
                start = at;
            }
            end = next;
        }
        at = next;
    }
    if start < end {
        &value[start..end]
    } else {
        ""
    }
}

/// `sccache` for `/usr/bin/sccache` and `C:\bin\sccache.exe`.
pub fn file_stem(path: &str) -> &str {
    let bytes = path.as_bytes();
    let mut start = 0;
    for i in 0..bytes.len() {
        if bytes[i] == b'/' || bytes[i] == b'\\' {
            start = i + 1;
        }
    }
    let name = &path[start..];
    name.strip_suffix(".exe").unwrap_or(name)
}

/// `text` with ASCII letters in lower case, as `str::to_ascii_lowercase` gives it.
pub fn lowercase(text: &str) -> Str {
    let out = buffer();
    for c in text.chars() {
        out.push(c.to_ascii_lowercase());
    }
    out
}

/// `x86_64_unknown_linux_gnu` for `x86_64-unknown-linux-gnu`.
pub fn underscored(triple: &str) -> Str {
    let out = buffer();
    for c in triple.chars() {
        out.push(if c == '-' { '_' } else { c });
    }
    out
}

/// `text` for the rest of the run.
pub fn leak(text: String) -> Str {
    // Boxed as it is: `into_boxed_str` would first shrink the allocation, in generic code.
    let text: &'static String = Box::leak(Box::new(text));
    text
}

/// The pieces joined, for the rest of the run.
pub fn cat(pieces: &[&str]) -> Str {
    let text = buffer();
    for piece in pieces {
        text.push_str(piece);
    }
    text
}

/// The text of `args`, for the rest of the run (`format!` would add its own generic code).
pub fn formatted(args: std::fmt::Arguments) -> Str {
    let text = buffer();
    let _ = text.write_fmt(args);
    text
}

/// An empty string to build text in, for the rest of the run.
pub fn buffer() -> &'static mut String {
    Box::leak(Box::new(String::new()))
}

/// An empty list, for the rest of the run.
pub fn list() -> List {
    Box::leak(Box::new(Vec::new()))
}
