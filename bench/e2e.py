#!/usr/bin/env python3
"""End-to-end timings through cargo: expansion cost per definition, and what builds cost.

    bench/e2e.py expand [--n 1000 4000] [--rounds 5]
    bench/e2e.py cold [--rounds 5] [--modes debug,release] [--cores all,2] [--baseline REV]
    bench/e2e.py tree [--rounds 5] [--cores all,2] [--baseline REV]
    bench/e2e.py edit [--rounds 5] [--cores all,2] [--types 400] [--baseline REV] [--instructions]

`expand` generates the workspace of bench/gen.py for each N, builds every dependency once,
then per round and flavour (order rotating) touches the flavour's lib.rs and times
`cargo build`, `cargo check`, and nightly `cargo rustc --profile check -- -Z time-passes`,
whose `macro_expand_crate` line is the expansion alone. CARGO_INCREMENTAL=0, so every
measurement is a full compile of the crate with its dependencies already built.

`cold` times a clean target dir to a built crate holding one derive, for quillmark (build
script, C++ core, Rust side, user crate) and for the peer's whole stack, in debug and
release, on all cores and on two (`taskset -c 0,1 cargo build -j 2`). With `--baseline REV`,
quillmark as of that git revision (exported with `git archive`) is timed in the same rounds,
as the variant `before`, so that a change is measured against what it changes. With
`--steps`, every build also writes cargo's `--timings` report, and a second table gives the
median of each step of the chain per variant: cargo's start (until rustc on the build script
begins), rustc on the build script, the build script's run (the C++ core), rustc on the proc-macro
crate and on the user crate (for the peer, its build scripts and crates as cargo names them).
Every cold build runs with CARGO_INCREMENTAL=0, as a git dependency (and the peer, from a
registry) is built; `--path-incremental` adds the variant `ours, incremental`: quillmark as
a path dependency without the README's profile lines, which cargo compiles incrementally
(the user crate too). The variant `empty derive` is the floor beside them: the same crate
deriving a pure-Rust proc-macro of our own that returns nothing.

`tree` is the cold debug build of a crate that derives serde's Serialize besides its error
type, so that syn is compiled whichever derive the error type uses: `ours`, `peer` and
`serde` (the same crate without an error derive). Besides the wall time it records the CPU
time (user + system) of cargo's whole process tree, and reports what each error derive adds
to `serde`'s, as the median over the rounds of the difference within a round.

`edit` is the edit loop: a crate of `--types` definitions of bench/gen.py's mix (quillmark,
the impls written out, the peer), its dependencies built by the warm-up, touched and rebuilt
with `cargo build` and with `cargo check` (what an editor runs on save): incremental, as
cargo builds a workspace member by default, and in full (`CARGO_INCREMENTAL=0`). With
`--baseline REV`, `before` is rebuilt in a copy of the generated workspace, so that cargo's
own work is the same for every flavour. With `--instructions`, the incremental `cargo build`
is also counted in instructions (callgrind, every process), which the machine's load leaves
alone.

Every build of `cold`, `tree` and `edit` runs on all cores and on two (`taskset -c 0,1`,
`-j 2`), and each takes `--baseline REV`.
"""

import argparse
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402
from cxx_build import callgrind_instructions  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.dirname(os.path.abspath(__file__))
FLAVOURS = ["ours", "hand", "echo_user", "peer"]
# The cold variant of `--path-incremental`.
INCREMENTAL = "ours, incremental"
ENV = {"CARGO_INCREMENTAL": "0", "CARGO_TERM_COLOR": "never"}
# On nightly, Debian's proc-macro2 1.0.47 turns on a proc_macro feature that nightly has since
# renamed; allowing no unstable features makes its build script keep to the stable API.
NIGHTLY_ENV = {**ENV, "RUSTFLAGS": "-Zallow-features="}


def gen(*args):
    timing.run([sys.executable, os.path.join(HERE, "gen.py"), *args])


def touch(path):
    os.utime(path)


def time_passes(ws, package, target):
    """Seconds of rustc's macro_expand_crate pass for the package's library (bench/floor.py
    measures its crates with it too)."""
    cmd = ["cargo", "+nightly", "rustc", "-q", "-p", package, "--lib", "--profile",
           "check", "--", "-Z", "time-passes"]
    _, output = timing.run(cmd, cwd=ws, env={**NIGHTLY_ENV, "CARGO_TARGET_DIR": target},
                           capture=True)
    m = re.search(r"time:\s+([0-9.]+);[^\n]*\tmacro_expand_crate\n", output)
    if not m:
        sys.stderr.write(output[-3000:])
        raise SystemExit("bench: no macro_expand_crate line in -Z time-passes output")
    return float(m.group(1))


def expand(args, out_dir):
    results = {}
    report = []
    for n in args.n:
        ws = os.path.join(out_dir, f"e2e-{n}")
        gen("expand", "--n", str(n), "--out", ws)
        stable, nightly = os.path.join(ws, "target"), os.path.join(ws, "target-nightly")
        # Dependencies once, untimed; also proves every flavour compiles.
        timing.run(["cargo", "build", "-q", "--workspace"], cwd=ws,
                   env={**ENV, "CARGO_TARGET_DIR": stable})
        timing.run(["cargo", "check", "-q", "--workspace"], cwd=ws,
                   env={**ENV, "CARGO_TARGET_DIR": stable})
        timing.run(["cargo", "+nightly", "check", "-q", "--workspace"], cwd=ws,
                   env={**NIGHTLY_ENV, "CARGO_TARGET_DIR": nightly})
        per_n = {}
        for metric in ("build", "check", "expand"):
            variants = []
            for f in FLAVOURS:
                lib = os.path.join(ws, f, "src", "lib.rs")
                prep = (lambda lib=lib: touch(lib))
                if metric == "expand":
                    variants.append(timing.Variant(
                        f, prepare=prep,
                        measure=lambda f=f: time_passes(ws, f"bench_{f}", nightly)))
                else:
                    variants.append(timing.Variant(
                        f, cmd=["cargo", metric, "-q", "-p", f"bench_{f}", "--lib"], cwd=ws,
                        env={**ENV, "CARGO_TARGET_DIR": stable}, prepare=prep))
            samples = timing.alternate(variants, args.rounds, f"N={n} {metric}")
            per_n[metric] = samples
            report.append(summary(n, metric, samples))
            print(report[-1], flush=True)
        results[str(n)] = per_n
    timing.save(os.path.join(out_dir, "e2e_expand.json"), results)
    return "\n".join(report)


def summary(n, metric, samples):
    what = {"build": "`cargo build`", "check": "`cargo check`",
            "expand": "`macro_expand_crate` (nightly `-Z time-passes`)"}[metric]
    med = {f: timing.median(v) for f, v in samples.items()}
    hand = med["hand"]
    per_def = {f: (med[f] - hand) / n * 1e6 for f in FLAVOURS}
    lines = [f"### N = {n}: {what}", "", timing.table(samples, "hand"), "",
             "| per definition (us), flavour - hand | ours | echo | peer |",
             "| --- | ---: | ---: | ---: |",
             f"| | {per_def['ours']:.1f} | {per_def['echo_user']:.1f} | {per_def['peer']:.1f} |",
             ""]
    echo, peer = med["echo_user"] - hand, med["peer"] - hand
    ours = med["ours"] - hand

    def ratio(a, b):
        return f"{a / b:.2f}" if b > 0 else "n/a (baseline overhead <= 0)"

    lines += [f"ratios of medians: ours/echo {med['ours'] / med['echo_user']:.2f}, "
              f"ours/peer {med['ours'] / med['peer']:.2f}; "
              f"of overheads over hand: (ours-hand)/(echo-hand) {ratio(ours, echo)} "
              f"(target <= 1.5), (ours-hand)/(peer-hand) {ratio(ours, peer)} (target <= 0.33)",
              ""]
    return "\n".join(lines)


def cache_env(cache, base):
    """The variables that put every compile of a build through a compiler cache, which the
    warm-up build fills: `sccache` wraps rustc (and, through quillmark's build script, its
    C++ compile), `ccache` wraps quillmark's C++ compile only."""
    if cache == "sccache":
        env = {"RUSTC_WRAPPER": "sccache", "SCCACHE_DIR": os.path.join(base, "sccache"),
               "SCCACHE_IDLE_TIMEOUT": "0"}
        subprocess.run(["sccache", "--stop-server"], capture_output=True)
        subprocess.run(["sccache", "--start-server"], env={**os.environ, **env}, check=True,
                       capture_output=True)
        return env
    if cache == "ccache":
        return {"CXX": "ccache c++", "CCACHE_DIR": os.path.join(base, "ccache")}
    return {}


def timing_steps(target):
    """{step: seconds} from the `cargo build --timings` report in `target`."""
    with open(os.path.join(target, "cargo-timings", "cargo-timing.html")) as f:
        html = f.read()
    m = re.search(r"const UNIT_DATA = (\[.*?\]);\n", html, re.S)
    if not m:
        raise SystemExit("bench: no UNIT_DATA in cargo's --timings report")
    steps = {"cargo start": None}
    for unit in json.loads(m.group(1)):
        kind = unit["target"].strip()
        if unit["name"] == "quillmark" or unit["name"].startswith(("cold_", "tree_")):
            name = {"quillmark": "proc-macro crate"}.get(unit["name"], "user crate")
            if kind == "build-script":
                name = "rustc on the build script"
                steps["cargo start"] = unit["start"]
            elif kind == "build-script (run)":
                name = "build script run"
            else:
                name = "rustc on the " + name
        else:
            name = f"{unit['name']} {kind}".strip()
        steps[name] = unit["duration"]
    if steps["cargo start"] is None:
        del steps["cargo start"]
    return steps


def steps_table(per_variant):
    """A markdown table: each step's median per variant, the steps in the first variant's
    order and then any the others add."""
    names = list(per_variant)
    steps = []
    for v in names:
        steps += [s for s in per_variant[v] if s not in steps]
    lines = ["| step | " + " | ".join(names) + " |", "| --- |" + " ---: |" * len(names)]
    for step in steps:
        cells = []
        for v in names:
            values = per_variant[v].get(step)
            cells.append(f"{timing.median(values):.2f}" if values else "")
        lines.append(f"| {step} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def quillmark_at(base, rev):
    """quillmark's sources as of git revision `rev`, exported under `base`."""
    src = os.path.join(base, "quillmark-before")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    archive = subprocess.run(["git", "archive", rev], cwd=ROOT, check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    return src


def edit_file(path, edits):
    """Replaces each (old, new) of `edits` in the file at `path`; `old` must be there."""
    with open(path) as f:
        text = f.read()
    for old, new in edits:
        if old not in text:
            raise SystemExit(f"bench: no {old} in {path}")
        text = text.replace(old, new)
    with open(path, "w") as f:
        f.write(text)


def use_before(crate, package, src):
    """The generated crate at `crate` renamed from `package` to its name with `before` in
    place of `ours`, its quillmark the sources at `src`."""
    edit_file(os.path.join(crate, "Cargo.toml"),
              [(f'"{package}"', '"' + package.replace("ours", "before") + '"'),
               ('{ path = "' + ROOT + '" }', '{ path = "' + src + '" }')])


def baseline_crate(base, rev, package):
    """A copy of the generated crate `base`/ours, as `base`/before, that uses quillmark as of
    git revision `rev`; `package` is the name of the copied crate, which gets `before` in
    place of `ours`. The copy is a workspace of its own, as the generated crate is."""
    src = quillmark_at(base, rev)
    crate = os.path.join(base, "before")
    shutil.rmtree(crate, ignore_errors=True)
    shutil.copytree(os.path.join(base, "ours"), crate, ignore=shutil.ignore_patterns("target*"))
    use_before(crate, package, src)


def baseline_workspace(ws, rev):
    """A copy of the generated workspace `ws`, as `ws`-before, whose crate `ours` is `before`
    (the package bench_before) using quillmark as of git revision `rev`. The rebuild of
    `before` then runs in a workspace of the same members and dependencies as the other
    flavours': cargo's work before it starts rustc (loading the workspace, resolving the
    peer's crates from the directory source) takes some 15 ms more there than in a workspace
    of the one crate, which would count against quillmark's side of the comparison."""
    copy = ws + "-before"
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(ws, copy, ignore=shutil.ignore_patterns("target*", "before",
                                                          "quillmark-before"))
    os.rename(os.path.join(copy, "ours"), os.path.join(copy, "before"))
    edit_file(os.path.join(copy, "Cargo.toml"), [('"ours"', '"before"')])
    use_before(os.path.join(copy, "before"), "bench_ours", quillmark_at(copy, rev))
    return copy


def where(cores):
    return "2 cores: taskset -c 0,1, -j 2" if cores == "2" else f"all {os.cpu_count()} cores"


def pinned(cmd, cores):
    """`cmd` (a cargo command) on all cores, or on two: cores 0 and 1, two jobs."""
    return ["taskset", "-c", "0,1"] + cmd + ["-j", "2"] if cores == "2" else cmd


def drop_warmup(samples):
    """Drops the first value of every list in {name: [...]}: the warm-up build's."""
    for values in samples.values():
        del values[0]


def cold_variant(name, ws, lib, mode, cores, env, cpu, per_step=None):
    """One variant of a cold build: the crate in `ws` (its library `lib`) built from an empty
    target dir. Its wall time is the sample; the CPU time of the whole build goes to
    `cpu[name]`, the steps of cargo's `--timings` report to `per_step[name]` if given."""
    target = os.path.join(ws, "target-" + re.sub(r"\W+", "-", name))
    cmd = ["cargo", "build", "-q"] + (["--release"] if mode == "release" else [])
    if per_step is not None:
        cmd.append("--timings")
    cmd = pinned(cmd, cores)
    # A registry or git dependency is never compiled incrementally; a path dependency is in a
    # debug build, which would charge quillmark (a path here) for writing incremental state
    # that the peer, from a registry, never writes.
    env = {"CARGO_TARGET_DIR": target, "CARGO_TERM_COLOR": "never", "CARGO_INCREMENTAL": "0",
           **env}
    built = os.path.join(target, "release" if mode == "release" else "debug", f"lib{lib}.rlib")

    def measure():
        seconds, cpu_seconds = timing.run_cpu(cmd, cwd=ws, env=env)
        if not os.path.exists(built):  # a build elsewhere would time nothing
            raise SystemExit(f"bench: the cold build did not produce {built}")
        cpu.setdefault(name, []).append(cpu_seconds)
        if per_step is not None:
            for step, value in timing_steps(target).items():
                per_step.setdefault(name, {}).setdefault(step, []).append(value)
        return seconds

    return timing.Variant(name, measure=measure,
                          prepare=lambda: shutil.rmtree(target, ignore_errors=True))


def cold(args, out_dir):
    base = os.path.join(out_dir, "cold")
    gen("cold", "--out", base)
    flavours = [("ours", "ours", {}), ("ours, CXX=clang++", "ours", {"CXX": "clang++"}),
                ("empty derive", "empty", {}), ("peer", "peer", {})]
    if args.path_incremental:
        flavours.insert(1, (INCREMENTAL, "ours", {"CARGO_INCREMENTAL": "1"}))
    if args.baseline:
        baseline_crate(base, args.baseline, "cold_ours")
        flavours.insert(0, ("before", "before", {}))
    report = []
    results = {}
    cached = cache_env(args.cache, base)
    for mode in args.modes:
        # A path dependency is compiled incrementally in debug builds only.
        mode_flavours = [f for f in flavours if mode == "debug" or f[0] != INCREMENTAL]
        for cores in args.cores:
            variants = []
            per_step = {} if args.steps else None
            cpu = {}
            for name, crate, extra_env in mode_flavours:
                env = {**cached, **extra_env}
                if args.cache == "ccache" and "CXX" in extra_env:
                    env["CXX"] = "ccache " + extra_env["CXX"]
                variants.append(cold_variant(name, os.path.join(base, crate), f"cold_{crate}",
                                             mode, cores, env, cpu, per_step))
            place = where(cores)
            if args.cache != "none":
                place += f", {args.cache} warm (filled by the warm-up build)"
            samples = timing.alternate(variants, args.rounds, f"cold {mode} {cores}")
            for steps in (per_step or {}).values():
                drop_warmup(steps)
            drop_warmup(cpu)
            results[f"{mode}/{cores}/{args.cache}"] = samples
            results[f"{mode}/{cores}/{args.cache}/cpu"] = cpu
            med = {k: timing.median(v) for k, v in samples.items()}
            target = "0.30" if cores == "2" else "0.25"
            text = (f"### Cold {mode} build, {place}\n\n{timing.table(samples, 'peer')}\n\n"
                    f"ours/peer {med['ours'] / med['peer']:.2f} (target <= {target}), "
                    f"the empty derive's floor {med['empty derive'] / med['peer']:.2f}\n")
            if args.baseline:
                text += (f"before/peer {med['before'] / med['peer']:.2f}, "
                         f"ours/before {med['ours'] / med['before']:.2f}\n")
            text += ("\nCPU time (user + system) of the whole build, seconds:\n\n"
                     + timing.table(cpu, "peer") + "\n\n" + load(results, f"{mode}/{cores}")
                     + "\n")
            if per_step is not None:
                text += ("\nPer step (cargo `--timings`, seconds, medians of the same rounds):\n\n"
                         + steps_table(per_step) + "\n")
            report.append(text)
            print(text, flush=True)
    if args.cache == "sccache":
        stats = subprocess.run(["sccache", "--show-stats"], env={**os.environ, **cached},
                               capture_output=True, text=True).stdout
        report.append("sccache statistics after the runs:\n\n```text\n" + stats + "```\n")
        subprocess.run(["sccache", "--stop-server"], env={**os.environ, **cached},
                       capture_output=True)
    suffix = "" if args.cache == "none" else "_" + args.cache
    timing.save(os.path.join(out_dir, f"e2e_cold{suffix}.json"), results)
    return "\n".join(report)


def load(results, key):
    """The machine's load over the rounds just run, as a line of the report; also kept in
    `results["load"][key]`."""
    note = timing.load_note()
    results.setdefault("load", {})[key] = note
    return note


def added(cpu, name, base):
    """Median over the rounds of the CPU seconds that `name` took over `base` in the same
    round."""
    return timing.median([a - b for a, b in zip(cpu[name], cpu[base])])


def tree(args, out_dir):
    """The cold debug build of a crate that derives serde's Serialize and one error type,
    against the same crate without the error derive (`serde`): wall time and the CPU time
    the error derive adds."""
    base = os.path.join(out_dir, "tree")
    gen("tree", "--out", base)
    crates = ["serde", "ours", "peer"]
    if args.baseline:
        baseline_crate(base, args.baseline, "tree_ours")
        crates.insert(0, "before")
    report = []
    results = {}
    for cores in args.cores:
        cpu = {}
        per_step = {} if args.steps else None
        variants = [cold_variant(c, os.path.join(base, c), f"tree_{c}", "debug", cores, {},
                                 cpu, per_step) for c in crates]
        samples = timing.alternate(variants, args.rounds, f"tree {cores}")
        drop_warmup(cpu)
        for steps in (per_step or {}).values():
            drop_warmup(steps)
        results[cores] = {"wall": samples, "cpu": cpu}
        med = {k: timing.median(v) for k, v in samples.items()}
        extra = {c: added(cpu, c, "serde") for c in crates if c != "serde"}
        lines = [f"### Tree with syn, cold debug build, {where(cores)}", "",
                 "Wall time, seconds:", "", timing.table(samples, "peer"), "",
                 "CPU time (user + system) of the whole build, seconds:", "",
                 timing.table(cpu, "peer"), "",
                 "| CPU added over `serde` (s, median of the rounds' differences) | "
                 + " | ".join(extra) + " |",
                 "| --- |" + " ---: |" * len(extra),
                 "| | " + " | ".join(f"{v:.3f}" for v in extra.values()) + " |", "",
                 f"wall ours/peer {med['ours'] / med['peer']:.2f} (target <= 1.00); "
                 f"CPU added ours/peer {extra['ours'] / extra['peer']:.2f}"
                 + (" (target <= 1.0)" if cores == "2" else "")]
        if args.baseline:
            lines[-1] += (f"; before: wall {med['before'] / med['peer']:.2f}, CPU added "
                          f"{extra['before'] / extra['peer']:.2f}")
        lines += ["", load(results, cores)]
        if per_step is not None:
            lines += ["", "Per step (cargo `--timings`, seconds, medians of the same rounds):",
                      "", steps_table(per_step)]
        report.append("\n".join(lines) + "\n")
        print(report[-1], flush=True)
    timing.save(os.path.join(out_dir, "e2e_tree.json"), results)
    return "\n".join(report)


EDIT_MODES = {"incremental": "1", "full": "0"}


def edit(args, out_dir):
    """The edit loop: a crate of `args.types` derived types, its dependencies built, touched
    and rebuilt (`cargo build`, and `cargo check` as an editor runs it): incremental, as cargo
    builds a workspace member by default, and in full (CARGO_INCREMENTAL=0), each mode with a
    target dir of its own."""
    ws = os.path.join(out_dir, f"edit-{args.types}")
    gen("expand", "--n", str(args.types), "--out", ws)
    crates = {f: ws for f in ("ours", "hand", "peer")}
    if args.baseline:
        crates = {"before": baseline_workspace(ws, args.baseline), **crates}
    report = []
    results = {}
    for cores, mode, command in itertools.product(args.cores, EDIT_MODES, ("build", "check")):
        incremental = EDIT_MODES[mode]
        variants = []
        for flavour, cwd in crates.items():
            cmd = pinned(["cargo", command, "-q", "-p", f"bench_{flavour}", "--lib"], cores)
            lib = os.path.join(cwd, flavour, "src", "lib.rs")
            env = {"CARGO_TERM_COLOR": "never", "CARGO_INCREMENTAL": incremental,
                   "CARGO_TARGET_DIR": os.path.join(cwd, "target-" + mode)}
            variants.append(timing.Variant(flavour, cmd=cmd, cwd=cwd, env=env,
                                           prepare=lambda lib=lib: touch(lib)))
        # The warm-up builds every dependency and fills the incremental caches.
        samples = timing.alternate(variants, args.rounds, f"edit {cores} {mode} {command}")
        key = f"{cores}/{mode}/{command}"
        results[key] = samples
        med = {k: timing.median(v) for k, v in samples.items()}
        how = ("incremental (cargo's default)" if mode == "incremental"
               else "CARGO_INCREMENTAL=0")
        text = (f"### Edit loop, {args.types} derived types, touch and `cargo {command}`, {how}, "
                f"{where(cores)}\n\n{timing.table(samples, 'peer')}\n\n"
                f"ours/peer {med['ours'] / med['peer']:.2f} (target <= 0.64), "
                f"hand/peer {med['hand'] / med['peer']:.2f}")
        if args.baseline:
            text += f", before/peer {med['before'] / med['peer']:.2f}"
        report.append(text + "\n\n" + load(results, key) + "\n")
        print(report[-1], flush=True)
    if args.instructions:
        report.append(edit_instructions(crates, args, out_dir))
    timing.save(os.path.join(out_dir, "e2e_edit.json"), results)
    return "\n".join(report)


def edit_instructions(crates, args, out_dir):
    """The incremental `cargo build` of the edit loop (all cores) counted in instructions:
    callgrind over every process of the rebuild (cargo, rustc, the derive), which repeats to
    a fraction of a per cent where the timings drift with the machine's load. Each flavour is
    rebuilt in the target dir of its timed rounds, `args.rounds` times."""
    variants = []
    for flavour, cwd in crates.items():
        lib = os.path.join(cwd, flavour, "src", "lib.rs")
        env = {"CARGO_TERM_COLOR": "never", "CARGO_INCREMENTAL": "1",
               "CARGO_TARGET_DIR": os.path.join(cwd, "target-incremental")}
        cmd = ["cargo", "build", "-q", "-p", f"bench_{flavour}", "--lib"]

        def count(cmd=cmd, cwd=cwd, env=env):
            with tempfile.TemporaryDirectory() as work:
                return callgrind_instructions(cmd, work, "edit", cwd=cwd, env=env) / 1e6

        variants.append(timing.Variant(flavour, prepare=lambda lib=lib: touch(lib),
                                       measure=count))
    samples = timing.alternate(variants, args.rounds, "edit instructions", warmup=False)
    timing.save(os.path.join(out_dir, "e2e_edit_instructions.json"), samples)
    med = {k: timing.median(v) for k, v in samples.items()}
    text = (f"### Edit loop, {args.types} derived types, touch and `cargo build`, incremental, "
            "instructions (callgrind, every process), millions\n\n"
            f"{timing.table(samples, 'peer', unit='M', digits=1)}\n\n"
            f"ours/peer {med['ours'] / med['peer']:.3f}, hand/peer {med['hand'] / med['peer']:.3f}")
    if args.baseline:
        text += f", before/peer {med['before'] / med['peer']:.3f}"
    print(text + "\n", flush=True)
    return text + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("what", choices=["expand", "cold", "tree", "edit"])
    ap.add_argument("--n", type=int, nargs="+", default=[1000, 4000])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--types", type=int, default=400, help="edit: the derived types")
    ap.add_argument("--modes", default="debug,release")
    ap.add_argument("--cores", default="all,2")
    ap.add_argument("--out", default=os.path.join(ROOT, "target", "bench"))
    ap.add_argument("--cache", choices=["none", "sccache", "ccache"], default="none",
                    help="cold builds with a warm compiler cache")
    ap.add_argument("--baseline", metavar="REV",
                    help="also time quillmark as of this git revision, as `before`")
    ap.add_argument("--path-incremental", action="store_true",
                    help="cold: also quillmark compiled incrementally, as a path dependency is "
                         "by default")
    ap.add_argument("--instructions", action="store_true",
                    help="edit: also the incremental rebuild's instructions (callgrind)")
    ap.add_argument("--steps", action="store_true",
                    help="cold: also the median of each step of the build (cargo --timings)")
    args = ap.parse_args()
    # Cargo takes a relative CARGO_TARGET_DIR from the directory it runs in, not from ours.
    args.out = os.path.abspath(args.out)
    args.modes = args.modes.split(",")
    args.cores = args.cores.split(",")
    if args.rounds < 1:
        raise SystemExit("--rounds must be at least 1")
    registry = "/usr/share/cargo/registry"
    present = os.listdir(registry) if os.path.isdir(registry) else []
    needed = {"thiserror-1.": "librust-thiserror-dev"}
    if args.what == "tree":
        needed.update({"serde-1.": "librust-serde-dev", "serde_derive-1.": "librust-serde-derive-dev"})
    missing = [pkg for prefix, pkg in needed.items()
               if not any(d.startswith(prefix) for d in present)]
    if missing:
        raise SystemExit("bench: the peers are missing: apt-get install " + " ".join(missing))
    if subprocess.run(["cargo", "+nightly", "--version"], capture_output=True).returncode != 0 \
            and args.what == "expand":
        raise SystemExit("bench: the expansion timings need a nightly toolchain (rustup)")
    os.makedirs(args.out, exist_ok=True)
    text = {"expand": expand, "cold": cold, "tree": tree, "edit": edit}[args.what](args, args.out)
    suffix = "" if getattr(args, "cache", "none") == "none" else "_" + args.cache
    with open(os.path.join(args.out, f"e2e_{args.what}{suffix}.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
