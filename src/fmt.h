// Shorthand interpolation of field names in messages: `{path}` and `{0:>4}` become `{}` and
// `{:>4}`, and the names become the `write!` call's arguments.
#pragma once

#include "support/optional.h"
#include "support/str.h"
#include "tt/token.h"

namespace quillmark::fmt {

// A message with its shorthand placeholders rewritten: the format string, and the `,` ident
// pairs of the arguments that the placeholders named, in their order, on the message's span.
struct Shorthand {
  String format;
  tt::TokenStream args;
};

// Rewrites `{path}`, `{0:>4}`, ... into `{}`, `{:>4}`, ... and collects the names. nullopt
// when the message stays as written: it names no field, or a placeholder is malformed (`{}`,
// `{:?}`, a `{` at the end), which rustc's format checking then reports.
Optional<Shorthand> expand_shorthand(Str message, tt::Span span);

// The binding for a placeholder that starts with an ASCII digit: `_` and the digits as
// written (`{01}` names `_01`). Advances `rest` past the digits.
String take_int(Str& rest);

// The binding for a placeholder that starts with an ASCII letter or `_`: the run of ASCII
// letters, digits and `_`, as a slice of `rest`. Advances `rest` past it.
Str take_ident(Str& rest);

// After a placeholder's name: copies its format options (`:>4`, `:0$.1$?`) from the front of
// `rest` to `out`, as far as the fill, alignment, flags, width and precision go, with a width
// or precision `N$` written as `_N$`: numbers in a message name fields, while the format
// macro would otherwise count the call's arguments. Copies nothing when `rest` does not start
// with `:`.
void rewrite_spec(Str& rest, String& out);

// True for the keywords that name a binding only when written raw (`type` as `r#type`).
// `self`, `Self`, `super`, `crate` and `_` cannot be raw and are not included.
bool is_raw_keyword(Str name);

}  // namespace quillmark::fmt
