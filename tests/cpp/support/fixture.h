// Test helpers: Rust source text to tokens, and compact text forms of tokens, spans and
// errors to assert on.
#pragma once

#include <string>
#include <string_view>

#include "support/std_str.h"
#include "syntax/error.h"
#include "tt/lex.h"
#include "tt/print.h"
#include "tt/token.h"

namespace quillmark::testing {

// Lexed source: every record's span is its own input handle, named `line:col`.
struct Source : tt::Lexed {
  tt::SpanNames names() const { return tt::SpanNames{&positions}; }
};

// Lexes `src`; a lex error fails the current test (ADD_FAILURE) and the tokens read before it
// are returned.
Source lex(std::string_view src);

// The canonical text form.
std::string text(const tt::TokenStream& tokens);

// Each record as `TEXT@SPAN`, separated by spaces; a group as `(@SPAN ... )`, its Close as
// the bare delimiter: `#@1:1 [@1:2 a@1:3 ]`. Spacing shows in text().
std::string spans(const tt::TokenStream& tokens, const Source& source);

// Each message of `error` as `MESSAGE @START` (or `@START..END` when the range spans more
// than one tree), joined by "; ".
std::string errors(const syntax::Error& error, const Source& source);

// The record-per-line dump with the source's span names.
std::string dump(const tt::TokenStream& tokens, const Source& source);

}  // namespace quillmark::testing
