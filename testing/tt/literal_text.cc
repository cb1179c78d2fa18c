/*
 * Builds a quoted literal by copying runs of plain ASCII whole and decoding one code point at a
 * time between them, rewriting just quotes, backslashes, control characters and malformed bytes.
 */
#include "tt/literal_text.h"

#include "tt/utf8.h"

namespace quillmark::tt {
namespace {

// The end of the run from `pos` that a cooked literal holds as it is.
size_t verbatim_value_end(Str s, size_t pos) {
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    // Non-ASCII bytes end the run too, as they must be decoded first.
    if (b < 0x20 || b >= 0x7F || b == '\\' || b == '"') break;
    ++pos;
  }
  return pos;
}

}  // namespace

void append_unicode_escape(String& out, uint32_t c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[c & 0xF];
    c >>= 4;
  } while (c != 0 && n < 8);
  out += "\\u{";
  while (n > 0) out.push_back(buf[--n]);
  out.push_back('}');
}

String string_literal(Str value) {
  String out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  size_t pos = 0;
  while (pos < value.size()) {
    const size_t run = verbatim_value_end(value, pos);
    out.append(value.substr(pos, run - pos));
    pos = run;
    if (pos >= value.size()) break;
    const size_t at = pos;
    char32_t c = decode_utf8(value, pos);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_unicode_escape(out, c);
        } else if (c == kReplacementChar && pos == at + 1) {
          // A genuine U+FFFD takes three bytes, so a one-byte step marks a malformed byte; the
          // genuine one is copied below.
          out += "\\u{fffd}";
        } else {
          out.append(value.substr(at, pos - at));
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace quillmark::tt
