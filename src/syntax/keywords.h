// Rust's keywords, shared by the parser (what can name an item, a field or a path segment) and
// the message rewrite (which field names must be written raw).
#pragma once

#include <cstdint>

#include "support/str.h"

namespace quillmark::syntax::parse {

// The bytes of a word of at most 8 bytes as one integer, first byte highest. An identifier
// holds no zero byte, so words of different lengths never have the same bits (a shorter word
// is a smaller number, and words of one length compare as their bytes do), and testing a word
// is one integer compare: `word_key(s) == word_bits("dyn")` (folded as it is compiled).
constexpr uint64_t word_bits(Str s) {
  uint64_t bits = 0;
  for (char ch : s) bits = (bits << 8) | static_cast<unsigned char>(ch);
  return bits;
}

// word_bits(s) for a word of 1 to 8 bytes; 0 for a longer one, which is none of the words the
// parser tells apart.
uint64_t word_key(Str s);

// Keywords of every edition that can never name an item, field or path segment. The
// edition keywords (`async`, `await`, `dyn`, `try`, `gen`) are identifiers in 2015 and the
// derive can't see the edition, so they stay identifiers here.
bool is_keyword(Str s);
bool is_keyword_key(uint64_t key);  // the same for a word's key

// The keywords that may stand as a path segment.
bool is_path_keyword(Str s);
bool is_path_keyword_key(uint64_t key);

}  // namespace quillmark::syntax::parse
