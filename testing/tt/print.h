// Printing token streams: the canonical text form that every test compares, the same text
// laid out on lines for golden files, and a record-per-line dump that shows spacing and spans.
#pragma once

#include <string>

#include "support/vec.h"
#include "tt/token.h"

namespace quillmark::tt {

struct SourcePos;  // tt/lex.h

// Names input span handles by the source positions the lexer recorded for them.
struct SpanNames {
  const Vec<SourcePos>* positions = nullptr;  // may be null: handles print as `#N`
};

// The glyph of a group's delimiter: `(` `[` `{` `⟦` for an Open record, `)` `]` `}` `⟧` for
// a Close; "" for any other kind.
const char* delimiter_text(Kind side, Delim delim);

// Trees separated by one space, nothing after a joint punct; `(a b)`, `[a b]`, `{ a b }`,
// `{}`, and an invisible group as `⟦a b⟧`.
std::string to_string(const TokenStream& tokens);
std::string to_string(const TokenStream& tokens, Range range);

// The canonical text with some of its separating spaces turned into a line break and
// indentation, so that a long expansion reads like code and differs line by line. A brace
// group that holds a `;` or another brace group opens a block: its contents start on their
// own line, four spaces deeper, and its `}` stands on a line of its own. Inside a block (and
// at the top), a line also ends after a `;`, after the `,` that follows a brace group (a
// match arm), and after a brace group that is not continued by `=` `,` `;` `?` or `.`.
// Every line break stands where to_string() has one space, so joining the lines with single
// spaces, indentation dropped, gives to_string() exactly.
std::string to_lines(const TokenStream& tokens);

// `call`, `mixed`, `line:col` for an input handle with a known position (else `#N`), and
// `loc@ctx` for a span that resolves elsewhere.
std::string span_name(Span span, const SpanNames& names);

// One line per record: `Ident core @call`, `Punct : joint @mixed`, `Literal "x" @3:5`,
// `Open ( @2:1`, `Close )`.
std::string dump(const TokenStream& tokens, const SpanNames& names);

}  // namespace quillmark::tt
