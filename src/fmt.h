// Shorthand interpolation of field names in messages: `{path}` and `{0:>4}` become `{}` and
// `{:>4}`, and the names become the `write!` call's arguments.
#pragma once

#include "support/str.h"
#include "support/vec.h"
#include "tt/token.h"

namespace quillmark::fmt {

// A field that a placeholder names by its number, as `{2}` or as a width or precision `2$`:
// the placeholder as written and the digits.
struct FieldNumber {
  Str placeholder;
  Str digits;
};

// Appends the message `message` to `out` as a string literal on `span` with its shorthand
// placeholders rewritten (`{path}`, `{0:>4}`, `{0:1$}` ... into `{}`, `{:>4}`, `{:_1$}` ...),
// then a `,` ident pair on `span` for each name they held, in their order: the rest of a
// `write!` call. The literal's text is written straight into the stream's own. Appends nothing
// and returns false when the message stays as written: it names no field, or a placeholder is
// malformed (`{}`, `{:?}`, a `{` at the end), which rustc's format checking then reports. The
// field numbers of a rewritten message, its placeholders' and their widths' and precisions'
// `N$`, go to `numbers` when it is given.
bool write_shorthand(tt::TokenStream& out, Str message, tt::Span span,
                     Vec<FieldNumber>* numbers = nullptr);

// The digits at the front of `rest`, which name a field by number: the binding is `_` and the
// digits as written (`{01}` names `_01`). Advances `rest` past them.
Str take_int(Str& rest);

// The binding for a placeholder that starts with an ASCII letter or `_`: the run of ASCII
// letters, digits and `_`, as a slice of `rest`. Advances `rest` past it.
Str take_ident(Str& rest);

// The mistakes in the placeholders of `message` that rustc reports at a column inside the
// format string, each as a text for the user: an unknown format trait, `?` before a flag and
// `?` without its `:` into `at_columns`, field access into `field_access`. rustc counts those
// columns in the string it is given, which match the source's only when that is the user's
// literal, unchanged; for field access it would also suggest adding the field as an argument
// after the literal, inside the attribute. Placeholders without a name (`{}`, `{:?}`), which
// rustc would take for the call's arguments, go to `unnamed` as written.
void format_mistakes(Str message, Vec<String>& at_columns, Vec<String>& field_access,
                     Vec<Str>& unnamed);

// True for the keywords that name a binding only when written raw (`type` as `r#type`).
// `self`, `Self`, `super`, `crate` and `_` cannot be raw and are not included.
bool is_raw_keyword(Str name);

}  // namespace quillmark::fmt
