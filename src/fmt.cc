#include "fmt.h"

#include "syntax/keywords.h"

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
void rewrite_count(Str& rest, String& out) {
  size_t n = 0;
  while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
  if (n == 0 || n >= rest.size() || rest[n] != '$') return;
  out.push_back('_');
  out.append(rest.substr(0, n + 1));
  rest.remove_prefix(n + 1);
}

}  // namespace

void rewrite_spec(Str& rest, String& out) {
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
  rewrite_count(rest, out);
  if (!rest.empty() && rest.front() == '.') {
    copy(1);
    rewrite_count(rest, out);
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

// Takes the name of the placeholder at the front of `rest` into `names`; false when the
// placeholder names none (`{}`, `{:?}`, `{é}`).
bool take_name(Str& rest, Vec<ArgName>& names) {
  const char c = rest.front();
  if (is_ascii_digit(c)) {
    names.push_back(ArgName{take_int(rest), true});
    return true;
  }
  if (is_ascii_alpha(c) || c == '_') {
    names.push_back(ArgName{take_ident(rest), false});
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

// The format string of `message` appended to `format`, with the names into `names`; false
// when the message stays as written.
bool rewrite_format(Str message, String& format, Vec<ArgName>& names) {
  Str rest = message;
  for (;;) {
    const size_t brace = rest.find('{');
    if (brace == Str::npos) break;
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
    if (rest.empty() || !take_name(rest, names) || rest.empty()) return false;
    rewrite_spec(rest, format);
  }
  // Without a placeholder the text is unchanged: the literal is kept as written, so that a
  // user's own `#[quillmark(r"...")]` token is re-emitted as it came.
  if (names.empty()) return false;
  format.append(rest);
  return true;
}

}  // namespace

bool write_shorthand(tt::TokenStream& out, Str message, tt::Span span) {
  // A message without a `{` costs one scan and leaves the stream untouched.
  if (message.find('{') == Str::npos) return false;
  String& text = out.text_buffer();
  const size_t begin = text.size();
  Vec<ArgName> names;
  if (!rewrite_format(message, text, names)) {
    out.drop_text(begin);
    return false;
  }
  out.push_string_from(begin, span);
  for (const ArgName& name : names) push_argument(out, name, span);
  return true;
}

}  // namespace quillmark::fmt
