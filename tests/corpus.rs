//! The parser's corpus compiled by rustc with the derive attached, to prove that the derive
//! parses every definition rustc's own parser accepts and never crashes on one.
//!
//! - `tests/data/corpus/*.rs`: one crate per file and edition, each definition preceded by
//!   `#[derive(quillmark::Display)]` and a doc (variants get one too). Gated and later-rejected
//!   syntax fails to compile, so the derive's own diagnostics are told apart by compiling the
//!   same crate twice: once with a probe derive that expands to nothing and logs which
//!   definitions it was given, once with the real one. A diagnostic only the real run has came
//!   from the derive; it is a failure when it is one of the parser's messages (`expected …` /
//!   `unexpected …`, never with rustc's `, found`), a derive panic, an ICE or a crash. Each
//!   crate holds the definitions rustc parses in that edition (`-Zparse-crate-root-only`).
//!   Definitions holding invisible groups (`⟦…⟧`) or `$crate` can only come from macros and
//!   are left to the next set.
//! - `tests/data/corpus_macros/*.rs`: `macro_rules!` fragments in every position of a derived
//!   definition. These fixtures carry their own derives and compile without any error, except
//!   those marked `// errors: expected`, which are checked like the corpus.
//! - Random expressions, valid by construction, in every expression position of a definition
//!   (discriminants, array lengths, const arguments and defaults, field defaults, attribute
//!   values), from a fixed seed: rustc must parse each, and the derive must take each.
//!
//! Both use the rustc that built the proc-macro (a proc-macro only loads into the compiler
//! that built it), with `RUSTC_BOOTSTRAP=1` for `-Z` flags and the fixtures' `#![feature]`s.

use std::collections::BTreeSet;
use std::env;
use std::fs;
use std::io::Write as _;
use std::path::{Path, PathBuf};
use std::process::Command;

use work::{parallel, scratch_dir};

/// Editions whose keywords differ the most: `async`/`dyn`/`try` are plain identifiers in 2015,
/// `gen` is reserved in 2024.
const CORPUS_EDITIONS: [&str; 2] = ["2015", "2024"];

#[test]
fn corpus_definitions_compile_without_derive_errors() {
    let env = &Env::new("corpus");
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/data/corpus");
    let mut files = Vec::new();
    let mut failures = Vec::new();
    for path in rs_files(&dir) {
        match CorpusFile::read(&path) {
            Ok(file) => files.push(file),
            Err(e) => failures.push(e),
        }
    }
    let jobs: Vec<(&CorpusFile, &str)> = files
        .iter()
        .flat_map(|f| CORPUS_EDITIONS.iter().map(move |e| (f, *e)))
        .collect();
    let results = parallel(&jobs, |&(file, edition)| check_corpus(env, file, edition));

    // A definition passes once some edition parses it and the derive ran on it without error.
    let mut passed = BTreeSet::new();
    let mut parsed = BTreeSet::new();
    let mut derive_errors = 0;
    for ((file, _), checked) in jobs.iter().zip(&results) {
        let key = |name: &String| (file.name.clone(), name.clone());
        passed.extend(checked.passed.iter().map(key));
        parsed.extend(checked.parsed.iter().map(key));
        derive_errors += checked.errors;
        failures.extend(checked.failure.clone());
    }
    let per_edition = CORPUS_EDITIONS.map(|edition| {
        let count: usize = jobs
            .iter()
            .zip(&results)
            .filter(|((_, e), _)| *e == edition)
            .map(|(_, checked)| checked.passed.len())
            .sum();
        format!("{edition}: {count}")
    });
    // Which definitions rustc parses is rustc's call and may change between toolchains (the
    // corpus was checked against one); those are listed, not failed.
    let unparsed: Vec<String> = files
        .iter()
        .flat_map(|f| f.definitions.iter().map(move |d| (f, d)))
        .filter(|(f, d)| !parsed.contains(&(f.name.clone(), d.name.clone())))
        .map(|(f, d)| format!("\n  {}:{}: {}", f.name, d.line, d.text))
        .collect();
    report(&format!(
        "corpus: {} definitions from {} files compiled with the derive, each in every edition \
         rustc parses it ({}); derive errors (parse errors, panics, crashes): {derive_errors}; \
         {} definitions with invisible groups or `$crate` are left to corpus_macros; \
         {} definitions rustc parses in none of the editions{}",
        passed.len(),
        files.len(),
        per_edition.join(", "),
        files.iter().map(|f| f.macro_only).sum::<usize>(),
        unparsed.len(),
        unparsed.concat(),
    ));
    finish(failures);
}

#[test]
fn macro_fragments_in_every_position_compile() {
    let env = &Env::new("corpus_macros");
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/data/corpus_macros");
    let files = rs_files(&dir);
    let results = parallel(&files, |path| check_macro_fixture(env, path));
    let mut failures = Vec::new();
    let mut compiled = 0;
    for result in results {
        match result {
            Ok(count) => compiled += count,
            Err(e) => failures.push(e),
        }
    }
    report(&format!(
        "corpus_macros: {compiled} derived definitions from {} files compiled; errors: {}",
        files.len(),
        failures.len()
    ));
    finish(failures);
}

/// Random expressions, valid by construction, in every expression position of a definition:
/// the next operator or form the expression scanner gets wrong shows up here. The seed is
/// fixed; `QM_EXPR_SEED=<n>` tries another one.
#[test]
fn random_expressions_in_every_position_compile() {
    let env = &Env::new("random_exprs");
    let seed = env::var("QM_EXPR_SEED")
        .ok()
        .and_then(|s| s.parse().ok())
        .unwrap_or(0x5EED_5EED);
    let mut generator = Generator::new(seed);
    let crates: Vec<Vec<Definition>> = (0..GENERATED_CRATES)
        .map(|k| {
            (0..GENERATED_DEFINITIONS)
                .map(|n| generator.definition(&format!("G{k}x{n}")))
                .collect()
        })
        .collect();
    let results = parallel(&crates, |defs| check_generated(env, defs));
    let failures: Vec<String> = results
        .into_iter()
        .filter_map(Result::err)
        .map(|e| format!("seed {seed}: {e}"))
        .collect();
    report(&format!(
        "random expressions (seed {seed}): {} expressions in {} definitions compiled with the \
         derive; failing crates: {}",
        generator.expressions,
        GENERATED_CRATES * GENERATED_DEFINITIONS,
        failures.len()
    ));
    finish(failures);
}

// --- one corpus file in one edition -------------------------------------------------------

struct Checked {
    /// Definitions rustc parses in this edition.
    parsed: BTreeSet<String>,
    /// Those of them that went through the derive without a derive error.
    passed: BTreeSet<String>,
    /// Derive errors, crashes included.
    errors: usize,
    failure: Option<String>,
}

/// Compiles the definitions of `file` that rustc parses in `edition` (found by parsing
/// alone, dropping what fails until the rest parses: a bad item can make rustc give up on
/// the whole file), with the probe, then with the derive.
fn check_corpus(env: &Env, file: &CorpusFile, edition: &str) -> Checked {
    let dir = scratch_dir(&format!("corpus/{}-{edition}", file.name));
    let source = dir.join("lib.rs");
    let mut checked = Checked {
        parsed: BTreeSet::new(),
        passed: BTreeSet::new(),
        errors: 0,
        failure: None,
    };
    let mut fail = |errors, what: String| {
        checked.errors = errors;
        checked.failure = Some(format!(
            "{} (edition {edition}, {}): {what}",
            file.name,
            source.display()
        ));
    };

    let mut unparsed: BTreeSet<&str> = BTreeSet::new();
    let krate = loop {
        let krate = Crate::new(
            file.definitions
                .iter()
                .filter(|d| !unparsed.contains(d.name.as_str())),
        );
        fs::write(&source, &krate.source).unwrap_or_else(|e| panic!("{}: {e}", source.display()));
        let run = env
            .rustc(&source, edition, &dir)
            .arg("-Zparse-crate-root-only")
            .run();
        if let Some(crash) = run.crash() {
            fail(0, format!("rustc crashed parsing: {crash}"));
            return checked;
        }
        let errors: Vec<&Diagnostic> = run.errors().collect();
        if errors.is_empty() {
            break krate;
        }
        let before = unparsed.len();
        for d in &errors {
            let def = d.line().and_then(|line| krate.definition_at(line));
            unparsed.extend(def.map(|d| d.name.as_str()));
        }
        if unparsed.len() == before {
            let errors: Vec<String> = errors.iter().map(|d| d.describe()).collect();
            fail(
                0,
                format!(
                    "parse errors outside the definitions:\n  {}",
                    errors.join("\n  ")
                ),
            );
            return checked;
        }
    };
    checked.parsed = krate
        .definitions
        .iter()
        .map(|(d, _, _)| d.name.clone())
        .collect();

    let probed = env.compile(&source, edition, &dir, Derive::Probe).run();
    let real = env.compile(&source, edition, &dir, Derive::Real).run();
    if let Some(crash) = probed.crash() {
        fail(0, format!("rustc crashed with the probe derive: {crash}"));
        return checked;
    }
    if let Some(crash) = real.crash() {
        fail(1, format!("rustc crashed with the derive: {crash}"));
        return checked;
    }
    let seen: BTreeSet<String> = fs::read_to_string(dir.join(PROBE_LOG))
        .unwrap_or_default()
        .lines()
        .map(str::to_string)
        .collect();
    let mut problems = Vec::new();
    let mut failed_names = BTreeSet::new();
    for name in checked.parsed.difference(&seen) {
        problems.push(format!(
            "rustc parses `{name}` but never ran the derive on it"
        ));
    }
    for d in derive_errors(&probed, &real) {
        let mut problem = d.describe();
        if let Some(def) = d.line().and_then(|line| krate.definition_at(line)) {
            problem += &format!("\n    {}:{}: {}", file.name, def.line, def.text);
            failed_names.insert(def.name.clone());
        }
        problems.push(problem);
    }
    checked.passed = checked
        .parsed
        .iter()
        .filter(|name| seen.contains(*name) && !failed_names.contains(*name))
        .cloned()
        .collect();
    if !problems.is_empty() {
        let count = problems.len();
        fail(
            count,
            format!("derive errors:\n  {}", problems.join("\n  ")),
        );
    }
    checked
}

// --- one macro fixture --------------------------------------------------------------------

/// Compiles a macro fixture with the probe (which counts its derived definitions) and with the
/// derive. Both must compile without errors, unless the fixture's header says
/// `// errors: expected` (rustc rejects it after the derive ran): then only the derive's own
/// errors count, as for the corpus.
fn check_macro_fixture(env: &Env, path: &Path) -> Result<usize, String> {
    let name = path.file_stem().unwrap().to_string_lossy().into_owned();
    let text = fs::read_to_string(path).map_err(|e| format!("{}: {e}", path.display()))?;
    let header = |key: &str| {
        text.lines()
            .take_while(|l| l.starts_with("//"))
            .find_map(|l| {
                l.trim_start_matches('/')
                    .trim()
                    .strip_prefix(key)
                    .map(str::trim)
            })
    };
    let edition = header("edition:").unwrap_or("2021");
    let errors_expected = header("errors:") == Some("expected");
    let dir = scratch_dir(&format!("corpus_macros/{name}"));
    let probed = env.compile(path, edition, &dir, Derive::Probe).run();
    let real = env.compile(path, edition, &dir, Derive::Real).run();
    let mut failures = Vec::new();
    for (run, derive) in [(&probed, Derive::Probe), (&real, Derive::Real)] {
        if let Some(crash) = run.crash() {
            failures.push(format!("rustc crashed ({derive:?}): {crash}"));
        } else if !errors_expected && run.errors().next().is_some() {
            let errors: Vec<String> = run.errors().map(Diagnostic::describe).collect();
            failures.push(format!("errors ({derive:?}):\n  {}", errors.join("\n  ")));
        }
    }
    let derive_errors: Vec<String> = derive_errors(&probed, &real)
        .into_iter()
        .map(Diagnostic::describe)
        .collect();
    if errors_expected && !derive_errors.is_empty() {
        failures.push(format!("derive errors:\n  {}", derive_errors.join("\n  ")));
    }
    let seen = fs::read_to_string(dir.join(PROBE_LOG))
        .unwrap_or_default()
        .lines()
        .count();
    if seen == 0 {
        failures.push("the derive never ran".to_string());
    }
    if failures.is_empty() {
        Ok(seen)
    } else {
        Err(format!("{}: {}", path.display(), failures.join("\n")))
    }
}

/// The errors that only the run with the derive has and that the derive itself reports: one of
/// the parser's messages, or a panic.
fn derive_errors<'a>(probed: &Run, real: &'a Run) -> Vec<&'a Diagnostic> {
    let mut baseline: Vec<&Diagnostic> = probed.errors().collect();
    let mut found = Vec::new();
    for d in real.errors() {
        if let Some(i) = baseline.iter().position(|b| b.same_as(d)) {
            baseline.swap_remove(i);
        } else if d.is_derive_parse_error() || d.is_derive_panic() {
            found.push(d);
        }
    }
    found
}

// --- the corpus, split into definitions ---------------------------------------------------

struct Definition {
    name: String,
    /// Where the definition starts in the corpus file.
    line: usize,
    /// The definition as written, on one line.
    text: String,
    /// The definition with the derive attached, as it goes into a crate.
    derived: String,
}

struct CorpusFile {
    name: String,
    definitions: Vec<Definition>,
    /// Definitions only a macro can produce (not compiled here).
    macro_only: usize,
}

impl CorpusFile {
    fn read(path: &Path) -> Result<CorpusFile, String> {
        let name = path.file_name().unwrap().to_string_lossy().into_owned();
        let fail = |e: String| format!("{}: {e}", path.display());
        let src = fs::read_to_string(path).map_err(|e| fail(e.to_string()))?;
        let tokens = lex(&src).map_err(fail)?;
        let mut file = CorpusFile {
            name,
            definitions: Vec::new(),
            macro_only: 0,
        };
        for item in split_items(&tokens) {
            let first = &tokens[item.start];
            let last = &tokens[item.end - 1];
            let line = src[..first.start].matches('\n').count() + 1;
            if tokens[item.clone()]
                .iter()
                .any(|t| t.kind == Kind::MacroOnly)
            {
                file.macro_only += 1;
                continue;
            }
            let name = definition_name(&src, &tokens, item.clone())
                .ok_or_else(|| fail(format!("line {line}: no struct, enum or union name")))?;
            if file.definitions.iter().any(|d| d.name == name) {
                return Err(fail(format!("line {line}: `{name}` is defined twice")));
            }
            // Variants get a message too, so that enums go through the whole expansion.
            let mut body = String::new();
            let mut copied = first.start;
            for at in variant_starts(&src, &tokens, item.clone()) {
                body.push_str(&src[copied..at]);
                body.push_str("#[doc = \"m\"] ");
                copied = at;
            }
            body.push_str(&src[copied..last.end]);
            // This doc makes the message; the item's own docs come after it and are ignored.
            let derived = format!(
                "// {}:{line}\n#[doc = \"m\"]\n#[derive(quillmark::Display)]\n\
                 #[ignore_extra_doc_attributes]\n{body}\n",
                file.name
            );
            let text = src[first.start..last.end]
                .split_whitespace()
                .collect::<Vec<_>>()
                .join(" ");
            file.definitions.push(Definition {
                name,
                line,
                text,
                derived,
            });
        }
        if file.definitions.is_empty() && file.macro_only == 0 {
            return Err(fail("no definitions".to_string()));
        }
        Ok(file)
    }
}

/// A crate made of some definitions of a corpus file.
struct Crate<'a> {
    source: String,
    /// Each definition with its first and last line in `source`.
    definitions: Vec<(&'a Definition, usize, usize)>,
}

impl<'a> Crate<'a> {
    fn new(definitions: impl Iterator<Item = &'a Definition>) -> Crate<'a> {
        // The generated impl names `::core`, which a 2015 crate resolves at its root.
        let mut source = "extern crate core;\nextern crate quillmark;\n".to_string();
        let mut lines = Vec::new();
        for def in definitions {
            let first = source.matches('\n').count() + 1;
            source.push_str(&def.derived);
            lines.push((def, first, source.matches('\n').count()));
        }
        Crate {
            source,
            definitions: lines,
        }
    }

    fn definition_at(&self, line: usize) -> Option<&'a Definition> {
        self.definitions
            .iter()
            .find(|(_, first, last)| (*first..=*last).contains(&line))
            .map(|(def, _, _)| *def)
    }
}

#[derive(Clone, Copy, PartialEq, Debug)]
enum Kind {
    Ident,
    Lifetime,
    Literal,
    /// One punctuation char; `joint` when another follows with no space.
    Punct {
        ch: u8,
        joint: bool,
    },
    Open(u8),
    Close,
    /// `///` or `/** */`.
    Doc,
    /// `⟦`, `⟧` (the test lexer's invisible group) or `$`: only a macro can produce these.
    MacroOnly,
}

struct Token {
    kind: Kind,
    start: usize,
    end: usize,
    /// For an Open: one past its Close; for anything else: one past itself.
    tree_end: usize,
}

/// Just enough of Rust's lexer for the corpus: comments, docs, identifiers, lifetimes,
/// literals, punctuation and groups (so that a group is skipped as one tree).
fn lex(src: &str) -> Result<Vec<Token>, String> {
    let s = src.as_bytes();
    let mut tokens: Vec<Token> = Vec::new();
    let mut open: Vec<usize> = Vec::new();
    let mut i = 0;
    let is_ident_start = |c: u8| c.is_ascii_alphabetic() || c == b'_';
    let is_ident_char = |c: u8| c.is_ascii_alphanumeric() || c == b'_';
    let ident_end = |mut j: usize| {
        while j < s.len() && is_ident_char(s[j]) {
            j += 1;
        }
        j
    };
    // One past the closing quote of a cooked literal whose opening quote is at `j`.
    let quoted_end = |mut j: usize, quote: u8| -> Option<usize> {
        j += 1;
        while j < s.len() && s[j] != quote {
            j += if s[j] == b'\\' { 2 } else { 1 };
        }
        (j < s.len()).then_some(j + 1)
    };
    // One past a raw string whose `r` is at `j`.
    let raw_end = |j: usize| -> Option<usize> {
        let hashes = s[j + 1..].iter().take_while(|&&c| c == b'#').count();
        let body = j + 1 + hashes;
        if s.get(body) != Some(&b'"') {
            return None;
        }
        let close = format!("\"{}", "#".repeat(hashes));
        src[body + 1..]
            .find(&close)
            .map(|k| body + 1 + k + close.len())
    };
    let at = |i: usize| format!("line {}", src[..i].matches('\n').count() + 1);
    while i < s.len() {
        let c = s[i];
        let start = i;
        let rest = &src[i..];
        let kind;
        if c.is_ascii_whitespace() {
            i += 1;
            continue;
        } else if rest.starts_with("//") {
            i += rest.find('\n').unwrap_or(rest.len());
            if !rest.starts_with("///") || rest.starts_with("////") {
                continue;
            }
            kind = Kind::Doc;
        } else if rest.starts_with("/*") {
            let mut depth = 0;
            let mut j = i;
            loop {
                if src[j..].starts_with("/*") {
                    depth += 1;
                    j += 2;
                } else if src[j..].starts_with("*/") {
                    depth -= 1;
                    j += 2;
                    if depth == 0 {
                        break;
                    }
                } else if j >= s.len() {
                    return Err(format!("{}: unterminated block comment", at(i)));
                } else {
                    j += 1;
                }
            }
            i = j;
            let doc =
                rest.starts_with("/**") && !rest.starts_with("/***") && !rest.starts_with("/**/");
            if !doc {
                continue;
            }
            kind = Kind::Doc;
        } else if rest.starts_with("r#") && s.get(i + 2).map_or(false, |&c| is_ident_start(c)) {
            i = ident_end(i + 2);
            kind = Kind::Ident;
        } else if let Some(end) = [("br", 1), ("cr", 1), ("r", 0)]
            .iter()
            .find(|(p, _)| rest.starts_with(p))
            .and_then(|(_, skip)| raw_end(i + skip))
        {
            i = end;
            kind = Kind::Literal;
        } else if let Some(end) = [("b\"", 1), ("c\"", 1), ("b'", 1)]
            .iter()
            .find(|(p, _)| rest.starts_with(p))
            .and_then(|(_, skip)| quoted_end(i + skip, s[i + skip]))
        {
            i = end;
            kind = Kind::Literal;
        } else if is_ident_start(c) {
            i = ident_end(i);
            kind = Kind::Ident;
        } else if c == b'\'' {
            let after = ident_end(i + 1);
            if after > i + 1 && s.get(after) != Some(&b'\'') {
                i = after;
                kind = Kind::Lifetime;
            } else {
                i = quoted_end(i, b'\'').ok_or_else(|| format!("{}: bad char literal", at(i)))?;
                kind = Kind::Literal;
            }
        } else if c == b'"' {
            i = quoted_end(i, b'"').ok_or_else(|| format!("{}: unterminated string", at(i)))?;
            kind = Kind::Literal;
        } else if c.is_ascii_digit() {
            i = ident_end(i);
            if s.get(i) == Some(&b'.') && s.get(i + 1).map_or(false, u8::is_ascii_digit) {
                i = ident_end(i + 1);
            }
            kind = Kind::Literal;
        } else if b"([{".contains(&c) {
            i += 1;
            kind = Kind::Open(c);
        } else if b")]}".contains(&c) {
            i += 1;
            kind = Kind::Close;
        } else if rest.starts_with('⟦') || rest.starts_with('⟧') {
            i += '⟦'.len_utf8();
            kind = Kind::MacroOnly;
        } else if c == b'$' {
            i += 1;
            kind = Kind::MacroOnly;
        } else if c.is_ascii_punctuation() {
            i += 1;
            let joint = s.get(i).map_or(false, |&n| {
                n.is_ascii_punctuation() && !b"([{)]}\"_".contains(&n)
            });
            kind = Kind::Punct { ch: c, joint };
        } else {
            return Err(format!("{}: unexpected character in the corpus", at(i)));
        }
        let index = tokens.len();
        tokens.push(Token {
            kind,
            start,
            end: i,
            tree_end: index + 1,
        });
        match kind {
            Kind::Open(_) => open.push(index),
            Kind::Close => {
                let o = open
                    .pop()
                    .ok_or_else(|| format!("{}: unbalanced `{}`", at(start), c as char))?;
                tokens[o].tree_end = index + 1;
            }
            _ => {}
        }
    }
    match open.last() {
        Some(&o) => Err(format!("{}: unclosed group", at(tokens[o].start))),
        None => Ok(tokens),
    }
}

/// Top-level items: each ends at a `;` or at a brace group outside angle brackets that is not
/// a macro's (`m! {}`), the way a struct, enum or union ends.
fn split_items(tokens: &[Token]) -> Vec<std::ops::Range<usize>> {
    let mut items = Vec::new();
    let mut begin = 0;
    let mut angles = 0usize;
    let mut i = 0;
    while i < tokens.len() {
        let arrow = i > 0
            && tokens[i - 1].kind
                == (Kind::Punct {
                    ch: b'-',
                    joint: true,
                });
        let after_bang = i > 0 && matches!(tokens[i - 1].kind, Kind::Punct { ch: b'!', .. });
        match tokens[i].kind {
            Kind::Punct { ch: b'<', .. } => angles += 1,
            Kind::Punct { ch: b'>', .. } if !arrow => angles = angles.saturating_sub(1),
            _ => {}
        }
        let end = tokens[i].tree_end;
        let ends_item = matches!(tokens[i].kind, Kind::Punct { ch: b';', .. })
            || (tokens[i].kind == Kind::Open(b'{') && angles == 0 && !after_bang);
        if ends_item {
            items.push(begin..end);
            begin = end;
            angles = 0;
        }
        i = end;
    }
    if begin < tokens.len() {
        items.push(begin..tokens.len());
    }
    items
}

/// The identifier after the item's `struct`, `enum` or `union` keyword.
fn definition_name(src: &str, tokens: &[Token], item: std::ops::Range<usize>) -> Option<String> {
    let text = |i: usize| &src[tokens[i].start..tokens[i].end];
    let mut i = item.start;
    while i + 1 < item.end {
        let next = tokens[i].tree_end;
        if tokens[i].kind == Kind::Ident
            && matches!(text(i), "struct" | "enum" | "union")
            && next < item.end
            && tokens[next].kind == Kind::Ident
        {
            return Some(text(next).to_string());
        }
        i = next;
    }
    None
}

/// Byte offsets where a variant of an enum item starts: after the body's `{` and after each
/// top-level `,` when what follows reads as a variant (attributes, `pub`, a name, then the end,
/// `,`, `=`, `(` or `{`). A comma inside a discriminant (closure parameters, generic
/// arguments) is followed by something else; a variant this misses only loses its message.
fn variant_starts(src: &str, tokens: &[Token], item: std::ops::Range<usize>) -> Vec<usize> {
    let is_enum = {
        let mut i = item.start;
        let mut found = false;
        while i < item.end && !found {
            found = tokens[i].kind == Kind::Ident && &src[tokens[i].start..tokens[i].end] == "enum";
            i = tokens[i].tree_end;
        }
        found
    };
    let body = item.end - 1;
    if !is_enum || tokens[body].kind != Kind::Close {
        return Vec::new();
    }
    let open = (item.start..body)
        .rev()
        .find(|&i| tokens[i].tree_end == body + 1)
        .unwrap();
    let (first, end) = (open + 1, body);
    let reads_as_variant = |mut i: usize| {
        while i < end && matches!(tokens[i].kind, Kind::Punct { ch: b'#', .. } | Kind::Doc) {
            if tokens[i].kind != Kind::Doc && i + 1 < end {
                i += 1; // `#`, then its `[...]`
            }
            i = tokens[i].tree_end;
        }
        if i < end && &src[tokens[i].start..tokens[i].end] == "pub" {
            i += 1;
            if i < end && tokens[i].kind == Kind::Open(b'(') {
                i = tokens[i].tree_end;
            }
        }
        if i >= end || tokens[i].kind != Kind::Ident {
            return false;
        }
        let next = i + 1;
        next >= end
            || matches!(
                tokens[next].kind,
                Kind::Punct { ch: b',', .. }
                    | Kind::Punct {
                        ch: b'=',
                        joint: false
                    }
                    | Kind::Open(b'(')
                    | Kind::Open(b'{')
            )
            || (tokens[next].kind
                == (Kind::Punct {
                    ch: b'=',
                    joint: true,
                })
                && !matches!(
                    tokens[next + 1].kind,
                    Kind::Punct {
                        ch: b'=' | b'>',
                        ..
                    }
                ))
    };
    let mut starts = Vec::new();
    let mut i = first;
    let mut candidate = Some(first);
    while i <= end {
        if let Some(c) = candidate.take() {
            if c < end && reads_as_variant(c) {
                starts.push(tokens[c].start);
            }
        }
        if i == end {
            break;
        }
        if matches!(tokens[i].kind, Kind::Punct { ch: b',', .. }) {
            candidate = Some(i + 1);
        }
        i = tokens[i].tree_end;
    }
    starts
}

// --- random expressions -------------------------------------------------------------------

/// Crates compiled in parallel, and the definitions in each: a few hundred expressions.
const GENERATED_CRATES: usize = 6;
const GENERATED_DEFINITIONS: usize = 40;

/// What the generated crates need besides their definitions: the gate of default field
/// values and a macro (on the first line, so that the definitions keep their line numbers),
/// and every name the expressions use. Type errors don't matter, but an unresolved name costs
/// rustc a search for similar ones. The fields of the definitions are named apart from these
/// values: the derive binds fields by name, and a constant of that name would turn the binding
/// into a pattern.
const GENERATED_HEAD: &str = "#![feature(default_field_values)] \
    macro_rules! m { ($($t:tt)*) => { 0 } } ";
const GENERATED_TAIL: &str = "
pub trait Tr<P = u8, Q = u8> { type X; const X: u8; const C: u8; }
pub enum A { B(u8, u8) }
pub struct B;
pub struct C<P = u8, Q = u8>(P, Q);
pub struct D;
pub struct E;
pub type T = u8;
pub struct Foo<P = u8, Q = u8>(P, Q);
pub struct Bar<P>(P);
pub struct S<P = u8, Q = u8> { pub a: P, pub b: Q }
pub struct K<const N: usize>;
pub struct K2<P, const N: usize>(P);
pub const N: usize = 1;
pub const a: u8 = 0;
pub const b: u8 = 0;
pub fn f<P, Q>() {}
";

/// Compiles one crate of generated definitions (edition 2024, for let chains). rustc must
/// parse every one of them (if it does not, the generator is wrong), and the derive must take
/// each without a parse error or a panic: errors only the run with the derive has. The crate
/// is only expanded: random code in a constant may loop forever (`loop { break continue }`)
/// once rustc evaluates it.
fn check_generated(env: &Env, defs: &[Definition]) -> Result<(), String> {
    let name = &defs[0].name;
    let dir = scratch_dir(&format!("random_exprs/{name}"));
    let source = dir.join("lib.rs");
    let mut krate = Crate::new(defs.iter());
    krate.source.insert_str(0, GENERATED_HEAD);
    krate.source.push_str(GENERATED_TAIL);
    fs::write(&source, &krate.source).unwrap_or_else(|e| panic!("{}: {e}", source.display()));
    let at = |d: &Diagnostic| {
        let def = d.line().and_then(|line| krate.definition_at(line));
        let text = def.map_or_else(
            || "(outside the definitions)".to_string(),
            |d| d.text.clone(),
        );
        format!("{}\n    {text}", d.describe())
    };
    let fail = |what: String| Err(format!("{}: {what}", source.display()));

    let parsed = env
        .rustc(&source, "2024", &dir)
        .arg("-Zparse-crate-root-only")
        .run();
    if let Some(crash) = parsed.crash() {
        return fail(format!("rustc crashed parsing: {crash}"));
    }
    let rejected: Vec<String> = parsed.errors().map(at).collect();
    if !rejected.is_empty() {
        return fail(format!(
            "rustc's parser rejects generated definitions (a generator bug):\n  {}",
            rejected.join("\n  ")
        ));
    }
    let expanded = dir.join("expanded.rs");
    let expand = |derive| {
        env.compile(&source, "2024", &dir, derive)
            .arg("-Zunpretty=expanded")
            .arg("-o")
            .arg(expanded.to_str().unwrap())
            .run()
    };
    let probed = expand(Derive::Probe);
    let real = expand(Derive::Real);
    for (run, derive) in [(&probed, Derive::Probe), (&real, Derive::Real)] {
        if let Some(crash) = run.crash() {
            return fail(format!("rustc crashed ({derive:?}): {crash}"));
        }
    }
    let seen: BTreeSet<String> = fs::read_to_string(dir.join(PROBE_LOG))
        .unwrap_or_default()
        .lines()
        .map(str::to_string)
        .collect();
    let mut problems: Vec<String> = defs
        .iter()
        .filter(|d| !seen.contains(&d.name))
        .map(|d| format!("the derive never ran on\n    {}", d.text))
        .collect();
    let errors = derive_errors(&probed, &real);
    let failed: BTreeSet<&str> = errors
        .iter()
        .filter_map(|d| d.line().and_then(|line| krate.definition_at(line)))
        .map(|d| d.name.as_str())
        .collect();
    problems.extend(errors.into_iter().map(at));
    let expanded = fs::read_to_string(&expanded).unwrap_or_default();
    for def in defs.iter().filter(|d| !failed.contains(d.name.as_str())) {
        for variant in left_out_variants(def, &expanded) {
            problems.push(format!("the impl leaves out `{variant}`\n    {}", def.text));
        }
    }
    if problems.is_empty() {
        Ok(())
    } else {
        fail(format!("derive errors:\n  {}", problems.join("\n  ")))
    }
}

/// The variants of a generated enum that its impl does not name: a discriminant that took
/// the variants after it in would leave them out without an error. A variant's name is its
/// enum's name, `_` and a number, so it is found in the definition and counted in the
/// expansion, where the definition names it once and the impl at least once more.
fn left_out_variants<'a>(def: &'a Definition, expanded: &str) -> Vec<&'a str> {
    let prefix = format!("{}_", def.name);
    let name_at = |text: &'a str, at: usize| {
        let digits = text[at + prefix.len()..]
            .bytes()
            .take_while(u8::is_ascii_digit)
            .count();
        &text[at..at + prefix.len() + digits]
    };
    let mut variants: Vec<&str> = def
        .text
        .match_indices(&prefix)
        .map(|(at, _)| name_at(&def.text, at))
        .collect();
    variants.dedup();
    variants.retain(|&variant| {
        let uses = expanded
            .match_indices(variant)
            .filter(|&(at, _)| {
                !expanded[at + variant.len()..].starts_with(|c: char| c.is_ascii_digit())
            })
            .count();
        uses < 2
    });
    variants
}

/// xorshift64: small, deterministic, and no crate.
struct Rng(u64);

impl Rng {
    fn next(&mut self) -> u64 {
        let mut x = self.0;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        self.0 = x;
        x
    }

    fn below(&mut self, n: usize) -> usize {
        (self.next() % n as u64) as usize
    }

    fn chance(&mut self, percent: u64) -> bool {
        self.next() % 100 < percent
    }

    fn pick<'a>(&mut self, items: &[&'a str]) -> &'a str {
        items[self.below(items.len())]
    }
}

/// Binding strength, as rustc's parser ranks expressions: an operand that binds less tightly
/// than its place asks for is parenthesised.
mod prec {
    /// Closures and jumps: their body or value takes everything after them.
    pub const OPEN: u8 = 0;
    pub const ASSIGN: u8 = 1;
    pub const RANGE: u8 = 2;
    pub const OR: u8 = 3;
    pub const AND: u8 = 4;
    pub const COMPARE: u8 = 5;
    pub const CAST: u8 = 12;
    pub const PREFIX: u8 = 13;
    /// Atoms, groups, block-like expressions and postfix forms.
    pub const POSTFIX: u8 = 14;
}

/// Binary operators and their binding strength.
const BINARY: &[(&str, u8)] = &[
    ("=", prec::ASSIGN),
    ("+=", prec::ASSIGN),
    ("-=", prec::ASSIGN),
    ("*=", prec::ASSIGN),
    ("/=", prec::ASSIGN),
    ("%=", prec::ASSIGN),
    ("^=", prec::ASSIGN),
    ("&=", prec::ASSIGN),
    ("|=", prec::ASSIGN),
    ("<<=", prec::ASSIGN),
    (">>=", prec::ASSIGN),
    ("..", prec::RANGE),
    ("..=", prec::RANGE),
    ("||", prec::OR),
    ("&&", prec::AND),
    ("==", prec::COMPARE),
    ("!=", prec::COMPARE),
    ("<", prec::COMPARE),
    (">", prec::COMPARE),
    ("<=", prec::COMPARE),
    (">=", prec::COMPARE),
    ("|", 6),
    ("^", 7),
    ("&", 8),
    ("<<", 9),
    (">>", 9),
    ("+", 10),
    ("-", 10),
    ("*", 11),
    ("/", 11),
    ("%", 11),
];

const NUMBERS: &[&str] = &["1", "0x1f", "1_000u32", "2.5", "1e3", "7u8"];

/// Paths (qualified, with turbofish) and the other literals.
const LEAVES: &[&str] = &[
    "a",
    "b",
    "N",
    "true",
    "'c'",
    "b'a'",
    "\"s\"",
    "r\"s\"",
    "A::B",
    "u8::MAX",
    "crate::N",
    "self::N",
    "Self::V0",
    "<T as Tr>::X",
    "<T>::X",
    "<Vec<u8> as Tr<A, B>>::X",
    "<<T as Tr>::X as Tr>::X",
    "a::<B, C>",
    "Vec::<u8>::new()",
];

const SIMPLE_PATTERNS: &[&str] = &[
    "_",
    "x",
    "mut x",
    "ref x",
    "1",
    "-1",
    "'c'",
    "\"s\"",
    "true",
    "1..=5",
    "..=5",
    "A::B",
    "<T as Tr>::C",
    "A::<B>",
    "&x",
    "&&x",
    "x @ 1..=5",
];

/// A generated expression, with what its neighbours need to know to keep it valid.
#[derive(Clone)]
struct Expr {
    text: String,
    prec: u8,
    /// Ends in a closure body, a jump's value or an open range, which would take whatever
    /// came next: only a separator or a closing delimiter may follow.
    open: bool,
    /// Starts with a block-like expression (`if`, `match`, a block...), where a statement
    /// would end.
    starts_block: bool,
    /// Is that block-like expression, whole.
    block_like: bool,
    /// How a cast that ends the expression ends.
    cast_end: CastEnd,
    /// Holds a struct literal outside any group, which a condition would take for its block.
    bare_struct: bool,
    /// A number, which `.` after it would extend.
    number: bool,
}

impl Expr {
    fn atom(text: String) -> Expr {
        Expr {
            text,
            prec: prec::POSTFIX,
            open: false,
            starts_block: false,
            block_like: false,
            cast_end: CastEnd::Closed,
            bare_struct: false,
            number: false,
        }
    }

    fn block_like(text: String) -> Expr {
        Expr {
            starts_block: true,
            block_like: true,
            ..Expr::atom(text)
        }
    }

    fn open(text: String) -> Expr {
        Expr {
            prec: prec::OPEN,
            open: true,
            ..Expr::atom(text)
        }
    }

    fn paren(&self) -> Expr {
        Expr::atom(format!("({})", self.text))
    }

    /// As an operand that must bind at least as tightly as `min` and is followed by more.
    fn fit(self, min: u8) -> Expr {
        if self.prec < min || self.open {
            self.paren()
        } else {
            self
        }
    }

    /// As a statement or a block's tail, where a leading block-like expression would end it.
    fn stmt(&self) -> String {
        if self.starts_block && !self.block_like {
            self.paren().text
        } else {
            self.text.clone()
        }
    }

    /// As the condition of `if`/`while`, a `match` scrutinee or a guard: no struct literal
    /// outside a group (its braces would be read as the block), nothing open.
    fn cond(self) -> String {
        if self.open || self.bare_struct || self.prec <= prec::RANGE {
            self.paren().text
        } else {
            self.text
        }
    }

    /// After `let P =` in a condition: binds tighter than `&&`, which would chain.
    fn scrutinee(self) -> String {
        if self.open || self.bare_struct || self.prec < prec::COMPARE {
            self.paren().text
        } else {
            self.text
        }
    }

    /// The value of a jump: a leading label would read as the jump's own.
    fn value(self) -> String {
        if self.text.starts_with('\'') {
            self.paren().text
        } else {
            self.text
        }
    }
}

/// How the type of a cast ends, which limits what may follow the cast.
#[derive(Clone, Copy, PartialEq)]
enum CastEnd {
    /// With a delimiter (`>`, `)`, `]`), or not a cast at all.
    Closed,
    /// With a name: a `<` next would open its generic arguments (`x as u8 < y` is an error).
    Name,
    /// With a trait bound (`&dyn Tr`): a `+` next would continue the bound list, too.
    Bound,
    /// With a function pointer's parameters: a `=>` next reads as a misspelt `->`.
    FnParams,
}

/// A generated type: how it ends matters after `as`.
struct Ty {
    text: String,
    end: CastEnd,
}

/// Whether `token` and the char after it would lex as something else without a space between
/// them: a longer operator (`<` `<` is `<<`), a comment (`/*`), or `--`, which rustc reports
/// as a decrement. Only tokens that end an operand or are operators matter here.
fn glues(token: &str, next: char) -> bool {
    matches!(
        (token, next),
        ("<", '<' | '=' | '-')
            | (">", '>' | '=')
            | ("<<" | ">>", '=')
            | ("=", '=' | '>')
            | ("!" | "+" | "*" | "%" | "^", '=')
            | ("&", '&' | '=')
            | ("|", '|' | '=')
            | ("-", '>' | '=' | '-')
            | ("/", '=' | '/' | '*')
            | (".", '.')
            | ("..", '.' | '=')
            | (":", ':')
    )
}

struct Generator {
    rng: Rng,
    /// Expressions placed in definitions so far.
    expressions: usize,
}

impl Generator {
    fn new(seed: u64) -> Generator {
        Generator {
            // xorshift needs a state other than zero.
            rng: Rng(seed.wrapping_mul(0x9E37_79B9_7F4A_7C15).max(1)),
            expressions: 0,
        }
    }

    /// One definition holding generated expressions in one kind of position: discriminants,
    /// array lengths, const arguments, const defaults, field defaults or attribute values.
    fn definition(&mut self, name: &str) -> Definition {
        let text = match self.rng.below(6) {
            0 => self.discriminants(name),
            1 if self.rng.chance(50) => {
                let (a, b) = (self.top(), self.top());
                format!("struct {name}([u8; {a}], (u16, [u8; {b}]));")
            }
            1 => {
                let (a, b) = (self.top(), self.top());
                format!("struct {name} {{ p: [[u8; {a}]; 2], q: Box<[u8; {b}]> }}")
            }
            2 => {
                let (a, b, c) = (self.block(), self.block(), self.block());
                format!("struct {name}<T = K<{a}>>(K2<u8, {b}>, T) where T: Tr<{c}>;")
            }
            3 => {
                let (a, b) = (self.block(), self.block());
                format!("struct {name}<const N: usize = {a}, T = u8, const M: bool = {b}>(T);")
            }
            4 => match self.rng.below(3) {
                0 => {
                    let (a, b) = (self.top(), self.top());
                    format!("struct {name} {{ p: u8 = {a}, q: u16, r: u8 = {b} }}")
                }
                1 => {
                    let (a, b) = (self.top(), self.top());
                    format!("struct {name}(u8 = {a}, u16 = {b});")
                }
                _ => {
                    let (a, b, c) = (self.top(), self.top(), self.top());
                    format!(
                        "enum {name} {{ #[doc = \"m\"] {name}_0 {{ p: u8 = {a}, q: u8 = {b} }}, \
                         #[doc = \"m\"] {name}_1 {{ r: u8 = {c} }} }}"
                    )
                }
            },
            _ => {
                let (a, b, c) = (self.top(), self.top(), self.top());
                format!(
                    "#[a = {a}] enum {name} {{ #[doc = \"m\"] #[b = {b}] {name}_0(#[c = {c}] u8) }}"
                )
            }
        };
        Definition {
            name: name.to_string(),
            line: 0,
            derived: format!(
                "#[doc = \"m\"]\n#[derive(quillmark::Display)]\n#[ignore_extra_doc_attributes]\n\
                 {text}\n"
            ),
            text,
        }
    }

    fn discriminants(&mut self, name: &str) -> String {
        let repr = self.rng.pick(&["u8", "i64", "usize", "C"]);
        let mut variants = Vec::new();
        for (i, shape) in ["", "(u8)", " { p: u8 }"].iter().enumerate() {
            if i == 0 || self.rng.chance(60) {
                let value = self.top();
                variants.push(format!("#[doc = \"m\"] {name}_{i}{shape} = {value}"));
            }
        }
        let comma = if self.rng.chance(50) { "," } else { "" };
        format!(
            "#[repr({repr})] enum {name} {{ {}{comma} }}",
            variants.join(", ")
        )
    }

    /// An expression for a position that takes any expression.
    fn top(&mut self) -> String {
        self.expressions += 1;
        let depth = 2 + self.rng.below(3);
        self.expr(depth).text
    }

    /// A const argument or const default: a block.
    fn block(&mut self) -> String {
        self.expressions += 1;
        let depth = 2 + self.rng.below(3);
        format!("{{ {} }}", self.expr(depth).stmt())
    }

    fn expr(&mut self, depth: usize) -> Expr {
        if depth == 0 {
            return self.leaf();
        }
        let d = depth - 1;
        match self.rng.below(100) {
            0..=29 => self.binary(d),
            30..=34 => self.unary(d),
            35..=42 => self.cast(d),
            43..=50 => self.postfix(d),
            51..=57 => self.closure(d),
            58..=60 => self.jump(d),
            61..=63 => self.range(d),
            64..=68 => self.group(d),
            69..=71 => self.struct_literal(d),
            72..=86 => self.block_like(d),
            87..=93 => self.call(d),
            _ => self.leaf(),
        }
    }

    fn leaf(&mut self) -> Expr {
        if self.rng.chance(35) {
            return Expr {
                number: true,
                ..Expr::atom(self.rng.pick(NUMBERS).to_string())
            };
        }
        Expr::atom(self.rng.pick(LEAVES).to_string())
    }

    fn binary(&mut self, d: usize) -> Expr {
        let (op, p) = BINARY[self.rng.below(BINARY.len())];
        let (assign, chainless) = (p == prec::ASSIGN, p == prec::COMPARE || p == prec::RANGE);
        // Ranges are operands of nothing but `=`, and comparisons and ranges don't chain.
        let left_min = if assign {
            prec::OR
        } else if chainless {
            p + 1
        } else {
            p
        };
        let right_min = if assign { prec::ASSIGN } else { p + 1 };
        let mut left = self.expr(d).fit(left_min);
        let clash = match left.cast_end {
            CastEnd::Closed | CastEnd::FnParams => false,
            CastEnd::Name => op.starts_with('<'),
            CastEnd::Bound => op.starts_with('<') || op.starts_with('+'),
        };
        if clash {
            left = left.paren();
        }
        let right = self.expr(d);
        // A closure or a jump may end the right operand as it is (`a || |x| x`), unless a
        // lower operator heads it (`b < |x| x` after `<` would chain). The end of a range is
        // neither open nor a block, which a following block would take for its own
        // (`for x in 0..{ n } {}`).
        let right = if p == prec::RANGE {
            if right.prec >= right_min && !right.open && !right.text.starts_with('{') {
                right
            } else {
                right.paren()
            }
        } else if right.prec >= right_min || right.prec == prec::OPEN {
            right
        } else {
            right.paren()
        };
        let last = left.text.chars().last().unwrap().to_string();
        let first = right.text.chars().next().unwrap();
        let joint = self.rng.chance(40)
            && !glues(&last, op.chars().next().unwrap())
            && !glues(op, first)
            && first != '\'';
        let text = if joint {
            format!("{}{op}{}", left.text, right.text)
        } else {
            format!("{} {op} {}", left.text, right.text)
        };
        Expr {
            text,
            prec: p,
            open: right.open,
            starts_block: left.starts_block || (p == prec::RANGE && right.starts_block),
            block_like: false,
            cast_end: right.cast_end,
            bare_struct: left.bare_struct || right.bare_struct,
            number: false,
        }
    }

    fn unary(&mut self, d: usize) -> Expr {
        let op = self
            .rng
            .pick(&["-", "!", "*", "&", "&&", "&mut ", "& mut ", "&raw const "]);
        let operand = self.expr(d).fit(prec::PREFIX);
        let space = if glues(op, operand.text.chars().next().unwrap()) && op != "&" {
            " "
        } else {
            ""
        };
        // In a statement, rustc parses the operand as the statement's start: a block-like
        // expression there takes no postfix (`&while a {}[0]`).
        Expr {
            text: format!("{op}{space}{}", operand.text),
            prec: prec::PREFIX,
            starts_block: operand.starts_block,
            bare_struct: operand.bare_struct,
            ..Expr::atom(String::new())
        }
    }

    fn cast(&mut self, d: usize) -> Expr {
        let operand = self.expr(d).fit(prec::CAST);
        let ty = self.ty(d, false);
        Expr {
            text: format!("{} as {}", operand.text, ty.text),
            prec: prec::CAST,
            starts_block: operand.starts_block,
            cast_end: ty.end,
            bare_struct: operand.bare_struct,
            ..Expr::atom(String::new())
        }
    }

    fn postfix(&mut self, d: usize) -> Expr {
        let receiver = self.expr(d);
        let call = self.rng.chance(12);
        // `x.await()` reads as a misspelt `.await`.
        let await_call = call && receiver.text.ends_with(".await");
        let receiver =
            if receiver.prec < prec::POSTFIX || receiver.open || receiver.number || await_call {
                receiver.paren()
            } else {
                receiver
            };
        if call {
            return Expr {
                text: format!("{}({})", receiver.text, self.args(d)),
                starts_block: receiver.starts_block,
                bare_struct: receiver.bare_struct,
                ..Expr::atom(String::new())
            };
        }
        let suffix = match self.rng.below(8) {
            0 => ".f()".to_string(),
            1 => format!(".f({})", self.args(d)),
            2 => format!(".f::<{}>({})", self.ty(d, true).text, self.args(d)),
            3 => ".a".to_string(),
            4 => ".0".to_string(),
            5 => format!("[{}]", self.expr(d).text),
            6 => "?".to_string(),
            _ => ".await".to_string(),
        };
        Expr {
            text: receiver.text + &suffix,
            starts_block: receiver.starts_block,
            bare_struct: receiver.bare_struct,
            ..Expr::atom(String::new())
        }
    }

    fn args(&mut self, d: usize) -> String {
        let n = self.rng.below(3);
        let args: Vec<String> = (0..n).map(|_| self.expr(d).text).collect();
        args.join(", ")
    }

    fn closure(&mut self, d: usize) -> Expr {
        let front = self.rng.pick(&["", "", "move ", "async ", "async move "]);
        let n = self.rng.below(4);
        let mut params = Vec::new();
        for _ in 0..n {
            let pat = self.pattern(d.min(1), false);
            params.push(if self.rng.chance(40) {
                format!("{pat}: {}", self.ty(d, true).text)
            } else {
                pat
            });
        }
        let list = if params.is_empty() {
            self.rng.pick(&["||", "| |"]).to_string()
        } else {
            let comma = if self.rng.chance(15) { "," } else { "" };
            format!("|{}{comma}|", params.join(", "))
        };
        let body = if self.rng.chance(30) {
            let ty = self.ty(d, true).text;
            format!("-> {ty} {{ {} }}", self.expr(d).stmt())
        } else {
            self.expr(d).text
        };
        Expr::open(format!("{front}{list} {body}"))
    }

    fn jump(&mut self, d: usize) -> Expr {
        Expr::open(match self.rng.below(6) {
            0 => "return".to_string(),
            1 => format!("return {}", self.expr(d).value()),
            2 => "break".to_string(),
            3 => format!("break {}", self.expr(d).value()),
            4 => format!("break 'a {}", self.expr(d).value()),
            _ => "continue".to_string(),
        })
    }

    /// `..e`, `..=e`, `e..` or `..`.
    fn range(&mut self, d: usize) -> Expr {
        // The bound is no block, which a block after the range would take for its own
        // (`for x in ..{ n } {}`). In a statement, rustc parses the end of a range the way it
        // parses the statement's start: a block-like expression there ends it
        // (`..if a {} else {} as u8`).
        let bound = self.expr(d).fit(prec::RANGE + 1);
        let bound = if bound.text.starts_with('{') {
            bound.paren()
        } else {
            bound
        };
        let op = self.rng.pick(&["..", "..="]);
        match self.rng.below(3) {
            0 => Expr {
                text: format!("{op}{}", bound.text),
                prec: prec::RANGE,
                starts_block: bound.starts_block,
                bare_struct: bound.bare_struct,
                ..Expr::atom(String::new())
            },
            1 => Expr {
                prec: prec::RANGE,
                starts_block: bound.starts_block,
                bare_struct: bound.bare_struct,
                ..Expr::open(format!("{}..", bound.text))
            },
            _ => Expr {
                prec: prec::RANGE,
                ..Expr::open("..".to_string())
            },
        }
    }

    fn group(&mut self, d: usize) -> Expr {
        Expr::atom(match self.rng.below(6) {
            0 => format!("({})", self.expr(d).text),
            1 => format!("({},)", self.expr(d).text),
            2 => format!("({}, {})", self.expr(d).text, self.expr(d).text),
            3 => format!("[{}, {}]", self.expr(d).text, self.expr(d).text),
            4 => format!("[{}; {}]", self.expr(d).text, self.expr(d).text),
            _ => self.rng.pick(&["()", "[]"]).to_string(),
        })
    }

    fn struct_literal(&mut self, d: usize) -> Expr {
        let path = self.rng.pick(&["S", "S::<A, B>", "A::B", "S::<Vec<u8>>"]);
        let fields = match self.rng.below(4) {
            0 => String::new(),
            1 => format!(" a: {} ", self.expr(d).text),
            2 => format!(" a, b: {} ", self.expr(d).text),
            _ => format!(
                " a: {}, ..{} ",
                self.expr(d).text,
                self.expr(d).fit(prec::RANGE + 1).text
            ),
        };
        Expr {
            bare_struct: true,
            ..Expr::atom(format!("{path} {{{fields}}}"))
        }
    }

    fn call(&mut self, d: usize) -> Expr {
        Expr::atom(match self.rng.below(5) {
            0 => format!("f({})", self.args(d)),
            1 => format!("m!({})", self.args(d)),
            2 => format!("size_of::<{}>()", self.ty(d, true).text),
            3 => format!(
                "f::<{}, {}>({})",
                self.ty(d, true).text,
                self.ty(d, true).text,
                self.args(d)
            ),
            _ => format!("f::<{{ {} }}>()", self.expr(d).stmt()),
        })
    }

    /// A block's contents: statements and a tail.
    fn body(&mut self, d: usize) -> String {
        match self.rng.below(4) {
            0 => format!(
                "let {} = {}; {}",
                self.pattern(d.min(1), false),
                self.expr(d).text,
                self.expr(d).stmt()
            ),
            1 => format!(
                "let {}: {} = {}; {}",
                self.pattern(0, false),
                self.ty(d, true).text,
                self.expr(d).text,
                self.expr(d).stmt()
            ),
            2 => format!("{}; {}", self.expr(d).stmt(), self.expr(d).stmt()),
            _ => self.expr(d).stmt(),
        }
    }

    fn block_like(&mut self, d: usize) -> Expr {
        let text = match self.rng.below(12) {
            0 => format!("{{ {} }}", self.body(d)),
            1 => {
                let front = self.rng.pick(&["unsafe", "const", "async", "async move"]);
                format!("{front} {{ {} }}", self.body(d))
            }
            2 => format!("if {} {{ {} }}", self.condition(d), self.body(d)),
            3 | 4 => format!(
                "if {} {{ {} }} else {{ {} }}",
                self.condition(d),
                self.body(d),
                self.body(d)
            ),
            5 => format!(
                "if {} {{ {} }} else if {} {{ {} }} else {{ {} }}",
                self.condition(d),
                self.body(d),
                self.condition(d),
                self.body(d),
                self.body(d)
            ),
            6 | 7 => self.match_expr(d),
            8 => format!("loop {{ break {} }}", self.expr(d).value()),
            9 => format!("while {} {{ {} }}", self.condition(d), self.body(d)),
            10 => {
                let iter = self.expr(d);
                let iter = if iter.open || iter.bare_struct || iter.prec < prec::RANGE {
                    iter.paren().text
                } else {
                    iter.text
                };
                format!(
                    "for {} in {iter} {{ {} }}",
                    self.pattern(d.min(1), true),
                    self.body(d)
                )
            }
            _ => {
                let value = self.expr(d).value();
                if self.rng.chance(50) {
                    format!("'a: {{ break 'a {value} }}")
                } else {
                    format!("'a: loop {{ break 'a {value} }}")
                }
            }
        };
        Expr::block_like(text)
    }

    /// A condition: an expression, or a chain of `let`s and expressions joined by `&&`.
    fn condition(&mut self, d: usize) -> String {
        if self.rng.chance(50) {
            return self.expr(d).cond();
        }
        let n = 1 + self.rng.below(3);
        let parts: Vec<String> = (0..n)
            .map(|_| {
                if self.rng.chance(60) {
                    let pat = self.pattern(d.min(1), true);
                    format!("let {pat} = {}", self.expr(d).scrutinee())
                } else {
                    self.expr(d).fit(prec::AND + 1).cond()
                }
            })
            .collect();
        parts.join(" && ")
    }

    fn match_expr(&mut self, d: usize) -> String {
        let scrutinee = self.expr(d).cond();
        let mut arms = Vec::new();
        for _ in 0..1 + self.rng.below(3) {
            let pat = self.pattern(d.min(1), true);
            let guard = if self.rng.chance(25) {
                let guard = self.expr(d);
                let guard = if guard.cast_end == CastEnd::FnParams {
                    guard.paren()
                } else {
                    guard
                };
                format!(" if {}", guard.cond())
            } else {
                String::new()
            };
            arms.push(format!("{pat}{guard} => {},", self.expr(d).stmt()));
        }
        arms.push(format!("_ => {}", self.expr(d).stmt()));
        format!("match {scrutinee} {{ {} }}", arms.join(" "))
    }

    /// A pattern; `top` allows alternation (`A | B`, even with a leading `|`), which closure
    /// parameters take only in parentheses.
    fn pattern(&mut self, depth: usize, top: bool) -> String {
        if top && self.rng.chance(20) {
            let lead = if self.rng.chance(30) { "| " } else { "" };
            let (a, b) = (self.pattern(depth, false), self.pattern(depth, false));
            return format!("{lead}{a} | {b}");
        }
        if depth == 0 || self.rng.chance(50) {
            return self.rng.pick(SIMPLE_PATTERNS).to_string();
        }
        let (a, b) = (
            self.pattern(depth - 1, false),
            self.pattern(depth - 1, false),
        );
        match self.rng.below(6) {
            0 => format!("Some({a})"),
            1 => format!("A::B({a}, {b})"),
            2 => format!("S {{ a: {a}, b, .. }}"),
            3 => format!("({a}, {b})"),
            4 => format!("[{a}, .., {b}]"),
            _ => format!("({a} | {b})"),
        }
    }

    /// A type; `plus` for positions that take a bound list (after `as` they don't).
    fn ty(&mut self, d: usize, plus: bool) -> Ty {
        // A bare trait object with `+` only where a bound list may follow.
        let text = match self.rng.below(if plus { 14 } else { 13 }) {
            0..=3 => self.rng.pick(&["u8", "usize", "i64", "T", "_"]).to_string(),
            4 => self
                .rng
                .pick(&["Foo<u8>", "Foo<A, B>", "Vec<Vec<u8>>", "Foo<Bar<u8>>"])
                .to_string(),
            5 => self
                .rng
                .pick(&["&'a Foo<A, B>", "&u8", "&mut T", "*const u8", "&dyn Tr"])
                .to_string(),
            6 => format!("[u8; {}]", self.expr(d.min(2)).text),
            7 => self.rng.pick(&["(u8, u16)", "()", "(u8,)"]).to_string(),
            8 => self
                .rng
                .pick(&["fn(u8) -> u8", "fn(A, B) -> C<D, E>", "fn()"])
                .to_string(),
            9 => self
                .rng
                .pick(&["<T as Tr>::X", "<T as Tr<A, B>>::X", "<Vec<u8>>::X"])
                .to_string(),
            10 => format!("Foo<{{ {} }}>", self.expr(d.min(2)).stmt()),
            11 => "Foo<3, 'x', -1>".to_string(),
            12 => "Fn(A, B) -> C<D, E>".to_string(),
            _ => "dyn Tr + Send".to_string(),
        };
        let last = text.chars().last().unwrap();
        let end = if text.contains("dyn ") {
            CastEnd::Bound
        } else if last.is_ascii_alphanumeric() || last == '_' {
            CastEnd::Name
        } else if text.starts_with("fn(") {
            CastEnd::FnParams
        } else {
            CastEnd::Closed
        };
        Ty { text, end }
    }
}

// --- rustc --------------------------------------------------------------------------------

const PROBE_LOG: &str = "probe.log";

/// A derive named `Display` that expands to nothing and appends the name of each definition
/// it is given to the file named by `QM_PROBE_LOG`.
const PROBE_SOURCE: &str = r#"
extern crate proc_macro;
use proc_macro::{TokenStream, TokenTree};
use std::io::Write;

#[proc_macro_derive(
    Display,
    attributes(ignore_extra_doc_attributes, prefix_enum_doc_attributes, quillmark)
)]
pub fn probe(input: TokenStream) -> TokenStream {
    let mut after_keyword = false;
    let mut name = String::from("?");
    for tree in input {
        let text = match &tree {
            TokenTree::Ident(ident) => ident.to_string(),
            _ => String::new(),
        };
        if after_keyword && !text.is_empty() {
            name = text;
            break;
        }
        after_keyword = matches!(text.as_str(), "struct" | "enum" | "union");
    }
    let log = std::env::var("QM_PROBE_LOG").expect("QM_PROBE_LOG");
    let mut file = std::fs::OpenOptions::new().create(true).append(true).open(log).unwrap();
    writeln!(file, "{name}").unwrap();
    TokenStream::new()
}
"#;

#[derive(Clone, Copy, Debug)]
enum Derive {
    Probe,
    Real,
}

/// The rustc that built the proc-macro, the proc-macro itself and the probe.
struct Env {
    rustc: String,
    deps: PathBuf,
    proc_macro: PathBuf,
    probe: PathBuf,
}

impl Env {
    /// `name` keeps the probes of tests running at the same time apart.
    fn new(name: &str) -> Env {
        let host::Host {
            rustc,
            deps,
            proc_macro,
        } = host::Host::find();
        let dir = scratch_dir(&format!("probe-{name}"));
        let source = dir.join("probe.rs");
        fs::write(&source, PROBE_SOURCE).unwrap();
        let built = Command::new(&rustc)
            .args([
                "--edition",
                "2021",
                "--crate-type",
                "proc-macro",
                "--crate-name",
                "probe",
            ])
            .arg("--out-dir")
            .arg(&dir)
            .arg(&source)
            .output()
            .unwrap_or_else(|e| panic!("{rustc}: {e}"));
        assert!(
            built.status.success(),
            "building the probe derive failed:\n{}",
            String::from_utf8_lossy(&built.stderr)
        );
        let probe = dir.join(format!(
            "{}probe{}",
            env::consts::DLL_PREFIX,
            env::consts::DLL_SUFFIX
        ));
        Env {
            rustc,
            deps,
            proc_macro,
            probe,
        }
    }

    /// rustc on one library crate, JSON diagnostics, lints silenced.
    fn rustc(&self, source: &Path, edition: &str, out_dir: &Path) -> Rustc {
        let mut command = Command::new(&self.rustc);
        command
            .env("RUSTC_BOOTSTRAP", "1")
            .args([
                "--edition",
                edition,
                "--crate-type=lib",
                "--crate-name=corpus",
            ])
            .args([
                "--error-format=json",
                "--cap-lints=allow",
                "--emit=metadata",
            ])
            // Never `-o /dev/null`: rustc renames its output over the target.
            .arg("--out-dir")
            .arg(out_dir)
            .arg(source);
        Rustc(command)
    }

    fn compile(&self, source: &Path, edition: &str, out_dir: &Path, derive: Derive) -> Rustc {
        let mut rustc = self.rustc(source, edition, out_dir);
        let proc_macro = match derive {
            Derive::Probe => {
                let log = out_dir.join(PROBE_LOG);
                let _ = fs::remove_file(&log);
                rustc.0.env("QM_PROBE_LOG", log);
                &self.probe
            }
            Derive::Real => &self.proc_macro,
        };
        rustc
            .0
            .arg("--extern")
            .arg(format!("quillmark={}", proc_macro.display()))
            .arg("-L")
            .arg(format!("dependency={}", self.deps.display()));
        rustc
    }
}

struct Rustc(Command);

impl Rustc {
    fn arg(mut self, arg: &str) -> Rustc {
        self.0.arg(arg);
        self
    }

    fn run(mut self) -> Run {
        let output = self
            .0
            .output()
            .unwrap_or_else(|e| panic!("{:?}: {e}", self.0));
        let stderr = String::from_utf8_lossy(&output.stderr).into_owned();
        let diagnostics = stderr
            .lines()
            .filter_map(json::parse)
            .filter_map(Diagnostic::read)
            .collect();
        Run {
            code: output.status.code(),
            stderr,
            diagnostics,
        }
    }
}

struct Run {
    /// None when rustc died by a signal.
    code: Option<i32>,
    stderr: String,
    diagnostics: Vec<Diagnostic>,
}

impl Run {
    /// rustc exits 0 or 1 on its own; 101 is an ICE.
    fn crash(&self) -> Option<String> {
        match self.code {
            Some(0 | 1) if !self.stderr.contains("internal compiler error") => None,
            Some(code) => Some(format!("exit status {code}:\n{}", self.stderr)),
            None => Some(format!("killed by a signal:\n{}", self.stderr)),
        }
    }

    fn errors(&self) -> impl Iterator<Item = &Diagnostic> {
        self.diagnostics
            .iter()
            .filter(|d| d.level == "error" && !d.message.starts_with("aborting due to"))
    }
}

struct Diagnostic {
    level: String,
    message: String,
    /// Primary spans as (line_start, column_start, line_end, column_end).
    spans: Vec<(u64, u64, u64, u64)>,
    children: Vec<String>,
}

impl Diagnostic {
    fn read(value: json::Value) -> Option<Diagnostic> {
        if value.get("$message_type")?.str()? != "diagnostic" {
            return None;
        }
        let text = |v: &json::Value, key| {
            v.get(key)
                .and_then(json::Value::str)
                .unwrap_or("")
                .to_string()
        };
        let spans = value
            .get("spans")
            .map(json::Value::items)
            .unwrap_or_default()
            .into_iter()
            .filter(|s| s.get("is_primary") == Some(&json::Value::Bool(true)))
            .map(|s| {
                let n = |key| s.get(key).and_then(json::Value::num).unwrap_or(0);
                (
                    n("line_start"),
                    n("column_start"),
                    n("line_end"),
                    n("column_end"),
                )
            })
            .collect();
        let children = value
            .get("children")
            .map(json::Value::items)
            .unwrap_or_default()
            .into_iter()
            .map(|c| text(c, "message"))
            .collect();
        Some(Diagnostic {
            level: text(&value, "level"),
            message: text(&value, "message"),
            spans,
            children,
        })
    }

    fn same_as(&self, other: &Diagnostic) -> bool {
        self.level == other.level && self.message == other.message && self.spans == other.spans
    }

    fn line(&self) -> Option<usize> {
        self.spans.first().map(|s| s.0 as usize)
    }

    /// The parser's messages: `expected …` and `unexpected …`, never with rustc's `, found`.
    fn is_derive_parse_error(&self) -> bool {
        (self.message.starts_with("expected ") || self.message.starts_with("unexpected "))
            && !self.message.contains(", found")
    }

    fn is_derive_panic(&self) -> bool {
        self.message.contains("proc-macro derive panicked")
    }

    fn describe(&self) -> String {
        let mut out = self.message.clone();
        if let Some(&(line, col, _, _)) = self.spans.first() {
            out += &format!(" --> {line}:{col}");
        }
        for child in &self.children {
            out += &format!("\n    {child}");
        }
        out
    }
}

// --- helpers ------------------------------------------------------------------------------

fn rs_files(dir: &Path) -> Vec<PathBuf> {
    let mut files: Vec<PathBuf> = fs::read_dir(dir)
        .unwrap_or_else(|e| panic!("{}: {e}", dir.display()))
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension().map_or(false, |e| e == "rs"))
        .collect();
    files.sort();
    assert!(!files.is_empty(), "no fixtures in {}", dir.display());
    files
}

/// Shown even when the test passes: the harness captures only `print!`-style output.
fn report(line: &str) {
    let _ = writeln!(std::io::stderr(), "{line}");
}

fn finish(failures: Vec<String>) {
    if !failures.is_empty() {
        panic!("{} failures:\n\n{}", failures.len(), failures.join("\n\n"));
    }
}

#[path = "support/host.rs"]
mod host;
#[path = "support/json.rs"]
mod json;
#[path = "support/work.rs"]
mod work;
