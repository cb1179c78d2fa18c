// Printing token streams: the canonical text form that every test compares, and a
// record-per-line dump that shows spacing and spans.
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

// Trees separated by one space, nothing after a joint punct; `(a b)`, `[a b]`, `{ a b }`,
// `{}`, and an invisible group as `⟦a b⟧`.
std::string to_string(const TokenStream& tokens);
std::string to_string(const TokenStream& tokens, Range range);

// `call`, `mixed`, `line:col` for an input handle with a known position (else `#N`), and
// `loc@ctx` for a span that resolves elsewhere.
std::string span_name(Span span, const SpanNames& names);

// One line per record: `Ident core @call`, `Punct : joint @mixed`, `Literal "x" @3:5`,
// `Open ( @2:1`, `Close )`.
std::string dump(const TokenStream& tokens, const SpanNames& names);

}  // namespace quillmark::tt
