#!/usr/bin/env python3
"""The derive in rust-analyzer's proc-macro server: one expansion's round trip, against
thiserror's.

    bench/ra_roundtrip.py [--n 200] [--rounds 7] [--before REV] [--toolchain stable] [--out DIR]

Builds quillmark's proc-macro and thiserror's (Debian's librust-thiserror-dev, through a
`directory` source in the generated crate only) with the toolchain, starts the toolchain's own
`libexec/rust-analyzer-proc-macro-srv` and sends it bench/gen.py's N definitions (the
`ours` and `peer` flavours: the doc comment for ours, `#[error("...")]` for the peer), plus
a 200-variant enum, tokenised as rust-analyzer hands them over (doc comments as strings,
every token on its own range). Per span mode (rust-analyzer's and the id mode), `rounds`
rounds, each expanding every definition with both derives, alternating which goes first; a
round trip is the wall time from writing the request to reading the answer (the server's JSON
decoding, the expansion, its JSON encoding). With --before, quillmark as of REV too (built from
`git archive`, renamed quillmark_before). Reports per definition the median of the rounds,
then the median over the definitions and the sum, each as a ratio to the peer's.
Writes DIR/ra_roundtrip.md and DIR/ra_roundtrip.json.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "testing", "ra_server"))
import floor  # noqa: E402
import gen  # noqa: E402
import protocol  # noqa: E402

ROOT = gen.ROOT
TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<doc>///[^\n]*)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<lifetime>'[A-Za-z_][A-Za-z0-9_]*)(?!')
  | (?P<char>'(?:[^'\\]|\\.)')
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>[0-9][0-9A-Za-z_]*)
  | (?P<open>[(\[{])
  | (?P<close>[)\]}])
  | (?P<punct>[=<>!~+\-*/%^&|@.,;:#$?])
""", re.X)
CLOSERS = {"(": ")", "[": "]", "{": "}"}
NAMES = {"(": "paren", "[": "bracket", "{": "brace"}


def tokens(source):
    """The records of `source`, as rust-analyzer builds them; a span is (start, end)."""
    out, opens = [], []
    i = 0
    while i < len(source):
        m = TOKEN.match(source, i)
        if m is None:
            raise SystemExit(f"cannot tokenise {source[i:i + 20]!r}")
        kind, text, span = m.lastgroup, m.group(), (m.start(), m.end())
        if kind == "doc":
            value = text[3:]
            out += [("punct", "#", False, span), ("open", "bracket", span, span),
                    ("ident", "doc", span), ("punct", "=", False, span),
                    ("literal", json.dumps(value), span), ("close",)]
        elif kind in ("string", "char", "number"):
            out.append(("literal", text, span))
        elif kind == "lifetime":
            out += [("punct", "'", True, (span[0], span[0] + 1)),
                    ("ident", text[1:], (span[0] + 1, span[1]))]
        elif kind == "ident":
            out.append(("ident", text, span))
        elif kind == "open":
            out.append(["open", NAMES[text], span, None])
            opens.append(len(out) - 1)
        elif kind == "close":
            out[opens.pop()][3] = span
            out.append(("close",))
        elif kind == "punct":
            joint = m.end() < len(source) and TOKEN.match(source, m.end()).lastgroup == "punct"
            out.append(("punct", text, joint, span))
        i = m.end()
    return [tuple(r) for r in out]


def item(source):
    """The records of the item that follows the `#[derive(...)]` line (the derive's input),
    and the derive attribute's range, the call site."""
    derive = source.index("#[derive(")
    end = source.index("\n", derive) + 1
    call = (derive + 2, end - 2)
    return tokens(source[:derive] + " " * (end - derive) + source[end:]), call


def definitions(n):
    out = []
    for d in gen.definitions(n) + [big_enum()]:
        ours = gen.render_type(d, ["quillmark::Display"])
        peer = gen.render_type(d, ["thiserror::Error"], gen.peer_attr)
        out.append((d.name, item(ours), item(peer)))
    return out


def big_enum():
    return gen.Definition("enum", "Wide", "wide", variants=[gen.variant(v) for v in range(200)])


def cargo_dylibs(toolchain, manifest_dir, target_dir, names):
    out = subprocess.run(["cargo", f"+{toolchain}", "build", "--message-format=json"],
                         cwd=manifest_dir, capture_output=True, text=True,
                         env={**os.environ, "CARGO_TARGET_DIR": target_dir})
    if out.returncode != 0:
        raise SystemExit(f"building in {manifest_dir} failed:\n{out.stderr[-4000:]}")
    found = {}
    for line in out.stdout.splitlines():
        message = json.loads(line)
        if (message.get("reason") == "compiler-artifact"
                and "proc-macro" in message["target"]["kind"]
                and message["target"]["name"] in names):
            found[message["target"]["name"]] = message["filenames"][0]
    missing = [n for n in names if n not in found]
    if missing:
        raise SystemExit(f"cargo built no {missing}")
    return [found[n] for n in names]


def build(toolchain, work, before):
    """The dylibs of ours, the peer's and, with `before`, ours as of that revision."""
    crate = os.path.join(work, "user")
    deps, names = gen.dep_ours() + 'thiserror = "1"\n', ["quillmark", "thiserror_impl"]
    if before:
        path = os.path.join(work, "before")
        floor.export_before(before, path)
        deps += f'quillmark_before = {{ path = "{path}" }}\n'
        names.append("quillmark_before")
    gen.write(os.path.join(crate, ".cargo", "config.toml"), gen.source_config())
    gen.write(os.path.join(crate, "Cargo.toml"), gen.package("ra_user", deps) + "\n[workspace]\n")
    gen.write(os.path.join(crate, "src", "lib.rs"), "")
    return cargo_dylibs(toolchain, crate, os.path.join(work, "target"), names)


class Request:
    """One definition's expansion request, encoded once."""

    def __init__(self, server, dylib, name, records, call, mode):
        spans, ids = [], {}

        def span_id(span):
            span = call if span is None else span
            if span not in ids:
                ids[span] = len(spans)
                spans.append(span)
            return ids[span]

        body = protocol.encode(records, span_id, server.version)
        site = span_id(call)
        table = []
        if mode == "RustAnalyzer":
            for lo, hi in spans:
                table += [0, 5, lo, hi, 0]
        data = {"lib": dylib, "env": [], "current_dir": None, "macro_body": body,
                "macro_name": name, "attributes": None,
                "has_global_spans": {"def_site": site, "call_site": site, "mixed_site": site}}
        if table:
            data["span_data_table"] = table
        self.line = json.dumps({"ExpandMacro": data}, separators=(",", ":")) + "\n"

    def time(self, server):
        process = server.process
        start = time.perf_counter()
        process.stdin.write(self.line)
        process.stdin.flush()
        answer = process.stdout.readline()
        elapsed = time.perf_counter() - start
        if '"Ok"' not in answer[:40]:
            raise SystemExit(f"the expansion failed: {answer[:300]}")
        return elapsed


def measure(server, derives, defs, mode, rounds):
    """Per definition, the median round trip of each derive; `derives` as (dylib, name,
    which input: 0 ours, 1 the peer's)."""
    server.set_span_mode(mode)
    requests = [[Request(server, dylib, name, *inputs[which], mode)
                 for dylib, name, which in derives] for _, *inputs in defs]
    times = [[[] for _ in derives] for _ in defs]
    for r in range(rounds + 1):  # the first round warms up (loads the dylibs)
        for i, row in enumerate(requests):
            for k in range(len(row)):
                which = (r + i + k) % len(row)  # the order rotates
                elapsed = row[which].time(server)
                if r > 0:
                    times[i][which].append(elapsed)
    return [[statistics.median(t) for t in row] for row in times]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--n", type=int, default=200)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--before", help="also quillmark as of this revision")
    ap.add_argument("--toolchain", default="stable")
    ap.add_argument("--out", default=os.path.join(ROOT, "target", "bench"))
    args = ap.parse_args()
    server_path = protocol.server_path(args.toolchain)
    if server_path is None:
        raise SystemExit(f"toolchain {args.toolchain} ships no rust-analyzer-proc-macro-srv")
    work = os.path.abspath(os.path.join(args.out, "ra_roundtrip"))
    dylibs = build(args.toolchain, work, args.before)
    derives = [(dylibs[0], "Display", 0), (dylibs[1], "Error", 1)]
    labels = ["quillmark", "thiserror"]
    if args.before:
        derives.append((dylibs[2], "Display", 0))
        labels.append(f"quillmark at {args.before}")
    defs = definitions(args.n)
    server = protocol.Server(server_path)
    results = {}
    lines = [f"`bench/ra_roundtrip.py --n {args.n} --rounds {args.rounds}"
             f"{' --before ' + args.before if args.before else ''}`: rustc {args.toolchain}'s "
             f"server (API version {server.version}), {len(defs) - 1} definitions of "
             f"bench/gen.py plus a 200-variant enum; per definition the median of "
             f"{args.rounds} rounds, the derives' order rotating; load before the run "
             f"{open('/proc/loadavg').read().split()[0]}.\n",
             "| span mode | derive | median per definition (ms) | ratio | all N (ms) | ratio "
             "| 200-variant enum (ms) | ratio |",
             "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for mode in ("RustAnalyzer", "Id"):
        per = measure(server, derives, defs, mode, args.rounds)
        typical, wide = per[:-1], per[-1]
        medians = [statistics.median(row[k] for row in typical) * 1e3 for k in range(len(derives))]
        sums = [sum(row[k] for row in typical) * 1e3 for k in range(len(derives))]
        results[mode] = {label: {"median_ms": medians[k], "sum_ms": sums[k],
                                 "wide_ms": wide[k] * 1e3}
                         for k, label in enumerate(labels)}
        results[mode]["per_definition_s"] = per
        name = "rust-analyzer's" if mode == "RustAnalyzer" else "id"
        for k, label in enumerate(labels):
            lines.append(f"| {name} | {label} | {medians[k]:.3f} | {medians[k] / medians[1]:.2f}x "
                         f"| {sums[k]:.1f} | {sums[k] / sums[1]:.2f}x | {wide[k] * 1e3:.2f} | "
                         f"{wide[k] / wide[1]:.2f}x |")
    server.close()
    report = "\n".join(lines) + "\n"
    print(report)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "ra_roundtrip.md"), "w") as f:
        f.write(report)
    with open(os.path.join(args.out, "ra_roundtrip.json"), "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
