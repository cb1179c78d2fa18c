// Rust string literals: reading the value of one from its source form, and writing a value
// as one that rustc reads back unchanged.
#pragma once

#include "support/optional.h"
#include "support/str.h"

namespace quillmark::tt {

// The value of a string literal given its source text: cooked (`"a\n\u{1F600}"`, with line
// continuations) or raw (`r"..."`, `r#"..."#`, any number of `#`). A suffix after the closing
// quote is ignored. Anything that is not a well-formed string literal (byte and C strings,
// chars, numbers, bad escapes, trailing text) gives nullopt.
Optional<String> string_literal_value(Str source_text);

// `value` as a cooked literal: `\` `"` and control characters escaped, the rest verbatim.
// Bytes that are not UTF-8 become U+FFFD. The result always lexes as exactly one literal,
// whatever `value` holds, so text from the input can never turn into code.
String string_literal(Str value);

// Appends `c` as Rust's `\u{...}` escape, in lowercase hex without leading zeros.
void append_unicode_escape(String& out, uint32_t c);

}  // namespace quillmark::tt
