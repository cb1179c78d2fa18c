// Rust's keywords, shared by the parser (what can name an item, a field or a path segment) and
// the message rewrite (which field names must be written raw).
#pragma once

#include "support/str.h"

namespace quillmark::syntax::parse {

// Keywords of every edition that can never name an item, field or path segment. The
// edition keywords (`async`, `await`, `dyn`, `try`, `gen`) are identifiers in 2015 and the
// derive can't see the edition, so they stay identifiers here.
bool is_keyword(Str s);

// The keywords that may stand as a path segment.
bool is_path_keyword(Str s);

}  // namespace quillmark::syntax::parse
