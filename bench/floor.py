#!/usr/bin/env python3
"""The replay floor: what a derive that returns quillmark's expansion must cost at the least.

    bench/floor.py [--n 1000] [--rounds 5] [--before REV] [--text-run 6] [--skip-timing] [--out DIR]

Generates a workspace (under DIR/floor-N) holding the N definitions of bench/gen.py in these
flavours, each a crate of its own:

    hand         the impls written out (bench/gen.py's `hand`)
    echo         `hand` plus bench/gen.py's echo derive (reads every token, returns nothing)
    replay       #[derive(qm_replay::Replay)]: reads every token as echo does, then returns
                 quillmark's expansion of the definition built tree by tree
                 (bench/floor/replay.rs); the floor of any derive with this output
    replay_runs  #[derive(qm_replay::ReplayRuns)]: the same trees, except that every run of
                 --text-run or more records that could be source text (generated at the call
                 site: identifiers, punctuation, whole groups of them) goes over through one
                 TokenStream::from_str, found when the tables are written: what handing
                 call-site runs over as text can save at best, with the same spans
    replay_text  #[derive(qm_replay::ReplayText)]: the same output through one
                 TokenStream::from_str, every span the call site (a lower bound that loses
                 spans)
    ours         #[derive(quillmark::Display)]
    before       the same with quillmark as of REV (`git archive`), renamed quillmark_before
    peer         #[derive(thiserror::Error)], as in bench/gen.py

The expansions are recorded first: a recording derive (bench/floor/record.rs) links
quillmark's C++ core through quillmark's own build script, runs it on each definition with
the input flattened as the bridge flattens it, and writes the output records, from which
qm_replay's tables are made. Every flavour's `-Z unpretty=expanded` is then checked to be
the same as ours (hand's and echo's, written out, too).

Per flavour, from a callgrind profile of rustc checking the crate (`cargo check`, stable):

- the instructions of the whole derive call: inclusive in the proc-macro's entry point
  (proc_macro's bridge wrapper), so the compiler's side of every bridge call made inside is
  counted; summed over the calls and divided by N;
- the instructions of rustc's expansion pass (`MacroExpander::expand_crate`), which also
  parses what the derives returned, minus hand's, divided by N;

and `macro_expand_crate` of nightly `-Z time-passes`, `rounds` alternating runs, the median,
minus hand's.

All are reported as ratios to the tree replay. Writes DIR/floor.md and DIR/floor.json.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import gen  # noqa: E402
import timing  # noqa: E402

ROOT = gen.ROOT
HERE = os.path.dirname(os.path.abspath(__file__))
ENV = e2e.ENV
NIGHTLY_ENV = e2e.NIGHTLY_ENV
# The proc-macro's entry point, inside which everything the derive does runs, the compiler's
# side of the bridge included (rustc runs the proc-macro on the thread that expands), and the
# whole expansion pass, which also parses what each derive returned.
CALL = r"^proc_macro::bridge::selfless_reify::reify_to_extern_c_fn_hrt_bridge::wrapper$"
EXPAND = r"^<rustc_expand::expand::MacroExpander>::expand_crate$"
# What a derive call is made of, for the breakdown (callgrind_annotate, inclusive): reading
# the input, the C++ core, and the rest, which builds the output.
READ, CORE, BUILD, FROM_ITER = ("reading the input", "C++ core (`qm_derive`)",
                                "building the output (the rest)",
                                "of it: `FromIterator<TokenTree>`, both sides")
PARTS = [
    (READ, r"::bridge::flatten$|^qm_replay::read$"),
    (CORE, r"^qm_derive$"),
    (FROM_ITER, r"^<proc_macro::TokenStream as core::iter::traits::collect::FromIterator"
                r"<proc_macro::TokenTree>>::from_iter"),
]
BROKEN_DOWN = ["replay", "ours", "before"]

RECORD_USER = "record"
FLAVOURS = ["hand", "echo", "replay", "replay_runs", "replay_text", "ours", "before", "peer"]
# Every crate but the recorder and its user, which run once, before the replay's tables exist.
MEASURED = ["--workspace", "--exclude", "qm_record", "--exclude", f"floor_{RECORD_USER}"]


def crate(flavour):
    return f"floor_{flavour}"


def render(flavour, d):
    hand = gen.render_type(d, ["Debug"]) + gen.render_hand_impl(d)
    return {
        "hand": lambda: hand,
        "echo": lambda: gen.render_type(d, ["Debug", "qm_echo::Echo"]) + gen.render_hand_impl(d),
        "replay": lambda: gen.render_type(d, ["Debug", "qm_replay::Replay"]),
        "replay_runs": lambda: gen.render_type(d, ["Debug", "qm_replay::ReplayRuns"]),
        "replay_text": lambda: gen.render_type(d, ["Debug", "qm_replay::ReplayText"]),
        "ours": lambda: gen.render_type(d, ["Debug", "quillmark::Display"]),
        "before": lambda: gen.render_type(d, ["Debug", "quillmark_before::Display"]),
        "peer": lambda: gen.render_type(d, ["Debug", "thiserror::Error"], gen.peer_attr),
        RECORD_USER: lambda: gen.render_type(d, ["qm_record::Record"]),
    }[flavour]()


def symlink(target, path):
    if os.path.islink(path) and os.readlink(path) == target:
        return
    if os.path.lexists(path):
        os.remove(path)
    os.symlink(target, path)


def export_before(rev, path):
    """quillmark's package as of `rev`, renamed so that it can sit beside the current one."""
    stamp = os.path.join(path, ".rev")
    full = subprocess.run(["git", "rev-parse", rev], cwd=ROOT, check=True, capture_output=True,
                          text=True).stdout.strip()
    if os.path.exists(stamp) and open(stamp).read() == full:
        return full
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    archive = subprocess.run(["git", "archive", full, "Cargo.toml",
                              *timing.build_script_paths(full, ROOT), "src", "README.md"],
                             cwd=ROOT, check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", path], input=archive, check=True)
    manifest = os.path.join(path, "Cargo.toml")
    text = open(manifest).read()
    text = text.replace('name = "quillmark"', 'name = "quillmark_before"', 1)
    # Built as a path dependency of the floor workspace, not a workspace of its own.
    text = re.sub(r"(?ms)^\[workspace\].*?(?=^\[|\Z)", "", text)
    open(manifest, "w").write(text)
    open(stamp, "w").write(full)
    return full


def generate(ws, n, before):
    defs = gen.definitions(n)
    members = ["qm_echo", "qm_record", "qm_replay"] + [crate(f) for f in FLAVOURS + [RECORD_USER]]
    gen.write(os.path.join(ws, "Cargo.toml"),
              "[workspace]\nresolver = \"2\"\nmembers = [" +
              ", ".join(f'"{m}"' for m in members) + "]\n")
    gen.write(os.path.join(ws, ".cargo", "config.toml"), gen.source_config())
    gen.write(os.path.join(ws, "qm_echo", "Cargo.toml"), gen.package("qm_echo", proc_macro=True))
    gen.write(os.path.join(ws, "qm_echo", "src", "lib.rs"), gen.ECHO_MACRO)
    # The recorder: quillmark's build script and sources, a lib of its own.
    rec = os.path.join(ws, "qm_record")
    gen.write(os.path.join(rec, "Cargo.toml"),
              gen.package("qm_record", proc_macro=True).replace(
                  "proc-macro = true\n", 'proc-macro = true\npath = "record.rs"\n').replace(
                  "publish = false\n", 'publish = false\nbuild = "build/main.rs"\n'))
    gen.write(os.path.join(rec, "record.rs"), open(os.path.join(HERE, "floor", "record.rs")).read())
    symlink(os.path.join(ROOT, "build"), os.path.join(rec, "build"))
    symlink(os.path.join(ROOT, "src"), os.path.join(rec, "src"))
    gen.write(os.path.join(ws, "qm_replay", "Cargo.toml"),
              gen.package("qm_replay", proc_macro=True))
    gen.write(os.path.join(ws, "qm_replay", "src", "lib.rs"),
              open(os.path.join(HERE, "floor", "replay.rs")).read())
    # The records' layout and constants, quillmark's own (the recorder reaches them through
    # its `src` link).
    symlink(os.path.join(ROOT, "src", "abi.rs"), os.path.join(ws, "qm_replay", "src", "abi.rs"))
    deps = {
        "hand": "",
        "echo": 'qm_echo = { path = "../qm_echo" }\n',
        "replay": 'qm_replay = { path = "../qm_replay" }\n',
        "replay_runs": 'qm_replay = { path = "../qm_replay" }\n',
        "replay_text": 'qm_replay = { path = "../qm_replay" }\n',
        "ours": gen.dep_ours(),
        "before": 'quillmark_before = { path = "../before" }\n',
        "peer": 'thiserror = "1"\n',
        RECORD_USER: 'qm_record = { path = "../qm_record" }\n',
    }
    rev = export_before(before, os.path.join(ws, "before"))
    header = f"//! {n} error types, generated by bench/floor.py.\n#![allow(dead_code)]\n\n"
    for flavour in FLAVOURS + [RECORD_USER]:
        path = os.path.join(ws, crate(flavour))
        gen.write(os.path.join(path, "Cargo.toml"), gen.package(crate(flavour), deps[flavour]))
        gen.write(os.path.join(path, "src", "lib.rs"),
                  header + "\n".join(render(flavour, d) for d in defs))
    return rev


def lib_rs(ws, flavour):
    return os.path.join(ws, crate(flavour), "src", "lib.rs")


def record(ws, target, min_run):
    """Runs the recorder over the definitions; writes qm_replay's tables."""
    path = os.path.join(ws, "recording.txt")
    if os.path.exists(path):
        os.remove(path)
    os.utime(lib_rs(ws, RECORD_USER))
    timing.run(["cargo", "check", "-q", "-p", crate(RECORD_USER), "--lib"], cwd=ws,
               env={**ENV, "CARGO_TARGET_DIR": target, "QM_RECORD": path})
    definitions = parse_recording(open(path).read())
    write_tables(os.path.join(ws, "qm_replay", "data"), definitions, min_run)
    return definitions


def unhex(word):
    return "" if word == "-" else bytes.fromhex(word).decode()


def parse_recording(text):
    definitions = {}
    lines = iter(text.splitlines())
    for line in lines:
        _, name, count = line.split()
        records = []
        for line in lines:
            words = line.split()
            if words[0] == "text":
                source = unhex(words[1])
                break
            records.append([int(w) for w in words[1:8]] + [unhex(words[8])])
        assert next(lines) == "end"
        if name in definitions:
            raise SystemExit(f"bench: {name} recorded twice (was the crate compiled twice?)")
        definitions[name] = (int(count), records, source)
    return definitions


CALL_SITE, SAME, NO_SOURCE = 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
IDENT, PUNCT, LITERAL, OPEN, CLOSE, RUN = range(6)
VERBATIM = 1
# The punctuation that reads back from text as itself (a lifetime's `'` and `$` do not).
TEXT_PUNCT = set(b"=<>!~+-*/%^&|@.,;:#?")
IDENT_TEXT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def with_text_runs(recs, min_run):
    """The records with every run of `min_run` or more records that could be source text (see
    bench/floor/replay.rs, ReplayRuns) replaced by one RUN record holding the text."""
    def parse(i, end):
        nodes = []
        while i < end:
            if recs[i][0] == OPEN:
                depth, j = 0, i
                while True:
                    depth += {OPEN: 1, CLOSE: -1}.get(recs[j][0], 0)
                    if depth == 0:
                        break
                    j += 1
                nodes.append((i, parse(i + 1, j), j))
                i = j + 1
            else:
                nodes.append(i)
                i += 1
        return nodes

    def at_call_site(i):
        r = recs[i]
        return r[6] == NO_SOURCE and r[4] == CALL_SITE and r[5] == SAME

    def text_ok(nodes):
        oks = []
        for k, node in enumerate(nodes):
            if isinstance(node, tuple):
                open_, children, _ = node
                r = recs[open_]
                oks.append(at_call_site(open_) and r[1] <= 2 and not r[3] & VERBATIM
                           and all(text_ok(children)))
                continue
            r = recs[node]
            ok = at_call_site(node)
            if r[0] == IDENT:
                ok = ok and IDENT_TEXT.fullmatch(r[7]) is not None
            elif r[0] == PUNCT:
                ok = ok and r[2] in TEXT_PUNCT and r[1] <= 1
                if ok and r[1] == 1:
                    nxt = nodes[k + 1] if k + 1 < len(nodes) else None
                    ok = (isinstance(nxt, int) and recs[nxt][0] == PUNCT and at_call_site(nxt)
                          and recs[nxt][2] in TEXT_PUNCT)
            else:
                ok = False
            oks.append(ok)
        return oks

    def size(node):
        return node[2] - node[0] + 1 if isinstance(node, tuple) else 1

    def render(node, out):
        if isinstance(node, tuple):
            open_, children, _ = node
            out.append("({["[recs[open_][1]] + " ")
            for child in children:
                render(child, out)
            out.append(")}]"[recs[open_][1]] + " ")
            return
        r = recs[node]
        if r[0] == IDENT:
            out.append(r[7] + " ")
        else:
            out.append(chr(r[2]) + ("" if r[1] == 1 else " "))

    def emit(nodes, out):
        oks = text_ok(nodes)
        k = 0
        while k < len(nodes):
            if not oks[k]:
                emit_node(nodes[k], out)
                k += 1
                continue
            j = k
            while j < len(nodes) and oks[j]:
                j += 1
            if sum(size(n) for n in nodes[k:j]) >= min_run:
                text = []
                for n in nodes[k:j]:
                    render(n, text)
                out.append((RUN, 0, 0, 0, CALL_SITE, SAME, NO_SOURCE, "".join(text)))
            else:
                for n in nodes[k:j]:
                    emit_node(n, out, plain=True)
            k = j

    def emit_node(node, out, plain=False):
        if not isinstance(node, tuple):
            out.append(recs[node])
        elif plain or recs[node[0]][3] & VERBATIM:
            out.extend(recs[node[0]:node[2] + 1])
        else:
            out.append(recs[node[0]])
            emit(node[1], out)
            out.append(recs[node[2]])

    out = []
    emit(parse(0, len(recs)), out)
    return out


def write_tables(data, definitions, min_run):
    """The replay's tables (bench/floor/replay.rs): the records of every definition as they
    are and with runs of text, the definitions sorted by name, and the text."""
    streams = {"records.bin": bytearray(), "runs.bin": bytearray()}
    table, text = bytearray(), bytearray()

    def put(s):
        b = s.encode()
        text.extend(b)
        return len(text) - len(b), len(b)

    def append(blob, recs):
        first = len(blob) // 24
        stack, closes = [], {}
        for i, r in enumerate(recs):
            if r[0] == OPEN:
                stack.append(i)
            elif r[0] == CLOSE:
                closes[stack.pop()] = i
        for i, (kind, aux, ch, flags, loc, ctx, src, own) in enumerate(recs):
            offset, length = put(own) if own else (0, 0)
            if kind == OPEN and flags & VERBATIM:
                offset, length = first + closes[i], 0
            blob.extend(struct.pack("<BBBBIIIII", kind, aux, ch, flags, offset, length, loc,
                                    ctx, src))
        return first, len(recs)

    for name in sorted(definitions, key=lambda s: s.encode()):
        count, recs, source = definitions[name]
        plain = append(streams["records.bin"], recs)
        runs = append(streams["runs.bin"], with_text_runs(recs, min_run))
        name_at = put(name)
        text_at = put(source)
        table.extend(struct.pack("<9I", *name_at, *plain, count, *text_at, *runs))
    os.makedirs(data, exist_ok=True)
    for file, blob in (*streams.items(), ("definitions.bin", table), ("text.bin", text)):
        path = os.path.join(data, file)
        if not os.path.exists(path) or open(path, "rb").read() != blob:
            open(path, "wb").write(blob)


def expanded(ws, flavour, target):
    cmd = ["cargo", "+nightly", "rustc", "-q", "-p", crate(flavour), "--lib", "--profile", "check",
           "--", "-Z", "unpretty=expanded"]
    _, out = timing.run(cmd, cwd=ws, env={**NIGHTLY_ENV, "CARGO_TARGET_DIR": target},
                        capture=True)
    return out


def check_outputs(ws, target):
    """Every flavour but the peer expands to the same code as ours."""
    want = expanded(ws, "ours", target)
    for flavour in FLAVOURS:
        if flavour in ("ours", "peer"):
            continue
        got = expanded(ws, flavour, target)
        if got != want:
            path = os.path.join(ws, f"{flavour}.expanded")
            open(path, "w").write(got)
            open(os.path.join(ws, "ours.expanded"), "w").write(want)
            raise SystemExit(f"bench: {flavour} does not expand to what ours does (see {path})")


WRAPPER = """#!/bin/sh
# cargo's RUSTC_WORKSPACE_WRAPPER for the floor benchmark: runs rustc under callgrind for
# the crate named in QM_CALLGRIND_CRATE, when QM_CALLGRIND_OUT is set.
case " $* " in
  *" --crate-name $QM_CALLGRIND_CRATE "*)
    if [ -n "$QM_CALLGRIND_OUT" ]; then
      exec valgrind --tool=callgrind --callgrind-out-file="$QM_CALLGRIND_OUT" "$@"
    fi ;;
esac
exec "$@"
"""


def callgrind(ws, flavours, target):
    """A callgrind profile of rustc checking each flavour's crate; the instructions of every
    derive call (inclusive, summed over the calls), of the expansion pass, and of the parts."""
    wrapper = os.path.join(ws, "callgrind-rustc.sh")
    gen.write(wrapper, WRAPPER)
    os.chmod(wrapper, 0o755)
    env = {**ENV, "CARGO_TARGET_DIR": target, "RUSTC_WORKSPACE_WRAPPER": wrapper}
    timing.run(["cargo", "check", "-q"] + MEASURED, cwd=ws, env=env)
    results = {}
    for flavour in flavours:
        out = os.path.join(ws, f"callgrind.{flavour}.out")
        os.utime(lib_rs(ws, flavour))
        timing.run(["cargo", "check", "-q", "-p", crate(flavour), "--lib"], cwd=ws,
                   env={**env, "QM_CALLGRIND_OUT": out, "QM_CALLGRIND_CRATE": crate(flavour)})
        found = inclusive(out, [("call", CALL), ("expand", EXPAND)] + PARTS)
        if not found.get("expand"):
            raise SystemExit(f"bench: no expansion pass in {out}")
        results[flavour] = {"total": found.pop("call", 0), "expand": found.pop("expand"),
                            "parts": found, "file": out}
        print(f"  callgrind {flavour}: derive calls {results[flavour]['total']}, expansion "
              f"{results[flavour]['expand']} instructions", flush=True, file=sys.stderr)
    return results


def inclusive(out, patterns):
    """Inclusive instructions of the functions matching each pattern (the largest match)."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                          capture_output=True, text=True, check=True).stdout
    found = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+(?:\?\?\?|\S*?\.\w+):(.*?)(?: \[[^\]]*\])?$",
                     line)
        if not m:
            continue
        count, name = int(m.group(1).replace(",", "")), m.group(2)
        for label, pattern in patterns:
            if re.search(pattern, name):
                found[label] = max(found.get(label, 0), count)
    return found


LABELS = {
    "hand": "hand (impls written out)",
    "echo": "echo (reads the input, returns nothing)",
    "replay": "**replay, trees (the floor)**",
    "replay_runs": "replay, trees with call-site runs as text",
    "replay_text": "replay, text (one `from_str`, spans lost)",
    "ours": "quillmark, this tree",
    "before": "quillmark, before",
    "peer": "peer (thiserror)",
}


def report(n, rev, calls, samples, parts):
    med = {f: timing.median(v) for f, v in samples.items()}
    over = {f: (med[f] - med["hand"]) / n * 1e6 for f in med}
    per_call = {f: calls[f]["total"] / n for f in FLAVOURS}
    expand = {f: (calls[f]["expand"] - calls["hand"]["expand"]) / n for f in FLAVOURS}

    def ratio(a, b):
        return f"{a / b:.2f}" if b > 0 else "n/a"

    lines = [
        f"### N = {n}: each derive call, and the expansion pass over hand's", "",
        f"`before` is quillmark at {rev[:7]}. Instructions per definition, callgrind on `cargo "
        "check` (stable rustc): the derive call inclusive (the proc-macro's entry point, both "
        "sides of the bridge), and rustc's whole expansion pass (`MacroExpander::expand_crate`, "
        "which also parses what the derives return) minus hand's. Time: `macro_expand_crate` "
        f"(nightly `-Z time-passes`), median of {len(samples['hand'])} alternating runs, minus "
        "hand's, per definition.", "",
        "| flavour | derive call | ratio to floor | expansion over hand | ratio to floor "
        "| `macro_expand_crate` (s) | over hand (us) | ratio to floor |",
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |",
    ]
    for f in FLAVOURS:
        if f == "hand":
            lines.append(f"| {LABELS[f]} | | | | | {med[f]:.3f} | | |")
            continue
        lines.append(
            f"| {LABELS[f]} | {per_call[f]:,.0f} | {ratio(per_call[f], per_call['replay'])} "
            f"| {expand[f]:,.0f} | {ratio(expand[f], expand['replay'])} | {med[f]:.3f} "
            f"| {over[f]:.1f} | {ratio(over[f], over['replay'])} |")
    lines.append("")
    for f in ("ours", "before"):
        lines.append(
            f"{f}: derive call {ratio(per_call[f], per_call['replay'])}x the floor (target "
            f"<= 1.1); expansion over hand {ratio(expand[f], expand['peer'])}x the peer's in "
            f"instructions, {ratio(over[f], over['peer'])}x in time (target <= 0.2)")
    lines += ["", "Inside the derive call, per definition (callgrind, inclusive):", "",
              "| part | " + " | ".join(LABELS[f] for f in parts) + " |",
              "| --- |" + " ---: |" * len(parts)]
    for f in parts:
        parts[f][BUILD] = calls[f]["total"] - parts[f].get(READ, 0) - parts[f].get(CORE, 0)
    for label in (READ, CORE, BUILD, FROM_ITER):
        lines.append(f"| {label} | " + " | ".join(
            f"{parts[f].get(label, 0) / n:,.0f}" for f in parts) + " |")
    lines.append("")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--n", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--before", default="HEAD", help="the revision of quillmark to compare")
    ap.add_argument("--out", default=os.path.join(ROOT, "target", "bench"))
    ap.add_argument("--text-run", type=int, default=6,
                    help="the shortest run of records that replay_runs hands over as text")
    ap.add_argument("--skip-timing", action="store_true",
                    help="instructions only (no -Z time-passes rounds)")
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    if args.rounds < 1 or args.n < 1:
        raise SystemExit("--n and --rounds must be at least 1")
    for tool in ("valgrind", "callgrind_annotate"):
        if shutil.which(tool) is None:
            raise SystemExit(f"bench: {tool} is missing: apt-get install valgrind")
    ws = os.path.join(out, f"floor-{args.n}")
    stable, nightly, cg = (os.path.join(ws, t) for t in ("target", "target-nightly",
                                                        "target-callgrind"))
    rev = generate(ws, args.n, args.before)
    print(f"==> recording quillmark's expansions (N={args.n})", flush=True)
    definitions = record(ws, stable, args.text_run)
    if len(definitions) != args.n:
        raise SystemExit(f"bench: recorded {len(definitions)} definitions, not {args.n}")
    print("==> building every flavour, checking each expands as ours", flush=True)
    timing.run(["cargo", "check", "-q"] + MEASURED, cwd=ws,
               env={**ENV, "CARGO_TARGET_DIR": stable})
    timing.run(["cargo", "+nightly", "check", "-q"] + MEASURED, cwd=ws,
               env={**NIGHTLY_ENV, "CARGO_TARGET_DIR": nightly})
    check_outputs(ws, nightly)
    print("==> callgrind", flush=True)
    calls = callgrind(ws, FLAVOURS, cg)
    parts = {f: calls[f]["parts"] for f in BROKEN_DOWN}
    samples = {f: [0.0] for f in FLAVOURS}
    if not args.skip_timing:
        print("==> -Z time-passes", flush=True)
        variants = [timing.Variant(f, prepare=lambda f=f: os.utime(lib_rs(ws, f)),
                                   measure=lambda f=f: e2e.time_passes(ws, crate(f), nightly))
                    for f in FLAVOURS]
        samples = timing.alternate(variants, args.rounds, f"N={args.n} floor")
    text = report(args.n, rev, calls, samples, parts)
    print(text)
    timing.save(os.path.join(out, "floor.json"),
                {"n": args.n, "before": rev,
                 "instructions": {f: {k: c[k] for k in ("total", "expand")}
                                  for f, c in calls.items()},
                 "macro_expand_crate": samples, "parts": parts})
    with open(os.path.join(out, "floor.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
