// The one exception type of the core. A misuse of the derive's attributes ends the expansion
// with a panic whose message rustc shows; only the C entry point catches it.
#pragma once

#include "support/str.h"
#include "support/utility.h"

namespace quillmark {

struct Panic {
  String message;
};

[[noreturn]] inline void panic(String message) { throw Panic{quillmark::move(message)}; }

}  // namespace quillmark
