//! Carries token streams to and from the C++ core as flat records (src/ffi/abi.h): one pass
//! each way, with explicit stacks because rustc accepts input nested thousands deep.
//!
//! The core is trusted with nothing: every output record is checked before it reaches an API
//! that would panic on it, and a malformed one ends the expansion with a panic naming it.
//! The one text handed to the compiler to lex is a run's (src/quote/runs.h): a RUN record names
//! one of the core's static runs by index, and their texts are fixed, and checked to lex
//! without error, when the core is compiled; no text made per call ever reaches `from_str`,
//! where a lexer error would be a fatal compiler error rather than a panic. Only rustc gets a
//! run as text: rust-analyzer's proc-macro server, which editors load the derive into, places
//! lexed tokens apart from the call site, so every other host gets a run's own records as
//! trees (see `Host`).

use std::cell::Cell;
use std::fmt::{Display, Write};
use std::marker::PhantomData;
use std::mem::{align_of, size_of};
use std::str::FromStr;
use std::sync::atomic::{AtomicU8, Ordering};

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

#[path = "abi.rs"]
mod abi;
use abi::*;

#[cfg(test)]
#[path = "abi_test.rs"]
mod abi_test;

/// The core's answer; releases the core's memory when dropped, also while unwinding.
struct Expansion(QmResult);

impl Drop for Expansion {
    fn drop(&mut self) {
        // SAFETY: the result came from qm_derive and is released exactly once.
        unsafe { qm_result_free(&mut self.0) }
    }
}

impl Expansion {
    fn tokens(&self) -> &[OutToken] {
        // SAFETY: qm_derive hands out `token_count` records that live until qm_result_free.
        unsafe { borrowed(self.0.tokens, self.0.token_count, "token array") }
    }
    fn text(&self) -> &[u8] {
        // SAFETY: as above, for the text arena.
        unsafe { borrowed(self.0.text, self.0.text_len, "text arena") }
    }
    fn message(&self) -> &[u8] {
        // SAFETY: as above, for the panic message.
        unsafe { borrowed(self.0.message, self.0.message_len, "panic message") }
    }
}

/// # Safety
/// Unless `len` is 0, `ptr` must point at `len` initialised values that outlive `'a`.
unsafe fn borrowed<'a, T>(ptr: *const T, len: usize, what: &str) -> &'a [T] {
    if len == 0 {
        return &[];
    }
    check_array(ptr as usize, len, size_of::<T>(), align_of::<T>(), what);
    std::slice::from_raw_parts(ptr, len)
}

/// The checks of `borrowed` that do not depend on the element type, compiled once.
fn check_array(address: usize, len: usize, size: usize, align: usize, what: &str) {
    if address == 0 || address & (align - 1) != 0 {
        internal("null or misaligned pointer to the ", &what);
    }
    if size != 0 && len > isize::MAX as usize / size {
        internal("too many elements in the ", &what);
    }
}

// Every failed check reports through these two, a text and one value after it (`&""` for
// none): two format sites for the whole bridge.
#[cold]
fn internal(what: &str, value: &dyn Display) -> ! {
    panic!("quillmark: internal error: {what}{value}")
}

#[cold]
fn malformed(index: usize, what: &str, value: &dyn Display) -> ! {
    panic!("quillmark: internal error: malformed output record {index}: {what}{value}")
}

/// The input, flattened: record `i` is `slots[i]`, the host's tree (the whole Group for an
/// OPEN record) or, for a CLOSE record, a punct made here that carries the group's closing
/// span (`Punct::new` needs no call into the host), so that every slot is a tree.
struct Input {
    records: Vec<InToken>,
    text: String,
    slots: Vec<TokenTree>,
}

pub fn derive(input: TokenStream) -> TokenStream {
    let input = flatten(input);
    // SAFETY: the pointers and lengths describe live vectors; the result is owned by the guard.
    let expansion = Expansion(unsafe {
        qm_derive(
            input.records.as_ptr(),
            input.records.len(),
            input.text.as_ptr(),
            input.text.len(),
        )
    });
    match expansion.0.status {
        QM_STATUS_OK => rebuild(&expansion, &input),
        // The guard releases the core's memory as the panic unwinds.
        QM_STATUS_PANIC => panic!("{}", String::from_utf8_lossy(expansion.message())),
        status => internal("unknown status ", &status),
    }
}

fn flatten(input: TokenStream) -> Input {
    // Room for a typical definition, so that the vectors rarely grow.
    let mut out = Input {
        records: Vec::with_capacity(256),
        text: String::with_capacity(2048),
        slots: Vec::with_capacity(256),
    };
    // The level being walked: its trees still to come, and the delimiter and closing span of
    // its group; the levels around it wait on `outer`.
    let mut level = (input.into_iter(), QM_NONE, None::<Span>);
    let mut outer = Vec::new();
    loop {
        let tree = match level.0.next() {
            Some(tree) => tree,
            None => {
                if let Some(span) = level.2 {
                    out.records.push(in_token(QM_CLOSE, level.1, 0, (0, 0)));
                    let mut close = Punct::new('#', Spacing::Alone);
                    close.set_span(span);
                    out.slots.push(TokenTree::Punct(close));
                }
                match outer.pop() {
                    Some(next) => level = next,
                    None => break,
                }
                continue;
            }
        };
        let record = match &tree {
            TokenTree::Ident(ident) => in_token(QM_IDENT, 0, 0, out.push_text(ident)),
            TokenTree::Punct(punct) => {
                let spacing = match punct.spacing() {
                    Spacing::Joint => QM_JOINT,
                    _ => QM_ALONE,
                };
                // Punct::as_char is always ASCII punctuation.
                in_token(QM_PUNCT, spacing, punct.as_char() as u8, (0, 0))
            }
            TokenTree::Literal(literal) => in_token(QM_LITERAL, 0, 0, out.push_text(literal)),
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => QM_PAREN,
                    Delimiter::Brace => QM_BRACE,
                    Delimiter::Bracket => QM_BRACKET,
                    Delimiter::None => QM_NONE,
                };
                let inner = (
                    group.stream().into_iter(),
                    delimiter,
                    Some(group.span_close()),
                );
                outer.push(std::mem::replace(&mut level, inner));
                in_token(QM_OPEN, delimiter, 0, (0, 0))
            }
        };
        out.records.push(record);
        out.slots.push(tree);
    }
    if out.records.len() >= QM_FIRST_SPECIAL as usize {
        internal("the input has too many tokens", &"");
    }
    out
}

fn in_token(kind: u8, aux: u8, ch: u8, text: (u32, u32)) -> InToken {
    InToken {
        kind,
        aux,
        ch,
        reserved: 0,
        text_offset: text.0,
        text_len: text.1,
    }
}

impl Input {
    /// Appends a token's text to the arena, and says where it lies there.
    fn push_text(&mut self, token: &dyn Display) -> (u32, u32) {
        let begin = self.text.len();
        let _ = write!(self.text, "{token}");
        let end = self.text.len();
        if end > u32::MAX as usize {
            internal("the input's text is larger than 4 GiB", &"");
        }
        (begin as u32, (end - begin) as u32)
    }
}

/// A group being rebuilt: its OPEN record, delimiter and span, where its trees start in the
/// trees gathered so far, and what it holds ahead of those once it has a run.
struct Level {
    open: usize,
    delimiter: Delimiter,
    span: Span,
    first: usize,
    stream: Option<TokenStream>,
}

struct Rebuild<'a> {
    records: &'a [OutToken],
    arena: &'a str,
    inputs: &'a [InToken],
    slots: &'a [TokenTree],
    runs: &'a [QmRun],
    call_site: Span,
    mixed_site: Span,
    host: Host,
}

/// What the host makes of the two things whose meaning rustc fixes and other hosts do not.
/// rustc gives every token that `TokenStream::from_str` lexes the call-site span, and keeps a
/// span located at one place and resolved at another (`Span::resolved_at`). rust-analyzer's
/// proc-macro server (which editors load the derive into) gives a lexed token its offset in
/// the text as its range, and in its id span mode answers `resolved_at` with the call site.
struct Host {
    /// Whether runs go over as text (rustc), or as trees on the call site (any other host).
    runs_as_text: bool,
    /// Whether the host keeps a located-and-resolved pair: rustc does; on another host it is
    /// found out at the first pair, and where it does not, a pair is placed at its location.
    keeps_pairs: Cell<Option<bool>>,
}

/// Whether the host is rustc: the first derive call of the process asks, by the form of a
/// span's Debug text (rustc's `#CTX bytes(LO..HI)`), and every later one reads the answer, as
/// the host does not change within a process (the bridge call costs as much as 15 trees).
fn host_is_rustc() -> bool {
    const UNKNOWN: u8 = 0;
    const RUSTC: u8 = 1;
    const OTHER: u8 = 2;
    static HOST: AtomicU8 = AtomicU8::new(UNKNOWN);
    match HOST.load(Ordering::Relaxed) {
        UNKNOWN => {
            let debug = debug_text(Span::call_site());
            let rustc = debug.starts_with('#') && holds(&debug, b" bytes(");
            HOST.store(if rustc { RUSTC } else { OTHER }, Ordering::Relaxed);
            rustc
        }
        host => host == RUSTC,
    }
}

/// A span's Debug text: what tells the hosts apart.
fn debug_text(span: Span) -> String {
    let mut text = String::new();
    let _ = write!(text, "{span:?}");
    text
}

/// Whether `text` holds `part`: a loop, where `str::contains` would compile std's whole
/// substring search into the crate.
fn holds(text: &str, part: &[u8]) -> bool {
    let text = text.as_bytes();
    let mut start = 0;
    while start + part.len() <= text.len() {
        let mut i = 0;
        while i < part.len() && text[start + i] == part[i] {
            i += 1;
        }
        if i == part.len() {
            return true;
        }
        start += 1;
    }
    false
}

fn rebuild(expansion: &Expansion, input: &Input) -> TokenStream {
    let records = expansion.tokens();
    // The arena is checked once; each record's text is then a checked slice of it.
    let arena = match std::str::from_utf8(expansion.text()) {
        Ok(text) => text,
        Err(_) => internal("the expansion's text is not UTF-8", &""),
    };
    let mut run_count = 0;
    // SAFETY: qm_runs hands out a static table of `run_count` runs.
    let runs = unsafe { borrowed(qm_runs(&mut run_count), run_count, "run table") };
    let rustc = host_is_rustc();
    let out = Rebuild {
        records,
        arena,
        inputs: &input.records,
        slots: &input.slots,
        runs,
        call_site: Span::call_site(),
        mixed_site: Span::mixed_site(),
        host: Host {
            runs_as_text: rustc,
            keeps_pairs: Cell::new(if rustc { Some(true) } else { None }),
        },
    };
    // The trees of every open group, innermost last: one vector, so that no group allocates.
    let mut trees: Vec<TokenTree> = Vec::with_capacity(records.len());
    let mut levels: Vec<Level> = Vec::with_capacity(16);
    let mut top = None;
    let mut buffer = String::new();
    let mut index = 0;
    while index < records.len() {
        let record = &records[index];
        let tree = match record.kind {
            QM_RUN if !out.host.runs_as_text => {
                out.push_run(index, &mut levels, &mut trees);
                index += 1;
                continue;
            }
            QM_RUN => {
                let (stream, first) = match levels.last_mut() {
                    Some(level) => (&mut level.stream, level.first),
                    None => (&mut top, 0),
                };
                let (source, next) = out.run_source(index, &mut buffer);
                let run = match TokenStream::from_str(source) {
                    Ok(run) => run,
                    Err(_) => internal("a run does not lex: ", &source),
                };
                index = next;
                *stream = Some(joined(stream.take(), &mut trees, first, run));
                continue;
            }
            QM_CLOSE => out.close_group(&mut levels, &mut trees, record, index),
            QM_OPEN if record.flags & QM_FLAG_VERBATIM != 0 => {
                let tree = out.copied(record, index);
                index = matching_close(records, index);
                tree
            }
            QM_OPEN => {
                // A group whose contents changed is rebuilt; its source is only checked.
                if record.source != QM_NO_SOURCE {
                    out.source_tree(record, index);
                }
                levels.push(Level {
                    open: index,
                    delimiter: delimiter(record, index),
                    span: out.span_of(record, index),
                    first: trees.len(),
                    stream: None,
                });
                index += 1;
                continue;
            }
            _ => {
                if record.kind == QM_PUNCT && record.aux == QM_JOINT {
                    check_joint(records, index);
                }
                if record.source != QM_NO_SOURCE {
                    out.copied(record, index)
                } else {
                    leaf(record, index, out.arena, out.span_of(record, index))
                }
            }
        };
        trees.push(tree);
        index += 1;
    }
    if let Some(level) = levels.last() {
        malformed(level.open, "OPEN is never closed", &"");
    }
    finished(top, &mut trees, 0)
}

/// What a level holds ahead of its trees from `first` on, then those trees, then `run`.
fn joined(
    stream: Option<TokenStream>,
    trees: &mut Vec<TokenTree>,
    first: usize,
    run: TokenStream,
) -> TokenStream {
    let mut stream = match stream {
        None if trees.len() == first => return run,
        stream => finished(stream, trees, first),
    };
    stream.extend(Some(run));
    stream
}

/// A level's whole stream: what it holds ahead of its trees from `first` on, then those.
fn finished(stream: Option<TokenStream>, trees: &mut Vec<TokenTree>, first: usize) -> TokenStream {
    // `extend` on an empty stream makes the same one bridge call as `from_iter`, and only one
    // of the two is compiled.
    let mut stream = match stream {
        Some(stream) => stream,
        None => TokenStream::new(),
    };
    if trees.len() > first {
        stream.extend(Moved::new(trees, first));
    }
    stream
}

/// The last trees of a vector, from `first` on, moved out in order by an iterator whose
/// `for_each` is one loop: `FromIterator<TokenTree>` takes its trees through `for_each`, and
/// cargo builds a proc-macro unoptimised, where `Vec::drain` costs more per tree than the
/// bridge's own handling of it.
///
/// The vector gives up those trees as the iterator is made, and each is read out exactly once,
/// by `next` or `for_each`; trees that are never read (the iterator dropped early, or a
/// panic in the caller) leak, which is safe.
struct Moved<'a> {
    /// Holds the vector's borrow: it must not grow while trees are read out of it.
    _trees: PhantomData<&'a mut Vec<TokenTree>>,
    base: *const TokenTree,
    /// The next tree to read, and the end of the trees.
    next: usize,
    end: usize,
}

impl<'a> Moved<'a> {
    fn new(trees: &'a mut Vec<TokenTree>, first: usize) -> Moved<'a> {
        let end = trees.len();
        let first = if first < end { first } else { end };
        // SAFETY: the elements from `first` on stay initialised in the allocation, which the
        // vector, borrowed for as long as `Moved` lives, cannot touch meanwhile.
        unsafe { trees.set_len(first) };
        Moved {
            _trees: PhantomData,
            base: trees.as_ptr(),
            next: first,
            end,
        }
    }
}

impl Iterator for Moved<'_> {
    type Item = TokenTree;

    /// For a caller that takes the trees one at a time (older compilers' `FromIterator`).
    fn next(&mut self) -> Option<TokenTree> {
        if self.next >= self.end {
            return None;
        }
        // SAFETY: `next` is in the given-up range and read once (see the type).
        let tree = unsafe { std::ptr::read(self.base.add(self.next)) };
        self.next += 1;
        Some(tree)
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let len = self.end - self.next;
        (len, Some(len))
    }

    fn for_each<F: FnMut(TokenTree)>(self, mut f: F) {
        let mut i = self.next;
        while i < self.end {
            // SAFETY: as in `next`.
            f(unsafe { std::ptr::read(self.base.add(i)) });
            i += 1;
        }
    }
}

impl<'a> Rebuild<'a> {
    /// The group that a CLOSE record ends, built from its trees in one call.
    fn close_group(
        &self,
        levels: &mut Vec<Level>,
        trees: &mut Vec<TokenTree>,
        record: &OutToken,
        index: usize,
    ) -> TokenTree {
        let level = match levels.pop() {
            Some(level) => level,
            None => malformed(index, "CLOSE without an OPEN", &""),
        };
        if delimiter(record, index) != level.delimiter {
            malformed(index, "CLOSE does not match the OPEN record ", &level.open);
        }
        let stream = finished(level.stream, trees, level.first);
        let mut group = Group::new(level.delimiter, stream);
        group.set_span(level.span);
        TokenTree::Group(group)
    }

    /// The source of the RUN records from `index` on, for one `from_str`, and the index
    /// after them: one run's own text, or the texts of several one after another in `buffer`.
    /// A run's text is the core's static text, which lexes into exactly the run's tokens
    /// (quote/runs.h), so only its index is checked.
    fn run_source<'b>(&self, index: usize, buffer: &'b mut String) -> (&'b str, usize)
    where
        'a: 'b,
    {
        let mut end = index + 1;
        while end < self.records.len() && self.records[end].kind == QM_RUN {
            end += 1;
        }
        let first = self.run_text(index);
        if end == index + 1 {
            return (first, end);
        }
        buffer.clear();
        buffer.push_str(first);
        let mut next = index + 1;
        while next < end {
            buffer.push(' ');
            buffer.push_str(self.run_text(next));
            next += 1;
        }
        (buffer, end)
    }

    /// The trees of the run that the RUN record `index` names, every one on the call site,
    /// added to the groups being rebuilt. A run's records are the core's static lexing of its
    /// text (quote/runs.h), balanced, so only their kinds, characters and texts are checked.
    fn push_run(&self, index: usize, levels: &mut Vec<Level>, trees: &mut Vec<TokenTree>) {
        let run = self.run(index);
        let text = self.run_text(index);
        // SAFETY: the run table's records are static.
        let records = unsafe { borrowed(run.tokens, run.token_count, "run records") };
        // An index loop, as in `matching_close`.
        let mut next = 0;
        while next < records.len() {
            let record = &records[next];
            next += 1;
            let tree = match record.kind {
                QM_OPEN => {
                    levels.push(Level {
                        open: index,
                        delimiter: delimiter(record, index),
                        span: self.call_site,
                        first: trees.len(),
                        stream: None,
                    });
                    continue;
                }
                QM_CLOSE => self.close_group(levels, trees, record, index),
                QM_IDENT | QM_PUNCT => leaf(record, index, text, self.call_site),
                kind => malformed(index, "run record of kind ", &kind),
            };
            trees.push(tree);
        }
    }

    fn run(&self, index: usize) -> &'a QmRun {
        match self.runs.get(self.records[index].text_offset as usize) {
            Some(run) => run,
            None => malformed(index, "no such run", &""),
        }
    }

    fn run_text(&self, index: usize) -> &'a str {
        let run = self.run(index);
        // SAFETY: the run table's texts are static.
        let text = unsafe { borrowed(run.text, run.text_len, "run text") };
        match std::str::from_utf8(text) {
            Ok(text) => text,
            Err(_) => malformed(index, "the run's text is not UTF-8", &""),
        }
    }

    /// The host's own tree for a copied record, so `$crate`, literal suffixes and hygiene stay
    /// exactly as rustc gave them; only the record's span (and a punct's spacing) is applied.
    fn copied(&self, record: &OutToken, index: usize) -> TokenTree {
        let mut tree = self.source_tree(record, index).clone();
        if let TokenTree::Punct(punct) = &tree {
            let spacing = spacing(record, index);
            if punct.spacing() != spacing {
                let mut respaced = Punct::new(punct.as_char(), spacing);
                respaced.set_span(punct.span());
                tree = TokenTree::Punct(respaced);
            }
        }
        if record.span_loc != record.source || record.span_ctx != QM_SPAN_SAME {
            tree.set_span(self.span_of(record, index));
        }
        tree
    }

    /// The span handle pair of a record, resolved against the input's span table.
    fn span_of(&self, record: &OutToken, index: usize) -> Span {
        let loc = self.span_handle(record.span_loc, index);
        if record.span_ctx == QM_SPAN_SAME {
            return loc;
        }
        let pair = loc.resolved_at(self.span_handle(record.span_ctx, index));
        let keeps = match self.host.keeps_pairs.get() {
            Some(keeps) => keeps,
            // A host that cannot keep the pair answers the call site, which only a pair
            // located at an input token tells apart from a pair it kept.
            None if record.span_loc < QM_FIRST_SPECIAL => {
                let keeps = debug_text(pair) != debug_text(self.call_site);
                self.host.keeps_pairs.set(Some(keeps));
                keeps
            }
            None => true,
        };
        if keeps {
            pair
        } else {
            loc
        }
    }

    fn span_handle(&self, handle: u32, index: usize) -> Span {
        match handle {
            QM_SPAN_CALL_SITE => self.call_site,
            QM_SPAN_MIXED_SITE => self.mixed_site,
            _ => match self.slots.get(handle as usize) {
                Some(tree) => tree.span(),
                None => malformed(index, "span handle out of range: ", &handle),
            },
        }
    }

    /// The input tree that a record copies, checked by its input record to be of the record's
    /// kind (and, for a group, delimiter); a CLOSE record's slot is no input token.
    fn source_tree(&self, record: &OutToken, index: usize) -> &'a TokenTree {
        let source = record.source as usize;
        let input = match self.inputs.get(source) {
            Some(input) if input.kind != QM_CLOSE => input,
            _ => malformed(index, "no input token at source ", &record.source),
        };
        if input.kind != record.kind || (input.kind == QM_OPEN && input.aux != record.aux) {
            malformed(index, "kind differs from that of source ", &record.source);
        }
        &self.slots[source]
    }
}

/// A joint punct glues onto the next tree when rustc reads the expansion (`:` joint before
/// `::core` reads `:::`), so it may only start one of the pairs the core generates (`::`,
/// `->`, `=>`) or stand before the copy of what followed it in the input: a punct, or the
/// name after a lifetime's `'`.
fn check_joint(records: &[OutToken], index: usize) {
    let record = &records[index];
    let next = match records.get(index + 1) {
        Some(next) => next,
        None => malformed(index, "joint punct at the end of the expansion", &""),
    };
    let joins = if record.source == QM_NO_SOURCE {
        next.kind == QM_PUNCT
            && next.source == QM_NO_SOURCE
            && matches!(
                (record.ch, next.ch),
                (b':', b':') | (b'-', b'>') | (b'=', b'>')
            )
    } else {
        next.source == record.source.wrapping_add(1)
            && (next.kind == QM_PUNCT || (record.ch == b'\'' && next.kind == QM_IDENT))
    };
    if !joins {
        malformed(
            index,
            "joint punct glues onto a token it does not join",
            &"",
        );
    }
}

/// The index of the CLOSE record that ends the group opened at `open`.
fn matching_close(records: &[OutToken], open: usize) -> usize {
    // An index loop: unoptimised, `iter().enumerate().skip()` costs more per record, and
    // compiles to four generic adapters.
    let mut depth = 0usize;
    let mut index = open;
    while index < records.len() {
        match records[index].kind {
            QM_OPEN => depth += 1,
            QM_CLOSE => {
                depth -= 1;
                if depth == 0 {
                    return index;
                }
            }
            _ => {}
        }
        index += 1;
    }
    malformed(open, "verbatim OPEN is never closed", &"")
}

fn delimiter(record: &OutToken, index: usize) -> Delimiter {
    match record.aux {
        QM_PAREN => Delimiter::Parenthesis,
        QM_BRACE => Delimiter::Brace,
        QM_BRACKET => Delimiter::Bracket,
        QM_NONE => Delimiter::None,
        other => malformed(index, "unknown delimiter ", &other),
    }
}

fn spacing(record: &OutToken, index: usize) -> Spacing {
    match record.aux {
        QM_ALONE => Spacing::Alone,
        QM_JOINT => Spacing::Joint,
        other => malformed(index, "unknown spacing ", &other),
    }
}

fn punct_char(ch: u8, index: usize) -> char {
    // The characters Punct::new accepts.
    match ch {
        b'=' | b'<' | b'>' | b'!' | b'~' | b'+' | b'-' | b'*' | b'/' | b'%' | b'^' | b'&'
        | b'|' | b'@' | b'.' | b',' | b';' | b':' | b'#' | b'$' | b'?' | b'\'' => ch as char,
        _ => malformed(index, "invalid punctuation byte ", &ch),
    }
}

/// An identifier, punct or literal that the core generated (no source in the input), its text
/// in `text`.
fn leaf(record: &OutToken, index: usize, text: &str, span: Span) -> TokenTree {
    match record.kind {
        // `Ident::new` and `Ident::new_raw` validate the text themselves (a bad one is a panic,
        // never a compiler error), so only the raw prefix is looked at here; after the ASCII
        // `r#`, the name's slice cannot fail.
        QM_IDENT => {
            let text = text_of(record, index, text);
            let bytes = text.as_bytes();
            let raw = if bytes.len() > 2 && bytes[0] == b'r' && bytes[1] == b'#' {
                text.get(2..text.len())
            } else {
                None
            };
            TokenTree::Ident(match raw {
                Some(name) => Ident::new_raw(name, span),
                None => Ident::new(text, span),
            })
        }
        QM_PUNCT => {
            let mut punct = Punct::new(punct_char(record.ch, index), spacing(record, index));
            punct.set_span(span);
            TokenTree::Punct(punct)
        }
        // A generated literal comes as its string value, which Literal::string builds without
        // a call into the compiler (parsing literal text there would lex it as a new source
        // file, and report a lexer error as a fatal error).
        QM_LITERAL if record.flags & QM_FLAG_STRING_VALUE != 0 => {
            let mut literal = Literal::string(text_of(record, index, text));
            literal.set_span(span);
            TokenTree::Literal(literal)
        }
        QM_LITERAL => malformed(index, "generated literal without a string value", &""),
        kind => malformed(index, "unknown kind ", &kind),
    }
}

fn text_of<'a>(record: &OutToken, index: usize, text: &'a str) -> &'a str {
    let begin = record.text_offset as usize;
    match text.get(begin..begin.saturating_add(record.text_len as usize)) {
        Some(s) => s,
        None => malformed(
            index,
            "text lies outside the arena or splits a character",
            &"",
        ),
    }
}
