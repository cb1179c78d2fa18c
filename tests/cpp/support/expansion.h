// Helpers for expansion tests: run the derive on Rust source text and read the result as
// canonical text, as a span listing, or as the panic it raised.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lib.h"
#include "support/std_str.h"
#include "support/panic.h"
#include "tt/lex.h"
#include "tt/print.h"

namespace quillmark::testing {

struct Expansion {
  tt::Lexed source;
  tt::TokenStream output;
  std::string panic;  // the panic message, when the derive panicked
  bool panicked = false;

  std::string text() const { return tt::to_string(output); }
  // Every record of the output with its span, one per line.
  std::string dump() const {
    tt::SpanNames names;
    names.positions = &source.positions;
    return tt::dump(output, names);
  }
};

inline tt::Lexed lex_source(std::string_view src) {
  Result<tt::Lexed> lexed = tt::lex(src);
  if (!lexed.ok()) {
    ADD_FAILURE() << "lex error in test source: " << lexed.error().debug_text() << "\n" << src;
    return tt::Lexed{};
  }
  return std::move(lexed).value();
}

// The canonical text of Rust source, for writing expected output as ordinary Rust.
inline std::string canon(std::string_view src) { return tt::to_string(lex_source(src).tokens); }

inline Expansion expand(std::string_view src) {
  Expansion e;
  e.source = lex_source(src);
  // As the bridge numbers real input: every record is its own source.
  for (uint32_t i = 0; i < e.source.tokens.size(); ++i) e.source.tokens.mutable_token(i).source = i;
  try {
    e.output = derive_error(e.source.tokens);
  } catch (const Panic& p) {
    e.panicked = true;
    e.panic = to_std(p.message);
  }
  return e;
}

// The text inside the wrapper `const _: () = { ... };`, or the whole output when there is no
// wrapper (compile errors).
inline std::string impl_text(const Expansion& e) {
  std::string all = e.text();
  std::string head = canon(
      "#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)] "
      "const _: () =");
  if (all.rfind(head, 0) != 0) return all;
  std::string rest = all.substr(head.size());
  // ` { IMPL } ;`
  if (rest.size() >= 6 && rest.substr(0, 3) == " { " && rest.substr(rest.size() - 4) == " } ;") {
    return rest.substr(3, rest.size() - 7);
  }
  if (rest == " {} ;") return "";
  return all;
}

}  // namespace quillmark::testing
