// Shorthand interpolation of field names in messages: `{path}` and `{0:>4}` become `{}` and
// `{:>4}`, and the names become the `write!` call's arguments.
#pragma once

#include "support/str.h"

namespace quillmark::fmt {

// The binding for a placeholder that starts with an ASCII digit: `_` and the digits as
// written (`{01}` names `_01`). Advances `rest` past the digits.
String take_int(Str& rest);

// The binding for a placeholder that starts with an ASCII letter or `_`: the run of ASCII
// letters, digits and `_`, as a slice of `rest`. Advances `rest` past it.
Str take_ident(Str& rest);

// After a placeholder's name: copies its format spec (`:>4`, `:0$.1$?`) from the front of
// `rest` to `out`, as far as the fill, alignment, flags, width and precision go, with a width
// or precision `N$` written as `_N$`: numbers in a message name fields, and the spec would
// otherwise count the call's arguments. Copies nothing when `rest` does not start with `:`.
void rewrite_spec(Str& rest, String& out);

// True for the keywords that name a binding only when written raw (`type` as `r#type`).
// `self`, `Self`, `super`, `crate` and `_` cannot be raw and are not included.
bool is_raw_keyword(Str name);

}  // namespace quillmark::fmt
