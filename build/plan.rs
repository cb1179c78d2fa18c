//! The build plan: compiler, flags, archiver and C++ runtime for the target, read from the
//! variables as the ecosystem's C/C++ build helpers read them. A pure function of the target
//! and the variables, so tests/build_plan.rs checks it for every host without running a
//! compiler.

use super::text::{cat, file_stem, has, list, lowercase, parts, underscored, words};
use super::{List, Str};

/// What the plan is made for: the target (for a proc-macro, the host) and cargo's profile.
pub struct Target {
    pub triple: Str,
    pub host: Str,
    pub opt_level: Str,
    pub debug: bool,
    pub crt_static: bool,
}

impl Target {
    pub fn msvc(&self) -> bool {
        has(self.triple, "-msvc")
    }
    fn windows(&self) -> bool {
        has(self.triple, "-windows")
    }
    /// Where `c++` is clang and the C++ runtime is libc++.
    fn clang_by_default(&self) -> bool {
        has(self.triple, "-apple-") || has(self.triple, "-freebsd") || has(self.triple, "-openbsd")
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
    /// Variables the compiler and archiver run with: MSVC's, outside a developer prompt.
    pub env: &'static [(Str, Str)],
}

/// The variables a plan reads. The build script's own reads them from the process and
/// tells cargo to rerun when one of them changes.
pub trait Vars {
    fn get(&mut self, name: Str) -> Option<Str>;
}

/// Wrappers that a `CXX` value may already start with.
pub fn cxx_wrapper(path: &str) -> bool {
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
            // Compiler caches that also take C++ compiles.
            if matches!(file_stem(wrapper), "sccache" | "cachepot" | "buildcache") {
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
            _ if !has(target.triple, "-apple-") => {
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
        env: &[],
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
    flags.push("-std=c++17");
    if !target.windows() {
        flags.push("-fPIC");
    }
    flags.push(cat(&["-I", src_dir]));
    flags.push(match target.opt_level {
        // Cargo builds a proc-macro at opt-level 0 without debug info in users' debug and
        // release builds alike, yet the core runs once per derive in every build of their
        // crate: g++'s -Og (with GNU_OG_TRIMS) makes it run three times faster than -O0
        // does, for 10% more compile time. Clang's -Og is its -O1, which costs five times
        // its -O0's compile time (`bench/cxx_build.py --section levels`). With DEBUG,
        // someone means to debug: -O0 then, as -Og -g costs 40% more.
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

/// -Og adjusted for the core: off, the passes that cost its compile most for what they buy the
/// derive; on, two passes beyond -Og that make both the compile and the derive cheaper (inlining
/// what is called once leaves fewer functions to compile, scalar replacement fewer objects in
/// memory). Together 13-14% of g++'s work on each unit of a 2-job build, and 3% fewer
/// instructions in the core per derive (`bench/cxx_build.py --section trims` measures both).
pub const GNU_OG_TRIMS: Str = "-fno-forward-propagate -fno-compare-elim -fno-cprop-registers \
     -fno-tree-ccp -fno-reorder-blocks -fno-ipa-pure-const -fno-ipa-reference \
     -fno-ipa-reference-addressable -fno-combine-stack-adjustments -fno-lifetime-dse \
     -fno-printf-return-value -fno-tree-copy-prop -fno-guess-branch-probability \
     -finline-functions-called-once -ftree-sra";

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
    let flags = words("/nologo /std:c++17 /EHsc /utf-8 /permissive- /Zc:__cplusplus");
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
    } else if has(target.triple, "-android") {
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
