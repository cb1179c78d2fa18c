#!/usr/bin/env python3
"""Generates the end-to-end benchmark workspaces.

    bench/gen.py expand --n 1000 --out DIR   a workspace with N type definitions per flavour
    bench/gen.py cold --out DIR              small crates with one derive each
    bench/gen.py tree --out DIR              crates that derive serde's Serialize, and one
                                             error type (or none)

The expansion workspace has one library crate per flavour, all holding the same N
definitions (a mix of unit, named, tuple and generic structs and enums of 5 and 20 variants,
every one documented and deriving Debug):

    ours       #[derive(quillmark::Display)], the messages in doc comments
    hand       the same Display impls written out, token for token what the derive emits
    echo_user  `hand` plus #[derive(qm_echo::Echo)] on every definition: qm_echo is a
               proc-macro of our own that reads every input token and returns nothing, the
               floor cost of any derive that looks at its input
    peer       the peer derive: #[derive(thiserror::Error)] with #[error("...")] attributes

The cold crates, each its own workspace, hold one error type:

    ours       #[derive(Debug, quillmark::Display)]
    peer       #[derive(Debug, thiserror::Error)]
    empty      #[derive(Debug, qm_empty::Display)]: qm_empty is a proc-macro of our own, in
               Rust, that returns nothing without reading its input: the floor of what adding
               any derive to a syn-free crate costs

The tree crates add what most crates that derive an error type already have, a type deriving
serde's Serialize (so syn is in the build anyway): `serde` has no error derive (its error type
derives Debug only), `ours` and `peer` derive the error type as above.

The peer's crates (thiserror, thiserror-impl, serde, serde_derive, syn, quote, proc-macro2,
unicode-ident) come from Debian's librust-thiserror-dev, librust-serde-dev and
librust-serde-derive-dev under /usr/share/cargo/registry, through a directory source that
the workspace's own .cargo/config.toml sets up; nothing outside the generated directory is
configured.
"""

import argparse
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEBIAN_REGISTRY = "/usr/share/cargo/registry"

# --- the definitions ------------------------------------------------------------------------


class Variant:
    def __init__(self, name, shape, fields, message):
        self.name = name
        self.shape = shape  # "unit", "tuple" or "named"
        self.fields = fields  # [(name or None, type)]
        self.message = message


class Definition:
    def __init__(self, kind, name, message=None, shape="unit", fields=(), generics="",
                 params=(), where="", variants=()):
        self.kind = kind  # "struct" or "enum"
        self.name = name
        self.message = message
        self.shape = shape
        self.fields = list(fields)
        self.generics = generics
        self.params = list(params)
        self.where = where
        self.variants = list(variants)


def variant(i):
    """One variant of a realistic error enum; the shape cycles with `i`."""
    n = str(i)
    shapes = [
        Variant("Eof" + n, "unit", [], "the input ended early"),
        Variant("BadDigit" + n, "tuple", [(None, "char"), (None, "usize")],
                "bad digit {0:?} at offset {1}"),
        Variant("Missing" + n, "named", [("key", "String"), ("section", "&'static str")],
                "key {key} is missing from section {section}"),
        Variant("TooLarge" + n, "named", [("value", "u64"), ("limit", "u64")],
                "value {value:>8} exceeds the limit {limit}"),
        Variant("Io" + n, "tuple", [(None, "std::io::Error")], "i/o failure: {0}"),
    ]
    return shapes[i % len(shapes)]


def definition(i):
    n = str(i)
    pick = i % 10
    if pick in (0, 6):
        return Definition("struct", "ConnectionClosed" + n,
                          "the connection was closed by the peer")
    if pick in (1, 5):
        return Definition(
            "struct", "RequestError" + n,
            "request {method} to {url} failed with status {status}", shape="named",
            fields=[("method", "&'static str"), ("url", "String"), ("status", "u16"),
                    ("retries", "u32"), ("elapsed", "std::time::Duration"),
                    ("headers", "Vec<(String, String)>")])
    if pick in (2, 8):
        return Definition("struct", "Position" + n, "line {0}, column {1:?}", shape="tuple",
                          fields=[(None, "u32"), (None, "u32")])
    if pick == 3:
        return Definition(
            "struct", "Entry" + n, "{key} maps to {value} (seen {count} times)", shape="named",
            fields=[("key", "K"), ("value", "V"), ("count", "C")], generics="<K, V, C>",
            params=["K", "V", "C"], where="Vec<K>: Clone")
    variants = 20 if pick == 9 else 5
    return Definition("enum", "ConfigError" + n, "reading the configuration failed",
                      variants=[variant(v + i) for v in range(variants)])


def definitions(count):
    return [definition(i) for i in range(count)]


# --- rendering ------------------------------------------------------------------------------


def field_list(shape, fields, indent):
    if shape == "unit":
        return ";" if indent == "" else ""
    if shape == "tuple":
        body = "(" + ", ".join(f"pub {t}" if indent == "" else t for _, t in fields) + ")"
        return body + (";" if indent == "" else "")
    pub = "pub " if indent == "" else ""
    lines = "".join(f"{indent}    {pub}{name}: {t},\n" for name, t in fields)
    return " {\n" + lines + indent + "}"


def doc(message, indent):
    return f"{indent}/// {message}\n"


def render_type(d, derives, attr=None):
    """The definition itself; `attr(message)` gives the peer's message attribute."""
    out = doc(d.message, "")
    out += f"#[derive({', '.join(derives)})]\n"
    if d.kind == "struct":
        if attr:
            out += attr(d.message) + "\n"
        where = f"\nwhere\n    {d.where},\n" if d.where else ""
        body = field_list(d.shape, d.fields, "")
        if where:
            out += f"pub struct {d.name}{d.generics}{where}{body.lstrip()}\n"
        else:
            out += f"pub struct {d.name}{d.generics}{body}\n"
        return out
    out += f"pub enum {d.name} {{\n"
    for v in d.variants:
        out += doc(v.message, "    ")
        if attr:
            out += "    " + attr(v.message) + "\n"
        out += f"    {v.name}{field_list(v.shape, v.fields, '    ')},\n"
    return out + "}\n"


PLACEHOLDER = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*|[0-9]+)(:[^}]*)?\}")


def positional(message):
    """What the derive makes of a message: `{name:spec}` becomes `{:spec}` plus an argument
    naming the binding (`_N` for a tuple field)."""
    args = []

    def sub(m):
        name = m.group(1)
        args.append("_" + name if name[0].isdigit() else name)
        return "{" + (m.group(2) or "") + "}"

    return PLACEHOLDER.sub(sub, message), args


def write_call(message):
    text, args = positional(message)
    return "::core::write!(formatter, " + ", ".join([f'"{text}"'] + args) + ")"


def pattern(path, shape, fields):
    if shape == "unit":
        return path
    if shape == "tuple":
        return f"{path}(" + ", ".join(f"_{i}" for i in range(len(fields))) + ")"
    return f"{path} {{ " + ", ".join(name for name, _ in fields) + " }"


def render_hand_impl(d):
    """The impl the derive emits for `d`, written out."""
    if d.params:
        # The definition's own predicates, then a Display bound for each parameter (the
        # parameters are unbounded: the where clause bounds `Vec<K>`, not `K`).
        bounds = ([d.where] if d.where else []) + [f"{p}: ::core::fmt::Display" for p in d.params]
        head = (f"impl{d.generics} ::core::fmt::Display for {d.name}{d.generics}"
                f" where {', '.join(bounds)}")
    else:
        head = f"impl ::core::fmt::Display for {d.name}"
    fmt = "fn fmt(&self, formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result"
    if d.kind == "struct":
        binding = "let _ = self;" if d.shape == "unit" else \
            f"let {pattern('Self', d.shape, d.fields)} = self;"
        body = f"#[allow(unused_variables)]\n            {binding}\n            {write_call(d.message)}"
    else:
        arms = "".join(
            f"                {pattern('Self::' + v.name, v.shape, v.fields)} => "
            f"{{ {write_call(v.message)} }},\n" for v in d.variants)
        body = f"#[allow(unused_variables)]\n            match self {{\n{arms}            }}"
    return (
        "#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)]\n"
        "const _: () = {\n"
        f"    {head} {{\n"
        f"        {fmt} {{\n"
        f"            {body}\n"
        "        }\n"
        "    }\n"
        "};\n")


def peer_attr(message):
    return f'#[error("{message}")]'


FLAVOURS = {
    "ours": lambda d: render_type(d, ["Debug", "quillmark::Display"]),
    "hand": lambda d: render_type(d, ["Debug"]) + render_hand_impl(d),
    "echo_user": lambda d: render_type(d, ["Debug", "qm_echo::Echo"]) + render_hand_impl(d),
    "peer": lambda d: render_type(d, ["Debug", "thiserror::Error"], peer_attr),
}

ECHO_MACRO = '''//! A derive that reads every token of its input, as any derive must, and expands to nothing:
//! the floor cost of a proc-macro call. Idents and literals are turned into text the way a
//! derive that inspects them would.
extern crate proc_macro;

use proc_macro::{TokenStream, TokenTree};

#[proc_macro_derive(Echo)]
pub fn echo(input: TokenStream) -> TokenStream {
    let mut seen = 0usize;
    let mut stack = vec![input.into_iter()];
    while let Some(level) = stack.last_mut() {
        match level.next() {
            None => {
                stack.pop();
            }
            Some(TokenTree::Group(group)) => {
                seen += group.delimiter() as usize + 1;
                let _ = group.span();
                stack.push(group.stream().into_iter());
            }
            Some(TokenTree::Ident(ident)) => {
                let _ = ident.span();
                seen += ident.to_string().len();
            }
            Some(TokenTree::Punct(punct)) => {
                let _ = punct.span();
                seen += punct.as_char() as usize + punct.spacing() as usize;
            }
            Some(TokenTree::Literal(literal)) => {
                let _ = literal.span();
                seen += literal.to_string().len();
            }
        }
    }
    std::hint::black_box(seen);
    TokenStream::new()
}
'''


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return  # keep the mtime: cargo would rebuild otherwise
    with open(path, "w") as f:
        f.write(text)


def package(name, deps="", proc_macro=False):
    lib = "\n[lib]\nproc-macro = true\n" if proc_macro else ""
    return (f'[package]\nname = "{name}"\nversion = "0.1.0"\nedition = "2021"\npublish = false\n'
            f"{lib}\n[dependencies]\n{deps}")


def source_config():
    """Cargo configuration for the generated directory only: crates come from Debian's."""
    return ("# The peer's crates come from Debian's packages (librust-thiserror-dev); this file\n"
            "# configures the generated benchmark directory only.\n"
            "[source.crates-io]\nreplace-with = \"debian-packages\"\n\n"
            f"[source.debian-packages]\ndirectory = \"{DEBIAN_REGISTRY}\"\n\n"
            "[net]\noffline = true\n")


def dep_ours():
    return f'quillmark = {{ path = "{ROOT}" }}\n'


def gen_expand(out, count):
    defs = definitions(count)
    members = ["qm_echo", "ours", "hand", "echo_user", "peer"]
    write(os.path.join(out, "Cargo.toml"),
          "[workspace]\nresolver = \"2\"\nmembers = [" +
          ", ".join(f'"{m}"' for m in members) + "]\n")
    write(os.path.join(out, ".cargo", "config.toml"), source_config())
    write(os.path.join(out, "qm_echo", "Cargo.toml"), package("qm_echo", proc_macro=True))
    write(os.path.join(out, "qm_echo", "src", "lib.rs"), ECHO_MACRO)
    deps = {
        "ours": dep_ours(),
        "hand": "",
        "echo_user": 'qm_echo = { path = "../qm_echo" }\n',
        "peer": 'thiserror = "1"\n',
    }
    variant_count = sum(len(d.variants) for d in defs)
    header = (f"//! {count} error types ({variant_count} enum variants), generated by "
              "bench/gen.py.\n#![allow(dead_code)]\n\n")
    for flavour, render in FLAVOURS.items():
        write(os.path.join(out, flavour, "Cargo.toml"), package(f"bench_{flavour}", deps[flavour]))
        body = "\n".join(render(d) for d in defs)
        write(os.path.join(out, flavour, "src", "lib.rs"), header + body)


EMPTY_MACRO = '''//! A derive that returns nothing and does not read its input: the cost of a proc-macro
//! crate and its call, with no work in it.
extern crate proc_macro;

use proc_macro::TokenStream;

#[proc_macro_derive(Display)]
pub fn display(_input: TokenStream) -> TokenStream {
    TokenStream::new()
}
'''

ONE_ERROR = Definition("struct", "OpenError", "could not open {path}: {reason}", shape="named",
                       fields=[("path", "String"), ("reason", "&'static str")])

# The error type per flavour: dependency lines and source. quillmark derives Display only, so
# its crate implements Error by hand, as its users do.
ERROR_FLAVOURS = {
    "ours": (dep_ours(), render_type(ONE_ERROR, ["Debug", "quillmark::Display"]) +
             "impl std::error::Error for OpenError {}\n"),
    "peer": ('thiserror = "1"\n', render_type(ONE_ERROR, ["Debug", "thiserror::Error"], peer_attr)),
    "empty": ('qm_empty = { path = "qm_empty" }\n',
              render_type(ONE_ERROR, ["Debug", "qm_empty::Display"])),
}

SERIALIZED = '''use serde::Serialize;

/// One request, as the service logs it.
#[derive(Debug, Serialize)]
pub struct Request {
    pub method: String,
    pub path: String,
    pub status: u16,
    pub elapsed_ms: u64,
    pub tags: Vec<String>,
}

'''


def gen_crate(path, name, deps, body):
    """A crate that is its own workspace, so that it has its own lock file and target dir."""
    write(os.path.join(path, "Cargo.toml"), package(name, deps) + "\n[workspace]\n")
    write(os.path.join(path, ".cargo", "config.toml"), source_config())
    write(os.path.join(path, "src", "lib.rs"), body)
    if "qm_empty" in deps:
        write(os.path.join(path, "qm_empty", "Cargo.toml"), package("qm_empty", proc_macro=True))
        write(os.path.join(path, "qm_empty", "src", "lib.rs"), EMPTY_MACRO)


def gen_cold(out):
    for name, (deps, body) in ERROR_FLAVOURS.items():
        gen_crate(os.path.join(out, name), f"cold_{name}", deps, body)


def gen_tree(out):
    serde = 'serde = { version = "1", features = ["derive"] }\n'
    crates = {"serde": ("", render_type(ONE_ERROR, ["Debug"]))}
    crates.update((name, ERROR_FLAVOURS[name]) for name in ("ours", "peer"))
    for name, (deps, body) in crates.items():
        gen_crate(os.path.join(out, name), f"tree_{name}", serde + deps, SERIALIZED + body)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("what", choices=["expand", "cold", "tree"])
    ap.add_argument("--n", type=int, default=1000)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    if args.what == "expand":
        if args.n < 1:
            raise SystemExit("--n must be at least 1")
        gen_expand(args.out, args.n)
    elif args.what == "cold":
        gen_cold(args.out)
    else:
        gen_tree(args.out)


if __name__ == "__main__":
    main()
