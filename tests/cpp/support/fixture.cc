/*
 * Turns Rust source into tokens for tests and renders tokens, spans and errors as short strings to
 * compare. The Source returned by lex() supplies the position names that the span and error forms
 * print, so tokens must be rendered with the Source they came from.
 */
#include "support/fixture.h"

#include <gtest/gtest.h>

#include "support/optional.h"

namespace quillmark::testing {

Source lex(std::string_view src) {
  Optional<syntax::Error> error;
  Source source;
  // Assigns only the tt::Lexed base, as Source adds no data of its own. It must precede the error
  // report, which needs the positions.
  static_cast<tt::Lexed&>(source) = tt::lex_partial(src, error);
  if (error) {
    ADD_FAILURE() << "lex error in fixture: " << errors(*error, source) << "\n  source: " << src;
  }
  return source;
}

std::string text(const tt::TokenStream& tokens) { return tt::to_string(tokens); }

std::string spans(const tt::TokenStream& tokens, const Source& source) {
  const tt::SpanNames names = source.names();
  std::string out;
  for (const tt::Token& t : tokens.tokens()) {
    if (!out.empty()) out.push_back(' ');
    switch (t.kind) {
      case tt::Kind::Ident:
      case tt::Kind::Literal:
        out += to_std(tokens.text(t));
        break;
      case tt::Kind::Punct:
        out.push_back(t.ch);
        break;
      case tt::Kind::Open:
        out += tt::delimiter_text(t.kind, t.delim);
        break;
      case tt::Kind::Close:
        out += tt::delimiter_text(t.kind, t.delim);
        // Skips the span suffix below, so a closing delimiter prints bare.
        continue;
    }
    out += '@';
    out += tt::span_name(t.span, names);
  }
  return out;
}

std::string errors(const syntax::Error& error, const Source& source) {
  const tt::SpanNames names = source.names();
  std::string out;
  for (const syntax::ErrorMessage& m : error.messages()) {
    if (!out.empty()) out += "; ";
    out += to_std(m.text) + " @" + tt::span_name(m.start, names);
    if (!(m.end == m.start)) out += ".." + tt::span_name(m.end, names);
  }
  return out;
}

std::string dump(const tt::TokenStream& tokens, const Source& source) {
  return tt::dump(tokens, source.names());
}

}  // namespace quillmark::testing
