#!/usr/bin/env python3
"""The derive's complete output at two revisions, compared on a large set of inputs.

A change that only makes the core or the bridge cheaper to compile must leave every output
token, its span, spacing and delimiters, every panic text and every diagnostic as they were.
This script proves it (or shows where not) for this checkout against REV:

- through rustc: the derive of each tree built as a recording proc-macro
  (testing/ra_server/dump.rs: the tree's own bridge, core and build script; the recorder is
  this checkout's for both), every input crate compiled against it (`--emit=metadata`, JSON
  diagnostics). Compared: every call's input and output records (tokens, spans as syntax
  context and byte range, spacing, delimiters) or its panic text, and rustc's diagnostics
  (the derive's errors and the warnings it asks for);
- through the core alone: bench/scale_probe.cc linked against each tree's core, `dump` of
  every top-level item of each file (all output record fields, or the panic text). It takes
  token streams rustc would never hand a derive, so it also gets random mutations.

Inputs: every struct, enum and union of the Rust files under /usr/share/cargo/registry
(Debian's librust-*-dev packages; found as testing/sweep/sweep.py finds them) with the derive
added in several forms (the definition's own docs, a plain message, docs and
`#[quillmark("...")]` overrides with placeholders of its fields and format specs, enum
prefixes, mistaken placeholders); tests/ui, tests/data/corpus*, the definitions of
tests/support/generator.rs and format_mistakes.rs; fuzz/corpus and mutations of it and of
the registry's definitions.

Python 3 standard library only. Usage: testing/diffcheck/diffcheck.py [--rev REV] [--help]
Exit status 1 when any output differs; the differences go to WORK/report.txt.
"""

import argparse
import glob
import hashlib
import json
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "testing", "sweep"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "testing", "ra_server"))
import check  # noqa: E402
import protocol  # noqa: E402
import sweep  # noqa: E402

REGISTRY = "/usr/share/cargo/registry"
TOOLCHAIN = "nightly"


def log(*args):
    print(f"[{time.strftime('%H:%M:%S')}]", *args, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# The two builds.

def build_dump(tree, work):
    """The recording derive on `tree`'s bridge, core and build script."""
    dump_dir = os.path.join(work, "qm_dump")
    os.makedirs(dump_dir, exist_ok=True)
    script = re.search(r'^build = "([^"]+)"', open(os.path.join(tree, "Cargo.toml")).read(),
                       re.M)
    with open(os.path.join(dump_dir, "Cargo.toml"), "w") as f:
        f.write(check.DUMP_MANIFEST.format(build=script.group(1)))
    check.symlink(os.path.join(ROOT, "testing", "ra_server", "dump.rs"),
                  os.path.join(dump_dir, "dump.rs"))
    for name in (script.group(1).split("/")[0], "src"):
        check.symlink(os.path.join(tree, name), os.path.join(dump_dir, name))
    return check.cargo_dylib(TOOLCHAIN, dump_dir, os.path.join(work, "target"), "qm_dump")


def build_macro(tree, work):
    """`tree`'s proc-macro itself, for rust-analyzer's proc-macro server."""
    return check.cargo_dylib(TOOLCHAIN, tree, os.path.join(work, "target"), "quillmark")


# The core alone is also built for the tree under test as a release build and by the other
# compiler compile it: none may change what it writes.
PROBE_VARIANTS = {"g++ -O2": ("g++", ["-O2"]), "clang++ -O2": ("clang++", ["-O2"])}


def build_probe(tree, work, variant=None):
    """bench/scale_probe.cc (this checkout's) against `tree`'s core: as the build script
    compiles it for a proc-macro, or as PROBE_VARIANTS[variant]."""
    import scale  # noqa: E402
    if variant is None:
        return scale.build_probe(tree, os.path.join(work, "probe"))
    cxx, flags = PROBE_VARIANTS[variant]
    return scale.build_probe(tree, os.path.join(work, "probe " + variant), flags, cxx)


def old_tree(rev, work):
    """A detached worktree of REV under `work` (made once, moved to REV when it is not)."""
    path = os.path.join(work, "tree")
    want = git(["rev-parse", rev + "^{commit}"])
    if os.path.isdir(path):
        if git(["rev-parse", "HEAD"], cwd=path) != want:
            git(["checkout", "-q", "--detach", want], cwd=path)
    else:
        git(["worktree", "add", "-q", "--detach", path, want])
    return path


def git(args, cwd=ROOT):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout.strip()


# ---------------------------------------------------------------------------------------------
# Inputs through rustc: (name, source, edition, flags).

DERIVE = "#[derive(quillmark::Display)] "


def fields_of(toks, d):
    """('named', [names]) or ('tuple', count) or ('unit', 0) of a struct or union, from its
    body group; None when the body is not found."""
    i, angles = d["kw"] + 2, 0
    while i <= d["end"]:
        t = toks[i]
        if t.kind == "punct" and t.text == "<":
            angles += 1
        elif t.kind == "punct" and t.text == ">" and not (toks[i - 1].text == "-"
                                                          and toks[i - 1].joint):
            angles = max(0, angles - 1)
        elif t.kind == "open" and angles == 0 and t.text in "{(":
            return t.text, body_fields(toks, i)
        elif t.kind == "ident" and t.text == "where":
            angles = 0
            while i <= d["end"] and not (toks[i].kind == "open" and toks[i].text == "{"):
                i = sweep.nxt(toks, i)
            continue
        i = sweep.nxt(toks, i)
    return "unit", []


def body_fields(toks, open_):
    """The fields' names (brace body) or indices (paren body) of the group at `open_`."""
    close = toks[open_].close
    names, i, start = [], open_ + 1, True
    count = 0
    while i < close:
        t = toks[i]
        if start:
            while i < close and (toks[i].kind == "doc" or toks[i].text == "#"):
                i = sweep.nxt(toks, i + 1) if toks[i].text == "#" else i + 1
            if i < close and toks[i].text == "pub":
                i += 1
                if i < close and toks[i].text == "(":
                    i = sweep.nxt(toks, i)
            if i < close:
                count += 1
                if (toks[i].kind == "ident" and i + 1 < close and toks[i + 1].text == ":"
                        and not toks[i + 1].joint):
                    names.append(toks[i].text)
            start = False
            continue
        if t.kind == "punct" and t.text == ",":
            start = True
        i = sweep.nxt(toks, i)
    if toks[open_].text == "(":
        return [str(k) for k in range(count)]
    return [n[2:] if n.startswith("r#") else n for n in names]


def placeholders(names, rng, mistaken=False):
    """A message with placeholders of `names` (field names or indices) in several specs."""
    specs = ["", ":?", ":#?", ":>8", ":<+5", ":^7", ":.2", ":08.3", ":x", ":#b", ":e", ":*^9",
             ":width$", ":1$", ":8.1$", ":>4.0$", ":1$.1$", ":w$.0$", ":0$", ":.*"]
    parts = ["m"]
    for name in names[:3]:
        parts.append("{" + name + rng.choice(specs) + "}")
    if rng.random() < 0.3:
        parts.append("{{lit}}")
    if mistaken:
        parts.append(rng.choice(["{nope}", "{0:q}", "{", "}", "{:?}", "{9}", "{self}",
                                 "{r#type}", "{x.y}", "{0:?x}", "{ 0 }", "{_}"]))
    return " ".join(parts).replace("\\", "\\\\").replace('"', '\\"')


FORMS = ["own", "synthetic", "doc", "override", "prefix", "mistake"]


def attrs_for(form, kind, names, rng):
    """What goes before a definition (and each enum variant) in `form`: (head, variant)."""
    if form == "own":
        return DERIVE, None
    if form == "synthetic":
        return sweep.MODES["synthetic"], sweep.VARIANT_DOC
    message = placeholders(names, rng, form == "mistake")
    variant_msg = placeholders(["0", "1"], rng, form == "mistake")
    if form == "doc":
        head = f"{DERIVE}#[ignore_extra_doc_attributes]\n/// {message}\n"
        return head, f"\n/// v {variant_msg}\n" if kind == "enum" else None
    if form == "override":
        return (f'{DERIVE}#[quillmark("{message}")] ',
                f'#[quillmark("v {variant_msg}")] ' if kind == "enum" else None)
    if form == "prefix":
        if kind == "enum":
            return (f"{DERIVE}#[prefix_enum_doc_attributes] #[doc = \"pre {{}}\"] ",
                    f'#[doc = "v {variant_msg}"] ')
        return f'{DERIVE}#[doc = "{message}"] #[quillmark("o {message}")] ', None
    # mistake
    return (f'{DERIVE}#[quillmark("{message}")] ' if rng.random() < 0.5 else
            f"{DERIVE}\n/// {message}\n",
            f'#[doc = "v {variant_msg}"] ' if kind == "enum" else None)


def with_forms(src, toks, defs, form, edition, rng):
    """`src` with the derive on every definition in `form`."""
    inserts = []
    if edition == "2015" and not re.search(r"#!\[no_std\]", src):
        at = sweep.inner_prelude_end(toks)
        inserts.append((at, "extern crate core; ") if at is not None else
                       (len(src), "\nextern crate core;\n"))
    for d in defs:
        names = fields_of(toks, d)[1] if d["kind"] != "enum" else []
        head, variant = attrs_for(form, d["kind"], names, rng)
        inserts.append((toks[d["attrs"]].start, head))
        if variant is not None:
            for at in sweep.variant_starts(toks, d):
                inserts.append((at, variant))
    inserts.sort(key=lambda x: x[0])
    out, last = [], 0
    for at, text in inserts:
        out.append(src[last:at])
        out.append(text)
        last = at
    out.append(src[last:])
    return "".join(out)


def registry_files(registries, limit):
    """(crate dir, .rs path, edition) of the registries (a crate in several once), every
    crate's files in order."""
    out, seen = [], set()
    for registry in registries:
        for crate in sorted(os.listdir(registry)) if os.path.isdir(registry) else []:
            d = Path(registry, crate)
            if crate in seen or not d.is_dir():
                continue
            seen.add(crate)
            edition = sweep.crate_edition(d)
            out += [(crate, str(path), edition) for path in sweep.rs_files(d)]
    return out[:limit] if limit else out


def registry_inputs(registry, limit, forms, seed):
    """Registry files with definitions, one crate per file and form (rotated: each file gets
    `forms` of the forms, every form on some files)."""
    inputs, definitions = [], []
    rng = random.Random(seed)
    n = 0
    for crate, path, edition in registry_files(registry.split(os.pathsep), limit):
        try:
            src = open(path, encoding="utf-8").read()
            toks = sweep.lex(src)
        except (ValueError, UnicodeDecodeError, OSError):
            continue
        defs = sweep.find_definitions(src, toks)
        if not defs:
            continue
        for d in defs:
            definitions.append(src[toks[d["attrs"]].start:toks[d["end"]].end])
        for k in range(forms):
            form = FORMS[(n + k) % len(FORMS)]
            text = with_forms(src, toks, defs, form, edition, rng)
            name = f"registry/{path.split('/cargo/registry/', 1)[-1]}#{form}"
            inputs.append((name, None, text, edition, []))
        n += 1
    return inputs, definitions


def fixture_inputs():
    """testing/ra_server/check.py's sources (ui fixtures in each of their editions, the
    README's examples, deep nests, escapes), tests/data's corpora, the fuzz corpus."""
    out = []
    for name, path, text, edition, flags in (check.fixture_sources() + check.readme_sources()
                                             + check.deep_sources() + check.escape_sources()):
        m = re.search(r"^//\s*editions:\s*(.*)$", text, re.M)
        for edition in m.group(1).split() if m else [edition]:
            out.append((f"{name}@{edition}", path, text, edition, flags))
    for sub in ("corpus", "corpus_macros"):
        for path in sorted(glob.glob(os.path.join(ROOT, "tests", "data", sub, "*.rs"))):
            text = open(path).read()
            for edition in ("2015", "2024"):
                out.append((f"data/{sub}/{os.path.basename(path)}@{edition}", path, text, edition,
                            []))
    for path in sorted(glob.glob(os.path.join(ROOT, "fuzz", "corpus", "*.rs"))):
        text = open(path).read()
        if "derive" not in text:
            text = "#[derive(quillmark::Display)]\n" + text
        out.append((f"fuzz/{os.path.basename(path)}", None, text, "2021", []))
    return out


GENERATOR_MAIN = r"""
#[path = "{root}/tests/support/generator.rs"]
#[allow(dead_code)]
mod generator;
#[path = "{root}/tests/support/format_mistakes.rs"]
#[allow(dead_code)]
mod format_mistakes;

fn main() {
    let dir = std::env::args().nth(1).unwrap();
    let mut g = generator::Generator::new(0x5EED_5EED);
    for k in 0..40 {
        let mut text = String::from(generator::HEAD);
        for n in 0..40 {
            text += "#[derive(quillmark::Display)] #[doc = \"m {0:?}\"]\n";
            text += &g.definition(&format!("G{k}x{n}"));
            text += "\n";
        }
        text += generator::TAIL;
        std::fs::write(format!("{dir}/gen{k}.rs"), text).unwrap();
    }
    let mut n = 0;
    for &form in format_mistakes::FORMS {
        for &wrap in format_mistakes::WRAPS {
            let krate = format_mistakes::crate_of(form, wrap);
            std::fs::write(format!("{dir}/mistakes{n}.rs"), krate.source).unwrap();
            n += 1;
        }
    }
}
"""


def generated_inputs(work):
    """tests/support's generator and format mistakes, written by a small program."""
    d = os.path.join(work, "generated")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    main = os.path.join(d, "main.rs")
    with open(main, "w") as f:
        f.write(GENERATOR_MAIN.replace("{root}", ROOT))
    run = subprocess.run(["rustc", "--edition", "2021", "-O", "-A", "warnings", "-o",
                          os.path.join(d, "gen"), main], capture_output=True, text=True)
    if run.returncode != 0:
        log("the generator does not build (left out):", run.stderr[-2000:])
        return []
    subprocess.run([os.path.join(d, "gen"), d], check=True)
    out = []
    for path in sorted(glob.glob(os.path.join(d, "*.rs"))):
        if os.path.basename(path) == "main.rs":
            continue
        text = open(path).read()
        for edition in ("2015", "2024") if "mistakes" in path else ("2021",):
            out.append((f"generated/{os.path.basename(path)}@{edition}", path, text, edition,
                        []))
    return out


# ---------------------------------------------------------------------------------------------
# Recording through rustc.

def source_path(scratch, name):
    return os.path.join(scratch, "src", hashlib.sha1(name.encode()).hexdigest()[:16], "lib.rs")


def record_one(job):
    """rustc on one input against one recording derive: (dump text, diagnostics text)."""
    dylib, name, path, text, edition, flags, scratch = job
    with tempfile.TemporaryDirectory(dir=scratch) as tmp:
        # A file of its own (the same for both sides, so that diagnostics name the same file)
        # for an input that is not one already.
        if path is None:
            path = source_path(scratch, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if not os.path.exists(path):
                with open(path, "w") as f:
                    f.write(text)
        dump = os.path.join(tmp, "dump.txt")
        command = ["rustc", f"+{TOOLCHAIN}", "--edition", edition, "--crate-type", "lib",
                   "--crate-name", "input", "--emit=metadata", "--out-dir", tmp,
                   "--error-format=json", "--extern", f"quillmark={dylib}", path] + flags
        try:
            run = subprocess.run(command, capture_output=True, timeout=300,
                                 env={**os.environ, "QM_DUMP": dump,
                                      "RUSTC_BOOTSTRAP": "1",
                                      "RUST_MIN_STACK": str(1 << 28)})
            diags = run.stderr.decode("utf-8", "replace")
            status = run.returncode
        except subprocess.TimeoutExpired:
            diags, status = "timeout", -1
        records = open(dump, encoding="utf-8", errors="replace").read() \
            if os.path.exists(dump) else ""
        # rustc's own paths (the temp dir of the metadata) differ run to run.
        diags = diags.replace(tmp, "TMP").replace(dylib, "DYLIB")
        return records, f"status {status}\n{normalise(diags)}"


def normalise(diags):
    """JSON diagnostics as one line per message, the parts that are the derive's (message,
    level, code, spans with their byte ranges and texts, children), without rendering."""
    out = []
    for line in diags.splitlines():
        try:
            d = json.loads(line)
        except ValueError:
            out.append(line)
            continue
        if "$message_type" in d and d.get("$message_type") != "diagnostic":
            continue
        out.append(json.dumps(strip(d), sort_keys=True))
    return "\n".join(out)


def strip(d):
    if isinstance(d, dict):
        return {k: strip(v) for k, v in d.items() if k not in ("rendered", "explanation")}
    if isinstance(d, list):
        return [strip(v) for v in d]
    # rustc writes a long type's name to a file of a new name each run.
    return re.sub(r"long-type-\d+", "long-type-N", d) if isinstance(d, str) else d


def calls(records):
    """A dump's blocks, one per derive call."""
    blocks = records.split("call\n")
    return ["call\n" + b for b in blocks if b]


# ---------------------------------------------------------------------------------------------
# Recording through the core alone.

def mutate(text, rng, words):
    """`text` with a few token-level edits: a token deleted, doubled, swapped with its
    neighbour or replaced by a dictionary word, or an attribute inserted."""
    try:
        toks = sweep.lex(text)
    except ValueError:
        return text
    if not toks:
        return text
    pieces = [text[t.start:t.end] for t in toks]
    for _ in range(rng.randint(1, 3)):
        k = rng.randrange(len(pieces))
        op = rng.randrange(6)
        if op == 0:
            pieces[k] = ""
        elif op == 1:
            pieces[k] = pieces[k] + " " + pieces[k]
        elif op == 2 and k + 1 < len(pieces):
            pieces[k], pieces[k + 1] = pieces[k + 1], pieces[k]
        elif op == 3:
            pieces[k] = rng.choice(words)
        elif op == 4:
            pieces[k] = rng.choice(words) + " " + pieces[k]
        else:
            pieces[k] = rng.choice(['#[quillmark("x {0}")]', '#[quillmark]', '#[doc = "d {a}"]',
                                    "#[prefix_enum_doc_attributes]", "#[quillmark = 1]",
                                    "#[ignore_extra_doc_attributes]", "/// {}\n"]) + " " + \
                pieces[k]
    # Joint puncts stay joint: a token is joined to the next when they touched.
    out = []
    for k, t in enumerate(toks):
        out.append(pieces[k])
        if k + 1 < len(toks) and toks[k + 1].start != t.end:
            out.append(" " if "\n" not in text[t.end:toks[k + 1].start] else "\n")
    return "".join(out)


def dictionary():
    words = []
    for line in open(os.path.join(ROOT, "fuzz", "rust.dict")):
        m = re.match(r'^"(.*)"$', line.strip())
        if m:
            words.append(m.group(1).encode().decode("unicode_escape"))
    return words or ["struct", "{", "}"]


def probe_files(work, definitions, mutations, seed):
    """The core's inputs as files under work/probe_in: the fuzz corpus, the registry's
    definitions (one file per 200), and `mutations` mutants (one file each)."""
    d = os.path.join(work, "probe_in")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    names = []

    def write(name, text):
        with open(os.path.join(d, name), "w") as f:
            f.write(text)
        names.append(name)

    corpus = [open(p).read() for p in sorted(glob.glob(os.path.join(ROOT, "fuzz", "corpus",
                                                                    "*")))]
    for k, text in enumerate(corpus):
        write(f"corpus{k}.rs", text)
    for k in range(0, len(definitions), 200):
        write(f"defs{k // 200}.rs", "\n".join(definitions[k:k + 200]))
    rng = random.Random(seed)
    words = dictionary()
    seeds = corpus + definitions[:5000]
    for k in range(mutations):
        write(f"mut{k}.rs", mutate(rng.choice(seeds), rng, words))
    return d, names


def probe_dump(job):
    exe, d, batch = job
    run = subprocess.run([exe, "dump", *batch], cwd=d, capture_output=True, timeout=600)
    return run.stdout.decode("utf-8", "replace") + (
        f"\nexit {run.returncode}: {run.stderr.decode('utf-8', 'replace')[-500:]}"
        if run.returncode else "")


def split_probe(text):
    items, current = {}, None
    for line in text.split("\n"):
        if line.startswith("== "):
            current = line[3:]
            items[current] = []
        elif current is not None:
            items[current].append(line)
    return items


# ---------------------------------------------------------------------------------------------
# One input at both sides, in a worker of the pool.

WORKER = {}  # builds, scratch, calls per crate for the server; the worker's servers


def start_worker(builds, scratch, ra_calls):
    WORKER.update(builds=builds, scratch=scratch, ra_calls=ra_calls, servers=None)


def compare_input(item):
    """rustc on `item` against both sides' recording derive, and its first calls through
    rust-analyzer's server with both sides' proc-macro: (calls, panics, requests, report)."""
    name, path, text, edition, flags = item
    builds, scratch = WORKER["builds"], WORKER["scratch"]
    (ra, da), (rb, db) = (record_one((builds[side]["dylib"], *item, scratch))
                          for side in ("old", "new"))
    report = []
    ca, cb = calls(ra), calls(rb)
    source = path or source_path(scratch, name)
    if ra != rb:
        j = next(j for j in range(max(len(ca), len(cb)))
                 if (ca[j] if j < len(ca) else None) != (cb[j] if j < len(cb) else None))
        diff = first_difference(ca[j] if j < len(ca) else "<missing>",
                                cb[j] if j < len(cb) else "<missing>")
        report.append(f"rustc {name} ({edition}) call {j}: line {diff[0]}\n"
                      f"  old {readable(diff[1])}\n  new {readable(diff[2])}\n  input {source}")
    if da != db:
        diff = first_difference(da, db)
        report.append(f"rustc {name} ({edition}) diagnostics: line {diff[0]}\n"
                      f"  old {diff[1][:3000]}\n  new {diff[2][:3000]}\n  input {source}")
    requests = ra_compare(name, rb, report) if WORKER["ra_calls"] and rb else 0
    return len(ca), ra.count("\npanic "), requests, report


def ra_compare(name, dump, report):
    """The first recorded calls of `dump` sent to the server once per span mode and input form
    (rustc's, rust-analyzer's) with each side's proc-macro; the answers must be the same.
    Answers the number of requests."""
    path = protocol.server_path(TOOLCHAIN)
    if path is None:
        return 0
    if WORKER["servers"] is None:
        WORKER["servers"] = {side: protocol.Server(path) for side in ("old", "new")}
    servers = WORKER["servers"]
    version = servers["new"].version
    modes = ["RustAnalyzer", "Id"] if version >= protocol.RUST_ANALYZER_SPAN_SUPPORT else ["Id"]
    try:
        recorded = check.parse_dump(dump)[:WORKER["ra_calls"]]
    except (ValueError, KeyError, IndexError, UnicodeDecodeError):
        return 0
    requests = 0
    for mode in modes:
        for server in servers.values():
            server.set_span_mode(mode)
        for n, call in enumerate(recorded):
            forms = [("rustc's", call["input"])]
            theirs = check.ra_input(call["input"])
            if theirs != call["input"]:
                forms.append(("rust-analyzer's", theirs))
            for form, records in forms:
                answers = {}
                for side in ("old", "new"):
                    try:
                        answers[side] = json.dumps(check.Case(call, records, mode).request(
                            servers[side], WORKER["builds"][side]["macro"], version))
                    except protocol.ServerDied as e:
                        answers[side] = f"server died: {e}"
                        servers[side] = protocol.Server(path)
                        servers[side].set_span_mode(mode)
                requests += 1
                x, y = answers["old"], answers["new"]
                if x != y:
                    k = next((i for i, (p, q) in enumerate(zip(x, y)) if p != q),
                             min(len(x), len(y)))
                    report.append(f"ra-server {name} call {n}, {form} input, {mode} spans: at "
                                  f"{k}\n  old ...{x[max(0, k - 200):k + 300]}\n"
                                  f"  new ...{y[max(0, k - 200):k + 300]}")
    return requests


# ---------------------------------------------------------------------------------------------

def readable(line):
    """A dump line with its hex-encoded text decoded (ident, literal, panic)."""
    words = line.split(" ")
    for k in range(len(words)):
        if k > 0 and words[k - 1] in ("ident", "literal", "panic") and \
                re.fullmatch(r"(?:[0-9a-f]{2})+", words[k]):
            words[k] = repr(bytes.fromhex(words[k]).decode("utf-8", "replace"))
    return " ".join(words)


def first_difference(a, b):
    al, bl = a.split("\n"), b.split("\n")
    for k in range(max(len(al), len(bl))):
        x = al[k] if k < len(al) else "<end>"
        y = bl[k] if k < len(bl) else "<end>"
        if x != y:
            return k, x, y
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rev", default="ce1765e", help="the revision to compare against")
    ap.add_argument("--new", default=ROOT, help="the tree under test (default: this checkout)")
    ap.add_argument("--work", default=os.path.join(ROOT, "target", "diffcheck"))
    ap.add_argument("--registry", default=REGISTRY,
                    help="crate directories' parents, separated by %r (testing/sweep/sweep.py "
                    "--packages N fetches more under target/sweep/packages)" % os.pathsep)
    ap.add_argument("--files", type=int, default=0, help="registry files at most (0: all)")
    ap.add_argument("--forms", type=int, default=2,
                    help="forms of the derive per registry file (of %d)" % len(FORMS))
    ap.add_argument("--mutations", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=26)
    ap.add_argument("--jobs", type=int, default=max(1, min(6, os.cpu_count() or 1)))
    ap.add_argument("--skip-rustc", action="store_true", help="the core alone")
    ap.add_argument("--ra-calls", type=int, default=20,
                    help="recorded calls per crate sent to rust-analyzer's proc-macro server "
                    "(0: none)")
    ap.add_argument("--skip-build", action="store_true",
                    help="reuse the builds under WORK (inputs rerun)")
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    started = time.time()

    old = old_tree(args.rev, work) if not os.path.isdir(args.rev) else os.path.abspath(args.rev)
    sides = {"old": old, "new": os.path.abspath(args.new)}
    heads = {side: git(["rev-parse", "--short", "HEAD"], cwd=tree) for side, tree in sides.items()}
    builds = {}
    cache = os.path.join(work, "builds.json")
    if args.skip_build and os.path.exists(cache):
        builds = json.load(open(cache))
    else:
        for side, tree in sides.items():
            side_work = os.path.join(work, side)
            log(f"building {side}: {tree} at {heads[side]}")
            builds[side] = {
                "probe": build_probe(tree, side_work),
                "dylib": None if args.skip_rustc else build_dump(tree, side_work),
                "macro": build_macro(tree, side_work) if args.ra_calls else None,
            }
        for variant in PROBE_VARIANTS:
            builds["new"]["probe " + variant] = build_probe(sides["new"],
                                                            os.path.join(work, "new"), variant)
        builds["heads"] = heads
        json.dump(builds, open(cache, "w"))
    heads = builds["heads"]

    registry, definitions = registry_inputs(args.registry, args.files, args.forms, args.seed)
    log(f"{len(definitions)} registry definitions in {len(registry) // max(1, args.forms)} "
        f"files")
    report = []

    # The core alone.
    d, names = probe_files(work, definitions, args.mutations, args.seed)
    batches = [names[k:k + 400] for k in range(0, len(names), 400)]
    dumps = {}
    probes = [("old", "probe"), ("new", "probe")] + [("new", "probe " + v) for v in PROBE_VARIANTS]
    with multiprocessing.Pool(args.jobs) as pool:
        for side, probe in probes:
            dumps[side, probe] = split_probe("".join(pool.map(
                probe_dump, [(builds[side][probe], d, b) for b in batches])))
    old_items = dumps["old", "probe"]
    panics = sum(1 for v in old_items.values() if v and v[0].startswith("panic: "))
    log(f"core: {len(names)} files, {len(old_items)} items ({panics} panics at old)")
    for side, probe in probes[1:]:
        new_items = dumps[side, probe]
        label = "core" + probe[len("probe"):]
        for key in sorted(set(old_items) | set(new_items)):
            a, b = old_items.get(key), new_items.get(key)
            if a != b:
                diff = first_difference("\n".join(a or ["<missing>"]),
                                        "\n".join(b or ["<missing>"]))
                report.append(f"{label} {key}: line {diff[0]}\n  old {diff[1]}\n"
                              f"  new {diff[2]}\n  input {os.path.join(d, key.split(' ')[0])}")
    summary = [f"core: {len(names)} files, {len(old_items)} items, {panics} panics, compared "
               f"with the new core as built for a proc-macro and by "
               f"{', '.join(PROBE_VARIANTS)}: {len(report)} differences"]

    if not args.skip_rustc:
        inputs = fixture_inputs() + generated_inputs(work) + registry
        scratch = os.path.join(work, "rustc")
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        pool = multiprocessing.Pool(args.jobs, start_worker, (builds, scratch, args.ra_calls))
        n_calls = n_panic = n_requests = n_diff = 0
        for k, (calls_, panics_, requests_, lines) in enumerate(
                pool.imap_unordered(compare_input, inputs, chunksize=2)):
            n_calls, n_panic, n_requests = n_calls + calls_, n_panic + panics_, \
                n_requests + requests_
            n_diff += bool(lines)
            report += lines
            for line in lines:
                log(line.split("\n", 1)[0])
            if (k + 1) % 500 == 0:
                log(f"rustc: {k + 1} of {len(inputs)} crates, {n_diff} differ")
        summary.append(f"rustc: {len(inputs)} crates, {n_calls} derive calls ({n_panic} "
                       f"panics), {n_diff} crates differ; rust-analyzer's server: {n_requests} "
                       f"expansions of the first {args.ra_calls} calls per crate")
        pool.close()
    summary.append(f"{time.time() - started:.0f} s; old {sides['old']} ({heads['old']}), new "
                   f"{sides['new']} ({heads['new']}) as built")
    with open(os.path.join(work, "report.txt"), "w") as f:
        f.write("\n".join(summary + [""] + report) + "\n")
    print("\n".join(summary))
    for r in report[:50]:
        print("\n".join(line[:400] for line in r.split("\n")))
    if len(report) > 50:
        print(f"... {len(report) - 50} more in {work}/report.txt")
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main())
