#include "syntax/error.h"

#include <new>

namespace quillmark::syntax {
namespace error_impl {

void append_debug_quoted(String& out, Str text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// A new, empty list in the arena; it needs no destructor.
Vec<ErrorMessage>* new_list() {
  return new (mem::allocate(sizeof(Vec<ErrorMessage>))) Vec<ErrorMessage>();
}

const Vec<ErrorMessage> kNoMessages;

}  // namespace error_impl

Error::Error(String text, tt::Span start, tt::Span end) {
  Vec<ErrorMessage>* list = error_impl::new_list();
  list->push_back(ErrorMessage{quillmark::move(text), start, end});
  messages_ = list;
}

const Vec<ErrorMessage>& Error::messages() const {
  return messages_ != nullptr ? *messages_ : error_impl::kNoMessages;
}

Error Error::spanned(String text, const tt::TokenStream& tokens, uint32_t first,
                     uint32_t last) {
  if (first >= tokens.size()) return Error(quillmark::move(text), tt::Span::call_site());
  const tt::Span start = tokens[first].span;
  return Error(quillmark::move(text), start, last < tokens.size() ? tokens[last].span : start);
}

void Error::combine(Error other) {
  if (other.messages_ == nullptr) return;
  if (messages_ == nullptr) {
    messages_ = other.messages_;
    return;
  }
  Vec<ErrorMessage>* list = error_impl::new_list();
  list->reserve(messages_->size() + other.messages_->size());
  // Each copied as a temporary and moved in, as the constructor moves its one message: a
  // single growing path for the list.
  for (const ErrorMessage& m : *messages_) list->push_back(ErrorMessage(m));
  for (const ErrorMessage& m : *other.messages_) list->push_back(ErrorMessage(m));
  messages_ = list;
}

String Error::debug_text() const {
  const Vec<ErrorMessage>& list = messages();
  String out = "Error(";
  if (list.size() == 1) {
    error_impl::append_debug_quoted(out, list[0].text);
  } else {
    out.push_back('[');
    for (size_t i = 0; i < list.size(); ++i) {
      if (i != 0) out += ", ";
      error_impl::append_debug_quoted(out, list[i].text);
    }
    out.push_back(']');
  }
  out.push_back(')');
  return out;
}

tt::TokenStream Error::to_compile_error() const {
  tt::TokenStream out;
  for (const ErrorMessage& m : messages()) {
    // `::core::compile_error! { "text" }`: the path and `!` point at the start of the range,
    // the braces and the literal at its end, so rustc underlines the whole range. Every token
    // resolves at the call site: with the user's own spans, `::core` in a 2015 crate would
    // name a module of the crate root and rustc would report that instead of the message
    // (and rustc joins the two ends into one range only when both resolve alike).
    const tt::Span start = m.start.resolved_at(tt::Span::call_site());
    const tt::Span end = m.end.resolved_at(tt::Span::call_site());
    out.push_abs_path({"core", "compile_error"}, start);
    out.push_punct('!', tt::Spacing::Alone, start);
    out.open_group(tt::Delim::Brace, end);
    out.push_string(m.text, end);
    out.close_group();
  }
  return out;
}

}  // namespace quillmark::syntax
