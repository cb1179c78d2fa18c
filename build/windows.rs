//! MSVC found as rustc finds its linker. A plain terminal, an IDE or a CI runner has no
//! developer prompt's `PATH`, `INCLUDE` and `LIB`, so `cl.exe` alone can neither start nor find
//! a header. Unless the compiler was named with its path or such a prompt's environment is
//! there, `find` locates the newest Visual Studio 2017 or later with the C++ tools (through
//! vswhere.exe, then the registry's record of Visual Studio 2017), its default tools version,
//! the compiler and archiver for the architecture the proc-macro is built for, and the newest
//! Windows SDK, and gives the compiler the `INCLUDE`, `LIB` and `PATH` a developer prompt
//! would.
//!
//! `find` reads the machine only through `System`, so tests/windows_discovery.rs checks it on
//! any host over Visual Studio's layouts. `Machine` is the real one: it runs vswhere.exe and
//! reg.exe and reads what they print, which keeps the script free of COM and registry calls
//! that only a Windows build could compile. main.rs compiles this module on Windows only.

use super::plan::{cxx_wrapper, Plan, Vars};
use super::sys::{command, env_var, output_text};
use super::text::{cat, file_stem, has, leak, list, lowercase, parts, trimmed};
use super::{List, Str};
use std::fs;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::Stdio;

/// What `find` reads of the machine. Paths are Windows paths, `\`-separated, and compare
/// without regard to case.
pub trait System {
    /// An environment variable.
    fn var(&mut self, name: Str) -> Option<Str>;
    /// Whether a file or directory is at `path`.
    fn exists(&mut self, path: Str) -> bool;
    /// The text of the file at `path`.
    fn read(&mut self, path: Str) -> Option<Str>;
    /// The names in the directory `dir`; none when it cannot be read.
    fn entries(&mut self, dir: Str) -> List;
    /// What `program` printed on stdout, if it ran and succeeded.
    fn run(&mut self, program: Str, args: &[Str]) -> Option<Str>;
}

/// The tools found, and the environment they run in.
#[cfg_attr(test, derive(Debug))]
pub struct Toolchain {
    /// cl.exe, or clang-cl.exe with `--target=` for the host.
    pub compiler: Str,
    pub target_flag: Option<Str>,
    /// lib.exe, or llvm-lib.exe beside clang-cl.
    pub archiver: Str,
    /// `INCLUDE`, `LIB`, and the directories to put before `PATH`, each `;`-separated.
    pub include: Str,
    pub lib: Str,
    pub path: Str,
}

pub const NOT_FOUND: Str = "quillmark: no MSVC C++ compiler found: cargo runs outside a \
     developer prompt, and no Visual Studio 2017 or later with its C++ tools and a Windows SDK \
     is installed. Install the Visual Studio Build Tools with the \"Desktop development with \
     C++\" workload (for CXX=clang-cl also its \"C++ Clang tools for Windows\"), or name a C++ \
     compiler by its path with CXX, or build from a developer prompt.";

/// What `host` (cargo's host triple, the proc-macro's target) builds with: `Ok(None)` when
/// `compiler` (the compiler the plan chose) is to run as it is, in the environment it has.
// Written for this script's compile (see main.rs): what is not found is "", not `None`, which
// saves an instantiation of `Option`'s `?` per type.
pub fn find(sys: &mut dyn System, host: Str, compiler: Str) -> Result<Option<Toolchain>, Str> {
    let clang = match file_stem(lowercase(compiler)) {
        _ if has(compiler, "\\") || has(compiler, "/") => return Ok(None),
        "cl" => false,
        "clang-cl" => true,
        _ => return Ok(None),
    };
    let arch = match parts(host, b'-')[0] {
        "x86_64" => "x64",
        "i686" | "i586" => "x86",
        "aarch64" => "arm64",
        _ => return Ok(None),
    };
    if sys.var("VCINSTALLDIR").is_some() || sys.var("INCLUDE").is_some() {
        return Ok(None);
    }
    let program_files = match sys.var("ProgramFiles(x86)") {
        Some(dir) => dir,
        None => sys.var("ProgramFiles").unwrap_or("C:\\Program Files (x86)"),
    };
    let install = installation(sys, program_files, arch);
    let tools = if install.is_empty() {
        ""
    } else {
        vc_tools(sys, install)
    };
    if tools.is_empty() {
        return Err(NOT_FOUND);
    }
    let (kits, version) = windows_sdk(sys, program_files);
    if version.is_empty() {
        return Err(NOT_FOUND);
    }
    let (compiler, archiver) = if clang {
        ("\\clang-cl.exe", "\\llvm-lib.exe")
    } else {
        ("\\cl.exe", "\\lib.exe")
    };
    // The compiler from the first of the hosts that has it.
    let (mut bin, mut host_arch) = ("", "");
    for each in &hosts(sys, arch) {
        let dir = if clang {
            let llvm = match *each {
                "x86" => "",
                "arm64" => "ARM64\\",
                _ => "x64\\",
            };
            cat(&[install, "\\VC\\Tools\\Llvm\\", llvm, "bin"])
        } else {
            cat(&[tools, "\\bin\\Host", each, "\\", arch])
        };
        if !each.is_empty() && sys.exists(cat(&[dir, compiler])) {
            bin = dir;
            host_arch = each;
            break;
        }
    }
    if bin.is_empty() {
        return Err(NOT_FOUND);
    }
    // A cross compiler's DLLs are in its host's own directory.
    let mut path = bin;
    if !clang && host_arch != arch {
        path = cat(&[bin, ";", tools, "\\bin\\Host", host_arch, "\\", host_arch]);
    }
    let atlmfc = cat(&[tools, "\\atlmfc"]);
    let (atl_include, atl_lib) = if sys.exists(atlmfc) {
        (
            cat(&[";", atlmfc, "\\include"]),
            cat(&[";", atlmfc, "\\lib\\", arch]),
        )
    } else {
        ("", "")
    };
    let include = cat(&[kits, "\\Include\\", version, "\\"]);
    let lib = cat(&[kits, "\\Lib\\", version, "\\"]);
    Ok(Some(Toolchain {
        compiler: cat(&[bin, compiler]),
        target_flag: if clang {
            Some(cat(&["--target=", host]))
        } else {
            None
        },
        archiver: cat(&[bin, archiver]),
        include: cat(&[
            tools,
            "\\include",
            atl_include,
            ";",
            include,
            "ucrt;",
            include,
            "um;",
            include,
            "shared;",
            include,
            "winrt",
        ]),
        lib: cat(&[
            tools, "\\lib\\", arch, atl_lib, ";", lib, "ucrt\\", arch, ";", lib, "um\\", arch,
        ]),
        path: cat(&[path, ";", kits, "\\bin\\", version, "\\", host_arch]),
    }))
}

/// The architectures of the tools this machine runs, best first ("" for none): its own, then
/// those it emulates (Windows on arm64 runs x64 and x86 tools, x64 runs x86 tools).
fn hosts(sys: &mut dyn System, arch: Str) -> [Str; 3] {
    // A 32-bit process sees its own architecture in PROCESSOR_ARCHITECTURE, the machine's in
    // PROCESSOR_ARCHITEW6432.
    let machine = match sys.var("PROCESSOR_ARCHITEW6432") {
        Some(machine) => machine,
        None => sys.var("PROCESSOR_ARCHITECTURE").unwrap_or(""),
    };
    match lowercase(machine) {
        "x86" => ["x86", "", ""],
        "amd64" => ["x64", "x86", ""],
        machine if machine == "arm64" || arch == "arm64" => ["arm64", "x64", "x86"],
        _ => ["x64", "x86", ""],
    }
}

/// The installation directory of the newest Visual Studio with the C++ tools for `arch`.
fn installation(sys: &mut dyn System, program_files: Str, arch: Str) -> Str {
    // At this place since Visual Studio 2017's installer 15.2, whichever editions are there.
    let vswhere = cat(&[
        program_files,
        "\\Microsoft Visual Studio\\Installer\\vswhere.exe",
    ]);
    if sys.exists(vswhere) {
        let component = if arch == "arm64" {
            "Microsoft.VisualStudio.Component.VC.Tools.ARM64"
        } else {
            "Microsoft.VisualStudio.Component.VC.Tools.x86.x64"
        };
        // `-products *` includes the Build Tools, which are not an IDE product.
        let args = [
            "-latest",
            "-products",
            "*",
            "-requires",
            component,
            "-property",
            "installationPath",
            "-nologo",
        ];
        if let Some(out) = sys.run(vswhere, &args) {
            let first = trimmed(parts(out, b'\n')[0]);
            if !first.is_empty() {
                return unslashed(first);
            }
        }
    }
    // Where Visual Studio 2017 recorded itself before its installer brought vswhere.
    let vs7 = "HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\SxS\\VS7";
    unslashed(registry(sys, vs7, "15.0"))
}

/// `VC\Tools\MSVC\<version>` of the installation: the version it builds with by default, or
/// else the newest there.
fn vc_tools(sys: &mut dyn System, install: Str) -> Str {
    let default = cat(&[
        install,
        "\\VC\\Auxiliary\\Build\\Microsoft.VCToolsVersion.default.txt",
    ]);
    let mut version = match sys.read(default) {
        Some(text) => trimmed(text),
        None => "",
    };
    let msvc = cat(&[install, "\\VC\\Tools\\MSVC\\"]);
    if version.is_empty() {
        version = newest(sys, msvc, "");
    }
    if version.is_empty() {
        return "";
    }
    cat(&[msvc, version])
}

/// The Windows 10/11 SDK's root, and its newest version with the Windows headers (the one a
/// developer prompt chooses); "" for none.
fn windows_sdk(sys: &mut dyn System, program_files: Str) -> (Str, Str) {
    let key = "HKLM\\SOFTWARE\\Microsoft\\Windows Kits\\Installed Roots";
    let mut root = unslashed(registry(sys, key, "KitsRoot10"));
    if root.is_empty() {
        root = cat(&[program_files, "\\Windows Kits\\10"]);
    }
    let version = newest(sys, cat(&[root, "\\Include\\"]), "\\um\\Windows.h");
    (root, version)
}

/// The newest entry of `dir` named as a version (`14.38.33130`, `10.0.22621.0`) that has
/// `probe` under it; "" for none. Other names are skipped.
fn newest(sys: &mut dyn System, dir: Str, probe: Str) -> Str {
    let mut best = "";
    let entries = sys.entries(dir);
    for name in entries.iter() {
        if newer(name, best) && sys.exists(cat(&[dir, name, probe])) {
            best = name;
        }
    }
    best
}

/// Whether `a` is a version later than version `b` (or than ""). Part by part, a longer
/// number is the larger (versions have no leading zeros), and more parts are later.
fn newer(a: Str, b: Str) -> bool {
    let (a, b) = (parts(a, b'.'), parts(b, b'.'));
    let mut later = false;
    for i in 0..a.len() {
        let part = a[i].as_bytes();
        for k in 0..part.len() {
            if part[k].wrapping_sub(b'0') > 9 {
                return false;
            }
        }
        if part.is_empty() {
            return false;
        }
        if later || i >= b.len() || a[i] == b[i] {
            later |= i >= b.len();
            continue;
        }
        if a[i].len() != b[i].len() {
            later = a[i].len() > b[i].len();
        } else {
            later = a[i] > b[i];
        }
        if !later {
            return false;
        }
    }
    later
}

/// A string value under `HKEY_LOCAL_MACHINE`, in the 32-bit view where Visual Studio and the
/// SDK record themselves, as `reg.exe query` prints it:
/// `    KitsRoot10    REG_SZ    C:\Program Files (x86)\Windows Kits\10\`; "" for none.
fn registry(sys: &mut dyn System, key: Str, name: Str) -> Str {
    let out = match sys.run("reg.exe", &["query", key, "/v", name, "/reg:32"]) {
        Some(out) => out,
        None => return "",
    };
    // The one value asked for: the rest of its line after its type.
    let bytes = out.as_bytes();
    let mut at = 0;
    while at + 6 <= bytes.len() {
        if &bytes[at..at + 6] == b"REG_SZ" {
            return trimmed(parts(&out[at + 6..], b'\n')[0]);
        }
        at += 1;
    }
    ""
}

/// `path` without a trailing `\`.
fn unslashed(path: Str) -> Str {
    let end = path.len();
    if end > 0 && path.as_bytes()[end - 1] == b'\\' {
        &path[0..end - 1]
    } else {
        path
    }
}

/// Points an MSVC plan at the tools `find` locates, run in the environment they need; leaves
/// it as it is when `find` says so.
pub fn locate(plan: &mut Plan, host: Str, sys: &mut dyn System) -> Result<(), Str> {
    // The compiler is the first word that is not a cache wrapper.
    let mut at = 0;
    while at + 1 < plan.compiler.len() && cxx_wrapper(plan.compiler[at]) {
        at += 1;
    }
    let tools = match find(sys, host, plan.compiler[at])? {
        Some(tools) => tools,
        None => return Ok(()),
    };
    let compiler = list();
    for index in 0..plan.compiler.len() {
        if index != at {
            compiler.push(plan.compiler[index]);
            continue;
        }
        compiler.push(tools.compiler);
        if let Some(flag) = tools.target_flag {
            compiler.push(flag);
        }
    }
    plan.compiler = compiler;
    // Only the archiver the plan chose by its name, not one that AR names.
    let archiver = plan.archiver;
    if archiver.len() == 1 && (archiver[0] == "lib.exe" || archiver[0] == "llvm-lib") {
        let found = list();
        found.push(tools.archiver);
        plan.archiver = found;
    }
    let path = cat(&[tools.path, ";", env_var("PATH").unwrap_or("")]);
    plan.env = Box::leak(Box::new([
        ("INCLUDE", tools.include),
        ("LIB", tools.lib),
        ("PATH", path),
    ]));
    Ok(())
}

/// The real machine; its variables are read through the plan's, which cargo is told to watch.
pub struct Machine<'a> {
    pub vars: &'a mut dyn Vars,
}

impl System for Machine<'_> {
    fn var(&mut self, name: Str) -> Option<Str> {
        self.vars.get(name)
    }

    fn exists(&mut self, path: Str) -> bool {
        ManuallyDrop::new(fs::metadata(path)).is_ok()
    }

    fn read(&mut self, path: Str) -> Option<Str> {
        match fs::read_to_string(path) {
            Ok(text) => Some(leak(text)),
            Err(e) => {
                std::mem::forget(e);
                None
            }
        }
    }

    fn entries(&mut self, dir: Str) -> List {
        let names = list();
        let mut entries = match fs::read_dir(Path::new(dir)) {
            Ok(entries) => ManuallyDrop::new(entries),
            Err(e) => {
                std::mem::forget(e);
                return names;
            }
        };
        for entry in &mut *entries {
            let path: &'static Path = match entry {
                Ok(entry) => Box::leak(ManuallyDrop::new(entry).path().into_boxed_path()),
                Err(e) => {
                    std::mem::forget(e);
                    continue;
                }
            };
            if let Some(name) = path.file_name() {
                if let Some(name) = name.to_str() {
                    names.push(name);
                }
            }
        }
        names
    }

    fn run(&mut self, program: Str, args: &[Str]) -> Option<Str> {
        let mut run = command(&[program]);
        for arg in args {
            run.arg(arg);
        }
        run.stdin(Stdio::null()).stderr(Stdio::null());
        match &*ManuallyDrop::new(run.output()) {
            // Only stdout: stderr went nowhere.
            Ok(out) if out.status.success() => Some(output_text(out)),
            _ => None,
        }
    }
}
