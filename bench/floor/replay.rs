//! The replay derives of the floor benchmark (bench/floor.py): each reads every token of its
//! input as the echo derive does, then returns exactly the expansion that quillmark returns
//! for that definition, looked up by the type's name in the records that a recording run of
//! quillmark's core wrote (bench/floor/record.rs). No parsing, no decisions: what is left is
//! the cost of reading the input and handing the output to the compiler.
//!
//! - `Replay` builds the output tree by tree, as quillmark's bridge does: a token copied from
//!   the input is the host's own tree (with the record's span and spacing), a generated one
//!   is made with `Ident::new`, `Punct::new` or `Literal::string` and its span, and each group
//!   is one `FromIterator<TokenTree>` call. Call-site and mixed-site spans are fetched once
//!   per call; only a `resolved_at` pair costs a bridge call.
//! - `ReplayRuns` is `Replay` with every run of call-site tokens long enough (identifiers,
//!   punctuation, whole groups of them, found when the tables were written) parsed from its
//!   text by one `TokenStream::from_str`, which gives each the call-site span it had, and
//!   joined to the trees of its group: the best that handing such runs over as text can do.
//! - `ReplayText` hands the same output over as text through one `TokenStream::from_str`:
//!   every span is then the call site, so it is a lower bound that loses spans.
//!
//! The records are quillmark's own output records (src/ffi/abi.h), 24 bytes each; a verbatim
//! group's OPEN record has the index of its CLOSE record in `text_offset`, and a RUN record
//! (runs.bin only) has the text of its run.
extern crate proc_macro;

use std::fmt::Write as _;
use std::str::FromStr;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

#[allow(dead_code)]
mod abi;
use abi::*;

/// One output record of the core, as the recording run wrote it.
type Record = OutToken;

/// One recorded definition; the table is sorted by name.
#[repr(C)]
struct Definition {
    name_offset: u32,
    name_len: u32,
    first_record: u32,
    record_count: u32,
    input_records: u32,
    text_offset: u32,
    text_len: u32,
    first_run_record: u32,
    run_record_count: u32,
}

#[repr(C, align(4))]
struct Aligned<T: ?Sized>(T);

static RECORDS: &Aligned<[u8]> = &Aligned(*include_bytes!("../data/records.bin"));
static RUNS: &Aligned<[u8]> = &Aligned(*include_bytes!("../data/runs.bin"));
static DEFINITIONS: &Aligned<[u8]> = &Aligned(*include_bytes!("../data/definitions.bin"));
static TEXT: &str = include_str!("../data/text.bin");

const RUN: u8 = 5;

fn records() -> &'static [Record] {
    as_records(&RECORDS.0)
}

fn runs() -> &'static [Record] {
    as_records(&RUNS.0)
}

fn as_records(bytes: &'static [u8]) -> &'static [Record] {
    // SAFETY: the blob is 4-aligned and holds whole 24-byte records written by bench/floor.py.
    unsafe {
        std::slice::from_raw_parts(
            bytes.as_ptr() as *const Record,
            bytes.len() / std::mem::size_of::<Record>(),
        )
    }
}

fn definitions() -> &'static [Definition] {
    let bytes = &DEFINITIONS.0;
    // SAFETY: as above, for the 36-byte definition entries.
    unsafe {
        std::slice::from_raw_parts(
            bytes.as_ptr() as *const Definition,
            bytes.len() / std::mem::size_of::<Definition>(),
        )
    }
}

fn text(offset: u32, len: u32) -> &'static str {
    &TEXT[offset as usize..(offset + len) as usize]
}

fn lookup(name: &str) -> &'static Definition {
    let table = definitions();
    match table.binary_search_by(|d| text(d.name_offset, d.name_len).cmp(name)) {
        Ok(index) => &table[index],
        Err(_) => panic!("no recorded expansion for {name}"),
    }
}

/// The input read as the echo derive reads it (every tree, its span, the text of every
/// identifier and literal, here into one reused buffer), keeping each record's tree when `keep`
/// is set: record `i` is the one quillmark's bridge numbers `i`, a group's CLOSE record holding
/// its closing span.
struct Input {
    slots: Vec<Slot>,
    count: usize,
    name: String,
}

enum Slot {
    Tree(TokenTree),
    Close(Span),
}

impl Input {
    fn span(&self, index: u32) -> Span {
        match &self.slots[index as usize] {
            Slot::Tree(tree) => tree.span(),
            Slot::Close(span) => *span,
        }
    }
}

fn read(input: TokenStream, keep: bool) -> Input {
    let mut out = Input {
        slots: Vec::with_capacity(if keep { 256 } else { 0 }),
        count: 0,
        name: String::new(),
    };
    let mut text = String::with_capacity(64);
    let mut after_keyword = false;
    // The level being walked (its trees, and its group's closing span), and those around it.
    let mut level = (input.into_iter(), None::<Span>);
    let mut outer = Vec::new();
    loop {
        let tree = match level.0.next() {
            Some(tree) => tree,
            None => {
                if let Some(span) = level.1 {
                    out.count += 1;
                    if keep {
                        out.slots.push(Slot::Close(span));
                    }
                }
                match outer.pop() {
                    Some(next) => level = next,
                    None => break,
                }
                continue;
            }
        };
        let top = outer.is_empty();
        match &tree {
            TokenTree::Group(group) => {
                let inner = (group.stream().into_iter(), Some(group.span_close()));
                outer.push(std::mem::replace(&mut level, inner));
                std::hint::black_box(group.span());
            }
            TokenTree::Ident(ident) => {
                text.clear();
                let _ = write!(text, "{ident}");
                if top && after_keyword && out.name.is_empty() {
                    out.name = text.clone();
                }
                after_keyword = top && (text == "struct" || text == "enum" || text == "union");
                std::hint::black_box(ident.span());
            }
            TokenTree::Punct(punct) => {
                std::hint::black_box(punct.span());
            }
            TokenTree::Literal(literal) => {
                text.clear();
                let _ = write!(text, "{literal}");
                std::hint::black_box(literal.span());
            }
        }
        out.count += 1;
        if keep {
            out.slots.push(Slot::Tree(tree));
        }
    }
    out
}

fn recorded(input: &Input) -> &'static Definition {
    let definition = lookup(&input.name);
    if definition.input_records as usize != input.count {
        panic!(
            "{} has {} input records, recorded with {}",
            input.name, input.count, definition.input_records
        );
    }
    definition
}

struct Spans<'a> {
    input: &'a Input,
    call_site: Span,
    mixed_site: Span,
}

impl Spans<'_> {
    fn handle(&self, handle: u32) -> Span {
        match handle {
            QM_SPAN_CALL_SITE => self.call_site,
            QM_SPAN_MIXED_SITE => self.mixed_site,
            index => self.input.span(index),
        }
    }

    fn of(&self, record: &Record) -> Span {
        let loc = self.handle(record.span_loc);
        if record.span_ctx == QM_SPAN_SAME {
            loc
        } else {
            loc.resolved_at(self.handle(record.span_ctx))
        }
    }
}

fn delimiter(code: u8) -> Delimiter {
    match code {
        0 => Delimiter::Parenthesis,
        1 => Delimiter::Brace,
        2 => Delimiter::Bracket,
        _ => Delimiter::None,
    }
}

fn spacing(code: u8) -> Spacing {
    if code == 1 {
        Spacing::Joint
    } else {
        Spacing::Alone
    }
}

/// The host's tree for a copied record, with the record's spacing and span.
fn copied(record: &Record, input: &Input, spans: &Spans) -> TokenTree {
    let mut tree = match &input.slots[record.source as usize] {
        Slot::Tree(tree) => tree.clone(),
        Slot::Close(_) => panic!("record source {} is a CLOSE", record.source),
    };
    if let TokenTree::Punct(punct) = &tree {
        let spacing = spacing(record.aux);
        if punct.spacing() != spacing {
            let mut respaced = Punct::new(punct.as_char(), spacing);
            respaced.set_span(punct.span());
            tree = TokenTree::Punct(respaced);
        }
    }
    if record.span_loc != record.source || record.span_ctx != QM_SPAN_SAME {
        tree.set_span(spans.of(record));
    }
    tree
}

fn generated_ident(record: &Record, spans: &Spans) -> TokenTree {
    let name = text(record.text_offset, record.text_len);
    let span = spans.of(record);
    TokenTree::Ident(match name.strip_prefix("r#") {
        Some(raw) => Ident::new_raw(raw, span),
        None => Ident::new(name, span),
    })
}

/// The last trees of a vector, from `first` on, moved out in order by a `for_each` that is one
/// loop (`FromIterator<TokenTree>` takes its trees through `for_each`; `Vec::drain` costs more
/// per tree unoptimised). The same as quillmark's bridge.
struct Moved<'a> {
    trees: &'a mut Vec<TokenTree>,
    first: usize,
}

impl<'a> Moved<'a> {
    fn new(trees: &'a mut Vec<TokenTree>, first: usize) -> Moved<'a> {
        Moved { trees, first }
    }
}

impl Iterator for Moved<'_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.first < self.trees.len() {
            Some(self.trees.remove(self.first))
        } else {
            None
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let len = self.trees.len().saturating_sub(self.first);
        (len, Some(len))
    }

    fn for_each<F: FnMut(TokenTree)>(self, mut f: F) {
        let (first, end) = (self.first, self.trees.len());
        if first >= end {
            return;
        }
        // SAFETY: the vector gives up the elements from `first` before any is read; each is
        // read once and owned by `f` (a panic leaks the rest).
        unsafe {
            self.trees.set_len(first);
            let base = self.trees.as_ptr();
            let mut i = first;
            while i < end {
                f(std::ptr::read(base.add(i)));
                i += 1;
            }
        }
    }
}

#[proc_macro_derive(Replay)]
pub fn replay(input: TokenStream) -> TokenStream {
    let input = read(input, true);
    let definition = recorded(&input);
    let first = definition.first_record as usize;
    let records = &records()[first..first + definition.record_count as usize];
    let spans = Spans {
        input: &input,
        call_site: Span::call_site(),
        mixed_site: Span::mixed_site(),
    };
    // The trees of every open group, innermost last, and each open group's delimiter, span
    // and first tree.
    let mut trees: Vec<TokenTree> = Vec::with_capacity(records.len());
    let mut groups: Vec<(Delimiter, Span, usize)> = Vec::with_capacity(16);
    let mut index = 0;
    while index < records.len() {
        let record = &records[index];
        index += 1;
        let tree = match record.kind {
            QM_OPEN if record.flags & QM_FLAG_VERBATIM != 0 => {
                index = record.text_offset as usize - first + 1;
                copied(record, &input, &spans)
            }
            QM_OPEN => {
                groups.push((delimiter(record.aux), spans.of(record), trees.len()));
                continue;
            }
            QM_CLOSE => {
                let (delimiter, span, from) = groups.pop().expect("balanced records");
                let mut group = Group::new(
                    delimiter,
                    TokenStream::from_iter(Moved::new(&mut trees, from)),
                );
                group.set_span(span);
                TokenTree::Group(group)
            }
            _ if record.source != QM_NO_SOURCE => copied(record, &input, &spans),
            QM_IDENT => generated_ident(record, &spans),
            QM_PUNCT => {
                let mut punct = Punct::new(record.ch as char, spacing(record.aux));
                punct.set_span(spans.of(record));
                TokenTree::Punct(punct)
            }
            QM_LITERAL => {
                let mut literal = Literal::string(text(record.text_offset, record.text_len));
                literal.set_span(spans.of(record));
                TokenTree::Literal(literal)
            }
            kind => panic!("unknown record kind {kind}"),
        };
        trees.push(tree);
    }
    TokenStream::from_iter(Moved::new(&mut trees, 0))
}

/// The same output as `Replay`, with each run of call-site records that the tables hold as
/// text (a RUN record) parsed by one `from_str` and joined to its group's trees.
#[proc_macro_derive(ReplayRuns)]
pub fn replay_runs(input: TokenStream) -> TokenStream {
    let input = read(input, true);
    let definition = recorded(&input);
    let first = definition.first_run_record as usize;
    let records = &runs()[first..first + definition.run_record_count as usize];
    let spans = Spans {
        input: &input,
        call_site: Span::call_site(),
        mixed_site: Span::mixed_site(),
    };
    let mut trees: Vec<TokenTree> = Vec::with_capacity(records.len());
    // Each open group: delimiter, span, first tree, and what it holds before those trees.
    let mut groups: Vec<(Delimiter, Span, usize, TokenStream)> = Vec::with_capacity(16);
    let mut top = TokenStream::new();
    let mut index = 0;
    while index < records.len() {
        let record = &records[index];
        index += 1;
        let tree = match record.kind {
            RUN => {
                let (from, stream) = match groups.last_mut() {
                    Some((_, _, from, stream)) => (*from, stream),
                    None => (0, &mut top),
                };
                stream.extend(Moved::new(&mut trees, from));
                let run = TokenStream::from_str(text(record.text_offset, record.text_len));
                stream.extend(std::iter::once(run.expect("the recorded run lexes")));
                continue;
            }
            QM_OPEN if record.flags & QM_FLAG_VERBATIM != 0 => {
                index = record.text_offset as usize - first + 1;
                copied(record, &input, &spans)
            }
            QM_OPEN => {
                let level = (
                    delimiter(record.aux),
                    spans.of(record),
                    trees.len(),
                    TokenStream::new(),
                );
                groups.push(level);
                continue;
            }
            QM_CLOSE => {
                let (delimiter, span, from, mut stream) = groups.pop().expect("balanced records");
                stream.extend(Moved::new(&mut trees, from));
                let mut group = Group::new(delimiter, stream);
                group.set_span(span);
                TokenTree::Group(group)
            }
            _ if record.source != QM_NO_SOURCE => copied(record, &input, &spans),
            QM_IDENT => generated_ident(record, &spans),
            QM_PUNCT => {
                let mut punct = Punct::new(record.ch as char, spacing(record.aux));
                punct.set_span(spans.of(record));
                TokenTree::Punct(punct)
            }
            QM_LITERAL => {
                let mut literal = Literal::string(text(record.text_offset, record.text_len));
                literal.set_span(spans.of(record));
                TokenTree::Literal(literal)
            }
            kind => panic!("unknown record kind {kind}"),
        };
        trees.push(tree);
    }
    top.extend(Moved::new(&mut trees, 0));
    top
}

#[proc_macro_derive(ReplayText)]
pub fn replay_text(input: TokenStream) -> TokenStream {
    let input = read(input, false);
    let definition = recorded(&input);
    let source = text(definition.text_offset, definition.text_len);
    TokenStream::from_str(source).expect("the recorded text lexes")
}
