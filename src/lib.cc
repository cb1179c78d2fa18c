#include "lib.h"

#include "attr.h"
#include "expand.h"
#include "syntax/ast.h"

namespace quillmark {

namespace {

// A punctuation character keeps the spacing it had in the input (`:` of `T:;` is joint, the
// `;` follows), so a copy that now precedes a generated token would glue onto it. Such copies
// become alone; the pairs the builder makes (`::`, `->`, `=>`) are generated and untouched.
void unglue_copied_punctuation(const tt::TokenStream& input, tt::TokenStream& output) {
  const size_t size = output.size();
  for (size_t i = 0; i < size; ++i) {
    const tt::Token& t = output[i];
    if (t.kind != tt::Kind::Punct || t.spacing != tt::Spacing::Joint) continue;
    if (t.source == tt::kNoSource) continue;
    if (!keeps_joint_spacing(input, output, i)) output.mutable_token(i).spacing = tt::Spacing::Alone;
  }
}

}  // namespace

bool keeps_joint_spacing(const tt::TokenStream& input, const tt::TokenStream& output, size_t i) {
  const uint32_t successor = output[i].source + 1;
  if (i + 1 >= output.size() || output[i + 1].source != successor || successor >= input.size()) {
    return false;
  }
  const tt::Kind kind = input[successor].kind;
  return kind == tt::Kind::Punct || (output[i].ch == '\'' && kind == tt::Kind::Ident);
}

tt::TokenStream derive_error_with_copied_spacing(const tt::TokenStream& input) {
  Result<syntax::DeriveInput> parsed = syntax::parse_derive_input(input);
  if (!parsed.ok()) return parsed.error().to_compile_error();
  Result<tt::TokenStream> expanded = derive(parsed.value());
  tt::TokenStream output =
      expanded.ok() ? quillmark::move(expanded).value() : expanded.error().to_compile_error();
  // Beside an error as well: a `#[quillmark]` written on a field explains a missing message.
  warn_ignored_attributes(parsed.value(), output);
  return output;
}

tt::TokenStream derive_error(const tt::TokenStream& input) {
  tt::TokenStream output = derive_error_with_copied_spacing(input);
  unglue_copied_punctuation(input, output);
  return output;
}

}  // namespace quillmark
