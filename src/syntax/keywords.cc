// Rust's keywords (syntax/keywords.h): compiled once, not in every unit that asks.
#include "syntax/keywords.h"

#include <cstdint>

namespace quillmark::syntax::parse {

namespace {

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

// Every keyword of 2 to 8 bytes. Words of different lengths never have the same bits (an
// identifier holds no zero byte), so one sorted table of the bits holds them all.
// clang-format off
constexpr Str kKeywords[] = {
    "as", "do", "fn", "if", "in",
    "box", "for", "let", "mod", "mut", "pub", "ref", "use",
    "Self", "else", "enum", "impl", "loop", "move", "priv", "self", "true", "type",
    "break", "const", "crate", "false", "final", "macro", "match", "super", "trait", "where",
    "while", "yield",
    "$crate", "become", "extern", "return", "static", "struct", "typeof", "unsafe",
    "unsized", "virtual",
    "abstract", "continue", "override",
};
// clang-format on
constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];

// word_bits of each keyword, in ascending order, which sorts them by length first: sorted as
// the core is compiled. The words of n bytes are sorted[first[n]] up to sorted[first[n + 1]].
struct KeywordBits {
  uint64_t sorted[kKeywordCount] = {};
  size_t first[10] = {};
  constexpr KeywordBits() {
    for (size_t i = 0; i < kKeywordCount; ++i) {
      const uint64_t bits = word_bits(kKeywords[i]);
      size_t j = i;
      for (; j > 0 && sorted[j - 1] > bits; --j) sorted[j] = sorted[j - 1];
      sorted[j] = bits;
      for (size_t n = kKeywords[i].size() + 1; n < 10; ++n) ++first[n];
    }
  }
};
constexpr KeywordBits kKeywordBits;

}  // namespace

uint64_t word_key(Str s) {
  if (s.size() - 1 >= 8) return 0;  // empty, or longer than 8 bytes
  if (s.size() == 1) return static_cast<unsigned char>(s[0]);
  return load_word(s);
}

// A binary search over the keywords of the word's length: a few compares, and little code to
// compile.
bool is_keyword_key(uint64_t w) {
  if (w <= 0xff) return false;  // no keyword has fewer than 2 bytes
  const size_t n = (64 - __builtin_clzll(w) + 7) / 8;  // the word's length
  size_t lo = kKeywordBits.first[n];
  size_t hi = kKeywordBits.first[n + 1];
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kKeywordBits.sorted[mid] < w) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < kKeywordCount && kKeywordBits.sorted[lo] == w;
}

bool is_keyword(Str s) { return is_keyword_key(word_key(s)); }

bool is_path_keyword_key(uint64_t w) {
  return w == word_bits("self") || w == word_bits("Self") || w == word_bits("super") ||
         w == word_bits("crate") || w == word_bits("$crate");
}

bool is_path_keyword(Str s) { return is_path_keyword_key(word_key(s)); }

}  // namespace quillmark::syntax::parse
