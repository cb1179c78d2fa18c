#include "tt/lex.h"

#include <cstring>
#include <string>
#include <string_view>

#include "ffi/abi.h"
#include "support/std_str.h"
#include "tt/literal.h"
#include "tt/literal_text.h"
#include "tt/utf8.h"

namespace quillmark::tt {
namespace lex_impl {

constexpr size_t kNpos = static_cast<size_t>(-1);

// The characters rustc hands to a macro as Punct.
bool is_punct_char(char c) { return c != '\0' && std::strchr(QM_PUNCT_CHARS, c); }

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Characters that `char::escape_debug` writes as `\u{..}` besides the ASCII controls: white
// space other than the space, format characters, the common combining (grapheme-extending)
// blocks, private use and noncharacters. Everything else prints as itself.
bool debug_escapes_as_unicode(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0x20) return false;
  if (is_white_space(c)) return true;
  if (c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
      c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD ||
      (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
      (c >= 0xE0000 && c <= 0xE007F)) {
    return true;
  }
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
      (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
      (c >= 0xE0100 && c <= 0xE01EF)) {
    return true;
  }
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;
  return false;
}

void append_unicode_escape(std::string& out, char32_t c) {
  String escape;
  tt::append_unicode_escape(escape, c);
  out += to_std(escape);
}

// The literal rustc makes of a doc comment's text: each char through `char::escape_debug`.
std::string doc_literal(Str text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    char32_t c = decode_utf8(text, pos);
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (debug_escapes_as_unicode(c)) {
          append_unicode_escape(out, c);
        } else {
          out += to_std(text.substr(at, pos - at));
        }
    }
  }
  out.push_back('"');
  return out;
}

// CRLF to LF, as rustc does when it loads a file, and a leading byte-order mark dropped.
std::string normalize(std::string_view source) {
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  std::string out;
  out.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    out.push_back(source[i]);
  }
  return out;
}

class Lexer {
 public:
  Lexer(Str src, Lexed& out) : src_(src), out_(out) {}

  Optional<syntax::Error> run();

 private:
  struct OpenGroup {
    uint32_t index;
    Delim delim;
  };
  struct PendingError {
    std::string message;
    size_t offset = 0;
    uint32_t handle = kNone;  // set when the error points at an existing record
  };

  // --- characters ---
  char byte_at(size_t i) const { return i < src_.size() ? src_[i] : '\0'; }
  char32_t char_at(size_t i) const {
    size_t p = i;
    return i < src_.size() ? decode_utf8(src_, p) : 0;
  }
  size_t next_char(size_t i) const {
    size_t p = i;
    decode_utf8(src_, p);
    return p;
  }
  size_t skip_ident_continue(size_t i) const {
    while (i < src_.size()) {
      size_t p = i;
      if (!is_ident_continue(decode_utf8(src_, p))) break;
      i = p;
    }
    return i;
  }
  size_t skip_suffix(size_t i) const {
    return i < src_.size() && is_ident_start(char_at(i)) ? skip_ident_continue(i) : i;
  }
  bool is_dollar_crate(size_t i) const {
    return src_.substr(i, 6) == "$crate" &&
           !(i + 6 < src_.size() && is_ident_continue(char_at(i + 6)));
  }
  // Whether a punct token starts at `i`: what makes the punct before it joint.
  bool punct_token_at(size_t i) const {
    char c = byte_at(i);
    if (i >= src_.size() || !is_punct_char(c) || c == '\'') return false;
    if (c == '/' && (byte_at(i + 1) == '/' || byte_at(i + 1) == '*')) return false;
    if (c == '$' && is_dollar_crate(i)) return false;
    return true;
  }

  // --- positions and records ---
  SourcePos position_at(size_t offset);
  // Records the position for the next record and returns its handle.
  Span mark(SourcePos p) {
    out_.positions.push_back(p);
    return Span::input(static_cast<uint32_t>(out_.positions.size() - 1));
  }
  Span mark_at(size_t offset) { return mark(position_at(offset)); }
  bool fail(std::string message, size_t offset) {
    error_ = PendingError{std::move(message), offset, kNone};
    return false;
  }

  // --- tokens: each returns false after recording an error ---
  bool lex_line_comment();
  bool lex_block_comment();
  void push_doc(size_t start, bool inner, Str text);
  bool open(Delim d, size_t len);
  bool close(Delim d, size_t len);
  bool lex_literal_or_ident();
  bool lex_quote();
  bool lex_number();
  void lex_punct();
  // One token (or white space, or a comment) at pos_, dispatched on its first byte.
  bool lex_token();
  bool lex_other();
  bool check_utf8();
  Optional<syntax::Error> finish();
  // Ends of literals starting at `i` (at the quote, or at the `r` of a raw one); kNpos when
  // unterminated. raw_string_end gives `i` when this is no raw string after all.
  size_t cooked_string_end(size_t quote) const;
  size_t raw_string_end(size_t r, bool& unterminated) const;
  size_t single_quoted_end(size_t quote) const;
  void push_literal(size_t start, size_t end) {
    Span s = mark_at(start);
    out_.tokens.push_literal(src_.substr(start, end - start), s);
    pos_ = end;
  }

  Str src_;
  Lexed& out_;
  size_t pos_ = 0;
  size_t tracked_offset_ = 0;
  SourcePos tracked_pos_;
  Vec<OpenGroup> stack_;
  Optional<PendingError> error_;
};

SourcePos Lexer::position_at(size_t offset) {
  // Records start in increasing order, so tracking forward keeps this linear overall.
  if (offset < tracked_offset_) {
    tracked_offset_ = 0;
    tracked_pos_ = SourcePos{};
  }
  if (offset > src_.size()) offset = src_.size();
  for (; tracked_offset_ < offset; ++tracked_offset_) {
    const auto b = static_cast<unsigned char>(src_[tracked_offset_]);
    if (b == '\n') {
      ++tracked_pos_.line;
      tracked_pos_.col = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++tracked_pos_.col;
    }
  }
  return tracked_pos_;
}

Optional<syntax::Error> Lexer::run() {
  if (check_utf8()) {
    while (!error_ && pos_ < src_.size() && lex_token()) {
    }
  }
  return finish();
}

// rustc only takes UTF-8; checking once up front lets every later scan trust the text.
bool Lexer::check_utf8() {
  for (size_t p = 0; p < src_.size();) {
    const size_t at = p;
    if (decode_utf8(src_, p) == kReplacementChar && p == at + 1) {
      pos_ = src_.size();
      return fail("stream did not contain valid UTF-8", at);
    }
  }
  return true;
}

bool Lexer::lex_token() {
  const char b = src_[pos_];
  switch (b) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\v':
    case '\f':
      ++pos_;
      return true;
    case '/':
      if (byte_at(pos_ + 1) == '/') return lex_line_comment();
      if (byte_at(pos_ + 1) == '*') return lex_block_comment();
      lex_punct();
      return true;
    case '(':
      return open(Delim::Paren, 1);
    case '[':
      return open(Delim::Bracket, 1);
    case '{':
      return open(Delim::Brace, 1);
    case ')':
      return close(Delim::Paren, 1);
    case ']':
      return close(Delim::Bracket, 1);
    case '}':
      return close(Delim::Brace, 1);
    case '"': {
      const size_t end = cooked_string_end(pos_);
      if (end == kNpos) return fail("unterminated double quote string", pos_);
      push_literal(pos_, skip_suffix(end));
      return true;
    }
    case '\'':
      return lex_quote();
    case '$':
      if (is_dollar_crate(pos_)) {
        out_.tokens.push_ident("$crate", mark_at(pos_));
        pos_ += 6;
      } else {
        lex_punct();
      }
      return true;
    default:
      return lex_other();
  }
}

// A token whose first character is not ASCII punctuation, a delimiter or a quote.
bool Lexer::lex_other() {
  const char b = src_[pos_];
  const char32_t c = char_at(pos_);
  if (is_digit(c)) return lex_number();
  if (c == kInvisibleOpen) return open(Delim::None, next_char(pos_) - pos_);
  if (c == kInvisibleClose) return close(Delim::None, next_char(pos_) - pos_);
  if (is_white_space(c)) {
    pos_ = next_char(pos_);
    return true;
  }
  if (is_ident_start(c)) return lex_literal_or_ident();
  if (is_punct_char(b)) {
    lex_punct();
    return true;
  }
  std::string shown;
  append_unicode_escape(shown, c);
  return fail("unknown start of token: " + (c > 0x20 && c < 0x7F ? std::string(1, b) : shown),
              pos_);
}

// The error, if any, after closing what is still open so that the partial stream stays
// well formed.
Optional<syntax::Error> Lexer::finish() {
  if (!error_ && !stack_.empty()) {
    error_ = PendingError{"this file contains an unclosed delimiter", pos_, stack_.back().index};
  }
  while (!stack_.empty()) {
    mark_at(pos_);
    out_.tokens.close_group();
    stack_.pop_back();
  }
  if (!error_) return nullopt;
  Span span = error_->handle != kNone ? Span::input(error_->handle) : mark_at(error_->offset);
  return syntax::Error(to_str(error_->message), span);
}

bool Lexer::lex_line_comment() {
  const size_t start = pos_;
  size_t eol = src_.find('\n', start);
  if (eol == Str::npos) eol = src_.size();
  const char third = byte_at(start + 2);
  if (third == '/' && byte_at(start + 3) != '/') {
    push_doc(start, false, src_.substr(start + 3, eol - (start + 3)));
  } else if (third == '!') {
    push_doc(start, true, src_.substr(start + 3, eol - (start + 3)));
  }
  pos_ = eol;
  return true;
}

bool Lexer::lex_block_comment() {
  const size_t start = pos_;
  // `/**` starts a doc comment unless another `*` or the closing `/` follows: `/***/`,
  // `/**/` and `/*** x */` are plain.
  const bool outer =
      byte_at(start + 2) == '*' && byte_at(start + 3) != '*' && byte_at(start + 3) != '/';
  const bool inner = byte_at(start + 2) == '!';
  size_t depth = 1;
  size_t i = start + 2;
  while (i < src_.size()) {
    if (src_[i] == '/' && byte_at(i + 1) == '*') {
      ++depth;
      i += 2;
    } else if (src_[i] == '*' && byte_at(i + 1) == '/') {
      i += 2;
      if (--depth == 0) break;
    } else {
      ++i;
    }
  }
  if (depth != 0) {
    return fail(outer || inner ? "unterminated block doc-comment" : "unterminated block comment",
                start);
  }
  if (outer || inner) push_doc(start, inner, src_.substr(start + 3, i - 2 - (start + 3)));
  pos_ = i;
  return true;
}

void Lexer::push_doc(size_t start, bool inner, Str text) {
  // `#[doc = "..."]` (or `#![...]`), every token on the comment's position; the puncts are
  // alone, as rustc lowers them.
  const SourcePos p = position_at(start);
  TokenStream& t = out_.tokens;
  t.push_punct('#', Spacing::Alone, mark(p));
  if (inner) t.push_punct('!', Spacing::Alone, mark(p));
  t.open_group(Delim::Bracket, mark(p));
  t.push_ident("doc", mark(p));
  t.push_punct('=', Spacing::Alone, mark(p));
  t.push_literal(to_str(doc_literal(text)), mark(p));
  mark(p);
  t.close_group();
}

bool Lexer::open(Delim d, size_t len) {
  uint32_t index = out_.tokens.open_group(d, mark_at(pos_));
  stack_.push_back(OpenGroup{index, d});
  pos_ += len;
  return true;
}

bool Lexer::close(Delim d, size_t len) {
  const std::string shown = to_std(src_.substr(pos_, len));
  if (stack_.empty()) return fail("unexpected closing delimiter: `" + shown + "`", pos_);
  if (stack_.back().delim != d) return fail("mismatched closing delimiter: `" + shown + "`", pos_);
  mark_at(pos_);
  out_.tokens.close_group();
  stack_.pop_back();
  pos_ += len;
  return true;
}

size_t Lexer::cooked_string_end(size_t quote) const {
  for (size_t i = quote + 1; i < src_.size(); ++i) {
    if (src_[i] == '"') return i + 1;
    if (src_[i] == '\\') ++i;  // the escaped character can't end the string
  }
  return kNpos;
}

size_t Lexer::raw_string_end(size_t r, bool& unterminated) const {
  unterminated = false;
  size_t i = r + 1;
  size_t hashes = 0;
  while (byte_at(i) == '#') {
    ++hashes;
    ++i;
  }
  if (i >= src_.size() || src_[i] != '"') return r;
  for (++i; i < src_.size(); ++i) {
    if (src_[i] != '"') continue;
    size_t k = 0;
    while (k < hashes && byte_at(i + 1 + k) == '#') ++k;
    if (k == hashes) return i + 1 + hashes;
  }
  unterminated = true;
  return kNpos;
}

size_t Lexer::single_quoted_end(size_t quote) const {
  // As rustc: a one-character literal, or else up to the next `'`, giving up at a `/` or at a
  // newline not followed by `'` (probably a comment or a stray quote).
  const size_t first = quote + 1;
  const size_t second = next_char(first);
  if (first < src_.size() && byte_at(second) == '\'' && src_[first] != '\\') return second + 1;
  size_t i = first;
  while (i < src_.size()) {
    const char c = src_[i];
    if (c == '\'') return i + 1;
    if (c == '/') break;
    if (c == '\n' && byte_at(i + 1) != '\'') break;
    i += c == '\\' ? 2 : 1;
  }
  return kNpos;
}

bool Lexer::lex_literal_or_ident() {
  const size_t start = pos_;
  const char c = src_[start];
  // Literal prefixes: b'x' b"x" br"x" c"x" cr"x" r"x" r#"x"#, and the raw identifier r#x.
  size_t raw_at = kNpos;
  size_t quote_at = kNpos;
  if (c == 'b' && byte_at(start + 1) == '\'') {
    size_t end = single_quoted_end(start + 1);
    if (end == kNpos) return fail("unterminated byte constant", start);
    push_literal(start, skip_suffix(end));
    return true;
  }
  if ((c == 'b' || c == 'c') && byte_at(start + 1) == '"') quote_at = start + 1;
  if ((c == 'b' || c == 'c') && byte_at(start + 1) == 'r') raw_at = start + 1;
  if (c == 'r') raw_at = start;
  if (quote_at != kNpos) {
    size_t end = cooked_string_end(quote_at);
    if (end == kNpos) return fail("unterminated double quote string", start);
    push_literal(start, skip_suffix(end));
    return true;
  }
  if (raw_at != kNpos) {
    bool unterminated = false;
    size_t end = raw_string_end(raw_at, unterminated);
    if (unterminated) return fail("unterminated raw string", start);
    if (end != raw_at) {
      push_literal(start, skip_suffix(end));
      return true;
    }
    if (c == 'r' && byte_at(start + 1) == '#' && start + 2 < src_.size() &&
        is_ident_start(char_at(start + 2))) {
      size_t end_ident = skip_ident_continue(start + 2);
      Span s = mark_at(start);
      out_.tokens.push_ident(src_.substr(start, end_ident - start), s);
      pos_ = end_ident;
      return true;
    }
  }
  size_t end = skip_ident_continue(start);
  Span s = mark_at(start);
  out_.tokens.push_ident(src_.substr(start, end - start), s);
  pos_ = end;
  return true;
}

bool Lexer::lex_quote() {
  // rustc's rule: `'x'` is a char; `'` then an identifier (or digit) not closed by `'` is a
  // lifetime; anything else is a char literal that must be closed.
  const size_t start = pos_;
  const size_t first = start + 1;
  if (first >= src_.size()) return fail("unterminated character literal", start);
  const char32_t c1 = char_at(first);
  const size_t second = next_char(first);
  const bool can_be_lifetime = byte_at(second) != '\'' && (is_ident_start(c1) || is_digit(c1));
  if (!can_be_lifetime) {
    size_t end = single_quoted_end(start);
    if (end == kNpos) return fail("unterminated character literal", start);
    push_literal(start, skip_suffix(end));
    return true;
  }
  size_t ident_end;
  if (c1 == 'r' && byte_at(second) == '#' && second + 1 < src_.size() &&
      is_ident_start(char_at(second + 1))) {
    ident_end = skip_ident_continue(second + 1);  // raw lifetime 'r#a
  } else {
    ident_end = skip_ident_continue(first);
    if (byte_at(ident_end) == '\'') {
      // `'ab'`: a (malformed) char literal, as rustc reads it.
      push_literal(start, skip_suffix(ident_end + 1));
      return true;
    }
  }
  if (is_digit(c1)) return fail("lifetimes cannot start with a number", start);
  // The `'` is joint with its identifier, and each has its own position, as rustc splits the
  // lifetime's span.
  out_.tokens.push_punct('\'', Spacing::Joint, mark_at(start));
  Span s = mark_at(first);
  out_.tokens.push_ident(src_.substr(first, ident_end - first), s);
  pos_ = ident_end;
  return true;
}

bool Lexer::lex_number() {
  // rustc's number scan: digits never make an error here; bad digits and empty exponents are
  // reported by rustc later, on the literal.
  const size_t start = pos_;
  size_t i = start;
  auto eat_digits = [&](bool hex) {
    bool any = false;
    while (i < src_.size()) {
      char c = src_[i];
      bool digit =
          (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
      if (!digit && c != '_') break;
      any = any || digit;
      ++i;
    }
    return any;
  };
  const char first = src_[i++];
  bool done = false;
  if (first == '0') {
    const char p = byte_at(i);
    if (p == 'b' || p == 'o' || p == 'x') {
      ++i;
      if (!eat_digits(p == 'x')) done = true;
    } else if ((p >= '0' && p <= '9') || p == '_') {
      eat_digits(false);
    } else if (p != '.' && p != 'e' && p != 'E') {
      done = true;
    }
  } else {
    eat_digits(false);
  }
  if (!done) {
    const char n = byte_at(i);
    if (n == '.' && byte_at(i + 1) != '.' &&
        !(i + 1 < src_.size() && is_ident_start(char_at(i + 1)))) {
      // `1.5`, `1.` — but `1..2` and `1.foo` stay an integer and a punct.
      ++i;
      if (is_digit(static_cast<unsigned char>(byte_at(i)))) {
        eat_digits(false);
        if (byte_at(i) == 'e' || byte_at(i) == 'E') {
          ++i;
          if (byte_at(i) == '+' || byte_at(i) == '-') ++i;
          eat_digits(false);
        }
      }
    } else if (n == 'e' || n == 'E') {
      ++i;
      if (byte_at(i) == '+' || byte_at(i) == '-') ++i;
      eat_digits(false);
    }
  }
  push_literal(start, skip_suffix(i));
  return true;
}

void Lexer::lex_punct() {
  const size_t start = pos_;
  const Spacing spacing = punct_token_at(start + 1) ? Spacing::Joint : Spacing::Alone;
  out_.tokens.push_punct(src_[start], spacing, mark_at(start));
  pos_ = start + 1;
}

}  // namespace lex_impl

Lexed lex_partial(std::string_view source, Optional<syntax::Error>& error) {
  Lexed out;
  const std::string text = lex_impl::normalize(source);
  lex_impl::Lexer lexer(to_str(text), out);
  error = lexer.run();
  return out;
}

Result<Lexed> lex(std::string_view source) {
  Optional<syntax::Error> error;
  Lexed out = lex_partial(source, error);
  if (error) return std::move(*error);
  return out;
}

}  // namespace quillmark::tt
