//! Builds the C++ core: every `src/**/*.cc`, compiled as a few unity translation units (header
//! parsing dominates C++ build time, so each unit includes many sources) that run in parallel
//! when cargo grants more than one job, archived into a static library and linked into the
//! proc-macro, with the C++ runtime linked dynamically. The compiler is chosen the way C/C++
//! build helpers in the Rust ecosystem choose it, so `CXX`, `CXXFLAGS` and friends work as
//! users expect.
//!
//! This script sits on the critical path of every cold build of a crate that uses the derive,
//! and cargo compiles it without optimisation: it is written with few generic calls, closures
//! and iterator chains, which are what rustc spends its time instantiating.
//!
//! The rerun directives are printed only once the build succeeded: cargo reruns a failed
//! build script anyway, and a failure then shows nothing but its one message.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

fn main() {
    let manifest_dir = cargo_var("CARGO_MANIFEST_DIR");
    let out_dir = cargo_var("OUT_DIR");
    let target = cargo_var("TARGET");
    let kind = if target == cargo_var("HOST") { "HOST" } else { "TARGET" };
    let mut build = Build {
        target,
        kind,
        directives: String::from("cargo:rerun-if-changed=build.rs\n"),
    };
    let src_dir = format!("{manifest_dir}/src");
    let sources = build.core_sources(&src_dir);

    // The compiler and the arguments that come with it (`CXX="ccache g++"`).
    let cxx_value = build.tool("CXX").unwrap_or_default();
    let mut cxx_args = words(&cxx_value);
    let cxx = if cxx_args.is_empty() { "c++".to_string() } else { cxx_args.remove(0) };

    let mut flags = cxx_args.clone();
    flags.push("-std=c++20".to_string());
    flags.push("-fPIC".to_string());
    flags.push(format!("-I{src_dir}"));
    let debug = cargo_var("DEBUG") == "true";
    // Clang's -Og is its -O1, which triples its compile time; it is the compiler of `c++` on
    // Apple and BSD targets.
    let mut clang = cxx.contains("clang")
        || build.target.contains("apple")
        || build.target.contains("bsd");
    for arg in &cxx_args {
        clang |= arg.contains("clang");
    }
    let opt_level = cargo_var("OPT_LEVEL");
    flags.push(match opt_level.as_str() {
        // Cargo builds a proc-macro at opt-level 0 without debug info in users' debug and
        // release builds alike, yet the core runs once per derive in every build of their
        // crate: g++'s -Og makes it run five times faster than -O0 does, for 7% more compile
        // time. With DEBUG, someone means to debug: -O0 then, as -Og -g costs 40% more.
        "0" if !debug && !clang => "-Og".to_string(),
        "s" | "z" => "-Os".to_string(),
        level => format!("-O{level}"),
    });
    if debug {
        flags.push("-g".to_string());
    }
    flags.push("-fvisibility=hidden".to_string());
    // Flags from every level, general first so that the more specific ones win.
    let names = build.names("CXXFLAGS");
    for name in names.iter().rev() {
        if let Some(value) = build.var(name) {
            flags.append(&mut words(&value));
        }
    }

    // One unit per job cargo grants, at most four: each unit parses the core's headers again,
    // so more units stop paying off (measured: on 2 cores 2 units are fastest, on 15 cores 4
    // units; 5 or 6 gain nothing), and on one job a single unit is fastest. The units are
    // contiguous runs of the sorted sources, balanced by size.
    let jobs = match env::var("NUM_JOBS") {
        Ok(j) => j.parse::<usize>().unwrap_or(1),
        Err(_) => 1,
    };
    let units = jobs.clamp(1, 4).min(sources.len().max(1));
    let groups = split(&sources, units);
    let mut objects: Vec<String> = Vec::new();
    let mut children: Vec<Result<Child, std::io::Error>> = Vec::new();
    for (index, group) in groups.iter().enumerate() {
        let mut unity = String::new();
        for source in group {
            unity.push_str("#include \"");
            for c in source.chars() {
                if c == '\\' || c == '"' {
                    unity.push('\\');
                }
                unity.push(c);
            }
            unity.push_str("\"\n");
        }
        let unity_path = format!("{out_dir}/quillmark_unity_{index}.cc");
        write_file(&unity_path, &unity);
        let object = format!("{out_dir}/quillmark_unity_{index}.o");
        let mut compile = Command::new(&cxx);
        for flag in &flags {
            compile.arg(flag);
        }
        compile.arg("-c").arg(&unity_path).arg("-o").arg(&object);
        compile.stdin(Stdio::null()).stdout(Stdio::piped()).stderr(Stdio::piped());
        objects.push(object);
        children.push(compile.spawn());
    }
    // Waited for in order: a unit that fills its pipe meanwhile only pauses until its turn.
    for child in children {
        let outcome = match child {
            Ok(child) => child.wait_with_output(),
            Err(e) => Err(e),
        };
        match outcome {
            Err(e) => fail(&format!(
                "quillmark: could not start the C++ compiler `{cxx}` ({e}). quillmark's core \
                 needs a C++20 compiler, g++ 10+ or clang++ 12+: install one (`apt-get install \
                 g++`) or choose it with CXX (`CXX=clang++`)."
            )),
            Ok(out) if !out.status.success() => {
                // Only now ask whether the compiler knows C++20 at all, which keeps the common
                // path to a single compiler run per unit.
                if let Some(why) = cxx20_unsupported(&cxx, &cxx_args, &out_dir) {
                    fail(&format!(
                        "quillmark: `{cxx}` cannot compile C++20 ({why}). quillmark's core needs \
                         g++ 10+ or clang++ 12+: install one (`apt-get install g++`) or choose it \
                         with CXX (`CXX=clang++`)."
                    ));
                }
                show_output(&out);
                fail("quillmark: the C++ core failed to compile (compiler output above)");
            }
            Ok(_) => {}
        }
    }

    let ar = match build.tool("AR") {
        Some(v) if !v.is_empty() => v,
        _ => "ar".to_string(),
    };
    let library = format!("{out_dir}/libquillmark_core.a");
    let _ = fs::remove_file(&library);
    let mut archive = Command::new(&ar);
    archive.arg("crs").arg(&library);
    for object in &objects {
        archive.arg(object);
    }
    match archive.output() {
        Err(e) => fail(&format!(
            "quillmark: could not start the archiver `{ar}` ({e}): install binutils \
             (`apt-get install binutils`) or set AR"
        )),
        Ok(out) if !out.status.success() => {
            show_output(&out);
            fail(&format!("quillmark: `{ar}` failed to archive the C++ core"));
        }
        Ok(_) => {}
    }

    // A set but empty CXXSTDLIB links no C++ runtime (the toolchain brings its own).
    let stdlib = match build.tool("CXXSTDLIB") {
        Some(v) => v,
        None if build.target.contains("apple") || build.target.contains("bsd") => {
            "c++".to_string()
        }
        None => "stdc++".to_string(),
    };

    let mut out = build.directives;
    out.push_str("cargo:rustc-link-search=native=");
    out.push_str(&out_dir);
    out.push_str("\ncargo:rustc-link-lib=static=quillmark_core\n");
    if !stdlib.is_empty() {
        out.push_str("cargo:rustc-link-lib=dylib=");
        out.push_str(&stdlib);
        out.push('\n');
    }
    // tests/ui.rs compiles its fixtures with the rustc that built the proc-macro.
    if let Ok(rustc) = env::var("RUSTC") {
        out.push_str("cargo:rustc-env=QUILLMARK_RUSTC=");
        out.push_str(&rustc);
        out.push('\n');
    }
    print!("{out}");
}

struct Build {
    target: String,
    /// "HOST" or "TARGET": a proc-macro is built for the host, so normally "HOST".
    kind: &'static str,
    /// The rerun directives, printed once the build succeeded.
    directives: String,
}

impl Build {
    fn watch(&mut self, what: &str, name: &str) {
        self.directives.push_str("cargo:rerun-if-");
        self.directives.push_str(what);
        self.directives.push('=');
        self.directives.push_str(name);
        self.directives.push('\n');
    }

    /// Every `.cc` under `src/`, sorted; watches each `.cc` and `.h`, and each subdirectory
    /// as a whole (they hold only C++), so that a file added there is picked up.
    fn core_sources(&mut self, src_dir: &str) -> Vec<String> {
        let mut sources = Vec::new();
        let mut pending = vec![PathBuf::from(src_dir)];
        while let Some(dir) = pending.pop() {
            let entries = match fs::read_dir(&dir) {
                Ok(entries) => entries,
                Err(e) => fail(&format!("quillmark: cannot read {}: {e}", dir.display())),
            };
            for entry in entries {
                let path = match entry {
                    Ok(entry) => entry.path(),
                    Err(e) => fail(&format!("quillmark: cannot read {}: {e}", dir.display())),
                };
                let is_dir = path.is_dir();
                let extension = path.extension();
                let is_cc = !is_dir && extension == Some("cc".as_ref());
                if !is_dir && !is_cc && extension != Some("h".as_ref()) {
                    continue;
                }
                let Some(name) = path.to_str() else {
                    fail(&format!("quillmark: source path is not UTF-8: {}", path.display()));
                };
                let name = name.to_string();
                self.watch("changed", &name);
                if is_dir {
                    pending.push(path);
                } else if is_cc {
                    sources.push(name);
                }
            }
        }
        // An insertion sort: a handful of names, and the standard sorts are large generic code
        // that this script would otherwise compile on every cold build.
        for i in 1..sources.len() {
            let mut j = i;
            while j > 0 && sources[j - 1] > sources[j] {
                sources.swap(j - 1, j);
                j -= 1;
            }
        }
        sources
    }

    /// Lookup order of the ecosystem's C/C++ build helpers: `NAME_<target>`,
    /// `NAME_<target_with_underscores>`, `HOST_NAME` (or `TARGET_NAME`), `NAME`.
    fn names(&self, name: &str) -> [String; 4] {
        [
            format!("{name}_{}", self.target),
            format!("{name}_{}", underscored(&self.target)),
            format!("{}_{name}", self.kind),
            name.to_string(),
        ]
    }

    /// A variable the user may set; the build reruns when it changes.
    fn var(&mut self, name: &str) -> Option<String> {
        self.watch("env-changed", name);
        match env::var(name) {
            Ok(v) => Some(v.trim().to_string()),
            Err(_) => None,
        }
    }

    /// The most specific of the variables that is set, possibly to an empty value.
    fn tool(&mut self, name: &str) -> Option<String> {
        for name in &self.names(name) {
            if let Some(value) = self.var(name) {
                return Some(value);
            }
        }
        None
    }
}

/// The words of a variable's value, split at ASCII whitespace.
fn words(value: &str) -> Vec<String> {
    let mut out = Vec::new();
    let mut word = String::new();
    for c in value.chars() {
        if c.is_ascii_whitespace() {
            if !word.is_empty() {
                out.push(std::mem::take(&mut word));
            }
        } else {
            word.push(c);
        }
    }
    if !word.is_empty() {
        out.push(word);
    }
    out
}

/// `sources` as `units` contiguous runs of about equal size in bytes (compile time follows it).
fn split(sources: &[String], units: usize) -> Vec<Vec<String>> {
    let mut sizes = Vec::with_capacity(sources.len());
    let mut total = 0u64;
    for source in sources {
        let size = match fs::metadata(source) {
            Ok(m) => m.len(),
            Err(_) => 0,
        };
        sizes.push(size);
        total += size;
    }
    let mut groups: Vec<Vec<String>> = vec![Vec::new()];
    let mut done = 0u64;
    for (index, source) in sources.iter().enumerate() {
        let last = groups.len() - 1;
        groups[last].push(source.clone());
        done += sizes[index];
        let closed = groups.len() as u64;
        if groups.len() < units && done * units as u64 >= total * closed {
            groups.push(Vec::new());
        }
    }
    if groups[groups.len() - 1].is_empty() {
        groups.pop();
    }
    groups
}

fn cargo_var(name: &str) -> String {
    match env::var(name) {
        Ok(v) => v,
        Err(_) => fail(&format!("quillmark: cargo did not set {name}")),
    }
}

/// Compiles a two-line C++20 file; returns the compiler's first complaint when that fails.
fn cxx20_unsupported(cxx: &str, cxx_args: &[String], out_dir: &str) -> Option<String> {
    let probe = format!("{out_dir}/quillmark_cxx20_probe.cc");
    write_file(
        &probe,
        "#include <compare>\n\
         struct QmProbe { int v; auto operator<=>(const QmProbe&) const = default; };\n",
    );
    let mut command = Command::new(cxx);
    for arg in cxx_args {
        command.arg(arg);
    }
    command.arg("-std=c++20").arg("-fsyntax-only").arg(&probe);
    match command.output() {
        Err(e) => Some(e.to_string()),
        Ok(out) if out.status.success() => None,
        Ok(out) => {
            let stderr = String::from_utf8_lossy(&out.stderr);
            let mut first = None;
            for line in stderr.lines() {
                if first.is_none() {
                    first = Some(line);
                }
                if line.contains("error") {
                    first = Some(line);
                    break;
                }
            }
            Some(first.unwrap_or("no diagnostic").trim().to_string())
        }
    }
}

fn show_output(out: &Output) {
    eprint!(
        "{}{}",
        String::from_utf8_lossy(&out.stdout),
        String::from_utf8_lossy(&out.stderr)
    );
}

fn write_file(path: &str, contents: &str) {
    if let Ok(old) = fs::read_to_string(path) {
        if old == contents {
            return;
        }
    }
    if let Err(e) = fs::write(Path::new(path), contents) {
        fail(&format!("quillmark: cannot write {path}: {e}"));
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}

fn underscored(target: &str) -> String {
    let mut out = String::with_capacity(target.len());
    for c in target.chars() {
        out.push(if c == '-' { '_' } else { c });
    }
    out
}
