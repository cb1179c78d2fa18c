// Rust string literals: reading the value of one from its source form. (Generated literals
// never need their source form: they go to the host as their value.)
#pragma once

#include "support/optional.h"
#include "support/str.h"

namespace quillmark::tt {

// The value of a string literal given its source text: cooked (`"a\n\u{1F600}"`, with line
// continuations) or raw (`r"..."`, `r#"..."#`, any number of `#`). A suffix after the closing
// quote is ignored. Anything that is not a well-formed string literal (byte and C strings,
// chars, numbers, bad escapes, trailing text) gives nullopt.
Optional<String> string_literal_value(Str source_text);

}  // namespace quillmark::tt
