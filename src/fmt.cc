#include "fmt.h"

#include "messages.h"
#include "syntax/keywords.h"
#include "tt/utf8.h"

namespace quillmark::fmt {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes in the UTF-8 sequence that starts with `lead`.
size_t utf8_length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

bool is_align(char c) { return c == '<' || c == '^' || c == '>'; }

// A width or precision at the front of `rest`. `N$` takes the value of argument N, which in a
// message means field N: it becomes the binding `_N$`, which the format macro captures by
// name. Any other count (`5`, `name$`, nothing) is left for the caller to copy.
void rewrite_count(Str& rest, String& out, Vec<Str>* counts) {
  size_t n = 0;
  while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
  if (n == 0 || n >= rest.size() || rest[n] != '$') return;
  if (counts != nullptr) counts->push_back(rest.substr(0, n));
  out.push_back('_');
  out.append(rest.substr(0, n + 1));
  rest.remove_prefix(n + 1);
}

}  // namespace

void rewrite_spec(Str& rest, String& out, Vec<Str>* counts) {
  if (rest.empty() || rest.front() != ':') return;
  out.push_back(':');
  rest.remove_prefix(1);
  auto copy = [&](size_t n) {
    out.append(rest.substr(0, n));
    rest.remove_prefix(n);
  };
  // [[fill]align]: the fill is any character but a brace-opening one.
  const size_t fill = rest.empty() ? 0 : utf8_length(rest.front());
  if (fill < rest.size() && rest.front() != '{' && is_align(rest[fill])) {
    copy(fill + 1);
  } else if (!rest.empty() && is_align(rest.front())) {
    copy(1);
  }
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) copy(1);
  if (!rest.empty() && rest.front() == '#') copy(1);
  // A `0` is the zero-padding flag, unless `$` follows: then it is the width `0$`.
  if (!rest.empty() && rest.front() == '0' && !(rest.size() > 1 && rest[1] == '$')) copy(1);
  rewrite_count(rest, out, counts);
  if (!rest.empty() && rest.front() == '.') {
    copy(1);
    rewrite_count(rest, out, counts);
  }
}

Str take_int(Str& rest) {
  size_t n = 0;
  while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
  Str digits = rest.substr(0, n);
  rest.remove_prefix(n);
  return digits;
}

Str take_ident(Str& rest) {
  size_t n = 0;
  while (n < rest.size() &&
         (is_ascii_alpha(rest[n]) || is_ascii_digit(rest[n]) || rest[n] == '_')) {
    ++n;
  }
  Str name = rest.substr(0, n);
  rest.remove_prefix(n);
  return name;
}

// Every keyword except those that cannot be raw (`self`, `Self`, `super`, `crate`), plus the
// edition keywords, all editions at once: a raw identifier names the same binding in every
// edition.
bool is_raw_keyword(Str name) {
  // The path keywords are keywords: only a keyword needs the second test.
  if (syntax::parse::is_keyword(name)) return !syntax::parse::is_path_keyword(name);
  return name == "async" || name == "await" || name == "dyn" || name == "try" || name == "gen";
}

namespace {

// A name a placeholder held: a slice of the message, and whether it is a field number, whose
// binding is `_` and the digits.
struct ArgName {
  Str text;
  bool numbered = false;
};

// Takes the name of the placeholder at the front of `rest` into `name`; false when the
// placeholder names none (`{}`, `{:?}`, `{é}`).
bool take_name(Str& rest, ArgName& name) {
  const char c = rest.front();
  if (is_ascii_digit(c)) {
    name = ArgName{take_int(rest), true};
    return true;
  }
  if (is_ascii_alpha(c) || c == '_') {
    name = ArgName{take_ident(rest), false};
    return true;
  }
  return false;
}

// `, name` with the name's text built in the stream's own: `_N` for a number, `r#` before a
// keyword.
void push_argument(tt::TokenStream& out, const ArgName& name, tt::Span span) {
  out.push_punct(',', tt::Spacing::Alone, span);
  String& text = out.text_buffer();
  const size_t begin = text.size();
  if (name.numbered) {
    text.push_back('_');
  } else if (is_raw_keyword(name.text)) {
    text.append("r#");
  }
  text.append(name.text);
  out.push_ident_from(begin, span);
}

// The format string of `message` appended to `format`, with the names into `names` and, when
// `numbers` is given, the field numbers into it; false when the message stays as written.
bool rewrite_format(Str message, String& format, Vec<ArgName>& names, Vec<FieldNumber>* numbers) {
  Str rest = message;
  Vec<Str> counts;
  for (;;) {
    const size_t brace = rest.find('{');
    if (brace == Str::npos) break;
    const char* open = rest.data() + brace;
    format.append(rest.substr(0, brace + 1));
    rest.remove_prefix(brace + 1);
    if (!rest.empty() && rest.front() == '{') {
      // `{{` is an escaped brace and stays one in the format string.
      format.push_back('{');
      rest.remove_prefix(1);
      continue;
    }
    // A `{` at the end, a placeholder without a name, or a name that runs to the end of the
    // text: the message is left to rustc's checking of format strings, as written.
    ArgName name;
    if (rest.empty() || !take_name(rest, name) || rest.empty()) return false;
    names.push_back(name);
    if (numbers == nullptr) {
      rewrite_spec(rest, format);
      continue;
    }
    counts.clear();
    rewrite_spec(rest, format, &counts);
    const size_t close = rest.find('}');
    const char* end = close == Str::npos ? rest.end() : rest.data() + close + 1;
    const Str placeholder(open, static_cast<size_t>(end - open));
    if (name.numbered) numbers->push_back(FieldNumber{placeholder, name.text});
    for (Str digits : counts) numbers->push_back(FieldNumber{placeholder, digits});
  }
  // Without a placeholder the text is unchanged: the literal is kept as written, so that a
  // user's own `#[quillmark(r"...")]` token is re-emitted as it came.
  if (names.empty()) return false;
  format.append(rest);
  return true;
}

// rustc's reading of one placeholder, far enough to find the mistakes it reports at a column.
// `rest` starts after the `{`; on return it is past what was read.
class PlaceholderReader {
 public:
  PlaceholderReader(const char* open, Str& rest, Vec<String>& field_access, Vec<Str>& unnamed)
      : open_(open), rest_(rest), field_access_(field_access), unnamed_(unnamed) {}

  // The placeholder's mistake, if it has one of those: into `out`, or into the lists given.
  void read(Vec<String>& out) {
    const char* start = rest_.data();
    skip_white_space();
    const bool spaced = rest_.data() != start;
    const bool named = !rest_.empty() && !is_ascii_digit(rest_.front());
    const Str position = is_ascii_digit(peek()) ? digits() : word();
    if (spaced && !position.empty()) return space_before(position, out);
    if (position == "r" && peek() == '#') return raw(out);
    skip_white_space();
    if (position.empty() && (peek() == '}' || peek() == ':')) unnamed_.push_back(placeholder());
    if (named && !position.empty() && peek() == '.') return field_access(position);
    if (peek() == '?') {
      // `{name?}`: the colon is missing.
      String fixed(Str(open_, static_cast<size_t>(rest_.data() - open_)));
      fixed.push_back(':');
      fixed.append(Str(rest_.data(), static_cast<size_t>(placeholder().end() - rest_.data())));
      out.push_back(fill(messages::kMissingColon, {placeholder(), fixed}));
      return;
    }
    if (peek() != ':') return;
    rest_.remove_prefix(1);
    spec(out);
  }

 private:
  // The byte `at` bytes ahead, or 0 past the end.
  char peek(size_t at = 0) const { return at < rest_.size() ? rest_[at] : '\0'; }

  // The code point at the front, and its length in bytes in `size`.
  char32_t peek_code_point(size_t& size) const {
    size_t pos = 0;
    const char32_t c = tt::decode_utf8(rest_, pos);
    size = pos;
    return c;
  }

  void skip_white_space() {
    size_t size = 1;
    while (!rest_.empty()) {
      const auto b = static_cast<unsigned char>(rest_.front());
      if (b < 0x80 ? !((b >= 0x09 && b <= 0x0D) || b == ' ')
                   : !tt::is_white_space(peek_code_point(size))) {
        return;
      }
      rest_.remove_prefix(b < 0x80 ? 1 : size);
    }
  }

  Str take(size_t n) {
    Str taken = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return taken;
  }

  Str digits() {
    size_t n = 0;
    while (is_ascii_digit(peek(n))) ++n;
    return take(n);
  }

  // An identifier-like word, non-ASCII letters included.
  Str word() {
    size_t n = 0;
    while (n < rest_.size()) {
      const char b = rest_[n];
      if (static_cast<unsigned char>(b) < 0x80) {
        if (!(is_ascii_alpha(b) || b == '_' || (n > 0 && is_ascii_digit(b)))) break;
        ++n;
        continue;
      }
      size_t pos = n;
      const char32_t c = tt::decode_utf8(rest_, pos);
      if (n == 0 ? !tt::is_ident_start(c) : !tt::is_ident_continue(c)) break;
      n = pos;
    }
    return take(n);
  }

  // The placeholder as written, up to the first `}` from here (or the end of the message).
  Str placeholder() const {
    const size_t close = rest_.find('}');
    const char* end = close == Str::npos ? rest_.end() : rest_.data() + close + 1;
    return Str(open_, static_cast<size_t>(end - open_));
  }

  // `{ name}`: white space before a name (after it, rustc takes it).
  void space_before(Str position, Vec<String>& out) {
    const Str found = position.substr(0, utf8_length(position.front()));
    String fixed("{");
    fixed.append(Str(position.data(), static_cast<size_t>(placeholder().end() - position.data())));
    out.push_back(fill(messages::kSpaceBeforeName, {found, placeholder(), fixed}));
  }

  // `{r#type}`: a raw identifier, which a placeholder names without its `r#`.
  void raw(Vec<String>& out) {
    rest_.remove_prefix(1);
    const Str name = word();
    String fixed("{");
    fixed.append(Str(name.data(), static_cast<size_t>(placeholder().end() - name.data())));
    out.push_back(fill(messages::kRawIdentifier, {placeholder(), fixed}));
  }

  // `{a.b}` or `{a.0}`, which rustc reads as a field access.
  void field_access(Str position) {
    rest_.remove_prefix(1);
    const bool index = is_ascii_digit(peek());
    const Str field = index ? digits() : word();
    if (field.empty() || peek() != '}') return;
    String outer("{");
    outer.append(position).push_back('}');
    field_access_.push_back(
        fill(index ? messages::kTupleIndexAccess : messages::kFieldAccess, {placeholder(), outer}));
  }

  // A width or a precision: `5`, `5$`, `name$`, or nothing (a word without `$` is left).
  void count() {
    if (is_ascii_digit(peek())) {
      digits();
      if (peek() == '$') rest_.remove_prefix(1);
      return;
    }
    const Str before = rest_;
    if (!word().empty() && peek() == '$') {
      rest_.remove_prefix(1);
      return;
    }
    rest_ = before;
  }

  // After the `:`: fill and alignment, sign, `#`, `0`, width, precision, then the trait.
  void spec(Vec<String>& out) {
    size_t fill_size = 0;
    peek_code_point(fill_size);
    if (!rest_.empty() && is_align(peek(fill_size))) {
      rest_.remove_prefix(fill_size + 1);
    } else if (is_align(peek())) {
      rest_.remove_prefix(1);
    }
    if (peek() == '+' || peek() == '-') rest_.remove_prefix(1);
    if (peek() == '#') rest_.remove_prefix(1);
    if (peek() == '0' && peek(1) == '$') {
      rest_.remove_prefix(2);
    } else {
      if (peek() == '0') rest_.remove_prefix(1);
      count();
    }
    if (peek() == '.') {
      rest_.remove_prefix(1);
      if (peek() == '*') {
        rest_.remove_prefix(1);
      } else {
        count();
      }
    }
    if (peek() == 'x' || peek() == 'X') {
      rest_.remove_prefix(peek(1) == '?' ? 2 : 1);
      return;
    }
    if (peek() == '?') {
      const char next = peek(1);
      if (next == '#' || next == 'x' || next == 'X') {
        const Str c(rest_.data() + 1, 1);
        out.push_back(fill(messages::kDebugBeforeFlag, {c, placeholder(), c}));
      }
      rest_.remove_prefix(1);
      return;
    }
    const Str ty = word();
    if (ty.empty() || ty == "e" || ty == "E" || ty == "o" || ty == "p" || ty == "b") return;
    out.push_back(fill(messages::kUnknownFormatTrait, {ty, placeholder()}));
  }

  const char* open_;
  Str& rest_;
  Vec<String>& field_access_;
  Vec<Str>& unnamed_;
};

}  // namespace

void format_mistakes(Str message, Vec<String>& at_columns, Vec<String>& field_access,
                     Vec<Str>& unnamed) {
  // Each mistake needs a `:`, `?`, `.` or `#` after a `{`, a `{}`, or white space after a `{`
  // (a non-ASCII byte may start some): most messages have none.
  const size_t first = message.find('{');
  if (first == Str::npos) return;
  bool suspect = false;
  for (size_t i = first + 1; i < message.size() && !suspect; ++i) {
    const char c = message[i];
    const char before = message[i - 1];
    suspect = c == ':' || c == '?' || c == '.' || c == '#' || (c == '}' && before == '{') ||
              (before == '{' && (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c & 0x80) != 0));
  }
  if (!suspect) return;
  Str rest = message;
  for (;;) {
    const size_t brace = rest.find('{');
    if (brace == Str::npos) return;
    const char* open = rest.data() + brace;
    rest.remove_prefix(brace + 1);
    if (!rest.empty() && rest.front() == '{') {
      rest.remove_prefix(1);
      continue;
    }
    PlaceholderReader(open, rest, field_access, unnamed).read(at_columns);
  }
}

bool write_shorthand(tt::TokenStream& out, Str message, tt::Span span, Vec<FieldNumber>* numbers) {
  // A message without a `{` costs one scan and leaves the stream untouched.
  if (message.find('{') == Str::npos) return false;
  String& text = out.text_buffer();
  const size_t begin = text.size();
  Vec<ArgName> names;
  const size_t numbered = numbers != nullptr ? numbers->size() : 0;
  if (!rewrite_format(message, text, names, numbers)) {
    out.drop_text(begin);
    while (numbers != nullptr && numbers->size() > numbered) numbers->pop_back();
    return false;
  }
  out.push_string_from(begin, span);
  for (const ArgName& name : names) push_argument(out, name, span);
  return true;
}

}  // namespace quillmark::fmt
