// Rust's keywords (syntax/keywords.h): compiled once, not in every unit that asks.
#include "syntax/keywords.h"

#include <cstdint>

namespace quillmark::syntax::parse {

namespace {

// The bytes of a word of at most 8 bytes as one integer, first byte lowest, so that a word
// is compared with a whole table of keywords by one switch.
constexpr uint64_t word_bits(Str s) {
  uint64_t bits = 0;
  for (size_t i = s.size(); i > 0; --i) bits = (bits << 8) | static_cast<unsigned char>(s[i - 1]);
  return bits;
}

// word_bits of a word of 2 to 8 bytes, read as two overlapping loads: the bytes that both
// cover are the same, so OR-ing them in twice changes nothing. A few instructions, where the
// byte loop of word_bits costs several per byte at -Og.
[[gnu::always_inline]] inline uint64_t load_word(Str s) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const char* p = s.data();
  const size_t n = s.size();
  if (n >= 4) {
    uint32_t lo, hi;
    QM_MEMCPY(&lo, p, 4);
    QM_MEMCPY(&hi, p + n - 4, 4);
    return uint64_t{lo} | (uint64_t{hi} << (8 * (n - 4)));
  }
  uint16_t lo, hi;
  QM_MEMCPY(&lo, p, 2);
  QM_MEMCPY(&hi, p + n - 2, 2);
  return uint64_t{lo} | (uint64_t{hi} << (8 * (n - 2)));
#else
  return word_bits(s);
#endif
}

}  // namespace

// One switch per length, over the words' bits.
// clang-format off
bool is_keyword(Str s) {
  if (s.size() < 2 || s.size() > 8) return false;
  const uint64_t w = load_word(s);
  switch (s.size()) {
    case 2:
      switch (w) {
        case word_bits("as"): case word_bits("do"): case word_bits("fn"): case word_bits("if"):
        case word_bits("in"):
          return true;
      }
      return false;
    case 3:
      switch (w) {
        case word_bits("box"): case word_bits("for"): case word_bits("let"):
        case word_bits("mod"): case word_bits("mut"): case word_bits("pub"):
        case word_bits("ref"): case word_bits("use"):
          return true;
      }
      return false;
    case 4:
      switch (w) {
        case word_bits("Self"): case word_bits("else"): case word_bits("enum"):
        case word_bits("impl"): case word_bits("loop"): case word_bits("move"):
        case word_bits("priv"): case word_bits("self"): case word_bits("true"):
        case word_bits("type"):
          return true;
      }
      return false;
    case 5:
      switch (w) {
        case word_bits("break"): case word_bits("const"): case word_bits("crate"):
        case word_bits("false"): case word_bits("final"): case word_bits("macro"):
        case word_bits("match"): case word_bits("super"): case word_bits("trait"):
        case word_bits("where"): case word_bits("while"): case word_bits("yield"):
          return true;
      }
      return false;
    case 6:
      switch (w) {
        case word_bits("$crate"): case word_bits("become"): case word_bits("extern"):
        case word_bits("return"): case word_bits("static"): case word_bits("struct"):
        case word_bits("typeof"): case word_bits("unsafe"):
          return true;
      }
      return false;
    case 7:
      return w == word_bits("unsized") || w == word_bits("virtual");
    default:
      return w == word_bits("abstract") || w == word_bits("continue") ||
             w == word_bits("override");
  }
}
// clang-format on

bool is_path_keyword(Str s) {
  return s == "self" || s == "Self" || s == "super" || s == "crate" || s == "$crate";
}

}  // namespace quillmark::syntax::parse
