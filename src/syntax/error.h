// Expansion errors: an ordered, non-empty list of messages, each spanned on a range of
// tokens (start and end span), turned into `::core::compile_error!` invocations at the end.
//
// An error is a pointer to its list, which lives in the arena (support/arena.h) and is never
// changed once made: copies share it, combine() makes a new one. So an error is one word,
// copied as such, and a Result or Status that carries one comes back in registers.
#pragma once

#include "support/str.h"
#include "support/vec.h"
#include "tt/token.h"

namespace quillmark::syntax {

struct ErrorMessage {
  String text;
  tt::Span start;
  tt::Span end;
};

class Error {
 public:
  Error() = default;  // no error at all: what a successful Result or Status holds
  Error(String text, tt::Span start, tt::Span end);
  Error(String text, tt::Span span) : Error(quillmark::move(text), span, span) {}

  // The error spanned on a node of `tokens` whose printed trees run from the one that starts
  // at record `first` to the one that starts at record `last`: from the span of the first to
  // that of the last (a group counts as one tree and gives its own span). A node that prints
  // nothing (`first` out of range) takes the call site.
  static Error spanned(String text, const tt::TokenStream& tokens, uint32_t first,
                       uint32_t last);

  const Vec<ErrorMessage>& messages() const;
  bool empty() const { return messages_ == nullptr; }
  // Appends the messages of `other`, in a new list.
  void combine(Error other);

  // `Error("message")`, or `Error(["a", "b"])` for several: the form in which a parse
  // failure is quoted inside a panic message.
  String debug_text() const;

  // `::core::compile_error! { "message" }` for each message, in order.
  tt::TokenStream to_compile_error() const;

 private:
  const Vec<ErrorMessage>* messages_ = nullptr;  // never empty
};

}  // namespace quillmark::syntax
