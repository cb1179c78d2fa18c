#!/usr/bin/env python3
"""End-to-end timings through cargo: expansion cost per definition, and cold builds.

    bench/e2e.py expand [--n 1000 4000] [--rounds 5]
    bench/e2e.py cold [--rounds 5] [--modes debug,release] [--cores all,2] [--baseline REV]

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
(the user crate too).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402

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
        if unit["name"] == "quillmark" or unit["name"].startswith("cold_"):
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


def baseline_crate(base, rev):
    """A copy of the generated crate `ours` that uses quillmark as of git revision `rev`."""
    src = os.path.join(base, "quillmark-before")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    archive = subprocess.run(["git", "archive", rev], cwd=ROOT, check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    crate = os.path.join(base, "before")
    shutil.rmtree(crate, ignore_errors=True)
    shutil.copytree(os.path.join(base, "ours"), crate)
    manifest = os.path.join(crate, "Cargo.toml")
    with open(manifest) as f:
        text = f.read()
    text = text.replace("cold_ours", "cold_before").replace(
        '{ path = "' + ROOT + '" }', '{ path = "' + src + '" }')
    with open(manifest, "w") as f:
        f.write(text)


def cold(args, out_dir):
    base = os.path.join(out_dir, "cold")
    gen("cold", "--out", base)
    flavours = [("ours", "ours", {}), ("ours, CXX=clang++", "ours", {"CXX": "clang++"}),
                ("peer", "peer", {})]
    if args.path_incremental:
        flavours.insert(1, (INCREMENTAL, "ours", {"CARGO_INCREMENTAL": "1"}))
    if args.baseline:
        baseline_crate(base, args.baseline)
        flavours.insert(0, ("before", "before", {}))
    report = []
    results = {}
    cached = cache_env(args.cache, base)
    for mode in args.modes:
        # A path dependency is compiled incrementally in debug builds only.
        mode_flavours = [f for f in flavours if mode == "debug" or f[0] != INCREMENTAL]
        for cores in args.cores:
            variants = []
            per_step = {name: {} for name, _, _ in mode_flavours}
            for name, crate, extra_env in mode_flavours:
                ws = os.path.join(base, crate)
                target = os.path.join(ws, "target-" + re.sub(r"\W+", "-", name))
                cmd = ["cargo", "build", "-q"] + (["--release"] if mode == "release" else [])
                if args.steps:
                    cmd.append("--timings")
                if cores == "2":
                    cmd = ["taskset", "-c", "0,1"] + cmd + ["-j", "2"]
                # A registry or git dependency is never compiled incrementally; a path
                # dependency is in a debug build, which would charge quillmark (a path here)
                # for writing incremental state that the peer, from a registry, never writes.
                env = {"CARGO_TARGET_DIR": target, "CARGO_TERM_COLOR": "never",
                       "CARGO_INCREMENTAL": "0", **cached, **extra_env}
                if args.cache == "ccache" and "CXX" in extra_env:
                    env["CXX"] = "ccache " + extra_env["CXX"]
                built = os.path.join(target, "release" if mode == "release" else "debug",
                                     f"libcold_{crate}.rlib")

                def measure(cmd=cmd, ws=ws, env=env, built=built, target=target, name=name):
                    seconds, _ = timing.run(cmd, cwd=ws, env=env)
                    if not os.path.exists(built):  # a build elsewhere would time nothing
                        raise SystemExit(f"bench: the cold build did not produce {built}")
                    if args.steps:
                        for step, value in timing_steps(target).items():
                            per_step[name].setdefault(step, []).append(value)
                    return seconds

                variants.append(timing.Variant(
                    name, measure=measure,
                    prepare=lambda t=target: shutil.rmtree(t, ignore_errors=True)))
            where = "2 cores: taskset -c 0,1, -j 2" if cores == "2" else f"all {os.cpu_count()} cores"
            if args.cache != "none":
                where += f", {args.cache} warm (filled by the warm-up build)"
            samples = timing.alternate(variants, args.rounds, f"cold {mode} {cores}")
            for steps in per_step.values():  # the warm-up build is no sample
                for values in steps.values():
                    del values[0]
            results[f"{mode}/{cores}/{args.cache}"] = samples
            med = {k: timing.median(v) for k, v in samples.items()}
            text = (f"### Cold {mode} build, {where}\n\n{timing.table(samples, 'peer')}\n\n"
                    f"ours/peer {med['ours'] / med['peer']:.2f} (target <= 0.35)\n")
            if args.baseline:
                text += (f"before/peer {med['before'] / med['peer']:.2f}, "
                         f"ours/before {med['ours'] / med['before']:.2f}\n")
            if args.steps:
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


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("what", choices=["expand", "cold"])
    ap.add_argument("--n", type=int, nargs="+", default=[1000, 4000])
    ap.add_argument("--rounds", type=int, default=5)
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
    if not os.path.isdir(registry) or not any(d.startswith("thiserror-1.")
                                              for d in os.listdir(registry)):
        raise SystemExit("bench: the peer is missing: apt-get install librust-thiserror-dev")
    if subprocess.run(["cargo", "+nightly", "--version"], capture_output=True).returncode != 0 \
            and args.what == "expand":
        raise SystemExit("bench: the expansion timings need a nightly toolchain (rustup)")
    os.makedirs(args.out, exist_ok=True)
    text = expand(args, args.out) if args.what == "expand" else cold(args, args.out)
    suffix = "" if getattr(args, "cache", "none") == "none" else "_" + args.cache
    with open(os.path.join(args.out, f"e2e_{args.what}{suffix}.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
