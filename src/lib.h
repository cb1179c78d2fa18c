// The entry of one derive call: parse the definition, expand it, and turn any expansion error
// into compile_error! tokens.
#pragma once

#include "tt/token.h"

namespace quillmark {

// Returns the output wrapper holding the implementation, or compile_error! invocations.
// A misuse of the derive's attributes throws Panic (support/panic.h); the C entry point turns
// it into a panic on the Rust side.
tt::TokenStream derive_error(const tt::TokenStream& input);

}  // namespace quillmark
