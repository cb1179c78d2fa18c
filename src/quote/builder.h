// Builder for generated tokens: helpers named after what they emit, with one span set per
// builder, so expansion code reads like the tokens it makes.
//
// Spacing follows one table: the first character of `::` and `=>` is joint, the second
// alone; every other punctuation character is alone. `_` is an identifier.
#pragma once

#include "tt/token.h"

namespace quillmark::quote {

class Builder {
 public:
  explicit Builder(tt::TokenStream& out, tt::Span span = tt::Span::call_site())
      : out_(out), span_(span) {}

  tt::TokenStream& stream() { return out_; }

  Builder& ident(Str text) {
    out_.push_ident(text, span_);
    return *this;
  }
  Builder& ident(Str text, tt::Span span) {
    out_.push_ident(text, span);
    return *this;
  }
  Builder& punct(char c) {
    out_.push_punct(c, tt::Spacing::Alone, span_);
    return *this;
  }
  // A string literal with the value `value`.
  Builder& string(Str value) {
    out_.push_string(value, span_);
    return *this;
  }
  // A run of fixed source (quote/runs.h), always on the call site, whatever the builder's span.
  Builder& run(tt::Run run) {
    out_.push_run(run);
    return *this;
  }
  // `::` with both colons on the builder's span.
  Builder& colon2() {
    out_.push_punct(':', tt::Spacing::Joint, span_);
    out_.push_punct(':', tt::Spacing::Alone, span_);
    return *this;
  }
  Builder& fat_arrow() {
    out_.push_punct('=', tt::Spacing::Joint, span_);
    out_.push_punct('>', tt::Spacing::Alone, span_);
    return *this;
  }

  Builder& append(const tt::TokenStream& from, tt::Range range) {
    out_.append(from, range);
    return *this;
  }
  // One tree of `from`, starting at record `index`, copied with its own span.
  Builder& tree(const tt::TokenStream& from, uint32_t index) {
    out_.append(from, tt::Range{index, from.tree_end(index)});
    return *this;
  }

 private:
  tt::TokenStream& out_;
  tt::Span span_;
};

}  // namespace quillmark::quote
