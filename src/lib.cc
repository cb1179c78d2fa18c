#include "lib.h"

#include "expand.h"
#include "syntax/ast.h"

namespace quillmark {

tt::TokenStream derive_error(const tt::TokenStream& input) {
  Result<syntax::DeriveInput> parsed = syntax::parse_derive_input(input);
  if (!parsed.ok()) return parsed.error().to_compile_error();
  Result<tt::TokenStream> expanded = derive(parsed.value());
  if (!expanded.ok()) return expanded.error().to_compile_error();
  return std::move(expanded).value();
}

}  // namespace quillmark
