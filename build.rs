//! Builds the C++ core: every `src/**/*.cc`, compiled as one translation unit (header parsing
//! dominates C++ build time), archived into a static library and linked into the proc-macro,
//! with the C++ runtime linked dynamically. The compiler is chosen the way C/C++ build helpers
//! in the Rust ecosystem choose it, so `CXX`, `CXXFLAGS` and friends work as users expect.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

fn main() {
    let manifest_dir = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(cargo_var("OUT_DIR"));
    let target = cargo_var("TARGET");
    let host = cargo_var("HOST");
    let src_dir = manifest_dir.join("src");

    println!("cargo:rerun-if-changed=build.rs");
    let sources = core_sources(&src_dir);

    let mut unity = String::new();
    for source in &sources {
        let path = source.to_str().unwrap_or_else(|| {
            fail(&format!(
                "quillmark: source path is not UTF-8: {}",
                source.display()
            ))
        });
        let escaped = path.replace('\\', "\\\\").replace('"', "\\\"");
        unity.push_str(&format!("#include \"{escaped}\"\n"));
    }
    let unity_path = out_dir.join("quillmark_unity.cc");
    write_file(&unity_path, &unity);

    let vars = Vars {
        target: &target,
        host: &host,
    };
    let (cxx, cxx_args) = vars.compiler();
    let mut flags = cxx_args.clone();
    flags.push("-std=c++20".into());
    flags.push("-fPIC".into());
    flags.push(format!("-I{}", src_dir.display()));
    flags.push(match cargo_var("OPT_LEVEL").as_str() {
        "s" | "z" => "-Os".to_string(),
        level => format!("-O{level}"),
    });
    if cargo_var("DEBUG") == "true" {
        flags.push("-g".into());
    }
    flags.push("-fvisibility=hidden".into());
    flags.extend(vars.flags("CXXFLAGS"));

    let object = out_dir.join("quillmark_unity.o");
    let compiled = Command::new(&cxx)
        .args(&flags)
        .arg("-c")
        .arg(&unity_path)
        .arg("-o")
        .arg(&object)
        .output();
    match compiled {
        Err(e) => fail(&missing_compiler(&cxx, &e.to_string())),
        Ok(out) if !out.status.success() => {
            // Only now check whether the compiler knows C++20 at all, to keep the common
            // path to a single compiler run.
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

    let ar = vars
        .tool("AR")
        .filter(|v| !v.is_empty())
        .unwrap_or_else(|| "ar".to_string());
    let library = out_dir.join("libquillmark_core.a");
    let _ = fs::remove_file(&library);
    match Command::new(&ar)
        .arg("crs")
        .arg(&library)
        .arg(&object)
        .output()
    {
        Err(e) => fail(&format!(
            "quillmark: could not run the archiver `{ar}` ({e}): install binutils \
             (`apt-get install binutils`) or set AR"
        )),
        Ok(out) if !out.status.success() => {
            show_output(&out);
            fail(&format!("quillmark: `{ar}` failed to archive the C++ core"));
        }
        Ok(_) => {}
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=quillmark_core");
    let default_stdlib = if target.contains("apple") || target.contains("bsd") {
        "c++"
    } else {
        "stdc++"
    };
    // Set but empty means "link no C++ runtime" (the toolchain links one itself).
    let stdlib = vars
        .tool("CXXSTDLIB")
        .unwrap_or_else(|| default_stdlib.to_string());
    if !stdlib.is_empty() {
        println!("cargo:rustc-link-lib=dylib={stdlib}");
    }
    // The compile-fail runner (tests/ui.rs) compiles fixtures with the same rustc.
    if let Ok(rustc) = env::var("RUSTC") {
        println!("cargo:rustc-env=QUILLMARK_RUSTC={rustc}");
    }
}

/// Every `.cc` under `src/`, sorted; prints rerun-if-changed for each `.cc` and `.h`. The C++
/// subdirectories are watched as a whole too, so a file added there is picked up.
fn core_sources(src_dir: &Path) -> Vec<PathBuf> {
    let mut sources = Vec::new();
    let mut pending = vec![src_dir.to_path_buf()];
    while let Some(dir) = pending.pop() {
        let entries = fs::read_dir(&dir)
            .unwrap_or_else(|e| fail(&format!("quillmark: cannot read {}: {e}", dir.display())));
        for entry in entries {
            let path = entry
                .unwrap_or_else(|e| fail(&format!("quillmark: cannot read {}: {e}", dir.display())))
                .path();
            if path.is_dir() {
                println!("cargo:rerun-if-changed={}", path.display());
                pending.push(path);
                continue;
            }
            match path.extension().and_then(|e| e.to_str()) {
                Some("cc") => {
                    println!("cargo:rerun-if-changed={}", path.display());
                    sources.push(path);
                }
                Some("h") => println!("cargo:rerun-if-changed={}", path.display()),
                _ => {}
            }
        }
    }
    sources.sort();
    sources
}

/// Environment lookups in the order the ecosystem's C/C++ build helpers use: `NAME_<target>`,
/// `NAME_<target_with_underscores>`, `HOST_NAME` or `TARGET_NAME`, then `NAME`. A proc-macro
/// is built for the host, so its build script sees TARGET == HOST and `HOST_` applies.
struct Vars<'a> {
    target: &'a str,
    host: &'a str,
}

impl Vars<'_> {
    fn names(&self, name: &str) -> [String; 4] {
        let kind = if self.target == self.host {
            "HOST"
        } else {
            "TARGET"
        };
        [
            format!("{name}_{}", self.target),
            format!("{name}_{}", self.target.replace('-', "_")),
            format!("{kind}_{name}"),
            name.to_string(),
        ]
    }

    /// The most specific of the variables that is set (possibly to an empty value).
    fn tool(&self, name: &str) -> Option<String> {
        self.names(name).iter().find_map(|n| user_var(n))
    }

    /// Flags from every level, general first so that the more specific ones win.
    fn flags(&self, name: &str) -> Vec<String> {
        let mut flags = Vec::new();
        for n in self.names(name).iter().rev() {
            if let Some(value) = user_var(n) {
                flags.extend(value.split_whitespace().map(str::to_string));
            }
        }
        flags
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

fn cargo_var(name: &str) -> String {
    env::var(name).unwrap_or_else(|_| fail(&format!("quillmark: cargo did not set {name}")))
}

/// A variable the user may set; the build reruns when it changes.
fn user_var(name: &str) -> Option<String> {
    println!("cargo:rerun-if-env-changed={name}");
    env::var(name).ok().map(|v| v.trim().to_string())
}

fn missing_compiler(cxx: &str, error: &str) -> String {
    format!(
        "quillmark: could not start the C++ compiler `{cxx}` ({error}). quillmark's core needs \
         a C++20 compiler, g++ 10+ or clang++ 12+: install one (`apt-get install g++`) or \
         choose it with CXX (`CXX=clang++`)."
    )
}

/// Compiles a two-line C++20 file; returns the compiler's first complaint when it fails.
fn cxx20_unsupported(cxx: &str, cxx_args: &[String], out_dir: &Path) -> Option<String> {
    let probe = out_dir.join("quillmark_cxx20_probe.cc");
    write_file(
        &probe,
        "#include <compare>\nstruct QmProbe { int v; auto operator<=>(const QmProbe&) const = default; };\n",
    );
    match Command::new(cxx)
        .args(cxx_args)
        .arg("-std=c++20")
        .arg("-fsyntax-only")
        .arg(&probe)
        .output()
    {
        Err(e) => Some(e.to_string()),
        Ok(out) if out.status.success() => None,
        Ok(out) => {
            let stderr = String::from_utf8_lossy(&out.stderr);
            let first = stderr
                .lines()
                .find(|l| l.contains("error"))
                .or_else(|| stderr.lines().next());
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
