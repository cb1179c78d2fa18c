// A Rust lexer: source text to a token stream, as rustc would hand the same text to a derive.
// Used by the tests, the fuzzer and tools, never by the derive itself.
//
// Every record gets its own span: the input handle equal to its record index (as the bridge
// numbers real input), whose entry in `positions` is where the tree starts (a group: its
// opening delimiter; a Close record: its closing delimiter).
#pragma once

#include <cstdint>
#include <string_view>

#include "support/optional.h"
#include "syntax/result.h"
#include "support/vec.h"
#include "tt/token.h"

namespace quillmark::tt {

struct SourcePos {
  uint32_t line = 1;  // 1-based
  uint32_t col = 1;   // 1-based, in code points
};

struct Lexed {
  TokenStream tokens;
  Vec<SourcePos> positions;
};

// Fails on an unmatched or mismatched delimiter, an unterminated literal or comment, a stray
// character or malformed UTF-8; the error's span is a handle past the tokens' own, with its
// position in the table.
Result<Lexed> lex(std::string_view source);

// The same, but keeps what was read before a failure (open groups closed) and the positions
// table, so that the error's span can be named.
Lexed lex_partial(std::string_view source, Optional<syntax::Error>& error);

}  // namespace quillmark::tt
