#!/usr/bin/env python3
"""The derive on real Rust code: every struct, enum and union of Debian's crate packages.

Debian packages the sources of its Rust crates as librust-*-dev. This script fetches some of
them, finds every .rs file that rustc parses on its own, puts `#[derive(quillmark::Display)]`
on every definition of such a file and compiles it twice: with a probe derive that expands to
nothing (rustc's own errors: the file is compiled out of its crate, so imports don't resolve)
and with the derive built from this checkout. What only the second run reports came from the
derive, and is sorted per definition into the outcomes the derive documents and bugs (a parse
error, panic or crash on a definition rustc accepts). See docs/robustness.md.

Python 3 standard library only. Usage: testing/sweep/sweep.py --help
"""

import argparse
import json
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
REGISTRY = Path("/usr/share/cargo/registry")
EDITIONS = ["2021", "2018", "2015", "2024"]
RUSTC = os.environ.get("QUILLMARK_RUSTC", "rustc")
TIMEOUT = 120
# What goes before each definition's outer attributes (on the same line), per mode:
MODES = {
    # the definition's own docs, as a user would derive it;
    "own": "#[derive(quillmark::Display)] ",
    # the first line of its own docs as the message (each variant's likewise), so real doc
    # text goes through the message parser and into a `write!`;
    "first-line": "#[derive(quillmark::Display)] #[ignore_extra_doc_attributes] ",
    # a plain message on every definition and variant, so the whole expansion runs on all.
    "synthetic": '#[derive(quillmark::Display)] #[doc = "m"] #[ignore_extra_doc_attributes] ',
}
VARIANT_DOC = '#[doc = "m"] '

# The derive's fixed texts (src/messages.h).
MULTI_LINE = "Multi-line comments are disabled by default"
OVERRIDE_NOT_STRING = "must contain string arguments"
MISSING_ENUM_DOC = "Missing doc comment on enum with #[prefix_enum_doc_attributes]"
NOT_IMPLEMENTED = "not implemented"

# A derive named `Display` that expands to nothing and logs, for each definition it is given,
# the name, the line of the name and how many `doc` attributes it has.
PROBE_SOURCE = r'''
extern crate proc_macro;
use proc_macro::{Delimiter, TokenStream, TokenTree};
use std::io::Write;

#[proc_macro_derive(
    Display,
    attributes(ignore_extra_doc_attributes, prefix_enum_doc_attributes, quillmark)
)]
pub fn probe(input: TokenStream) -> TokenStream {
    let trees: Vec<TokenTree> = input.into_iter().collect();
    let mut docs = 0;
    let mut name = (String::from("?"), 0);
    for (i, tree) in trees.iter().enumerate() {
        if let TokenTree::Group(g) = tree {
            let hash = i > 0 && matches!(&trees[i - 1], TokenTree::Punct(p) if p.as_char() == '#');
            if hash && g.delimiter() == Delimiter::Bracket {
                if let Some(TokenTree::Ident(id)) = g.stream().into_iter().next() {
                    let text = id.to_string();
                    if text == "doc" || text == "quillmark" {
                        docs += 1;
                    }
                }
            }
        }
        if let TokenTree::Ident(id) = tree {
            let text = id.to_string();
            if matches!(text.as_str(), "struct" | "enum" | "union") {
                if let Some(TokenTree::Ident(n)) = trees.get(i + 1) {
                    name = (n.to_string(), n.span().line());
                    break;
                }
            }
        }
    }
    let log = std::env::var("QM_PROBE_LOG").expect("QM_PROBE_LOG");
    let mut file = std::fs::OpenOptions::new().create(true).append(true).open(log).unwrap();
    writeln!(file, "{}\t{}\t{}", name.0, name.1, docs).unwrap();
    TokenStream::new()
}
'''


# --- packages ------------------------------------------------------------------------------


def all_packages():
    out = subprocess.run(
        ["apt-cache", "search", "--names-only", r"^librust-.*-dev$"],
        capture_output=True, text=True, check=True).stdout
    # `librust-foo+feature-dev` are empty packages that only pull in dependencies.
    names = sorted(line.split()[0] for line in out.splitlines() if line.strip())
    return [n for n in names if "+" not in n]


def pick_packages(count):
    """`count` packages spread evenly over the sorted list (every k-th), for breadth."""
    names = all_packages()
    if count >= len(names):
        return names
    step = len(names) / count
    return [names[int(i * step)] for i in range(count)]


def apt_get(args, log):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    run = subprocess.run(["apt-get", "-y", "-q"] + args, env=env, capture_output=True, text=True)
    log.write(run.stdout + run.stderr)
    return run.returncode == 0


def in_batches(packages, action, log):
    """Runs `action` on batches of 100; a batch that fails is retried one package at a time."""
    done, failed = [], []
    for i in range(0, len(packages), 100):
        batch = packages[i:i + 100]
        if action(batch):
            done += batch
            continue
        for p in batch:
            (done if action([p]) else failed).append(p)
    log.flush()
    return done, failed


def install(packages, log):
    """apt-get install (as root), with dependencies: puts the crates under REGISTRY."""
    return in_batches(packages, lambda b: apt_get(["install", "--no-install-recommends"] + b, log),
                      log)


def extract(packages, dest, log):
    """apt-get download and unpack, no root and no dependencies: puts the crates under
    dest/usr/share/cargo/registry without touching the system."""
    debs = dest / "debs"
    debs.mkdir(parents=True, exist_ok=True)

    def fetch(batch):
        have = {p.name.split("_")[0] for p in debs.glob("*.deb")}
        todo = [p for p in batch if p not in have]
        if not todo:
            return True
        run = subprocess.run(["apt-get", "download"] + todo, cwd=debs, capture_output=True,
                             text=True)
        log.write(run.stdout + run.stderr)
        return run.returncode == 0

    done, failed = in_batches(packages, fetch, log)
    for deb in sorted(debs.glob("*.deb")):
        if deb.name.split("_")[0] in done:
            subprocess.run(["dpkg-deb", "-x", str(deb), str(dest / "root")], check=False)
    return done, failed


def crate_dirs(registry, only=None):
    dirs = sorted(p for p in registry.iterdir() if p.is_dir()) if registry.is_dir() else []
    if only is not None:
        dirs = [d for d in dirs if d.name in only]
    return dirs


def installed_crate_dirs(packages):
    """The crate directories that installed packages put under REGISTRY (`dpkg -L`)."""
    names = set()
    for p in packages:
        run = subprocess.run(["dpkg", "-L", p], capture_output=True, text=True)
        for line in run.stdout.splitlines():
            path = Path(line)
            if path.parent == REGISTRY:
                names.add(path.name)
    return names


# --- a small Rust tokenizer ----------------------------------------------------------------


class Tok:
    __slots__ = ("kind", "start", "end", "text", "close", "joint")

    def __init__(self, kind, start, end, text):
        self.kind = kind      # ident lifetime literal punct open close doc idoc
        self.start = start    # offsets into the source (characters)
        self.end = end
        self.text = text
        self.close = None     # for open: index of its close
        self.joint = False    # punct directly followed by punct


_IDENT = re.compile(r"(?:r#)?[^\W\d]\w*")
_NUMBER = re.compile(r"\d[\w]*(?:\.\d[\w]*)?")
_RAW = re.compile(r'(?:br|cr|r)(#*)"')
_QUOTED = {'"': re.compile(r'"(?:[^"\\]|\\.)*"', re.S), "'": re.compile(r"'(?:[^'\\]|\\.)*'",
                                                                         re.S)}
_PUNCT = set("!#$%&*+,-./:;<=>?@^|~")


def lex(src):
    """Tokens of `src`: comments dropped, docs kept (outer `doc`, inner `idoc`), raw strings,
    byte/C strings, chars vs lifetimes, and groups matched (raises ValueError when not)."""
    toks = []
    stack = []
    i, n = 0, len(src)
    # rustc drops a byte order mark, and a first line `#!...` that does not open `#![...]`.
    if src.startswith("\ufeff"):
        i = 1
    if src.startswith("#!", i) and not re.match(r"#!\s*\[", src[i:]):
        i = src.find("\n", i) if "\n" in src[i:] else n
    while i < n:
        c = src[i]
        # Rust's white space is Pattern_White_Space: the direction marks are in it.
        if c.isspace() or c in "\u200e\u200f":
            i += 1
            continue
        start = i
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            if src.startswith("///", i) and not src.startswith("////", i):
                toks.append(Tok("doc", i, j, src[i:j]))
            elif src.startswith("//!", i):
                toks.append(Tok("idoc", i, j, src[i:j]))
            i = j
            continue
        if src.startswith("/*", i):
            depth, j = 0, i
            while True:
                if j >= n:
                    raise ValueError("unterminated block comment")
                if src.startswith("/*", j):
                    depth += 1
                    j += 2
                elif src.startswith("*/", j):
                    depth -= 1
                    j += 2
                    if depth == 0:
                        break
                else:
                    j += 1
            text = src[i:j]
            if text.startswith("/**") and not text.startswith("/***") and text != "/**/":
                toks.append(Tok("doc", i, j, text))
            elif text.startswith("/*!"):
                toks.append(Tok("idoc", i, j, text))
            i = j
            continue
        if c in "rbc":
            m = _RAW.match(src, i)
            if m:
                close = '"' + m.group(1)
                j = src.find(close, m.end())
                if j < 0:
                    raise ValueError("unterminated raw string")
                i = j + len(close)
                toks.append(Tok("literal", start, i, src[start:i]))
                continue
            if c in "bc" and i + 1 < n and src[i + 1] in "\"'" and not (
                    c == "c" and src[i + 1] == "'"):
                m = _QUOTED[src[i + 1]].match(src, i + 1)
                if not m:
                    raise ValueError("unterminated literal")
                i = m.end()
                suffix = _IDENT.match(src, i)
                if suffix:
                    i = suffix.end()
                toks.append(Tok("literal", start, i, src[start:i]))
                continue
        m = _IDENT.match(src, i) if (c.isalpha() or c == "_" or ord(c) > 127) else None
        if m and m.end() > i:
            i = m.end()
            toks.append(Tok("ident", start, i, src[start:i]))
            continue
        if c == "'":
            m = _IDENT.match(src, i + 1)
            if m and not src.startswith("'", m.end()):
                i = m.end()
                toks.append(Tok("lifetime", start, i, src[start:i]))
                continue
            m = _QUOTED["'"].match(src, i)
            if not m:
                raise ValueError("bad char literal")
            i = m.end()
            s = _IDENT.match(src, i)
            if s:
                i = s.end()
            toks.append(Tok("literal", start, i, src[start:i]))
            continue
        if c == '"':
            m = _QUOTED['"'].match(src, i)
            if not m:
                raise ValueError("unterminated string")
            i = m.end()
            s = _IDENT.match(src, i)
            if s:
                i = s.end()
            toks.append(Tok("literal", start, i, src[start:i]))
            continue
        if c.isdigit():
            m = _NUMBER.match(src, i)
            i = m.end()
            # `1.` then not a digit, an identifier or a dot: a float such as `1.`
            if src.startswith(".", i) and not src.startswith("..", i) and not (
                    i + 1 < n and (src[i + 1].isalpha() or src[i + 1] == "_")):
                i += 1
            toks.append(Tok("literal", start, i, src[start:i]))
            continue
        if c in "([{":
            stack.append(len(toks))
            toks.append(Tok("open", i, i + 1, c))
            i += 1
            continue
        if c in ")]}":
            if not stack:
                raise ValueError("unbalanced " + c)
            o = stack.pop()
            if "([{"[")]}".index(c)] != toks[o].text:
                raise ValueError("mismatched " + c)
            toks[o].close = len(toks)
            toks.append(Tok("close", i, i + 1, c))
            i += 1
            continue
        if c in _PUNCT:
            t = Tok("punct", i, i + 1, c)
            t.joint = i + 1 < n and src[i + 1] in _PUNCT
            toks.append(t)
            i += 1
            continue
        raise ValueError("unexpected character %r" % c)
    if stack:
        raise ValueError("unclosed group")
    return toks


def nxt(toks, i):
    """The index after the token tree at i."""
    return toks[i].close + 1 if toks[i].kind == "open" else i + 1


def is_attr_close(toks, i):
    """toks[i] closes `#[...]` (an outer attribute)."""
    if toks[i].kind != "close" or toks[i].text != "]":
        return None
    o = next((k for k in range(i - 1, -1, -1) if toks[k].close == i), None)
    if o is not None and o > 0 and toks[o - 1].text == "#" and toks[o - 1].kind == "punct":
        return o - 1
    return None


def find_definitions(src, toks):
    """Every struct, enum and union at item position outside macro bodies: dicts with the
    keyword's index, the name, where the outer attributes start and where the item ends."""
    opens = {}
    for k, t in enumerate(toks):
        if t.kind == "open":
            opens[t.close] = k
    defs = []
    excluded_until = -1
    i = 0
    nt = len(toks)
    while i < nt:
        t = toks[i]
        # A macro's body: `name! (...)`, `macro_rules! name {...}`, `macro name(...) {...}`.
        if t.kind == "open" and i > 0:
            p = toks[i - 1]
            macro_call = (p.kind == "punct" and p.text == "!" and i > 1
                          and toks[i - 2].kind == "ident")
            macro_rules = (p.kind == "ident" and i > 2 and toks[i - 2].text == "!"
                           and toks[i - 3].kind == "ident")
            macro2 = ((p.kind == "ident" and i > 1 and toks[i - 2].text == "macro") or
                      (p.kind == "close" and p.text == ")" and opens.get(i - 1, 0) > 1
                       and toks[opens[i - 1] - 2].text == "macro"))
            if macro_call or macro_rules or macro2:
                i = t.close + 1
                continue
        if t.kind == "ident" and t.text in ("struct", "enum", "union") and i > excluded_until:
            name = toks[i + 1] if i + 1 < nt else None
            after = toks[i + 2] if i + 2 < nt else None
            ok_name = name is not None and name.kind == "ident"
            ok_after = after is None or after.text in ("<", "{", "(", ";", "where")
            if ok_name and ok_after:
                # Back over the visibility, then check what precedes.
                j = i - 1
                if j >= 0 and toks[j].kind == "close" and toks[j].text == ")":
                    o = opens[j]
                    if o > 0 and toks[o - 1].text == "pub":
                        j = o - 2
                elif j >= 0 and toks[j].text in ("pub", "crate"):
                    j -= 1
                vis_start = j + 1
                prev = toks[j] if j >= 0 else None
                at_item = (prev is None or prev.kind in ("doc", "idoc")
                           or (prev.kind == "punct" and prev.text == ";")
                           or (prev.kind in ("open", "close") and prev.text in "{}")
                           or is_attr_close(toks, j) is not None)
                if at_item:
                    # Outer attributes and docs before it.
                    a = vis_start
                    while a > 0:
                        if toks[a - 1].kind == "doc":
                            a -= 1
                            continue
                        h = is_attr_close(toks, a - 1)
                        if h is not None and not (h > 0 and toks[h].text == "#" and
                                                  toks[h + 1].text == "!"):
                            a = h
                            continue
                        break
                    end = item_end(toks, i + 2)
                    if end is not None:
                        defs.append({"kw": i, "name": name.text, "attrs": a, "vis": vis_start,
                                     "end": end,
                                     "kind": t.text})
                        excluded_until = end  # nothing nested is derived
                        i = end + 1
                        continue
        i += 1
    return defs


def item_end(toks, i):
    """Index of the last token of the item whose name ends before i: the `;` or the brace
    group outside angle brackets that ends a struct, enum or union."""
    angles = 0
    nt = len(toks)
    while i < nt:
        t = toks[i]
        if t.kind == "punct":
            if t.text == "<":
                angles += 1
            elif t.text == ">" and not (i > 0 and toks[i - 1].text == "-" and toks[i - 1].joint):
                angles = max(0, angles - 1)
            elif t.text == ";" and angles == 0:
                return i
        elif t.kind == "open" and t.text == "{" and angles == 0 and not (
                i > 0 and toks[i - 1].text == "!"):
            return t.close
        elif t.kind == "close":
            return None
        i = nxt(toks, i)
    return None


def variant_starts(toks, d):
    """Where each variant of an enum starts (before its attributes)."""
    if d["kind"] != "enum" or toks[d["end"]].text != "}":
        return []
    close = d["end"]
    body = next(k for k in range(close - 1, -1, -1) if toks[k].close == close)
    starts = []
    i = body + 1
    candidate = i
    while i <= close:
        if candidate is not None and candidate < close:
            k = candidate
            while k < close and (toks[k].kind == "doc" or toks[k].text == "#"):
                k = nxt(toks, k + 1) if toks[k].text == "#" and k + 1 < close else k + 1
            if k < close and toks[k].text == "pub":
                k += 1
                if k < close and toks[k].text == "(":
                    k = nxt(toks, k)
            if k < close and toks[k].kind == "ident" and (
                    k + 1 >= close or toks[k + 1].text in (",", "=", "(", "{")):
                starts.append(toks[candidate].start)
            candidate = None
        if i == close:
            break
        if toks[i].kind == "punct" and toks[i].text == ",":
            candidate = i + 1
        i = nxt(toks, i)
    return starts


def inner_prelude_end(toks):
    """Offset of the first token after the inner attributes and inner docs that start the
    file (a line comment runs to the end of its line, so nothing goes right after one)."""
    i = 0
    while i < len(toks):
        if toks[i].kind == "idoc":
            i += 1
        elif (toks[i].text == "#" and i + 2 < len(toks) and toks[i + 1].text == "!"
              and toks[i + 2].text == "["):
            i = toks[i + 2].close + 1
        else:
            return toks[i].start
    return None


def build_source(src, toks, defs, mode, edition):
    """The file with the derive on every definition (inserted on the same line, so that line
    numbers stay the file's own). Returns the text and, per definition, its (start, end)
    offsets in the new text."""
    inserts = []  # (offset, text)
    # A 2015 crate looks `::core` up at its root. A `#![no_std]` crate has it there already;
    # any other `extern crate core;` of the file may be behind a `cfg`, and a second one only
    # adds an error that both runs have.
    if edition == "2015" and not re.search(r"#!\[no_std\]", src):
        at = inner_prelude_end(toks)
        inserts.append((at, "extern crate core; ") if at is not None else
                       (len(src), "\nextern crate core;\n"))
    for k, d in enumerate(defs):
        inserts.append((toks[d["attrs"]].start, MODES[mode], k))
        if mode == "synthetic":
            for at in variant_starts(toks, d):
                inserts.append((at, VARIANT_DOC))
    inserts.sort(key=lambda x: x[0])
    out, last, shift = [], 0, 0
    starts = {}
    for ins in inserts:
        at, text = ins[0], ins[1]
        out.append(src[last:at])
        if len(ins) == 3:
            starts[ins[2]] = at + shift
        out.append(text)
        shift += len(text)
        last = at
    out.append(src[last:])
    new = "".join(out)
    # Ends: shift of the end offset = total inserted before it.
    offsets = sorted((ins[0], len(ins[1])) for ins in inserts)
    ranges = []
    for k, d in enumerate(defs):
        e = toks[d["end"]].end
        s = sum(length for at, length in offsets if at < e)
        ranges.append((starts[k], e + s))
    return new, ranges


# --- rustc -----------------------------------------------------------------------------------


def rustc(args, cwd, env_extra=None, timeout=TIMEOUT):
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    if env_extra:
        env.update(env_extra)
    try:
        run = subprocess.run([RUSTC] + args, cwd=cwd, env=env, capture_output=True, text=True,
                             errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"code": "timeout", "stderr": "", "diags": []}
    diags = []
    for line in run.stderr.splitlines():
        if not line.startswith("{"):
            continue
        try:
            d = json.loads(line)
        except ValueError:
            continue
        if d.get("$message_type") != "diagnostic" or d.get("level") != "error":
            continue
        if d.get("message", "").startswith("aborting due to"):
            continue
        spans = [(s["line_start"], s["column_start"], s["line_end"], s["column_end"])
                 for s in d.get("spans", []) if s.get("is_primary")]
        children = [c.get("message", "") for c in d.get("children", [])]
        diags.append({"message": d.get("message", ""), "spans": spans, "children": children,
                      "code": (d.get("code") or {}).get("code")})
    return {"code": run.returncode, "stderr": run.stderr, "diags": diags}


def crashed(run):
    if run["code"] == "timeout":
        return "timeout"
    # The JSON lines quote the source, which may say anything: an ICE is exit status 101, a
    # diagnostic that says so, or rustc's plain-text panic report.
    ice = any(d["message"].startswith("internal compiler error") for d in run["diags"]) or any(
        "internal compiler error" in line for line in run["stderr"].splitlines()
        if not line.startswith("{"))
    if run["code"] not in (0, 1) or ice:
        tail = run["stderr"].strip().splitlines()[-5:]
        return "exit status %s: %s" % (run["code"], " | ".join(tail))
    return None


def parses(path, edition, cwd):
    run = rustc(["--edition", edition, "--crate-type=lib", "--crate-name=sweep",
                 "--error-format=json", "-Zparse-crate-root-only", str(path)], cwd)
    return run["code"] == 0 and not run["diags"]


def compile_with(path, edition, out_dir, proc_macro, deps, probe_log=None):
    env = {"QM_PROBE_LOG": str(probe_log)} if probe_log else None
    return rustc(["--edition", edition, "--crate-type=lib", "--crate-name=sweep",
                  "--error-format=json", "--cap-lints=allow", "--emit=metadata",
                  "--out-dir", str(out_dir), "--extern", "quillmark=%s" % proc_macro,
                  "-L", "dependency=%s" % deps, str(path)], out_dir, env)


# --- classification --------------------------------------------------------------------------

# What the derive itself reports (a compile error or a panic) on a definition.
DERIVE_REPORTS = {"multi-line docs", "undocumented variants", "union", "doc attribute not a string",
                  "#[quillmark] not a string", "prefix without enum doc"}

FORMAT_MESSAGES = (
    "invalid format string", "invalid reference to positional argument",
    "there is no argument named", "positional argument in format string",
    "positional arguments in format string", "unknown format trait", "argument never used",
    "multiple unused formatting arguments", "named argument never used",
    "format argument must be a string literal",
)
# `{name}` in a message where no field has that name: `write!` captures `name` from the scope.
FORMAT_UNKNOWN_NAME = "cannot find value `"


def same(a, b):
    return a["message"] == b["message"] and a["spans"] == b["spans"]


def classify(d, probe_diags):
    """The kind of one diagnostic that only the run with the derive has."""
    m = d["message"]
    child = " ".join(d["children"])
    if "proc-macro derive panicked" in m:
        if MULTI_LINE in child:
            return "multi-line docs"
        if OVERRIDE_NOT_STRING in child:
            return "#[quillmark] not a string"
        if MISSING_ENUM_DOC in child:
            return "prefix without enum doc"
        if "message: " + NOT_IMPLEMENTED in child or child.strip() == NOT_IMPLEMENTED:
            return "doc attribute not a string"
        return "BUG: panic"
    if (m.startswith("expected ") or m.startswith("unexpected ")) and ", found" not in m:
        return "BUG: parse error"
    if m.startswith("proc-macro derive produced unparsable tokens"):
        return "BUG: unparsable output"
    if d["code"] is None and m.startswith("path separator must be a double colon") or re.match(
            r"expected .*, found |unexpected token|unexpected closing delimiter|"
            r"unknown start of token|mismatched closing delimiter", m) and d["code"] is None:
        # rustc's parser on the generated code: glued or missing tokens.
        return "BUG: generated code does not parse"
    if m in ("Missing doc comments", "missing doc comment"):
        return "undocumented variants"
    if m == "Unions are not supported":
        return "union"
    if any(f in m for f in FORMAT_MESSAGES) or m.startswith(FORMAT_UNKNOWN_NAME):
        return "format string"
    if d["code"] == "E0277" and re.search(
            r"doesn't implement `[\w:]*(Display|Debug|LowerHex|UpperHex|Octal|Binary|"
            r"LowerExp|UpperExp|Pointer)`|fmt::(Display|Debug)`? is not satisfied|"
            r"`(Display|Debug)` is not satisfied", m + child):
        return "field without Display/Debug"
    if d["code"] == "E0119" or "conflicting implementations of trait" in m:
        return "Display implemented already"
    if d["code"] == "E0793" or m.startswith("reference to field of packed struct"):
        # `let Self { a } = self` borrows the fields of a `#[repr(packed)]` struct.
        return "packed struct field borrowed"
    if "cannot shadow" in m:
        # `let Self { w } = self` where `w` names a tuple struct or a constant in scope.
        return "field binding shadows an item"
    if d["code"] == "E0072" or "reached the recursion limit finding the struct tail" in m:
        # A type that contains itself: the generated impl asks rustc about its size again.
        return "recursive type"
    if any(same(d, p) for p in probe_diags):
        return "copy of a rustc error"
    if any(d["message"] == p["message"] for p in probe_diags):
        return "rustc error repeated"
    return "other"


def derive_only(probe_diags, real_diags):
    baseline = list(probe_diags)
    found = []
    for d in real_diags:
        k = next((k for k, b in enumerate(baseline) if same(b, d)), None)
        if k is not None:
            baseline.pop(k)
        else:
            found.append(d)
    return found


def line_col_to_offset(text):
    """Function from a rustc (line, column) (1-based, characters) to an offset in text."""
    starts = [0]
    for m in re.finditer("\n", text):
        starts.append(m.end())

    def at(line, col):
        if line - 1 >= len(starts):
            return len(text)
        return starts[line - 1] + col - 1
    return at


# --- one file --------------------------------------------------------------------------------


def one_line(text, limit=300):
    text = " ".join(text.split())
    return text if len(text) <= limit else text[:limit] + " ..."


def check_file(job):
    path, crate, crate_edition, env = job
    result = {"path": str(path), "crate": crate, "parsed": False, "defs": [], "error": None}
    try:
        src = path.read_text(encoding="utf-8")
    except (UnicodeDecodeError, OSError) as e:
        result["error"] = "unreadable: %s" % e
        return result
    if len(src) > env["max_bytes"]:
        result["error"] = "skipped: larger than --max-bytes"
        return result
    work = Path(tempfile.mkdtemp(prefix="f-", dir=env["scratch"]))
    try:
        return check_source(path, src, crate_edition, env, work, result)
    finally:
        if not env["keep"]:
            shutil.rmtree(work, ignore_errors=True)


def check_source(path, src, crate_edition, env, work, result):
    copy = work / "orig.rs"
    copy.write_text(src, encoding="utf-8")
    editions = [crate_edition] + [e for e in EDITIONS if e != crate_edition]
    edition = next((e for e in editions if parses(copy, e, work)), None)
    if edition is None:
        return result
    result["parsed"] = True
    result["edition"] = edition
    try:
        toks = lex(src)
    except ValueError as e:
        result["error"] = "tokenizer: %s" % e
        return result
    defs = find_definitions(src, toks)
    if not defs:
        return result
    line_of = lambda off: src.count("\n", 0, off) + 1
    for d in defs:
        d["line"] = line_of(toks[d["kw"]].start)
        d["name_line"] = line_of(toks[d["kw"] + 1].start)
        d["text"] = one_line(src[toks[d["attrs"]].start:toks[d["end"]].end])
        d["outcomes"] = {}
    modes = [m for m in env["modes"] if m != "isolated"]
    if "isolated" in env["modes"] and not modes:
        modes = ["synthetic"]  # to learn which definitions the file itself lets the derive see
    for mode in modes:
        run_mode(mode, src, toks, defs, edition, env, work, result)
    if "isolated" in env["modes"]:
        run_isolated(src, toks, defs, edition, env, work, result)
    for d in defs:
        result["defs"].append({k: d[k] for k in ("name", "line", "kind", "text", "outcomes")})
    return result


def run_isolated(src, toks, defs, edition, env, work, result):
    """The definitions that no run reached (behind a `cfg`, in a `#[test]` function, under an
    attribute macro that does not resolve out of the crate), each copied without its outer
    attributes into a module of its own in a new file and compiled with a message, as in
    synthetic mode."""
    missed = [d for d in defs if not any(o["reached"] for o in d["outcomes"].values())]
    if not missed:
        return
    # A module each: tests and functions often define the same names.
    text = "".join("mod qm_isolated_%d { %s }\n" % (k, src[toks[d["vis"]].start:toks[d["end"]].end])
                   for k, d in enumerate(missed))
    try:
        iso_toks = lex(text)
    except ValueError as e:
        result.setdefault("script_errors", []).append("isolated: tokenizer: %s" % e)
        return
    iso = find_definitions(text, iso_toks)
    if [d["name"] for d in iso] != [d["name"] for d in missed]:
        result.setdefault("script_errors", []).append("isolated: definitions not found again")
        return
    for d in iso:
        d["name_line"] = text.count("\n", 0, iso_toks[d["kw"] + 1].start) + 1
        d["outcomes"] = {}
    run_mode("synthetic", text, iso_toks, iso, edition, env, work, result, tag="isolated")
    for d, copy in zip(missed, iso):
        o = copy["outcomes"]["synthetic"]
        # Messages carry the isolated file's line:column; say where the definition came from.
        o["messages"] = [m + " [isolated copy]" for m in o["messages"]]
        d["outcomes"]["isolated"] = o


def run_mode(mode, src, toks, defs, edition, env, work, result, tag=None):
    new, ranges = build_source(src, toks, defs, mode, edition)
    tag = tag or mode
    derived = work / ("%s.rs" % tag)
    derived.write_text(new, encoding="utf-8")
    if not parses(derived, edition, work):
        result.setdefault("script_errors", []).append("%s: the derived file does not parse" % tag)
        return
    probe_dir = work / (tag + "-probe")
    real_dir = work / (tag + "-real")
    probe_dir.mkdir()
    real_dir.mkdir()
    log = probe_dir / "probe.log"
    probe = compile_with(derived, edition, probe_dir, env["probe"], env["deps"], log)
    real = compile_with(derived, edition, real_dir, env["proc_macro"], env["deps"])
    seen = set()
    if log.exists():
        for line in log.read_text().splitlines():
            parts = line.split("\t")
            if len(parts) == 3:
                seen.add((parts[0], int(parts[1])))
                seen_docs = int(parts[2])
                for d in defs:
                    if d["name"] == parts[0] and d["name_line"] == int(parts[1]):
                        d.setdefault("docs", {})[mode] = seen_docs
    offset = line_col_to_offset(new)

    def owner(diag):
        if not diag["spans"]:
            return None
        line, col = diag["spans"][0][0], diag["spans"][0][1]
        at = offset(line, col)
        best = None
        for k, (s, e) in enumerate(ranges):
            if s <= at < e and (best is None or e - s < ranges[best][1] - ranges[best][0]):
                best = k
        return best

    per_def = {k: [] for k in range(len(defs))}
    unowned = []
    probe_crash = crashed(probe)
    real_crash = crashed(real)
    if probe_crash:
        result.setdefault("script_errors", []).append("%s: probe run: %s" % (tag, probe_crash))
    if real_crash and not probe_crash:
        # One rustc run for the whole file: every definition the probe reached shares it.
        for k in range(len(defs)):
            per_def[k].append(("BUG: crash", real_crash))
    else:
        for diag in derive_only(probe["diags"], real["diags"]):
            kind = classify(diag, probe["diags"])
            text = diag["message"]
            if diag["children"]:
                text += " [" + " | ".join(c for c in diag["children"] if c)[:300] + "]"
            if diag["spans"]:
                text += " (%d:%d)" % diag["spans"][0][:2]
            k = owner(diag)
            if k is None:
                unowned.append((kind, text))
            else:
                per_def[k].append((kind, text))
    for k, d in enumerate(defs):
        reached = (d["name"], d["name_line"]) in seen
        found = per_def[k]
        if not reached and not found:
            d["outcomes"][mode] = {"reached": False, "kinds": [], "messages": []}
            continue
        kinds = sorted({kind for kind, _ in found})
        if not kinds:
            if d["kind"] == "struct" and d.get("docs", {}).get(mode, 1) == 0:
                kinds = ["no message (empty impl)"]
            else:
                kinds = ["impl compiled"]
        d["outcomes"][mode] = {"reached": True, "kinds": kinds,
                               "messages": ["%s: %s" % kt for kt in found]}
    # An error far from every definition that only the derive's run has: rustc recovers from
    # errors differently once a derive reported one (a glob import of an enum the derive
    # rejected, say), or it is the conflicting `Display` impl the file writes itself.
    reported = any(k in DERIVE_REPORTS for d in defs
                   for k in d["outcomes"].get(mode, {}).get("kinds", []))
    for kind, text in unowned:
        if kind == "other" and reported:
            kind = "follow-on of a derive error"
        result.setdefault("unowned", []).append({"mode": tag, "kind": kind, "text": text})


# --- setup -----------------------------------------------------------------------------------


def build_proc_macro(target):
    env = dict(os.environ, CARGO_TARGET_DIR=str(target))
    subprocess.run(["cargo", "build", "-q"], cwd=ROOT, env=env, check=True)
    deps = target / "debug" / "deps"
    libs = sorted(deps.glob("libquillmark-*.so"), key=lambda p: p.stat().st_mtime)
    if not libs:
        sys.exit("no libquillmark-*.so in %s" % deps)
    return libs[-1], deps


def build_probe(scratch):
    d = scratch / "probe"
    d.mkdir(parents=True, exist_ok=True)
    (d / "probe.rs").write_text(PROBE_SOURCE)
    subprocess.run([RUSTC, "--edition", "2021", "--crate-type", "proc-macro", "--crate-name",
                    "probe", "--out-dir", str(d), str(d / "probe.rs")], check=True)
    return d / "libprobe.so"


def crate_edition(crate_dir):
    try:
        text = (crate_dir / "Cargo.toml").read_text(encoding="utf-8", errors="replace")
    except OSError:
        return "2015"
    pkg = re.search(r"^\[package\](.*?)(?=^\[|\Z)", text, re.S | re.M)
    m = re.search(r'^\s*edition\s*=\s*"(\d{4})"', pkg.group(1) if pkg else text, re.M)
    return m.group(1) if m else "2015"


def rs_files(crate_dir):
    out = []
    for dirpath, dirnames, filenames in os.walk(crate_dir):
        dirnames[:] = sorted(d for d in dirnames if d not in ("target", ".git"))
        out += [Path(dirpath) / f for f in sorted(filenames) if f.endswith(".rs")]
    return out


# --- main ------------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--packages", type=int, default=0,
                    help="fetch N librust-*-dev packages spread over the sorted list")
    ap.add_argument("--package-list", type=Path,
                    help="fetch the packages named in this file (one a line)")
    ap.add_argument("--install", action="store_true",
                    help="apt-get install the packages (as root, with their dependencies) and "
                    "sweep the crates under %s; without it they are only downloaded and "
                    "unpacked under the scratch directory, with no root and no change to the "
                    "system" % REGISTRY)
    ap.add_argument("--registry", type=Path,
                    help="sweep the crates in this directory (default: the fetched ones)")
    ap.add_argument("--all-installed", action="store_true",
                    help="sweep every crate in the registry, not only the fetched packages")
    ap.add_argument("--crates", type=int, default=0, help="sweep only the first N crates")
    ap.add_argument("--files", type=Path, nargs="*",
                    help="sweep these .rs files only (crate edition read from the nearest "
                    "Cargo.toml)")
    ap.add_argument("--rerun", type=Path,
                    help="sweep again the files that had a bug in this results file")
    ap.add_argument("--modes", default=",".join(MODES),
                    help="own: the definitions' own docs; first-line: their first doc line "
                    "(#[ignore_extra_doc_attributes]); synthetic: a one-line doc on every "
                    "definition and variant (default: these three); isolated: besides, each "
                    "definition that none of them reached, alone in a file, without its outer "
                    "attributes, with a message")
    ap.add_argument("-j", "--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 2),
                    help="files compiled at once (default: cores less two)")
    ap.add_argument("--max-bytes", type=int, default=1 << 20,
                    help="skip larger files (default: 1 MiB)")
    ap.add_argument("--scratch", type=Path, default=ROOT / "target" / "sweep",
                    help="packages, derived files, results (default: target/sweep)")
    ap.add_argument("--results", type=Path, help="JSON lines, one per file (default: "
                    "SCRATCH/results.jsonl, SCRATCH/rerun.jsonl with --rerun)")
    ap.add_argument("--proc-macro", type=Path,
                    help="use this built derive (a libquillmark-*.so) instead of cargo build")
    ap.add_argument("--keep", action="store_true", help="keep each file's scratch directory")
    ap.add_argument("--list-other", type=int, default=60,
                    help="how many 'other' outcomes to print")
    args = ap.parse_args()

    started = time.time()
    scratch = args.scratch.resolve()
    scratch.mkdir(parents=True, exist_ok=True)
    # A rerun keeps the results it reruns.
    results_path = args.results or scratch / ("rerun.jsonl" if args.rerun else "results.jsonl")

    packages = []
    if args.package_list:
        packages = [l.strip() for l in args.package_list.read_text().splitlines()
                    if l.strip() and not l.startswith("#")]
    elif args.packages:
        packages = pick_packages(args.packages)
    fetched_failed = []
    registry = args.registry
    if packages:
        with open(scratch / "apt.log", "a") as log:
            if args.install:
                done, fetched_failed = install(packages, log)
                registry = registry or REGISTRY
            else:
                done, fetched_failed = extract(packages, scratch / "packages", log)
                registry = registry or scratch / "packages" / "root" / REGISTRY.relative_to("/")
        print("packages: %d %s, %d failed%s" % (
            len(done), "installed" if args.install else "fetched", len(fetched_failed),
            (" (" + " ".join(fetched_failed[:20]) + ")") if fetched_failed else ""), flush=True)
    registry = registry or REGISTRY

    jobs_files = []
    if args.files or args.rerun:
        files = list(args.files or [])
        if args.rerun:
            for line in args.rerun.read_text().splitlines():
                r = json.loads(line)
                if any(k.startswith("BUG") for d in r["defs"]
                       for o in d["outcomes"].values() for k in o["kinds"]) or any(
                           u["kind"].startswith("BUG") for u in r.get("unowned", [])):
                    files.append(Path(r["path"]))
        for f in files:
            f = f.resolve()
            cdir = next((p for p in f.parents if (p / "Cargo.toml").exists()), f.parent)
            jobs_files.append((f, cdir.name, crate_edition(cdir)))
        crates = sorted({c for _, c, _ in jobs_files})
    else:
        only = None
        if packages and args.install and not args.all_installed:
            only = installed_crate_dirs(done)
        dirs = crate_dirs(registry, only)
        if args.crates:
            dirs = dirs[:args.crates]
        crates = [d.name for d in dirs]
        for d in dirs:
            ed = crate_edition(d)
            jobs_files += [(f, d.name, ed) for f in rs_files(d)]
    if not jobs_files:
        sys.exit("no .rs files to sweep (fetch packages with --packages N, or see --help)")

    target = Path(os.environ.get("CARGO_TARGET_DIR", ROOT / "target" / "sweep-build"))
    if args.proc_macro:
        proc_macro, deps = args.proc_macro.resolve(), target / "debug" / "deps"
    else:
        proc_macro, deps = build_proc_macro(target)
    # A copy, so that a rebuild while the sweep runs (cargo replaces the file) changes nothing.
    snapshot = scratch / "derive" / proc_macro.name
    snapshot.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy2(proc_macro, snapshot)
    proc_macro = snapshot
    env = {"probe": build_probe(scratch), "proc_macro": proc_macro, "deps": deps,
           "scratch": str(scratch / "work"), "keep": args.keep, "max_bytes": args.max_bytes,
           "modes": args.modes.split(",")}
    os.makedirs(env["scratch"], exist_ok=True)
    print("sweeping %d files of %d crates with %s, -j %d" % (
        len(jobs_files), len(crates), proc_macro, args.jobs), flush=True)

    results = []
    with open(results_path, "w") as out, multiprocessing.Pool(args.jobs) as pool:
        jobs = [(f, c, e, env) for f, c, e in jobs_files]
        for n, r in enumerate(pool.imap_unordered(check_file, jobs, chunksize=1), 1):
            results.append(r)
            out.write(json.dumps(r) + "\n")
            for d in r["defs"]:
                for mode, o in d["outcomes"].items():
                    if any(k.startswith("BUG") for k in o["kinds"]):
                        print("BUG %s:%d (%s) %s\n    %s" % (
                            r["path"], d["line"], mode, "; ".join(o["messages"])[:500],
                            d["text"]), flush=True)
            for u in r.get("unowned", []):
                if u["kind"].startswith("BUG"):
                    print("BUG %s (%s, outside every definition) %s" % (
                        r["path"], u["mode"], u["text"][:500]), flush=True)
            if n % 500 == 0:
                print("... %d/%d files, %.0f s" % (n, len(jobs), time.time() - started),
                      flush=True)
    seen = {m for r in results for d in r["defs"] for m in d["outcomes"]}
    modes = [m for m in list(MODES) + ["isolated"] if m in seen]
    summary(results, crates, modes, time.time() - started, args, results_path)


def short(path):
    """A crate's file from its crate directory on: `syn-1.0.107/src/lib.rs`."""
    return path.split("/cargo/registry/", 1)[-1]


def summary(results, crates, modes, elapsed, args, results_path):
    parsed = [r for r in results if r["parsed"]]
    print("\n== summary ==")
    print("crates: %d   files: %d   parsed by rustc: %d   with definitions: %d" % (
        len(crates), len(results), len(parsed), sum(1 for r in parsed if r["defs"])))
    editions = {}
    for r in parsed:
        editions[r["edition"]] = editions.get(r["edition"], 0) + 1
    print("editions (first that parses): " +
          ", ".join("%s: %d" % kv for kv in sorted(editions.items())))
    skipped = [r for r in results if r["error"]]
    if skipped:
        print("files not swept: %d (%s)" % (len(skipped), "; ".join(sorted(
            {r["error"].split(":")[0] for r in skipped}))))
        for r in skipped:
            if r["error"].startswith("tokenizer"):
                print("  %s: %s" % (r["path"], r["error"]))
    defs = [(r, d) for r in parsed for d in r["defs"]]
    print("definitions found: %d (struct %d, enum %d, union %d)" % (
        len(defs), *[sum(1 for _, d in defs if d["kind"] == k)
                     for k in ("struct", "enum", "union")]))
    bugs = []
    for mode in modes:
        reached = [(r, d) for r, d in defs if d["outcomes"].get(mode, {}).get("reached")]
        kinds = {}
        for r, d in reached:
            for k in d["outcomes"][mode]["kinds"]:
                kinds[k] = kinds.get(k, 0) + 1
                if k.startswith("BUG"):
                    bugs.append((mode, r, d))
        if mode == "isolated":
            print("\n[isolated] definitions no other run reached, compiled alone: %d" %
                  len(reached))
        else:
            print("\n[%s docs] definitions reached by the derive: %d" % (mode, len(reached)))
        for k, v in sorted(kinds.items(), key=lambda kv: (-kv[1], kv[0])):
            print("  %-32s %d" % (k, v))
        others = [(r, d, sorted({m[len("other: "):] for m in d["outcomes"][mode]["messages"]
                                 if m.startswith("other: ")}))
                  for r, d in reached if "other" in d["outcomes"][mode]["kinds"]]
        if others:
            print("  'other' (first %d of %d definitions):" % (
                min(args.list_other, len(others)), len(others)))
            for r, d, ms in others[:args.list_other]:
                print("    %s:%d: %s\n        %s" % (short(r["path"]), d["line"],
                                                   " || ".join(ms)[:300], d["text"][:200]))
        unowned = [(r, u) for r in results for u in r.get("unowned", []) if u["mode"] == mode]
        if unowned:
            counts = {}
            for _, u in unowned:
                counts[u["kind"]] = counts.get(u["kind"], 0) + 1
            print("  derive-only errors outside every definition: %d (%s)" % (len(unowned), ", ".join(
                "%s: %d" % kv for kv in sorted(counts.items(), key=lambda kv: -kv[1]))))
            shown = set()
            for r, u in unowned:
                if u["kind"] not in ("other",) and not u["kind"].startswith("BUG"):
                    continue
                if (r["path"], u["kind"]) in shown:
                    continue
                shown.add((r["path"], u["kind"]))
                print("    %s: %s: %s" % (short(r["path"]), u["kind"], u["text"][:300]))
                if u["kind"].startswith("BUG"):
                    bugs.append((mode, r, {"line": 0, "text": "(outside every definition)",
                                           "outcomes": {mode: {"messages": [u["text"]]}}}))
    script = [(r["path"], e) for r in results for e in r.get("script_errors", [])]
    if script:
        print("\nscript problems: %d" % len(script))
        for p, e in script[:30]:
            print("  %s: %s" % (short(p), e[:300]))
    print("\nBUGS: %d" % len(bugs))
    for mode, r, d in bugs:
        print("  %s:%d (%s docs): %s\n      %s" % (
            short(r["path"]), d["line"], mode,
            "; ".join(d["outcomes"][mode]["messages"])[:400], d["text"]))
    print("\nresults: %s\ntime: %.0f s (%.1f min), -j %d" % (results_path, elapsed, elapsed / 60,
                                                           args.jobs))


if __name__ == "__main__":
    main()
