"""A client of rust-analyzer's proc-macro server (the `rust-analyzer-proc-macro-srv` that
rustup toolchains ship under `libexec/`): its newline-delimited JSON protocol and the FlatTree
token encoding, for the API version the server reports (2 to 6).

A token stream is a list of records, depth first, a group as an OPEN record, its contents and
a CLOSE record:

    ("open", DELIM, OPEN_SPAN, CLOSE_SPAN)   DELIM: "paren", "brace", "bracket" or "none"
    ("close",)
    ("ident", TEXT, SPAN)                    TEXT with `r#` for a raw identifier
    ("punct", CHAR, JOINT, SPAN)
    ("literal", TEXT, SPAN)                  TEXT: the literal's source form

A span is whatever the caller keys its spans by; `encode` turns it into the server's span id
through a function, `decode` answers ids.
"""

import collections
import json
import os
import subprocess

# The API versions that changed the encoding (rust-analyzer's proc-macro-api, `version`).
ENCODE_CLOSE_SPAN = 2
HAS_GLOBAL_SPANS = 3
RUST_ANALYZER_SPAN_SUPPORT = 4
EXTENDED_LEAF_DATA = 5

DELIMS = {"none": 0, "paren": 1, "brace": 2, "bracket": 3}
DELIM_NAMES = {code: name for name, code in DELIMS.items()}

# Literal kinds from EXTENDED_LEAF_DATA on: the low byte the kind, the high one the number of
# `#` of a raw string.
ERR, BYTE, CHAR, INTEGER, FLOAT, STR, STR_RAW, BYTE_STR, BYTE_STR_RAW, C_STR, C_STR_RAW = range(11)
QUOTED = {BYTE: ("b'", "'"), CHAR: ("'", "'"), STR: ('"', '"'), BYTE_STR: ('b"', '"'),
          C_STR: ('c"', '"')}
RAW = {STR_RAW: "r", BYTE_STR_RAW: "br", C_STR_RAW: "cr"}


def split_literal(text):
    """A literal's source form as (kind, symbol, suffix), as the server's lexer splits it."""
    for kind, prefix in ((BYTE_STR_RAW, "br"), (C_STR_RAW, "cr"), (STR_RAW, "r")):
        if text.startswith(prefix) and text[len(prefix):len(prefix) + 1] in ('"', "#"):
            hashes = len(text) - len(text[len(prefix):].lstrip("#")) - len(prefix)
            body_start = len(prefix) + hashes + 1
            end = text.rindex('"' + "#" * hashes)
            return (kind | hashes << 8, text[body_start:end], text[end + 1 + hashes:])
    for kind in (BYTE_STR, C_STR, BYTE, STR, CHAR):
        open_quote, close_quote = QUOTED[kind]
        if text.startswith(open_quote):
            end = text.rindex(close_quote)
            return (kind, text[len(open_quote):end], text[end + 1:])
    # A number: the digits, then a suffix that starts with a letter other than an exponent's
    # `e` (a hex digit in a hex literal).
    i, radix = 0, 10
    if text[:2] in ("0x", "0o", "0b"):
        i, radix = 2, {"x": 16, "o": 8, "b": 2}[text[1]]
    digits = "0123456789abcdefABCDEF_" if radix == 16 else "0123456789_"
    float_ = False
    while i < len(text) and text[i] in digits:
        i += 1
    if radix == 10 and i < len(text) and text[i] == "." and text[i + 1:i + 2].isdigit():
        float_ = True
        i += 1
        while i < len(text) and text[i] in digits:
            i += 1
    if radix == 10 and i < len(text) and text[i] in "eE":
        j = i + 1
        if j < len(text) and text[j] in "+-":
            j += 1
        if j < len(text) and text[j] in digits:
            float_ = True
            i = j
            while i < len(text) and text[i] in digits:
                i += 1
    if radix == 10 and i == len(text) and text.endswith("."):
        float_ = True
    suffix = text[i:]
    if suffix in ("f32", "f64", "f16", "f128"):
        float_ = True
    return (FLOAT if float_ else INTEGER, text[:i], suffix)


def join_literal(kind, symbol, suffix):
    """The source form of a literal from its kind, symbol and suffix."""
    low, hashes = kind & 0xFF, kind >> 8
    if low in RAW:
        return f'{RAW[low]}{"#" * hashes}"{symbol}"{"#" * hashes}{suffix}'
    if low in QUOTED:
        open_quote, close_quote = QUOTED[low]
        return f"{open_quote}{symbol}{close_quote}{suffix}"
    return symbol + suffix


def encode(records, span_id, version):
    """The FlatTree of a stream: its top level an invisible group on `span_id(None)`."""
    # The groups, the top level first, each with its children in order.
    top = {"delim": "none", "open": None, "close": None, "children": []}
    stack = [top]
    for record in records:
        if record[0] == "open":
            group = {"delim": record[1], "open": record[2], "close": record[3], "children": []}
            stack[-1]["children"].append(group)
            stack.append(group)
        elif record[0] == "close":
            stack.pop()
        else:
            stack[-1]["children"].append(record)
    subtree, literal, punct, ident, token_tree, text = [], [], [], [], [], []
    strings = {}

    def intern(s):
        if s not in strings:
            strings[s] = len(text)
            text.append(s)
        return strings[s]

    # Breadth first, as rust-analyzer writes it: a group's index is its place in the queue,
    # its children a contiguous stretch of token_tree.
    queue = collections.deque()

    def enqueue(group):
        index = len(subtree) // (5 if version >= ENCODE_CLOSE_SPAN else 4)
        ids = [span_id(group["open"])]
        if version >= ENCODE_CLOSE_SPAN:
            ids.append(span_id(group["close"]))
        subtree.extend(ids + [DELIMS[group["delim"]], 0, 0])
        queue.append((index, group))
        return index

    enqueue(top)
    width = 5 if version >= ENCODE_CLOSE_SPAN else 4
    while queue:
        index, group = queue.popleft()
        first = len(token_tree)
        token_tree.extend([0] * len(group["children"]))
        subtree[index * width + width - 2] = first
        subtree[index * width + width - 1] = first + len(group["children"])
        for n, child in enumerate(group["children"]):
            if isinstance(child, dict):
                tag = enqueue(child) << 2
            elif child[0] == "literal":
                tag = (len(literal) // (4 if version >= EXTENDED_LEAF_DATA else 2)) << 2 | 1
                if version >= EXTENDED_LEAF_DATA:
                    kind, symbol, suffix = split_literal(child[1])
                    literal.extend([span_id(child[2]), intern(symbol), kind,
                                    intern(suffix) if suffix else 0xFFFFFFFF])
                else:
                    literal.extend([span_id(child[2]), intern(child[1])])
            elif child[0] == "punct":
                tag = (len(punct) // 3) << 2 | 2
                punct.extend([span_id(child[3]), ord(child[1]), 1 if child[2] else 0])
            else:
                tag = (len(ident) // (3 if version >= EXTENDED_LEAF_DATA else 2)) << 2 | 3
                name = child[1]
                if version >= EXTENDED_LEAF_DATA:
                    raw = name.startswith("r#")
                    ident.extend([span_id(child[2]), intern(name[2:] if raw else name), int(raw)])
                else:
                    ident.extend([span_id(child[2]), intern(name)])
            token_tree[first + n] = tag
    return {"subtree": subtree, "literal": literal, "punct": punct, "ident": ident,
            "token_tree": token_tree, "text": text}


def decode(flat, version):
    """The records of a FlatTree's top level (its own group dropped), spans as ids."""
    width = 5 if version >= ENCODE_CLOSE_SPAN else 4
    lit_width = 4 if version >= EXTENDED_LEAF_DATA else 2
    ident_width = 3 if version >= EXTENDED_LEAF_DATA else 2
    subtree, text, tree = flat["subtree"], flat["text"], flat["token_tree"]

    def children(index):
        base = index * width
        return tree[subtree[base + width - 2]:subtree[base + width - 1]]

    out = []
    stack = [iter(children(0))]
    while stack:
        tag = next(stack[-1], None)
        if tag is None:
            stack.pop()
            if stack:
                out.append(("close",))
            continue
        kind, index = tag & 3, tag >> 2
        if kind == 0:
            base = index * width
            close = subtree[base + 1] if version >= ENCODE_CLOSE_SPAN else None
            out.append(("open", DELIM_NAMES[subtree[base + width - 3]], subtree[base], close))
            stack.append(iter(children(index)))
        elif kind == 1:
            rec = flat["literal"][index * lit_width:(index + 1) * lit_width]
            if version >= EXTENDED_LEAF_DATA:
                suffix = text[rec[3]] if rec[3] != 0xFFFFFFFF else ""
                out.append(("literal", join_literal(rec[2], text[rec[1]], suffix), rec[0]))
            else:
                out.append(("literal", text[rec[1]], rec[0]))
        elif kind == 2:
            rec = flat["punct"][index * 3:index * 3 + 3]
            out.append(("punct", chr(rec[1]), rec[2] == 1, rec[0]))
        else:
            rec = flat["ident"][index * ident_width:(index + 1) * ident_width]
            raw = version >= EXTENDED_LEAF_DATA and rec[2] == 1
            out.append(("ident", ("r#" if raw else "") + text[rec[1]], rec[0]))
    return out


def server_path(toolchain):
    """The proc-macro server of a rustup toolchain, or None when it ships none."""
    sysroot = subprocess.run(["rustc", f"+{toolchain}", "--print", "sysroot"], text=True,
                             capture_output=True)
    if sysroot.returncode != 0:
        return None
    path = os.path.join(sysroot.stdout.strip(), "libexec", "rust-analyzer-proc-macro-srv")
    return path if os.access(path, os.X_OK) else None


class ServerDied(Exception):
    pass


class Server:
    """One server process; every request waits for its answer."""

    def __init__(self, path):
        env = {**os.environ, "RUST_ANALYZER_INTERNALS_DO_NOT_USE": "this is unstable"}
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env, text=True)
        self.version = self.request({"ApiVersionCheck": {}})["ApiVersionCheck"]
        self.span_mode = "Id"

    def request(self, message):
        line = json.dumps(message, separators=(",", ":"))
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
            answer = self.process.stdout.readline()
        except BrokenPipeError:
            answer = ""
        if not answer:
            raise ServerDied(f"the server exited ({self.process.poll()}) on {line[:200]}")
        return json.loads(answer)

    def alive(self):
        """Whether the server still answers."""
        try:
            return self.request({"ApiVersionCheck": {}}) == {"ApiVersionCheck": self.version}
        except ServerDied:
            return False

    def set_span_mode(self, mode):
        answer = self.request({"SetConfig": {"span_mode": mode}})
        if answer != {"SetConfig": {"span_mode": mode}}:
            raise ServerDied(f"SetConfig answered {answer}")
        self.span_mode = mode

    def list_macros(self, dylib):
        return self.request({"ListMacros": {"dylib_path": dylib}})["ListMacros"]

    def expand(self, dylib, name, body, sites, span_table=()):
        """Expands derive `name` on the FlatTree `body`; `sites` the (def, call, mixed) span
        ids, `span_table` the spans in rust-analyzer's mode. Answers ("ok", flat, table) or
        ("panic", message, None)."""
        data = {"lib": dylib, "env": [], "current_dir": None, "macro_body": body,
                "macro_name": name, "attributes": None}
        if self.version >= HAS_GLOBAL_SPANS:
            data["has_global_spans"] = dict(zip(("def_site", "call_site", "mixed_site"), sites))
        if span_table:
            data["span_data_table"] = list(span_table)
        answer = self.request({"ExpandMacro": data})
        (kind, result), = answer.items()
        if "Err" in result:
            return ("panic", result["Err"], None)
        if kind == "ExpandMacroExtended":
            return ("ok", result["Ok"]["tree"], result["Ok"]["span_data_table"])
        return ("ok", result["Ok"], None)

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=30)
