#!/usr/bin/env python3
"""How the derive's cost grows with each dimension of a definition, for two cores side by side.

    bench/scale.py core  [--sizes 1000 2000 4000 8000] [--families a,b] [--base REV]
    bench/scale.py check [--base REV]
    bench/scale.py calls [--sizes ...] [--families ...] [--base REV]
    bench/scale.py e2e   [--sizes ...] [--families ...] [--rounds 5] [--base REV]
    bench/scale.py report                 the three as one summary (scale.md)

`core`: the instructions of one `qm_derive` call (callgrind, `--toggle-collect=qm_derive`) on
one definition of each family (bench/scale_gen.py) at each size, for the core at REV (the
`base`) and at --new (HEAD, or `worktree` for the working tree's), each built as the build script
builds it for a proc-macro (g++ -Og, one unity TU). Instruction counts repeat exactly, so the
growth per doubling is read off one run: 2.00 is linear.

`check`: the output records of both cores, every field and text, on every family at small and
large sizes and on the test corpus (tests/data/corpus/*.rs): they must be byte-identical.

`calls`: the instructions of the whole derive call inside rustc (callgrind on nightly rustc,
`--toggle-collect` on the proc-macro's entry point): the bridge's reading of the input and
building of the output on both sides of rustc's proc-macro bridge, the wire and the core, for
the proc-macro built by cargo with each core.

`e2e`: through rustc (nightly, `-Z no-analysis -Z time-passes`: parse and expand only), the
`macro_expand_crate` pass of a crate holding the definition with the derive (`ours`, once
per core) against the same crate with the expansion written out (`hand`, the text of the
derive's own output), alternating rounds, medians; the derive's cost is ours - hand.

Results go to target/bench/ as scale_core.{md,json}, scale_check.txt, scale_calls.{md,json},
scale_e2e.{md,json};
bench/charts.py draws them.
"""

import argparse
import concurrent.futures
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cxx_build  # noqa: E402
import scale_gen  # noqa: E402
import timing  # noqa: E402

ROOT = os.path.dirname(HERE)
# The core before the change that made every dimension linear.
DEFAULT_BASE = "ac0697e"
HELPERS = ("#[prefix_enum_doc_attributes]\n", "#[ignore_extra_doc_attributes]\n")


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def rev_name(rev):
    return subprocess.run(["git", "rev-parse", "--short", rev], cwd=ROOT, check=True,
                          capture_output=True, text=True).stdout.strip()


def export_tree(rev, dest):
    """The crate at `rev` (sources, build script, manifest) under `dest`."""
    if os.path.isdir(dest):
        return dest
    tmp = dest + ".tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    archive = subprocess.run(["git", "archive", rev, "src", "testing", "Cargo.toml", "Cargo.lock",
                              *timing.build_script_paths(rev, ROOT)], cwd=ROOT, check=True,
                             capture_output=True).stdout
    sh(["tar", "-x", "-C", tmp], input=archive)
    os.rename(tmp, dest)
    return dest


def build_probe(tree, out_dir, core_flags=None, core_cxx="g++"):
    """bench/scale_probe.cc against the core in `tree`: the core as one unity TU with the
    flags `tree`'s build script gives g++ for a proc-macro (its language level, -Og and its
    trims; -Og and `core_flags` when given), by `core_cxx`, the test lexer and printer beside
    it."""
    if core_flags is None:
        core_flags = cxx_build.og_trims(tree)
    os.makedirs(out_dir, exist_ok=True)
    exe = os.path.join(out_dir, "scale_probe")
    sources = sorted(glob.glob(os.path.join(tree, "src", "**", "*.cc"), recursive=True))
    unity = os.path.join(out_dir, "core_unity.cc")
    with open(unity, "w") as f:
        f.writelines(f'#include "{s}"\n' for s in sources)
    testing = sorted(glob.glob(os.path.join(tree, "testing", "tt", "*.cc")))
    flags = [cxx_build.language(tree), "-Og", "-I" + os.path.join(tree, "src"),
             "-I" + os.path.join(tree, "testing")]
    objects = []
    procs = []
    for s in [unity, *testing, os.path.join(HERE, "scale_probe.cc")]:
        obj = os.path.join(out_dir, os.path.basename(s) + ".o")
        extra = list(core_flags) if s == unity else []
        cxx = core_cxx if s == unity else "g++"
        procs.append(subprocess.Popen([cxx, *flags, *extra, "-c", s, "-o", obj]))
        objects.append(obj)
    if any(p.wait() != 0 for p in procs):
        raise SystemExit(f"scale: the probe does not build against {tree}")
    sh(["g++", "-o", exe, *objects])
    return exe


def trees(args):
    """{'base': dir, 'new': dir}: the crate at each revision (`worktree`: the working tree)."""
    work = os.path.join(args.out, "scale-build")
    out = {}
    for core_name, rev in (("base", args.base), ("new", args.new)):
        out[core_name] = (ROOT if rev == "worktree" else
                          export_tree(rev, os.path.join(work, "tree-" + rev_name(rev))))
    return out


def new_name(args):
    return "the working tree" if args.new == "worktree" else rev_name(args.new)


def label(tree):
    return "worktree" if tree == ROOT else os.path.basename(tree)[len("tree-"):]


def probes(args):
    """{'base': exe, 'new': exe}."""
    work = os.path.join(args.out, "scale-build")
    return {core_name: build_probe(tree, os.path.join(work, "probe-" + label(tree)))
            for core_name, tree in trees(args).items()}


def write_sources(families, sizes, out):
    os.makedirs(out, exist_ok=True)
    paths = {}
    for fam in families:
        for n in sizes:
            path = os.path.join(out, f"{fam}-{n}.rs")
            text = scale_gen.source(fam, n)
            if not (os.path.exists(path) and open(path).read() == text):
                with open(path, "w") as f:
                    f.write(text)
            paths[(fam, n)] = path
    return paths


def instructions(exe, path):
    with tempfile.NamedTemporaryFile(suffix=".callgrind") as out:
        proc = subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=qm_derive",
                               f"--callgrind-out-file={out.name}", exe, "once", path],
                              capture_output=True, text=True)
        if proc.returncode != 0:
            sys.stderr.write(proc.stderr[-2000:])
            raise SystemExit(f"scale: the probe failed on {path}")
        for line in open(out.name):
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise SystemExit(f"scale: no instruction count for {path}")


def growth(values, sizes):
    """The ratio between consecutive sizes, scaled to a doubling of the size."""
    out = []
    for (a, na), (b, nb) in zip(zip(values, sizes), zip(values[1:], sizes[1:])):
        steps = math.log2(nb / na)
        out.append((b / a) ** (1 / steps) if a > 0 else float("nan"))
    return out


def core(args):
    exes = probes(args)
    paths = write_sources(args.families, args.sizes, os.path.join(args.out, "scale-src"))
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for (fam, n), path in paths.items():
            for core_name, exe in exes.items():
                jobs[(fam, n, core_name)] = pool.submit(instructions, exe, path)
        results = {}
        for (fam, n, core_name), job in jobs.items():
            results.setdefault(fam, {}).setdefault(core_name, {})[str(n)] = job.result()
    data = {"sizes": args.sizes, "base": rev_name(args.base), "new": new_name(args),
            "families": results}
    timing.save(os.path.join(args.out, "scale_core.json"), data)
    text = core_table(data)
    with open(os.path.join(args.out, "scale_core.md"), "w") as f:
        f.write(text)
    print(text)


def core_table(data, what="Instructions of one `qm_derive` call (callgrind)"):
    sizes = data["sizes"]
    head = " | ".join(f"{n:,}" for n in sizes)
    doubling = " | ".join(f"x{a:,}->{b:,}" for a, b in zip(sizes, sizes[1:]))
    lines = [f"{what}, base {data['base']} and new "
             f"({data['new']}), and the growth per doubling of the size (2.00 is linear).", "",
             f"| family | what grows | core | {head} | {doubling} |",
             "| --- | --- | --- |" + " ---: |" * (2 * len(sizes) - 1)]
    for fam in ordered(data):
        by_core = data["families"][fam]
        for core_name in ("base", "new"):
            values = [by_core[core_name][str(n)] for n in sizes]
            g = growth(values, sizes)
            what = scale_gen.FAMILIES[fam][0] if core_name == "base" else ""
            name = f"`{fam}`" if core_name == "base" else ""
            lines.append(f"| {name} | {what} | {core_name} | " +
                         " | ".join(f"{v:,}" for v in values) + " | " +
                         " | ".join(f"{x:.2f}" for x in g) + " |")
    return "\n".join(lines) + "\n"


def check(args):
    exes = probes(args)
    sizes = sorted(set([1, 2, 3, 7, 16, 100, 1000, 4000] + args.sizes))
    paths = list(write_sources(args.families, sizes, os.path.join(args.out, "scale-src")).values())
    edge = os.path.join(args.out, "scale-src", "edge_cases.rs")
    with open(edge, "w") as f:
        f.write(scale_gen.edge_cases())
    paths.append(edge)
    for pattern in ("tests/data/**/*.rs", "tests/ui/**/*.rs"):
        paths += sorted(glob.glob(os.path.join(ROOT, pattern), recursive=True))
    outputs = {}
    for core_name, exe in exes.items():
        chunks = [paths[i:i + 200] for i in range(0, len(paths), 200)]
        outputs[core_name] = b"".join(
            subprocess.run([exe, "dump", *c], check=True, capture_output=True).stdout
            for c in chunks)
    same = outputs["base"] == outputs["new"]
    items = outputs["new"].count(b"\n== ") + 1
    report = (f"{items} definitions from {len(paths)} files, {len(outputs['new']):,} bytes of "
              f"output records: {'byte-identical' if same else 'DIFFERENT'} (base "
              f"{rev_name(args.base)} against {new_name(args)})\n")
    with open(os.path.join(args.out, "scale_check.txt"), "w") as f:
        f.write(report)
    print(report, end="")
    if not same:
        for core_name in outputs:
            with open(os.path.join(args.out, f"scale_check_{core_name}.txt"), "wb") as f:
                f.write(outputs[core_name])
        raise SystemExit("scale: the cores' outputs differ (scale_check_{base,new}.txt)")


# --- end to end ------------------------------------------------------------------------------


def build_macro(tree, target):
    """The proc-macro as cargo builds it for a user's crate (dev profile), with nightly."""
    sh(["cargo", "+nightly", "build", "-q", "--lib"], cwd=tree,
       env={**os.environ, "CARGO_TARGET_DIR": target, "CARGO_INCREMENTAL": "0",
            "RUSTFLAGS": ""})
    so = os.path.join(target, "debug", "libquillmark.so")
    if not os.path.exists(so):
        raise SystemExit(f"scale: no {so}")
    return so


def hand_source(exe, fam, n, path):
    """The definition without the derive, and the derive's expansion written out."""
    text = scale_gen.source(fam, n, derive="")
    for helper in HELPERS:
        text = text.replace(helper, "")
    expanded = subprocess.run([exe, "text", path], check=True, capture_output=True,
                              text=True).stdout
    return text + "\n" + expanded


def expand_seconds(source, extern):
    cmd = ["rustc", "+nightly", "--edition", "2021", "--crate-type", "lib", "--crate-name",
           "scale", "-Z", "no-analysis", "-Z", "time-passes", "-Z", "time-passes-format=json"]
    with tempfile.TemporaryDirectory() as tmp:
        cmd += ["--out-dir", tmp, source]
        if extern:
            cmd += ["--extern", f"quillmark={extern}"]
        proc = subprocess.run(cmd, capture_output=True, text=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr[-3000:])
        raise SystemExit(f"scale: rustc failed on {source}")
    m = re.search(r'"pass":"macro_expand_crate","time":([0-9.e-]+)', proc.stderr)
    if not m:
        raise SystemExit("scale: no macro_expand_crate line in -Z time-passes output")
    return float(m.group(1))


def macros(args):
    """{'base': libquillmark.so, 'new': libquillmark.so}, built by nightly cargo."""
    work = os.path.join(args.out, "scale-build")
    return {core_name: build_macro(tree, os.path.join(work, "cargo-" + label(tree)))
            for core_name, tree in trees(args).items()}


def crates(args, flavours):
    """{(family, n): {flavour: path}}: one-file crates, `ours` with the derive and `hand` with
    the expansion written out."""
    exe = probes(args)["new"]
    src_dir = os.path.join(args.out, "scale-e2e")
    os.makedirs(src_dir, exist_ok=True)
    paths = write_sources(args.families, args.sizes, os.path.join(args.out, "scale-src"))
    out = {}
    for fam in args.families:
        for n in args.sizes:
            for flavour in flavours:
                path = os.path.join(src_dir, f"{fam}-{n}-{flavour}.rs")
                text = (hand_source(exe, fam, n, paths[(fam, n)]) if flavour == "hand"
                        else scale_gen.source(fam, n))
                with open(path, "w") as f:
                    f.write(f"#![allow(dead_code)]\n{text}")
                out.setdefault((fam, n), {})[flavour] = path
    return out


# The proc-macro's entry point in rustc's proc-macro bridge: everything a derive call does,
# on both sides of the bridge, runs inside it.
ENTRY = "proc_macro::bridge::selfless_reify::reify_to_extern_c_fn_hrt_bridge::wrapper*"


def call_instructions(source, extern):
    rustc = subprocess.run(["rustup", "which", "--toolchain", "nightly", "rustc"], check=True,
                           capture_output=True, text=True).stdout.strip()
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        proc = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--toggle-collect={ENTRY}",
             f"--callgrind-out-file={out}", rustc, "--edition", "2021", "--crate-type", "lib",
             "--crate-name", "scale", "-Z", "no-analysis", "--out-dir", tmp, source,
             "--extern", f"quillmark={extern}"], capture_output=True, text=True)
        if proc.returncode != 0:
            sys.stderr.write(proc.stderr[-3000:])
            raise SystemExit(f"scale: rustc failed on {source}")
        for line in open(out):
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise SystemExit(f"scale: no instruction count for {source}")


def calls(args):
    libs = macros(args)
    sources = crates(args, ["ours"])
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for (fam, n), flavours in sources.items():
            for core_name, lib in libs.items():
                jobs[(fam, n, core_name)] = pool.submit(call_instructions, flavours["ours"], lib)
        results = {}
        for (fam, n, core_name), job in jobs.items():
            results.setdefault(fam, {}).setdefault(core_name, {})[str(n)] = job.result()
    data = {"sizes": args.sizes, "base": rev_name(args.base), "new": new_name(args),
            "families": results}
    timing.save(os.path.join(args.out, "scale_calls.json"), data)
    text = core_table(data, "Instructions of the whole derive call inside rustc (callgrind, "
                      "the proc-macro's entry point: bridge, wire and core)")
    with open(os.path.join(args.out, "scale_calls.md"), "w") as f:
        f.write(text)
    print(text)


def e2e(args):
    libs = macros(args)
    sources = crates(args, ["hand", "ours"])
    results = {}
    for fam in args.families:
        for n in args.sizes:
            crate = sources[(fam, n)]
            variants = [timing.Variant(
                "hand", measure=lambda crate=crate: expand_seconds(crate["hand"], None))]
            for core_name in ("base", "new"):
                variants.append(timing.Variant(
                    f"ours, {core_name}",
                    measure=lambda c=core_name, crate=crate: expand_seconds(crate["ours"],
                                                                            libs[c])))
            samples = timing.alternate(variants, args.rounds, f"{fam} n={n}")
            results.setdefault(fam, {})[str(n)] = samples
    data = {"sizes": args.sizes, "base": rev_name(args.base), "new": new_name(args),
            "rounds": args.rounds, "families": results}
    timing.save(os.path.join(args.out, "scale_e2e.json"), data)
    text = e2e_table(data)
    with open(os.path.join(args.out, "scale_e2e.md"), "w") as f:
        f.write(text)
    print(text)


def e2e_table(data):
    sizes = data["sizes"]
    head = " | ".join(f"{n:,}" for n in sizes)
    doubling = " | ".join(f"x{a:,}->{b:,}" for a, b in zip(sizes, sizes[1:]))
    lines = [f"The derive's cost through rustc: `macro_expand_crate` of the crate with the derive "
             f"less that of the hand-written crate, ms (medians of {data['rounds']} alternating "
             f"rounds), base {data['base']} and new ({data['new']}), and the growth per "
             "doubling.", "",
             f"| family | core | {head} | {doubling} |",
             "| --- | --- |" + " ---: |" * (2 * len(sizes) - 1)]
    for fam in ordered(data):
        by_n = data["families"][fam]
        for core_name in ("base", "new"):
            values = []
            for n in sizes:
                s = by_n[str(n)]
                values.append((timing.median(s[f"ours, {core_name}"]) -
                               timing.median(s["hand"])) * 1e3)
            g = growth(values, sizes)
            lines.append(f"| {'`' + fam + '`' if core_name == 'base' else ''} | {core_name} | " +
                         " | ".join(f"{v:.1f}" for v in values) + " | " +
                         " | ".join(f"{x:.2f}" for x in g) + " |")
    return "\n".join(lines) + "\n"


def ordered(data):
    """The families of a result in the order of scale_gen.FAMILIES."""
    return [f for f in scale_gen.FAMILIES if f in data["families"]]


def summary_rows(data, value, fmt):
    sizes = data["sizes"]
    rows = []
    for fam in ordered(data):
        cells = [f"`{fam}`", scale_gen.FAMILIES[fam][0]]
        for core_name in ("base", "new"):
            values = [value(data, fam, core_name, n) for n in sizes]
            cells += [fmt(values[0]), fmt(values[-1]),
                      " / ".join(f"{g:.2f}" for g in growth(values, sizes))]
        rows.append("| " + " | ".join(cells) + " |")
    return rows


def summary(title, data, value, fmt, unit):
    a, b = f"{data['sizes'][0]:,}", f"{data['sizes'][-1]:,}"
    steps = " / ".join(f"{x:,}" for x in data["sizes"][1:])
    return "\n".join([
        f"{title}, base {data['base']} against new {data.get('new', '?')}; growth per "
        f"doubling of the size, to {steps} (2.00 is linear):", "",
        f"| family | what grows | base, {unit} at {a} | at {b} | base growth | new, at {a} | "
        f"at {b} | new growth |",
        "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |",
        *summary_rows(data, value, fmt), ""])


def report(args):
    parts = []
    core_data = load(os.path.join(args.out, "scale_core.json"))
    count = lambda d, fam, core_name, n: d["families"][fam][core_name][str(n)]  # noqa: E731
    millions = lambda v: f"{v / 1e6:,.1f}"  # noqa: E731
    if core_data:
        parts.append(summary("Instructions of one `qm_derive` call", core_data, count, millions,
                             "M instructions"))
    calls_data = load(os.path.join(args.out, "scale_calls.json"))
    if calls_data:
        parts.append(summary("Instructions of the whole derive call inside rustc", calls_data,
                             count, millions, "M instructions"))
    e2e_data = load(os.path.join(args.out, "scale_e2e.json"))
    if e2e_data:
        def ms(d, fam, core_name, n):
            s = d["families"][fam][str(n)]
            return (timing.median(s[f"ours, {core_name}"]) - timing.median(s["hand"])) * 1e3
        parts.append(summary(f"`macro_expand_crate`, ours - hand (medians of "
                             f"{e2e_data['rounds']} alternating rounds)", e2e_data, ms,
                             lambda v: f"{v:.1f}", "ms"))
    text = "\n".join(parts)
    with open(os.path.join(args.out, "scale.md"), "w") as f:
        f.write(text)
    print(text)


def load(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("what", choices=["core", "check", "calls", "e2e", "report"])
    ap.add_argument("--sizes", type=int, nargs="+", default=[1000, 2000, 4000, 8000])
    ap.add_argument("--families", default=",".join(scale_gen.FAMILIES))
    ap.add_argument("--base", default=DEFAULT_BASE)
    ap.add_argument("--new", default="HEAD", help="a revision, or `worktree`")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=max(1, min(8, (os.cpu_count() or 2) // 2)))
    ap.add_argument("--out", default=os.path.join(ROOT, "target", "bench"))
    args = ap.parse_args()
    args.out = os.path.abspath(args.out)
    args.families = args.families.split(",")
    for fam in args.families:
        if fam not in scale_gen.FAMILIES:
            raise SystemExit(f"scale: unknown family {fam}")
    {"core": core, "check": check, "calls": calls, "e2e": e2e, "report": report}[args.what](args)


if __name__ == "__main__":
    main()
