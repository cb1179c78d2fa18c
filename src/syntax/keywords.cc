// Rust's keywords (syntax/keywords.h): compiled once, not in every unit that asks.
#include "syntax/keywords.h"

#include <cstdint>

namespace quillmark::syntax::parse {

namespace {

// word_bits of a word of 2 to 8 bytes, read as two overlapping loads (the bytes that both
// cover are the same, so OR-ing them in twice changes nothing) and turned first byte highest.
// A few instructions, where the byte loop of word_bits costs several per byte at -Og.
[[gnu::always_inline]] inline uint64_t load_word(Str s) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t first_byte_lowest;
  if (n >= 4) {
    uint32_t lo, hi;
    QM_MEMCPY(&lo, p, 4);
    QM_MEMCPY(&hi, p + n - 4, 4);
    first_byte_lowest = uint64_t{lo} | (uint64_t{hi} << (8 * (n - 4)));
  } else {
    uint16_t lo, hi;
    QM_MEMCPY(&lo, p, 2);
    QM_MEMCPY(&hi, p + n - 2, 2);
    first_byte_lowest = uint64_t{lo} | (uint64_t{hi} << (8 * (n - 2)));
  }
  return __builtin_bswap64(first_byte_lowest) >> (8 * (8 - n));
#else
  return word_bits(s);
#endif
}

// word_bits of every keyword of 2 to 8 bytes, in ascending order: by length, then as the bytes
// compare (ASCII). The words of n bytes are kKeywords[kFirst[n]] up to kKeywords[kFirst[n + 1]].
// clang-format off
constexpr uint64_t kKeywords[] = {
    word_bits("as"), word_bits("do"), word_bits("fn"), word_bits("if"), word_bits("in"),
    word_bits("box"), word_bits("for"), word_bits("let"), word_bits("mod"), word_bits("mut"),
    word_bits("pub"), word_bits("ref"), word_bits("use"),
    word_bits("Self"), word_bits("else"), word_bits("enum"), word_bits("impl"),
    word_bits("loop"), word_bits("move"), word_bits("priv"), word_bits("self"),
    word_bits("true"), word_bits("type"),
    word_bits("break"), word_bits("const"), word_bits("crate"), word_bits("false"),
    word_bits("final"), word_bits("macro"), word_bits("match"), word_bits("super"),
    word_bits("trait"), word_bits("where"), word_bits("while"), word_bits("yield"),
    word_bits("$crate"), word_bits("become"), word_bits("extern"), word_bits("return"),
    word_bits("static"), word_bits("struct"), word_bits("typeof"), word_bits("unsafe"),
    word_bits("unsized"), word_bits("virtual"),
    word_bits("abstract"), word_bits("continue"), word_bits("override"),
};
// clang-format on
constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
constexpr size_t kFirst[10] = {0, 0, 0, 5, 13, 23, 35, 43, 45, kKeywordCount};

// The table is sorted and kFirst bounds its lengths, which the binary search relies on.
constexpr bool keywords_sorted() {
  for (size_t n = 2; n <= 8; ++n) {
    for (size_t i = kFirst[n]; i < kFirst[n + 1]; ++i) {
      if (kKeywords[i] >> (8 * (n - 1)) == 0 || (n < 8 && kKeywords[i] >> (8 * n) != 0)) {
        return false;  // not n bytes long
      }
      if (i > 0 && kKeywords[i - 1] >= kKeywords[i]) return false;
    }
  }
  return true;
}
static_assert(keywords_sorted());

// The length of the word whose word_bits are `w` (at least 2 bytes): its highest non-zero byte.
inline size_t key_length(uint64_t w) {
#if defined(__GNUC__) || defined(__clang__)
  return (64 - __builtin_clzll(w) + 7) / 8;
#else
  size_t n = 2;
  while (n < 8 && (w >> (8 * n)) != 0) ++n;
  return n;
#endif
}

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
  const size_t n = key_length(w);
  size_t lo = kFirst[n];
  size_t hi = kFirst[n + 1];
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kKeywords[mid] < w) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < kKeywordCount && kKeywords[lo] == w;
}

bool is_keyword(Str s) { return is_keyword_key(word_key(s)); }

bool is_path_keyword_key(uint64_t w) {
  return w == word_bits("self") || w == word_bits("Self") || w == word_bits("super") ||
         w == word_bits("crate") || w == word_bits("$crate");
}

bool is_path_keyword(Str s) { return is_path_keyword_key(word_key(s)); }

}  // namespace quillmark::syntax::parse
