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

}  // namespace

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
  static constexpr Str kEditionKeywords[] = {"async", "await", "dyn", "try", "gen"};
  for (Str keyword : kEditionKeywords) {
    // The first byte decides most, before any call to compare the rest.
    if (name.size() == keyword.size() && name.front() == keyword.front() && name == keyword) {
      return true;
    }
  }
  return false;
}

namespace {

// rustc's reading of one placeholder, which the rewrite and the mistakes share: `rest` starts
// after the `{` at `open`, and is advanced past what is read.
class PlaceholderReader {
 public:
  PlaceholderReader(const char* open, Str& rest) : open_(open), rest_(rest) {}

  // The byte `at` bytes ahead, or 0 past the end.
  char peek(size_t at = 0) const { return at < rest_.size() ? rest_[at] : '\0'; }

  // The placeholder as written, up to the first `}` from here (or the end of the message).
  Str placeholder() const {
    const size_t close = rest_.find('}');
    const char* end = close == Str::npos ? rest_.end() : rest_.data() + close + 1;
    return Str(open_, static_cast<size_t>(end - open_));
  }

  // After the `:`: fill and alignment, sign, `#`, `0`, width and precision, as far as they
  // go. The digits of a width or precision `N$` go to `counts` when it is given.
  void options(Vec<Str>* counts) {
    const size_t fill = rest_.empty() ? 0 : utf8_length(rest_.front());
    if (is_align(peek(fill))) {
      rest_.remove_prefix(fill + 1);
    } else if (is_align(peek())) {
      rest_.remove_prefix(1);
    }
    if (peek() == '+' || peek() == '-') rest_.remove_prefix(1);
    if (peek() == '#') rest_.remove_prefix(1);
    // A `0` is the zero-padding flag, unless `$` follows: then it is the width `0$`.
    if (peek() == '0' && peek(1) != '$') rest_.remove_prefix(1);
    count(counts);
    if (peek() != '.') return;
    rest_.remove_prefix(1);
    if (peek() == '*') {
      rest_.remove_prefix(1);
    } else {
      count(counts);
    }
  }

  // The placeholder's mistake, if it has one of those: into `out`, or into the lists given.
  void mistakes(Vec<String>& out, Vec<String>& field_access, Vec<Str>& unnamed) {
    const char* start = rest_.data();
    skip_white_space();
    const bool spaced = rest_.data() != start;
    const bool numbered = is_ascii_digit(peek());
    const Str position = numbered ? take_int(rest_) : word();
    if (spaced && !position.empty()) {
      // `{ name}`: white space before a name (after it, rustc takes it).
      const Str found = position.substr(0, utf8_length(position.front()));
      return mistake(out, messages::kSpaceBeforeName, found, open_ + 1, "", position.data());
    }
    if (position == "r" && peek() == '#') {
      // `{r#type}`: a raw identifier, which a placeholder names without its `r#`.
      rest_.remove_prefix(1);
      return mistake(out, messages::kRawIdentifier, Str(), open_ + 1, "", word().data());
    }
    skip_white_space();
    if (position.empty() && (peek() == '}' || peek() == ':')) unnamed.push_back(placeholder());
    if (!numbered && !position.empty() && peek() == '.') return member(position, field_access);
    if (peek() == '?') {
      // `{name?}`: the colon is missing.
      return mistake(out, messages::kMissingColon, Str(), rest_.data(), ":", rest_.data());
    }
    if (peek() != ':') return;
    rest_.remove_prefix(1);
    options(nullptr);
    format_trait(out);
  }

 private:
  void skip_white_space() {
    while (!rest_.empty()) {
      const auto b = static_cast<unsigned char>(rest_.front());
      size_t size = 1;
      if (b < 0x80 ? !((b >= 0x09 && b <= 0x0D) || b == ' ')
                   : !tt::is_white_space(tt::decode_utf8(rest_, size = 0))) {
        return;
      }
      rest_.remove_prefix(size);
    }
  }

  // An identifier-like word, non-ASCII letters included.
  Str word() {
    const char* begin = rest_.data();
    if (is_ascii_digit(peek())) return Str(begin, 0);
    for (;;) {
      take_ident(rest_);
      if (rest_.empty() || static_cast<unsigned char>(rest_.front()) < 0x80) break;
      size_t size = 0;
      const char32_t c = tt::decode_utf8(rest_, size);
      if (rest_.data() == begin ? !tt::is_ident_start(c) : !tt::is_ident_continue(c)) break;
      rest_.remove_prefix(size);
    }
    return Str(begin, static_cast<size_t>(rest_.data() - begin));
  }

  // A width or a precision: `5`, `5$`, `name$`, or nothing (a word without `$` is left). The
  // digits of `N$` go to `counts` when it is given.
  void count(Vec<Str>* counts) {
    const Str before = rest_;
    const bool number = is_ascii_digit(peek());
    const Str text = number ? take_int(rest_) : word();
    if (!text.empty() && peek() == '$') {
      rest_.remove_prefix(1);
      if (number && counts != nullptr) counts->push_back(text);
    } else if (!number) {
      rest_ = before;
    }
  }

  // `{a.b}` or `{a.0}`, which rustc reads as a field access.
  void member(Str position, Vec<String>& field_access) {
    rest_.remove_prefix(1);
    const bool index = is_ascii_digit(peek());
    const Str field = index ? take_int(rest_) : word();
    if (field.empty() || peek() != '}') return;
    mistake(field_access, index ? messages::kTupleIndexAccess : messages::kFieldAccess, Str(),
            position.end(), "}", placeholder().end());
  }

  // After the options: the trait, which only rustc's own letters name.
  void format_trait(Vec<String>& out) {
    if (peek() == 'x' || peek() == 'X') {
      rest_.remove_prefix(peek(1) == '?' ? 2 : 1);
      return;
    }
    if (peek() == '?') {
      const char next = peek(1);
      if (next == '#' || next == 'x' || next == 'X') {
        const Str c(rest_.data() + 1, 1);
        mistake(out, messages::kDebugBeforeFlag, c, open_, c, placeholder().end());
      }
      rest_.remove_prefix(1);
      return;
    }
    const Str ty = word();
    if (ty.empty() || (ty.size() == 1 && Str("eEopb").find(ty.front()) != Str::npos)) return;
    mistake(out, messages::kUnknownFormatTrait, ty, open_, "", open_);
  }

  // `message` into `out`, filled with `lead` when there is one, the placeholder and the
  // placeholder as fixed: with `insert` in place of its text from `cut` to `resume`.
  void mistake(Vec<String>& out, const char* message, Str lead, const char* cut, Str insert,
               const char* resume) const {
    const Str placeholder = this->placeholder();
    const String fixed =
        fill("{}{}{}", {Str(open_, static_cast<size_t>(cut - open_)), insert,
                        Str(resume, static_cast<size_t>(placeholder.end() - resume))});
    const bool led = !lead.empty();
    out.push_back(
        fill(message, {led ? lead : placeholder, led ? placeholder : fixed.view(), fixed}));
  }

  const char* open_;
  Str& rest_;
};

// Advances `rest` past the `{` of the next placeholder, which `open` then points at (an
// escaped brace `{{` is text); false when there is none.
bool next_placeholder(Str& rest, const char*& open) {
  for (size_t brace; (brace = rest.find('{')) != Str::npos;) {
    open = rest.data() + brace;
    rest.remove_prefix(brace + 1);
    if (rest.empty() || rest.front() != '{') return true;
    rest.remove_prefix(1);
  }
  return false;
}

// Takes the name of the placeholder at the front of `rest`: digits, which name a field by
// number, or an identifier; empty when the placeholder names none (`{}`, `{:?}`, `{é}`).
Str take_name(Str& rest) {
  const char c = rest.empty() ? '\0' : rest.front();
  if (is_ascii_digit(c)) return take_int(rest);
  if (is_ascii_alpha(c) || c == '_') return take_ident(rest);
  return Str();
}

// `, name` with the name's text built in the stream's own: `_N` for a number, `r#` before a
// keyword.
void push_argument(tt::TokenStream& out, Str name, tt::Span span) {
  out.push_punct(',', tt::Spacing::Alone, span);
  String& text = out.text_buffer();
  const size_t begin = text.size();
  if (is_ascii_digit(name.front())) {
    text.push_back('_');
  } else if (is_raw_keyword(name)) {
    text.append("r#");
  }
  text.append(name);
  out.push_ident_from(begin, span);
}

// The format string of `message` appended to `format`: the message with each placeholder's
// name taken out and `_` before each width or precision `N$` (numbers in a message name
// fields, while the format macro would otherwise count the call's arguments). The names go
// to `names` and, when `numbers` is given, the field numbers to it; false when the message
// stays as written.
bool rewrite_format(Str message, String& format, Vec<Str>& names, Vec<FieldNumber>* numbers) {
  Str rest = message;
  const char* copied = message.data();
  Vec<Str> counts;
  for (const char* open; next_placeholder(rest, open);) {
    PlaceholderReader reader(open, rest);
    // A `{` at the end, a placeholder without a name, or a name that runs to the end of the
    // text: the message is left to rustc's checking of format strings, as written.
    const Str name = take_name(rest);
    if (name.empty() || rest.empty()) return false;
    names.push_back(name);
    format.append(Str(copied, static_cast<size_t>(name.data() - copied)));
    copied = rest.data();
    // The options, unless a `{` stands as their fill.
    counts.clear();
    if (rest.front() == ':' && !(reader.peek(1) == '{' && is_align(reader.peek(2)))) {
      rest.remove_prefix(1);
      reader.options(&counts);
    }
    for (Str digits : counts) {
      format.append(Str(copied, static_cast<size_t>(digits.data() - copied))).push_back('_');
      copied = digits.data();
    }
    const bool numbered = is_ascii_digit(name.front());
    if (numbers == nullptr || (!numbered && counts.empty())) continue;
    const Str placeholder = reader.placeholder();
    if (numbered) numbers->push_back(FieldNumber{placeholder, name});
    for (Str digits : counts) numbers->push_back(FieldNumber{placeholder, digits});
  }
  // Without a placeholder the text is unchanged: the literal is kept as written, so that a
  // user's own `#[quillmark(r"...")]` token is re-emitted as it came.
  if (names.empty()) return false;
  format.append(Str(copied, static_cast<size_t>(message.end() - copied)));
  return true;
}

}  // namespace

void format_mistakes(Str message, Vec<String>& at_columns, Vec<String>& field_access,
                     Vec<Str>& unnamed) {
  Str rest = message;
  for (const char* open; next_placeholder(rest, open);) {
    PlaceholderReader(open, rest).mistakes(at_columns, field_access, unnamed);
  }
}

bool write_shorthand(tt::TokenStream& out, Str message, tt::Span span, Vec<FieldNumber>* numbers) {
  // A message without a `{` costs one scan and leaves the stream untouched.
  if (message.find('{') == Str::npos) return false;
  String& text = out.text_buffer();
  const size_t begin = text.size();
  Vec<Str> names;
  const size_t numbered = numbers != nullptr ? numbers->size() : 0;
  if (!rewrite_format(message, text, names, numbers)) {
    out.drop_text(begin);
    while (numbers != nullptr && numbers->size() > numbered) numbers->pop_back();
    return false;
  }
  out.push_string_from(begin, span);
  for (Str name : names) push_argument(out, name, span);
  return true;
}

}  // namespace quillmark::fmt
