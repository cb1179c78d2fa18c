//! The build script's plan (compiler, flags, archiver, C++ runtime) for every host users build
//! on, read from a table of variables as cargo and the user would set them. Only the Linux
//! rows can run here for real (the CI script builds with g++, clang++, libc++ and MinGW); the
//! plan is what the others would run.

#[path = "../build/main.rs"]
#[allow(dead_code)]
mod build_script;

use build_script::plan::{plan, Family, Plan, Target, Vars, GNU_OG_TRIMS};
use build_script::units::{split, weight, PER_SOURCE, WEIGHTS};
use build_script::Str;
use std::collections::HashMap;

struct Table(HashMap<Str, Str>);

impl Vars for Table {
    fn get(&mut self, name: Str) -> Option<Str> {
        self.0.get(name).copied()
    }
}

fn target(triple: Str) -> Target {
    Target {
        triple,
        host: triple,
        opt_level: "0",
        debug: false,
        crt_static: false,
    }
}

fn plan_for(target: &Target, vars: &[(Str, Str)]) -> Result<Plan, Str> {
    plan(target, "/src", &mut Table(vars.iter().copied().collect()))
}

fn has(plan: &Plan, flag: &str) -> bool {
    plan.flags.contains(&flag)
}

struct Host {
    triple: &'static str,
    vars: &'static [(&'static str, &'static str)],
    compiler: &'static [&'static str],
    family: Family,
    archiver: &'static [&'static str],
    library: &'static str,
    runtime: Option<&'static str>,
    /// Flags that must be there, and flags that must not.
    with: &'static [&'static str],
    without: &'static [&'static str],
}

const GNU: &[&str] = &[
    "-std=c++17",
    "-fPIC",
    "-I/src",
    "-Og",
    "-fvisibility=hidden",
];

#[test]
fn plans_per_host_and_compiler() {
    let hosts = [
        Host {
            triple: "x86_64-unknown-linux-gnu",
            vars: &[],
            compiler: &["c++"],
            family: Family::Gnu,
            archiver: &["ar"],
            library: "libquillmark_core.a",
            runtime: Some("stdc++"),
            with: GNU,
            without: &["-g"],
        },
        Host {
            triple: "x86_64-unknown-linux-musl",
            vars: &[],
            compiler: &["c++"],
            family: Family::Gnu,
            archiver: &["ar"],
            library: "libquillmark_core.a",
            runtime: Some("stdc++"),
            with: GNU,
            without: &[],
        },
        // clang's -Og is its -O1, three times the compile time.
        Host {
            triple: "x86_64-unknown-linux-gnu",
            vars: &[("CXX", "clang++-14")],
            compiler: &["clang++-14"],
            family: Family::Clang,
            archiver: &["ar"],
            library: "libquillmark_core.a",
            runtime: Some("stdc++"),
            with: &["-std=c++17", "-fPIC", "-O0"],
            without: &["-Og"],
        },
        Host {
            triple: "x86_64-unknown-linux-gnu",
            vars: &[("CXX", "clang++"), ("CXXFLAGS", "-stdlib=libc++")],
            compiler: &["clang++"],
            family: Family::Clang,
            archiver: &["ar"],
            library: "libquillmark_core.a",
            runtime: Some("c++"),
            with: &["-stdlib=libc++"],
            without: &[],
        },
        // macOS: `c++` is Apple clang, and its C++ runtime is libc++.
        Host {
            triple: "aarch64-apple-darwin",
            vars: &[],
            compiler: &["c++"],
            family: Family::Clang,
            archiver: &["ar"],
            library: "libquillmark_core.a",
            runtime: Some("c++"),
            with: &["-std=c++17", "-fPIC", "-O0", "-fvisibility=hidden"],
            without: &["-Og"],
        },
        Host {
            triple: "x86_64-unknown-freebsd",
            vars: &[],
            compiler: &["c++"],
            family: Family::Clang,
            archiver: &["ar"],
            library: "libquillmark_core.a",
            runtime: Some("c++"),
            with: &["-O0"],
            without: &[],
        },
        // Windows with MSVC: cl.exe and lib.exe, the DLL runtime rustc links, no C++ runtime
        // to name (cl.exe's objects pull in their own).
        Host {
            triple: "x86_64-pc-windows-msvc",
            vars: &[],
            compiler: &["cl.exe"],
            family: Family::Msvc,
            archiver: &["lib.exe"],
            library: "quillmark_core.lib",
            runtime: None,
            with: &["/nologo", "/std:c++17", "/EHsc", "/MD", "/I/src", "/Od"],
            without: &["-std=c++17", "-fPIC"],
        },
        Host {
            triple: "x86_64-pc-windows-msvc",
            vars: &[("CXX", "clang-cl")],
            compiler: &["clang-cl"],
            family: Family::Msvc,
            archiver: &["llvm-lib"],
            library: "quillmark_core.lib",
            runtime: None,
            with: &["/std:c++17"],
            without: &[],
        },
        // Windows with MinGW: GCC's flags, but no -fPIC or ELF visibility.
        Host {
            triple: "x86_64-pc-windows-gnu",
            vars: &[],
            compiler: &["c++"],
            family: Family::Gnu,
            archiver: &["ar"],
            library: "libquillmark_core.a",
            runtime: Some("stdc++"),
            with: &["-std=c++17", "-Og"],
            without: &["-fPIC", "-fvisibility=hidden"],
        },
    ];
    for host in &hosts {
        let what = format!("{} {:?}", host.triple, host.vars);
        let plan =
            plan_for(&target(host.triple), host.vars).unwrap_or_else(|e| panic!("{what}: {e}"));
        assert_eq!(plan.compiler, host.compiler, "{what}");
        assert_eq!(plan.family, host.family, "{what}");
        assert_eq!(plan.archiver, host.archiver, "{what}");
        assert_eq!(plan.library, host.library, "{what}");
        assert_eq!(plan.runtime, host.runtime, "{what}");
        assert_eq!(
            plan.object_suffix,
            if host.family == Family::Msvc {
                "obj"
            } else {
                "o"
            }
        );
        for flag in host.with {
            assert!(has(&plan, flag), "{what}: no {flag} in {:?}", plan.flags);
        }
        for flag in host.without {
            assert!(!has(&plan, flag), "{what}: {flag} in {:?}", plan.flags);
        }
    }
}

#[test]
fn profile_and_runtime_settings() {
    let mut t = target("x86_64-unknown-linux-gnu");
    t.debug = true;
    let plan = plan_for(&t, &[]).unwrap();
    assert!(has(&plan, "-O0") && has(&plan, "-g"), "{:?}", plan.flags);
    t.opt_level = "z";
    assert!(has(&plan_for(&t, &[]).unwrap(), "-Os"));
    t.opt_level = "3";
    assert!(has(&plan_for(&t, &[]).unwrap(), "-O3"));

    let mut msvc = target("x86_64-pc-windows-msvc");
    msvc.crt_static = true;
    msvc.debug = true;
    msvc.opt_level = "2";
    let plan = plan_for(&msvc, &[]).unwrap();
    assert!(
        has(&plan, "/MT") && has(&plan, "/Z7") && has(&plan, "/O2"),
        "{:?}",
        plan.flags
    );
    assert!(!has(&plan, "/MD"));

    let linux = target("x86_64-unknown-linux-gnu");
    // -Og's pass trims go with the -Og chosen for g++ only, not with a level the user sets.
    let trim = GNU_OG_TRIMS.split_whitespace().next().unwrap();
    assert!(has(&plan_for(&linux, &[]).unwrap(), trim));
    for (cxx, flags) in [("clang++", ""), ("g++", "-O2"), ("c++", "-Wall -Og")] {
        let plan = plan_for(&linux, &[("CXX", cxx), ("CXXFLAGS", flags)]).unwrap();
        assert!(!has(&plan, trim), "{cxx} {flags}: {:?}", plan.flags);
    }
    let mut debug = target("x86_64-unknown-linux-gnu");
    debug.debug = true;
    assert!(!has(&plan_for(&debug, &[]).unwrap(), trim));

    // Set but empty: the toolchain links its own runtime.
    assert_eq!(
        plan_for(&linux, &[("CXXSTDLIB", "")]).unwrap().runtime,
        None
    );
    assert_eq!(
        plan_for(
            &linux,
            &[("CXXSTDLIB", "c++"), ("CXXFLAGS", "-stdlib=libstdc++")]
        )
        .unwrap()
        .runtime,
        Some("c++")
    );
    assert_eq!(
        plan_for(&linux, &[("AR", "llvm-ar-14")]).unwrap().archiver,
        ["llvm-ar-14"]
    );
    let android = target("aarch64-linux-android");
    assert_eq!(plan_for(&android, &[]).unwrap().runtime, Some("c++_shared"));
}

#[test]
fn variables_by_target_most_specific_first() {
    let linux = target("x86_64-unknown-linux-gnu");
    let compiler = |vars: &[(Str, Str)]| plan_for(&linux, vars).unwrap().compiler;
    assert_eq!(compiler(&[("CXX", "g++")]), ["g++"]);
    assert_eq!(
        compiler(&[("CXX", "g++"), ("HOST_CXX", "g++-12")]),
        ["g++-12"]
    );
    assert_eq!(
        compiler(&[
            ("HOST_CXX", "g++-12"),
            ("CXX_x86_64_unknown_linux_gnu", "clang++")
        ]),
        ["clang++"]
    );
    assert_eq!(
        compiler(&[
            ("CXX_x86_64_unknown_linux_gnu", "clang++"),
            ("CXX_x86_64-unknown-linux-gnu", "clang++-14")
        ]),
        ["clang++-14"]
    );
    // Words after the compiler are its arguments.
    assert_eq!(compiler(&[("CXX", "  g++   -m64 ")]), ["g++", "-m64"]);

    // Flags from every level, the more specific last so that they win.
    let plan = plan_for(
        &linux,
        &[
            ("CXXFLAGS", "-DA"),
            ("HOST_CXXFLAGS", "-DB"),
            ("CXXFLAGS_x86_64-unknown-linux-gnu", "-DC"),
        ],
    )
    .unwrap();
    assert_eq!(plan.flags[plan.flags.len() - 3..], ["-DA", "-DB", "-DC"]);

    // A cross build (a library's build script; a proc-macro is built for the host) reads
    // TARGET_ variables and the cross toolchain's prefixed tools.
    let mut cross = target("x86_64-pc-windows-gnu");
    cross.host = "x86_64-unknown-linux-gnu";
    let plan = plan_for(&cross, &[("HOST_CXX", "g++")]).unwrap();
    assert_eq!(plan.compiler, ["x86_64-w64-mingw32-g++"]);
    assert_eq!(plan.archiver, ["x86_64-w64-mingw32-ar"]);
    assert_eq!(
        plan_for(&cross, &[("TARGET_CXX", "my-g++")])
            .unwrap()
            .compiler,
        ["my-g++"]
    );
    let mut arm = target("aarch64-unknown-linux-gnu");
    arm.host = "x86_64-unknown-linux-gnu";
    assert_eq!(
        plan_for(&arm, &[]).unwrap().compiler,
        ["aarch64-linux-gnu-g++"]
    );
}

#[test]
fn compiler_caches() {
    let linux = target("x86_64-unknown-linux-gnu");
    let compiler = |vars: &[(Str, Str)]| plan_for(&linux, vars).unwrap().compiler;
    // A cache that wraps rustc wraps the C++ compile too.
    assert_eq!(
        compiler(&[("RUSTC_WRAPPER", "sccache")]),
        ["sccache", "c++"]
    );
    assert_eq!(
        compiler(&[("RUSTC_WRAPPER", "/usr/bin/sccache"), ("CXX", "clang++")]),
        ["/usr/bin/sccache", "clang++"]
    );
    assert_eq!(
        plan_for(
            &target("x86_64-pc-windows-msvc"),
            &[("RUSTC_WRAPPER", r"C:\bin\sccache.exe")]
        )
        .unwrap()
        .compiler,
        [r"C:\bin\sccache.exe", "cl.exe"]
    );
    // Unless CXX names a wrapper already; and a wrapper that is no compiler cache stays out.
    assert_eq!(
        compiler(&[("RUSTC_WRAPPER", "sccache"), ("CXX", "ccache g++")]),
        ["ccache", "g++"]
    );
    assert_eq!(compiler(&[("RUSTC_WRAPPER", "my-rustc-logger")]), ["c++"]);
    // The family is the wrapped compiler's.
    let plan = plan_for(&linux, &[("CXX", "ccache clang++")]).unwrap();
    assert_eq!(plan.family, Family::Clang);
}

#[test]
fn link_time_optimisation() {
    let linux = target("x86_64-unknown-linux-gnu");
    let plan = |cxx: Str, flags: Str| plan_for(&linux, &[("CXX", cxx), ("CXXFLAGS", flags)]);
    // GCC's slim LTO objects hold only IR, which `ar` and rust-lld cannot read: fat objects
    // carry machine code too.
    for (cxx, flags) in [
        ("c++", "-flto"),
        ("g++-12", "-O2 -flto=auto"),
        ("ccache g++", "-flto"),
    ] {
        let p = plan(cxx, flags).unwrap();
        assert_eq!(p.flags.last(), Some(&"-ffat-lto-objects"), "{cxx} {flags}");
        assert_eq!(p.archiver, ["ar"]);
    }
    assert!(!has(
        &plan("g++", "-flto -fno-lto").unwrap(),
        "-ffat-lto-objects"
    ));
    // Clang's are LLVM bitcode, which the linker rustc runs on Linux cannot link: a clear
    // message instead of a proc-macro without the core.
    let error = plan("clang++", "-flto=thin").unwrap_err();
    assert!(
        error.contains("-flto") && error.contains("CXXFLAGS_x86_64_unknown_linux_gnu"),
        "{error}"
    );
    assert!(plan("clang++", "-flto -fno-lto").is_ok());
    // On macOS the system linker reads bitcode.
    let mac = target("aarch64-apple-darwin");
    assert!(plan_for(&mac, &[("CXX", "clang++"), ("CXXFLAGS", "-flto")]).is_ok());
}

/// Every `.cc` under `dir`, as paths relative to `root` with `/` separators.
fn sources_under(root: &std::path::Path, dir: &std::path::Path, found: &mut Vec<String>) {
    for entry in std::fs::read_dir(dir).unwrap() {
        let path = entry.unwrap().path();
        if path.is_dir() {
            sources_under(root, &path, found);
        } else if path.extension() == Some(std::ffi::OsStr::new("cc")) {
            let rel = path.strip_prefix(root).unwrap().to_str().unwrap();
            found.push(rel.replace('\\', "/"));
        }
    }
}

#[test]
fn unit_weights_cover_the_core() {
    // The table goes stale in its values as the sources change, which only unbalances the
    // units; a source added, renamed or removed must be weighed again
    // (`bench/cxx_build.py --section weights`).
    let src = std::path::Path::new(env!("CARGO_MANIFEST_DIR")).join("src");
    let mut found = Vec::new();
    sources_under(&src, &src, &mut found);
    found.sort();
    let mut listed: Vec<String> = WEIGHTS.iter().map(|(name, _)| name.to_string()).collect();
    listed.sort();
    assert_eq!(listed, found);
}

#[test]
fn sources_split_into_balanced_units() {
    // Found under the source directory with either separator; anything else weighs the mean.
    let (first, weight_of_first) = WEIGHTS[0];
    let mean = WEIGHTS.iter().map(|(_, w)| w).sum::<usize>() / WEIGHTS.len();
    let windows: Str = Box::leak(format!(r"C:\q\src\{}", first.replace('/', "\\")).into());
    for (dir, source, expected) in [
        (
            "/q/src",
            Box::leak(format!("/q/src/{first}").into_boxed_str()) as Str,
            weight_of_first,
        ),
        (r"C:\q\src", windows, weight_of_first),
        (
            "/q/src",
            Box::leak(format!("/q/srcx/{first}").into_boxed_str()),
            mean,
        ),
        ("/q/src", "/q/src/new_file.cc", mean),
    ] {
        assert_eq!(weight(dir, source), expected, "{source}");
    }

    let sources: Vec<Str> = WEIGHTS
        .iter()
        .map(|(name, _)| &*Box::leak(format!("/q/src/{name}").into_boxed_str()))
        .collect();
    // What a source loads its unit with.
    let load_of = |path: Str| weight("/q/src", path) + PER_SOURCE;
    let weights: Vec<usize> = sources.iter().map(|path| load_of(*path)).collect();
    // The units' includes and the heaviest unit's load.
    let heaviest = |units: usize| {
        let unities = split("/q/src", &sources, units);
        let mut included = Vec::new();
        let mut heaviest = 0;
        for unity in unities.iter() {
            let paths: Vec<Str> = unity
                .lines()
                .map(|line| &line["#include \"".len()..line.len() - 1])
                .collect();
            let load: usize = paths.iter().map(|path| load_of(*path)).sum();
            assert!(load > 0, "{units} units: an empty unit");
            // Heaviest first, equals in the sorted order: the order `bench/cxx_build.py
            // --section unities` checks every unit compiles in.
            let heft = |path| (std::cmp::Reverse(weight("/q/src", path)), path);
            assert!(
                paths.windows(2).all(|w| heft(w[0]) < heft(w[1])),
                "{units} units: {paths:?}"
            );
            heaviest = heaviest.max(load);
            included.extend(paths);
        }
        included.sort();
        assert_eq!(included, sources, "{units} units: each source once");
        (unities.len(), heaviest)
    };
    for units in 1..=sources.len() {
        let (made, heaviest_unit) = heaviest(units);
        assert!(made >= 1 && made <= units, "{units} units: {made} made");
        // No heavier than the best split into runs of neighbours, and no more units than that
        // heaviest needs: one unit fewer would be heavier.
        assert!(
            heaviest_unit <= least_heaviest_run(&weights, units),
            "{units} units"
        );
        assert_eq!(heaviest(made).1, heaviest_unit, "{units} units");
        if made > 1 {
            assert!(heaviest(made - 1).1 > heaviest_unit, "{units} units");
        }
    }
}

/// The least weight of the heaviest run over every split of `weights` into at most `units`
/// contiguous runs, by dynamic programming over (sources taken, runs used).
fn least_heaviest_run(weights: &[usize], units: usize) -> usize {
    let n = weights.len();
    let mut best = vec![vec![usize::MAX; units + 1]; n + 1];
    best[0][0] = 0;
    for taken in 1..=n {
        for runs in 1..=units {
            for start in 0..taken {
                if best[start][runs - 1] == usize::MAX {
                    continue;
                }
                let run: usize = weights[start..taken].iter().sum();
                let worst = best[start][runs - 1].max(run);
                best[taken][runs] = best[taken][runs].min(worst);
            }
        }
    }
    *best[n].iter().min().unwrap()
}
