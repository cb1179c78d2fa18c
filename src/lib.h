// The entry of one derive call: parse the definition, expand it, and turn any expansion error
// into compile_error! tokens.
#pragma once

#include "tt/token.h"

namespace quillmark {

// Returns the output wrapper holding the implementation, or compile_error! invocations.
// A misuse of the derive's attributes throws Panic (support/panic.h); the C entry point turns
// it into a panic on the Rust side.
tt::TokenStream derive_error(const tt::TokenStream& input);

// derive_error without its last pass: punctuation copied from the input keeps the spacing it
// had there. The C entry point applies that pass as it writes the output records, with
// keeps_joint_spacing.
tt::TokenStream derive_error_with_copied_spacing(const tt::TokenStream& input);

// Whether token i of `output`, a joint punctuation character copied from `input`, still joins
// what it joined there, and so stays joint: the next output token copies the input token after
// it, a punctuation character or, for the `'` of a lifetime, its name. Otherwise it would glue
// onto a generated token (`T:` then `::core` reads `:::`) and becomes alone.
bool keeps_joint_spacing(const tt::TokenStream& input, const tt::TokenStream& output, size_t i);

}  // namespace quillmark
