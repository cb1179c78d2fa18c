#include "lib.h"

#include "expand.h"
#include "syntax/ast.h"

namespace quillmark {

namespace {

// Whether the joint punctuation `t`, copied from input record `t.source`, still joins what it
// joined there: the next output record copies the input record after it, a punctuation
// character or, for the `'` of a lifetime, its name.
bool joins_its_input_successor(const tt::TokenStream& input, const tt::Token& t,
                               const tt::Token* next) {
  const uint32_t successor = t.source + 1;
  if (next == nullptr || next->source != successor || successor >= input.size()) return false;
  const tt::Kind kind = input[successor].kind;
  return kind == tt::Kind::Punct || (t.ch == '\'' && kind == tt::Kind::Ident);
}

// A punctuation character keeps the spacing it had in the input (`:` of `T:;` is joint, the
// `;` follows), so a copy that now precedes a generated token would glue onto it: `T:` then
// `::core` reads `:::`. Such copies become alone; the pairs the builder makes (`::`, `->`,
// `=>`) are generated and untouched.
void unglue_copied_punctuation(const tt::TokenStream& input, tt::TokenStream& output) {
  const size_t size = output.size();
  for (size_t i = 0; i < size; ++i) {
    const tt::Token& t = output[i];
    if (t.kind != tt::Kind::Punct || t.spacing != tt::Spacing::Joint) continue;
    if (t.source == tt::kNoSource) continue;
    const tt::Token* next = i + 1 < size ? &output[i + 1] : nullptr;
    if (!joins_its_input_successor(input, t, next)) {
      output.mutable_token(i).spacing = tt::Spacing::Alone;
    }
  }
}

}  // namespace

tt::TokenStream derive_error(const tt::TokenStream& input) {
  Result<syntax::DeriveInput> parsed = syntax::parse_derive_input(input);
  if (!parsed.ok()) return parsed.error().to_compile_error();
  Result<tt::TokenStream> expanded = derive(parsed.value());
  if (!expanded.ok()) return expanded.error().to_compile_error();
  tt::TokenStream output = std::move(expanded).value();
  unglue_copied_punctuation(input, output);
  return output;
}

}  // namespace quillmark
