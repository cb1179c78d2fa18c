#!/usr/bin/env python3
"""The derive in the proc-macro server that editors run, against the derive under rustc.

    testing/ra_server/check.py [--toolchain stable] [--only SUBSTRING] [--verbose]

Builds quillmark's proc-macro with the toolchain, and a recording wrapper of the same bridge
and core (testing/ra_server/dump.rs), then compiles every ui fixture (tests/ui/pass and
fail), the README's examples and definitions nested 5,000 deep with rustc against the
wrapper, which records each derive call's input, spans and output or panic message. Each
recorded input then goes to the toolchain's own rust-analyzer-proc-macro-srv, once as rustc
built it and once as rust-analyzer builds it where that differs (doc comments as
`escape_debug` strings, no invisible groups around `macro_rules!` fragments), in both span
modes:

- rust-analyzer's mode: every input token carries rustc's span (range and syntax context),
  so every output token must come back with exactly the span rustc gave it;
- the id mode: each distinct input span is an id, so every output token must come back with
  an id located where rustc located it (the mode cannot say where a name resolves, nor name a
  group's whole span: an id inside it will do).

The tokens must be the same (string literals compared by value for rust-analyzer's form of
the input), the spacing of every punct that another punct follows the same, a panic the same
message, and the server must answer after every request. rustc glues a joint punct and the
next into one token (`::`, `->`) on the span the two cover, so such a pair is compared by the
span it covers; and where the derive points at an invisible group of rustc's input, it must
point at a token of the group's contents in rust-analyzer's form. A toolchain without the
server is skipped with a message.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import protocol  # noqa: E402

DUMP_MANIFEST = """[package]
name = "qm_dump"
version = "0.0.0"
edition = "2021"
build = "{build}"
publish = false

[lib]
proc-macro = true
path = "dump.rs"

[workspace]
"""
# The span table's anchor for every span: a file and an AST id that are not the fixup marker.
FILE_ID, AST_ID = 0, 5
DEEP = 5_000


def cargo_dylib(toolchain, manifest_dir, target_dir, package):
    """Builds a proc-macro package; answers its dylib."""
    out = subprocess.run(["cargo", f"+{toolchain}", "build", "--lib", "--message-format=json"],
                         cwd=manifest_dir, capture_output=True, text=True,
                         env={**os.environ, "CARGO_TARGET_DIR": target_dir})
    if out.returncode != 0:
        raise SystemExit(f"building {package} failed:\n{out.stderr[-4000:]}")
    for line in out.stdout.splitlines():
        message = json.loads(line)
        if (message.get("reason") == "compiler-artifact"
                and message["target"]["name"] == package
                and "proc-macro" in message["target"]["kind"]):
            return message["filenames"][0]
    raise SystemExit(f"cargo named no dylib for {package}")


def symlink(target, path):
    if os.path.lexists(path):
        os.remove(path)
    os.symlink(target, path)


def build(toolchain, work):
    target = os.path.join(work, "target")
    quillmark = cargo_dylib(toolchain, ROOT, target, "quillmark")
    dump_dir = os.path.join(work, "qm_dump")
    os.makedirs(dump_dir, exist_ok=True)
    # quillmark's own build script (and its modules) and sources.
    script = re.search(r'^build = "([^"]+)"', open(os.path.join(ROOT, "Cargo.toml")).read(), re.M)
    with open(os.path.join(dump_dir, "Cargo.toml"), "w") as f:
        f.write(DUMP_MANIFEST.format(build=script.group(1)))
    symlink(os.path.join(HERE, "dump.rs"), os.path.join(dump_dir, "dump.rs"))
    for name in (script.group(1).split("/")[0], "src"):
        symlink(os.path.join(ROOT, name), os.path.join(dump_dir, name))
    return quillmark, cargo_dylib(toolchain, dump_dir, target, "qm_dump")


# ---------------------------------------------------------------------------------------------
# The sources whose derive calls are recorded.

def fixture_sources():
    """(name, path or None, source, edition, flags) of every ui fixture."""
    out = []
    for kind in ("pass", "fail"):
        directory = os.path.join(ROOT, "tests", "ui", kind)
        for name in sorted(os.listdir(directory)):
            if not name.endswith(".rs"):
                continue
            path = os.path.join(directory, name)
            text = open(path).read()
            edition, flags = "2021", []
            for line in text.splitlines():
                if not line.startswith("//"):
                    break
                m = re.match(r"//\s*editions?:\s*(\S+)", line)
                if m:
                    edition = m.group(1)
                m = re.match(r"//\s*rustc-flags:\s*(.*)", line)
                if m:
                    flags = m.group(1).split()
            out.append((f"{kind}/{name}", path, text, edition, flags))
    return out


def readme_sources():
    """The README's Rust examples, hidden lines included, each a crate of its own."""
    out, block, fence = [], None, None
    for number, line in enumerate(open(os.path.join(ROOT, "README.md")).read().splitlines(), 1):
        if block is None:
            m = re.match(r"```rust\b", line)
            if m:
                block, fence = [], number
        elif line.startswith("```"):
            text = "\n".join(block) + "\n"
            if "Display" in text:
                out.append((f"README.md:{fence}", None, text, "2021", []))
            block = None
        else:
            block.append(line[2:] if line.startswith("# ") else "" if line == "#" else line)
    return out


def deep_sources():
    def nest(open_, inner, close):
        return open_ * DEEP + inner + close * DEEP
    derive = "#[derive(quillmark::Display)]\n"
    forms = [
        ("parens", f"/// m {{0}}\n{derive}struct S({nest('(', 'u8', ')')});"),
        ("where_parens", f"/// m\n{derive}struct S<T>(T) where {nest('(', 'u8', ')')}: Copy;"),
        ("attribute", f"/// m\n{derive}struct S(#[quillmark{nest('(', 'x', ')')}] u8);"),
        ("boxes", f"/// m {{0:?}}\n{derive}struct S({nest('Box<', 'u8', '>')});"),
        ("message_group", derive + "#[quillmark" + nest("(", '"m"', ")") + "]\nstruct S;"),
    ]
    return [(f"deep/{name}", None, text, "2021", []) for name, text in forms]


def escape_sources():
    """Doc comments whose text rustc and rust-analyzer may escape apart."""
    derive = "#[derive(quillmark::Display)]\n"
    lines = ["quote \" apostrophe ' backslash \\ tab\t{0}",
             "e\u0301 \U0001f389 \u00a0 \u200d \u2028",
             "\u0301 a combining mark first", "control \u0007 \u007f"]
    text = "".join(f"/// {line}\n{derive}struct S{n}(u8);\n" for n, line in enumerate(lines))
    text += f"/** block\n *  \"{{0}}\"\t\u00e9\n */\n{derive}struct B(u8);\n"
    return [("docs/escapes", None, text, "2021", [])]


def record(toolchain, dump_dylib, sources, work):
    """Compiles each source against the recording derive; answers {name: [call, ...]}."""
    calls, skipped = {}, []
    for name, path, text, edition, flags in sources:
        with tempfile.TemporaryDirectory(dir=work) as tmp:
            if path is None:
                path = os.path.join(tmp, "main.rs")
                with open(path, "w") as f:
                    f.write(text)
            dump = os.path.join(tmp, "dump.txt")
            command = ["rustc", f"+{toolchain}", "--edition", edition, "--crate-type", "lib",
                       "--emit=metadata", "--out-dir", tmp, "-A", "warnings",
                       "--extern", f"quillmark={dump_dylib}", path] + flags
            subprocess.run(command, capture_output=True, env={**os.environ, "QM_DUMP": dump,
                                                               "RUST_MIN_STACK": str(1 << 28)})
            if not os.path.exists(dump):
                skipped.append(name)
                continue
            calls[name] = parse_dump(open(dump).read())
    return calls, skipped


def unhex(word):
    return "" if word == "-" else bytes.fromhex(word).decode()


def parse_dump(text):
    calls, call = [], None
    for line in text.splitlines():
        words = line.split()
        if words[0] == "call":
            call = {"input": [], "output": [], "panic": None}
        elif words[0] == "sites":
            numbers = [int(w) for w in words[1:]]
            call["call_site"], call["mixed_site"] = tuple(numbers[0:3]), tuple(numbers[3:6])
        elif words[0] in ("in", "out"):
            call["input" if words[0] == "in" else "output"].append(parse_record(words[1:]))
        elif words[0] == "panic":
            call["panic"] = unhex(words[1])
        elif words[0] == "end":
            calls.append(call)
    return calls


def parse_record(words):
    def span(at):
        return tuple(int(w) for w in words[at:at + 3])
    kind = words[0]
    if kind == "open":
        return ("open", words[1], span(2), span(5))
    if kind == "close":
        return ("close",)
    if kind == "punct":
        return ("punct", chr(int(words[1], 16)), words[2] == "J", span(3))
    return (kind, unhex(words[1]), span(2))


# ---------------------------------------------------------------------------------------------
# rust-analyzer's form of an input.

def escape_debug(text):
    """Rust's `str::escape_debug`, for the characters a doc comment holds."""
    out = []
    for i, c in enumerate(text):
        if c in "\t\r\n\\\"'\0":
            out.append({"\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}.get(c, "\\" + c))
        elif (unicodedata.category(c) in ("Cc", "Cf", "Cn", "Co", "Cs", "Zl", "Zp")
              or (c != " " and unicodedata.category(c) == "Zs")
              or (i == 0 and unicodedata.category(c) in ("Mn", "Me"))):
            out.append(f"\\u{{{ord(c):x}}}")
        else:
            out.append(c)
    return "".join(out)


def ra_input(records):
    """The input as rust-analyzer builds it: doc comments (every token on the comment's span,
    as rustc desugars them) as escape_debug strings, invisible groups dropped."""
    records = without_invisible_groups(records)
    out, i = [], 0
    while i < len(records):
        doc = records[i:i + 6]
        if (len(doc) == 6 and doc[0][:2] == ("punct", "#") and doc[1][:2] == ("open", "bracket")
                and doc[2][:2] == ("ident", "doc") and doc[3][:2] == ("punct", "=")
                and doc[4][0] == "literal" and string_value(doc[4][1]) is not None
                and doc[5][0] == "close"
                and len({doc[0][3], doc[1][2], doc[1][3], doc[2][2], doc[3][3], doc[4][2]}) == 1):
            span = doc[0][3]
            value = string_value(doc[4][1])
            out += [("punct", "#", False, span), doc[1], doc[2], ("punct", "=", False, span),
                    ("literal", f'"{escape_debug(value)}"', span), doc[5]]
            i += 6
        else:
            out.append(records[i])
            i += 1
    return out


def without_invisible_groups(records):
    out, stack = [], []
    for r in records:
        if r[0] == "open":
            stack.append(r[1] == "none")
            if r[1] != "none":
                out.append(r)
        elif r[0] == "close":
            if not stack.pop():
                out.append(r)
        else:
            out.append(r)
    return out


# ---------------------------------------------------------------------------------------------
# Comparing.

def string_value(text):
    """The value of a string literal's source form, or None for another literal."""
    kind, symbol, suffix = protocol.split_literal(text)
    if suffix:
        return None
    if kind & 0xFF == protocol.STR_RAW:
        return symbol
    if kind != protocol.STR:
        return None
    out, i = [], 0
    while i < len(symbol):
        c = symbol[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = symbol[i + 1]
        if e == "u":
            end = symbol.index("}", i)
            out.append(chr(int(symbol[i + 3:end].replace("_", ""), 16)))
            i = end + 1
        elif e == "x":
            out.append(chr(int(symbol[i + 2:i + 4], 16)))
            i += 4
        elif e == "\n":
            i += 2
            while i < len(symbol) and symbol[i] in " \t\n\r":
                i += 1
        else:
            out.append({"n": "\n", "t": "\t", "r": "\r", "0": "\0"}.get(e, e))
            i += 2
    return "".join(out)


def token_texts(records, by_value):
    """What must match of each record: its kind and text, a punct's spacing where a punct
    follows it in the same stream (or, for `'`, the lifetime's name)."""
    out = []
    for i, r in enumerate(records):
        if r[0] == "punct":
            following = records[i + 1] if i + 1 < len(records) else ("close",)
            matters = following[0] == "punct" or (r[1] == "'" and following[0] == "ident")
            out.append(("punct", r[1], r[2] if matters else None))
        elif r[0] == "literal" and by_value and string_value(r[1]) is not None:
            out.append(("string", string_value(r[1])))
        elif r[0] in ("open", "close"):
            out.append(r[:2])
        else:
            out.append(r[:2])
    return out


def spans_of(record):
    if record[0] == "open":
        return [("open", record[2]), ("close", record[3])]
    if record[0] == "close":
        return []
    return [("", record[-1])]


def describe(record):
    if record[0] == "open":
        return {"paren": "(", "brace": "{", "bracket": "[", "none": "<none>"}[record[1]]
    if record[0] == "close":
        return "close"
    return record[1]


class Case:
    """One recorded call, in one form of its input, in one span mode."""

    def __init__(self, call, records, mode):
        self.call, self.records, self.mode = call, records, mode
        self.spans = []  # id -> rustc span
        self.ids = {}

    def span_id(self, span):
        span = self.call["call_site"] if span is None else span
        if span not in self.ids:
            self.ids[span] = len(self.spans)
            self.spans.append(span)
        return self.ids[span]

    def request(self, server, dylib, version):
        body = protocol.encode(self.records, self.span_id, version)
        call_site = self.span_id(self.call["call_site"])
        sites = (call_site, call_site, self.span_id(self.call["mixed_site"]))
        table = []
        if self.mode == "RustAnalyzer":
            for ctx, lo, hi in self.spans:
                table += [FILE_ID, AST_ID, lo, hi, ctx]
        return server.expand(dylib, "Display", body, sites, table)

    def answered_span(self, span_id, table):
        """The rustc span an output id stands for: (ctx, lo, hi) in rust-analyzer's mode, the
        location (lo, hi) and the id's own span in the id mode."""
        if table is not None:
            _, _, lo, hi, ctx = table[span_id * 5:span_id * 5 + 5]
            return (ctx, lo, hi)
        return self.spans[span_id] if span_id < len(self.spans) else ("unknown id", span_id)


# The punctuation that rustc glues into one token when a joint punct precedes the next, and
# gives the glued token's span (split into one byte each where the span is as long as the
# token, as when it points at a `::` in the source) when handing the stream back.
GLUED = {"::", "->", "=>", "==", "!=", "<=", ">=", "&&", "||", "..", "...", "..=", "<<", ">>",
         "<<=", ">>=", "+=", "-=", "*=", "/=", "%=", "^=", "&=", "|=", "<-"}


def glued_units(records):
    """(first, end) of every stretch of puncts that rustc glues into one token."""
    units, i = [], 0
    while i < len(records):
        j = i
        while (j + 1 < len(records) and records[j][0] == "punct" and records[j][2]
               and records[j + 1][0] == "punct"
               and "".join(r[1] for r in records[i:j + 2]) in GLUED):
            j += 1
        if j > i:
            units.append((i, j + 1))
        i = j + 1
    return units


def moved_spans(records):
    """For rust-analyzer's form of an input, which has no invisible groups: the range of each
    such group of rustc's input, with the ranges of the tokens in it. A derive that points at
    the group in rustc's input points at a token of its contents in rust-analyzer's."""
    moved, stack = {}, []
    for r in records:
        if r[0] == "open" and r[1] == "none":
            stack.append(r[2][1:])
            moved.setdefault(r[2][1:], set())
        elif r[0] == "close":
            pass
        elif stack:
            for group in stack:
                moved[group].add(r[2][1:] if r[0] == "open" else r[-1][1:])
    return moved


def compare(case, answer, expected, by_value, version, moved):
    """The differences between the server's answer and rustc's output, as lines."""
    kind, payload, table = answer
    if case.call["panic"] is not None or kind == "panic":
        got = payload if kind == "panic" else "an expansion"
        want = case.call["panic"] if case.call["panic"] is not None else "an expansion"
        return [] if got == want else [f"panic: rustc {want!r}, server {got!r}"]
    got = protocol.decode(payload, version)
    want_texts, got_texts = token_texts(expected, by_value), token_texts(got, by_value)
    if want_texts != got_texts:
        n = next((i for i, (a, b) in enumerate(zip(want_texts, got_texts)) if a != b),
                 min(len(want_texts), len(got_texts)))
        return [f"tokens differ at {n} (of {len(want_texts)} from rustc, {len(got_texts)}): "
                f"rustc {want_texts[n:n + 4]}, server {got_texts[n:n + 4]}"]
    sites = (case.call["call_site"], case.call["mixed_site"])

    def matches(want_span, got_span):
        if got_span[1:] in moved.get(want_span[1:], ()):
            return case.mode != "RustAnalyzer" or got_span[0] == want_span[0]
        if case.mode == "RustAnalyzer":
            return got_span == want_span
        # The id mode only locates: the id's span must lie where rustc's does (within it: a
        # group's whole span, which rustc answers for `Group::span`, is no token of its own,
        # and the id mode answers the group's closing delimiter for it); the call and the
        # mixed site, which share their range, by their own ids.
        if got_span in sites or want_span in sites:
            return got_span == want_span
        return want_span[1] <= got_span[1] and got_span[2] <= want_span[2]

    def cover(records, spans, first, end):
        ranges = [spans(r) for r in records[first:end]]
        return (ranges[0][0], min(r[1] for r in ranges), max(r[2] for r in ranges))

    problems = []
    units = glued_units(expected)
    in_unit = {i for first, end in units for i in range(first, end)}
    for first, end in units:
        want_span = cover(expected, lambda r: r[3], first, end)
        got_span = cover(got, lambda r: case.answered_span(r[3], table), first, end)
        if not matches(want_span, got_span):
            problems.append(f"tokens {first}..{end} {''.join(r[1] for r in expected[first:end])!r}"
                            f": rustc {want_span}, server {got_span}")
    for i, (w, g) in enumerate(zip(expected, got)):
        if i in in_unit:
            continue
        for (which, want_span), (_, got_id) in zip(spans_of(w), spans_of(g)):
            got_span = case.answered_span(got_id, table)
            if not matches(want_span, got_span):
                problems.append(f"token {i} {describe(w)!r}{' ' + which if which else ''}: "
                                f"rustc {want_span}, server {got_span}")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--toolchain", default="stable")
    ap.add_argument("--only", default="", help="only the sources whose name holds this")
    ap.add_argument("--verbose", action="store_true", help="print every difference")
    args = ap.parse_args()
    server_path = protocol.server_path(args.toolchain)
    if server_path is None:
        print(f"ra_server: skipped: no rustup toolchain {args.toolchain}, or it ships no "
              "libexec/rust-analyzer-proc-macro-srv")
        return 0
    work = os.path.join(ROOT, "target", "ra_server", args.toolchain)
    os.makedirs(work, exist_ok=True)
    quillmark, dump = build(args.toolchain, work)
    sources = [s for s in fixture_sources() + readme_sources() + deep_sources() + escape_sources()
               if args.only in s[0]]
    calls, skipped = record(args.toolchain, dump, sources, work)
    failures = []
    for name in skipped:
        # Only a deeply nested form may be more than the toolchain's rustc parses at all.
        if name.startswith("deep/"):
            print(f"ra_server: {name}: rustc ran no derive (skipped)")
        else:
            failures.append(f"{name}: rustc ran no derive (is the recording wrapper broken?)")
    server = protocol.Server(server_path)
    version = server.version
    macros = server.list_macros(quillmark)
    if macros != {"Ok": [["Display", "CustomDerive"]]}:
        raise SystemExit(f"ListMacros answered {macros}")
    modes = ["RustAnalyzer", "Id"] if version >= protocol.RUST_ANALYZER_SPAN_SUPPORT else ["Id"]
    requests = 0
    for mode in modes:
        server.set_span_mode(mode)
        for name, recorded in calls.items():
            for n, call in enumerate(recorded):
                forms = [("rustc's input", call["input"], call["output"], False, {})]
                theirs = ra_input(call["input"])
                if theirs != call["input"]:
                    forms.append(("rust-analyzer's input", theirs,
                                  without_invisible_groups(call["output"]), True,
                                  moved_spans(call["input"])))
                for form, records, expected, by_value, moved in forms:
                    case = Case(call, records, mode)
                    label = f"{name} call {n + 1}, {form}, {mode} spans"
                    try:
                        answer = case.request(server, quillmark, version)
                    except protocol.ServerDied as e:
                        failures.append(f"{label}: {e}")
                        server = protocol.Server(server_path)
                        server.set_span_mode(mode)
                        continue
                    requests += 1
                    problems = compare(case, answer, expected, by_value, version, moved)
                    if not server.alive():
                        problems.append("the server does not answer after this request")
                        server = protocol.Server(server_path)
                        server.set_span_mode(mode)
                    if problems:
                        shown = problems if args.verbose else problems[:5]
                        more = len(problems) - len(shown)
                        failures.append(f"{label}: {len(problems)} differences\n    "
                                        + "\n    ".join(shown)
                                        + (f"\n    ... {more} more" if more else ""))
    server.close()
    total = sum(len(c) for c in calls.values())
    print(f"ra_server: {args.toolchain} (API version {version}): {total} derive calls from "
          f"{len(calls)} sources, {requests} expansions in {', '.join(modes)} span modes")
    if failures:
        print("\n".join(failures))
        print(f"ra_server: FAILED: {len(failures)} sources or expansions differ from rustc's")
        return 1
    print("ra_server: every expansion as under rustc")
    return 0


if __name__ == "__main__":
    sys.exit(main())
