//! How the build script finds MSVC outside a developer prompt, over the layouts Visual Studio
//! 2017, 2019 and 2022 install (Build Tools and Community, x64, x86 and arm64 hosts) and the
//! Windows SDKs beside them. The machine is a table: its variables, its files (a Windows file
//! system, so paths compare without regard to case), the installations vswhere.exe reports
//! with their components, and the registry values reg.exe prints. No Windows is needed.

#[path = "../build/main.rs"]
#[allow(dead_code)]
mod build_script;

// The module as main.rs would hold it on Windows, beside the script's other modules.
use build_script::{plan, sys, text, List, Str};
#[path = "../build/windows.rs"]
#[allow(
    dead_code,
    clippy::needless_range_loop,
    clippy::manual_unwrap_or_default,
    clippy::while_let_on_iterator
)]
mod windows;

use windows::{find, locate, System, Toolchain, NOT_FOUND};

const X86_64: Str = "x86_64-pc-windows-msvc";
const I686: Str = "i686-pc-windows-msvc";
const AARCH64: Str = "aarch64-pc-windows-msvc";

const VC_X64: Str = "Microsoft.VisualStudio.Component.VC.Tools.x86.x64";
const VC_ARM64: Str = "Microsoft.VisualStudio.Component.VC.Tools.ARM64";
const VSWHERE: Str = r"C:\Program Files (x86)\Microsoft Visual Studio\Installer\vswhere.exe";
const KITS: Str = r"HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots";
const VS7: Str = r"HKLM\SOFTWARE\Microsoft\VisualStudio\SxS\VS7";

const BT2022: Str = r"C:\Program Files (x86)\Microsoft Visual Studio\2022\BuildTools";
const CO2022: Str = r"C:\Program Files\Microsoft Visual Studio\2022\Community";
const BT2019: Str = r"C:\Program Files (x86)\Microsoft Visual Studio\2019\BuildTools";
const CO2019: Str = r"C:\Program Files (x86)\Microsoft Visual Studio\2019\Community";
const BT2017: Str = r"C:\Program Files (x86)\Microsoft Visual Studio\2017\BuildTools";
const KITS_DEFAULT: Str = r"C:\Program Files (x86)\Windows Kits\10";

/// An installation of Visual Studio as vswhere.exe knows it, and what it put on disk.
struct Install {
    path: Str,
    /// vswhere's installationVersion.
    version: Str,
    components: &'static [Str],
    /// Its default VC tools version (none: the file is missing).
    tools: Option<Str>,
    /// The versions under VC\Tools\MSVC.
    tool_dirs: &'static [Str],
    /// The `bin\Host<host>\<target>` pairs.
    bins: &'static [(Str, Str)],
    atlmfc: bool,
    /// The architectures of the bundled clang-cl (C++ Clang tools for Windows).
    llvm: &'static [Str],
}

const ALL_X64: &[(Str, Str)] = &[
    ("x64", "x64"),
    ("x64", "x86"),
    ("x86", "x86"),
    ("x86", "x64"),
];
const WITH_ARM64: &[(Str, Str)] = &[
    ("x64", "x64"),
    ("x64", "x86"),
    ("x64", "arm64"),
    ("x86", "x86"),
    ("x86", "x64"),
    ("x86", "arm64"),
];
const NATIVE_ARM64: &[(Str, Str)] = &[
    ("arm64", "arm64"),
    ("arm64", "x64"),
    ("x64", "x64"),
    ("x64", "arm64"),
    ("x86", "x86"),
    ("x86", "arm64"),
];

const BUILD_TOOLS_2022: Install = Install {
    path: BT2022,
    version: "17.8.34330.188",
    components: &[VC_X64],
    tools: Some("14.38.33130"),
    tool_dirs: &["14.38.33130"],
    bins: ALL_X64,
    atlmfc: false,
    llvm: &[],
};
const COMMUNITY_2022: Install = Install {
    path: CO2022,
    version: "17.9.34607.119",
    components: &[VC_X64, "Microsoft.VisualStudio.Component.VC.ATL"],
    tools: Some("14.39.33519"),
    // Beside its own, side-by-side toolsets, one of them newer than the default.
    tool_dirs: &["14.29.30133", "14.39.33519", "14.40.33807"],
    bins: ALL_X64,
    atlmfc: true,
    llvm: &["x64", "x86"],
};
const BUILD_TOOLS_2019: Install = Install {
    path: BT2019,
    version: "16.11.34301.259",
    components: &[VC_X64],
    tools: Some("14.29.30133"),
    tool_dirs: &["14.29.30133"],
    bins: ALL_X64,
    atlmfc: false,
    llvm: &[],
};
const COMMUNITY_2019: Install = Install {
    path: CO2019,
    version: "16.11.34301.259",
    components: &[VC_X64, VC_ARM64],
    tools: Some("14.29.30133"),
    tool_dirs: &["14.29.30133"],
    bins: WITH_ARM64,
    atlmfc: true,
    llvm: &["x64"],
};
/// VS 2022 17.4 and later on an arm64 machine: native arm64 tools and clang-cl.
const ARM64_2022: Install = Install {
    path: CO2022,
    version: "17.9.34607.119",
    components: &[VC_X64, VC_ARM64],
    tools: Some("14.39.33519"),
    tool_dirs: &["14.39.33519"],
    bins: NATIVE_ARM64,
    atlmfc: false,
    llvm: &["arm64", "x64"],
};
/// Community without the C++ workload: an IDE for .NET.
const DOTNET_2022: Install = Install {
    path: CO2022,
    version: "17.9.34607.119",
    components: &["Microsoft.VisualStudio.Component.ManagedDesktop.Core"],
    tools: None,
    tool_dirs: &[],
    bins: &[],
    atlmfc: false,
    llvm: &[],
};
/// Before vswhere came with the installer; the registry knows it. Its host directories are
/// `HostX64` and `HostX86`, which Windows finds as `Hostx64` and `Hostx86`.
const BUILD_TOOLS_2017: Install = Install {
    path: BT2017,
    version: "15.0.26228.4",
    components: &[VC_X64],
    tools: Some("14.10.25017"),
    tool_dirs: &["14.10.25017"],
    bins: &[
        ("X64", "x64"),
        ("X64", "x86"),
        ("X86", "x86"),
        ("X86", "x64"),
    ],
    atlmfc: false,
    llvm: &[],
};

/// A machine: its variables, its Visual Studio installations (with vswhere.exe, or without
/// it), its Windows SDK versions, and its registry.
struct Machine {
    vars: &'static [(Str, Str)],
    installs: &'static [Install],
    /// Where vswhere.exe is, if it is.
    vswhere: Option<Str>,
    kits_root: Str,
    sdks: &'static [Str],
    registry: &'static [(Str, Str, Str)],
}

const MACHINE: Machine = Machine {
    vars: &[
        ("ProgramFiles(x86)", r"C:\Program Files (x86)"),
        ("ProgramFiles", r"C:\Program Files"),
        ("PROCESSOR_ARCHITECTURE", "AMD64"),
    ],
    installs: &[],
    vswhere: Some(VSWHERE),
    kits_root: KITS_DEFAULT,
    sdks: &["10.0.19041.0", "10.0.22621.0"],
    registry: &[(
        KITS,
        "KitsRoot10",
        r"C:\Program Files (x86)\Windows Kits\10\",
    )],
};

/// The machine as `find` sees it.
struct Fake {
    vars: &'static [(Str, Str)],
    installs: &'static [Install],
    registry: &'static [(Str, Str, Str)],
    /// Every file, and the text of the few that are read.
    files: Vec<(String, String)>,
    /// What vswhere.exe and reg.exe were asked.
    asked: Vec<String>,
}

impl Fake {
    fn new(machine: &Machine) -> Fake {
        let mut files = Vec::new();
        let mut file = |path: String, text: &str| files.push((path, text.to_string()));
        if let Some(vswhere) = machine.vswhere {
            file(vswhere.to_string(), "");
        }
        for install in machine.installs {
            let vc = format!(r"{}\VC", install.path);
            if let Some(tools) = install.tools {
                let default = format!(r"{vc}\Auxiliary\Build\Microsoft.VCToolsVersion.default.txt");
                file(default, &format!("{tools}\r\n"));
            }
            for version in install.tool_dirs {
                let tools = format!(r"{vc}\Tools\MSVC\{version}");
                file(format!(r"{tools}\include\vcruntime.h"), "");
                for (host, target) in install.bins {
                    let bin = format!(r"{tools}\bin\Host{host}\{target}");
                    file(format!(r"{bin}\cl.exe"), "");
                    file(format!(r"{bin}\lib.exe"), "");
                    file(format!(r"{bin}\mspdb140.dll"), "");
                    file(format!(r"{tools}\lib\{target}\msvcrt.lib"), "");
                    if install.atlmfc {
                        file(format!(r"{tools}\atlmfc\include\atlbase.h"), "");
                        file(format!(r"{tools}\atlmfc\lib\{target}\atls.lib"), "");
                    }
                }
            }
            for arch in install.llvm {
                // As Visual Studio names them: x86's at the root, arm64's in upper case.
                let bin = match *arch {
                    "x86" => format!(r"{vc}\Tools\Llvm\bin"),
                    "arm64" => format!(r"{vc}\Tools\Llvm\ARM64\bin"),
                    arch => format!(r"{vc}\Tools\Llvm\{arch}\bin"),
                };
                file(format!(r"{bin}\clang-cl.exe"), "");
                file(format!(r"{bin}\llvm-lib.exe"), "");
            }
        }
        let kits = machine.kits_root;
        for version in machine.sdks {
            for part in ["ucrt", "um", "shared", "winrt"] {
                file(format!(r"{kits}\Include\{version}\{part}\sal.h"), "");
            }
            file(format!(r"{kits}\Include\{version}\um\Windows.h"), "");
            for arch in ["x64", "x86", "arm64"] {
                file(format!(r"{kits}\Lib\{version}\ucrt\{arch}\ucrt.lib"), "");
                file(format!(r"{kits}\Lib\{version}\um\{arch}\kernel32.lib"), "");
                file(format!(r"{kits}\bin\{version}\{arch}\rc.exe"), "");
            }
        }
        // What SDK roots hold beside the versions: the driver kit's headers, and a newer
        // version that has only the Universal CRT (no Windows.h).
        if !machine.sdks.is_empty() {
            file(format!(r"{kits}\Include\wdf\kmdf\1.33\wdf.h"), "");
            file(format!(r"{kits}\Include\10.0.26100.0\ucrt\stdio.h"), "");
        }
        Fake {
            vars: machine.vars,
            installs: machine.installs,
            registry: machine.registry,
            files,
            asked: Vec::new(),
        }
    }

    /// vswhere.exe's answer: the installation path of the newest with the component asked.
    fn vswhere(&self, args: &[Str]) -> Option<String> {
        let required = match args {
            ["-latest", "-products", "*", "-requires", component, "-property", "installationPath", "-nologo"] => {
                component
            }
            _ => panic!("vswhere.exe asked {args:?}"),
        };
        let version = |install: &Install| -> Vec<u64> {
            install
                .version
                .split('.')
                .map(|part| part.parse().unwrap())
                .collect()
        };
        let newest = self
            .installs
            .iter()
            .filter(|install| install.components.contains(required))
            .max_by_key(|install| version(install));
        Some(match newest {
            Some(install) => format!("{}\r\n", install.path),
            None => String::new(),
        })
    }

    /// What `reg.exe query <key> /v <name> /reg:32` prints; it fails when there is none.
    fn reg(&self, args: &[Str]) -> Option<String> {
        let (key, name) = match args {
            ["query", key, "/v", name, "/reg:32"] => (key, name),
            _ => panic!("reg.exe asked {args:?}"),
        };
        let value = self
            .registry
            .iter()
            .find(|(k, n, _)| k == key && n == name)?
            .2;
        let full = key.replace("HKLM", "HKEY_LOCAL_MACHINE");
        Some(format!(
            "\r\n{full}\r\n    {name}    REG_SZ    {value}\r\n\r\n"
        ))
    }
}

impl System for Fake {
    fn var(&mut self, name: Str) -> Str {
        let found = self.vars.iter().find(|(n, _)| n.eq_ignore_ascii_case(name));
        found.map_or("", |(_, value)| *value)
    }

    fn exists(&mut self, path: Str) -> bool {
        let path = path.to_lowercase();
        let dir = format!("{path}\\");
        self.files.iter().any(|(file, _)| {
            let file = file.to_lowercase();
            file == path || file.starts_with(&dir)
        })
    }

    fn read(&mut self, path: Str) -> Str {
        let found = self
            .files
            .iter()
            .find(|(file, _)| file.eq_ignore_ascii_case(path));
        found.map_or("", |(_, text)| leak(text.clone()))
    }

    fn entries(&mut self, dir: Str) -> List {
        let dir = format!("{}\\", dir.trim_end_matches('\\').to_lowercase());
        let mut names: Vec<Str> = Vec::new();
        for (file, _) in &self.files {
            if file.to_lowercase().starts_with(&dir) {
                let name = file[dir.len()..].split('\\').next().unwrap();
                if !names.iter().any(|seen| seen.eq_ignore_ascii_case(name)) {
                    names.push(leak(name.to_string()));
                }
            }
        }
        Box::leak(Box::new(names))
    }

    fn run(&mut self, command: Str) -> Str {
        let words: Vec<Str> = command.split('|').collect();
        let (program, args) = (words[0], &words[1..]);
        self.asked.push(words.join(" "));
        let out = if program.ends_with(r"\Microsoft Visual Studio\Installer\vswhere.exe") {
            assert!(self.exists(program), "vswhere.exe run where it is not");
            self.vswhere(args)
        } else if program == "reg.exe" {
            self.reg(args)
        } else {
            panic!("ran {program}")
        };
        out.map_or("", leak)
    }
}

fn leak(text: String) -> Str {
    Box::leak(text.into_boxed_str())
}

fn with_vars(vars: &[(Str, Str)]) -> &'static [(Str, Str)] {
    let mut all: Vec<(Str, Str)> = vars.to_vec();
    for (name, value) in MACHINE.vars {
        if !vars.iter().any(|(n, _)| n == name) {
            all.push((name, value));
        }
    }
    // An empty value: not set.
    all.retain(|(_, value)| !value.is_empty());
    Box::leak(all.into_boxed_slice())
}

/// What a row expects: the tools as they are, the message, or the compiler, archiver, clang's
/// target flag and the Windows SDK version.
enum Want {
    AsIs,
    NotFound,
    Found(Str, Str, Str, Str),
}

struct Row {
    name: Str,
    host: Str,
    compiler: Str,
    /// Variables beside the machine's own (x64, Program Files in their places).
    vars: &'static [(Str, Str)],
    machine: Machine,
    want: Want,
}

const fn machine(installs: &'static [Install]) -> Machine {
    Machine {
        installs,
        ..MACHINE
    }
}

fn rows() -> Vec<Row> {
    use Want::*;
    let cl = |install: Str, tools: Str, bin: Str| -> Str {
        leak(format!(r"{install}\VC\Tools\MSVC\{tools}\bin\{bin}\cl.exe"))
    };
    let lib = |cl: Str| -> Str { leak(cl.replace(r"\cl.exe", r"\lib.exe")) };
    let found = |cl: Str, sdk: Str| Found(cl, lib(cl), "", sdk);
    let clang = |install: Str, dir: Str, host: Str| {
        let bin = format!(r"{install}\VC\Tools\Llvm\{dir}");
        let target = leak(format!("--target={host}"));
        Found(
            leak(format!(r"{bin}\clang-cl.exe")),
            leak(format!(r"{bin}\llvm-lib.exe")),
            target,
            "10.0.22621.0",
        )
    };
    let sdk = "10.0.22621.0";
    let bt2022 = cl(BT2022, "14.38.33130", r"Hostx64\x64");
    vec![
        Row {
            name: "VS 2022 Build Tools, x64",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: machine(&[BUILD_TOOLS_2022]),
            want: found(bt2022, sdk),
        },
        Row {
            name: "CXX=cl names the same compiler as the default",
            host: X86_64,
            compiler: "CL",
            vars: &[],
            machine: machine(&[BUILD_TOOLS_2022]),
            want: found(bt2022, sdk),
        },
        Row {
            name: "VS 2022 Community: its default tools version, not a newer one beside it",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: machine(&[COMMUNITY_2022]),
            want: found(cl(CO2022, "14.39.33519", r"Hostx64\x64"), sdk),
        },
        Row {
            name: "the default version file missing: the newest tools directory",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: machine(&[Install {
                tools: None,
                ..COMMUNITY_2022
            }]),
            want: found(cl(CO2022, "14.40.33807", r"Hostx64\x64"), sdk),
        },
        Row {
            name: "VS 2019 Build Tools, x64",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: machine(&[BUILD_TOOLS_2019]),
            want: found(cl(BT2019, "14.29.30133", r"Hostx64\x64"), sdk),
        },
        Row {
            name: "VS 2019 and 2022 side by side: the newest",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: machine(&[COMMUNITY_2019, BUILD_TOOLS_2022]),
            want: found(bt2022, sdk),
        },
        Row {
            name: "VS 2022 without the C++ tools beside 2019 Build Tools with them",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: machine(&[BUILD_TOOLS_2019, DOTNET_2022]),
            want: found(cl(BT2019, "14.29.30133", r"Hostx64\x64"), sdk),
        },
        Row {
            name: "VS 2022 without the C++ tools only",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: machine(&[DOTNET_2022]),
            want: NotFound,
        },
        Row {
            name: "nothing installed",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: Machine {
                vswhere: None,
                sdks: &[],
                registry: &[],
                ..MACHINE
            },
            want: NotFound,
        },
        Row {
            name: "the C++ tools without a Windows SDK",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: Machine {
                installs: &[BUILD_TOOLS_2022],
                sdks: &[],
                registry: &[],
                ..MACHINE
            },
            want: NotFound,
        },
        Row {
            name: "VS 2017 without vswhere.exe, from the registry",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: Machine {
                installs: &[BUILD_TOOLS_2017],
                vswhere: None,
                registry: &[
                    (
                        VS7,
                        "15.0",
                        r"C:\Program Files (x86)\Microsoft Visual Studio\2017\BuildTools\",
                    ),
                    (
                        KITS,
                        "KitsRoot10",
                        r"C:\Program Files (x86)\Windows Kits\10\",
                    ),
                ],
                ..MACHINE
            },
            want: found(cl(BT2017, "14.10.25017", r"Hostx64\x64"), sdk),
        },
        Row {
            name: "the SDK where the registry says, not at its default place",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: Machine {
                installs: &[BUILD_TOOLS_2022],
                kits_root: r"D:\Windows Kits\10",
                sdks: &["10.0.22000.0"],
                registry: &[(KITS, "KitsRoot10", r"D:\Windows Kits\10\")],
                ..MACHINE
            },
            want: found(bt2022, "10.0.22000.0"),
        },
        Row {
            name: "the SDK at its default place when the registry has no root",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: Machine {
                installs: &[BUILD_TOOLS_2022],
                sdks: &["10.0.17763.0", "10.0.20348.0", "10.0.18362.0"],
                registry: &[],
                ..MACHINE
            },
            want: found(bt2022, "10.0.20348.0"),
        },
        Row {
            name: "32-bit Windows: no Program Files (x86), the x86 tools",
            host: I686,
            compiler: "cl.exe",
            vars: &[("ProgramFiles(x86)", ""), ("PROCESSOR_ARCHITECTURE", "x86")],
            machine: Machine {
                installs: &[Install {
                    path: r"C:\Program Files\Microsoft Visual Studio\2022\BuildTools",
                    ..BUILD_TOOLS_2022
                }],
                vswhere: Some(r"C:\Program Files\Microsoft Visual Studio\Installer\vswhere.exe"),
                kits_root: r"C:\Program Files\Windows Kits\10",
                registry: &[],
                ..MACHINE
            },
            want: found(
                cl(
                    r"C:\Program Files\Microsoft Visual Studio\2022\BuildTools",
                    "14.38.33130",
                    r"Hostx86\x86",
                ),
                sdk,
            ),
        },
        Row {
            name: "x86 rustc on x64 Windows: the x64-hosted x86 compiler",
            host: I686,
            compiler: "cl.exe",
            vars: &[
                ("PROCESSOR_ARCHITECTURE", "x86"),
                ("PROCESSOR_ARCHITEW6432", "AMD64"),
            ],
            machine: machine(&[BUILD_TOOLS_2022]),
            want: found(cl(BT2022, "14.38.33130", r"Hostx64\x86"), sdk),
        },
        Row {
            name: "arm64 with VS 2022's native arm64 tools",
            host: AARCH64,
            compiler: "cl.exe",
            vars: &[("PROCESSOR_ARCHITECTURE", "ARM64")],
            machine: machine(&[ARM64_2022]),
            want: found(cl(CO2022, "14.39.33519", r"Hostarm64\arm64"), sdk),
        },
        Row {
            name: "arm64 with VS 2019: the x64-hosted arm64 compiler, under emulation",
            host: AARCH64,
            compiler: "cl.exe",
            vars: &[("PROCESSOR_ARCHITECTURE", "ARM64")],
            machine: machine(&[COMMUNITY_2019]),
            want: found(cl(CO2019, "14.29.30133", r"Hostx64\arm64"), sdk),
        },
        Row {
            name: "arm64 with only x86-hosted tools (Windows 10 on arm64 emulates x86 only)",
            host: AARCH64,
            compiler: "cl.exe",
            vars: &[("PROCESSOR_ARCHITECTURE", "ARM64")],
            machine: machine(&[Install {
                bins: &[("x86", "x86"), ("x86", "arm64")],
                ..COMMUNITY_2019
            }]),
            want: found(cl(CO2019, "14.29.30133", r"Hostx86\arm64"), sdk),
        },
        Row {
            name: "arm64 with the x64 C++ tools only: no arm64 compiler",
            host: AARCH64,
            compiler: "cl.exe",
            vars: &[("PROCESSOR_ARCHITECTURE", "ARM64")],
            machine: machine(&[BUILD_TOOLS_2022]),
            want: NotFound,
        },
        Row {
            name: "x64 rustc emulated on arm64, seeing the machine: the native arm64-hosted one",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[("PROCESSOR_ARCHITECTURE", "ARM64")],
            machine: machine(&[ARM64_2022]),
            want: found(cl(CO2022, "14.39.33519", r"Hostarm64\x64"), sdk),
        },
        Row {
            name: "x64 rustc emulated on arm64, seeing x64: the x64-hosted one",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[],
            machine: machine(&[ARM64_2022]),
            want: found(cl(CO2022, "14.39.33519", r"Hostx64\x64"), sdk),
        },
        Row {
            name: "CXX=clang-cl: Visual Studio's own",
            host: X86_64,
            compiler: "clang-cl",
            vars: &[],
            machine: machine(&[COMMUNITY_2022]),
            want: clang(CO2022, r"x64\bin", X86_64),
        },
        Row {
            name: "CXX=clang-cl for x86 rustc on x64 Windows: x64 clang-cl targeting x86",
            host: I686,
            compiler: "clang-cl.exe",
            vars: &[
                ("PROCESSOR_ARCHITECTURE", "x86"),
                ("PROCESSOR_ARCHITEW6432", "AMD64"),
            ],
            machine: machine(&[COMMUNITY_2022]),
            want: clang(CO2022, r"x64\bin", I686),
        },
        Row {
            name: "CXX=clang-cl on 32-bit Windows: the x86 clang-cl",
            host: I686,
            compiler: "clang-cl",
            vars: &[("PROCESSOR_ARCHITECTURE", "x86")],
            machine: machine(&[COMMUNITY_2022]),
            want: clang(CO2022, "bin", I686),
        },
        Row {
            name: "CXX=clang-cl on arm64",
            host: AARCH64,
            compiler: "clang-cl",
            vars: &[("PROCESSOR_ARCHITECTURE", "ARM64")],
            machine: machine(&[ARM64_2022]),
            want: clang(CO2022, r"ARM64\bin", AARCH64),
        },
        Row {
            name: "CXX=clang-cl without the C++ Clang tools",
            host: X86_64,
            compiler: "clang-cl",
            vars: &[],
            machine: machine(&[BUILD_TOOLS_2022]),
            want: NotFound,
        },
        Row {
            name: "a developer prompt (VCINSTALLDIR)",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[(
                "VCINSTALLDIR",
                r"C:\Program Files\Microsoft Visual Studio\2022\Community\VC\",
            )],
            machine: machine(&[COMMUNITY_2022]),
            want: AsIs,
        },
        Row {
            name: "INCLUDE set, as a developer prompt or a CI step sets it",
            host: X86_64,
            compiler: "cl.exe",
            vars: &[("INCLUDE", r"C:\sdk\include")],
            machine: machine(&[]),
            want: AsIs,
        },
        Row {
            name: "CXX names the compiler by its path",
            host: X86_64,
            compiler: r"C:\LLVM\bin\clang-cl.exe",
            vars: &[],
            machine: machine(&[COMMUNITY_2022]),
            want: AsIs,
        },
        Row {
            name: "CXX names another compiler",
            host: X86_64,
            compiler: "icx",
            vars: &[],
            machine: machine(&[]),
            want: AsIs,
        },
    ]
}

#[test]
fn finds_the_tools_a_developer_prompt_would() {
    for row in rows() {
        let vars = with_vars(row.vars);
        let mut fake = Fake::new(&Machine {
            vars,
            ..row.machine
        });
        let got = find(&mut fake, row.host, row.compiler);
        let name = row.name;
        match (&row.want, &got) {
            (Want::AsIs, Ok(None)) => {
                assert!(fake.asked.is_empty(), "{name}: ran {:?}", fake.asked)
            }
            (Want::NotFound, Err(message)) => assert_eq!(*message, NOT_FOUND, "{name}"),
            (Want::Found(compiler, archiver, flag, sdk), Ok(Some(tools))) => {
                assert_eq!(tools.compiler, *compiler, "{name}");
                assert_eq!(tools.archiver, *archiver, "{name}");
                assert_eq!(tools.target_flag, *flag, "{name}");
                let ucrt = format!(r"\Include\{sdk}\ucrt");
                assert!(tools.include.contains(&ucrt), "{name}: {}", tools.include);
                all_there(&mut fake, tools, name);
            }
            _ => panic!("{name}: {got:?}"),
        }
    }
}

/// Every file and directory the toolchain names exists on the machine.
fn all_there(fake: &mut Fake, tools: &Toolchain, name: Str) {
    let mut paths = vec![tools.compiler, tools.archiver];
    for list in [tools.include, tools.lib, tools.path] {
        paths.extend(list.split(';'));
    }
    for path in paths {
        assert!(fake.exists(path), "{name}: {path} is not there");
    }
}

#[test]
fn sets_include_lib_and_path_as_a_developer_prompt() {
    let mut fake = Fake::new(&machine(&[COMMUNITY_2022]));
    let tools = find(&mut fake, X86_64, "cl.exe").unwrap().unwrap();
    let vc = r"C:\Program Files\Microsoft Visual Studio\2022\Community\VC\Tools\MSVC\14.39.33519";
    let kits = KITS_DEFAULT;
    let sdk = "10.0.22621.0";
    assert_eq!(
        tools.include,
        format!(
            r"{vc}\include;{vc}\atlmfc\include;{kits}\Include\{sdk}\ucrt;{kits}\Include\{sdk}\um;{kits}\Include\{sdk}\shared;{kits}\Include\{sdk}\winrt"
        )
    );
    assert_eq!(
        tools.lib,
        format!(
            r"{vc}\lib\x64;{vc}\atlmfc\lib\x64;{kits}\Lib\{sdk}\ucrt\x64;{kits}\Lib\{sdk}\um\x64"
        )
    );
    assert_eq!(
        tools.path,
        format!(r"{vc}\bin\Hostx64\x64;{kits}\bin\{sdk}\x64")
    );
    assert_eq!(
        fake.asked,
        [
            format!("{VSWHERE} -latest -products * -requires {VC_X64} -property installationPath -nologo"),
            format!("reg.exe query {KITS} /v KitsRoot10 /reg:32"),
        ]
    );

    // A cross compiler finds its host's DLLs in its host's own directory; an arm64 compiler
    // links with arm64 libraries; the SDK's tools are the host's.
    let mut fake = Fake::new(&Machine {
        vars: with_vars(&[("PROCESSOR_ARCHITECTURE", "ARM64")]),
        ..machine(&[COMMUNITY_2019])
    });
    let tools = find(&mut fake, AARCH64, "cl.exe").unwrap().unwrap();
    let vc =
        r"C:\Program Files (x86)\Microsoft Visual Studio\2019\Community\VC\Tools\MSVC\14.29.30133";
    assert_eq!(
        tools.path,
        format!(r"{vc}\bin\Hostx64\arm64;{vc}\bin\Hostx64\x64;{kits}\bin\{sdk}\x64")
    );
    assert_eq!(
        tools.lib,
        format!(
            r"{vc}\lib\arm64;{vc}\atlmfc\lib\arm64;{kits}\Lib\{sdk}\ucrt\arm64;{kits}\Lib\{sdk}\um\arm64"
        )
    );
    assert!(fake.asked[0].contains(VC_ARM64), "{:?}", fake.asked);
}

struct Vars(Vec<(Str, Str)>);

impl plan::Vars for Vars {
    fn get(&mut self, name: Str) -> Option<Str> {
        self.0
            .iter()
            .find(|(n, _)| *n == name)
            .map(|(_, value)| *value)
    }
}

/// The plan for x64 MSVC with `vars`, then pointed at what the machine with those variables
/// has.
fn located(vars: &[(Str, Str)], machine: &Machine) -> Result<plan::Plan, Str> {
    let vars = with_vars(vars);
    let target = plan::Target {
        triple: X86_64,
        host: X86_64,
        opt_level: "0",
        debug: false,
        crt_static: false,
    };
    let mut plan = plan::plan(&target, r"C:\src\quillmark\src", &mut Vars(vars.to_vec()))?;
    locate(
        &mut plan,
        X86_64,
        &mut Fake::new(&Machine { vars, ..*machine }),
    )?;
    Ok(plan)
}

#[test]
fn points_the_plan_at_the_tools_found() {
    let machine = machine(&[COMMUNITY_2022]);
    let vc = r"C:\Program Files\Microsoft Visual Studio\2022\Community\VC";
    let bin = format!(r"{vc}\Tools\MSVC\14.39.33519\bin\Hostx64\x64");
    let llvm = format!(r"{vc}\Tools\Llvm\x64\bin");

    let plan = located(&[], &machine).unwrap();
    assert_eq!(plan.compiler, [format!(r"{bin}\cl.exe")]);
    assert_eq!(plan.archiver, [format!(r"{bin}\lib.exe")]);
    let names: Vec<Str> = plan.env.iter().map(|(name, _)| *name).collect();
    assert_eq!(names, ["INCLUDE", "LIB", "PATH"]);
    assert!(plan.env[2].1.starts_with(&bin), "{:?}", plan.env);

    // A cache wrapper stays in front; the words after the compiler stay after it, clang-cl's
    // target first; an archiver named by AR stays.
    let plan = located(
        &[
            ("CXX", "clang-cl /clang:-fcolor-diagnostics"),
            ("RUSTC_WRAPPER", "sccache"),
            ("AR", "llvm-ar"),
        ],
        &machine,
    )
    .unwrap();
    let clang_cl = format!(r"{llvm}\clang-cl.exe");
    assert_eq!(
        plan.compiler,
        [
            "sccache",
            &clang_cl,
            "--target=x86_64-pc-windows-msvc",
            "/clang:-fcolor-diagnostics"
        ]
    );
    assert_eq!(plan.archiver, ["llvm-ar"]);

    let plan = located(&[("CXX", "sccache cl")], &machine).unwrap();
    assert_eq!(
        plan.compiler,
        ["sccache".to_string(), format!(r"{bin}\cl.exe")]
    );

    // Left as it is: the developer prompt's tools find their way by its PATH and INCLUDE.
    let plan = located(&[("VCINSTALLDIR", r"C:\VS\VC\")], &machine).unwrap();
    assert_eq!(plan.compiler, ["cl.exe"]);
    assert_eq!(plan.archiver, ["lib.exe"]);
    assert!(plan.env.is_empty());

    let nothing = Machine {
        vswhere: None,
        ..MACHINE
    };
    assert_eq!(located(&[], &nothing).err(), Some(NOT_FOUND));
}

/// The real machine's reads, on this one's files and programs: names (not paths) from a
/// listing, a failing or missing program as nothing.
#[test]
fn the_real_machine_reads_files_and_programs() {
    let dir = std::env::temp_dir().join(format!("quillmark-windows-{}", std::process::id()));
    std::fs::create_dir_all(dir.join("10.0.22621.0")).unwrap();
    std::fs::write(dir.join("version.txt"), "14.39.33519\r\n").unwrap();
    let dir_text = leak(dir.to_str().unwrap().to_string());
    let mut vars = Vars(vec![("INCLUDE", r"C:\sdk")]);
    let mut machine = windows::Machine { vars: &mut vars };

    let mut names: Vec<Str> = machine.entries(dir_text).to_vec();
    names.sort();
    assert_eq!(names, ["10.0.22621.0", "version.txt"]);
    assert!(machine
        .entries(leak(format!("{dir_text}/missing")))
        .is_empty());
    let file = leak(format!("{dir_text}/version.txt"));
    assert!(machine.exists(file) && machine.exists(dir_text));
    assert!(!machine.exists(leak(format!("{dir_text}/missing"))));
    assert_eq!(machine.read(file), "14.39.33519\r\n");
    assert_eq!(machine.read(leak(format!("{dir_text}/missing"))), "");
    assert_eq!(machine.var("INCLUDE"), r"C:\sdk");
    assert_eq!(machine.var("VCINSTALLDIR"), "");

    assert_eq!(machine.run("sh|-c|echo out; echo err >&2"), "out\n");
    assert_eq!(machine.run("sh|-c|echo partial; exit 1"), "");
    assert_eq!(machine.run("quillmark-no-such-program"), "");
    std::fs::remove_dir_all(&dir).unwrap();
}
