// UTF-8 decoding and encoding, and the character classes the lexer and the literal helpers
// share. Header-only: these are small and sit on every hot loop over text.
#pragma once

#include <cstddef>

#include "support/str.h"

namespace quillmark::tt {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values above U+10FFFF included) decodes
// as U+FFFD and advances one byte, so every byte is visited. At or past the end, returns
// U+FFFD and leaves `pos` alone.
inline char32_t decode_utf8(Str s, size_t& pos) {
  if (pos >= s.size()) return kReplacementChar;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    ++pos;
    return kReplacementChar;
  }
  if (s.size() - pos < len) {
    ++pos;
    return kReplacementChar;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacementChar;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kReplacementChar;
  }
  pos += len;
  return c;
}

// Appends `c` as UTF-8; a value that is not a Unicode scalar value appends U+FFFD.
inline void append_utf8(String& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The brackets that the test notation uses for invisible groups. They are punctuation in
// Unicode, so Rust never takes them into an identifier either.
inline constexpr char32_t kInvisibleOpen = 0x27E6;   // ⟦
inline constexpr char32_t kInvisibleClose = 0x27E7;  // ⟧

// Identifier characters, for identifiers, lifetimes and literal suffixes. Non-ASCII is taken
// generously (anything but white space and the invisible-group brackets): rustc has already
// rejected what is not XID, and being wider never moves a token boundary in valid Rust.
inline bool is_ident_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return !is_white_space(c) && c != kInvisibleOpen && c != kInvisibleClose;
}

inline bool is_ident_continue(char32_t c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

}  // namespace quillmark::tt
