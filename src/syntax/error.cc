#include "syntax/error.h"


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

}  // namespace error_impl

Error Error::spanned(String text, const tt::TokenStream& tokens, uint32_t first,
                     uint32_t last) {
  if (first >= tokens.size()) return Error(std::move(text), tt::Span::call_site());
  const tt::Span start = tokens[first].span;
  return Error(std::move(text), start, last < tokens.size() ? tokens[last].span : start);
}

void Error::combine(Error other) {
  for (ErrorMessage& m : other.messages_) messages_.push_back(std::move(m));
}

String Error::debug_text() const {
  String out = "Error(";
  if (messages_.size() == 1) {
    error_impl::append_debug_quoted(out, messages_[0].text);
  } else {
    out.push_back('[');
    for (size_t i = 0; i < messages_.size(); ++i) {
      if (i != 0) out += ", ";
      error_impl::append_debug_quoted(out, messages_[i].text);
    }
    out.push_back(']');
  }
  out.push_back(')');
  return out;
}

tt::TokenStream Error::to_compile_error() const {
  tt::TokenStream out;
  for (const ErrorMessage& m : messages_) {
    // `::core::compile_error! { "text" }`: the path and `!` point at the start of the range,
    // the braces and the literal at its end, so rustc underlines the whole range.
    out.push_punct(':', tt::Spacing::Joint, m.start);
    out.push_punct(':', tt::Spacing::Alone, m.start);
    out.push_ident("core", m.start);
    out.push_punct(':', tt::Spacing::Joint, m.start);
    out.push_punct(':', tt::Spacing::Alone, m.start);
    out.push_ident("compile_error", m.start);
    out.push_punct('!', tt::Spacing::Alone, m.start);
    out.open_group(tt::Delim::Brace, m.end);
    out.push_string(m.text, m.end);
    out.close_group();
  }
  return out;
}

}  // namespace quillmark::syntax
