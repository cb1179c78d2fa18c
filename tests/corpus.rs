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
//!   values), and `#[cfg]`s at random on the elements of a definition's lists (what rustc
//!   leaves of a list it stripped), from a fixed seed (the generator is
//!   tests/support/generator.rs): rustc must parse each, and the derive must take each.
//! - Invalid placeholders in every form of message and on every kind of owner
//!   (tests/support/format_mistakes.rs): each diagnostic points at the placeholder or at the
//!   whole message, never at a column in between.
//! - Valid placeholders with every combination of options (fill and alignment, sign, zero
//!   padding, widths and precisions as numbers, as `N$` and as `name$`, a trait) on a tuple and
//!   a named struct: each message prints what `format!` prints for the same fields.
//!
//! All use the rustc that built the proc-macro (a proc-macro only loads into the compiler
//! that built it), with `RUSTC_BOOTSTRAP=1` for `-Z` flags and the fixtures' `#![feature]`s.

use std::collections::BTreeSet;
use std::env;
use std::fs;
use std::io::Write as _;
use std::ops::Range;
use std::path::{Path, PathBuf};
use std::process::Command;

use generator::Generator;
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
/// the next operator or form the expression scanner gets wrong shows up here. Beside them,
/// definitions whose parameters, predicates, fields and variants carry `#[cfg]`s at random,
/// for what rustc's stripping leaves behind. The seed is fixed; `QM_EXPR_SEED=<n>` tries
/// another one.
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
                .map(|n| {
                    let name = format!("G{k}x{n}");
                    let text = generator.definition(&name);
                    Definition::generated(name, text)
                })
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

/// Invalid placeholders in every form of message and on every kind of owner, as written and
/// through a `macro_rules!` (tests/support/format_mistakes.rs), compiled by rustc against the
/// derive in the corpus editions: every span of every diagnostic on a message's lines, primary
/// or a suggestion's, must be the whole message (or hold it) or lie on the placeholder, and
/// each definition must get an error there. rustc counts columns in the literal it is given,
/// so a rewritten literal on the source's span would put them on characters that are not the
/// mistake.
#[test]
fn invalid_placeholders_are_reported_at_the_placeholder_or_the_message() {
    let env = &Env::new("format_mistakes");
    let crates: Vec<format_mistakes::Crate> = format_mistakes::FORMS
        .iter()
        .flat_map(|&form| {
            format_mistakes::WRAPS
                .iter()
                .map(move |&wrap| format_mistakes::crate_of(form, wrap))
        })
        .collect();
    let jobs: Vec<(&format_mistakes::Crate, &str)> = crates
        .iter()
        .flat_map(|k| CORPUS_EDITIONS.iter().map(move |e| (k, *e)))
        .collect();
    let results = parallel(&jobs, |&(krate, edition)| {
        check_format_mistakes(env, krate, edition)
    });
    let mut failures = Vec::new();
    for result in results {
        failures.extend(result);
    }
    report(&format!(
        "invalid placeholders: {} definitions in {} crates (7 message forms, as written and \
         through two macro_rules!), each in editions {}; misplaced or missing diagnostics: {}",
        crates.iter().map(|k| k.cases.len()).sum::<usize>(),
        crates.len(),
        CORPUS_EDITIONS.join(" and "),
        failures.len()
    ));
    finish(failures);
}

/// Every combination of a placeholder's options (fill and alignment, sign, zero padding,
/// width and precision as a number, a field's number `N$` or a field's name `name$`, a trait)
/// on a tuple and on a named struct: each message must print what `format!` prints for the
/// same fields.
#[test]
fn valid_placeholder_options_print_as_the_format_macro() {
    let host::Host {
        rustc,
        deps,
        proc_macro,
    } = host::Host::find();
    // An owner: its name, fields, value, the placeholder's name, the names that width and
    // precision take a field by, and the fields as `format!`'s named arguments.
    let owners = [
        (
            "T",
            "(f64, usize, usize);",
            "(3.14159, 9, 2)",
            "0",
            ["1$", "2$"],
            ["a.0", "a.1", "a.2"],
        ),
        (
            "N",
            " { v: f64, w: usize, p: usize }",
            " { v: 3.14159, w: 9, p: 2 }",
            "v",
            ["w$", "p$"],
            ["a.v", "a.w", "a.p"],
        ),
    ];
    let mut source = String::from("#![allow(dead_code)]\nuse quillmark::Display;\n");
    let mut checks = String::new();
    let mut count = 0;
    for (owner, fields, value, name, [width_field, precision_field], [v, w, p]) in owners {
        for align in ["", ">", "*^"] {
            for sign in ["", "+"] {
                for zero in ["", "0"] {
                    for width in ["", "12", width_field] {
                        for precision in ["", "3", precision_field] {
                            for ty in ["", "e", "?"] {
                                let dot = if precision.is_empty() { "" } else { "." };
                                let spec =
                                    format!("{align}{sign}{zero}{width}{dot}{precision}{ty}");
                                count += 1;
                                source.push_str(&format!(
                                    "/// [{{{name}:{spec}}}]\n#[derive(Display)]\nstruct {owner}{count}{fields}\n"
                                ));
                                // The same in `format!`, by named arguments only, each used.
                                let mut args = format!("v = {v}");
                                let mut expected = format!("{align}{sign}{zero}");
                                if width == width_field {
                                    args.push_str(&format!(", w = {w}"));
                                    expected.push_str("w$");
                                } else {
                                    expected.push_str(width);
                                }
                                if precision == precision_field {
                                    args.push_str(&format!(", p = {p}"));
                                    expected.push_str(".p$");
                                } else {
                                    expected.push_str(&format!("{dot}{precision}"));
                                }
                                checks.push_str(&format!(
                                    "    let a = {owner}{count}{value}; check(a.to_string(), \
                                     format!(\"[{{v:{expected}{ty}}}]\", {args}), \"{owner}{count} {spec}\");\n"
                                ));
                            }
                        }
                    }
                }
            }
        }
    }
    source.push_str(
        "fn check(got: String, want: String, what: &str) {\n    if got != want { \
         println!(\"{what}: {got:?} against {want:?}\"); }\n}\nfn main() {\n",
    );
    source.push_str(&checks);
    source.push_str("}\n");
    let dir = scratch_dir("placeholder_options");
    let file = dir.join("main.rs");
    fs::write(&file, &source).unwrap();
    let built = Command::new(&rustc)
        .args([
            "--edition",
            "2021",
            "--crate-type=bin",
            "--crate-name=options",
        ])
        .arg("--extern")
        .arg(format!("quillmark={}", proc_macro.display()))
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("-o")
        .arg(dir.join("options"))
        .arg(&file)
        .output()
        .unwrap();
    let stderr = String::from_utf8_lossy(&built.stderr);
    assert!(
        built.status.success(),
        "{}: does not compile:\n{stderr}",
        file.display()
    );
    let run = Command::new(dir.join("options")).output().unwrap();
    let mismatches = String::from_utf8_lossy(&run.stdout);
    report(&format!(
        "placeholder options: {count} messages, mismatches: {}",
        mismatches.lines().count()
    ));
    assert!(
        run.status.success() && mismatches.is_empty(),
        "{mismatches}"
    );
}

/// Compiles one crate of invalid placeholders in `edition`; the problems, one per misplaced
/// span or definition without an error.
fn check_format_mistakes(env: &Env, krate: &format_mistakes::Crate, edition: &str) -> Vec<String> {
    use format_mistakes::Span;
    let label = format!("{}@{edition}", krate.name);
    let dir = scratch_dir(&format!("format_mistakes/{label}"));
    let source = dir.join("lib.rs");
    fs::write(&source, &krate.source).unwrap();
    let output = Command::new(&env.rustc)
        .args([
            "--edition",
            edition,
            "--crate-type=lib",
            "--crate-name=mistakes",
        ])
        .args(["--error-format=json", "--emit=metadata"])
        .arg("--extern")
        .arg(format!("quillmark={}", env.proc_macro.display()))
        .arg("-L")
        .arg(format!("dependency={}", env.deps.display()))
        .arg("--out-dir")
        .arg(&dir)
        .arg(&source)
        .output()
        .unwrap_or_else(|e| panic!("{}: {e}", env.rustc));
    let stderr = String::from_utf8_lossy(&output.stderr);
    let file = source.to_string_lossy();
    let case_at = |line: u64| {
        krate
            .cases
            .iter()
            .find(|c| c.lines.0 <= line && line <= c.lines.1)
    };
    let mut problems = Vec::new();
    let mut reported = BTreeSet::new();
    for diagnostic in stderr.lines().filter_map(json::parse) {
        if diagnostic.get("$message_type").and_then(json::Value::str) != Some("diagnostic") {
            continue;
        }
        let message = diagnostic
            .get("message")
            .and_then(json::Value::str)
            .unwrap_or("");
        let level = diagnostic
            .get("level")
            .and_then(json::Value::str)
            .unwrap_or("");
        if message.contains("internal compiler error") || level == "error: internal compiler error"
        {
            problems.push(format!("{}: rustc crashed: {message}", label));
        }
        // The diagnostic's own spans and those of its children (notes, help, suggestions).
        let mut spans: Vec<(&json::Value, bool)> = Vec::new();
        let own = diagnostic
            .get("spans")
            .map(json::Value::items)
            .unwrap_or_default();
        spans.extend(own.into_iter().map(|s| (s, true)));
        for child in diagnostic
            .get("children")
            .map(json::Value::items)
            .unwrap_or_default()
        {
            let child_spans = child
                .get("spans")
                .map(json::Value::items)
                .unwrap_or_default();
            spans.extend(child_spans.into_iter().map(|s| (s, false)));
        }
        for (span, own) in spans {
            if span.get("file_name").and_then(json::Value::str) != Some(&file) {
                continue;
            }
            let n = |key| span.get(key).and_then(json::Value::num).unwrap_or(0);
            let at = Span {
                line_start: n("line_start"),
                col_start: n("column_start"),
                line_end: n("line_end"),
                col_end: n("column_end"),
            };
            let primary = span.get("is_primary") == Some(&json::Value::Bool(true));
            let case = match case_at(at.line_start) {
                Some(case) => case,
                // A label on the derive or on a field, away from any message.
                None if !(own && primary) => continue,
                None => {
                    problems.push(format!("{}: `{message}` at {at:?}, on no message", label));
                    continue;
                }
            };
            if own && primary && level == "error" {
                reported.insert(case.lines.0);
            }
            let on_placeholder = case.placeholders.iter().any(|p| at.within(p));
            if !(at == case.message || case.message.within(&at) || on_placeholder) {
                problems.push(format!(
                    "{}: `{message}` at {at:?}, neither the message {:?} nor the \
                     placeholders {:?}:\n{}",
                    label, case.message, case.placeholders, case.text
                ));
            }
        }
    }
    for case in krate
        .cases
        .iter()
        .filter(|c| !reported.contains(&c.lines.0))
    {
        problems.push(format!(
            "{}: no error on the message:\n{}",
            label, case.text
        ));
    }
    if output.status.code() != Some(1) {
        problems.push(format!("{}: rustc exited with {}", label, output.status));
    }
    problems
}

// --- one corpus file in one edition -------------------------------------------------------

#[derive(Default)]
struct Checked {
    /// Definitions rustc parses in this edition.
    parsed: BTreeSet<String>,
    /// Those of them that went through the derive without a derive error.
    passed: BTreeSet<String>,
    /// Derive errors, crashes included.
    errors: usize,
    failure: Option<String>,
}

/// Compiles the definitions of `file` that rustc parses in `edition` with the probe, then
/// with the derive.
fn check_corpus(env: &Env, file: &CorpusFile, edition: &str) -> Checked {
    let dir = scratch_dir(&format!("corpus/{}-{edition}", file.name));
    let source = dir.join("lib.rs");
    let mut checked = Checked::default();
    let mut fail = |errors, what: String| {
        checked.errors = errors;
        checked.failure = Some(format!(
            "{} (edition {edition}, {}): {what}",
            file.name,
            source.display()
        ));
    };
    let krate = match parseable_crate(env, file, edition, &dir, &source) {
        Ok(krate) => krate,
        Err(what) => {
            fail(0, what);
            return checked;
        }
    };
    checked.parsed = krate.defs().map(|d| d.name.clone()).collect();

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
    let seen: BTreeSet<String> = probed_names(&dir).into_iter().collect();
    let mut problems: Vec<String> = checked
        .parsed
        .difference(&seen)
        .map(|name| format!("rustc parses `{name}` but never ran the derive on it"))
        .collect();
    let (blamed, failed_names) = blame(file, &krate, derive_errors(&probed, &real));
    problems.extend(blamed);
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

/// The crate of the definitions of `file` that rustc parses in `edition`, written to
/// `source`: found by parsing alone, dropping what fails until the rest parses (a bad item
/// can make rustc give up on the whole file).
fn parseable_crate<'a>(
    env: &Env,
    file: &'a CorpusFile,
    edition: &str,
    dir: &Path,
    source: &Path,
) -> Result<Crate<'a>, String> {
    let mut unparsed: BTreeSet<&str> = BTreeSet::new();
    loop {
        let krate = Crate::new(
            file.definitions
                .iter()
                .filter(|d| !unparsed.contains(d.name.as_str())),
        );
        fs::write(source, &krate.source).unwrap_or_else(|e| panic!("{}: {e}", source.display()));
        let run = env
            .rustc(source, edition, dir)
            .arg("-Zparse-crate-root-only")
            .run();
        if let Some(crash) = run.crash() {
            return Err(format!("rustc crashed parsing: {crash}"));
        }
        let errors: Vec<&Diagnostic> = run.errors().collect();
        if errors.is_empty() {
            return Ok(krate);
        }
        let before = unparsed.len();
        for d in &errors {
            unparsed.extend(krate.definition_of(d).map(|d| d.name.as_str()));
        }
        if unparsed.len() == before {
            let errors: Vec<String> = errors.iter().map(|d| d.describe()).collect();
            return Err(format!(
                "parse errors outside the definitions:\n  {}",
                errors.join("\n  ")
            ));
        }
    }
}

/// The derive's errors in a corpus crate, each with the definition it points into, and the
/// names of those definitions.
fn blame(
    file: &CorpusFile,
    krate: &Crate,
    errors: Vec<&Diagnostic>,
) -> (Vec<String>, BTreeSet<String>) {
    let mut problems = Vec::new();
    let mut names = BTreeSet::new();
    for d in errors {
        let mut problem = d.describe();
        if let Some(def) = krate.definition_of(d) {
            problem += &format!("\n    {}:{}: {}", file.name, def.line, def.text);
            names.insert(def.name.clone());
        }
        problems.push(problem);
    }
    (problems, names)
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
    let seen = probed_names(&dir).len();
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

impl Definition {
    /// A definition from the expression generator, written on one line.
    fn generated(name: String, text: String) -> Definition {
        Definition {
            name,
            line: 0,
            derived: with_derive(&text),
            text,
        }
    }
}

/// A definition as it goes into a crate: with a doc that makes the message (the definition's
/// own docs come after it and are ignored) and the derive.
fn with_derive(definition: &str) -> String {
    format!(
        "#[doc = \"m\"]\n#[derive(quillmark::Display)]\n#[ignore_extra_doc_attributes]\n\
         {definition}\n"
    )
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
            let (start, end) = (tokens[item.start].start, tokens[item.end - 1].end);
            let line = src[..start].matches('\n').count() + 1;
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
            let body = with_variant_docs(&src, &tokens, item);
            let derived = format!("// {}:{line}\n{}", file.name, with_derive(&body));
            let text = src[start..end]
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

/// The item as written, with a message before each variant, so that enums go through the
/// whole expansion.
fn with_variant_docs(src: &str, tokens: &[Token], item: Range<usize>) -> String {
    let (start, end) = (tokens[item.start].start, tokens[item.end - 1].end);
    let mut body = String::new();
    let mut copied = start;
    for at in variant_starts(src, tokens, item) {
        body.push_str(&src[copied..at]);
        body.push_str("#[doc = \"m\"] ");
        copied = at;
    }
    body.push_str(&src[copied..end]);
    body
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

    fn defs(&self) -> impl Iterator<Item = &'a Definition> + '_ {
        self.definitions.iter().map(|(def, _, _)| *def)
    }

    /// The definition a diagnostic's first primary span starts in.
    fn definition_of(&self, d: &Diagnostic) -> Option<&'a Definition> {
        let line = d.line()?;
        self.definitions
            .iter()
            .find(|(_, first, last)| (*first..=*last).contains(&line))
            .map(|(def, _, _)| *def)
    }

    /// A diagnostic, and the definition it points into.
    fn describe(&self, d: &Diagnostic) -> String {
        let text = self.definition_of(d).map_or_else(
            || "(outside the definitions)".to_string(),
            |def| def.text.clone(),
        );
        format!("{}\n    {text}", d.describe())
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

impl Token {
    fn text<'s>(&self, src: &'s str) -> &'s str {
        &src[self.start..self.end]
    }
}

/// Just enough of Rust's lexer for the corpus: comments, docs, identifiers, lifetimes,
/// literals, punctuation and groups (so that a group is skipped as one tree).
fn lex(src: &str) -> Result<Vec<Token>, String> {
    let lexer = Lexer {
        src,
        s: src.as_bytes(),
    };
    let mut tokens: Vec<Token> = Vec::new();
    let mut open: Vec<usize> = Vec::new();
    let mut i = 0;
    while i < src.len() {
        let start = i;
        let (kind, end) = lexer.token(start)?;
        i = end;
        let kind = match kind {
            Some(kind) => kind,
            None => continue,
        };
        let index = tokens.len();
        tokens.push(Token {
            kind,
            start,
            end,
            tree_end: index + 1,
        });
        match kind {
            Kind::Open(_) => open.push(index),
            Kind::Close => {
                let o = open.pop().ok_or_else(|| {
                    format!(
                        "{}: unbalanced `{}`",
                        lexer.at(start),
                        lexer.s[start] as char
                    )
                })?;
                tokens[o].tree_end = index + 1;
            }
            _ => {}
        }
    }
    match open.last() {
        Some(&o) => Err(format!("{}: unclosed group", lexer.at(tokens[o].start))),
        None => Ok(tokens),
    }
}

fn is_ident_start(c: u8) -> bool {
    c.is_ascii_alphabetic() || c == b'_'
}

fn is_ident_char(c: u8) -> bool {
    c.is_ascii_alphanumeric() || c == b'_'
}

/// A corpus file, read one token at a time.
struct Lexer<'a> {
    src: &'a str,
    s: &'a [u8],
}

impl Lexer<'_> {
    /// What starts at `i` and one past its end: a token's kind, or none for whitespace and
    /// comments that are not docs.
    fn token(&self, i: usize) -> Result<(Option<Kind>, usize), String> {
        let rest = &self.src[i..];
        if self.s[i].is_ascii_whitespace() {
            Ok((None, i + 1))
        } else if rest.starts_with("//") {
            let doc = rest.starts_with("///") && !rest.starts_with("////");
            let end = i + rest.find('\n').unwrap_or(rest.len());
            Ok((doc.then_some(Kind::Doc), end))
        } else if rest.starts_with("/*") {
            let doc =
                rest.starts_with("/**") && !rest.starts_with("/***") && !rest.starts_with("/**/");
            Ok((doc.then_some(Kind::Doc), self.block_comment_end(i)?))
        } else {
            let (kind, end) = match self.word_or_literal(i)? {
                Some(token) => token,
                None => self.punctuation(i)?,
            };
            Ok((Some(kind), end))
        }
    }

    /// One past the block comment at `i`, which may hold others.
    fn block_comment_end(&self, i: usize) -> Result<usize, String> {
        let mut depth = 0;
        let mut j = i;
        loop {
            if self.s[j..].starts_with(b"/*") {
                depth += 1;
                j += 2;
            } else if self.s[j..].starts_with(b"*/") {
                depth -= 1;
                j += 2;
                if depth == 0 {
                    return Ok(j);
                }
            } else if j >= self.s.len() {
                return Err(format!("{}: unterminated block comment", self.at(i)));
            } else {
                j += 1;
            }
        }
    }

    /// An identifier (raw or not), a lifetime or a literal at `i`, and one past its end.
    fn word_or_literal(&self, i: usize) -> Result<Option<(Kind, usize)>, String> {
        let c = self.s[i];
        let token = if self.src[i..].starts_with("r#")
            && self.s.get(i + 2).map_or(false, |&c| is_ident_start(c))
        {
            (Kind::Ident, self.ident_end(i + 2))
        } else if let Some(end) = self.prefixed_literal_end(i) {
            (Kind::Literal, end)
        } else if is_ident_start(c) {
            (Kind::Ident, self.ident_end(i))
        } else if c == b'\'' {
            self.lifetime_or_char(i)?
        } else if c == b'"' {
            let end = self
                .quoted_end(i, b'"')
                .ok_or_else(|| format!("{}: unterminated string", self.at(i)))?;
            (Kind::Literal, end)
        } else if c.is_ascii_digit() {
            (Kind::Literal, self.number_end(i))
        } else {
            return Ok(None);
        };
        Ok(Some(token))
    }

    /// One past a raw string (`r"…"`, `br#"…"#`, `cr"…"`) or a byte, byte string or C string
    /// literal at `i`.
    fn prefixed_literal_end(&self, i: usize) -> Option<usize> {
        let rest = &self.src[i..];
        [("br", 1), ("cr", 1), ("r", 0)]
            .iter()
            .find(|(p, _)| rest.starts_with(p))
            .and_then(|(_, skip)| self.raw_end(i + skip))
            .or_else(|| {
                [("b\"", 1), ("c\"", 1), ("b'", 1)]
                    .iter()
                    .find(|(p, _)| rest.starts_with(p))
                    .and_then(|(_, skip)| self.quoted_end(i + skip, self.s[i + skip]))
            })
    }

    /// `'a` (a lifetime) or `'a'` (a char literal) at `i`, and one past its end.
    fn lifetime_or_char(&self, i: usize) -> Result<(Kind, usize), String> {
        let after = self.ident_end(i + 1);
        if after > i + 1 && self.s.get(after) != Some(&b'\'') {
            return Ok((Kind::Lifetime, after));
        }
        let end = self
            .quoted_end(i, b'\'')
            .ok_or_else(|| format!("{}: bad char literal", self.at(i)))?;
        Ok((Kind::Literal, end))
    }

    /// A delimiter, a punctuation char or a token only a macro can produce at `i`, and one
    /// past its end.
    fn punctuation(&self, i: usize) -> Result<(Kind, usize), String> {
        let c = self.s[i];
        let rest = &self.src[i..];
        let token = if b"([{".contains(&c) {
            (Kind::Open(c), i + 1)
        } else if b")]}".contains(&c) {
            (Kind::Close, i + 1)
        } else if rest.starts_with('⟦') || rest.starts_with('⟧') {
            (Kind::MacroOnly, i + '⟦'.len_utf8())
        } else if c == b'$' {
            (Kind::MacroOnly, i + 1)
        } else if c.is_ascii_punctuation() {
            let joint = self.s.get(i + 1).map_or(false, |&n| {
                n.is_ascii_punctuation() && !b"([{)]}\"_".contains(&n)
            });
            (Kind::Punct { ch: c, joint }, i + 1)
        } else {
            return Err(format!(
                "{}: unexpected character in the corpus",
                self.at(i)
            ));
        };
        Ok(token)
    }

    fn ident_end(&self, mut j: usize) -> usize {
        while j < self.s.len() && is_ident_char(self.s[j]) {
            j += 1;
        }
        j
    }

    /// One past a number at `j`: its digits and suffix, and a fraction (`2.5`, not the `.`
    /// of `1..2` or `1.f()`).
    fn number_end(&self, j: usize) -> usize {
        let end = self.ident_end(j);
        if self.s.get(end) == Some(&b'.') && self.s.get(end + 1).map_or(false, u8::is_ascii_digit) {
            self.ident_end(end + 1)
        } else {
            end
        }
    }

    /// One past the closing quote of a cooked literal whose opening quote is at `j`.
    fn quoted_end(&self, mut j: usize, quote: u8) -> Option<usize> {
        j += 1;
        while j < self.s.len() && self.s[j] != quote {
            j += if self.s[j] == b'\\' { 2 } else { 1 };
        }
        (j < self.s.len()).then_some(j + 1)
    }

    /// One past a raw string whose `r` is at `j`.
    fn raw_end(&self, j: usize) -> Option<usize> {
        let hashes = self.s[j + 1..].iter().take_while(|&&c| c == b'#').count();
        let body = j + 1 + hashes;
        if self.s.get(body) != Some(&b'"') {
            return None;
        }
        let close = format!("\"{}", "#".repeat(hashes));
        self.src[body + 1..]
            .find(&close)
            .map(|k| body + 1 + k + close.len())
    }

    /// Where `i` is, for an error.
    fn at(&self, i: usize) -> String {
        format!("line {}", self.src[..i].matches('\n').count() + 1)
    }
}

/// Top-level items: each ends at a `;` or at a brace group outside angle brackets that is not
/// a macro's (`m! {}`), the way a struct, enum or union ends.
fn split_items(tokens: &[Token]) -> Vec<Range<usize>> {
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
fn definition_name(src: &str, tokens: &[Token], item: Range<usize>) -> Option<String> {
    let mut i = item.start;
    while i + 1 < item.end {
        let next = tokens[i].tree_end;
        if tokens[i].kind == Kind::Ident
            && matches!(tokens[i].text(src), "struct" | "enum" | "union")
            && next < item.end
            && tokens[next].kind == Kind::Ident
        {
            return Some(tokens[next].text(src).to_string());
        }
        i = next;
    }
    None
}

/// Byte offsets where a variant of an enum item starts: after the body's `{` and after each
/// top-level `,` when what follows reads as a variant. A variant this misses only loses its
/// message.
fn variant_starts(src: &str, tokens: &[Token], item: Range<usize>) -> Vec<usize> {
    let body = item.end - 1;
    if !is_enum(src, tokens, item.clone()) || tokens[body].kind != Kind::Close {
        return Vec::new();
    }
    let open = (item.start..body)
        .rev()
        .find(|&i| tokens[i].tree_end == body + 1)
        .unwrap();
    let (first, end) = (open + 1, body);
    let mut starts = Vec::new();
    let mut i = first;
    let mut candidate = Some(first);
    while i <= end {
        if let Some(c) = candidate.take() {
            if c < end && reads_as_variant(src, tokens, c, end) {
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

/// Whether the item has an `enum` keyword outside its groups.
fn is_enum(src: &str, tokens: &[Token], item: Range<usize>) -> bool {
    let mut i = item.start;
    while i < item.end {
        if tokens[i].kind == Kind::Ident && tokens[i].text(src) == "enum" {
            return true;
        }
        i = tokens[i].tree_end;
    }
    false
}

/// Whether the tokens from `i` on (up to `end`, the body's `}`) read as a variant:
/// attributes, `pub`, a name, then the end, `,`, `=`, `(` or `{`. A comma inside a
/// discriminant (closure parameters, generic arguments) is followed by something else.
fn reads_as_variant(src: &str, tokens: &[Token], mut i: usize, end: usize) -> bool {
    while i < end && matches!(tokens[i].kind, Kind::Punct { ch: b'#', .. } | Kind::Doc) {
        if tokens[i].kind != Kind::Doc && i + 1 < end {
            i += 1; // `#`, then its `[...]`
        }
        i = tokens[i].tree_end;
    }
    if i < end && tokens[i].text(src) == "pub" {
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
}

// --- random expressions -------------------------------------------------------------------

/// Crates compiled in parallel, and the definitions in each: a few hundred expressions.
const GENERATED_CRATES: usize = 6;
const GENERATED_DEFINITIONS: usize = 40;

/// Compiles one crate of generated definitions (edition 2024, for let chains). rustc must
/// parse every one of them (if it does not, the generator is wrong), and the derive must take
/// each without a parse error or a panic: errors only the run with the derive has. The crate
/// is only expanded: random code in a constant may loop forever (`loop { break continue }`)
/// once rustc evaluates it.
fn check_generated(env: &Env, defs: &[Definition]) -> Result<(), String> {
    let dir = scratch_dir(&format!("random_exprs/{}", defs[0].name));
    let source = dir.join("lib.rs");
    let mut krate = Crate::new(defs.iter());
    krate.source.insert_str(0, generator::HEAD);
    krate.source.push_str(generator::TAIL);
    fs::write(&source, &krate.source).unwrap_or_else(|e| panic!("{}: {e}", source.display()));
    let fail = |what: String| Err(format!("{}: {what}", source.display()));

    let parsed = env
        .rustc(&source, "2024", &dir)
        .arg("-Zparse-crate-root-only")
        .run();
    if let Some(crash) = parsed.crash() {
        return fail(format!("rustc crashed parsing: {crash}"));
    }
    let rejected: Vec<String> = parsed.errors().map(|d| krate.describe(d)).collect();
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
    let seen: BTreeSet<String> = probed_names(&dir).into_iter().collect();
    let expanded = fs::read_to_string(&expanded).unwrap_or_default();
    let problems = generated_problems(&krate, &seen, derive_errors(&probed, &real), &expanded);
    if problems.is_empty() {
        Ok(())
    } else {
        fail(format!("derive errors:\n  {}", problems.join("\n  ")))
    }
}

/// What the derive got wrong in a crate of generated definitions, given the definitions the
/// probe saw, the derive's errors and the crate expanded with the derive: a definition it
/// never ran on, its errors, and variants that an impl of a definition without errors leaves
/// out.
fn generated_problems(
    krate: &Crate,
    seen: &BTreeSet<String>,
    errors: Vec<&Diagnostic>,
    expanded: &str,
) -> Vec<String> {
    let mut problems: Vec<String> = krate
        .defs()
        .filter(|d| !seen.contains(&d.name))
        .map(|d| format!("the derive never ran on\n    {}", d.text))
        .collect();
    let failed: BTreeSet<&str> = errors
        .iter()
        .filter_map(|d| krate.definition_of(d))
        .map(|d| d.name.as_str())
        .collect();
    problems.extend(errors.into_iter().map(|d| krate.describe(d)));
    for def in krate.defs().filter(|d| !failed.contains(d.name.as_str())) {
        for variant in left_out_variants(def, expanded) {
            problems.push(format!("the impl leaves out `{variant}`\n    {}", def.text));
        }
    }
    problems
}

/// The variants of a generated enum that its impl does not name: a discriminant that took
/// the variants after it in would leave them out without an error. A variant's name is its
/// enum's name, `_` and a number, so it is found in the definition and counted in the
/// expansion, where the definition names it once and the impl at least once more (a variant
/// that a `#[cfg]` stripped is named by neither).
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
        uses == 1
    });
    variants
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

/// The names of the definitions the probe was given, in the order it was given them, from
/// its log in `dir`.
fn probed_names(dir: &Path) -> Vec<String> {
    fs::read_to_string(dir.join(PROBE_LOG))
        .unwrap_or_default()
        .lines()
        .map(str::to_string)
        .collect()
}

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

#[path = "support/format_mistakes.rs"]
mod format_mistakes;
#[path = "support/generator.rs"]
mod generator;
#[path = "support/host.rs"]
mod host;
#[path = "support/json.rs"]
mod json;
#[path = "support/work.rs"]
mod work;
