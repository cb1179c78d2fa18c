#include "tt/token.h"

namespace quillmark::tt {

uint32_t TokenStream::add_text(std::string_view s) {
  auto begin = static_cast<uint32_t>(arena_.size());
  arena_.append(s);
  return begin;
}

void TokenStream::push_ident(std::string_view text, Span span) {
  Token t;
  t.kind = Kind::Ident;
  t.text_begin = add_text(text);
  t.text_len = static_cast<uint32_t>(text.size());
  t.span = span;
  tokens_.push_back(t);
}

void TokenStream::push_punct(char ch, Spacing spacing, Span span) {
  Token t;
  t.kind = Kind::Punct;
  t.ch = ch;
  t.spacing = spacing;
  t.span = span;
  tokens_.push_back(t);
}

void TokenStream::push_literal(std::string_view text, Span span) {
  Token t;
  t.kind = Kind::Literal;
  t.text_begin = add_text(text);
  t.text_len = static_cast<uint32_t>(text.size());
  t.span = span;
  tokens_.push_back(t);
}

uint32_t TokenStream::open_group(Delim delim, Span span) {
  Token t;
  t.kind = Kind::Open;
  t.delim = delim;
  t.span = span;
  auto index = static_cast<uint32_t>(tokens_.size());
  tokens_.push_back(t);
  open_.push_back(index);
  return index;
}

void TokenStream::close_group() {
  // Closing with nothing open is a core bug; ignoring it keeps the stream well formed.
  if (open_.empty()) return;
  uint32_t open = open_.back();
  open_.pop_back();
  Token t;
  t.kind = Kind::Close;
  t.delim = tokens_[open].delim;
  t.span = tokens_[open].span;
  t.partner = open;
  t.source = tokens_[open].source == kNoSource ? kNoSource : tokens_[open].source;
  auto index = static_cast<uint32_t>(tokens_.size());
  tokens_[open].partner = index;
  tokens_.push_back(t);
}

void TokenStream::push_copy(const TokenStream& from, const Token& t) {
  Token c = t;
  if (t.kind == Kind::Ident || t.kind == Kind::Literal) {
    c.text_begin = add_text(from.text(t));
  }
  tokens_.push_back(c);
}

void TokenStream::append(const TokenStream& from, Range range) {
  if (range.empty()) return;
  // Partner indices shift by a constant, because ranges hold whole trees.
  const auto base = static_cast<int64_t>(tokens_.size()) - static_cast<int64_t>(range.begin);
  tokens_.reserve(tokens_.size() + range.size());
  for (uint32_t i = range.begin; i < range.end && i < from.size(); ++i) {
    const Token& t = from[i];
    Token c = t;
    if (t.kind == Kind::Ident || t.kind == Kind::Literal) {
      c.text_begin = add_text(from.text(t));
    } else if (t.kind == Kind::Open || t.kind == Kind::Close) {
      c.partner = static_cast<uint32_t>(static_cast<int64_t>(t.partner) + base);
    }
    tokens_.push_back(c);
  }
}

}  // namespace quillmark::tt
