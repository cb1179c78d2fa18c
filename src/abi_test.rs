//! The record layout and constants that the bridge shares with src/ffi/abi.h, checked against
//! the core itself: records the bridge writes must reach the core as meant, and records the
//! core writes must read back as it meant them. Sizes are checked at compile time in abi.rs;
//! field offsets cannot be on the oldest Rust this crate supports, so this test reads them.

use super::*;

/// `/// m` `struct S;` as the host hands it over: `# [doc = " m"] struct S ;`.
fn documented_unit_struct() -> (Vec<InToken>, &'static [u8]) {
    let text: &'static [u8] = b"doc\" m\"structS";
    let records = vec![
        in_token(QM_PUNCT, QM_ALONE, b'#', (0, 0)),
        in_token(QM_OPEN, QM_BRACKET, 0, (0, 0)),
        in_token(QM_IDENT, 0, 0, (0, 3)),
        in_token(QM_PUNCT, QM_ALONE, b'=', (0, 0)),
        in_token(QM_LITERAL, 0, 0, (3, 4)),
        in_token(QM_CLOSE, QM_BRACKET, 0, (0, 0)),
        in_token(QM_IDENT, 0, 0, (7, 6)),
        in_token(QM_IDENT, 0, 0, (13, 1)),
        in_token(QM_PUNCT, QM_ALONE, b';', (0, 0)),
    ];
    (records, text)
}

fn text_of_record<'a>(expansion: &'a Expansion, record: &OutToken) -> &'a [u8] {
    let begin = record.text_offset as usize;
    &expansion.text()[begin..begin + record.text_len as usize]
}

#[test]
fn records_cross_the_boundary_as_each_side_means_them() {
    let (input, text) = documented_unit_struct();
    // SAFETY: the records and the text outlive the call; the result is freed by Expansion.
    let expansion =
        Expansion(unsafe { qm_derive(input.as_ptr(), input.len(), text.as_ptr(), text.len()) });
    assert_eq!(expansion.0.status, QM_STATUS_OK);
    let out = expansion.tokens();

    // `#[allow(...)] const _: () =` is a run, on the call site; the wrapper's brace follows.
    let lints = &out[0];
    assert_eq!(lints.kind, QM_RUN);
    assert_eq!(
        (lints.span_loc, lints.span_ctx, lints.source),
        (QM_SPAN_CALL_SITE, QM_SPAN_SAME, QM_NO_SOURCE)
    );
    assert!(run_text(&runs()[lints.text_offset as usize]).starts_with("#[allow("));
    assert_eq!((out[1].kind, out[1].aux), (QM_OPEN, QM_BRACE));

    // The type's name is the input's record 7, copied with its own span.
    let name = out
        .iter()
        .find(|r| r.source == 7)
        .expect("the name is copied");
    assert_eq!(
        (name.kind, name.span_loc, name.span_ctx),
        (QM_IDENT, 7, QM_SPAN_SAME)
    );
    assert_eq!(text_of_record(&expansion, name), b"S");

    // The message goes out as its value, flagged as one.
    let message = out
        .iter()
        .find(|r| r.kind == QM_LITERAL && r.source == QM_NO_SOURCE)
        .expect("a generated literal");
    assert_eq!(message.flags, QM_FLAG_STRING_VALUE);
    assert_eq!(text_of_record(&expansion, message), b"m");

    // Groups close with their own delimiter: the wrapper's braces, then `;`.
    let last = out.len() - 1;
    assert_eq!((out[last].kind, out[last].ch), (QM_PUNCT, b';'));
    assert_eq!(
        (out[last - 1].kind, out[last - 1].aux),
        (QM_CLOSE, QM_BRACE)
    );
}

#[test]
fn a_malformed_input_is_refused_with_a_panic_report() {
    let (mut input, text) = documented_unit_struct();
    input[5].aux = QM_PAREN; // `[` closed by `)`
                             // SAFETY: as above.
    let expansion =
        Expansion(unsafe { qm_derive(input.as_ptr(), input.len(), text.as_ptr(), text.len()) });
    assert_eq!(expansion.0.status, QM_STATUS_PANIC);
    let message = String::from_utf8_lossy(expansion.message()).into_owned();
    assert!(message.contains("input record 5"), "{message}");
}

/// QM_PUNCT_CHARS as abi.h defines it.
fn abi_punct_chars() -> Vec<u8> {
    let header = include_str!("ffi/abi.h");
    let key = "#define QM_PUNCT_CHARS \"";
    let start = header.find(key).expect("QM_PUNCT_CHARS in abi.h") + key.len();
    let end = start + header[start..].find('"').expect("the set's closing quote");
    header.as_bytes()[start..end].to_vec()
}

#[test]
fn the_bridge_takes_exactly_the_punctuation_of_abi_h() {
    let set = abi_punct_chars();
    assert_eq!(set.len(), 22);
    let previous = std::panic::take_hook();
    std::panic::set_hook(Box::new(|_| {}));
    let accepted: Vec<u8> = (0u8..=255)
        .filter(|&ch| std::panic::catch_unwind(|| punct_char(ch, 0)).is_ok())
        .collect();
    std::panic::set_hook(previous);
    let mut expected = set;
    expected.sort_unstable();
    assert_eq!(accepted, expected);
}

fn runs() -> &'static [QmRun] {
    let mut count = 0;
    // SAFETY: qm_runs hands out a static table of `count` runs.
    unsafe { borrowed(qm_runs(&mut count), count, "run table") }
}

fn run_text(run: &QmRun) -> &'static str {
    // SAFETY: the run's text is static.
    let text = unsafe { borrowed(run.text, run.text_len, "run text") };
    std::str::from_utf8(text).expect("a run's text is UTF-8")
}

/// A run's text read as rustc's lexer reads the little of Rust that runs hold, into records:
/// a punct is joint exactly when another punct follows it straight away; identifiers are
/// ASCII; the delimiters are QM_PAREN, QM_BRACE and QM_BRACKET.
fn lexed_as_rustc_reads(text: &str) -> Vec<(u8, u8, u8, String)> {
    const PUNCT: &[u8] = b"=<>!~+-*/%^&|@.,;:#$?";
    let bytes = text.as_bytes();
    let mut out = Vec::new();
    let mut i = 0;
    while i < bytes.len() {
        let c = bytes[i];
        let next = bytes.get(i + 1).copied().unwrap_or(b' ');
        if c == b' ' {
            i += 1;
        } else if c.is_ascii_alphabetic() || c == b'_' {
            let begin = i;
            while i < bytes.len() && (bytes[i].is_ascii_alphanumeric() || bytes[i] == b'_') {
                i += 1;
            }
            out.push((QM_IDENT, 0, 0, text[begin..i].to_string()));
        } else if PUNCT.contains(&c) {
            let spacing = if PUNCT.contains(&next) {
                QM_JOINT
            } else {
                QM_ALONE
            };
            out.push((QM_PUNCT, spacing, c, String::new()));
            i += 1;
        } else {
            let (kind, delimiter) = match c {
                b'(' => (QM_OPEN, QM_PAREN),
                b'{' => (QM_OPEN, QM_BRACE),
                b'[' => (QM_OPEN, QM_BRACKET),
                b')' => (QM_CLOSE, QM_PAREN),
                b'}' => (QM_CLOSE, QM_BRACE),
                b']' => (QM_CLOSE, QM_BRACKET),
                _ => panic!("{text:?}: {:?} is outside what runs may hold", c as char),
            };
            out.push((kind, delimiter, 0, String::new()));
            i += 1;
        }
    }
    out
}

#[test]
fn every_run_holds_the_records_its_text_lexes_into() {
    let runs = runs();
    assert!(!runs.is_empty());
    for run in runs {
        let text = run_text(run);
        // SAFETY: the run's records are static.
        let records = unsafe { borrowed(run.tokens, run.token_count, "run records") };
        let held: Vec<(u8, u8, u8, String)> = records
            .iter()
            .map(|r| {
                assert_eq!(
                    (r.span_loc, r.span_ctx, r.source, r.flags),
                    (QM_SPAN_CALL_SITE, QM_SPAN_SAME, QM_NO_SOURCE, 0),
                    "{text:?}"
                );
                let own = if r.kind == QM_IDENT {
                    let begin = r.text_offset as usize;
                    text[begin..begin + r.text_len as usize].to_string()
                } else {
                    String::new()
                };
                (r.kind, r.aux, r.ch, own)
            })
            .collect();
        assert_eq!(held, lexed_as_rustc_reads(text), "{text:?}");
    }
}
