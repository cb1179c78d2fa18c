// Shorthand interpolation of field names in messages: `{path}` and `{0:>4}` become `{}` and
// `{:>4}`, and the names become the `write!` call's arguments.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::fmt {

// The binding for a placeholder that starts with an ASCII digit: `_` and the digits as
// written (`{01}` names `_01`). Advances `rest` past the digits.
std::string take_int(std::string_view& rest);

// The binding for a placeholder that starts with an ASCII letter or `_`: the run of ASCII
// letters, digits and `_`. Advances `rest` past it.
std::string take_ident(std::string_view& rest);

// True for the keywords that name a binding only when written raw (`type` as `r#type`).
// `self`, `Self`, `super`, `crate` and `_` cannot be raw and are not included.
bool is_raw_keyword(std::string_view name);

}  // namespace quillmark::fmt
