//! Builds the C++ core: every `src/**/*.cc`, compiled as unity translation units that run in
//! parallel, at most one per job cargo grants, the sources split among them by their measured
//! compile cost (with few jobs a unit holds many sources, which then share the parsing of the
//! headers and their inline code), archived into a static library and linked into the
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
//!
//! Cargo compiles this script without optimisation on the critical path of every cold build
//! of a crate that uses the derive, so it is written to be cheap to compile. rustc's work on
//! it follows the code it has to check and generate: the generic std code each call site
//! instantiates (closures given to `Option`/`Result`/iterator adapters, iterator chains and
//! `collect`, `sort`, `join`, `str::contains`, `trim` and `lines`, `clamp`, `parse`,
//! `Command::args`), the impls a derive adds, every `format!`, and above all clean-up code:
//! every call made while a value that needs dropping is alive (a `String`, a `Vec`, a
//! `Command`, an `io::Result`) gets a landing pad that drops it if the call unwinds, which LLVM
//! cannot compile on its fast path, and each dropped type brings its destructor's generic code.
//! So the script uses plain loops, `match` and a few small helpers of its own (`has`,
//! `trimmed`, `parts`, `words`, `cat`), derives only for the tests, and drops nothing: its
//! text is `&'static str` and its lists `&'static mut Vec` (`leak`, `buffer`, `list`), and the
//! commands, children and I/O results it holds are `ManuallyDrop`. A process that lives for one
//! build can leave that memory to the OS.

// What these lints suggest instead (`iter().enumerate()`, `vec![]`, `eq_ignore_ascii_case`,
// `unwrap_or`) instantiates more generic std code than the plain forms used here.
#![allow(
    clippy::needless_range_loop,
    clippy::vec_init_then_push,
    clippy::manual_ignore_case_cmp,
    clippy::manual_unwrap_or,
    clippy::manual_unwrap_or_default
)]

use std::env;
use std::fmt::Write;
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Command, Output, Stdio};

/// Text that lives until the script exits.
pub type Str = &'static str;
/// A list that lives until the script exits.
pub type List = &'static mut Vec<Str>;

fn main() {
    let manifest_dir = cargo_var("CARGO_MANIFEST_DIR");
    let out_dir = cargo_var("OUT_DIR");
    let src_dir = cat(&[manifest_dir, "/src"]);
    let mut vars = ProcessVars { watched: list() };
    let mut crt_static = false;
    if let Some(features) = env_var("CARGO_CFG_TARGET_FEATURE") {
        for feature in parts(features, b',').iter() {
            crt_static |= *feature == "crt-static";
        }
    }
    let target = Target {
        triple: cargo_var("TARGET"),
        host: cargo_var("HOST"),
        opt_level: cargo_var("OPT_LEVEL"),
        debug: debug_info(cargo_var("DEBUG")),
        crt_static,
    };
    let plan = match plan(&target, src_dir, &mut vars) {
        Ok(plan) => plan,
        Err(message) => fail(format_args!("{message}")),
    };
    let files = core_files(src_dir);
    let units = unit_count(env_var("NUM_JOBS"), files.sources.len());
    let library = cat(&[out_dir, "/", plan.library]);
    let stamp = build_stamp(&plan, &files, units);
    let stamp_path = cat(&[out_dir, "/quillmark_core.stamp"]);
    let up_to_date = file_size(library).is_some() && holds(stamp_path, stamp);
    if !up_to_date {
        let objects = compile_units(&plan, split(src_dir, files.sources, units), out_dir);
        archive(&plan, library, objects);
        write_file(stamp_path, stamp);
    }
    print!("{}", directives(&plan, out_dir, vars.watched));
}

// --- the build plan -----------------------------------------------------------------------

/// What the plan is made for: the target (for a proc-macro, the host) and cargo's profile.
pub struct Target {
    pub triple: Str,
    pub host: Str,
    pub opt_level: Str,
    pub debug: bool,
    pub crt_static: bool,
}

impl Target {
    fn is(&self, part: &str) -> bool {
        has(self.triple, part)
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

// Derived traits only for tests/build_plan.rs: each derive costs this script's compile more
// than the lines it saves (rustc checks the new impl against every impl of the trait in std).
#[cfg_attr(test, derive(Debug, PartialEq))]
pub enum Family {
    /// g++ and every compiler that takes its flags (MinGW's g++ too).
    Gnu,
    Clang,
    /// cl.exe and clang-cl.
    Msvc,
}

/// How the core is compiled, archived and linked.
#[cfg_attr(test, derive(Debug))]
pub struct Plan {
    /// The compiler command: a cache wrapper if any, the compiler, the words after it in `CXX`.
    pub compiler: &'static [Str],
    pub family: Family,
    /// Every flag of every unit's compile, before the unit's own input and output.
    pub flags: &'static [Str],
    /// The archiver command, and the file name of the library it writes.
    pub archiver: &'static [Str],
    pub library: Str,
    pub object_suffix: Str,
    /// The C++ runtime library, linked dynamically; none when the toolchain links its own.
    pub runtime: Option<Str>,
}

/// The variables a plan reads. The build script's own reads them from the process and
/// tells cargo to rerun when one of them changes.
pub trait Vars {
    fn get(&mut self, name: Str) -> Option<Str>;
}

struct ProcessVars {
    watched: List,
}

impl Vars for ProcessVars {
    fn get(&mut self, name: Str) -> Option<Str> {
        self.watched.push(name);
        match env_var(name) {
            Some(value) => Some(trimmed(value)),
            None => None,
        }
    }
}

/// Compiler caches that `RUSTC_WRAPPER` may name and that also take C++ compiles.
fn compiler_cache(path: &str) -> bool {
    matches!(file_stem(path), "sccache" | "cachepot" | "buildcache")
}

/// Wrappers that a `CXX` value may already start with.
fn cxx_wrapper(path: &str) -> bool {
    matches!(
        file_stem(path),
        "ccache" | "sccache" | "cachepot" | "buildcache" | "distcc" | "icecc"
    )
}

pub fn plan(target: &Target, src_dir: Str, vars: &mut dyn Vars) -> Result<Plan, Str> {
    let compiler = match tool(target, vars, "CXX") {
        Some(value) => words(value),
        None => list(),
    };
    if compiler.is_empty() {
        compiler.push(default_compiler(target));
    }
    let wrapped = cxx_wrapper(compiler[0]);
    // Where the compiler itself is in the command.
    let mut compiler_at = if wrapped && compiler.len() > 1 { 1 } else { 0 };
    let family = family(target, compiler[compiler_at]);
    if !wrapped {
        if let Some(wrapper) = vars.get("RUSTC_WRAPPER") {
            if compiler_cache(wrapper) {
                compiler.insert(0, wrapper);
                compiler_at += 1;
            }
        }
    }

    let flags = match family {
        Family::Msvc => msvc_flags(target, src_dir),
        Family::Gnu | Family::Clang => gnu_flags(target, &family, src_dir),
    };
    // Flags from every level, general first so that the more specific ones win.
    let names = names(target, "CXXFLAGS");
    let user_flags = list();
    for index in 0..names.len() {
        if let Some(value) = vars.get(names[names.len() - 1 - index]) {
            user_flags.append(words(value));
        }
    }
    // Only beside the -Og chosen here: a level of the user's own gets every pass it implies.
    if gnu_og(target, &family) && !sets_optimisation(user_flags) {
        flags.append(words(GNU_OG_TRIMS));
    }
    flags.append(user_flags);

    let msvc = matches!(family, Family::Msvc);
    if !msvc && lto_enabled(flags) {
        match family {
            // GCC's LTO objects hold only its IR, which neither `ar` nor the linker rustc runs
            // (rust-lld, or ld without GCC's plugin) can read: the proc-macro would lack the
            // core. Fat objects carry machine code beside the IR.
            Family::Gnu => flags.push("-ffat-lto-objects"),
            // Clang's are LLVM bitcode, which only the system linker on macOS reads.
            _ if !target.is("-apple-") => {
                return Err(cat(&[
                    "quillmark: CXXFLAGS turns on -flto for clang, whose objects are LLVM \
                     bitcode that the linker rustc runs cannot link into the proc-macro. Build \
                     quillmark without it: set CXXFLAGS_",
                    underscored(target.triple),
                    " without -flto, or add -fno-lto there.",
                ]));
            }
            _ => {}
        }
    }
    let archiver = match tool(target, vars, "AR") {
        Some(value) if !value.is_empty() => words(value),
        _ => {
            let archiver = list();
            archiver.push(default_archiver(target, &family, compiler[compiler_at]));
            archiver
        }
    };
    let runtime = match tool(target, vars, "CXXSTDLIB") {
        // Set but empty: the toolchain links its own runtime.
        Some("") => None,
        Some(value) => Some(value),
        None => default_runtime(target, &family, flags),
    };
    Ok(Plan {
        compiler,
        family,
        flags,
        archiver,
        library: if msvc {
            "quillmark_core.lib"
        } else {
            "libquillmark_core.a"
        },
        object_suffix: if msvc { "obj" } else { "o" },
        runtime,
    })
}

/// Lookup order of the ecosystem's C/C++ build helpers: `NAME_<target>`,
/// `NAME_<target_with_underscores>`, `HOST_NAME` (or `TARGET_NAME`), `NAME`.
fn names(target: &Target, name: Str) -> [Str; 4] {
    let kind = if target.triple == target.host {
        "HOST_"
    } else {
        "TARGET_"
    };
    [
        cat(&[name, "_", target.triple]),
        cat(&[name, "_", underscored(target.triple)]),
        cat(&[kind, name]),
        name,
    ]
}

/// The most specific of the variables that is set, possibly to an empty value.
fn tool(target: &Target, vars: &mut dyn Vars, name: Str) -> Option<Str> {
    for name in &names(target, name) {
        if let Some(value) = vars.get(name) {
            return Some(value);
        }
    }
    None
}

/// The tool prefix of a cross toolchain (`aarch64-linux-gnu-g++`), for a target that is not
/// the host; none for native builds (a proc-macro is always built for the host).
fn cross_prefix(target: &Target) -> Option<Str> {
    if target.triple == target.host || target.msvc() || target.clang_by_default() {
        return None;
    }
    let parts = parts(target.triple, b'-');
    if target.windows() {
        return Some(cat(&[parts[0], "-w64-mingw32-"]));
    }
    if parts.len() == 4 && parts[2] == "linux" {
        return Some(cat(&[parts[0], "-linux-", parts[3], "-"]));
    }
    None
}

fn default_compiler(target: &Target) -> Str {
    if target.msvc() {
        return "cl.exe";
    }
    match cross_prefix(target) {
        Some(prefix) => cat(&[prefix, "g++"]),
        None => "c++",
    }
}

fn family(target: &Target, compiler: &str) -> Family {
    let stem = lowercase(file_stem(compiler));
    if stem == "cl" || stem == "clang-cl" {
        Family::Msvc
    } else if has(stem, "clang") || (target.clang_by_default() && stem == "c++") {
        Family::Clang
    } else {
        Family::Gnu
    }
}

fn gnu_flags(target: &Target, family: &Family, src_dir: Str) -> List {
    let flags = list();
    flags.push("-std=c++20");
    if !target.windows() {
        flags.push("-fPIC");
    }
    flags.push(cat(&["-I", src_dir]));
    flags.push(match target.opt_level {
        // Cargo builds a proc-macro at opt-level 0 without debug info in users' debug and
        // release builds alike, yet the core runs once per derive in every build of their
        // crate: g++'s -Og makes it run five times faster than -O0 does, for 7% more
        // compile time. Clang's -Og is its -O1, which triples its compile time. With
        // DEBUG, someone means to debug: -O0 then, as -Og -g costs 40% more.
        "0" if gnu_og(target, family) => "-Og",
        "s" | "z" => "-Os",
        level => cat(&["-O", level]),
    });
    if target.debug {
        flags.push("-g");
    }
    if !target.windows() {
        flags.push("-fvisibility=hidden");
    }
    flags
}

/// Whether the core is built with g++'s -Og (see `gnu_flags`).
fn gnu_og(target: &Target, family: &Family) -> bool {
    target.opt_level == "0" && !target.debug && matches!(family, Family::Gnu)
}

/// -Og's passes that cost the core's compile most for what they buy the derive: together 10%
/// of g++'s work on the larger unit of a 2-job build, against 1% more instructions per derive
/// (`bench/cxx_build.py --section trims` measures both).
pub const GNU_OG_TRIMS: Str = "-fno-forward-propagate -fno-compare-elim -fno-cprop-registers \
     -fno-tree-ccp -fno-reorder-blocks -fno-ipa-pure-const -fno-ipa-reference \
     -fno-ipa-reference-addressable -fno-combine-stack-adjustments -fno-lifetime-dse \
     -fno-printf-return-value -fno-tree-copy-prop";

/// Whether `flags` choose an optimisation level (`-O`, `-O2`, `-Og`, ...).
fn sets_optimisation(flags: &[Str]) -> bool {
    for flag in flags {
        if flag.starts_with("-O") {
            return true;
        }
    }
    false
}

fn msvc_flags(target: &Target, src_dir: Str) -> List {
    // The fixed flags as one list of words: cheaper to compile than a push for each.
    let flags = words("/nologo /std:c++20 /EHsc /utf-8 /permissive- /Zc:__cplusplus");
    // The runtime that rustc links: the DLL one unless the target statically links it.
    flags.push(if target.crt_static { "/MT" } else { "/MD" });
    flags.push(cat(&["/I", src_dir]));
    flags.push(match target.opt_level {
        "0" => "/Od",
        "s" | "z" => "/O1",
        _ => "/O2",
    });
    if target.debug {
        flags.push("/Z7");
    }
    flags
}

/// Whether the flags leave link-time optimisation on (the last of `-flto*` / `-fno-lto` wins).
fn lto_enabled(flags: &[Str]) -> bool {
    let mut on = false;
    for flag in flags {
        if *flag == "-flto" || flag.starts_with("-flto=") {
            on = true;
        } else if *flag == "-fno-lto" {
            on = false;
        }
    }
    on
}

fn default_archiver(target: &Target, family: &Family, compiler: &str) -> Str {
    if matches!(family, Family::Msvc) {
        let clang_cl = lowercase(file_stem(compiler)) == "clang-cl";
        return if clang_cl { "llvm-lib" } else { "lib.exe" };
    }
    match cross_prefix(target) {
        Some(prefix) => cat(&[prefix, "ar"]),
        None => "ar",
    }
}

fn default_runtime(target: &Target, family: &Family, flags: &[Str]) -> Option<Str> {
    if matches!(family, Family::Msvc) {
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
        match *flag {
            "-stdlib=libc++" => runtime = "c++",
            "-stdlib=libstdc++" => runtime = "stdc++",
            _ => {}
        }
    }
    Some(runtime)
}

// --- compiling and archiving ----------------------------------------------------------------

/// One unit per job cargo grants, up to one per source (`split` may fill fewer, when more would
/// not make the heaviest lighter). The core's headers are light (no standard header heavier
/// than `<new>`), so a unit costs little more than its sources, and the build waits only for
/// its costliest unit (measured, g++ -Og: on 2 cores 2 units are fastest, 1.2 s against 2.0 s
/// for one and 1.5 s for three; on 15 cores one source per unit, 0.6 s to 0.8 s, against 0.9 s
/// to 1.1 s for four units). On one job a single unit is fastest.
fn unit_count(num_jobs: Option<&str>, sources: usize) -> usize {
    let mut units = 1;
    if let Some(jobs) = num_jobs {
        if let Some(jobs) = number(jobs) {
            units = jobs;
        }
    }
    // `clamp` and `min` would each instantiate generic std code.
    if units > sources {
        units = sources;
    }
    if units < 1 {
        units = 1;
    }
    units
}

/// `text` as a decimal number, as `str::parse::<usize>` reads it (an optional `+`, then
/// digits, no overflow); its generic parser would be the largest function in this script.
fn number(text: &str) -> Option<usize> {
    let mut digits = text.as_bytes();
    if digits.len() > 1 && digits[0] == b'+' {
        digits = &digits[1..];
    }
    if digits.is_empty() {
        return None;
    }
    let mut value: usize = 0;
    for i in 0..digits.len() {
        let digit = digits[i].wrapping_sub(b'0');
        if digit > 9 {
            return None;
        }
        value = match value.checked_mul(10) {
            Some(tens) => tens.checked_add(digit as usize)?,
            None => return None,
        };
    }
    Some(value)
}

/// Writes the unity files, compiles them in parallel and returns the objects.
fn compile_units(plan: &Plan, unities: &[Str], out_dir: Str) -> List {
    let objects = list();
    // Never dropped, like the commands: each is waited for below, and a child's destructor
    // (its pipes') would be this script's largest piece of std code.
    let children = list_of();
    for index in 0..unities.len() {
        let unit = formatted(format_args!("{out_dir}/quillmark_unity_{index}"));
        let unity_path = cat(&[unit, ".cc"]);
        write_file(unity_path, unities[index]);
        let object = cat(&[unit, ".", plan.object_suffix]);
        let mut compile = command(plan.compiler);
        for flag in plan.flags {
            compile.arg(flag);
        }
        match plan.family {
            Family::Msvc => compile
                .arg("/c")
                .arg("/TP")
                .arg(unity_path)
                .arg(cat(&["/Fo", object])),
            Family::Gnu | Family::Clang => compile.arg("-c").arg(unity_path).arg("-o").arg(object),
        };
        compile
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped());
        match compile.spawn() {
            Ok(child) => children.push(ManuallyDrop::new(child)),
            Err(e) => check_compile(plan, Err(e), out_dir),
        }
        objects.push(object);
    }
    // Waited for in order: a unit that fills its pipe meanwhile only pauses until its turn.
    while !children.is_empty() {
        let child = ManuallyDrop::into_inner(children.remove(0));
        check_compile(plan, child.wait_with_output(), out_dir);
    }
    objects
}

fn check_compile(plan: &Plan, outcome: io::Result<Output>, out_dir: Str) {
    let outcome = ManuallyDrop::new(outcome);
    let cxx = spaced(plan.compiler);
    match &*outcome {
        Err(e) => fail(format_args!(
            "quillmark: could not start the C++ compiler `{cxx}` ({e}). quillmark's core needs \
             a C++20 compiler, g++ 10+, clang++ 12+ or MSVC 19.29+: install one (`apt-get \
             install g++`) or choose it with CXX (`CXX=clang++`)."
        )),
        Ok(out) if !out.status.success() => {
            // Only now ask whether the compiler knows C++20 at all, which keeps the common
            // path to a single compiler run per unit.
            if let Some(why) = cxx20_unsupported(plan, out_dir) {
                fail(format_args!(
                    "quillmark: `{cxx}` cannot compile C++20 ({why}). quillmark's core needs \
                     g++ 10+, clang++ 12+ or MSVC 19.29+: install one (`apt-get install g++`) \
                     or choose it with CXX (`CXX=clang++`)."
                ));
            }
            eprint!("{}", output_text(out));
            fail(format_args!(
                "quillmark: the C++ core failed to compile (compiler output above)"
            ));
        }
        Ok(_) => {}
    }
}

fn archive(plan: &Plan, library: Str, objects: &[Str]) {
    std::mem::forget(fs::remove_file(library));
    let mut archive = command(plan.archiver);
    match plan.family {
        Family::Msvc => archive.arg("/NOLOGO").arg(cat(&["/OUT:", library])),
        Family::Gnu | Family::Clang => archive.arg("crs").arg(library),
    };
    for object in objects {
        archive.arg(object);
    }
    let ar = spaced(plan.archiver);
    match &*ManuallyDrop::new(archive.output()) {
        Err(e) => fail(format_args!(
            "quillmark: could not start the archiver `{ar}` ({e}): install binutils \
             (`apt-get install binutils`) or name one with AR"
        )),
        Ok(out) if !out.status.success() => {
            eprint!("{}", output_text(out));
            fail(format_args!(
                "quillmark: `{ar}` failed to archive the C++ core"
            ));
        }
        Ok(_) => {}
    }
}

/// The link directives, then the rerun directives.
fn directives(plan: &Plan, out_dir: Str, watched: &[Str]) -> Str {
    let out = buffer();
    directive(out, "rustc-link-search=native=", out_dir);
    directive(out, "rustc-link-lib=static=", "quillmark_core");
    if let Some(runtime) = plan.runtime {
        directive(out, "rustc-link-lib=dylib=", runtime);
    }
    // tests/ui.rs compiles its fixtures with the rustc that built the proc-macro.
    if let Some(rustc) = env_var("RUSTC") {
        directive(out, "rustc-env=QUILLMARK_RUSTC=", rustc);
    }
    // src/ as a whole: a C++ file added anywhere in it is picked up. Cargo then reruns this
    // script after a change to the Rust sources too; the stamp makes that rerun a no-op.
    directive(out, "rerun-if-changed=", "build.rs");
    directive(out, "rerun-if-changed=", "src");
    for name in watched {
        directive(out, "rerun-if-env-changed=", name);
    }
    out
}

/// `cargo:<key><value>` on a line of its own.
fn directive(out: &mut String, key: &str, value: &str) {
    out.push_str("cargo:");
    out.push_str(key);
    out.push_str(value);
    out.push('\n');
}

/// What the library was built from: the plan, the unit count and every C++ file's size and
/// mtime. The same stamp as last time means the library is up to date.
fn build_stamp(plan: &Plan, files: &CoreFiles, units: usize) -> Str {
    let family = match plan.family {
        Family::Gnu => "gnu",
        Family::Clang => "clang",
        Family::Msvc => "msvc",
    };
    let runtime = match plan.runtime {
        Some(runtime) => runtime,
        None => "",
    };
    // One word per line under each heading, so that no two plans give the same text.
    let stamp = buffer();
    stamp_words(stamp, "compiler", plan.compiler);
    stamp_words(stamp, "flags", plan.flags);
    stamp_words(stamp, "archiver", plan.archiver);
    let _ = write!(
        stamp,
        "family {family}\nlibrary {}\nobjects {}\nruntime {runtime}\nunits {units}\n",
        plan.library, plan.object_suffix
    );
    stamp_files(stamp, files.sources);
    stamp_files(stamp, files.headers);
    stamp
}

/// `heading`, then each word on a line of its own.
fn stamp_words(stamp: &mut String, heading: &str, words: &[Str]) {
    stamp.push_str(heading);
    stamp.push('\n');
    for word in words {
        stamp.push('\t');
        stamp.push_str(word);
        stamp.push('\n');
    }
}

/// A line per file: its path, size and mtime.
fn stamp_files(stamp: &mut String, files: &[Str]) {
    for file in files {
        let (mut size, mut nanos) = (0, 0);
        if let Ok(meta) = &*ManuallyDrop::new(fs::metadata(file)) {
            size = meta.len();
            // The mtime in nanoseconds from the epoch, negative before it.
            if let Ok(time) = &*ManuallyDrop::new(meta.modified()) {
                nanos = match time.duration_since(std::time::UNIX_EPOCH) {
                    Ok(after) => after.as_nanos() as i128,
                    Err(before) => -(before.duration().as_nanos() as i128),
                };
            }
        }
        let _ = writeln!(stamp, "{file} {size} {nanos}");
    }
}

struct CoreFiles {
    /// Every `.cc` under `src/`, sorted: what the units compile.
    sources: List,
    /// Every `.h`, which the stamp covers too.
    headers: List,
}

fn core_files(src_dir: Str) -> CoreFiles {
    let mut files = CoreFiles {
        sources: list(),
        headers: list(),
    };
    add_files(Path::new(src_dir), &mut files);
    files
}

/// Adds the C++ files in `dir` and, through its subdirectories, under it.
fn add_files(dir: &Path, files: &mut CoreFiles) {
    let mut entries = match fs::read_dir(dir) {
        Ok(entries) => ManuallyDrop::new(entries),
        Err(e) => {
            let e = io_text(e);
            fail(format_args!(
                "quillmark: cannot read {}: {e}",
                dir.display()
            ))
        }
    };
    for entry in &mut *entries {
        let path: &'static Path = match entry {
            Ok(entry) => Box::leak(ManuallyDrop::new(entry).path().into_boxed_path()),
            Err(e) => {
                let e = io_text(e);
                fail(format_args!(
                    "quillmark: cannot read {}: {e}",
                    dir.display()
                ))
            }
        };
        if path.is_dir() {
            add_files(path, files);
            continue;
        }
        let extension = match path.extension() {
            Some(extension) => extension.to_str(),
            None => None,
        };
        let list = match extension {
            Some("cc") => &mut files.sources,
            Some("h") => &mut files.headers,
            _ => continue,
        };
        let name = match path.to_str() {
            Some(name) => name,
            None => fail(format_args!(
                "quillmark: path is not UTF-8: {}",
                path.display()
            )),
        };
        // Into its place in the sorted list (the standard sorts are large generic code).
        let mut at = list.len();
        while at > 0 && list[at - 1] > name {
            at -= 1;
        }
        list.insert(at, name);
    }
}

/// What each source of the core costs to compile, relative to the others: g++'s instructions,
/// with the flags of a proc-macro build (-Og and GNU_OG_TRIMS), to compile it as part of the
/// whole core (the whole unity file's against the same without it), in millions, as
/// `bench/cxx_build.py --section weights` measures and prints them. Bytes follow compile time
/// poorly: the parser's sources are small and dense with inline code, the C entry point's long
/// and light. A source missing here weighs the mean of those listed; tests/build_plan.rs
/// checks that the table lists exactly the sources.
pub const WEIGHTS: &[(Str, u64)] = &[
    ("attr.cc", 248),
    ("expand.cc", 243),
    ("ffi/wire.cc", 218),
    ("fmt.cc", 136),
    ("lib.cc", 26),
    ("quote/runs.cc", 67),
    ("support/arena.cc", 60),
    ("support/assert.cc", 1),
    ("support/str.cc", 14),
    ("support/vec.cc", 9),
    ("syntax/attr.cc", 187),
    ("syntax/data.cc", 251),
    ("syntax/derive.cc", 156),
    ("syntax/error.cc", 107),
    ("syntax/expr.cc", 196),
    ("syntax/generics.cc", 162),
    ("syntax/keywords.cc", 57),
    ("syntax/print.cc", 24),
    ("syntax/ty.cc", 336),
    ("syntax/where.cc", 119),
    ("tt/literal.cc", 145),
    ("tt/token.cc", 150),
    ("tt/utf8.cc", 24),
    ("where_clause.cc", 245),
];

/// The weight of `source` (a path under `src_dir`), from WEIGHTS.
pub fn weight(src_dir: Str, source: Str) -> u64 {
    let mut total = 0;
    for (name, weight) in WEIGHTS {
        if is_source(src_dir, source, name) {
            return *weight;
        }
        total += *weight;
    }
    total / WEIGHTS.len() as u64
}

/// Whether `source` is `src_dir`, a separator and `name` (whose separators are `/`).
fn is_source(src_dir: Str, source: Str, name: Str) -> bool {
    let source = source.as_bytes();
    let name = name.as_bytes();
    let dir = src_dir.len();
    if source.len() != dir + 1 + name.len()
        || &source[..dir] != src_dir.as_bytes()
        || !(source[dir] == b'/' || source[dir] == b'\\')
    {
        return false;
    }
    for i in 0..name.len() {
        let c = source[dir + 1 + i];
        if c != name[i] && !(name[i] == b'/' && c == b'\\') {
            return false;
        }
    }
    true
}

/// `sources` as at most `units` contiguous runs, each as the source of its unity file (an
/// `#include` per file): the runs whose heaviest weighs least, filled from the front.
/// Neighbours in the sorted list share most of their headers.
pub fn split(src_dir: Str, sources: &[Str], units: usize) -> List {
    let mut lightest_max = 0;
    let mut heaviest_max = 0;
    for source in sources {
        let weight = weight(src_dir, source);
        if weight > lightest_max {
            lightest_max = weight;
        }
        heaviest_max += weight;
    }
    // The least run weight that `units` runs can keep to.
    while lightest_max < heaviest_max {
        let mid = lightest_max + (heaviest_max - lightest_max) / 2;
        if runs_within(src_dir, sources, mid, None) <= units {
            heaviest_max = mid;
        } else {
            lightest_max = mid + 1;
        }
    }
    let unities = list();
    runs_within(src_dir, sources, lightest_max, Some(&mut *unities));
    unities
}

/// How many contiguous runs of `sources`, filled from the front, keep each to `max` weight;
/// with `unities`, also their unity files.
fn runs_within(
    src_dir: Str,
    sources: &[Str],
    max: u64,
    mut unities: Option<&mut Vec<Str>>,
) -> usize {
    let mut runs = 0;
    let mut load = 0;
    let mut unity = buffer();
    for source in sources {
        let weight = weight(src_dir, source);
        if runs == 0 || load + weight > max {
            runs += 1;
            load = 0;
            if let Some(unities) = &mut unities {
                if !unity.is_empty() {
                    unities.push(&**unity);
                }
                unity = buffer();
            }
        }
        load += weight;
        if unities.is_some() {
            unity.push_str("#include \"");
            for c in source.chars() {
                if c == '\\' || c == '"' {
                    unity.push('\\');
                }
                unity.push(c);
            }
            unity.push_str("\"\n");
        }
    }
    if let Some(unities) = unities {
        if !unity.is_empty() {
            unities.push(&**unity);
        }
    }
    runs
}

/// The size in bytes of the file at `path`, if it can be read.
fn file_size(path: &str) -> Option<u64> {
    match &*ManuallyDrop::new(fs::metadata(path)) {
        Ok(meta) => Some(meta.len()),
        Err(_) => None,
    }
}

/// Compiles a two-line C++20 file; returns the compiler's first complaint when that fails.
fn cxx20_unsupported(plan: &Plan, out_dir: Str) -> Option<Str> {
    let probe = cat(&[out_dir, "/quillmark_cxx20_probe.cc"]);
    write_file(
        probe,
        "#include <compare>\n\
         struct QmProbe { int v; auto operator<=>(const QmProbe&) const = default; };\n",
    );
    let mut command = command(plan.compiler);
    match plan.family {
        Family::Msvc => command
            .arg("/nologo")
            .arg("/std:c++20")
            .arg("/Zs")
            .arg("/TP")
            .arg(probe),
        Family::Gnu | Family::Clang => command.arg("-std=c++20").arg("-fsyntax-only").arg(probe),
    };
    match &*ManuallyDrop::new(command.output()) {
        Err(e) => Some(formatted(format_args!("{e}"))),
        Ok(out) if out.status.success() => None,
        Ok(out) => {
            let text = output_text(out);
            // The first line that names an error, else the first line.
            let lines = parts(text, b'\n');
            let mut complaint = if text.is_empty() {
                "no diagnostic"
            } else {
                lines[0]
            };
            for line in lines.iter() {
                if has(line, "error") {
                    complaint = line;
                    break;
                }
            }
            Some(trimmed(complaint))
        }
    }
}

// --- small helpers ----------------------------------------------------------------------------

/// A command that is never dropped: the script exits soon after, and a `Command` that may be
/// dropped adds its destructor (an environment map's) and a landing pad for it to every call
/// made while it is alive.
fn command(words: &[Str]) -> ManuallyDrop<Command> {
    let mut command = ManuallyDrop::new(Command::new(words[0]));
    for word in &words[1..] {
        command.arg(word);
    }
    command
}

/// The words of a variable's value, split at whitespace.
fn words(value: Str) -> List {
    let out = list();
    let mut start = 0;
    let mut at = 0;
    for c in value.chars() {
        let next = at + c.len_utf8();
        if c.is_whitespace() {
            if start < at {
                out.push(&value[start..at]);
            }
            start = next;
        }
        at = next;
    }
    if start < at {
        out.push(&value[start..]);
    }
    out
}

/// A command's words as the messages show it.
fn spaced(words: &[Str]) -> Str {
    let out = buffer();
    for word in words {
        if !out.is_empty() {
            out.push(' ');
        }
        out.push_str(word);
    }
    out
}

/// The pieces of `text` between the `separator` bytes (an ASCII character).
fn parts(text: Str, separator: u8) -> List {
    let bytes = text.as_bytes();
    let parts = list();
    let mut start = 0;
    for i in 0..bytes.len() {
        if bytes[i] == separator {
            parts.push(&text[start..i]);
            start = i + 1;
        }
    }
    parts.push(&text[start..]);
    parts
}

/// Whether `part` occurs in `text`, as `str::contains` tells (whose generic substring search
/// is the largest piece of std code this script would otherwise compile).
fn has(text: &str, part: &str) -> bool {
    let text = text.as_bytes();
    let part = part.as_bytes();
    let mut at = 0;
    while at + part.len() <= text.len() {
        if &text[at..at + part.len()] == part {
            return true;
        }
        at += 1;
    }
    false
}

/// `value` without leading and trailing whitespace, as `str::trim` gives it.
fn trimmed(value: &str) -> &str {
    let mut start = value.len();
    let mut end = 0;
    let mut at = 0;
    for c in value.chars() {
        let next = at + c.len_utf8();
        if !c.is_whitespace() {
            if start > at {
                start = at;
            }
            end = next;
        }
        at = next;
    }
    if start < end {
        &value[start..end]
    } else {
        ""
    }
}

/// `sccache` for `/usr/bin/sccache` and `C:\bin\sccache.exe`.
fn file_stem(path: &str) -> &str {
    let bytes = path.as_bytes();
    let mut start = 0;
    for i in 0..bytes.len() {
        if bytes[i] == b'/' || bytes[i] == b'\\' {
            start = i + 1;
        }
    }
    let name = &path[start..];
    name.strip_suffix(".exe").unwrap_or(name)
}

/// `text` with ASCII letters in lower case, as `str::to_ascii_lowercase` gives it.
fn lowercase(text: &str) -> Str {
    let out = buffer();
    for c in text.chars() {
        out.push(c.to_ascii_lowercase());
    }
    out
}

/// `x86_64_unknown_linux_gnu` for `x86_64-unknown-linux-gnu`.
fn underscored(triple: &str) -> Str {
    let out = buffer();
    for c in triple.chars() {
        out.push(if c == '-' { '_' } else { c });
    }
    out
}

/// Cargo's DEBUG: "true"/"false" from older cargo, the debuginfo level from newer.
fn debug_info(value: &str) -> bool {
    !matches!(value, "false" | "0" | "none" | "")
}

/// A variable's value, if it is set and Unicode.
fn env_var(name: &str) -> Option<Str> {
    match env::var(name) {
        Ok(value) => Some(leak(value)),
        Err(e) => {
            std::mem::forget(e);
            None
        }
    }
}

fn cargo_var(name: &str) -> Str {
    match env_var(name) {
        Some(value) => value,
        None => fail(format_args!("quillmark: cargo did not set {name}")),
    }
}

/// What a tool printed, on stdout then stderr.
fn output_text(out: &Output) -> Str {
    let text = buffer();
    text.push_str(&ManuallyDrop::new(String::from_utf8_lossy(&out.stdout)));
    text.push_str(&ManuallyDrop::new(String::from_utf8_lossy(&out.stderr)));
    text
}

/// Whether the file at `path` reads as `contents`.
fn holds(path: &str, contents: &str) -> bool {
    match &*ManuallyDrop::new(fs::read_to_string(path)) {
        Ok(old) => old == contents,
        Err(_) => false,
    }
}

fn write_file(path: &str, contents: &str) {
    if holds(path, contents) {
        return;
    }
    if let Err(e) = &*ManuallyDrop::new(fs::write(path, contents)) {
        fail(format_args!("quillmark: cannot write {path}: {e}"));
    }
}

/// `text` for the rest of the run.
fn leak(text: String) -> Str {
    // Boxed as it is: `into_boxed_str` would first shrink the allocation, in generic code.
    let text: &'static String = Box::leak(Box::new(text));
    text
}

/// The pieces joined, for the rest of the run.
fn cat(pieces: &[&str]) -> Str {
    let text = buffer();
    for piece in pieces {
        text.push_str(piece);
    }
    text
}

/// The text of `args`, for the rest of the run (`format!` would add its own generic code).
fn formatted(args: std::fmt::Arguments) -> Str {
    let text = buffer();
    let _ = text.write_fmt(args);
    text
}

/// An empty string to build text in, for the rest of the run.
fn buffer() -> &'static mut String {
    Box::leak(Box::new(String::new()))
}

/// An empty list, for the rest of the run.
fn list() -> List {
    list_of()
}

fn list_of<T>() -> &'static mut Vec<T> {
    Box::leak(Box::new(Vec::new()))
}

/// An I/O error's message. The error is never dropped (its destructor is large generic code).
fn io_text(e: io::Error) -> Str {
    formatted(format_args!("{}", *ManuallyDrop::new(e)))
}

/// Ends the build with `message`. It takes `format_args!`, which builds no `String` and keeps
/// each call site small.
fn fail(message: std::fmt::Arguments) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}
