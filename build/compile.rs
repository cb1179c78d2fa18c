//! Finding the core's sources, compiling them as unity units, archiving the objects, and the
//! stamp and directives that tell cargo (and the next run) what was built.

use super::jobserver::give_back;
use super::plan::{Family, Plan};
use super::sys::{add_args, command, env_var, fail, io_text, output_text, shown, write_file};
use super::text::{buffer, cat, formatted, has, list, parts, spaced, trimmed};
use super::{List, Str};
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Command, Output, Stdio};

pub struct CoreFiles {
    /// Every `.cc` under `src/`, sorted: what the units compile.
    pub sources: List,
    /// Every `.h`, which the stamp covers too.
    pub headers: List,
}

pub fn core_files(src_dir: Str) -> CoreFiles {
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
        // Never dropped: an I/O error's destructor is large generic code.
        Err(e) => cannot_read(dir, &ManuallyDrop::new(e)),
    };
    while let Some(entry) = entries.next() {
        let path: &'static Path = match entry {
            Ok(entry) => Box::leak(ManuallyDrop::new(entry).path().into_boxed_path()),
            Err(e) => cannot_read(dir, &ManuallyDrop::new(e)),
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
            None => fail(&["quillmark: path is not UTF-8: ", shown(path)]),
        };
        // Into its place in the sorted list (the standard sorts are large generic code).
        let mut at = list.len();
        while at > 0 && list[at - 1] > name {
            at -= 1;
        }
        list.insert(at, name);
    }
}

fn cannot_read(dir: &Path, e: &io::Error) -> ! {
    fail(&["quillmark: cannot read ", shown(dir), ": ", io_text(e)])
}

/// What the library was built from: the plan and every C++ file's size and mtime. The same
/// stamp as last time means the library is up to date (however many units built it).
pub fn build_stamp(plan: &Plan, files: &CoreFiles) -> Str {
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
    stamp.push_str(cat(&[
        "family ",
        family,
        "\nlibrary ",
        plan.library,
        "\nobjects ",
        plan.object_suffix,
        "\nruntime ",
        runtime,
        "\n",
    ]));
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
        if let Ok(meta) = &*ManuallyDrop::new(fs::metadata(*file)) {
            size = meta.len();
            // The mtime in nanoseconds from the epoch, negative before it.
            if let Ok(time) = &*ManuallyDrop::new(meta.modified()) {
                nanos = match time.duration_since(std::time::UNIX_EPOCH) {
                    Ok(after) => after.as_nanos() as i128,
                    Err(before) => -(before.duration().as_nanos() as i128),
                };
            }
        }
        stamp.push_str(file);
        stamp.push_str(formatted(format_args!(" {size} {nanos}\n")));
    }
}

/// The compiler or archiver command, in the plan's environment (set on MSVC hosts only: see
/// windows.rs).
fn tool(plan: &Plan, words: &[Str]) -> ManuallyDrop<Command> {
    #[allow(unused_mut)]
    let mut command = command(words);
    #[cfg(all(windows, target_env = "msvc"))]
    for (name, value) in plan.env {
        command.env(name, value);
    }
    #[cfg(not(all(windows, target_env = "msvc")))]
    let _ = plan;
    command
}

/// Writes the unity files and compiles them in parallel, their objects added to `objects`.
/// The first unit's compile starts, then (through the call for the rest) those of the units
/// after it, which are waited for before it: all of them run at once, each child held by its
/// own call. Each unit done leaves one compile fewer running, and a job slot goes back.
pub fn compile_units(plan: &Plan, unities: &[Str], out_dir: Str, objects: &mut Vec<Str>) {
    if unities.is_empty() {
        return;
    }
    let index = objects.len();
    let unit = formatted(format_args!("{out_dir}/quillmark_unity_{index}"));
    let unity_path = cat(&[unit, ".cc"]);
    write_file(unity_path, unities[0]);
    let object = cat(&[unit, ".", plan.object_suffix]);
    objects.push(object);
    let mut compile = tool(plan, plan.compiler);
    add_args(&mut compile, plan.flags);
    match plan.family {
        Family::Msvc => add_args(
            &mut compile,
            &["/c", "/TP", unity_path, cat(&["/Fo", object])],
        ),
        Family::Gnu | Family::Clang => add_args(&mut compile, &["-c", unity_path, "-o", object]),
    }
    compile
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped());
    // Never dropped, like the command: a child's destructor (its pipes') would be this
    // script's largest piece of std code. A unit that fills its pipe meanwhile only pauses
    // until its turn.
    let child = match compile.spawn() {
        Ok(child) => ManuallyDrop::new(child),
        Err(e) => no_compiler(plan, &ManuallyDrop::new(e)),
    };
    compile_units(plan, &unities[1..], out_dir, objects);
    check_compile(
        plan,
        ManuallyDrop::into_inner(child).wait_with_output(),
        out_dir,
    );
    give_back(1);
}

fn no_compiler(plan: &Plan, e: &io::Error) -> ! {
    fail(&[
        "quillmark: could not start the C++ compiler `",
        spaced(plan.compiler),
        "` (",
        io_text(e),
        "). quillmark's core needs a C++17 compiler, g++ 11+, clang++ 13+ or MSVC 2017 15.7+: \
         install one (`apt-get install g++`) or choose it with CXX (`CXX=clang++`).",
    ])
}

fn check_compile(plan: &Plan, outcome: io::Result<Output>, out_dir: Str) {
    let outcome = ManuallyDrop::new(outcome);
    let cxx = spaced(plan.compiler);
    match &*outcome {
        Err(e) => no_compiler(plan, e),
        Ok(out) if !out.status.success() => {
            // Only now ask whether the compiler knows C++17 at all, which keeps the common
            // path to a single compiler run per unit.
            if let Some(why) = cxx17_unsupported(plan, out_dir) {
                fail(&[
                    "quillmark: `",
                    cxx,
                    "` cannot compile C++17 (",
                    why,
                    "). quillmark's core needs g++ 11+, clang++ 13+ or MSVC 2017 15.7+: install \
                     one (`apt-get install g++`) or choose it with CXX (`CXX=clang++`).",
                ]);
            }
            tool_failed(
                out,
                "quillmark: the C++ core failed to compile (compiler output above)",
            );
        }
        Ok(_) => {}
    }
}

/// Ends the build with what the failed tool printed, then `message`.
fn tool_failed(out: &Output, message: Str) -> ! {
    eprint!("{}", output_text(out));
    fail(&[message])
}

/// Compiles a two-line C++17 file; returns the compiler's first complaint when that fails.
fn cxx17_unsupported(plan: &Plan, out_dir: Str) -> Option<Str> {
    let probe = cat(&[out_dir, "/quillmark_cxx17_probe.cc"]);
    write_file(
        probe,
        "namespace qm_probe::inner { inline constexpr int one = 1; }\n\
         static_assert([] { if constexpr (qm_probe::inner::one == 1) return true; }());\n",
    );
    let mut command = tool(plan, plan.compiler);
    match plan.family {
        Family::Msvc => add_args(
            &mut command,
            &["/nologo", "/std:c++17", "/Zs", "/TP", probe],
        ),
        Family::Gnu | Family::Clang => {
            add_args(&mut command, &["-std=c++17", "-fsyntax-only", probe])
        }
    }
    match &*ManuallyDrop::new(command.output()) {
        Err(e) => Some(io_text(e)),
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

pub fn archive(plan: &Plan, library: Str, objects: &[Str]) {
    std::mem::forget(fs::remove_file(library));
    let mut archive = tool(plan, plan.archiver);
    match plan.family {
        Family::Msvc => add_args(&mut archive, &["/NOLOGO", cat(&["/OUT:", library])]),
        Family::Gnu | Family::Clang => add_args(&mut archive, &["crs", library]),
    }
    add_args(&mut archive, objects);
    let ar = spaced(plan.archiver);
    match &*ManuallyDrop::new(archive.output()) {
        Err(e) => fail(&[
            "quillmark: could not start the archiver `",
            ar,
            "` (",
            io_text(e),
            "): install binutils (`apt-get install binutils`) or name one with AR",
        ]),
        Ok(out) if !out.status.success() => {
            tool_failed(
                out,
                cat(&["quillmark: `", ar, "` failed to archive the C++ core"]),
            );
        }
        Ok(_) => {}
    }
}

/// The link directives, then the rerun directives.
pub fn directives(plan: &Plan, out_dir: Str, watched: &[Str]) -> Str {
    let out = buffer();
    directive(out, "rustc-link-search=native=", out_dir);
    out.push_str("cargo:rustc-link-lib=static=quillmark_core\n");
    if let Some(runtime) = plan.runtime {
        directive(out, "rustc-link-lib=dylib=", runtime);
    }
    // tests/ui.rs compiles its fixtures with the rustc that built the proc-macro.
    if let Some(rustc) = env_var("RUSTC") {
        directive(out, "rustc-env=QUILLMARK_RUSTC=", rustc);
    }
    // The script's directory and src/ as a whole: a C++ file added anywhere in it is picked
    // up. Cargo then reruns this script after a change to the Rust sources too; the stamp
    // makes that rerun a no-op.
    out.push_str("cargo:rerun-if-changed=build\ncargo:rerun-if-changed=src\n");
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
