//! Builds the C++ core: every `src/**/*.cc`, compiled as a few unity translation units (header
//! parsing dominates C++ build time, so each unit includes many sources) that run in parallel
//! when cargo grants more than one job, archived into a static library and linked into the
//! proc-macro, with the C++ runtime linked dynamically.
//!
//! The build plan (compiler, flags, archiver, C++ runtime) follows the conventions of the Rust
//! ecosystem's C/C++ build helpers, so `CXX`, `CXXFLAGS`, `AR`, `CXXSTDLIB` (each also as
//! `NAME_<target>`, `NAME_<target_with_underscores>` and `HOST_NAME`/`TARGET_NAME`) and
//! `RUSTC_WRAPPER=sccache` work as users expect, on GCC-style compilers (g++, clang++, MinGW)
//! and on MSVC (cl.exe, lib.exe). `plan` is a pure function of the target and the variables,
//! so tests/build_plan.rs checks it for every host without running a compiler.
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
    let src_dir = format!("{manifest_dir}/src");
    let mut vars = ProcessVars::default();
    let target = Target {
        triple: cargo_var("TARGET"),
        host: cargo_var("HOST"),
        opt_level: cargo_var("OPT_LEVEL"),
        debug: debug_info(&cargo_var("DEBUG")),
        crt_static: env::var("CARGO_CFG_TARGET_FEATURE")
            .map(|features| features.split(',').any(|f| f == "crt-static"))
            .unwrap_or(false),
    };
    let plan = match plan(&target, &src_dir, &mut vars) {
        Ok(plan) => plan,
        Err(message) => fail(&message),
    };
    let files = core_files(&src_dir);
    let units = unit_count(env::var("NUM_JOBS").ok().as_deref(), files.sources.len());
    let library = format!("{out_dir}/{}", plan.library);
    let stamp = build_stamp(&plan, &files, units);
    let stamp_path = format!("{out_dir}/quillmark_core.stamp");
    let up_to_date = Path::new(&library).exists()
        && fs::read_to_string(&stamp_path).map_or(false, |old| old == stamp);
    if !up_to_date {
        let objects = compile_units(&plan, &split(&files.sources, units), &out_dir);
        archive(&plan, &library, &objects);
        write_file(&stamp_path, &stamp);
    }
    print!("{}", directives(&plan, &out_dir, &vars.watched));
}

// --- the build plan -----------------------------------------------------------------------

/// What the plan is made for: the target (for a proc-macro, the host) and cargo's profile.
pub struct Target {
    pub triple: String,
    pub host: String,
    pub opt_level: String,
    pub debug: bool,
    pub crt_static: bool,
}

impl Target {
    fn is(&self, part: &str) -> bool {
        self.triple.contains(part)
    }
    fn msvc(&self) -> bool {
        self.is("-msvc")
    }
    fn windows(&self) -> bool {
        self.is("-windows")
    }
    /// Where `c++` is clang and the C++ runtime is libc++.
    fn clang_by_default(&self) -> bool {
        self.is("-apple-") || self.is("-freebsd") || self.is("-openbsd")
    }
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Family {
    /// g++ and every compiler that takes its flags (MinGW's g++ too).
    Gnu,
    Clang,
    /// cl.exe and clang-cl.
    Msvc,
}

/// How the core is compiled, archived and linked.
#[derive(Debug)]
pub struct Plan {
    /// The compiler command: a cache wrapper if any, the compiler, the words after it in `CXX`.
    pub compiler: Vec<String>,
    pub family: Family,
    /// Every flag of every unit's compile, before the unit's own input and output.
    pub flags: Vec<String>,
    /// The archiver command, and the file name of the library it writes.
    pub archiver: Vec<String>,
    pub library: String,
    pub object_suffix: &'static str,
    /// The C++ runtime library, linked dynamically; none when the toolchain links its own.
    pub runtime: Option<String>,
}

/// The variables a plan reads. The build script's own reads them from the process and
/// tells cargo to rerun when one of them changes.
pub trait Vars {
    fn get(&mut self, name: &str) -> Option<String>;
}

#[derive(Default)]
struct ProcessVars {
    watched: Vec<String>,
}

impl Vars for ProcessVars {
    fn get(&mut self, name: &str) -> Option<String> {
        self.watched.push(name.to_string());
        env::var(name).ok().map(|v| v.trim().to_string())
    }
}

/// Compiler caches that `RUSTC_WRAPPER` may name and that also take C++ compiles, and the
/// wrappers that a `CXX` value may already start with.
const RUSTC_WRAPPER_CACHES: [&str; 3] = ["sccache", "cachepot", "buildcache"];
const CXX_WRAPPERS: [&str; 6] = ["ccache", "sccache", "cachepot", "buildcache", "distcc", "icecc"];

pub fn plan(target: &Target, src_dir: &str, vars: &mut dyn Vars) -> Result<Plan, String> {
    let mut compiler: Vec<String> = words(&tool(target, vars, "CXX").unwrap_or_default());
    if compiler.is_empty() {
        compiler.push(default_compiler(target));
    }
    let wrapped = CXX_WRAPPERS.contains(&file_stem(&compiler[0]).as_str());
    let compiler_name = if wrapped && compiler.len() > 1 { &compiler[1] } else { &compiler[0] };
    let family = family(target, compiler_name);
    let compiler_name = compiler_name.clone();
    if !wrapped {
        if let Some(wrapper) = vars.get("RUSTC_WRAPPER") {
            if RUSTC_WRAPPER_CACHES.contains(&file_stem(&wrapper).as_str()) {
                compiler.insert(0, wrapper);
            }
        }
    }

    let mut flags = match family {
        Family::Msvc => msvc_flags(target, src_dir),
        Family::Gnu | Family::Clang => gnu_flags(target, family, src_dir),
    };
    // Flags from every level, general first so that the more specific ones win.
    for name in names(target, "CXXFLAGS").iter().rev() {
        if let Some(value) = vars.get(name) {
            flags.extend(words(&value));
        }
    }

    if family != Family::Msvc && lto_enabled(&flags) {
        match family {
            // GCC's LTO objects hold only its IR, which neither `ar` nor the linker rustc runs
            // (rust-lld, or ld without GCC's plugin) can read: the proc-macro would lack the
            // core. Fat objects carry machine code beside the IR.
            Family::Gnu => flags.push("-ffat-lto-objects".to_string()),
            // Clang's are LLVM bitcode, which only the system linker on macOS reads.
            _ if !target.is("-apple-") => {
                return Err(format!(
                    "quillmark: CXXFLAGS turns on -flto for clang, whose objects are LLVM \
                     bitcode that the linker rustc runs cannot link into the proc-macro. Build \
                     quillmark without it: set CXXFLAGS_{} without -flto, or add -fno-lto there.",
                    target.triple.replace('-', "_")
                ));
            }
            _ => {}
        }
    }
    let archiver = match tool(target, vars, "AR") {
        Some(value) if !value.is_empty() => words(&value),
        _ => vec![default_archiver(target, family, &compiler_name)],
    };
    let runtime = match tool(target, vars, "CXXSTDLIB") {
        // Set but empty: the toolchain links its own runtime.
        Some(value) => Some(value).filter(|v| !v.is_empty()),
        None => default_runtime(target, family, &flags),
    };
    let msvc = family == Family::Msvc;
    Ok(Plan {
        compiler,
        family,
        flags,
        archiver,
        library: if msvc { "quillmark_core.lib" } else { "libquillmark_core.a" }.to_string(),
        object_suffix: if msvc { "obj" } else { "o" },
        runtime,
    })
}

/// Lookup order of the ecosystem's C/C++ build helpers: `NAME_<target>`,
/// `NAME_<target_with_underscores>`, `HOST_NAME` (or `TARGET_NAME`), `NAME`.
fn names(target: &Target, name: &str) -> [String; 4] {
    let kind = if target.triple == target.host { "HOST" } else { "TARGET" };
    [
        format!("{name}_{}", target.triple),
        format!("{name}_{}", target.triple.replace('-', "_")),
        format!("{kind}_{name}"),
        name.to_string(),
    ]
}

/// The most specific of the variables that is set, possibly to an empty value.
fn tool(target: &Target, vars: &mut dyn Vars, name: &str) -> Option<String> {
    names(target, name).iter().find_map(|name| vars.get(name))
}

/// The tool prefix of a cross toolchain (`aarch64-linux-gnu-g++`), for a target that is not
/// the host; none for native builds (a proc-macro is always built for the host).
fn cross_prefix(target: &Target) -> Option<String> {
    if target.triple == target.host || target.msvc() || target.clang_by_default() {
        return None;
    }
    let arch = target.triple.split('-').next().unwrap_or("");
    if target.windows() {
        return Some(format!("{arch}-w64-mingw32-"));
    }
    let parts: Vec<&str> = target.triple.split('-').collect();
    match parts.as_slice() {
        [arch, _, os, env] if *os == "linux" => Some(format!("{arch}-{os}-{env}-")),
        _ => None,
    }
}

fn default_compiler(target: &Target) -> String {
    if target.msvc() {
        return "cl.exe".to_string();
    }
    match cross_prefix(target) {
        Some(prefix) => format!("{prefix}g++"),
        None => "c++".to_string(),
    }
}

fn family(target: &Target, compiler: &str) -> Family {
    let stem = file_stem(compiler).to_ascii_lowercase();
    if stem == "cl" || stem == "clang-cl" {
        Family::Msvc
    } else if stem.contains("clang") || (target.clang_by_default() && stem == "c++") {
        Family::Clang
    } else {
        Family::Gnu
    }
}

fn gnu_flags(target: &Target, family: Family, src_dir: &str) -> Vec<String> {
    let mut flags = vec!["-std=c++20".to_string()];
    if !target.windows() {
        flags.push("-fPIC".to_string());
    }
    flags.push(format!("-I{src_dir}"));
    flags.push(
        match target.opt_level.as_str() {
            // Cargo builds a proc-macro at opt-level 0 without debug info in users' debug and
            // release builds alike, yet the core runs once per derive in every build of their
            // crate: g++'s -Og makes it run five times faster than -O0 does, for 7% more
            // compile time. Clang's -Og is its -O1, which triples its compile time. With
            // DEBUG, someone means to debug: -O0 then, as -Og -g costs 40% more.
            "0" if !target.debug && family == Family::Gnu => "-Og".to_string(),
            "s" | "z" => "-Os".to_string(),
            level => format!("-O{level}"),
        },
    );
    if target.debug {
        flags.push("-g".to_string());
    }
    if !target.windows() {
        flags.push("-fvisibility=hidden".to_string());
    }
    flags
}

fn msvc_flags(target: &Target, src_dir: &str) -> Vec<String> {
    let mut flags: Vec<String> = [
        "/nologo",
        "/std:c++20",
        "/EHsc",
        "/utf-8",
        "/permissive-",
        "/Zc:__cplusplus",
        // The runtime that rustc links: the DLL one unless the target statically links it.
        if target.crt_static { "/MT" } else { "/MD" },
    ]
    .iter()
    .map(|s| s.to_string())
    .collect();
    flags.push(format!("/I{src_dir}"));
    flags.push(
        match target.opt_level.as_str() {
            "0" => "/Od",
            "s" | "z" => "/O1",
            _ => "/O2",
        }
        .to_string(),
    );
    if target.debug {
        flags.push("/Z7".to_string());
    }
    flags
}

/// Whether the flags leave link-time optimisation on (the last of `-flto*` / `-fno-lto` wins).
fn lto_enabled(flags: &[String]) -> bool {
    let mut on = false;
    for flag in flags {
        if flag == "-flto" || flag.starts_with("-flto=") {
            on = true;
        } else if flag == "-fno-lto" {
            on = false;
        }
    }
    on
}

fn default_archiver(target: &Target, family: Family, compiler: &str) -> String {
    if family == Family::Msvc {
        let clang_cl = file_stem(compiler).eq_ignore_ascii_case("clang-cl");
        return if clang_cl { "llvm-lib" } else { "lib.exe" }.to_string();
    }
    format!("{}ar", cross_prefix(target).unwrap_or_default())
}

fn default_runtime(target: &Target, family: Family, flags: &[String]) -> Option<String> {
    if family == Family::Msvc {
        return None;
    }
    let mut runtime = if target.clang_by_default() {
        "c++"
    } else if target.is("-android") {
        "c++_shared"
    } else {
        "stdc++"
    };
    for flag in flags {
        match flag.as_str() {
            "-stdlib=libc++" => runtime = "c++",
            "-stdlib=libstdc++" => runtime = "stdc++",
            _ => {}
        }
    }
    Some(runtime.to_string())
}

// --- compiling and archiving ----------------------------------------------------------------

/// One unit per job cargo grants, at most four: each unit parses the core's headers again, so
/// more units stop paying off (measured: on 2 cores 2 units are fastest, on 15 cores 4 units;
/// 5 or 6 gain nothing), and on one job a single unit is fastest.
fn unit_count(num_jobs: Option<&str>, sources: usize) -> usize {
    let jobs = num_jobs.and_then(|j| j.parse::<usize>().ok()).unwrap_or(1);
    jobs.clamp(1, 4).min(sources.max(1))
}

/// Writes one unity file per group, compiles them in parallel and returns the objects.
fn compile_units(plan: &Plan, groups: &[Vec<String>], out_dir: &str) -> Vec<String> {
    let mut objects = Vec::new();
    let mut children = Vec::new();
    for (index, group) in groups.iter().enumerate() {
        let unity_path = format!("{out_dir}/quillmark_unity_{index}.cc");
        write_file(&unity_path, &unity_source(group));
        let object = format!("{out_dir}/quillmark_unity_{index}.{}", plan.object_suffix);
        let mut compile = command(&plan.compiler);
        compile.args(&plan.flags);
        match plan.family {
            Family::Msvc => compile.args(["/c", "/TP", &unity_path, &format!("/Fo{object}")]),
            Family::Gnu | Family::Clang => compile.args(["-c", &unity_path, "-o", &object]),
        };
        compile.stdin(Stdio::null()).stdout(Stdio::piped()).stderr(Stdio::piped());
        children.push(compile.spawn());
        objects.push(object);
    }
    // Waited for in order: a unit that fills its pipe meanwhile only pauses until its turn.
    for child in children {
        check_compile(plan, child.and_then(Child::wait_with_output), out_dir);
    }
    objects
}

fn unity_source(group: &[String]) -> String {
    let mut unity = String::new();
    for source in group {
        let escaped = source.replace('\\', "\\\\").replace('"', "\\\"");
        unity.push_str(&format!("#include \"{escaped}\"\n"));
    }
    unity
}

fn check_compile(plan: &Plan, outcome: std::io::Result<Output>, out_dir: &str) {
    let cxx = plan.compiler.join(" ");
    match outcome {
        Err(e) => fail(&format!(
            "quillmark: could not start the C++ compiler `{cxx}` ({e}). quillmark's core needs \
             a C++20 compiler, g++ 10+, clang++ 12+ or MSVC 19.29+: install one (`apt-get \
             install g++`) or choose it with CXX (`CXX=clang++`)."
        )),
        Ok(out) if !out.status.success() => {
            // Only now ask whether the compiler knows C++20 at all, which keeps the common
            // path to a single compiler run per unit.
            if let Some(why) = cxx20_unsupported(plan, out_dir) {
                fail(&format!(
                    "quillmark: `{cxx}` cannot compile C++20 ({why}). quillmark's core needs \
                     g++ 10+, clang++ 12+ or MSVC 19.29+: install one (`apt-get install g++`) \
                     or choose it with CXX (`CXX=clang++`)."
                ));
            }
            show_output(&out);
            fail("quillmark: the C++ core failed to compile (compiler output above)");
        }
        Ok(_) => {}
    }
}

fn archive(plan: &Plan, library: &str, objects: &[String]) {
    let _ = fs::remove_file(library);
    let mut archive = command(&plan.archiver);
    match plan.family {
        Family::Msvc => archive.arg("/NOLOGO").arg(format!("/OUT:{library}")),
        Family::Gnu | Family::Clang => archive.arg("crs").arg(library),
    };
    archive.args(objects);
    let ar = plan.archiver.join(" ");
    match archive.output() {
        Err(e) => fail(&format!(
            "quillmark: could not start the archiver `{ar}` ({e}): install binutils \
             (`apt-get install binutils`) or name one with AR"
        )),
        Ok(out) if !out.status.success() => {
            show_output(&out);
            fail(&format!("quillmark: `{ar}` failed to archive the C++ core"));
        }
        Ok(_) => {}
    }
}

/// The link directives, then the rerun directives.
fn directives(plan: &Plan, out_dir: &str, watched: &[String]) -> String {
    let mut out = format!(
        "cargo:rustc-link-search=native={out_dir}\ncargo:rustc-link-lib=static=quillmark_core\n"
    );
    if let Some(runtime) = &plan.runtime {
        out.push_str(&format!("cargo:rustc-link-lib=dylib={runtime}\n"));
    }
    // tests/ui.rs compiles its fixtures with the rustc that built the proc-macro.
    if let Ok(rustc) = env::var("RUSTC") {
        out.push_str(&format!("cargo:rustc-env=QUILLMARK_RUSTC={rustc}\n"));
    }
    // src/ as a whole: a C++ file added anywhere in it is picked up. Cargo then reruns this
    // script after a change to the Rust sources too; the stamp makes that rerun a no-op.
    out.push_str("cargo:rerun-if-changed=build.rs\ncargo:rerun-if-changed=src\n");
    for name in watched {
        out.push_str(&format!("cargo:rerun-if-env-changed={name}\n"));
    }
    out
}

/// What the library was built from: the commands and every C++ file's size and mtime. The
/// same stamp as last time means the library is up to date.
fn build_stamp(plan: &Plan, files: &CoreFiles, units: usize) -> String {
    let mut stamp = format!("{plan:?}\nunits {units}\n");
    for file in files.sources.iter().chain(&files.headers) {
        let meta = fs::metadata(file).ok();
        let modified = meta.as_ref().and_then(|m| m.modified().ok());
        let size = meta.map_or(0, |m| m.len());
        stamp.push_str(&format!("{file} {size} {modified:?}\n"));
    }
    stamp
}

struct CoreFiles {
    /// Every `.cc` under `src/`, sorted: what the units compile.
    sources: Vec<String>,
    /// Every `.h`, which the stamp covers too.
    headers: Vec<String>,
}

fn core_files(src_dir: &str) -> CoreFiles {
    let mut files = CoreFiles { sources: Vec::new(), headers: Vec::new() };
    let mut pending = vec![PathBuf::from(src_dir)];
    while let Some(dir) = pending.pop() {
        let entries = fs::read_dir(&dir)
            .unwrap_or_else(|e| fail(&format!("quillmark: cannot read {}: {e}", dir.display())));
        for entry in entries {
            let path = entry
                .unwrap_or_else(|e| fail(&format!("quillmark: cannot read {}: {e}", dir.display())))
                .path();
            if path.is_dir() {
                pending.push(path);
                continue;
            }
            let list = match path.extension().and_then(|e| e.to_str()) {
                Some("cc") => &mut files.sources,
                Some("h") => &mut files.headers,
                _ => continue,
            };
            match path.to_str() {
                Some(name) => list.push(name.to_string()),
                None => fail(&format!("quillmark: path is not UTF-8: {}", path.display())),
            }
        }
    }
    files.sources.sort();
    files.headers.sort();
    files
}

/// `sources` as `units` contiguous runs of about equal size in bytes (compile time follows it).
fn split(sources: &[String], units: usize) -> Vec<Vec<String>> {
    let sizes: Vec<u64> = sources
        .iter()
        .map(|s| fs::metadata(s).map_or(0, |m| m.len()))
        .collect();
    let total: u64 = sizes.iter().sum();
    let mut groups: Vec<Vec<String>> = vec![Vec::new()];
    let mut done = 0u64;
    for (source, size) in sources.iter().zip(&sizes) {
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

/// Compiles a two-line C++20 file; returns the compiler's first complaint when that fails.
fn cxx20_unsupported(plan: &Plan, out_dir: &str) -> Option<String> {
    let probe = format!("{out_dir}/quillmark_cxx20_probe.cc");
    write_file(
        &probe,
        "#include <compare>\n\
         struct QmProbe { int v; auto operator<=>(const QmProbe&) const = default; };\n",
    );
    let mut command = command(&plan.compiler);
    match plan.family {
        Family::Msvc => command.args(["/nologo", "/std:c++20", "/Zs", "/TP", &probe]),
        Family::Gnu | Family::Clang => command.args(["-std=c++20", "-fsyntax-only", &probe]),
    };
    match command.output() {
        Err(e) => Some(e.to_string()),
        Ok(out) if out.status.success() => None,
        Ok(out) => {
            let text = format!(
                "{}{}",
                String::from_utf8_lossy(&out.stdout),
                String::from_utf8_lossy(&out.stderr)
            );
            let line = text
                .lines()
                .find(|l| l.contains("error"))
                .or_else(|| text.lines().next())
                .unwrap_or("no diagnostic");
            Some(line.trim().to_string())
        }
    }
}

// --- small helpers ----------------------------------------------------------------------------

fn command(words: &[String]) -> Command {
    let mut command = Command::new(&words[0]);
    command.args(&words[1..]);
    command
}

fn words(value: &str) -> Vec<String> {
    value.split_whitespace().map(str::to_string).collect()
}

/// `sccache` for `/usr/bin/sccache` and `C:\bin\sccache.exe`.
fn file_stem(path: &str) -> String {
    let name = path.rsplit(|c| c == '/' || c == '\\').next().unwrap_or(path);
    name.strip_suffix(".exe").unwrap_or(name).to_string()
}

/// Cargo's DEBUG: "true"/"false" from older cargo, the debuginfo level from newer.
fn debug_info(value: &str) -> bool {
    !matches!(value, "false" | "0" | "none" | "")
}

fn cargo_var(name: &str) -> String {
    env::var(name).unwrap_or_else(|_| fail(&format!("quillmark: cargo did not set {name}")))
}

fn show_output(out: &Output) {
    eprint!(
        "{}{}",
        String::from_utf8_lossy(&out.stdout),
        String::from_utf8_lossy(&out.stderr)
    );
}

fn write_file(path: &str, contents: &str) {
    if fs::read_to_string(path).map_or(false, |old| old == contents) {
        return;
    }
    if let Err(e) = fs::write(path, contents) {
        fail(&format!("quillmark: cannot write {path}: {e}"));
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}
