#include "fmt.h"

#include <cstring>

#include "attr.h"
#include "tt/literal.h"

namespace quillmark::fmt {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string take_int(std::string_view& rest) {
  std::string name = "_";
  size_t n = 0;
  while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
  name.append(rest.substr(0, n));
  rest.remove_prefix(n);
  return name;
}

std::string take_ident(std::string_view& rest) {
  size_t n = 0;
  while (n < rest.size() && (is_ascii_alpha(rest[n]) || is_ascii_digit(rest[n]) || rest[n] == '_')) {
    ++n;
  }
  std::string name(rest.substr(0, n));
  rest.remove_prefix(n);
  return name;
}

// Strict keywords, edition keywords (all editions at once: a raw identifier names the same
// binding in every edition) and reserved words; a switch on the length keeps it cheap.

bool is_raw_keyword(std::string_view name) {
  const char* p = name.data();
  switch (name.size()) {
    case 2:
      return std::memcmp(p, "as", 2) == 0
             || std::memcmp(p, "do", 2) == 0
             || std::memcmp(p, "fn", 2) == 0
             || std::memcmp(p, "if", 2) == 0
             || std::memcmp(p, "in", 2) == 0;
    case 3:
      return std::memcmp(p, "box", 3) == 0
             || std::memcmp(p, "dyn", 3) == 0
             || std::memcmp(p, "for", 3) == 0
             || std::memcmp(p, "gen", 3) == 0
             || std::memcmp(p, "let", 3) == 0
             || std::memcmp(p, "mod", 3) == 0
             || std::memcmp(p, "mut", 3) == 0
             || std::memcmp(p, "pub", 3) == 0
             || std::memcmp(p, "ref", 3) == 0
             || std::memcmp(p, "try", 3) == 0
             || std::memcmp(p, "use", 3) == 0;
    case 4:
      return std::memcmp(p, "else", 4) == 0
             || std::memcmp(p, "enum", 4) == 0
             || std::memcmp(p, "impl", 4) == 0
             || std::memcmp(p, "loop", 4) == 0
             || std::memcmp(p, "move", 4) == 0
             || std::memcmp(p, "priv", 4) == 0
             || std::memcmp(p, "true", 4) == 0
             || std::memcmp(p, "type", 4) == 0;
    case 5:
      return std::memcmp(p, "async", 5) == 0
             || std::memcmp(p, "await", 5) == 0
             || std::memcmp(p, "break", 5) == 0
             || std::memcmp(p, "const", 5) == 0
             || std::memcmp(p, "false", 5) == 0
             || std::memcmp(p, "final", 5) == 0
             || std::memcmp(p, "macro", 5) == 0
             || std::memcmp(p, "match", 5) == 0
             || std::memcmp(p, "trait", 5) == 0
             || std::memcmp(p, "where", 5) == 0
             || std::memcmp(p, "while", 5) == 0
             || std::memcmp(p, "yield", 5) == 0;
    case 6:
      return std::memcmp(p, "become", 6) == 0
             || std::memcmp(p, "extern", 6) == 0
             || std::memcmp(p, "return", 6) == 0
             || std::memcmp(p, "static", 6) == 0
             || std::memcmp(p, "struct", 6) == 0
             || std::memcmp(p, "typeof", 6) == 0
             || std::memcmp(p, "unsafe", 6) == 0;
    case 7:
      return std::memcmp(p, "unsized", 7) == 0
             || std::memcmp(p, "virtual", 7) == 0;
    case 8:
      return std::memcmp(p, "abstract", 8) == 0
             || std::memcmp(p, "continue", 8) == 0
             || std::memcmp(p, "override", 8) == 0;
    default:
      return false;
  }
}

}  // namespace quillmark::fmt

namespace quillmark {

void Display::expand_shorthand(Display& record) {
  const std::string& value = record.fmt_literal.value;
  const tt::Span span = record.fmt_literal.span;
  std::string_view rest = value;
  std::string out;
  tt::TokenStream args;
  out.reserve(value.size());

  for (;;) {
    size_t brace = rest.find('{');
    if (brace == std::string_view::npos) break;
    out.append(rest.substr(0, brace + 1));
    rest.remove_prefix(brace + 1);
    if (!rest.empty() && rest.front() == '{') {
      // `{{` is an escaped brace and stays one in the format string.
      out.push_back('{');
      rest.remove_prefix(1);
      continue;
    }
    if (rest.empty()) return;  // `{` at the end: leave the message to rustc's checking
    char c = rest.front();
    std::string name;
    if (c >= '0' && c <= '9') {
      name = fmt::take_int(rest);
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      name = fmt::take_ident(rest);
    } else {
      return;  // `{}`, `{:?}`, `{é}`, ...: not shorthand, the record stays as it was
    }
    if (rest.empty()) return;  // the name ran to the end of the text
    if (fmt::is_raw_keyword(name)) name.insert(0, "r#");
    args.push_punct(',', tt::Spacing::Alone, span);
    args.push_ident(name, span);
  }
  // Without a placeholder the text is unchanged: keep the literal as written, so that a
  // user's own `#[quillmark(r"...")]` token is re-emitted as it came.
  if (args.empty()) return;
  out.append(rest);
  record.fmt_literal = syntax::LitStr{std::move(out), span, tt::kNoSource};
  record.args = std::move(args);
}

}  // namespace quillmark
