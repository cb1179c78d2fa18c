#!/usr/bin/python3
"""SVG charts of the benchmark results (Debian's python3-matplotlib).

    bench/charts.py [--results target/bench] [--tables BENCHMARKS.md] [--out docs/bench]

Scaling (from bench/scale.py's JSON): cost against size, log-log, one line per family, the
core before and after side by side:
    scale_core.svg    instructions of one qm_derive call
    scale_calls.svg   instructions of the whole derive call inside rustc
    scale_e2e.svg     macro_expand_crate, ours - hand (ms)

Comparisons (from bench/e2e.py's JSON when a run left it in --results, otherwise from the
tables of --tables, the committed figures): median and range per variant:
    expand.svg        macro_expand_crate at each N (`### N = ...` tables)
    cold.svg          the cold builds (`#### Cold ...` tables)
    tree.svg          the tree with syn: wall and CPU time per variant (e2e_tree.json only)
    edit.svg          the edit loop, incremental builds and checks (e2e_edit.json only)

The replay floor (from bench/floor.py's floor.json): instructions per definition of each
flavour's derive call, split into its parts where they are known, and of the expansion pass
over hand's, with the floor and 1.1x the floor marked:
    floor.svg

The SVGs carry no date and fixed ids, so that an unchanged figure is an unchanged file.
"""

import argparse
import json
import os
import re
import sys

try:
    import matplotlib

    matplotlib.use("svg")
    import matplotlib.pyplot as plt
except ImportError:
    raise SystemExit("charts: needs matplotlib (apt-get install python3-matplotlib; run with "
                     "/usr/bin/python3)")

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
plt.rcParams.update({"svg.hashsalt": "quillmark", "svg.fonttype": "none", "font.size": 9,
                     "axes.grid": True, "grid.alpha": 0.3})


FORMAT = "svg"


def save(fig, path):
    if FORMAT != "svg":
        path = path[:-3] + FORMAT
        fig.savefig(path, format=FORMAT, dpi=110, bbox_inches="tight")
    else:
        fig.savefig(path, format="svg", metadata={"Date": None}, bbox_inches="tight")
    plt.close(fig)
    print("wrote", os.path.relpath(path, ROOT))


def load(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


# --- scaling ---------------------------------------------------------------------------------


def scaling_chart(data, value, ylabel, title, path):
    """`value(data, family, core, n)` gives one point; one panel per core."""
    sizes = data["sizes"]
    families = list(data["families"])
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.6), sharey=True)
    cmap = plt.get_cmap("tab20")
    for ax, core_name in zip(axes, ("base", "new")):
        for k, fam in enumerate(families):
            ys = [value(data, fam, core_name, n) for n in sizes]
            pts = [(n, y) for n, y in zip(sizes, ys) if y is not None and y > 0]
            if not pts:
                continue
            ax.plot([p[0] for p in pts], [p[1] for p in pts], marker="o", markersize=3,
                    color=cmap(k % 20), label=fam)
        # A line of slope 1 through the median family's first point: linear growth.
        firsts = sorted(y for y in (value(data, f, core_name, sizes[0]) for f in families)
                        if y and y > 0)
        if firsts:
            y0 = firsts[len(firsts) // 2]
            ax.plot([sizes[0], sizes[-1]], [y0, y0 * sizes[-1] / sizes[0]], color="black",
                    linestyle=":", linewidth=1, label="linear")
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xticks(sizes)
        ax.set_xticklabels([f"{n:,}" for n in sizes])
        ax.minorticks_off()
        ax.set_xlabel("size (parameters, predicates, variants, fields, ...)")
        name = data.get(core_name) if core_name == "new" else data.get("base")
        ax.set_title(f"{'before' if core_name == 'base' else 'after'} ({name})")
    axes[0].set_ylabel(ylabel)
    axes[1].legend(loc="center left", bbox_to_anchor=(1.02, 0.5), fontsize=8)
    fig.suptitle(title)
    save(fig, path)


def instructions_value(data, fam, core_name, n):
    return data["families"][fam][core_name].get(str(n))


def e2e_value(data, fam, core_name, n):
    s = data["families"][fam][str(n)]
    return (median(s[f"ours, {core_name}"]) - median(s["hand"])) * 1e3


# --- comparisons -----------------------------------------------------------------------------


def table_rows(lines):
    """`| variant | median | lo..hi | ...` rows of a markdown table: [(variant, med, lo, hi)]."""
    rows = []
    for line in lines:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not re.fullmatch(r"[0-9.]+\.\.[0-9.]+", cells[2]):
            continue
        lo, hi = (float(x) for x in cells[2].split(".."))
        rows.append((cells[0], float(cells[1]), lo, hi))
    return rows


def tables_under(markdown, heading):
    """{heading text: rows} for every heading matching `heading` (a regex), each with the
    first table after it, up to the next heading."""
    out = {}
    current, lines = None, []
    for line in markdown.splitlines() + ["# end"]:
        if line.startswith("#"):
            if current is not None:
                rows = table_rows(lines)
                if rows:
                    out[current] = rows
            m = re.match(heading, line)
            current, lines = (m.group(1) if m else None), []
        elif current is not None:
            lines.append(line)
    return out


def rows_from_samples(samples):
    return [(name, median(v), min(v), max(v)) for name, v in samples.items()]


def cores_label(cores):
    return "2 cores, -j 2" if cores == "2" else "all cores"


def comparison_chart(groups, title, path, unit="s"):
    """groups: {label: [(variant, median, lo, hi)]}: one panel per group, bars with ranges."""
    if not groups:
        return
    fig, axes = plt.subplots(1, len(groups), figsize=(3.2 * len(groups) + 1, 3.4), squeeze=False)
    colours = {}
    cmap = plt.get_cmap("tab10")
    for ax, (label, rows) in zip(axes[0], groups.items()):
        names = [r[0] for r in rows]
        for name in names:
            colours.setdefault(name, cmap(len(colours) % 10))
        meds = [r[1] for r in rows]
        err = [[r[1] - r[2] for r in rows], [r[3] - r[1] for r in rows]]
        ax.bar(range(len(rows)), meds, yerr=err, capsize=3,
               color=[colours[n] for n in names])
        ax.set_xticks(range(len(rows)))
        ax.set_xticklabels(names, rotation=30, ha="right")
        ax.set_title(label, fontsize=9)
        ax.set_ylabel(f"median ({unit}), bar: range")
        ax.grid(axis="x", visible=False)
    fig.suptitle(title)
    fig.tight_layout()
    save(fig, path)


# --- the replay floor ------------------------------------------------------------------------

FLOOR_NAMES = {"echo": "echo", "replay_text": "replay, text (spans lost)",
               "replay_runs": "replay, runs as text", "replay": "replay, trees (floor)",
               "ours": "quillmark", "before": "quillmark before", "peer": "peer (thiserror)"}
FLOOR_PARTS = [("reading the input", "reading the input"),
               ("C++ core (`qm_derive`)", "C++ core"),
               ("building the output (the rest)", "building the output")]


def floor_chart(data, path):
    """Two panels: the derive call (stacked by part where floor.py split it) and the
    expansion pass over hand's, per flavour, in thousands of instructions per definition."""
    n = data["n"]
    calls = data["instructions"]
    flavours = [f for f in FLOOR_NAMES if f in calls and f != "hand"]
    labels = [FLOOR_NAMES[f] + (f" ({data['before'][:7]})" if f == "before" else "")
              for f in flavours]
    fig, axes = plt.subplots(1, 2, figsize=(11, 3.8), sharey=True)
    cmap = plt.get_cmap("tab10")
    ax = axes[0]
    # Linear axes: the parts of a call add up along the bar.
    for k, f in enumerate(flavours):
        parts = data.get("parts", {}).get(f)
        total = calls[f]["total"] / n / 1e3
        if not parts:
            ax.barh(k, total, color="grey")
            continue
        left = 0.0
        for j, (key, name) in enumerate(FLOOR_PARTS):
            width = parts.get(key, 0) / n / 1e3
            ax.barh(k, width, left=left, color=cmap(j), label=name if k == 0 or f == "ours" else None)
            left += width
    ax.set_xlabel("derive call, thousand instructions per definition")
    over = [(calls[f]["expand"] - calls["hand"]["expand"]) / n / 1e3 for f in flavours]
    axes[1].barh(range(len(flavours)), over, color="grey")
    axes[1].set_xlabel("expansion pass over hand's, thousand instructions per definition")
    for a, floor in ((axes[0], calls["replay"]["total"] / n / 1e3),
                     (axes[1], (calls["replay"]["expand"] - calls["hand"]["expand"]) / n / 1e3)):
        a.axvline(floor, color="black", linestyle=":", linewidth=1, label="floor")
        a.axvline(1.1 * floor, color="black", linestyle="--", linewidth=1, label="1.1 x floor")
        a.grid(axis="y", visible=False)
    if "peer" in calls:
        axes[1].axvline(0.2 * (calls["peer"]["expand"] - calls["hand"]["expand"]) / n / 1e3,
                        color="red", linestyle="-.", linewidth=1, label="0.2 x peer")
    axes[0].set_yticks(range(len(flavours)))
    axes[0].set_yticklabels(labels)
    axes[0].invert_yaxis()
    seen = {}
    for h, name in zip(*(a + b for a, b in zip(axes[0].get_legend_handles_labels(),
                                               axes[1].get_legend_handles_labels()))):
        seen.setdefault(name, h)
    axes[1].legend(seen.values(), seen.keys(), loc="center left", bbox_to_anchor=(1.02, 0.5),
                   fontsize=8)
    fig.suptitle(f"The derive call against a replay of the same output (N = {n}, callgrind)")
    fig.tight_layout()
    save(fig, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--results", default=os.path.join(ROOT, "target", "bench"))
    ap.add_argument("--tables", default=os.path.join(ROOT, "BENCHMARKS.md"))
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "bench"))
    ap.add_argument("--format", default="svg", help="svg, or png for a look at them")
    args = ap.parse_args()
    global FORMAT
    FORMAT = args.format
    os.makedirs(args.out, exist_ok=True)
    r = args.results

    core = load(os.path.join(r, "scale_core.json"))
    if core:
        scaling_chart(core, instructions_value, "instructions per qm_derive call",
                      "The core: one definition growing along one dimension",
                      os.path.join(args.out, "scale_core.svg"))
    calls = load(os.path.join(r, "scale_calls.json"))
    if calls:
        scaling_chart(calls, instructions_value, "instructions per derive call",
                      "The whole derive call inside rustc (bridge, wire and core)",
                      os.path.join(args.out, "scale_calls.svg"))
    e2e = load(os.path.join(r, "scale_e2e.json"))
    if e2e:
        scaling_chart(e2e, e2e_value, "macro_expand_crate, ours - hand (ms)",
                      "Through rustc: the derive's cost over the hand-written impl",
                      os.path.join(args.out, "scale_e2e.svg"))

    markdown = open(args.tables).read() if os.path.exists(args.tables) else ""
    expand = load(os.path.join(r, "e2e_expand.json"))
    if expand:
        groups = {f"N = {n}": rows_from_samples(m["expand"]) for n, m in expand.items()}
    else:
        found = tables_under(markdown, r"#### N = (\d+)\s*$")
        groups = {f"N = {k}": v for k, v in found.items()}
    comparison_chart(groups, "macro_expand_crate (nightly -Z time-passes)",
                     os.path.join(args.out, "expand.svg"))
    cold = load(os.path.join(r, "e2e_cold.json"))
    if cold:
        groups = {}
        for k, v in cold.items():
            if k.endswith("/none"):
                mode, cores, _ = k.split("/")
                groups[f"{mode}, {cores_label(cores)}"] = rows_from_samples(v)
    else:
        found = tables_under(markdown, r"#### (Cold (?:debug|release) build, .*)$")
        groups = {k.replace("Cold ", "").replace(": taskset -c 0,1, -j 2", ""): v
                  for k, v in found.items()}
    comparison_chart(groups, "Cold build, clean target dir to a built crate",
                     os.path.join(args.out, "cold.svg"))
    tree = load(os.path.join(r, "e2e_tree.json"))
    if tree:
        groups = {f"{label}, {cores_label(c)}": rows_from_samples(v[metric])
                  for metric, label in (("wall", "wall time"), ("cpu", "CPU time"))
                  for c, v in tree.items() if c != "load"}
        comparison_chart(groups, "Cold debug build of a crate deriving Serialize and one error "
                         "type (serde: no error derive)", os.path.join(args.out, "tree.svg"))
    edit = load(os.path.join(r, "e2e_edit.json"))
    if edit:
        groups = {}
        for key, samples in edit.items():
            if key == "load":
                continue
            cores, mode, command = key.split("/")
            if mode != "incremental":  # the tables have the full rebuilds
                continue
            groups[f"cargo {command}, {mode}, {cores_label(cores)}"] = rows_from_samples(samples)
        comparison_chart(groups, "Edit loop: a crate of 400 derived types touched and rebuilt",
                         os.path.join(args.out, "edit.svg"))
    floor = load(os.path.join(r, "floor.json"))
    if floor:
        floor_chart(floor, os.path.join(args.out, "floor.svg"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
