#!/usr/bin/env python3
"""Grades the diagnostics of common mistakes with the derive beside the same mistakes with
three other derives that write `Display` for error types (Debian's thiserror, derive_more and
snafu, where installed).

    testing/diagnostics/grade.py [--toolchain stable] [--case NAME] [--show] [--json FILE]
                                 [--quillmark DIR] [--work DIR]

Every case is one small crate per derive (the mistake as a user of that derive would make it),
compiled by rustc with `--error-format=json` against the built proc-macros. Each crate's
diagnostics are graded:

    2  at the mistake (on the mistaken characters, or on the whole message line or literal
       that holds them), with a message that names the mistake in the user's terms
    1  on the right item but elsewhere, or at the mistake but vague; a panic at the derive
       whose text says what is wrong
    0  a span on a wrong column of the message (primary, label or suggestion), a misleading
       text (a name the user never wrote), at the derive with no hint, only where the type is
       used, or accepted without a word

The mistake is marked in each source with ⟨...⟩ (the markers are removed before compiling).
"Clear" is checked by words the diagnostics' texts must hold (`want`); a name such as `_2` in
a text whose source never says `_2` makes it misleading. The table has the points per class
and derive, the total, and the total over the cases that every derive can express.

A maintainer's tool, not a CI step: it needs the peers' sources from Debian
(librust-thiserror-dev, librust-derive-more-dev, librust-snafu-dev under
/usr/share/cargo/registry); a peer that is absent is skipped, and without any peer the script
says so and exits 0. The grading is deterministic, but it grades the texts of one rustc.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REGISTRY = "/usr/share/cargo/registry"
PEERS = {
    # derive: (crate dir prefix in the registry, Cargo dependency line)
    "thiserror": ("thiserror-1.", 'thiserror = "1"'),
    "derive_more": ("derive_more-0.99", 'derive_more = { version = "0.99", '
                                        'default-features = false, features = ["display"] }'),
    "snafu": ("snafu-0.7", 'snafu = "0.7"'),
}
DERIVES = ["quillmark", "thiserror", "derive_more", "snafu"]
OPEN, CLOSE = "⟨", "⟩"


# --- the cases ------------------------------------------------------------------------------


class Case:
    """A mistake: its name, its class, the source per derive that can express it, and the words
    a clear diagnostic holds (regular expressions)."""

    def __init__(self, name, cls, sources, want=()):
        self.name, self.cls, self.sources, self.want = name, cls, sources, want


CASES = []


def case(name, cls, want=(), **sources):
    CASES.append(Case(name, cls, {k: v for k, v in sources.items() if v is not None}, want))


def shape_body(shape, fields):
    if shape == "unit":
        return ";"
    if shape == "tuple":
        return f"({fields});"
    return " { " + fields + " }"


def variant_body(shape, fields):
    if shape == "unit":
        return ""
    return f"({fields})" if shape == "tuple" else " { " + fields + " }"


def derive_more_text(message):
    """derive_more 0.99 binds a tuple's fields as `_0`, `_1`: a user writes those names."""
    return re.sub(r"\{(" + OPEN + r"?)(\d)", r"{\1_\2", message)


def render(derive, shape, fields, message, enum, form):
    """The definition of a type `E` with `message`, as a user of `derive` writes it."""
    if derive == "quillmark":
        if form == "doc":
            attr = f"/// {message}"
        else:
            attr = f'#[quillmark("{message}")]'
        derive_line = "#[derive(Debug, quillmark::Display)]"
    elif derive == "thiserror":
        attr, derive_line = f'#[error("{message}")]', "#[derive(Debug, thiserror::Error)]"
    elif derive == "derive_more":
        attr = f'#[display(fmt = "{derive_more_text(message)}")]'
        derive_line = "#[derive(Debug, derive_more::Display)]"
    else:
        if shape == "tuple":
            return None  # snafu derives named fields only
        attr, derive_line = f'#[snafu(display("{message}"))]', "#[derive(Debug, snafu::Snafu)]"
    if not enum:
        if derive == "quillmark" and form == "doc":
            return f"{attr}\n{derive_line}\npub struct E{shape_body(shape, fields)}\n"
        return f"{derive_line}\n{attr}\npub struct E{shape_body(shape, fields)}\n"
    other = {"quillmark": "/// other", "thiserror": '#[error("other")]',
             "derive_more": '#[display(fmt = "other")]', "snafu": '#[snafu(display("other"))]'}
    return (f"{derive_line}\npub enum E {{\n    {other[derive]}\n    Other,\n"
            f"    {attr}\n    V{variant_body(shape, fields)},\n}}\n")


def msg(name, cls, shape, fields, message, want=(), enum=False, form="doc"):
    """A case whose mistake is in the message, written alike for every derive."""
    case(name, cls, want, **{d: render(d, shape, fields, message, enum, form) for d in DERIVES})


# Names of fields
F = "fields"
msg("typo_named", F, "named", "path: String", "could not open {⟨pth⟩}", ["pth"])
msg("typo_named_attr", F, "named", "path: String", "could not open {⟨pth⟩}", ["pth"],
    form="attr")
msg("typo_with_spec", F, "named", "code: u8", "code {⟨cod⟩:?}", ["cod"])
msg("typo_in_variant", F, "named", "path: String", "could not open {⟨pth⟩}", ["pth"], enum=True)
msg("case_mismatch", F, "named", "path: String", "at {⟨Path⟩}", ["Path"])
msg("name_on_tuple", F, "tuple", "String", "could not open {⟨path⟩}", ["path"])
msg("name_on_unit", F, "unit", "", "could not open {⟨path⟩}", ["path"])
msg("other_variants_field", F, "named", "code: u8", "code {⟨path⟩}", ["path"], enum=True)
msg("raw_identifier", F, "named", "r#type: u8", "type {⟨r#type⟩}", ["raw identifier"])
msg("self_dot_field", F, "named", "code: u8", "code {⟨self.code⟩}", ["self"])
msg("field_access", F, "named", "path: std::path::PathBuf", "at {⟨path.display⟩}",
    ["path.display|field access"])

# Positional placeholders
P = "positions"
msg("index_past_end", P, "tuple", "u32, u32", "at {0}:{1} in {⟨2⟩}", [r"\b2\b", "field"])
msg("index_past_end_attr", P, "tuple", "u32, u32", "at {0}:{1} in {⟨2⟩}", [r"\b2\b", "field"],
    form="attr")
msg("index_on_named", P, "named", "path: String", "could not open {⟨0⟩}", [r"\b0\b", "field"])
msg("index_in_variant", P, "tuple", "u8", "bad {0} and {⟨1⟩}", [r"\b1\b", "field"], enum=True)
msg("index_on_unit", P, "unit", "", "failed with {⟨0⟩}", [r"\b0\b", "field"])
msg("no_name", P, "tuple", "u32", "failed with {⟨⟩}", ["field"])
msg("no_name_debug", P, "named", "code: u8", "failed with {⟨:?⟩}", ["field"])
msg("width_index_past_end", P, "tuple", "String", "[{0:⟨1$⟩}]", [r"\b1\b", "field"])

# Format specs
S = "format specs"
msg("unknown_trait", S, "named", "code: u8", "code {code:⟨q⟩}", ["`q`", "trait"])
msg("unknown_trait_attr", S, "named", "code: u8", "code {code:⟨q⟩}", ["`q`", "trait"],
    form="attr")
msg("unknown_trait_tuple", S, "tuple", "u8", "code {0:>4⟨y⟩}", ["`y`", "trait"])
msg("unknown_trait_variant", S, "named", "code: u8", "code {code:⟨hex⟩}", ["hex", "trait"],
    enum=True)
msg("debug_then_flag", S, "named", "code: u8", "code {code:#?⟨x⟩}", ["x"])
msg("missing_colon", S, "named", "code: u8", "code {code⟨?⟩}", [r"\?"])
msg("width_not_a_field", S, "named", "code: u8", "code {code:⟨width⟩$}", ["width"])
msg("precision_not_a_field", S, "named", "ratio: f64", "ratio {ratio:.⟨prec⟩$}", ["prec"])
msg("width_index_on_named", S, "named", "code: u8, width: usize", "code {code:⟨0$⟩}",
    [r"\b0\b", "field"])
msg("precision_negative", S, "named", "ratio: f64", "ratio {ratio:.⟨-⟩1}", ["`-`"])
msg("space_in_name", S, "named", "code: u8", "code {⟨ code ⟩}", ["code|argument name"])
msg("fill_without_align", S, "named", "code: u8", "code {code:⟨*5⟩}", ["format|`\\*`"])

for base, shape, fields, message, want in [
    ("self_dot_field", "named", "code: u8", "code {⟨self.code⟩}", ["self"]),
    ("raw_identifier", "named", "r#type: u8", "type {⟨r#type⟩}", ["raw identifier"]),
    ("space_in_name", "named", "code: u8", "code {⟨ code ⟩}", ["code|argument name"]),
    ("missing_colon", "named", "code: u8", "code {code⟨?⟩}", [r"\?"]),
    ("no_name_debug", "named", "code: u8", "failed with {⟨:?⟩}", ["field"]),
    ("width_index_on_named", "named", "code: u8, width: usize", "code {code:⟨0$⟩}",
     [r"\b0\b", "field"]),
]:
    msg(base + "_attr", P if base.startswith(("no_name", "width_index")) else S, shape, fields,
        message, want, form="attr")

# Braces
B = "braces"
# rustc points at what follows an unescaped `{` ("expected `}`, found `f`").
msg("unterminated", B, "named", "found: char", "expected ⟨{ f⟩ound {found}", ["`}`|unmatched"])
msg("stray_close", B, "named", "x: u8", "map⟨}⟩ {x}", ["`}`|unmatched"])
msg("unterminated_attr", B, "named", "found: char", "expected ⟨{ f⟩ound {found}",
    ["`}`|unmatched"], form="attr")
msg("stray_close_attr", B, "named", "x: u8", "map⟨}⟩ {x}", ["`}`|unmatched"], form="attr")
msg("escape_then_field", B, "named", "x: u8", "{{x⟨}⟩", ["`}`|unmatched"])
msg("triple_open", B, "named", "x: u8", "{{{x}⟨}⟩ and more}", ["`}`|unmatched"])
msg("open_at_end", B, "named", "x: u8", "{x} then ⟨{⟩", ["`}`|unmatched"])

# Traits of the fields
T = "traits"
msg("field_not_display", T, "named", "data: ⟨Vec<u8>⟩", "bad data {⟨data⟩}", ["Display"])
msg("field_not_debug", T, "named", "what: ⟨Opaque⟩", "bad {⟨what⟩:?}", ["Debug"])
msg("field_not_hex", T, "named", "name: ⟨String⟩", "bad {⟨name⟩:x}", ["LowerHex"])
msg("field_not_display_tuple", T, "tuple", "⟨Vec<u8>⟩", "bad {⟨0⟩}", ["Display"])
case("generic_debug_only", T, ["Display"],
     quillmark="/// rejected {⟨0⟩}\n#[derive(Debug, quillmark::Display)]\n"
               "pub struct E<T: ⟨std::fmt::Debug⟩>(T);\n",
     thiserror='#[derive(Debug, thiserror::Error)]\n#[error("rejected {⟨0⟩}")]\n'
               "pub struct E<T: ⟨std::fmt::Debug⟩>(T);\n",
     derive_more='#[derive(Debug, derive_more::Display)]\n#[display(fmt = "rejected {⟨_0⟩}")]\n'
                 "pub struct E<T: ⟨std::fmt::Debug⟩>(T);\n",
     snafu='#[derive(Debug, snafu::Snafu)]\n#[snafu(display("rejected {⟨value⟩}"))]\n'
           "pub struct E<T: ⟨std::fmt::Debug⟩> { value: T }\n")

# Where the message comes from
M = "messages"
case("struct_without_message", M, ["doc|message|#\\[error|display"],
     quillmark="#[derive(Debug, quillmark::Display)]\npub struct ⟨E⟩ { code: u8 }\n",
     thiserror="#[derive(Debug, thiserror::Error)]\npub struct ⟨E⟩ { code: u8 }\n",
     derive_more="#[derive(Debug, derive_more::Display)]\npub struct ⟨E⟩ { code: u8, more: u8 }\n")
case("variant_without_message", M, ["doc|#\\[error|display"],
     quillmark="#[derive(Debug, quillmark::Display)]\npub enum E {\n    /// eof\n    Eof,\n"
               "    ⟨Bad⟩(u8),\n}\n",
     thiserror="#[derive(Debug, thiserror::Error)]\npub enum E {\n    #[error(\"eof\")]\n"
               "    Eof,\n    ⟨Bad⟩(u8),\n}\n",
     derive_more="#[derive(Debug, derive_more::Display)]\npub enum E {\n"
                 "    #[display(fmt = \"eof\")]\n    Eof,\n    ⟨Bad⟩(u8, u8),\n}\n")
case("no_variant_has_message", M, ["doc|#\\[error|display"],
     quillmark="/// errors\n#[derive(Debug, quillmark::Display)]\npub enum ⟨E⟩ {\n    Eof,\n"
               "    Bad(u8),\n}\n",
     thiserror="/// errors\n#[derive(Debug, thiserror::Error)]\npub enum ⟨E⟩ {\n    Eof,\n"
               "    Bad(u8),\n}\n")
case("multi_line_doc", M, ["Multi-line|ignore_extra_doc_attributes"],
     quillmark="/// could not open the file\n⟨/// because it is missing⟩\n"
               "#[derive(Debug, quillmark::Display)]\npub struct E;\n")
case("doc_alias_beside", M, ["Multi-line|ignore_extra_doc_attributes"],
     quillmark="/// could not open the file\n#[derive(Debug, quillmark::Display)]\n"
               "#[⟨doc(alias = \"ENOENT\")⟩]\npub struct E;\n")
case("doc_hidden_first", M, ["not implemented|doc"],
     quillmark="#[⟨doc(hidden)⟩]\n/// could not open the file\n"
               "#[derive(Debug, quillmark::Display)]\n#[ignore_extra_doc_attributes]\n"
               "pub struct E;\n")
case("message_from_macro_call", M, ["not implemented|literal|string"],
     quillmark="#[derive(Debug, quillmark::Display)]\n"
               "#[doc = ⟨concat!(\"disk \", \"full\")⟩]\npub struct E;\n",
     thiserror="#[derive(Debug, thiserror::Error)]\n"
               "#[error(⟨concat!(\"disk \", \"full\")⟩)]\npub struct E;\n",
     derive_more="#[derive(Debug, derive_more::Display)]\n"
                 "#[display(fmt = ⟨concat!(\"disk \", \"full\")⟩)]\npub struct E;\n",
     snafu="#[derive(Debug, snafu::Snafu)]\n"
           "#[snafu(display(⟨concat!(\"disk \", \"full\")⟩))]\npub struct E;\n")
case("prefix_without_enum_doc", M, ["prefix_enum_doc_attributes"],
     quillmark="#[derive(Debug, quillmark::Display)]\n#[⟨prefix_enum_doc_attributes⟩]\n"
               "pub enum E {\n    /// eof\n    Eof,\n}\n")
case("block_doc_second_line", M, ["`q`", "trait"],
     quillmark="/** could not open\n *  code {code:⟨q⟩}\n */\n#[derive(Debug, quillmark::Display)]\n"
               "pub struct E { code: u8 }\n",
     thiserror='#[derive(Debug, thiserror::Error)]\n#[error("could not open\n code {code:⟨q⟩}")]\n'
               "pub struct E { code: u8 }\n",
     derive_more='#[derive(Debug, derive_more::Display)]\n'
                 '#[display(fmt = "could not open\n code {code:⟨q⟩}")]\npub struct E { code: u8 }\n',
     snafu='#[derive(Debug, snafu::Snafu)]\n#[snafu(display("could not open\n code {code:⟨q⟩}"))]\n'
           "pub struct E { code: u8 }\n")


# Helper attributes
A = "attributes"


def attr_case(name, want, quillmark, thiserror=None, derive_more=None, snafu=None):
    case(name, A, want, quillmark=quillmark, thiserror=thiserror, derive_more=derive_more,
         snafu=snafu)


QD = "#[derive(Debug, quillmark::Display)]\n"
TD = "#[derive(Debug, thiserror::Error)]\n"
DD = "#[derive(Debug, derive_more::Display)]\n"
SD = "#[derive(Debug, snafu::Snafu)]\n"
attr_case("misspelt_marker", ["ignore_extra_doc_attribute"],
          "/// timed out\n///\n/// more\n" + QD + "#[⟨ignore_extra_doc_attribute⟩]\npub struct E;\n")
attr_case("misspelt_message_attr", ["quilmark|eror|dispaly|dispay"],
          QD + '#[⟨quilmark⟩("timed out")]\npub struct E;\n',
          TD + '#[⟨eror⟩("timed out")]\npub struct E;\n',
          DD + '#[⟨dispaly⟩(fmt = "timed out")]\npub struct E;\n',
          SD + '#[snafu(⟨dispay⟩("timed out"))]\npub struct E;\n')
attr_case("marker_with_argument", ["argument|ignored|true"],
          "/// timed out\n///\n/// more\n" + QD +
          "#[ignore_extra_doc_attributes⟨(true)⟩]\npub struct E;\n")
attr_case("prefix_marker_with_value", ["ignored|separator|\": \""],
          "/// http\n" + QD + '#[prefix_enum_doc_attributes⟨ = " - "⟩]\n'
          "pub enum E {\n    /// eof\n    Eof,\n}\n")
attr_case("prefix_marker_on_struct", ["struct|ignored"],
          "/// timed out\n" + QD + "#[⟨prefix_enum_doc_attributes⟩]\npub struct E;\n")
attr_case("marker_on_variant", ["variant|ignored|type"],
          QD + "pub enum E {\n    /// eof\n    ///\n    /// more\n"
          "    #[⟨ignore_extra_doc_attributes⟩]\n    Eof,\n}\n")
attr_case("marker_repeated", ["changes nothing|repeated|ignored|twice"],
          "/// timed out\n///\n/// more\n" + QD +
          "#[ignore_extra_doc_attributes]\n#[⟨ignore_extra_doc_attributes⟩]\npub struct E;\n")
attr_case("marker_on_field", ["field|ignored"],
          "/// timed out\n" + QD + "pub struct E {\n    #[⟨ignore_extra_doc_attributes⟩]\n"
          "    code: u8,\n}\n")
attr_case("message_attr_before_derive", ["derive|before|introduced"],
          '#[⟨quillmark⟩("timed out")]\n' + QD + "pub struct E;\n",
          '#[⟨error⟩("timed out")]\n' + TD + "pub struct E;\n",
          '#[⟨display⟩(fmt = "timed out")]\n' + DD + "pub struct E;\n",
          '#[⟨snafu⟩(display("timed out"))]\n' + SD + "pub struct E;\n")
attr_case("message_attr_on_enum", ["enum|ignored|variant"],
          QD + '#[⟨quillmark⟩("http")]\npub enum E {\n    /// eof\n    Eof,\n}\n',
          TD + '#[⟨error⟩("http")]\npub enum E {\n    #[error("eof")]\n    Eof,\n}\n',
          DD + '#[⟨display⟩(fmt = "http")]\npub enum E {\n    #[display(fmt = "eof")]\n'
          "    Eof,\n}\n",
          SD + '#[snafu(⟨display⟩("http"))]\npub enum E {\n    #[snafu(display("eof"))]\n'
          "    Eof,\n}\n")
attr_case("message_on_field", ["field|ignored|struct"],
          QD + 'pub struct E {\n    #[⟨quillmark⟩("bad code {code}")]\n    code: u8,\n}\n',
          TD + 'pub struct E {\n    #[⟨error⟩("bad code {code}")]\n    code: u8,\n}\n',
          DD + 'pub struct E {\n    #[⟨display⟩(fmt = "bad code {code}")]\n    code: u8,\n'
          "    other: u8,\n}\n",
          SD + 'pub struct E {\n    #[snafu(⟨display⟩("bad code {code}"))]\n    code: u8,\n}\n')
attr_case("second_message_attr", ["first|only one|one|second|duplicate|ignored"],
          QD + '#[quillmark("timed out")]\n#[⟨quillmark⟩("took too long")]\npub struct E;\n',
          TD + '#[error("timed out")]\n#[⟨error⟩("took too long")]\npub struct E;\n',
          DD + '#[display(fmt = "timed out")]\n#[⟨display⟩(fmt = "took too long")]\n'
          "pub struct E;\n",
          SD + '#[snafu(display("timed out"))]\n#[snafu(⟨display⟩("took too long"))]\n'
          "pub struct E;\n")
attr_case("message_attr_as_value", ["parentheses|\\(|expected"],
          QD + '#[quillmark⟨ = "timed out"⟩]\npub struct E;\n',
          TD + '#[error⟨ = "timed out"⟩]\npub struct E;\n',
          DD + '#[display⟨ = "timed out"⟩]\npub struct E;\n',
          SD + '#[snafu(display⟨ = "timed out"⟩)]\npub struct E;\n')
attr_case("message_attr_not_a_string", ["string|literal"],
          QD + "#[quillmark(⟨timed_out⟩)]\npub struct E;\n",
          TD + "#[error(⟨timed_out⟩)]\npub struct E;\n",
          DD + "#[display(fmt = ⟨timed_out⟩)]\npub struct E;\n",
          SD + "#[snafu(display(⟨timed_out⟩))]\npub struct E;\n")
attr_case("message_attr_empty", ["string|literal|end of input|expected"],
          QD + "#[quillmark⟨()⟩]\npub struct E;\n",
          TD + "#[error⟨()⟩]\npub struct E;\n",
          DD + "#[display⟨()⟩]\npub struct E;\n",
          SD + "#[snafu(display⟨()⟩)]\npub struct E;\n")
attr_case("message_attr_two_strings", ["unexpected|never used|argument"],
          QD + '#[quillmark("timed out", ⟨"twice"⟩)]\npub struct E;\n',
          TD + '#[error("timed out", ⟨"twice"⟩)]\npub struct E;\n',
          DD + '#[display(fmt = "timed out", ⟨"twice"⟩)]\npub struct E;\n',
          SD + '#[snafu(display("timed out", ⟨"twice"⟩))]\npub struct E;\n')

# Items
I = "items"
case("union", I, ["union|Union"],
     quillmark="/// bits\n" + QD + "pub ⟨union⟩ E {\n    a: u8,\n    b: i8,\n}\n",
     thiserror=TD + '#[error("bits")]\npub ⟨union⟩ E {\n    a: u8,\n    b: i8,\n}\n',
     derive_more=DD + '#[display(fmt = "bits")]\npub ⟨union⟩ E {\n    a: u8,\n    b: i8,\n}\n',
     snafu=SD + '#[snafu(display("bits"))]\npub ⟨union⟩ E {\n    a: u8,\n    b: i8,\n}\n')


def through_macro(source):
    return ("macro_rules! define {\n    ($($t:tt)*) => { $($t)* };\n}\ndefine! {\n"
            + source + "}\n")


case("typo_through_macro", I, ["pth"], **{
    "quillmark": through_macro("/// could not open {⟨pth⟩}\n" + QD +
                               "pub struct E { path: String }\n"),
    "thiserror": through_macro(TD + '#[error("could not open {⟨pth⟩}")]\n'
                                    "pub struct E { path: String }\n"),
    "derive_more": through_macro(DD + '#[display(fmt = "could not open {⟨pth⟩}")]\n'
                                      "pub struct E { path: String }\n"),
    "snafu": through_macro(SD + '#[snafu(display("could not open {⟨pth⟩}"))]\n'
                                "pub struct E { path: String }\n"),
})
case("index_through_macro_literal", I, [r"\b2\b", "field"],
     quillmark="macro_rules! define {\n    ($m:literal) => {\n        #[doc = $m]\n"
               "        #[derive(Debug, quillmark::Display)]\n        pub struct E(u8, u8);\n"
               "    };\n}\ndefine!(\"at {0}:{1} in {⟨2⟩}\");\n",
     thiserror="macro_rules! define {\n    ($m:literal) => {\n"
               "        #[derive(Debug, thiserror::Error)]\n        #[error($m)]\n"
               "        pub struct E(u8, u8);\n    };\n}\ndefine!(\"at {0}:{1} in {⟨2⟩}\");\n",
     derive_more="macro_rules! define {\n    ($m:literal) => {\n"
                 "        #[derive(Debug, derive_more::Display)]\n        #[display(fmt = $m)]\n"
                 "        pub struct E(u8, u8);\n    };\n}\n"
                 "define!(\"at {_0}:{_1} in {⟨_2⟩}\");\n")
case("generic_enum_typo", I, ["valu"],
     quillmark=QD + "pub enum E<T> {\n    /// bad {⟨valu⟩}\n    Bad { value: T },\n}\n",
     thiserror=TD + "pub enum E<T: std::fmt::Debug + std::fmt::Display> {\n"
               '    #[error("bad {⟨valu⟩}")]\n    Bad { value: T },\n}\n',
     derive_more=DD + "pub enum E<T> {\n    #[display(fmt = \"bad {⟨valu⟩}\")]\n"
                 "    Bad { value: T },\n}\n",
     snafu=SD + "pub enum E<T: std::fmt::Debug + std::fmt::Display> {\n"
           '    #[snafu(display("bad {⟨valu⟩}"))]\n    Bad { value: T },\n}\n')


# --- compiling ------------------------------------------------------------------------------


PRELUDE = ("#![allow(dead_code)]\n"
           "#[derive(Debug)]\npub struct Opaque;\n")
PRELUDE_NO_DEBUG = "#![allow(dead_code)]\npub struct Opaque;\n"
USE = "\npub fn show(e: &E) -> String {\n    e.to_string()\n}\n"


def strip_markers(text):
    """The source without markers, and the marked ranges as (start, end) offsets in it."""
    out, marks, stack = [], [], []
    for ch in text:
        if ch == OPEN:
            stack.append(len(out))
        elif ch == CLOSE:
            marks.append((stack.pop(), len(out)))
        else:
            out.append(ch)
    return "".join(out), marks


def message_region(source, mark):
    """The message holding a mark: the `///` line, or the string literal (None if neither)."""
    start, end = mark
    line_start = source.rfind("\n", 0, start) + 1
    line_end = source.find("\n", end)
    line = source[line_start:line_end]
    if line.lstrip().startswith("///"):
        return line_start + len(line) - len(line.lstrip()), line_end
    if line.lstrip().startswith("*") and "/**" in source[:start]:
        block = source.rfind("/**", 0, start)
        return block, source.find("*/", end) + 2
    quote = source.rfind('"', 0, start)
    close = source.find('"', end)
    if quote < 0 or close < 0 or quote < source.rfind("\n\n", 0, start):
        return None
    # A literal that holds the mark: an even number of quotes before it on its lines.
    return quote, close + 1


MANUAL_DEBUG = ("impl core::fmt::Debug for E {\n"
                "    fn fmt(&self, f: &mut core::fmt::Formatter) -> core::fmt::Result {\n"
                "        f.write_str(\"E\")\n    }\n}\n")


def prepare(c, derive):
    """The crate of a case for one derive. A field without Debug needs a type whose Debug is
    written by hand (the peers' Error requires it)."""
    text, prelude = c.sources[derive], PRELUDE
    if c.name == "field_not_debug":
        text = text.replace("#[derive(Debug, ", "#[derive(") + MANUAL_DEBUG
        prelude = PRELUDE_NO_DEBUG
    # A generic type is used with its parameter; the others are printed, so that a missing
    # implementation shows.
    return strip_markers(prelude + text + ("" if "pub struct E<" in text or "pub enum E<" in text
                                           else USE))


class Toolchain:
    def __init__(self, toolchain, work, crate):
        self.toolchain, self.work, self.crate = toolchain, work, crate
        self.externs, self.present = {}, []

    def build(self):
        """Builds the derives once, in a workspace of their own; returns the present ones."""
        ws = os.path.join(self.work, "deps")
        os.makedirs(os.path.join(ws, "src", ), exist_ok=True)
        os.makedirs(os.path.join(ws, ".cargo"), exist_ok=True)
        deps = [f'quillmark = {{ path = "{self.crate}" }}']
        entries = os.listdir(REGISTRY) if os.path.isdir(REGISTRY) else []
        for name, (prefix, line) in PEERS.items():
            if any(e.startswith(prefix) for e in entries):
                deps.append(line)
                self.present.append(name)
        with open(os.path.join(ws, "Cargo.toml"), "w") as f:
            f.write('[package]\nname = "grade_deps"\nversion = "0.0.0"\nedition = "2021"\n'
                    "publish = false\n\n[workspace]\n\n[dependencies]\n" + "\n".join(deps) + "\n")
        with open(os.path.join(ws, "src", "lib.rs"), "w") as f:
            f.write("")
        with open(os.path.join(ws, ".cargo", "config.toml"), "w") as f:
            f.write('[source.crates-io]\nreplace-with = "debian"\n\n'
                    f'[source.debian]\ndirectory = "{REGISTRY}"\n\n[net]\noffline = true\n')
        env = dict(os.environ, CARGO_TARGET_DIR=os.path.join(self.work, "target"))
        if self.toolchain == "nightly":
            # Debian's proc-macro2 1.0.47 probes a proc_macro feature nightly has renamed.
            env["RUSTFLAGS"] = "-Zallow-features="
        out = subprocess.run(["cargo", f"+{self.toolchain}", "build", "-q",
                              "--message-format=json"], cwd=ws, env=env,
                             capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit("building the derives failed:\n" + out.stderr)
        for line in out.stdout.splitlines():
            msg = json.loads(line)
            if msg.get("reason") != "compiler-artifact":
                continue
            name = msg["target"]["name"]
            if name in DERIVES:
                files = [f for f in msg["filenames"] if f.endswith((".rlib", ".so", ".dylib"))]
                self.externs[name] = files[0]
        self.deps_dir = os.path.join(self.work, "target", "debug", "deps")
        return ["quillmark"] + self.present

    def compile(self, derive, source, tag):
        d = tempfile.mkdtemp(dir=self.work, prefix=tag + "-")
        path = os.path.join(d, "lib.rs")
        with open(path, "w") as f:
            f.write(source)
        cmd = ["rustc", f"+{self.toolchain}", "--edition", "2021", "--crate-type", "lib",
               "--error-format=json", "--emit=metadata", "--out-dir", d,
               "-L", f"dependency={self.deps_dir}", "--extern",
               f"{derive}={self.externs[derive]}", path]
        out = subprocess.run(cmd, capture_output=True, text=True, cwd=d)
        diags = [json.loads(l) for l in out.stderr.splitlines() if l.startswith("{")]
        return [x for x in diags if x["level"] in ("error", "warning")
                and not x["message"].startswith(("aborting due to", "Some errors have"))
                and not re.match(r"\d+ warnings? emitted", x["message"])]


# --- grading --------------------------------------------------------------------------------


def offsets(source):
    starts = [0]
    for i, ch in enumerate(source):
        if ch == "\n":
            starts.append(i + 1)
    return starts


def span_range(source, starts, span):
    """A span's byte range in `source` (rustc's columns count characters)."""
    def at(line, col):
        base = starts[line - 1]
        text = source[base:]
        return base + len(text[:col - 1])
    return at(span["line_start"], span["column_start"]), at(span["line_end"], span["column_end"])


def all_spans(diag):
    for s in diag["spans"]:
        yield s
    for child in diag["children"]:
        yield from all_spans(child)


def texts(diag):
    yield diag["message"]
    for s in diag["spans"]:
        if s.get("label"):
            yield s["label"]
    for child in diag["children"]:
        yield from texts(child)


def item_range(source):
    """The user's definition: from the first line after the prelude to the end of the item."""
    start = source.index("#![allow(dead_code)]")
    start = source.find("pub struct Opaque;", start) + len("pub struct Opaque;")
    end = source.find("\nimpl core::fmt::Debug for E")
    end = end if end >= 0 else source.find("\npub fn show")
    return start, end if end >= 0 else len(source)


def overlaps(a, b):
    return a[0] < b[1] and b[0] < a[1] or a == b or (a[0] == a[1] and b[0] <= a[0] <= b[1])


def placeholder_of(source, mark, region):
    """A mark in a message, widened to the placeholder that holds it: rustc's labels on the
    placeholder's braces are on the mistake too."""
    start, end = mark
    text = source[region[0]:region[1]]
    open_at = text.rfind("{", 0, start - region[0] + 1)
    if open_at >= 0 and "}" not in text[open_at:start - region[0]]:
        start = region[0] + open_at
    close_at = text.find("}", end - region[0] - 1 if end > start else end - region[0])
    if close_at >= 0 and "{" not in text[end - region[0]:close_at]:
        end = region[0] + close_at + 1
    return start, end


def grade(source, marks, diags, want):
    """Points and a short reason for one crate's diagnostics."""
    if not diags:
        return 0, "accepted"
    starts = offsets(source)
    regions = [message_region(source, m) for m in marks]
    marks = [placeholder_of(source, m, r) if r else m for m, r in zip(marks, regions)]
    regions = [r for r in regions if r]
    for diag in diags:
        for span in all_spans(diag):
            if not span["file_name"].endswith("lib.rs"):
                continue
            r = span_range(source, starts, span)
            for region in regions:
                # An insertion just before or after the message is no column of it.
                edge = r[0] == r[1] and r[0] in region
                inside = region[0] <= r[0] and r[1] <= region[1] and r != region and not edge
                if inside and not any(overlaps(r, m) for m in marks):
                    return 0, f"wrong column {span['line_start']}:{span['column_start']}"
    text = "\n".join(t for d in diags for t in texts(d))
    foreign = [n for n in re.findall(r"`(_\d+)`", text) if n not in source]
    clear = all(re.search(w, text) for w in want) and not foreign
    item = item_range(source)
    derive_at = [m.start() for m in re.finditer(r"derive\(", source)]
    best = 0, "elsewhere"
    for diag in diags:
        for span in diag["spans"]:
            if not span["is_primary"] or not span["file_name"].endswith("lib.rs"):
                continue
            r = span_range(source, starts, span)
            mark_lines = {source.count("\n", 0, p) for m in marks for p in m}
            region_lines = {source.count("\n", 0, p) for reg in regions for p in reg}
            span_lines = set(range(source.count("\n", 0, r[0]), source.count("\n", 0, r[1]) + 1))
            exact = (any(overlaps(r, m) for m in marks) and span_lines <= mark_lines | region_lines
                     or r in regions)
            at_derive = any(p <= r[0] < p + 80 and source.count("\n", p, r[0]) == 0
                            for p in derive_at)
            if exact:
                points = (2, "exact") if clear else (1, "exact, vague")
            elif at_derive:
                points = (1, "derive, hint") if clear else (0, "derive, no hint")
            elif item[0] <= r[0] <= item[1]:
                points = (1, "item")
            else:
                points = (0, "where used")
            best = max(best, points)
    if best[0] == 0 and best[1] == "elsewhere":
        best = 0, "no span"
    if foreign and best[0] > 0:
        best = best[0], best[1] + f", names {', '.join(foreign)}"
    return best


def run_case(chain, c, derive):
    source, marks = prepare(c, derive)
    diags = chain.compile(derive, source, f"{c.name}-{derive}")
    points, why = grade(source, marks, diags, c.want)
    return c, derive, points, why, source, diags


def short(diags):
    lines = []
    for d in diags:
        prim = [s for s in d["spans"] if s["is_primary"]]
        where = f"{prim[0]['line_start']}:{prim[0]['column_start']}" if prim else "-"
        lines.append(f"    {d['level']}: {d['message'].splitlines()[0]} @ {where}")
        for child in d["children"]:
            lines.append(f"      {child['level']}: {child['message'].splitlines()[0][:100]}")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--toolchain", default="stable")
    ap.add_argument("--case", action="append")
    ap.add_argument("--show", action="store_true", help="print each crate's diagnostics")
    ap.add_argument("--json", help="write the grades to this file")
    ap.add_argument("--work", default=os.path.join(ROOT, "target", "grade"))
    ap.add_argument("--quillmark", default=ROOT,
                    help="the crate to grade (default: this checkout), e.g. an exported revision")
    args = ap.parse_args()
    work = os.path.join(args.work, args.toolchain)
    os.makedirs(work, exist_ok=True)
    for entry in os.listdir(work):
        if entry not in ("deps", "target"):
            shutil.rmtree(os.path.join(work, entry), ignore_errors=True)
    entries = os.listdir(REGISTRY) if os.path.isdir(REGISTRY) else []
    if not any(e.startswith(prefix) for prefix, _ in PEERS.values() for e in entries):
        print("no peer's sources under", REGISTRY, "(librust-thiserror-dev, ...): skipped")
        return
    chain = Toolchain(args.toolchain, work, os.path.abspath(args.quillmark))
    present = chain.build()
    cases = [c for c in CASES if not args.case or c.name in args.case]
    jobs = [(c, d) for c in cases for d in present if d in c.sources]
    with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) // 2)) as pool:
        results = list(pool.map(lambda j: run_case(chain, *j), jobs))
    grades = {(c.name, d): (p, why) for c, d, p, why, _, _ in results}
    if args.show:
        for c, d, p, why, _, diags in results:
            print(f"{c.name} [{d}] {p} ({why})\n{short(diags)}")
    print_table(cases, present, grades)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({f"{n}/{d}": list(g) for (n, d), g in grades.items()}, f, indent=1)


def print_table(cases, present, grades):
    width = max(len(c.name) for c in cases)
    print(f"{'case':<{width}}  {'class':<13}" + "".join(f"{d:>13}" for d in present))
    for c in cases:
        row = ""
        for d in present:
            g = grades.get((c.name, d))
            row += f"{'-' if g is None else g[0]:>13}"
        fails = [f"{d}: {grades[(c.name, d)][1]}" for d in present
                 if (c.name, d) in grades and grades[(c.name, d)][0] < 2]
        print(f"{c.name:<{width}}  {c.cls:<13}{row}   {'; '.join(fails)}")
    print()
    classes = list(dict.fromkeys(c.cls for c in cases))
    common = [c for c in cases if all(d in c.sources for d in present)]
    print(f"{'class':<26}" + "".join(f"{d:>13}" for d in present))
    for cls in classes + ["total", "all can express"]:
        chosen = (cases if cls == "total" else common if cls == "all can express"
                  else [c for c in cases if c.cls == cls])
        row = ""
        for d in present:
            mine = [grades[(c.name, d)][0] for c in chosen if (c.name, d) in grades]
            row += f"{sum(mine):>7}/{2 * len(mine):<5}"
        print(f"{cls + ' (' + str(len(chosen)) + ')':<26}{row}")


if __name__ == "__main__":
    main()
