#!/usr/bin/env python3
"""rustc's compile of the proc-macro crate itself (src/lib.rs, src/bridge.rs, src/abi.rs), as
cargo compiles it for a user crate, against a revision's and against an empty derive.

    bench/bridge_build.py [--rev REV] [--rounds 21] [--out DIR]

Generates bench/gen.py's cold crates: `ours`, `before` (quillmark as of REV) and the empty
pure-Rust derive. Each is built once with `cargo build -v` (debug, CARGO_INCREMENTAL=0, as a
git or registry dependency is built), which leaves the build script's output in place and
prints cargo's own rustc command for the proc-macro crate. That command then runs alone:
callgrind counts the instructions of rustc and of every process it starts (the linker), the
figure to trust on a shared machine, and alternating rounds time it on all cores and on two
(`taskset -c 0,1`).
"""

import argparse
import os
import re
import shlex
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxx_build  # noqa: E402
import e2e  # noqa: E402
import timing  # noqa: E402

# The generated crates: (label, directory under the generated tree, the proc-macro crate).
CRATES = [("ours", "ours", "quillmark"), ("before", "before", "quillmark"),
          ("empty derive", "empty", "qm_empty")]


def rustc_command(crate, name, target):
    """cargo's rustc command for the library `name` in a build of `crate` from scratch."""
    shutil.rmtree(target, ignore_errors=True)
    _, out = timing.run(["cargo", "build", "-v"], cwd=crate,
                        env={**e2e.ENV, "CARGO_TARGET_DIR": target}, capture=True)
    for line in out.splitlines():
        m = re.match(r"\s*Running `(.*)`$", line)
        if m and f" --crate-name {name} " in m.group(1):
            return shlex.split(m.group(1))
    raise SystemExit(f"bench: cargo ran no rustc on {name} in {crate}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rev", default="HEAD", help="the revision of quillmark to compare")
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--out", default=os.path.join(e2e.ROOT, "target", "bench"))
    args = ap.parse_args()
    base = os.path.join(args.out, "bridge_build")
    shutil.rmtree(base, ignore_errors=True)
    e2e.gen("cold", "--out", base)
    e2e.baseline_crate(base, args.rev, "cold_ours")
    # Each command runs where cargo ran it: the empty derive's source path is relative.
    dirs = {label: os.path.join(base, crate) for label, crate, _ in CRATES}
    commands = {label: rustc_command(dirs[label], name, os.path.join(dirs[label], "target"))
                for label, _, name in CRATES}
    text = (f"### rustc on the proc-macro crate, `before` = {args.rev}\n\n"
            "| variant | instructions, rustc and the linker (M) | of them rustc (M) | ratio to "
            "before |\n| --- | ---: | ---: | ---: |\n")
    counts = {label: (cxx_build.callgrind_instructions(cmd, base, f"all-{crate}",
                                                       cwd=dirs[label]),
                      cxx_build.callgrind_instructions(cmd, base, f"rustc-{crate}",
                                                       program="rustc", cwd=dirs[label]))
              for (label, crate, _), cmd in zip(CRATES, commands.values())}
    for label, (total, rustc) in counts.items():
        text += (f"| {label} | {total / 1e6:.1f} | {rustc / 1e6:.1f} | "
                 f"{total / counts['before'][0]:.3f} |\n")
    for cores in ("all", "2"):
        pin = ["taskset", "-c", "0,1"] if cores == "2" else []
        variants = [timing.Variant(label, cmd=pin + cmd, cwd=dirs[label])
                    for label, cmd in commands.items()]
        samples = timing.alternate(variants, args.rounds, f"bridge {cores}")
        place = "2 cores (taskset -c 0,1)" if cores == "2" else f"all {os.cpu_count()} cores"
        text += (f"\nWall time, {place}:\n\n{timing.table(samples, 'before')}\n\n"
                 f"{timing.load_note()}\n")
    print(text)
    with open(os.path.join(args.out, "bridge_build.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
