// Helpers for expansion tests: run the derive on Rust source text and read the result as
// canonical text, as a span listing, or as the panic it raised, and record it in a golden
// file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lib.h"
#include "support/fixture.h"
#include "support/golden.h"
#include "support/panic.h"
#include "support/std_str.h"
#include "tt/print.h"

namespace quillmark::testing {

struct Expansion {
  std::string input;  // the source text the derive ran on
  Source source;
  tt::TokenStream output;
  std::string panic;  // the panic message, when the derive panicked
  bool panicked = false;

  std::string text() const { return tt::to_string(output); }
  // The text of the expansion proper: the output without the warnings for ignored attributes
  // (attr.h) that follow it, each an item starting with a `#` at the top level.
  std::string main_text() const {
    const uint32_t size = output.all().end;
    uint32_t end = size == 0 ? 0 : 1;
    while (end < size && !output.is_punct(end, '#')) end = output.tree_end(end);
    tt::TokenStream main;
    main.append(output, tt::Range{0, end});
    return tt::to_string(main);
  }
  // Every record of the output with its span, one per line.
  std::string dump() const { return tt::dump(output, source.names()); }
};

// The canonical text of Rust source, for writing expected output as ordinary Rust.
inline std::string canon(std::string_view src) { return tt::to_string(lex(src).tokens); }

inline Expansion expand(std::string_view src) {
  Expansion e;
  e.input = std::string(src);
  e.source = lex(src);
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

// What a golden case shows of an expansion besides its text: with kSpans, the span dump too,
// for the tests about spans and spacing.
enum class Show { kText, kSpans };

// One golden case: the input, then the expansion laid out on lines (tt::to_lines) and, with
// Show::kSpans, its dump; or the panic message.
inline void add_case(Golden& golden, const Expansion& e, Show show = Show::kText) {
  golden.input(e.input);
  if (e.panicked) {
    golden.section("panic", e.panic);
    return;
  }
  golden.section("text", tt::to_lines(e.output));
  if (show == Show::kSpans) golden.section("spans", e.dump());
}

// The text inside the wrapper `const _: () = { ... };`, or the whole output when there is no
// wrapper (compile errors).
inline std::string impl_text(const Expansion& e) {
  std::string all = e.main_text();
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
