#!/usr/bin/env python3
"""The build-cost figures of one run as the tables of BENCHMARKS.md and the README.

    bench/cost_report.py [--results target/bench]

Reads the JSON that `bench/e2e.py tree`, `cold` (debug) and `edit` left in --results and
prints, per scenario, one table with both core counts side by side (medians, and ratios to
the peer's median of the same rounds), the load during the rounds, and the targets' rows.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import timing  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORES = (("all", f"all {os.cpu_count()} cores"), ("2", "2 cores, `-j 2`"))


# Row order and names; JSON keeps the variants sorted by name.
LABELS = {"ours": "**quillmark**", "before": "quillmark before",
          "ours, incremental": "quillmark, an incremental path dependency",
          "ours, CXX=clang++": "quillmark, `CXX=clang++`", "hand": "impls written out (no derive)",
          "serde": "serde only (no error derive)", "empty derive": "empty derive (the floor)",
          "peer": "thiserror"}


def ordered(names):
    return sorted(names, key=lambda n: list(LABELS).index(n) if n in LABELS else len(LABELS))


def load(results, name):
    path = os.path.join(results, f"e2e_{name}.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def med(samples, name):
    return timing.median(samples[name])


def added(cpu, name):
    return timing.median([a - b for a, b in zip(cpu[name], cpu["serde"])])


def loads(data, keys):
    notes = [data.get("load", {}).get(k) for k in keys]
    return "; ".join(f"{label}: {n.split(': ', 1)[1].split(', on ')[0]}"
                     for (_, label), n in zip(CORES, notes) if n)


def before(samples, ratio):
    """The same figure for `before`, when the run had it: a note for the targets' table."""
    return [f"before {ratio('before'):.2f}x"] if "before" in samples else []


def rounds_note(rounds, load_text):
    note = f"Medians of {rounds} alternating rounds"
    if load_text:
        note += f"; load average (1 min) over the rounds, {load_text}"
    return note + ".\n"


def tree(data, targets):
    header = ("| variant | " + " | ".join(f"wall, {label} (s) | ratio" for _, label in CORES)
              + " | " + " | ".join(f"CPU added, {label} (s) | ratio" for _, label in CORES)
              + " |")
    lines = [header, "| --- |" + " ---: |" * 8]
    names = ordered(data["all"]["wall"])
    for name in names:
        cells = []
        for cores, _ in CORES:
            wall = data[cores]["wall"]
            cells += [f"{med(wall, name):.2f}", f"{med(wall, name) / med(wall, 'peer'):.2f}"]
        for cores, _ in CORES:
            cpu = data[cores]["cpu"]
            if name == "serde":
                cells += [f"({med(cpu, name):.2f} in all)", ""]
            else:
                cells += [f"{added(cpu, name):.2f}", f"{added(cpu, name) / added(cpu, 'peer'):.2f}"]
        lines.append(f"| {LABELS.get(name, name)} | " + " | ".join(cells) + " |")
    for cores, label in CORES:
        wall, cpu = data[cores]["wall"], data[cores]["cpu"]
        targets.append((f"tree with syn, cold wall, {label}", "<= 1.00x the peer's",
                        med(wall, "ours") / med(wall, "peer"), 1.00,
                        before(wall, lambda v: med(wall, v) / med(wall, "peer"))))
    cpu = data["2"]["cpu"]
    targets.append(("tree with syn, CPU added over the tree without an error derive, "
                    "2 cores `-j 2`", "<= 1.0x the peer's",
                    added(cpu, "ours") / added(cpu, "peer"), 1.0,
                    before(cpu, lambda v: added(cpu, v) / added(cpu, "peer"))))
    rounds = len(data["all"]["wall"]["peer"])
    return "\n".join(lines) + "\n\n" + rounds_note(rounds, loads(data, [c for c, _ in CORES]))


def cold(data, targets):
    names = ordered(data["debug/all/none"])
    lines = ["| variant | " + " | ".join(f"{label} (s) | ratio" for _, label in CORES)
             + " | " + " | ".join(f"CPU, {label} (s)" for _, label in CORES) + " |",
             "| --- |" + " ---: |" * 6]
    for name in names:
        cells = []
        for cores, _ in CORES:
            wall = data[f"debug/{cores}/none"]
            cells += [f"{med(wall, name):.3f}", f"{med(wall, name) / med(wall, 'peer'):.2f}"]
        for cores, _ in CORES:
            cells.append(f"{med(data[f'debug/{cores}/none/cpu'], name):.2f}")
        lines.append(f"| {LABELS.get(name, name)} | " + " | ".join(cells) + " |")
    for cores, label, goal in (("2", "2 cores `-j 2`", 0.30), ("all", "all cores", 0.25)):
        wall = data[f"debug/{cores}/none"]
        targets.append((f"syn-free one-type crate, cold, {label}", f"<= {goal:.2f}x the peer's",
                        med(wall, "ours") / med(wall, "peer"), goal,
                        [f"empty derive {med(wall, 'empty derive') / med(wall, 'peer'):.2f}x"]
                        + before(wall, lambda v: med(wall, v) / med(wall, "peer"))))
    rounds = len(data["debug/all/none"]["peer"])
    return "\n".join(lines) + "\n\n" + rounds_note(rounds, loads(data, [
        f"debug/{c}" for c, _ in CORES]))


def edit(data, targets):
    keys = [k for k in data if k != "load"]
    names = [n for n in ordered(data[keys[0]]) if n != "peer"]
    short = {"ours": "quillmark", "before": "quillmark before", "hand": "written out"}
    lines = ["| rebuild | cores | thiserror (s) | " +
             " | ".join(f"{short.get(n, n)} (s) | ratio" for n in names) + " |",
             "| --- | --- | ---: |" + " ---: | ---: |" * len(names)]
    order = sorted(keys, key=lambda k: (k.split("/")[1] != "incremental", k.split("/")[2],
                                        k.split("/")[0] != "all"))
    for key in order:
        cores, mode, command = key.split("/")
        samples = data[key]
        peer = med(samples, "peer")
        how = f"`cargo {command}`, " + ("incremental" if mode == "incremental"
                                        else "`CARGO_INCREMENTAL=0`")
        cells = [f"{peer:.3f}"]
        for n in names:
            cells += [f"{med(samples, n):.3f}", f"{med(samples, n) / peer:.2f}"]
        lines.append(f"| {how} | {dict(CORES)[cores]} | " + " | ".join(cells) + " |")
    for cores, label in CORES:
        samples = data[f"{cores}/incremental/build"]
        ratio = lambda v: med(samples, v) / med(samples, "peer")  # noqa: E731
        targets.append((f"edit loop, 400 types, `cargo build` (incremental), {label}",
                        "<= 0.64x the peer's", ratio("ours"), 0.64,
                        [f"written out {ratio('hand'):.2f}x"] + before(samples, ratio)))
    rounds = len(data[keys[0]]["peer"])
    return "\n".join(lines) + "\n\n" + rounds_note(rounds, loads(data, [
        f"{c}/incremental/build" for c, _ in CORES]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--results", default=os.path.join(ROOT, "target", "bench"))
    args = ap.parse_args()
    targets = []
    for name, render in (("tree", tree), ("cold", cold), ("edit", edit)):
        data = load(args.results, name)
        if data:
            print(f"<!-- {name} -->\n{render(data, targets)}")
    print("| benchmark | target | figure | met |\n| --- | --- | --- | --- |")
    for what, goal, figure, bound, notes in targets:
        also = f" ({', '.join(notes)})" if notes else ""
        print(f"| {what} | {goal} | {figure:.2f}x{also} | "
              f"{'yes' if figure <= bound else '**no**'} |")


if __name__ == "__main__":
    main()
