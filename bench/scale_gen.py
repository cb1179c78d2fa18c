"""The scaling families: one type definition per size, growing along one dimension.

Each family's `make(n)` returns the Rust source of one definition deriving quillmark's
Display (without the derive attribute: the caller adds the derive it measures). Every
definition is valid Rust that rustc type-checks, so the same source serves the core's
instruction counts (bench/scale.py) and the end-to-end crates through rustc.
"""

PHANTOM = "::core::marker::PhantomData"


def params(n, prefix="T"):
    return [f"{prefix}{i}" for i in range(n)]


def phantom_struct(name, generics, where="", message="generic"):
    """A tuple struct that holds its parameters in one PhantomData field."""
    ps = ", ".join(generics)
    tuple_ty = f"({ps},)" if len(generics) == 1 else f"({ps})"
    where_text = f"\nwhere\n    {where}" if where else ""
    return (f"/// {message}\n{{derive}}pub struct {name}<{ps}>(pub {PHANTOM}<{tuple_ty}>)"
            f"{where_text};\n")


def fam_params(n):
    # Every parameter unbounded: each gains `Ti: ::core::fmt::Display` in a new where clause.
    return phantom_struct("Params", params(n))


def fam_where(n):
    # Every parameter bounded in the where clause, so none gains a bound: the predicates are
    # matched against the parameters.
    ps = params(n)
    return phantom_struct("Where", ps, ",\n    ".join(f"{p}: ::core::fmt::Debug" for p in ps))


def fam_where_other(n):
    # Predicates on other types than the parameters (`Vec<Ti>: Clone`): every parameter still
    # gains its Display bound, after the declared predicates.
    ps = params(n)
    return phantom_struct("WhereOther", ps,
                          ",\n    ".join(f"::std::vec::Vec<{p}>: Clone" for p in ps))


def variant(i):
    """One variant of a realistic error enum; the shape cycles with `i`."""
    n = str(i)
    shapes = [
        f"    /// the input ended early\n    Eof{n},\n",
        f"    /// bad digit {{0:?}} at offset {{1}}\n    BadDigit{n}(char, usize),\n",
        f"    /// key {{key}} is missing from section {{section}}\n"
        f"    Missing{n} {{ key: String, section: &'static str }},\n",
        f"    /// value {{value:>8}} exceeds the limit {{limit}}\n"
        f"    TooLarge{n} {{ value: u64, limit: u64 }},\n",
        f"    /// i/o failure: {{0}}\n    Io{n}(String),\n",
    ]
    return shapes[i % len(shapes)]


def enum(name, count, head=""):
    body = "".join(variant(i) for i in range(count))
    return f"/// reading the configuration failed\n{{derive}}{head}pub enum {name} {{\n{body}}}\n"


def fam_variants(n):
    return enum("Variants", n)


def fam_variants_prefix(n):
    return enum("VariantsPrefix", n, "#[prefix_enum_doc_attributes]\n")


def fam_prefix_attrs(n):
    # A prefix enum whose own attributes grow with its variants: n/8 variants and n/8
    # attributes beside the enum's message, which every variant's message is prefixed with.
    k = max(1, n // 8)
    head = "#[prefix_enum_doc_attributes]\n" + "#[allow(dead_code)]\n" * k
    return enum("PrefixAttrs", k, head)


def named_struct(name, fields, message):
    body = "".join(f"    pub {f}: u32,\n" for f in fields)
    return f"/// {message}\n{{derive}}pub struct {name} {{\n{body}}}\n"


def fam_fields(n):
    return named_struct("Fields", params(n, "f"), "first field {f0}")


def fam_tuple_fields(n):
    return ("/// first field {0}\n{derive}pub struct TupleFields(" +
            ", ".join("pub u32" for _ in range(n)) + ");\n")


def fam_message(n):
    # 16n characters of text around one placeholder.
    n *= 16
    text = ("lorem ipsum dolor sit amet " * (n // 27 + 1))[: max(0, n - 6)]
    return named_struct("Message", ["f0"], text + " {f0}")


def fam_placeholders(n):
    # n placeholders over 4 fields.
    fields = params(4, "f")
    message = " ".join(f"{{f{i % 4}}}" for i in range(n))
    return named_struct("Placeholders", fields, message)


def fam_placeholders_distinct(n):
    # n fields, each named by its own placeholder.
    fields = params(n, "f")
    return named_struct("PlaceholdersDistinct", fields, " ".join(f"{{{f}}}" for f in fields))


def fam_attrs(n):
    # n attributes on the struct: the message line, then n - 1 more doc lines.
    lines = "".join(f"/// line {i}\n" for i in range(n - 1))
    return ("/// the message\n" + lines + "{derive}#[ignore_extra_doc_attributes]\n"
            "pub struct Attrs {\n    pub f0: u32,\n}\n")


def fam_variant_attrs(n):
    # n attributes on one variant.
    lines = "".join(f"    /// line {i}\n" for i in range(n - 1))
    return ("/// the enum\n{derive}#[ignore_extra_doc_attributes]\npub enum VariantAttrs {\n"
            f"    /// the message\n{lines}    Only,\n}}\n")


def fam_field_attrs(n):
    # n attributes on one field.
    lines = "".join(f"    #[doc = \"line {i}\"]\n" for i in range(n))
    return (f"/// the message {{f0}}\n{{derive}}pub struct FieldAttrs {{\n{lines}"
            "    pub f0: u32,\n}\n")


# name: (what grows, make)
FAMILIES = {
    "params": ("type parameters, all unbounded", fam_params),
    "where": ("type parameters, each bounded by a where predicate", fam_where),
    "where_other": ("where predicates on other types, every parameter unbounded",
                    fam_where_other),
    "variants": ("enum variants of mixed shapes", fam_variants),
    "variants_prefix": ("variants of a `#[prefix_enum_doc_attributes]` enum",
                        fam_variants_prefix),
    "prefix_attrs": ("prefix enum: n/8 variants and n/8 enum attributes", fam_prefix_attrs),
    "fields": ("named fields", fam_fields),
    "tuple_fields": ("positional fields", fam_tuple_fields),
    "message": ("message characters, 16 per unit", fam_message),
    "placeholders": ("placeholders over 4 fields", fam_placeholders),
    "placeholders_distinct": ("fields, each named by a placeholder", fam_placeholders_distinct),
    "attrs": ("doc attributes on the struct", fam_attrs),
    "variant_attrs": ("doc attributes on a variant", fam_variant_attrs),
    "field_attrs": ("attributes on a field", fam_field_attrs),
}


def source(family, n, derive="#[derive(quillmark::Display)]\n"):
    return FAMILIES[family][1](n).replace("{derive}", derive, 1)


def edge_cases():
    """Small definitions around the where clause and the enum prefix, for the comparison of
    two cores' outputs: duplicate parameter names, predicates on a parameter alone and on other
    types, bounds in both places, trailing separators; prefix enums with every misuse panic,
    with no variants, and with placeholders in the enum's message."""
    generics = ["<T>", "<T, U>", "<T, T>", "<'a, T: 'a, U>", "<T: Debug, U>",
                "<T, const N: usize>", "<T = u8, U>", "<U, T, U>", "<T: ?Sized, U: 'static>"]
    wheres = ["", "where T: Clone", "where T:", "where T: 'static", "where T: Clone, T: Copy",
              "where U: Clone, T: Debug,", "where Vec<T>: Clone", "where T: 'static + ?Sized",
              "where for<'b> T: Fn(&'b u8)", "where T: Clone, U: Clone, T:",
              "where 'a: 'a, T: Sized", "where U:, U: Copy +, T: Clone",
              "where (T): Clone, T::X: Copy"]
    out = []
    for g in generics:
        for w in wheres:
            out.append(f"/// value {{t}}\n#[derive(quillmark::Display)]\n"
                       f"struct S{g} {w} {{ t: T }}\n")
    variants = "    /// a {0}\n    A(u8),\n    /// b {x}\n    B { x: u8 },\n"
    enums = [
        ("/// enum {0}", "#[prefix_enum_doc_attributes]", variants),
        ("/// enum", "#[prefix_enum_doc_attributes]", ""),
        ("", "#[prefix_enum_doc_attributes]", ""),
        ("", "#[prefix_enum_doc_attributes]", variants),
        ("/// one\n/// two", "#[prefix_enum_doc_attributes]", variants),
        ("/// one\n/// two", "#[prefix_enum_doc_attributes]\n#[ignore_extra_doc_attributes]",
         variants),
        ("#[quillmark(\"over {0}\")]", "#[prefix_enum_doc_attributes]", variants),
        ("#[quillmark(1)]", "#[prefix_enum_doc_attributes]", variants),
        ("#[quillmark(1)]", "#[prefix_enum_doc_attributes]", ""),
        ("#[doc(hidden)]", "#[prefix_enum_doc_attributes]", variants),
        ("/// enum", "#[prefix_enum_doc_attributes]", variants + "    C,\n"),
        ("/// enum", "#[prefix_enum_doc_attributes]", "    /// a\n    /// b\n    A,\n"),
        ("/// enum", "#[prefix_enum_doc_attributes]", "    #[quillmark(2)]\n    A,\n"),
        ("/// enum", "", variants),
    ]
    for doc, head, body in enums:
        for generics_text in ("", "<T>"):
            out.append(f"{doc}\n#[derive(quillmark::Display)]\n{head}\nenum E{generics_text} "
                       f"{{\n{body}}}\n")
    return "".join(out)
