#include "tt/literal.h"

#include "tt/utf8.h"

namespace quillmark::tt {
namespace literal_impl {

// Decoding and encoding copy most text unchanged: these find the end of such a run from
// `pos`, so that it is appended as one piece rather than character by character.

// Whether any byte of the eight in `w` is zero (exact as a yes or no; which byte, it can
// miss).
[[gnu::always_inline]] constexpr bool has_zero_byte(uint64_t w) {
  return ((w - 0x0101010101010101u) & ~w & 0x8080808080808080u) != 0;
}

// Whether any of the eight bytes in `w` ends a verbatim run (see below).
[[gnu::always_inline]] constexpr bool ends_run(uint64_t w) {
  constexpr uint64_t kEach = 0x0101010101010101u;
  return (w & 0x8080808080808080u) != 0 || has_zero_byte(w ^ (kEach * '"')) ||
         has_zero_byte(w ^ (kEach * '\\')) || has_zero_byte(w ^ (kEach * '\r'));
}

// ASCII that a literal's body holds as itself: not a quote, a backslash or a CR (which
// rustc rejects), nor the start of a multi-byte sequence (validated one by one). Eight bytes
// at a time while none of them ends the run: a documentation line is mostly such text.
size_t verbatim_source_end(Str s, size_t pos) {
  const char* p = s.data() + pos;
  const char* const end = s.data() + s.size();
  while (end - p >= 8) {
    uint64_t w;
    QM_MEMCPY(&w, p, 8);
    if (ends_run(w)) break;
    p += 8;
  }
  while (p != end) {
    const auto b = static_cast<unsigned char>(*p);
    if (b >= 0x80 || b == '"' || b == '\\' || b == '\r') break;
    ++p;
  }
  return static_cast<size_t>(p - s.data());
}

// Printable ASCII that a cooked literal writes as itself.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A suffix is empty or one identifier.
bool is_valid_suffix(Str s) {
  size_t pos = 0;
  bool first = true;
  while (pos < s.size()) {
    const size_t at = pos;
    char32_t c = decode_utf8(s, pos);
    if (c == kReplacementChar && pos == at + 1) return false;
    if (first ? !is_ident_start(c) : !is_ident_continue(c)) return false;
    first = false;
  }
  return true;
}

// Appends the UTF-8 sequence at `pos` verbatim and advances; false on malformed UTF-8 or a
// bare CR (rustc rejects both inside string literals).
bool copy_char(Str s, size_t& pos, String& out) {
  const size_t at = pos;
  char32_t c = decode_utf8(s, pos);
  if (c == kReplacementChar && pos == at + 1) return false;
  if (c == '\r') return false;
  out.append(s.substr(at, pos - at));
  return true;
}

// The value of the raw literal `s` into `value` (empty); false if `s` is not one.
bool raw_value(Str s, String& value) {
  // s[0] == 'r'
  size_t pos = 1;
  size_t hashes = 0;
  while (pos < s.size() && s[pos] == '#') {
    ++hashes;
    ++pos;
  }
  if (pos >= s.size() || s[pos] != '"') return false;
  ++pos;
  value.reserve(s.size() - pos);  // the value is never longer than the source
  while (pos < s.size()) {
    const size_t run = verbatim_source_end(s, pos);
    value.append(s.substr(pos, run - pos));
    pos = run;
    if (pos >= s.size()) break;
    if (s[pos] == '"' && s.size() - pos - 1 >= hashes) {
      size_t k = 0;
      while (k < hashes && s[pos + 1 + k] == '#') ++k;
      if (k == hashes) {
        return is_valid_suffix(s.substr(pos + 1 + hashes));
      }
    }
    if (!copy_char(s, pos, value)) return false;
  }
  return false;
}

// `\u{...}` after the `u`: 1 to 6 hex digits, `_` allowed after the first, a scalar value.
bool unicode_escape(Str s, size_t& pos, String& out) {
  if (pos >= s.size() || s[pos] != '{') return false;
  ++pos;
  uint32_t value = 0;
  int digits = 0;
  while (pos < s.size() && s[pos] != '}') {
    char c = s[pos];
    if (c == '_') {
      if (digits == 0) return false;
    } else {
      int d = hex_digit_value(c);
      if (d < 0 || digits == 6) return false;
      value = value * 16 + static_cast<uint32_t>(d);
      ++digits;
    }
    ++pos;
  }
  if (pos >= s.size() || digits == 0) return false;
  ++pos;  // '}'
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  append_utf8(out, static_cast<char32_t>(value));
  return true;
}

// The value of the cooked literal `s` into `value` (empty); false if `s` is not one.
bool cooked_value(Str s, String& value) {
  // s[0] == '"'
  size_t pos = 1;
  value.reserve(s.size() - 1);  // no escape is shorter than what it stands for
  while (pos < s.size()) {
    const size_t run = verbatim_source_end(s, pos);
    value.append(s.substr(pos, run - pos));
    pos = run;
    if (pos >= s.size()) break;
    char c = s[pos];
    if (c == '"') {
      return is_valid_suffix(s.substr(pos + 1));
    }
    if (c != '\\') {
      if (!copy_char(s, pos, value)) return false;
      continue;
    }
    if (++pos >= s.size()) return false;
    const char e = s[pos++];
    if (e == 'x') {
      if (s.size() - pos < 2) return false;
      int hi = hex_digit_value(s[pos]);
      int lo = hex_digit_value(s[pos + 1]);
      if (hi < 0 || lo < 0 || hi > 7) return false;
      value.push_back(static_cast<char>(hi * 16 + lo));
      pos += 2;
    } else if (e == 'u') {
      if (!unicode_escape(s, pos, value)) return false;
    } else if (e == '\n') {
      // A line continuation: the newline and the white space that follows vanish.
      while (pos < s.size() &&
             (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) {
        ++pos;
      }
    } else {
      // The escapes of one character: each letter, then what it stands for.
      constexpr char kEscapes[] = "n\nr\rt\t\\\\0\0''\"\"";
      size_t k = 0;
      while (k < sizeof kEscapes - 1 && kEscapes[k] != e) k += 2;
      if (k == sizeof kEscapes - 1) return false;
      value.push_back(kEscapes[k + 1]);
    }
  }
  return false;
}

}  // namespace literal_impl

Optional<String> string_literal_value(Str source_text) {
  String value;
  const bool ok = !source_text.empty() &&
                  (source_text[0] == '"'   ? literal_impl::cooked_value(source_text, value)
                   : source_text[0] == 'r' ? literal_impl::raw_value(source_text, value)
                                           : false);
  if (!ok) return nullopt;
  return value;
}

}  // namespace quillmark::tt
