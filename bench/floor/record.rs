//! The recording derive of the floor benchmark (bench/floor.py): quillmark's own C++ core,
//! linked through quillmark's build script, run on each definition exactly as the derive runs
//! it (the input flattened into the same records, in the same order), with the output records
//! written to the file named by `QM_RECORD` instead of being turned into tokens. The replay
//! derive (bench/floor/replay.rs) rebuilds the expansion from these records.
//!
//! One definition per block, every text hex-encoded:
//!
//! ```text
//! def NAME INPUT_RECORD_COUNT
//! r KIND AUX CH FLAGS SPAN_LOC SPAN_CTX SOURCE TEXT
//! ...
//! text TEXT        the expansion as source text, for the replay through one from_str
//! end
//! ```
extern crate proc_macro;

use std::fmt::Write as _;
use std::io::Write as _;

use proc_macro::{Delimiter, Literal, Spacing, TokenStream, TokenTree};

#[allow(dead_code)]
#[path = "src/abi.rs"]
mod abi;
use abi::*;


fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

/// The input as src/bridge.rs flattens it: depth first, a group as OPEN, contents, CLOSE.
struct Input {
    records: Vec<InToken>,
    text: String,
    trees: Vec<Option<TokenTree>>,
    name: Option<String>,
}

fn flatten(input: TokenStream) -> Input {
    let mut out = Input {
        records: Vec::new(),
        text: String::new(),
        trees: Vec::new(),
        name: None,
    };
    let mut stack = vec![(input.into_iter(), 3u8, false)];
    let mut after_keyword = false;
    while let Some((trees, delimiter, closes)) = stack.last_mut() {
        let tree = match trees.next() {
            Some(tree) => tree,
            None => {
                if *closes {
                    let delimiter = *delimiter;
                    out.records.push(InToken {
                        kind: QM_CLOSE,
                        aux: delimiter,
                        ch: 0,
                        reserved: 0,
                        text_offset: 0,
                        text_len: 0,
                    });
                    out.trees.push(None);
                }
                stack.pop();
                continue;
            }
        };
        let top = stack.len() == 1;
        let mut record = InToken {
            kind: 0,
            aux: 0,
            ch: 0,
            reserved: 0,
            text_offset: 0,
            text_len: 0,
        };
        match &tree {
            TokenTree::Ident(ident) => {
                let begin = out.text.len();
                let _ = write!(out.text, "{ident}");
                let text = &out.text[begin..];
                if top && after_keyword && out.name.is_none() {
                    out.name = Some(text.to_string());
                }
                after_keyword = top && matches!(text, "struct" | "enum" | "union");
                record.kind = QM_IDENT;
                record.text_offset = begin as u32;
                record.text_len = (out.text.len() - begin) as u32;
            }
            TokenTree::Punct(punct) => {
                record.kind = QM_PUNCT;
                record.aux = (punct.spacing() == Spacing::Joint) as u8;
                record.ch = punct.as_char() as u8;
            }
            TokenTree::Literal(literal) => {
                let begin = out.text.len();
                let _ = write!(out.text, "{literal}");
                record.kind = QM_LITERAL;
                record.text_offset = begin as u32;
                record.text_len = (out.text.len() - begin) as u32;
            }
            TokenTree::Group(group) => {
                record.kind = QM_OPEN;
                record.aux = delimiter_code(group.delimiter());
                stack.push((group.stream().into_iter(), record.aux, true));
            }
        }
        out.records.push(record);
        out.trees.push(Some(tree));
    }
    out
}

fn hex(out: &mut String, text: &str) {
    if text.is_empty() {
        out.push('-');
    }
    for b in text.bytes() {
        let _ = write!(out, "{b:02x}");
    }
}

/// The expansion as text: a space between trees except after a joint punct; a copied tree
/// prints as the host prints it.
fn source_text(records: &[OutToken], text: &str, input: &Input) -> String {
    let mut out = String::new();
    let mut index = 0;
    while index < records.len() {
        let r = &records[index];
        let copied = (r.kind != QM_CLOSE && r.source != QM_NO_SOURCE).then(|| {
            input.trees[r.source as usize]
                .as_ref()
                .expect("source is a tree")
        });
        let own = &text[r.text_offset as usize..(r.text_offset + r.text_len) as usize];
        let mut joint = false;
        match r.kind {
            QM_OPEN if r.flags & QM_FLAG_VERBATIM != 0 => {
                let _ = write!(out, "{}", copied.unwrap());
                let mut depth = 0;
                loop {
                    match records[index].kind {
                        QM_OPEN => depth += 1,
                        QM_CLOSE => {
                            depth -= 1;
                            if depth == 0 {
                                break;
                            }
                        }
                        _ => {}
                    }
                    index += 1;
                }
            }
            QM_OPEN | QM_CLOSE => {
                let pair = ["(", ")", "{", "}", "[", "]", "", ""];
                out.push_str(pair[2 * r.aux as usize + (r.kind == QM_CLOSE) as usize]);
            }
            QM_PUNCT => {
                out.push(r.ch as char);
                joint = r.aux == 1;
            }
            QM_IDENT | QM_LITERAL if copied.is_some() => {
                let _ = write!(out, "{}", copied.unwrap());
            }
            QM_IDENT => out.push_str(own),
            _ => {
                let _ = write!(out, "{}", Literal::string(own));
            }
        }
        if !joint {
            out.push(' ');
        }
        index += 1;
    }
    out
}

/// The records with every RUN record replaced by its run's records (their texts appended to
/// the arena), so that the replays rebuild the whole expansion tree by tree.
fn runs_expanded(records: &[OutToken], text: &str) -> (Vec<OutToken>, String) {
    let mut count = 0;
    let runs = unsafe { std::slice::from_raw_parts(qm_runs(&mut count), count) };
    let mut out = Vec::with_capacity(records.len());
    let mut arena = text.to_string();
    let copy = |r: &OutToken, shift: u32| OutToken {
        kind: r.kind,
        aux: r.aux,
        ch: r.ch,
        flags: r.flags,
        text_offset: r.text_offset + shift,
        text_len: r.text_len,
        span_loc: r.span_loc,
        span_ctx: r.span_ctx,
        source: r.source,
    };
    for r in records {
        if r.kind != QM_RUN {
            out.push(copy(r, 0));
            continue;
        }
        let run = &runs[r.text_offset as usize];
        let shift = arena.len() as u32;
        let run_text = unsafe { std::slice::from_raw_parts(run.text, run.text_len) };
        arena.push_str(std::str::from_utf8(run_text).expect("UTF-8 run"));
        let tokens = unsafe { std::slice::from_raw_parts(run.tokens, run.token_count) };
        for t in tokens {
            out.push(copy(t, shift));
        }
    }
    (out, arena)
}

#[proc_macro_derive(Record)]
pub fn record(input: TokenStream) -> TokenStream {
    let input = flatten(input);
    let mut result = unsafe {
        qm_derive(
            input.records.as_ptr(),
            input.records.len(),
            input.text.as_ptr(),
            input.text.len(),
        )
    };
    assert_eq!(
        result.status, 0,
        "the derive failed on a benchmark definition"
    );
    let records = unsafe { std::slice::from_raw_parts(result.tokens, result.token_count) };
    let text = unsafe { std::slice::from_raw_parts(result.text, result.text_len) };
    let text = std::str::from_utf8(text).expect("UTF-8 text");
    let (records, text) = &runs_expanded(records, text);
    let name = input.name.clone().expect("a type name");
    let mut out = format!("def {name} {}\n", input.records.len());
    for r in records {
        let _ = write!(
            out,
            "r {} {} {} {} {} {} {} ",
            r.kind, r.aux, r.ch, r.flags, r.span_loc, r.span_ctx, r.source
        );
        let own = &text[r.text_offset as usize..(r.text_offset + r.text_len) as usize];
        hex(&mut out, if r.source == QM_NO_SOURCE { own } else { "" });
        out.push('\n');
    }
    out.push_str("text ");
    hex(&mut out, &source_text(records, text, &input));
    out.push_str("\nend\n");
    unsafe { qm_result_free(&mut result) };
    let path = std::env::var("QM_RECORD").expect("QM_RECORD names the recording file");
    let mut file = std::fs::OpenOptions::new()
        .create(true)
        .append(true)
        .open(path)
        .unwrap();
    file.write_all(out.as_bytes()).unwrap();
    TokenStream::new()
}
