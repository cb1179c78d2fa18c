// Writing a string value as Rust source: how the tests show a generated literal, which the
// core hands to the host as its value.
#pragma once

#include <cstdint>

#include "support/str.h"

namespace quillmark::tt {

// `value` as a cooked literal: `\` `"` and control characters escaped, the rest verbatim.
// Bytes that are not UTF-8 become U+FFFD. The result always lexes as exactly one literal,
// whatever `value` holds, so text from the input can never turn into code.
String string_literal(Str value);

// Appends `c` as Rust's `\u{...}` escape, in lowercase hex without leading zeros.
void append_unicode_escape(String& out, uint32_t c);

}  // namespace quillmark::tt
