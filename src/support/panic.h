// The one exception type of the core. A misuse of the derive's attributes ends the expansion
// with a panic whose message rustc shows; only the C entry point catches it.
#pragma once

#include <string>
#include <utility>

namespace quillmark {

struct Panic {
  std::string message;
};

[[noreturn]] inline void panic(std::string message) { throw Panic{std::move(message)}; }

}  // namespace quillmark
