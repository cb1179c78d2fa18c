// UTF-8 decoding and encoding, and the character classes the lexer and the literal helpers
// share. The small ones are inline, for the hot loops over text; the two larger are compiled
// once, in tt/utf8.cc, rather than in every unit that calls them.
#pragma once

#include <cstddef>

#include "support/str.h"

namespace quillmark::tt {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values above U+10FFFF included) decodes
// as U+FFFD and advances one byte, so every byte is visited. At or past the end, returns
// U+FFFD and leaves `pos` alone.
char32_t decode_utf8(Str s, size_t& pos);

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
bool is_white_space(char32_t c);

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
