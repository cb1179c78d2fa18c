#!/usr/bin/env python3
"""What the build script's C++ compile costs, and what makes it cheaper.

Times the compile of the core's sources outside cargo, the way the build script runs it,
under variations: one unity translation unit against 2-3 unity TUs compiled in parallel, on
two cores (taskset -c 0,1) and on all; debug info (-g, -g1, none); g++ against clang++; the
optimisation level; the cost of the standard headers alone and of each source; and the rustc
compile of the build script itself. `--section weights` counts what each source adds to the
compile (callgrind) and prints the table the build script balances its units by.

    bench/cxx_build.py [--rounds 5] [--out DIR] [--section all|split|debug|compiler|opt|headers|files|buildrs]
    bench/cxx_build.py --section buildrs --script-rev REV   # the build script's compile against REV's
    bench/cxx_build.py --section weights   # the build script's WEIGHTS table, counted by callgrind
    bench/cxx_build.py --section unities   # every unit the build script can make compiles
    bench/cxx_build.py --section trims     # what GNU_OG_TRIMS saves the compile and costs the core
    bench/cxx_build.py --section levels    # compiler and level: the compile against the core's speed
    bench/cxx_build.py --section passes    # each -Og pass turned the other way: compile and core
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
# The standard headers the core includes (support/str.h stands in for <string>,
# support/utility.h for <utility> and <type_traits>).
HEADERS = ["cstdint", "cstddef", "cstring", "initializer_list", "new"]


def core_sources():
    found = []
    for dirpath, _, files in os.walk(SRC):
        for f in files:
            if f.endswith(".cc"):
                found.append(os.path.join(dirpath, f))
    return sorted(found)


def weights():
    """The build script's WEIGHTS table: {path under src/: weight}."""
    text = timing.build_script_text(ROOT)
    table = text[text.index("pub const WEIGHTS"):]
    table = table[:table.index("];")]
    return {name: int(w) for name, w in re.findall(r'\("([^"]+)", (\d+)\)', table)}


def chunks(sources, k):
    """The sorted sources in at most k units as the build script splits them (by its WEIGHTS and
    PER_SOURCE): each source, heaviest first (the first of equals first), into the unit loaded
    least so far, in the fewest units that keep the heaviest as light as k do; each unit's
    sources in that order."""
    table = weights()
    mean = sum(table.values()) // len(table)
    text = timing.build_script_text(ROOT)
    per_source = int(re.search(r"PER_SOURCE: usize = (\d+);", text).group(1))
    w = {s: table.get(os.path.relpath(s, SRC), mean) + per_source for s in sources}
    order = sorted(sources, key=lambda s: -w[s])

    def fill(units):
        loads, unities = [0] * units, [[] for _ in range(units)]
        for source in order:
            unit = loads.index(min(loads))
            loads[unit] += w[source]
            unities[unit].append(source)
        return max(loads), unities
    heaviest, unities = fill(min(k, 65))
    for fewer in range(1, min(k, 65)):
        if fill(fewer)[0] <= heaviest:
            return fill(fewer)[1]
    return unities


def og_trims(tree=ROOT):
    """The GNU_OG_TRIMS of `tree`'s build script, the passes it turns off beside -Og (none
    before it had them)."""
    text = timing.build_script_text(tree)
    if "pub const GNU_OG_TRIMS: Str = " not in text:
        return []
    literal = text[text.index("pub const GNU_OG_TRIMS: Str = "):]
    return re.sub(r"\\\n\s*", "", literal[literal.index('"') + 1:literal.index('";')]).split()


def language(tree=ROOT):
    """The language level `tree`'s build script asks for: C++17, or C++20 before the core was
    lowered to C++17."""
    return "-std=c++20" if '"-std=c++20"' in timing.build_script_text(tree) else "-std=c++17"


# What the build script passes g++ for OPT_LEVEL=0, the level cargo builds every proc-macro at.
BASE = ["-Og", *og_trims()]


def write_mix(work):
    """bench/gen.py's 100-definition mix, as a file under `work`."""
    import gen  # noqa: E402
    mix = os.path.join(work, "mix100.rs")
    with open(mix, "w") as f:
        f.write("\n\n".join(gen.render_type(d, ["Debug"]) for d in gen.definitions(100)))
    return mix


def core_per_definition(probe, mix, work, name):
    """The core's instructions per definition of `mix` in `probe` (bench/scale_probe.cc):
    `dump` derives each of the file's items in turn, all inside the counted calls."""
    return callgrind_instructions([probe, "dump", mix], work, name,
                                  ["--toggle-collect=qm_derive"]) / 100


def measure_trims(every, work):
    """The build script's GNU_OG_TRIMS: g++'s instructions on each unit of a 2-job build, and
    the core's instructions per definition (bench/scale_probe.cc on bench/gen.py's
    100-definition mix), without and with them."""
    import scale  # noqa: E402
    trims = BASE[1:]
    mix = write_mix(work)
    groups = chunks(every, 2)
    rows = []
    for label, extra in (("-Og", []), ("-Og and the trims", trims)):
        with concurrent.futures.ThreadPoolExecutor(len(groups)) as pool:
            units = list(pool.map(
                lambda i: unity_instructions(work, f"t-{len(extra)}-{i}", groups[i],
                                             ["-Og", *extra]), range(len(groups))))
        probe = scale.build_probe(ROOT, os.path.join(work, f"probe-{len(extra)}"), list(extra))
        rows.append((label, units, core_per_definition(probe, mix, work, f"core-{len(extra)}")))
    text = ("| flags | " + " | ".join(f"unit {i} (M instructions)" for i in range(len(groups))) +
            " | the core per definition |\n| --- |" + " ---: |" * (len(groups) + 1) + "\n")
    for label, units, per_def in rows:
        ratios = [u / b for u, b in zip(units, rows[0][1])]
        text += (f"| {label} | " + " | ".join(f"{u / 1e6:,.0f} ({r:.3f})"
                                              for u, r in zip(units, ratios)) +
                 f" | {per_def:,.0f} ({per_def / rows[0][2]:.3f}) |\n")
    return "### -Og's pass trims (callgrind)\n\n" + text


# The compilers and levels `--section levels` compares: the build script's choice for each
# compiler first.
LEVELS = [("g++", BASE, "g++ -Og and the trims (the build script's)"),
          ("g++", ["-O0"], "g++ -O0"),
          ("g++", ["-O1"], "g++ -O1"),
          ("clang++", ["-O0"], "clang++ -O0 (the build script's)"),
          ("clang++", ["-O1"], "clang++ -O1 (its -Og)")]


def cpu_seconds(cmd):
    """A measure for timing.Variant: the user and system CPU time of `cmd` and its children,
    which a shared machine's load moves less than the wall time."""
    def measure():
        before = os.times()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        after = os.times()
        return (after.children_user - before.children_user +
                after.children_system - before.children_system)
    return measure


def measure_levels(every, work, rounds):
    """Per compiler and level (LEVELS): the CPU time and the instructions (callgrind, every
    process) of compiling the core as one unity unit, and the core's instructions per
    definition (bench/scale_probe.cc, the core compiled so, on bench/gen.py's 100-definition
    mix)."""
    import scale  # noqa: E402
    mix = write_mix(work)
    unity = os.path.join(work, "levels.cc")
    write_unity(unity, every)
    variants, counted = [], {}
    for i, (cxx, flags, label) in enumerate(LEVELS):
        cmd = [cxx, "-std=c++17", "-fPIC", f"-I{SRC}", *flags, "-fvisibility=hidden", "-c",
               unity, "-o", os.path.join(work, f"levels-{i}.o")]
        variants.append(timing.Variant(label, measure=cpu_seconds(cmd)))
        compile_instructions = callgrind_instructions(cmd, work, f"levels-{i}")
        probe = scale.build_probe(ROOT, os.path.join(work, f"levels-probe-{i}"), flags, cxx)
        counted[label] = (compile_instructions,
                          core_per_definition(probe, mix, work, f"levels-core-{i}"))
    samples = timing.alternate(variants, rounds, "levels")
    base = LEVELS[0][2]
    text = ("### Compiler and level: the core as one unity unit, and the core's speed\n\n"
            "CPU time (user + system) of the compile, median of the rounds; instructions "
            "(callgrind, every process) of the compile and of the core per definition.\n\n"
            "| compiler, level | compile CPU (s) | ratio | compile (M instructions) | ratio | "
            "the core per definition | ratio |\n| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n")
    for label, values in samples.items():
        cpu = timing.median(values)
        compile_instructions, per_def = counted[label]
        text += (f"| {label} | {cpu:.3f} | {cpu / timing.median(samples[base]):.2f} | "
                 f"{compile_instructions / 1e6:,.0f} | "
                 f"{compile_instructions / counted[base][0]:.2f} | {per_def:,.0f} | "
                 f"{per_def / counted[base][1]:.2f} |\n")
    return text


def passes(level):
    """The optimisation passes g++ turns on at `level` (`-Q --help=optimizers`)."""
    text = subprocess.run(["g++", "-Q", "--help=optimizers", level], check=True,
                          capture_output=True, text=True).stdout
    return {line.split()[0] for line in text.splitlines() if line.endswith("[enabled]")}


def measure_passes(every, work):
    """Each pass of -Og, and of -O1 beyond it, turned the other way than in the build script's
    flags (BASE): g++'s instructions on the core as one unity unit, and the core's
    instructions per definition; what pays lowers both."""
    import scale  # noqa: E402
    mix = write_mix(work)
    og, o1 = passes("-Og"), passes("-O1")
    toggles = [[]]
    for flag in sorted((og - passes("-O0")) | (o1 - og)):
        name = flag[len("-f"):]
        on = (flag in og and f"-fno-{name}" not in BASE) or flag in BASE
        toggles.append([f"-fno-{name}" if on else flag])

    def measure(i):
        flags = [*BASE, *toggles[i]]
        compile_instructions = unity_instructions(work, f"pass-{i}", every, flags)
        probe = scale.build_probe(ROOT, os.path.join(work, f"pass-probe-{i}"), flags[1:])
        return compile_instructions, core_per_definition(probe, mix, work, f"pass-core-{i}")

    with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) // 2)) as pool:
        counted = list(pool.map(measure, range(len(toggles))))
    base_compile, base_core = counted[0]
    rows = sorted(zip(toggles[1:], counted[1:]), key=lambda row: row[1][0])
    text = ("### -Og's passes, each turned the other way than in the build script's flags "
            "(callgrind)\n\n| flags | compile (M instructions) | ratio | the core per definition "
            f"| ratio |\n| --- | ---: | ---: | ---: | ---: |\n| the build script's | "
            f"{base_compile / 1e6:,.0f} | 1.000 | {base_core:,.0f} | 1.000 |\n")
    for toggle, (compile_instructions, per_def) in rows:
        text += (f"| {toggle[0]} | {compile_instructions / 1e6:,.0f} | "
                 f"{compile_instructions / base_compile:.3f} | {per_def:,.0f} | "
                 f"{per_def / base_core:.3f} |\n")
    return text


def write_unity(path, group):
    with open(path, "w") as f:
        f.writelines(f'#include "{s}"\n' for s in group)


def unity_instructions(work, name, group, flags):
    """g++'s instructions, every process of it, to compile `group` as one unity file with
    `flags`."""
    path = os.path.join(work, f"{name}.cc")
    write_unity(path, group)
    return callgrind_instructions(
        ["g++", "-std=c++17", "-fPIC", f"-I{SRC}", *flags, "-fvisibility=hidden", "-c", path,
         "-o", path + ".o"], work, name)


def callgrind_instructions(cmd, work, name, options=(), program=None, cwd=None, env=None):
    """Instructions of `cmd` (run in `cwd`, with `env` added to the environment) and every
    process it starts, counted by callgrind (with its `options`); with `program`, of the
    processes that run that program only."""
    out = os.path.join(work, f"cg-{name}")
    os.makedirs(out, exist_ok=True)
    subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes", *options,
                    f"--callgrind-out-file={out}/cg.%p", *cmd], check=True, cwd=cwd,
                   env={**os.environ, **(env or {})}, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    total = 0
    for dump in os.listdir(out):
        with open(os.path.join(out, dump)) as f:
            text = f.read()
        command = re.search(r"^cmd: *(\S+)", text, re.M).group(1)
        if program is None or os.path.basename(command) == program:
            total += int(re.search(r"^summary: (\d+)", text, re.M).group(1))
    return total


def measure_weights(every, work):
    """What each source adds to the compile of the whole core: g++'s instructions, with the
    flags the build script gives it for a proc-macro (-Og and the trims), on the unity file of every
    source against the same without it, in millions."""
    jobs = {"all": every, **{s: [o for o in every if o != s] for s in every}}
    with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) - 1)) as pool:
        cost = dict(zip(jobs, pool.map(
            lambda i_job: unity_instructions(work, f"w-{i_job[0]}", jobs[i_job[1]], BASE),
            enumerate(jobs))))
    return {os.path.relpath(s, SRC): max(1, round((cost["all"] - cost[s]) / 1e6))
            for s in every}


def check_unities(every, work):
    """Every distinct unit the build script makes for 1 to len(every) units, checked by g++ and
    clang++ (-fsyntax-only, -Wall -Wextra -Werror): a unit's sources must compile together in
    their order whichever others share it."""
    units = sorted({tuple(group) for k in range(1, len(every) + 1) for group in chunks(every, k)})
    jobs = [(cxx, i) for cxx in ("g++", "clang++") for i in range(len(units))]

    def check(job):
        cxx, i = job
        path = os.path.join(work, f"check-{i}.cc")
        write_unity(path, units[i])
        done = subprocess.run([cxx, "-std=c++17", f"-I{SRC}", "-Wall", "-Wextra", "-Werror",
                               "-fsyntax-only", path], capture_output=True, text=True)
        return done.returncode == 0, f"{cxx}: {[os.path.relpath(s, SRC) for s in units[i]]}\n"\
            f"{done.stderr}"
    with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) // 4)) as pool:
        failed = [said for ok, said in pool.map(check, jobs) if not ok]
    return failed, (f"{len(units)} distinct units for 1 to {len(every)} units, g++ and "
                    f"clang++: {len(failed)} failed\n" + "".join(failed))


class Compile:
    """Compiles `groups` (lists of sources) as one unity TU each, all in parallel."""

    def __init__(self, work, name, groups, cxx, flags, cores):
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir, exist_ok=True)
        self.units = []
        for i, group in enumerate(groups):
            path = os.path.join(self.dir, f"unity_{i}.cc")
            write_unity(path, group)
            self.units.append(path)
        base = [cxx, "-std=c++17", "-fPIC", f"-I{SRC}", *flags, "-fvisibility=hidden", "-c"]
        jobs = " & ".join(
            " ".join(base + [u, "-o", u[:-3] + ".o"]) for u in self.units)
        prefix = "taskset -c 0,1 " if cores == 2 else ""
        self.cmd = f"{prefix}sh -c '{jobs} & wait'" if len(self.units) > 1 else prefix + jobs
        self.check = " && ".join(" ".join(base + [u, "-o", u[:-3] + ".o"]) for u in self.units)

    def variant(self, label):
        return timing.Variant(label, cmd=self.cmd)


def script_entry(tree):
    """The build script's root file in `tree`: build/main.rs, or build.rs before the split."""
    split = os.path.join(tree, "build", "main.rs")
    return split if os.path.exists(split) else os.path.join(tree, "build.rs")


# The build script's lines that choose a host, and what they become for an MSVC host: its
# modules for Windows and for MSVC compiled, the Unix ones left out.
MSVC_HOST_CFGS = [
    (r'^(\s*)#\[cfg\(all\(windows, target_env = "msvc"\)\)\]$', r"\1// msvc host"),
    (r'^(\s*)#\[cfg\(not\(all\(windows, target_env = "msvc"\)\)\)\]$', r"\1#[cfg(any())]"),
    (r"^(\s*)#\[cfg\(windows\)\]$", r"\1// windows host"),
    (r"^(\s*)#\[cfg\(not\(windows\)\)\]$", r"\1#[cfg(any())]"),
    (r"^(\s*)#\[cfg\(unix\)\]$", r"\1#[cfg(any())]"),
]


def as_msvc_host(tree, out):
    """A copy under `out` of the build script in `tree` with its host cfgs set as on an MSVC host
    (this machine has no Windows standard library, so the script is still compiled against
    Linux's); returns its root file."""
    entry = script_entry(tree)
    source = os.path.dirname(entry)
    split = os.path.basename(entry) == "main.rs"
    names = sorted(n for n in os.listdir(source) if n.endswith(".rs")) if split else ["build.rs"]
    target = os.path.join(out, "build")
    os.makedirs(target, exist_ok=True)
    for name in names:
        with open(os.path.join(source, name)) as f:
            text = f.read()
        for pattern, replacement in MSVC_HOST_CFGS:
            text = re.sub(pattern, replacement, text, flags=re.M)
        with open(os.path.join(target, name), "w") as f:
            f.write(text)
    return os.path.join(target, os.path.basename(entry))


def build_script_compile(work, rounds, rev):
    """rustc on the build script as cargo compiles it (opt-level 0, no debug info, not
    incremental, as for a git or registry dependency): wall time against an empty script and
    the script at `rev`, and rustc's instructions (callgrind), which the shared machine's load
    leaves alone; also the script as an MSVC host compiles it (`as_msvc_host`), linked with its
    Windows calls left unresolved."""
    minimal = os.path.join(work, "minimal_build.rs")
    with open(minimal, "w") as f:
        f.write("fn main() { println!(\"cargo:rerun-if-changed=build\"); }\n")
    committed = os.path.join(work, "committed")
    os.makedirs(committed, exist_ok=True)
    archive = subprocess.run(["git", "archive", rev, *timing.build_script_paths(rev, ROOT)],
                             cwd=ROOT, check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", committed], input=archive, check=True)
    scripts = [("the build script", script_entry(ROOT)),
               (f"the build script at {rev}", script_entry(committed)),
               ("an empty build script", minimal),
               ("the build script, MSVC host",
                as_msvc_host(ROOT, os.path.join(work, "msvc-host"))),
               (f"the build script at {rev}, MSVC host",
                as_msvc_host(committed, os.path.join(work, "msvc-host-committed")))]
    variants, counts = [], []
    for index, (label, path) in enumerate(scripts):
        out_dir = os.path.join(work, f"script-{index}")
        os.makedirs(out_dir, exist_ok=True)
        cmd = ["rustc", "--edition=2021", "--crate-name", "build_script_build", "--crate-type",
               "bin", "--emit=dep-info,link", "-C", "embed-bitcode=no", path, "--out-dir",
               out_dir]
        if "MSVC host" in label:
            cmd += ["-C", "link-arg=-Wl,--unresolved-symbols=ignore-all"]
        variants.append(timing.Variant(label, cmd=cmd))
        counts.append((label, callgrind_instructions(cmd, work, f"script-{index}",
                                                     program="rustc")))
    samples = timing.alternate(variants, rounds, "buildrs")
    text = f"### rustc compile of the build script\n\n{timing.table(samples, scripts[2][0])}\n"
    text += "\n| rustc's instructions (callgrind) | M | ratio |\n|---|---|---|\n"
    for label, count in counts:
        text += f"| {label} | {count / 1e6:.1f} | {count / counts[1][1]:.3f} |\n"
    print(text, flush=True)
    return text


def report(title, samples, baseline, out):
    text = f"### {title}\n\n{timing.table(samples, baseline)}\n"
    print(text, flush=True)
    out.append(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--out", default=os.path.join(ROOT, "target", "bench"))
    ap.add_argument("--section", default="all")
    ap.add_argument("--script-rev", default="HEAD",
                    help="the revision whose build script --section buildrs compares against")
    args = ap.parse_args()
    # Cargo takes a relative CARGO_TARGET_DIR from the directory it runs in, not from ours.
    args.out = os.path.abspath(args.out)
    if args.rounds < 1:
        raise SystemExit("--rounds must be at least 1")
    want = lambda s: args.section in ("all", s)  # noqa: E731

    work = tempfile.mkdtemp(prefix="qm-cxx-")
    every = core_sources()
    out = []
    # A failing flag or compiler should stop the run before any timing.
    for cxx in ("g++", "clang++"):
        timing.run(Compile(work, f"probe-{cxx}", [every], cxx, ["-O0"], 0).check)

    if args.section == "weights":  # instructions, not time: not part of `all`
        table = measure_weights(every, work)
        text = "the build script's WEIGHTS, measured (paste over the table):\n\n" + "".join(
            f'    ("{name}", {w}),\n' for name, w in sorted(table.items()))
        print(text, flush=True)
        out.append(text)

    if args.section == "unities":  # a check, not a measure: not part of `all`
        failed, text = check_unities(every, work)
        print(text, flush=True)
        if failed:
            raise SystemExit(1)
        out.append(text)

    if args.section == "trims":  # instructions, not time: not part of `all`
        out.append(measure_trims(every, work))
        print(out[-1], flush=True)

    if args.section == "passes":  # instructions, not time: not part of `all`
        out.append(measure_passes(every, work))
        print(out[-1], flush=True)

    if args.section == "levels":  # not part of `all`
        out.append(measure_levels(every, work, args.rounds))
        print(out[-1], flush=True)

    if want("split"):
        for cores in (2, 0):
            where = "2 cores (taskset -c 0,1)" if cores == 2 else f"all {os.cpu_count()} cores"
            variants = [
                Compile(work, f"u1-{cores}", [every], "g++", BASE, cores)
                .variant("1 TU, all sources"),
            ]
            # The build script runs one unit per cargo job, up to one per source.
            counts = (2, 3, 4) if cores == 2 else (2, 4, 8, len(every))
            for k in counts:
                per_source = k == len(every)
                groups = [[s] for s in every] if per_source else chunks(every, k)
                label = "one TU per source" if per_source else f"{k} TUs in parallel"
                variants.append(Compile(work, f"u{k}-{cores}", groups, "g++", BASE,
                                        cores).variant(label))
            samples = timing.alternate(variants, args.rounds, "split")
            report(f"g++ -Og (a dependency's build: OPT_LEVEL=0, DEBUG=false), {where}", samples,
                   "1 TU, all sources", out)

    if want("debug"):
        variants = []
        for flags in (BASE, BASE + ["-g1"], BASE + ["-g"], ["-O0", "-g1"], ["-O0", "-g"]):
            for k in (1, 3):
                name = f"{' '.join(flags)}, {k} TU{'s' if k > 1 else ''}"
                variants.append(Compile(work, f"d{k}{''.join(flags)}", chunks(every, k), "g++",
                                        flags, 0).variant(name))
        samples = timing.alternate(variants, args.rounds, "debug")
        report("Debug info, g++, all cores (DEBUG=true: the crate's own dev builds)", samples,
               "-Og, 1 TU", out)

    if want("compiler"):
        variants = []
        for cxx in ("g++", "clang++"):
            for flags in (BASE, BASE + ["-g"]):
                for k in (1, 3):
                    name = f"{cxx} {' '.join(flags)}, {k} TU{'s' if k > 1 else ''}"
                    variants.append(Compile(work, f"c{cxx}{k}{''.join(flags)}",
                                            chunks(every, k), cxx, flags, 0).variant(name))
        samples = timing.alternate(variants, args.rounds, "compiler")
        report("g++ against clang++, all cores", samples, "g++ -Og, 1 TU", out)

    if want("opt"):
        variants = [Compile(work, f"o{o}", chunks(every, 3), "g++", [o], 0)
                    .variant(f"g++ {o}, 3 TUs") for o in ("-O0", "-Og", "-O1", "-O2")]
        samples = timing.alternate(variants, args.rounds, "opt")
        report("Optimisation level, g++, 3 TUs, all cores (bench/core_bench.cc times the code)",
               samples, "g++ -O0, 3 TUs", out)

    if want("headers"):
        variants = []
        for cxx in ("g++", "clang++"):
            for name, headers in [("nothing", []), ("all the core's std headers", HEADERS)] + \
                    [(f"<{h}>", [h]) for h in ("string", "string_view", "vector", "optional")]:
                path = os.path.join(work, f"h-{cxx}-{len(variants)}.cc")
                with open(path, "w") as f:
                    f.writelines(f"#include <{h}>\n" for h in headers)
                    f.write("int qm_probe() { return 0; }\n")
                variants.append(timing.Variant(
                    f"{cxx}: {name}",
                    cmd=[cxx, "-std=c++17", "-fPIC", "-O0", "-c", path, "-o", path + ".o"]))
        samples = timing.alternate(variants, args.rounds, "headers")
        report("Header cost: a TU holding only the includes (compile to .o, -O0)", samples,
               "g++: nothing", out)

    if want("files"):
        # Each source alone: its own cost is its time less the header floor.
        variants = [timing.Variant("the std headers alone", cmd=[
            "g++", "-std=c++17", "-fPIC", "-O0", "-x", "c++", "-c",
            os.path.join(work, "headers_only.cc"), "-o", os.path.join(work, "headers_only.o")])]
        with open(os.path.join(work, "headers_only.cc"), "w") as f:
            f.writelines(f"#include <{h}>\n" for h in HEADERS)
        for source in every:
            rel = os.path.relpath(source, SRC)
            variants.append(timing.Variant(rel, cmd=[
                "g++", "-std=c++17", "-fPIC", f"-I{SRC}", "-O0", "-c", source, "-o",
                os.path.join(work, rel.replace("/", "_") + ".o")]))
        samples = timing.alternate(variants, args.rounds, "files")
        report("Each source compiled alone, g++ -O0, all cores (one at a time)", samples,
               "the std headers alone", out)

    if want("buildrs"):
        out.append(build_script_compile(work, args.rounds, args.script_rev))

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "cxx_build.md"), "w") as f:
        f.write("\n".join(out))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
