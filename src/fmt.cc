#include "fmt.h"

#include <utility>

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

String take_int(Str& rest) {
  size_t n = 0;
  while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
  String name;
  name.reserve(n + 1);
  name.push_back('_');
  name.append(rest.substr(0, n));
  rest.remove_prefix(n);
  return name;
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

// The binding that the placeholder at the front of `rest` names, taken off `rest`; nullopt
// when the placeholder names none (`{}`, `{:?}`, `{é}`). A numbered name is built in `number`.
Optional<Str> take_name(Str& rest, String& number) {
  const char c = rest.front();
  if (is_ascii_digit(c)) {
    number = take_int(rest);
    return Optional<Str>(Str(number));
  }
  if (is_ascii_alpha(c) || c == '_') return Optional<Str>(take_ident(rest));
  return Optional<Str>();
}

void push_argument(tt::TokenStream& args, Str name, tt::Span span) {
  args.push_punct(',', tt::Spacing::Alone, span);
  if (is_raw_keyword(name)) {
    args.push_ident(String("r#") + name, span);
  } else {
    args.push_ident(name, span);
  }
}

}  // namespace

Optional<Shorthand> expand_shorthand(Str message, tt::Span span) {
  Str rest = message;
  Shorthand out;
  out.format.reserve(message.size());
  for (;;) {
    const size_t brace = rest.find('{');
    if (brace == Str::npos) break;
    out.format.append(rest.substr(0, brace + 1));
    rest.remove_prefix(brace + 1);
    if (!rest.empty() && rest.front() == '{') {
      // `{{` is an escaped brace and stays one in the format string.
      out.format.push_back('{');
      rest.remove_prefix(1);
      continue;
    }
    // A `{` at the end, a placeholder without a name, or a name that runs to the end of the
    // text: the message is left to rustc's checking of format strings, as written.
    if (rest.empty()) return Optional<Shorthand>();
    String number;
    Optional<Str> name = take_name(rest, number);
    if (!name || rest.empty()) return Optional<Shorthand>();
    push_argument(out.args, *name, span);
    rewrite_spec(rest, out.format);
  }
  // Without a placeholder the text is unchanged: the literal is kept as written, so that a
  // user's own `#[quillmark(r"...")]` token is re-emitted as it came.
  if (out.args.empty()) return Optional<Shorthand>();
  out.format.append(rest);
  return Optional<Shorthand>(std::move(out));
}

}  // namespace quillmark::fmt
