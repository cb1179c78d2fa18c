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
//! that only a Windows build could compile. main.rs compiles this module on MSVC hosts only:
//! the proc-macro is built for the host.

use super::plan::{cxx_wrapper, Plan, Vars};
use super::sys::{command, env_var, exists, output_text};
use super::text::{buffer, cat, list, lowercase, parts, trimmed};
use super::{List, Str};
use std::fs;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::Stdio;

/// What `find` reads of the machine; "" stands for nothing. Paths are Windows paths,
/// `\`-separated, and compare without regard to case.
pub trait System {
    /// An environment variable; "" when it is not set.
    fn var(&mut self, name: Str) -> Str;
    /// Whether a file or directory is at `path`.
    fn exists(&mut self, path: Str) -> bool;
    /// The text of the file at `path`; "" when it cannot be read.
    fn read(&mut self, path: Str) -> Str;
    /// The names in the directory `dir`; none when it cannot be read.
    fn entries(&mut self, dir: Str) -> List;
    /// What a program printed on stdout, if it ran and succeeded. `command` is the program
    /// and its arguments, `|`-separated.
    fn run(&mut self, command: Str) -> Str;
}

/// The tools found, and the environment they run in.
#[cfg_attr(test, derive(Debug))]
pub struct Toolchain {
    /// cl.exe, or clang-cl.exe with its `--target=` for the host ("" beside cl.exe).
    pub compiler: Str,
    pub target_flag: Str,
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

/// vswhere.exe's question: the newest installation, of any product (the Build Tools are not
/// an IDE), with the C++ tools for x64 and x86, or for arm64.
const VSWHERE: Str = "|-latest|-products|*|-requires|Microsoft.VisualStudio.Component.VC.Tools.";
const VSWHERE_END: Str = "|-property|installationPath|-nologo";
/// Where Visual Studio 2017 recorded itself before its installer brought vswhere, and the
/// Windows SDK's root, as `reg.exe` reads them: string values under `HKEY_LOCAL_MACHINE`, in
/// the 32-bit view where both record themselves.
const VS7: Str = "reg.exe|query|HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\SxS\\VS7|/v|15.0|/reg:32";
const KITS: Str = "reg.exe|query|HKLM\\SOFTWARE\\Microsoft\\Windows Kits\\Installed Roots|/v|\
    KitsRoot10|/reg:32";

// The environment, from the values `find` fills in: $0 the VC tools, $1 the architecture
// built for, $2 the SDK's root, $3 its version, $4 the compiler's directory, $5 the host's
// architecture.
const INCLUDE: Str = "$0\\include;$2\\Include\\$3\\ucrt;$2\\Include\\$3\\um;\
    $2\\Include\\$3\\shared;$2\\Include\\$3\\winrt";
const INCLUDE_ATL: Str = "$0\\include;$0\\atlmfc\\include;$2\\Include\\$3\\ucrt;\
    $2\\Include\\$3\\um;$2\\Include\\$3\\shared;$2\\Include\\$3\\winrt";
const LIB: Str = "$0\\lib\\$1;$2\\Lib\\$3\\ucrt\\$1;$2\\Lib\\$3\\um\\$1";
const LIB_ATL: Str = "$0\\lib\\$1;$0\\atlmfc\\lib\\$1;$2\\Lib\\$3\\ucrt\\$1;$2\\Lib\\$3\\um\\$1";
const PATH: Str = "$4;$2\\bin\\$3\\$5";
// A cross compiler's DLLs are in its host's own directory.
const PATH_CROSS: Str = "$4;$0\\bin\\Host$5\\$5;$2\\bin\\$3\\$5";

/// What `host` (cargo's host triple, the proc-macro's target) builds with: `Ok(None)` when
/// `compiler` (the compiler the plan chose) is to run as it is, in the environment it has.
// Written for this script's compile (see main.rs), where every function and every call
// costs: one function reads the steps in order, what is not found is "", and the paths are
// filled in from templates.
pub fn find(sys: &mut dyn System, host: Str, compiler: Str) -> Result<Option<Toolchain>, Str> {
    let clang = match lowercase(compiler) {
        "cl" | "cl.exe" => false,
        "clang-cl" | "clang-cl.exe" => true,
        // Named by its path, or another compiler.
        _ => return Ok(None),
    };
    let arch = match parts(host, b'-')[0] {
        "x86_64" => "x64",
        "i686" | "i586" => "x86",
        "aarch64" => "arm64",
        _ => return Ok(None),
    };
    if !sys.var("VCINSTALLDIR").is_empty() || !sys.var("INCLUDE").is_empty() {
        return Ok(None);
    }
    let mut program_files = sys.var("ProgramFiles(x86)");
    if program_files.is_empty() {
        program_files = sys.var("ProgramFiles");
    }
    if program_files.is_empty() {
        program_files = "C:\\Program Files (x86)";
    }

    // The installation: vswhere.exe is at this place since Visual Studio 2017's installer
    // 15.2, whichever editions are there.
    let vswhere = cat(&[
        program_files,
        "\\Microsoft Visual Studio\\Installer\\vswhere.exe",
    ]);
    let mut install = "";
    if sys.exists(vswhere) {
        let component = if arch == "arm64" { "ARM64" } else { "x86.x64" };
        install = line_after(
            sys.run(cat(&[vswhere, VSWHERE, component, VSWHERE_END])),
            "",
        );
    }
    if install.is_empty() {
        install = line_after(sys.run(VS7), "REG_SZ");
    }
    if install.is_empty() {
        return Err(NOT_FOUND);
    }
    // Its VC tools: the version it builds with by default, or else the newest there.
    let default = cat(&[
        install,
        "\\VC\\Auxiliary\\Build\\Microsoft.VCToolsVersion.default.txt",
    ]);
    let mut version = trimmed(sys.read(default));
    let msvc = cat(&[install, "\\VC\\Tools\\MSVC\\"]);
    if version.is_empty() {
        version = newest(sys, msvc, "");
    }
    if version.is_empty() {
        return Err(NOT_FOUND);
    }
    let tools = cat(&[msvc, version]);
    // The Windows SDK: the newest with the Windows headers, as a developer prompt chooses.
    let mut kits = line_after(sys.run(KITS), "REG_SZ");
    if kits.is_empty() {
        kits = cat(&[program_files, "\\Windows Kits\\10"]);
    }
    let sdk = newest(sys, cat(&[kits, "\\Include\\"]), "\\um\\Windows.h");
    if sdk.is_empty() {
        return Err(NOT_FOUND);
    }

    // The architectures of the tools this machine runs, best first: its own, then those it
    // emulates (Windows on arm64 runs x64 and x86 tools, x64 runs x86 tools). A 32-bit
    // process sees its own architecture in PROCESSOR_ARCHITECTURE, the machine's in
    // PROCESSOR_ARCHITEW6432.
    let mut machine = sys.var("PROCESSOR_ARCHITEW6432");
    if machine.is_empty() {
        machine = sys.var("PROCESSOR_ARCHITECTURE");
    }
    let hosts = match lowercase(machine) {
        "x86" => "x86",
        "amd64" => "x64 x86",
        "arm64" => "arm64 x64 x86",
        _ if arch == "arm64" => "arm64 x64 x86",
        _ => "x64 x86",
    };
    let (compiler, archiver) = if clang {
        ("\\clang-cl.exe", "\\llvm-lib.exe")
    } else {
        ("\\cl.exe", "\\lib.exe")
    };
    // The compiler from the first of the hosts that has it.
    let (mut bin, mut host_arch) = ("", "");
    for each in parts(hosts, b' ').iter() {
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
        if sys.exists(cat(&[dir, compiler])) {
            bin = dir;
            host_arch = each;
            break;
        }
    }
    if bin.is_empty() {
        return Err(NOT_FOUND);
    }
    let atl = sys.exists(cat(&[tools, "\\atlmfc"]));
    let values = [tools, arch, kits, sdk, bin, host_arch];
    Ok(Some(Toolchain {
        compiler: cat(&[bin, compiler]),
        target_flag: if clang { cat(&["--target=", host]) } else { "" },
        archiver: cat(&[bin, archiver]),
        include: fill(if atl { INCLUDE_ATL } else { INCLUDE }, &values),
        lib: fill(if atl { LIB_ATL } else { LIB }, &values),
        path: fill(
            if clang || host_arch == arch {
                PATH
            } else {
                PATH_CROSS
            },
            &values,
        ),
    }))
}

/// `template` with each `$<digit>` replaced by that value.
fn fill(template: Str, values: &[Str]) -> Str {
    let text = buffer();
    let bytes = template.as_bytes();
    let mut start = 0;
    for at in 0..bytes.len() {
        if bytes[at] == b'$' {
            text.push_str(&template[start..at]);
            text.push_str(values[(bytes[at + 1] - b'0') as usize]);
            start = at + 2;
        }
    }
    text.push_str(&template[start..]);
    text
}

/// The rest of the line of `text` where `marker` first occurs, trimmed and without a
/// trailing `\` (reg.exe prints `    KitsRoot10    REG_SZ    C:\...\Windows Kits\10\`);
/// "" for none.
fn line_after(text: Str, marker: Str) -> Str {
    let (bytes, width) = (text.as_bytes(), marker.len());
    let mut at = 0;
    while at + width <= bytes.len() {
        if &bytes[at..at + width] == marker.as_bytes() {
            let line = trimmed(parts(&text[at + width..], b'\n')[0]);
            let end = line.len();
            if end > 0 && line.as_bytes()[end - 1] == b'\\' {
                return &line[0..end - 1];
            }
            return line;
        }
        at += 1;
    }
    ""
}

/// The newest entry of `dir` named as a version (`14.38.33130`, `10.0.22621.0`) that has
/// `probe` under it; "" for none. Versions compare part by part as numbers, and more parts
/// are later; other names are skipped.
fn newest(sys: &mut dyn System, dir: Str, probe: Str) -> Str {
    let mut best = parts("", b'.');
    let mut name = "";
    let entries = sys.entries(dir);
    for each in entries.iter() {
        let version = parts(each, b'.');
        // Whether a part decided yet, and for `each`.
        let mut later = name.is_empty();
        let mut decided = later;
        for i in 0..version.len() {
            let part: usize = match version[i].parse() {
                Ok(part) => part,
                Err(_) => {
                    later = false;
                    break;
                }
            };
            if !decided && (i >= best.len() || version[i] != best[i]) {
                decided = true;
                later = i >= best.len()
                    || match best[i].parse::<usize>() {
                        Ok(best) => part > best,
                        Err(_) => true,
                    };
            }
        }
        if later && sys.exists(cat(&[dir, each, probe])) {
            best = version;
            name = each;
        }
    }
    name
}

/// Points an MSVC plan at the tools `find` locates, run in the environment they need; leaves
/// it as it is when `find` says so.
pub fn locate(plan: &mut Plan, host: Str, sys: &mut dyn System) -> Result<(), Str> {
    // The compiler is the first word that is not a cache wrapper.
    let mut at = 0;
    while at + 1 < plan.compiler.len() && cxx_wrapper(plan.compiler[at]) {
        at += 1;
    }
    let tools = match find(sys, host, plan.compiler[at]) {
        Ok(Some(tools)) => tools,
        Ok(None) => return Ok(()),
        Err(message) => return Err(message),
    };
    let compiler = list();
    for index in 0..plan.compiler.len() {
        if index != at {
            compiler.push(plan.compiler[index]);
            continue;
        }
        compiler.push(tools.compiler);
        if !tools.target_flag.is_empty() {
            compiler.push(tools.target_flag);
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
    let path = match env_var("PATH") {
        Some(path) => cat(&[tools.path, ";", path]),
        None => tools.path,
    };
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
    fn var(&mut self, name: Str) -> Str {
        match self.vars.get(name) {
            Some(value) => value,
            None => "",
        }
    }

    fn exists(&mut self, path: Str) -> bool {
        exists(path)
    }

    fn read(&mut self, path: Str) -> Str {
        match &*ManuallyDrop::new(fs::read_to_string(path)) {
            Ok(text) => cat(&[text]),
            Err(_) => "",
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
        while let Some(entry) = entries.next() {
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

    fn run(&mut self, command_line: Str) -> Str {
        let mut run = command(parts(command_line, b'|'));
        run.stdin(Stdio::null()).stderr(Stdio::null());
        match &*ManuallyDrop::new(run.output()) {
            // Only stdout: stderr went nowhere.
            Ok(out) if out.status.success() => output_text(out),
            _ => "",
        }
    }
}
