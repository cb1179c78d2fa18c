//! Builds the C++ core: every `src/**/*.cc`, compiled as a few unity translation units (header
//! parsing dominates C++ build time, so each unit includes many sources) that run in parallel
//! when cargo grants more than one job, archived into a static library and linked into the
//! proc-macro, with the C++ runtime linked dynamically. The compiler is chosen the way C/C++
//! build helpers in the Rust ecosystem choose it, so `CXX`, `CXXFLAGS` and friends work as
//! users expect.
//!
//! The rerun directives are printed only once the build succeeded: cargo reruns a failed
//! build script anyway, and a failure then shows nothing but its one message.

use std::cell::RefCell;
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};

fn main() {
    let manifest_dir = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(cargo_var("OUT_DIR"));
    let target = cargo_var("TARGET");
    let build = Build {
        kind: if target == cargo_var("HOST") {
            "HOST"
        } else {
            "TARGET"
        },
        target,
        directives: RefCell::new(vec!["cargo:rerun-if-changed=build.rs".to_string()]),
    };
    let src_dir = manifest_dir.join("src");

    let sources = build.core_sources(&src_dir);
    let (cxx, cxx_args) = build.compiler();
    let mut flags = cxx_args.clone();
    flags.push("-std=c++20".into());
    flags.push("-fPIC".into());
    flags.push(format!("-I{}", src_dir.display()));
    let debug = cargo_var("DEBUG") == "true";
    // Clang's -Og is its -O1, which triples its compile time; it is the compiler of `c++` on
    // Apple and BSD targets.
    let clang = cxx.contains("clang")
        || cxx_args.iter().any(|a| a.contains("clang"))
        || build.target.contains("apple")
        || build.target.contains("bsd");
    flags.push(match cargo_var("OPT_LEVEL").as_str() {
        // Cargo builds a proc-macro at opt-level 0 without debug info in users' debug and
        // release builds alike, yet the core runs once per derive in every build of their
        // crate: g++'s -Og makes it run five times faster than -O0 does, for 7% more compile
        // time. With DEBUG, someone means to debug: -O0 then, as -Og -g costs 40% more.
        "0" if !debug && !clang => "-Og".to_string(),
        "s" | "z" => "-Os".to_string(),
        level => format!("-O{level}"),
    });
    if debug {
        flags.push("-g".into());
    }
    flags.push("-fvisibility=hidden".into());
    flags.extend(build.flags("CXXFLAGS"));

    // One unit per job cargo grants, at most three: each unit pays for the standard headers
    // again (0.3-0.7 s), so more units stop paying off, and on one job a single unit is
    // fastest. The units are contiguous runs of the sorted sources, balanced by size.
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|j| j.parse::<usize>().ok());
    let units = jobs.unwrap_or(1).clamp(1, 3).min(sources.len().max(1));
    let mut objects = Vec::new();
    let mut compiles = Vec::new();
    for (index, group) in split(&sources, units).iter().enumerate() {
        let mut unity = String::new();
        for source in group {
            let Some(path) = source.to_str() else {
                fail(&format!(
                    "quillmark: source path is not UTF-8: {}",
                    source.display()
                ));
            };
            let escaped = path.replace('\\', "\\\\").replace('"', "\\\"");
            unity.push_str(&format!("#include \"{escaped}\"\n"));
        }
        let unity_path = out_dir.join(format!("quillmark_unity_{index}.cc"));
        write_file(&unity_path, &unity);
        let object = out_dir.join(format!("quillmark_unity_{index}.o"));
        let mut compile = Command::new(&cxx);
        compile
            .args(&flags)
            .arg("-c")
            .arg(&unity_path)
            .arg("-o")
            .arg(&object)
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped());
        objects.push(object);
        compiles.push(compile.spawn());
    }
    // Waited for in order: a unit that fills its pipe meanwhile only pauses until its turn.
    let outcomes = compiles
        .into_iter()
        .map(|child| child.and_then(|c| c.wait_with_output()));
    for outcome in outcomes {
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

    let ar = build.tool("AR").filter(|v| !v.is_empty());
    let ar = ar.unwrap_or_else(|| "ar".to_string());
    let library = out_dir.join("libquillmark_core.a");
    let _ = fs::remove_file(&library);
    match Command::new(&ar)
        .arg("crs")
        .arg(&library)
        .args(&objects)
        .output()
    {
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
    let default_stdlib = if build.target.contains("apple") || build.target.contains("bsd") {
        "c++"
    } else {
        "stdc++"
    };
    let stdlib = build
        .tool("CXXSTDLIB")
        .unwrap_or_else(|| default_stdlib.to_string());

    for directive in build.directives.borrow().iter() {
        println!("{directive}");
    }
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=quillmark_core");
    if !stdlib.is_empty() {
        println!("cargo:rustc-link-lib=dylib={stdlib}");
    }
    // tests/ui.rs compiles its fixtures with the rustc that built the proc-macro.
    if let Ok(rustc) = env::var("RUSTC") {
        println!("cargo:rustc-env=QUILLMARK_RUSTC={rustc}");
    }
}

struct Build {
    target: String,
    /// "HOST" or "TARGET": a proc-macro is built for the host, so normally "HOST".
    kind: &'static str,
    directives: RefCell<Vec<String>>,
}

impl Build {
    fn watch(&self, what: &str, name: impl std::fmt::Display) {
        self.directives
            .borrow_mut()
            .push(format!("cargo:rerun-if-{what}={name}"));
    }

    /// Every `.cc` under `src/`, sorted; watches each `.cc` and `.h`, and each subdirectory
    /// as a whole (they hold only C++), so that a file added there is picked up.
    fn core_sources(&self, src_dir: &Path) -> Vec<PathBuf> {
        let mut sources = Vec::new();
        let mut pending = vec![src_dir.to_path_buf()];
        while let Some(dir) = pending.pop() {
            let read_error = |e: std::io::Error| -> ! {
                fail(&format!("quillmark: cannot read {}: {e}", dir.display()))
            };
            let entries = fs::read_dir(&dir).unwrap_or_else(|e| read_error(e));
            for entry in entries {
                let path = entry.unwrap_or_else(|e| read_error(e)).path();
                if path.is_dir() {
                    self.watch("changed", path.display());
                    pending.push(path);
                    continue;
                }
                match path.extension().and_then(|e| e.to_str()) {
                    Some("cc") => {
                        self.watch("changed", path.display());
                        sources.push(path);
                    }
                    Some("h") => self.watch("changed", path.display()),
                    _ => {}
                }
            }
        }
        sources.sort();
        sources
    }

    /// Lookup order of the ecosystem's C/C++ build helpers: `NAME_<target>`,
    /// `NAME_<target_with_underscores>`, `HOST_NAME` (or `TARGET_NAME`), `NAME`.
    fn names(&self, name: &str) -> [String; 4] {
        [
            format!("{name}_{}", self.target),
            format!("{name}_{}", self.target.replace('-', "_")),
            format!("{}_{name}", self.kind),
            name.to_string(),
        ]
    }

    /// A variable the user may set; the build reruns when it changes.
    fn var(&self, name: &str) -> Option<String> {
        self.watch("env-changed", name);
        env::var(name).ok().map(|v| v.trim().to_string())
    }

    /// The most specific of the variables that is set, possibly to an empty value.
    fn tool(&self, name: &str) -> Option<String> {
        self.names(name).iter().find_map(|n| self.var(n))
    }

    /// Flags from every level, general first so that the more specific ones win.
    fn flags(&self, name: &str) -> Vec<String> {
        let names = self.names(name);
        let values = names
            .iter()
            .rev()
            .filter_map(|n| self.var(n))
            .collect::<Vec<_>>();
        values
            .iter()
            .flat_map(|v| v.split_whitespace())
            .map(str::to_string)
            .collect()
    }

    /// The compiler and the arguments that come with it (`CXX="ccache g++"`).
    fn compiler(&self) -> (String, Vec<String>) {
        let value = self.tool("CXX").unwrap_or_default();
        let mut words = value.split_whitespace().map(str::to_string);
        match words.next() {
            Some(program) => (program, words.collect()),
            None => ("c++".to_string(), Vec::new()),
        }
    }
}

/// `sources` as `units` contiguous runs of about equal size in bytes (compile time follows it).
fn split(sources: &[PathBuf], units: usize) -> Vec<Vec<PathBuf>> {
    let sizes: Vec<u64> = sources
        .iter()
        .map(|s| fs::metadata(s).map(|m| m.len()).unwrap_or(0))
        .collect();
    let total: u64 = sizes.iter().sum();
    let mut groups = vec![Vec::new()];
    let mut done = 0u64;
    for (source, size) in sources.iter().zip(sizes) {
        groups.last_mut().unwrap().push(source.clone());
        done += size;
        let closed = groups.len() as u64;
        if groups.len() < units && done * units as u64 >= total * closed {
            groups.push(Vec::new());
        }
    }
    groups.retain(|g| !g.is_empty());
    groups
}

fn cargo_var(name: &str) -> String {
    env::var(name).unwrap_or_else(|_| fail(&format!("quillmark: cargo did not set {name}")))
}

/// Compiles a two-line C++20 file; returns the compiler's first complaint when that fails.
fn cxx20_unsupported(cxx: &str, cxx_args: &[String], out_dir: &Path) -> Option<String> {
    let probe = out_dir.join("quillmark_cxx20_probe.cc");
    write_file(
        &probe,
        "#include <compare>\n\
         struct QmProbe { int v; auto operator<=>(const QmProbe&) const = default; };\n",
    );
    let mut command = Command::new(cxx);
    command
        .args(cxx_args)
        .arg("-std=c++20")
        .arg("-fsyntax-only")
        .arg(&probe);
    match command.output() {
        Err(e) => Some(e.to_string()),
        Ok(out) if out.status.success() => None,
        Ok(out) => {
            let stderr = String::from_utf8_lossy(&out.stderr);
            let mut lines = stderr.lines();
            let first = lines
                .clone()
                .find(|l| l.contains("error"))
                .or_else(|| lines.next());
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

fn write_file(path: &Path, contents: &str) {
    if fs::read_to_string(path).ok().as_deref() != Some(contents) {
        fs::write(path, contents)
            .unwrap_or_else(|e| fail(&format!("quillmark: cannot write {}: {e}", path.display())));
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}
