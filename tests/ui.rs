//! Fixtures compiled by rustc against the built proc-macro.
//!
//! - `tests/ui/pass/NAME.rs` is compiled and run; its stdout must equal `NAME.stdout`.
//! - `tests/ui/fail/NAME.rs` must fail to compile; rustc's JSON diagnostics, reduced to
//!   `error: MESSAGE --> LINE:COL-LINE:COL` lines (one per primary span, followed by
//!   `  help: ...` / `  note: ...` lines for the children), must equal `NAME.expected`.
//! - `tests/ui/warn/NAME.rs` must compile, and its diagnostics, reduced alike, must equal
//!   `NAME.expected`: the warnings a definition that compiles gets.
//!
//! A fixture's leading comments may hold `// edition: 2015` (default 2021) or
//! `// editions: 2018 2021 2024` (run under each, against the one expectation file),
//! `// rustc-flags: ...`, `// min-rust: 1.N` (older rustc skip it, as they skip editions they
//! do not know) and `// driver: clippy`, which compiles it with the clippy-driver of
//! the same toolchain and `-D warnings -D clippy::all`, so a pass fixture proves the expansion
//! trips none of clippy's default lints. `UPDATE_EXPECT=1` writes the expectation files instead
//! of comparing.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::Mutex;
use work::{parallel, scratch_dir};

#[test]
fn pass() {
    run_all(Mode::Pass);
}

#[test]
fn fail() {
    run_all(Mode::Fail);
}

#[test]
fn warn() {
    run_all(Mode::Warn);
}

/// Definitions nested as deep as rustc itself accepts them (rustc 1.95 with its default
/// stack; docs/robustness.md has the measurements) expand and run: the core and the bridge
/// never recurse on nesting. Each form is one generated crate; they compile in parallel. A
/// form that rustc cannot compile even without the derive (other toolchains set other limits)
/// is reported and skipped.
#[test]
fn deep_nesting() {
    let env = Env::new();
    let outcomes = parallel(&deep_forms(), |(name, definition)| {
        check_deep_form(&env, name, definition)
    });
    let mut failures = Vec::new();
    for outcome in outcomes {
        match outcome {
            Nesting::Passed => {}
            Nesting::Skipped(why) => eprintln!("deep_nesting: skipped, rustc alone fails: {why}"),
            Nesting::Failed(why) => failures.push(why),
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// Each deeply nested form, named, as a definition with a doc.
#[rustfmt::skip]
fn deep_forms() -> Vec<(&'static str, String)> {
    fn nest(depth: usize, open: &str, inner: &str, close: &str) -> String {
        format!("{}{inner}{}", open.repeat(depth), close.repeat(depth))
    }
    vec![
        ("boxes", format!("/// m\nstruct S({});", nest(4_000, "Box<", "u8", ">"))),
        (
            "options",
            format!("/// m\nstruct S<T>(T, {}) where T: Copy;", nest(4_000, "Option<", "u8", ">")),
        ),
        // A parenthesised type is its content: this one can be built and printed.
        ("parens", format!("/// m {{0}}\nstruct S({});", nest(10_000, "(", "u8", ")"))),
        // Tuples and arrays nest deeper in a definition that no impl uses; a Display impl,
        // hand-written or derived, that binds the field makes rustc overflow above ~3,000.
        ("tuples", format!("/// m\nstruct S({});", nest(3_000, "(", "u8", ",)"))),
        ("arrays", format!("/// m\nstruct S({});", nest(3_000, "[", "u8", "; 1]"))),
        ("references", format!("/// m\nstruct S({});", nest(3_000, "&'static ", "u8", ""))),
        (
            "attribute",
            format!("/// m\nstruct S(#[quillmark{}] u8);", nest(10_000, "(", "x", ")")),
        ),
        (
            "where_clause",
            format!("/// m\nstruct S<T>(T) where {}: Sized;", nest(4_000, "Box<", "T", ">")),
        ),
        (
            "where_parens",
            format!("/// m\nstruct S<T>(T) where {}: Copy;", nest(10_000, "(", "u8", ")")),
        ),
        (
            "discriminant",
            format!("#[repr(u8)]\nenum S {{ /// m\nA = {} }}", nest(1_000, "(", "1", ")")),
        ),
        (
            "negation",
            format!("#[repr(i8)]\nenum S {{ /// m\nA = {} }}", nest(900, "-(", "1", ")")),
        ),
        (
            "const_default",
            format!("/// m\nstruct S<const N: usize = {}>;", nest(700, "{ ", "1", " }")),
        ),
    ]
}

/// Compiles one deeply nested form without the derive, then with it.
fn check_deep_form(env: &Env, name: &str, definition: &str) -> Nesting {
    // Which depths rustc itself takes depends on the toolchain (nightly's parser has
    // overflowed its stack where stable's did not): a form that rustc alone cannot compile
    // says nothing about the derive.
    let ok = ("println!(\"ok\");", "ok\n");
    // Without the derive its helper attribute is unknown; inside a `cfg_attr` that is off,
    // rustc still parses its tokens.
    let plain = definition
        .replace("#[quillmark", "#[cfg_attr(any(), quillmark")
        .replacen("] u8", ")] u8", 1);
    if let Err(e) = deep_run(env, name, "", &plain, ok) {
        return Nesting::Skipped(format!("{name}: {}", first_line(&e)));
    }
    let print = match name {
        "parens" => ("println!(\"{}\", S(7));", "m 7\n"),
        _ => ok,
    };
    let derive = "#[derive(quillmark::Display)]\n";
    match deep_run(env, name, derive, definition, print) {
        Ok(()) => Nesting::Passed,
        Err(e) => {
            // The first 2,000 bytes, cut at a character boundary.
            let mut end = e.len().min(2000);
            while !e.is_char_boundary(end) {
                end -= 1;
            }
            Nesting::Failed(format!("{name}: {}", &e[..end]))
        }
    }
}

enum Nesting {
    Passed,
    Skipped(String),
    Failed(String),
}

/// Compiles one deeply nested definition with `derive` (empty, or the derive attribute) above
/// it and runs `main`, which runs `print.0` and must print `print.1`.
fn deep_run(
    env: &Env,
    name: &str,
    derive: &str,
    definition: &str,
    print: (&str, &str),
) -> Result<(), String> {
    let (statement, expected) = print;
    let source = format!(
        "#![recursion_limit = \"65536\"]\n\
         #![allow(unused_parens, dead_code)]\n\
         {derive}{definition}\n\
         fn main() {{ {statement} }}\n"
    );
    let variant = if derive.is_empty() {
        "plain"
    } else {
        "derived"
    };
    let dir = scratch_dir(&format!("generated-deep-{name}-{variant}"));
    let file = dir.join(format!("deep_{name}.rs"));
    fs::write(&file, source).unwrap();
    match run_pass(env, &Fixture::read(&file)) {
        Ok(stdout) if stdout == expected => Ok(()),
        Ok(stdout) => Err(format!("prints {stdout:?}")),
        Err(e) => Err(e),
    }
}

/// The line of a failed run that says why: rustc's overflow note or its first error.
fn first_line(text: &str) -> &str {
    let mut lines = text.lines().map(str::trim).filter(|l| !l.is_empty());
    let first = lines.clone().next().unwrap_or("");
    lines
        .find(|l| l.contains("overflow") || l.starts_with("error"))
        .unwrap_or(first)
}

/// `// driver: clippy` must really lint: a clippy-only lint in the user's own code fails the
/// fixture, so a quiet clippy fixture means the expansion is clean, not that clippy never ran.
#[test]
fn clippy_driver_lints() {
    let source = "// driver: clippy\n\
                  /// Length {0}\n\
                  #[derive(quillmark::Display)]\n\
                  struct Length(usize);\n\
                  fn main() {\n\
                      let text = String::new();\n\
                      println!(\"{}\", Length(text.len()));\n\
                      assert!(text.len() == 0);\n\
                  }\n";
    let dir = scratch_dir("generated-clippy");
    let file = dir.join("clippy_driver_lints.rs");
    fs::write(&file, source).unwrap();
    let fixture = Fixture::read(&file);
    match run_fail(&Env::new(), &fixture) {
        Ok(diagnostics) => assert!(
            diagnostics.contains("error: length comparison to zero --> 8:"),
            "{diagnostics}"
        ),
        Err(e) => panic!("{e}"),
    }
}

#[derive(Clone, Copy, PartialEq)]
enum Mode {
    Pass,
    Fail,
    Warn,
}

impl Mode {
    fn dir(self) -> &'static str {
        match self {
            Mode::Pass => "pass",
            Mode::Fail => "fail",
            Mode::Warn => "warn",
        }
    }
    fn expectation(self) -> &'static str {
        match self {
            Mode::Pass => "stdout",
            Mode::Fail | Mode::Warn => "expected",
        }
    }
}

/// How to compile fixtures: the rustc that built this crate and the proc-macro it built.
struct Env {
    rustc: String,
    deps: PathBuf,
    proc_macro: PathBuf,
    update: bool,
    /// The rustc's version, 1.N.
    rustc_minor: u32,
    /// QUILLMARK_UI_NO_CLIPPY=1: the toolchain has no clippy (Debian's rustc), skip its fixtures.
    no_clippy: bool,
    /// Looked up when the first fixture asks for it.
    clippy_driver: Mutex<Option<Result<PathBuf, String>>>,
}

impl Env {
    fn new() -> Env {
        let host::Host {
            rustc,
            deps,
            proc_macro,
        } = host::Host::find();
        let version = Command::new(&rustc)
            .arg("--version")
            .output()
            .unwrap_or_else(|e| panic!("{rustc} --version: {e}"));
        let version = String::from_utf8_lossy(&version.stdout).into_owned();
        let rustc_minor = version
            .split_whitespace()
            .nth(1)
            .and_then(minor_version)
            .unwrap_or_else(|| panic!("unexpected `{rustc} --version`: {version}"));
        Env {
            rustc,
            deps,
            proc_macro,
            rustc_minor,
            no_clippy: env::var_os("QUILLMARK_UI_NO_CLIPPY").map_or(false, |v| v == "1"),
            update: env::var_os("UPDATE_EXPECT").map_or(false, |v| v == "1"),
            clippy_driver: Mutex::new(None),
        }
    }

    /// The command that compiles `fixture` with its driver, or why there is none.
    fn compiler(&self, fixture: &Fixture, out_dir: &Path) -> Result<Command, String> {
        let mut command = match fixture.driver.as_str() {
            "rustc" => Command::new(&self.rustc),
            "clippy" => {
                let mut command = Command::new(self.clippy_driver()?);
                // The fixture stands for a user's crate, not this one: no MSRV of ours quiets
                // a lint, and no clippy.toml of ours applies (clippy takes the first one it
                // finds going up from CLIPPY_CONF_DIR, so an empty one there ends the search).
                let config = out_dir.join("clippy.toml");
                fs::write(&config, "").map_err(|e| format!("{}: {e}", config.display()))?;
                command
                    .env_remove("CARGO_PKG_RUST_VERSION")
                    .env("CLIPPY_CONF_DIR", out_dir);
                command
            }
            other => return Err(format!("unknown driver `{other}` (rustc or clippy)")),
        };
        command
            .arg("--edition")
            .arg(&fixture.edition)
            .arg("--crate-type=bin")
            .arg("--crate-name")
            .arg(&fixture.crate_name)
            .arg("--extern")
            .arg(format!("quillmark={}", self.proc_macro.display()))
            .arg("-L")
            .arg(format!("dependency={}", self.deps.display()))
            // Never `-o /dev/null`: rustc renames its output over the target.
            .arg("--out-dir")
            .arg(out_dir);
        if fixture.driver == "clippy" {
            command.args(["-D", "warnings", "-D", "clippy::all"]);
        }
        command.args(&fixture.flags).arg(&fixture.path);
        Ok(command)
    }

    fn clippy_driver(&self) -> Result<PathBuf, String> {
        let mut found = self.clippy_driver.lock().unwrap();
        found
            .get_or_insert_with(|| find_clippy_driver(&self.rustc))
            .clone()
    }
}

/// The clippy-driver of the toolchain `rustc` belongs to: next to it, then the one rustup
/// names, then the first on PATH. A candidate counts only if its `-vV` equals rustc's, since a
/// driver of another toolchain cannot load the proc-macro this rustc built.
fn find_clippy_driver(rustc: &str) -> Result<PathBuf, String> {
    let name = format!("clippy-driver{}", env::consts::EXE_SUFFIX);
    let on_path = |file: &str| {
        env::var_os("PATH").and_then(|paths| {
            env::split_paths(&paths)
                .map(|dir| dir.join(file))
                .find(|path| path.is_file())
        })
    };
    let rustc_path = if Path::new(rustc).components().count() > 1 {
        Some(PathBuf::from(rustc))
    } else {
        on_path(rustc).or_else(|| on_path(&format!("{rustc}{}", env::consts::EXE_SUFFIX)))
    };
    let next_to_rustc = || Some(rustc_path.as_ref()?.parent()?.join(&name));
    let from_rustup = || {
        let out = Command::new("rustup")
            .args(["which", "clippy-driver"])
            .output()
            .ok()
            .filter(|out| out.status.success())?;
        Some(PathBuf::from(String::from_utf8(out.stdout).ok()?.trim()))
    };
    let first_on_path = || on_path(&name);
    let candidates: [&dyn Fn() -> Option<PathBuf>; 3] =
        [&next_to_rustc, &from_rustup, &first_on_path];

    let version = |program: &Path| {
        Command::new(program)
            .arg("-vV")
            .output()
            .ok()
            .filter(|out| out.status.success())
            .map(|out| out.stdout)
    };
    let wanted = version(Path::new(rustc)).ok_or_else(|| format!("`{rustc} -vV` failed"))?;
    let mut rejected = Vec::new();
    for candidate in candidates.iter().filter_map(|find| find()) {
        if !candidate.is_file() || rejected.iter().any(|(path, _)| *path == candidate) {
            continue;
        }
        match version(&candidate) {
            Some(found) if found == wanted => return Ok(candidate),
            Some(_) => rejected.push((candidate, "belongs to another toolchain")),
            None => rejected.push((candidate, "does not run")),
        }
    }
    let mut message = format!(
        "driver: clippy, but no clippy-driver of the toolchain of {rustc} was found \
         (next to it, by `rustup which clippy-driver`, or on PATH); \
         `rustup component add clippy` installs it"
    );
    for (path, why) in rejected {
        write!(message, "\n  {}: {why}", path.display()).unwrap();
    }
    Err(message)
}

#[derive(Clone)]
struct Fixture {
    path: PathBuf,
    name: String,
    crate_name: String,
    edition: String,
    /// `rustc` or `clippy`.
    driver: String,
    flags: Vec<String>,
    /// `// editions: 2018 2021 2024`: the fixture runs once per edition, against one
    /// expectation file.
    editions: Vec<String>,
    /// The oldest Rust 1.x whose rustc can compile the fixture: from `// min-rust: 1.N` (for
    /// lints and language features that came later) and from its edition.
    min_rust: u32,
}

impl Fixture {
    fn read(path: &Path) -> Fixture {
        let source = fs::read_to_string(path).unwrap_or_else(|e| panic!("{}: {e}", path.display()));
        let name = path.file_stem().unwrap().to_string_lossy().into_owned();
        let mut fixture = Fixture {
            path: path.to_path_buf(),
            crate_name: name.replace(|c: char| !c.is_ascii_alphanumeric(), "_"),
            name,
            edition: "2021".to_string(),
            driver: "rustc".to_string(),
            flags: Vec::new(),
            min_rust: 0,
            editions: Vec::new(),
        };
        for line in source.lines().take_while(|l| l.starts_with("//")) {
            let comment = line.trim_start_matches('/').trim();
            if let Some(editions) = comment.strip_prefix("editions:") {
                fixture.editions = editions.split_whitespace().map(str::to_string).collect();
            } else if let Some(edition) = comment.strip_prefix("edition:") {
                fixture.edition = edition.trim().to_string();
            } else if let Some(driver) = comment.strip_prefix("driver:") {
                fixture.driver = driver.trim().to_string();
            } else if let Some(flags) = comment.strip_prefix("rustc-flags:") {
                fixture
                    .flags
                    .extend(flags.split_whitespace().map(str::to_string));
            } else if let Some(version) = comment.strip_prefix("min-rust:") {
                let version = version.split_whitespace().next().unwrap_or("");
                fixture.min_rust = minor_version(version)
                    .unwrap_or_else(|| panic!("{}: bad min-rust {version}", path.display()));
            }
        }
        fixture
    }

    /// The fixture once per edition it runs under, each with the oldest Rust that knows it.
    fn per_edition(self) -> Vec<Fixture> {
        let editions = if self.editions.is_empty() {
            vec![self.edition.clone()]
        } else {
            self.editions.clone()
        };
        let several = editions.len() > 1 || !self.editions.is_empty();
        editions
            .into_iter()
            .map(|edition| {
                let mut fixture = self.clone();
                if several {
                    fixture.name = format!("{}@{edition}", self.name);
                    fixture.crate_name = format!("{}_{edition}", self.crate_name);
                }
                let edition_needs = match edition.as_str() {
                    "2018" => 31,
                    "2021" => 56,
                    "2024" => 85,
                    _ => 0,
                };
                fixture.min_rust = fixture.min_rust.max(edition_needs);
                fixture.edition = edition;
                fixture
            })
            .collect()
    }

    fn expectation_path(&self, mode: Mode) -> PathBuf {
        self.path.with_extension(mode.expectation())
    }
}

/// `63` for `1.63`, `1.63.0` or `1.97.0-nightly`.
fn minor_version(version: &str) -> Option<u32> {
    let mut parts = version.split(['.', '-']);
    if parts.next()? != "1" {
        return None;
    }
    parts.next()?.parse().ok()
}

/// Runs every fixture of one mode in parallel and reports all failures together.
fn run_all(mode: Mode) {
    let env = Env::new();
    let (fixtures, mut failures) = read_fixtures(mode);
    let fixtures = runnable(&env, mode, fixtures);
    let results = parallel(&fixtures, |fixture| check(&env, mode, fixture));
    for (fixture, result) in fixtures.iter().zip(results) {
        if let Err(e) = result {
            failures.push(format!("{}/{}: {e}", mode.dir(), fixture.name));
        }
    }
    if !failures.is_empty() {
        panic!(
            "{} failures among {} fixtures:\n\n{}",
            failures.len(),
            fixtures.len(),
            failures.join("\n\n")
        );
    }
}

/// The fixtures of one mode, once per edition each runs under, sorted by name; and a failure
/// for each expectation file without its fixture.
fn read_fixtures(mode: Mode) -> (Vec<Fixture>, Vec<String>) {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("tests/ui")
        .join(mode.dir());
    let mut fixtures = Vec::new();
    let mut failures = Vec::new();
    for entry in fs::read_dir(&dir).unwrap_or_else(|e| panic!("{}: {e}", dir.display())) {
        let path = entry.unwrap().path();
        match path.extension().and_then(|e| e.to_str()) {
            Some("rs") => fixtures.extend(Fixture::read(&path).per_edition()),
            Some(ext) if ext == mode.expectation() && !path.with_extension("rs").exists() => {
                failures.push(format!(
                    "{}: no fixture for this expectation file",
                    path.display()
                ))
            }
            _ => {}
        }
    }
    fixtures.sort_by(|a, b| a.name.cmp(&b.name));
    assert!(!fixtures.is_empty(), "no fixtures in {}", dir.display());
    (fixtures, failures)
}

/// The fixtures this toolchain can compile. They run with older toolchains too (the minimum
/// supported Rust version is tested this way); what such a rustc cannot compile at all is
/// reported and skipped, as are clippy fixtures where there is no clippy.
fn runnable(env: &Env, mode: Mode, fixtures: Vec<Fixture>) -> Vec<Fixture> {
    let (runnable, skipped): (Vec<Fixture>, Vec<Fixture>) = fixtures
        .into_iter()
        .partition(|f| f.min_rust <= env.rustc_minor && (f.driver != "clippy" || !env.no_clippy));
    for fixture in &skipped {
        eprintln!(
            "{}/{}: skipped, needs Rust 1.{}{} (rustc is 1.{})",
            mode.dir(),
            fixture.name,
            fixture.min_rust,
            if fixture.driver == "clippy" {
                " and clippy"
            } else {
                ""
            },
            env.rustc_minor
        );
    }
    runnable
}

fn check(env: &Env, mode: Mode, fixture: &Fixture) -> Result<(), String> {
    let actual = match mode {
        Mode::Pass => run_pass(env, fixture)?,
        Mode::Fail | Mode::Warn => diagnostics(env, fixture, mode)?,
    };
    let path = fixture.expectation_path(mode);
    if env.update {
        return fs::write(&path, &actual).map_err(|e| format!("{}: {e}", path.display()));
    }
    let expected = fs::read_to_string(&path).map_err(|e| {
        format!(
            "{}: {e} (UPDATE_EXPECT=1 writes it); actual:\n{actual}",
            path.display()
        )
    })?;
    if expected == actual {
        return Ok(());
    }
    Err(format!(
        "{} differs (UPDATE_EXPECT=1 rewrites it):\n{}",
        path.display(),
        diff(&expected, &actual)
    ))
}

/// Compiles and runs a fixture; returns its stdout.
fn run_pass(env: &Env, fixture: &Fixture) -> Result<String, String> {
    let out_dir = scratch_dir(&format!("pass-{}", fixture.name));
    let mut compiler = env.compiler(fixture, &out_dir)?;
    let compiled = compiler
        .output()
        .map_err(|e| format!("{}: {e}", compiler.get_program().to_string_lossy()))?;
    if !compiled.status.success() {
        return Err(format!(
            "does not compile:\n{}",
            String::from_utf8_lossy(&compiled.stderr)
        ));
    }
    let exe = out_dir.join(format!("{}{}", fixture.crate_name, env::consts::EXE_SUFFIX));
    let run = Command::new(&exe)
        .output()
        .map_err(|e| format!("{}: {e}", exe.display()))?;
    if !run.status.success() {
        return Err(format!(
            "exits with {}:\n{}{}",
            run.status,
            String::from_utf8_lossy(&run.stdout),
            String::from_utf8_lossy(&run.stderr)
        ));
    }
    String::from_utf8(run.stdout).map_err(|_| "stdout is not UTF-8".to_string())
}

/// Compiles a fixture that must fail; returns its diagnostics, reduced to lines.
fn run_fail(env: &Env, fixture: &Fixture) -> Result<String, String> {
    diagnostics(env, fixture, Mode::Fail)
}

/// Compiles a fixture, which must fail in `Mode::Fail` and succeed otherwise; returns its
/// diagnostics, reduced to lines.
fn diagnostics(env: &Env, fixture: &Fixture, mode: Mode) -> Result<String, String> {
    let out_dir = scratch_dir(&format!("{}-{}", mode.dir(), fixture.name));
    let mut compiler = env.compiler(fixture, &out_dir)?;
    let compiled = compiler
        .arg("--error-format=json")
        .output()
        .map_err(|e| format!("{}: {e}", compiler.get_program().to_string_lossy()))?;
    let stderr = String::from_utf8_lossy(&compiled.stderr);
    match (mode, compiled.status.success()) {
        (Mode::Fail, true) => return Err(format!("compiles, but must fail:\n{stderr}")),
        (Mode::Warn, false) => return Err(format!("does not compile:\n{stderr}")),
        _ => {}
    }
    let file = fixture.path.to_string_lossy();
    let mut out = String::new();
    for line in stderr.lines() {
        match json::parse(line) {
            Some(diagnostic) => reduce(&diagnostic, &file, &mut out),
            None => writeln!(out, "unparsed: {line}").unwrap(),
        }
    }
    Ok(out)
}

/// One diagnostic as lines: `LEVEL: MESSAGE --> LINE:COL-LINE:COL` for each primary span (no
/// location if it has none), then `  LEVEL: MESSAGE` for each child.
fn reduce(diagnostic: &json::Value, file: &str, out: &mut String) {
    if diagnostic.get("$message_type").and_then(json::Value::str) != Some("diagnostic") {
        return;
    }
    let level = field(diagnostic, "level", "?");
    let message = field(diagnostic, "message", "");
    // rustc's closing summaries say nothing about the fixture.
    if level == "failure-note"
        || message.starts_with("aborting due to")
        || (level == "warning" && message.ends_with(" emitted"))
    {
        return;
    }
    let spans = diagnostic
        .get("spans")
        .map(json::Value::items)
        .unwrap_or_default();
    let primary: Vec<_> = spans
        .iter()
        .filter(|s| s.get("is_primary") == Some(&json::Value::Bool(true)))
        .collect();
    if primary.is_empty() {
        writeln!(out, "{level}: {message}").unwrap();
    }
    for span in primary {
        writeln!(out, "{level}: {message} --> {}", location(span, file)).unwrap();
    }
    for child in diagnostic
        .get("children")
        .map(json::Value::items)
        .unwrap_or_default()
    {
        let level = field(child, "level", "?");
        let message = field(child, "message", "");
        // Continuation lines of a multi-line message stay inside this child.
        writeln!(out, "  {level}: {}", message.replace('\n', "\n    ")).unwrap();
    }
}

/// A span as `LINE:COL-LINE:COL`, its file in front when that is not the fixture.
fn location(span: &json::Value, file: &str) -> String {
    let number = |key| span.get(key).and_then(json::Value::num).unwrap_or(0);
    let span_file = field(span, "file_name", "?");
    let prefix = if span_file == file {
        String::new()
    } else {
        format!("{span_file}:")
    };
    format!(
        "{prefix}{}:{}-{}:{}",
        number("line_start"),
        number("column_start"),
        number("line_end"),
        number("column_end")
    )
}

/// The string at `key` of a JSON object, or `absent`.
fn field<'a>(value: &'a json::Value, key: &str, absent: &'a str) -> &'a str {
    value.get(key).and_then(json::Value::str).unwrap_or(absent)
}

/// A line diff (longest common subsequence): `-` expected only, `+` actual only.
fn diff(expected: &str, actual: &str) -> String {
    let a: Vec<&str> = expected.lines().collect();
    let b: Vec<&str> = actual.lines().collect();
    let mut lcs = vec![vec![0usize; b.len() + 1]; a.len() + 1];
    for i in (0..a.len()).rev() {
        for j in (0..b.len()).rev() {
            lcs[i][j] = if a[i] == b[j] {
                lcs[i + 1][j + 1] + 1
            } else {
                lcs[i + 1][j].max(lcs[i][j + 1])
            };
        }
    }
    let (mut i, mut j) = (0, 0);
    let mut out = String::from("--- expected\n+++ actual\n");
    while i < a.len() || j < b.len() {
        if i < a.len() && j < b.len() && a[i] == b[j] {
            writeln!(out, "  {}", a[i]).unwrap();
            (i, j) = (i + 1, j + 1);
        } else if i < a.len() && (j == b.len() || lcs[i + 1][j] >= lcs[i][j + 1]) {
            writeln!(out, "- {}", a[i]).unwrap();
            i += 1;
        } else {
            writeln!(out, "+ {}", b[j]).unwrap();
            j += 1;
        }
    }
    if expected.ends_with('\n') != actual.ends_with('\n') {
        out.push_str("(the final newline differs)\n");
    }
    out
}

#[path = "support/host.rs"]
mod host;
#[path = "support/json.rs"]
mod json;
#[path = "support/work.rs"]
mod work;
