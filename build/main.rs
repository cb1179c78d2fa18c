//! Builds the C++ core: every `src/**/*.cc`, compiled as unity translation units that run in
//! parallel, one per job slot free in cargo's jobserver, the sources split among them by their measured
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
//! `plan` (plan.rs) chooses the tools and flags, `units` (units.rs) how many unity units at
//! most and which sources each holds, `jobserver` (jobserver.rs) how many of them may run now,
//! `compile` (compile.rs) runs the compiles and the archiver and writes the stamp and the
//! directives; `text` and `sys` hold the helpers they share.
//!
//! The rerun directives are printed only once the build succeeded: cargo reruns a failed
//! build script anyway, and a failure then shows nothing but its one message.
//!
//! Cargo compiles this script without optimisation on the critical path of every cold build
//! of a crate that uses the derive, so it is written to be cheap to compile. rustc's work on
//! it follows the code it has to check and generate: the generic std code each call site
//! instantiates (closures given to `Option`/`Result`/iterator adapters, iterator chains and
//! `collect`, `sort`, `join`, `str::contains`, `trim` and `lines`, `clamp`,
//! `Command::args`), the impls a derive adds, every `format!`, and above all clean-up code:
//! every call made while a value that needs dropping is alive (a `String`, a `Vec`, a
//! `Command`, an `io::Result`) gets a landing pad that drops it if the call unwinds, which LLVM
//! cannot compile on its fast path, and each dropped type brings its destructor's generic code.
//! So the script uses plain loops, `match` and a few small helpers of its own (`has`,
//! `trimmed`, `parts`, `words`, `cat`), derives only for the tests, and drops nothing: its
//! text is `&'static str` and its lists `&'static mut Vec` (`leak`, `buffer`, `list`), and the
//! commands, children and I/O results it holds are `ManuallyDrop`. A process that lives for one
//! build can leave that memory to the OS. Beyond that, the cost follows the number of calls
//! and functions (about half a million instructions each): a message is one `fail` over its
//! pieces, a command's fixed arguments one `add_args` over a slice, and a generic std function
//! is called with one type only (`&str`, not also `&&str`), so that it is instantiated once.
//! Where the std form costs no more (`str::parse` for a number, whose code std has compiled
//! already), the script uses it: `bench/cxx_build.py --section buildrs` counts rustc's
//! instructions on the script, on Linux and as an MSVC host compiles it.

// What these lints suggest instead (`iter().enumerate()`, `vec![]`, `eq_ignore_ascii_case`,
// `unwrap_or`, `for` over `by_ref()`) instantiates more generic std code than the plain forms
// used here.
#![allow(
    clippy::needless_range_loop,
    clippy::vec_init_then_push,
    clippy::manual_ignore_case_cmp,
    clippy::manual_unwrap_or,
    clippy::manual_unwrap_or_default,
    clippy::while_let_on_iterator
)]

pub mod compile;
pub mod jobserver;
pub mod plan;
pub mod sys;
pub mod text;
pub mod units;
#[cfg(all(windows, target_env = "msvc"))]
pub mod windows;

use compile::{archive, build_stamp, compile_units, core_files, directives};
use plan::{plan, Target, Vars};
use sys::{cargo_var, env_var, exists, fail, holds, write_file};
use text::{cat, has, list, trimmed};
use units::{split, unit_limit};

/// Text that lives until the script exits.
pub type Str = &'static str;

/// A list that lives until the script exits.
pub type List = &'static mut Vec<Str>;

fn main() {
    let manifest_dir = cargo_var("CARGO_MANIFEST_DIR");
    let out_dir = cargo_var("OUT_DIR");
    let src_dir = cat(&[manifest_dir, "/src"]);
    let mut vars = ProcessVars { watched: list() };
    // The target's features, comma-separated.
    let crt_static = match env_var("CARGO_CFG_TARGET_FEATURE") {
        Some(features) => has(cat(&[",", features, ","]), ",crt-static,"),
        None => false,
    };
    let target = Target {
        triple: cargo_var("TARGET"),
        host: cargo_var("HOST"),
        opt_level: cargo_var("OPT_LEVEL"),
        // Cargo's DEBUG: "true"/"false" from older cargo, the debuginfo level from newer.
        debug: !matches!(cargo_var("DEBUG"), "false" | "0" | "none" | ""),
        crt_static,
    };
    #[allow(unused_mut)]
    let mut plan = match plan(&target, src_dir, &mut vars) {
        Ok(plan) => plan,
        Err(message) => fail(&[message]),
    };
    // Outside a developer prompt, MSVC's tools are found where rustc finds its linker (the
    // proc-macro is built for the host, so only an MSVC host compiles this).
    #[cfg(all(windows, target_env = "msvc"))]
    if target.msvc() {
        let machine = &mut windows::Machine { vars: &mut vars };
        if let Err(message) = windows::locate(&mut plan, target.host, machine) {
            fail(&[message]);
        }
    }
    let files = core_files(src_dir);
    let library = cat(&[out_dir, "/", plan.library]);
    let stamp = build_stamp(&plan, &files);
    let stamp_path = cat(&[out_dir, "/quillmark_core.stamp"]);
    let up_to_date = exists(library) && holds(stamp_path, stamp);
    if !up_to_date {
        let limit = unit_limit(env_var("NUM_JOBS"), files.sources.len());
        let slots = jobserver::take(env_var("CARGO_MAKEFLAGS"), limit - 1);
        let unities = split(src_dir, files.sources, slots + 1);
        // The slots no unit needs, where fewer units would be as fast.
        jobserver::give_back(slots + 1 - unities.len());
        let objects = list();
        compile_units(&plan, unities, out_dir, objects);
        archive(&plan, library, objects);
        write_file(stamp_path, stamp);
    }
    print!("{}", directives(&plan, out_dir, vars.watched));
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
