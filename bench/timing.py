"""Wall-clock timing for the benchmark scripts: variants measured alternately, medians, ratios.

The machines are shared and noisy, so every variant is measured once per round, the order of
the variants rotates from round to round (no variant always runs first, after a cold cache),
and only medians over the rounds are reported, as absolute values and as ratios against a
baseline variant of the same run.
"""

import json
import os
import resource
import statistics
import subprocess
import sys
import time


def run(cmd, cwd=None, env=None, check=True, capture=False):
    """Runs `cmd` (a list, or a string for the shell); returns (seconds, stdout+stderr)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    start = time.perf_counter()
    proc = subprocess.run(
        cmd,
        cwd=cwd,
        env=full_env,
        shell=isinstance(cmd, str),
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    elapsed = time.perf_counter() - start
    if check and proc.returncode != 0:
        sys.stderr.write(proc.stdout[-4000:])
        raise SystemExit(f"bench: command failed ({proc.returncode}): {cmd}")
    return elapsed, (proc.stdout if capture else "")


def build_script_paths(rev, root):
    """The build script's paths in the tree at `rev`: `build/`, or `build.rs` before the script
    was split into modules."""
    _, names = run(["git", "ls-tree", "--name-only", rev, "build", "build.rs"], cwd=root,
                   capture=True)
    return names.split()


def build_script_text(tree):
    """The build script's source in the checked-out `tree`, every module of it."""
    paths = [os.path.join(tree, "build.rs")]
    modules = os.path.join(tree, "build")
    if os.path.isdir(modules):
        paths = sorted(os.path.join(modules, f) for f in os.listdir(modules) if f.endswith(".rs"))
    text = ""
    for path in paths:
        with open(path) as f:
            text += f.read()
    return text


def children_cpu():
    """User plus system seconds of every child process this one has waited for so far (with
    the processes each of them waited for: cargo's rustc, build scripts, their compilers)."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_cpu(cmd, cwd=None, env=None):
    """Runs `cmd` as `run` does; returns (wall seconds, CPU seconds of its whole process
    tree)."""
    before = children_cpu()
    seconds, _ = run(cmd, cwd=cwd, env=env)
    return seconds, children_cpu() - before


class Variant:
    """One thing to time: `prepare` runs untimed before each measurement, `measure` returns
    the seconds of one measurement (a wall-clock run of a command, by default)."""

    def __init__(self, name, cmd=None, prepare=None, cwd=None, env=None, measure=None):
        self.name = name
        self.cmd = cmd
        self.prepare = prepare
        self.cwd = cwd
        self.env = env
        self._measure = measure

    def once(self):
        if self.prepare:
            self.prepare()
        if self._measure:
            return self._measure()
        seconds, _ = run(self.cmd, cwd=self.cwd, env=self.env)
        return seconds


# The 1-minute load average at the end of each round of `alternate` since `load_note`.
LOADS = []


def alternate(variants, rounds, label="", warmup=True, log=sys.stderr):
    """Measures each variant `rounds` times, alternating; returns {name: [seconds...]}."""
    if warmup:
        for v in variants:
            v.once()
    samples = {v.name: [] for v in variants}
    for r in range(rounds):
        shift = r % len(variants)
        for v in variants[shift:] + variants[:shift]:
            samples[v.name].append(v.once())
        LOADS.append(os.getloadavg()[0])
        if log:
            done = ", ".join(f"{n} {s[-1]:.3f}" for n, s in samples.items())
            log.write(f"  {label} round {r + 1}/{rounds}: {done}; load {LOADS[-1]:.1f}\n")
            log.flush()
    return samples


def load_note():
    """A line on how loaded the machine was during the rounds since the last call."""
    loads = sorted(LOADS)
    LOADS.clear()
    if not loads:
        return ""
    return (f"load average (1 min) over the rounds: {loads[0]:.1f} to {loads[-1]:.1f}, "
            f"median {median(loads):.1f}, on {os.cpu_count()} cores")


def median(values):
    return statistics.median(values)


def table(samples, baseline, unit="s", scale=1.0, digits=3):
    """A markdown table: variant, median, min..max, ratio to `baseline`'s median."""
    base = median(samples[baseline])
    lines = [
        f"| variant | median ({unit}) | range ({unit}) | runs | ratio to {baseline} |",
        "| --- | ---: | ---: | ---: | ---: |",
    ]
    for name, values in samples.items():
        m = median(values)
        lo, hi = min(values), max(values)
        lines.append(
            f"| {name} | {m * scale:.{digits}f} | {lo * scale:.{digits}f}..{hi * scale:.{digits}f}"
            f" | {len(values)} | {m / base:.2f} |"
        )
    return "\n".join(lines)


def save(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(data, f, indent=1, sort_keys=True)
