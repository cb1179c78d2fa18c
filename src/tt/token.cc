#include "tt/token.h"

#include "support/assert.h"
#include "support/panic.h"

namespace quillmark::tt {

void refuse_text_size() {
  panic(
      "quillmark: the expansion of #[derive(Display)] is too large: 4 GiB or more of "
      "identifier and literal text");
}

void refuse_token_count() {
  panic("quillmark: the expansion of #[derive(Display)] is too large: more than 4294967280 tokens");
}

uint32_t TokenStream::push_growing(const Token& t) {
  const uint32_t index = token_index(tokens_.size());  // refuses a record past kMaxTokens
  tokens_.push_back(t);
  return index;
}

void TokenStream::push_ident(Str text, Span span) {
  const uint32_t begin = add_text(text);  // checks that the length fits too
  push(Kind::Ident, Delim::None, Spacing::Alone, 0, begin, static_cast<uint32_t>(text.size()),
       span);
}

void TokenStream::push_punct(char ch, Spacing spacing, Span span) {
  push(Kind::Punct, Delim::None, spacing, ch, 0, 0, span);
}

// An identifier's record but for its kind: one copy of the push.
void TokenStream::push_literal(Str text, Span span) {
  push_ident(text, span);
  tokens_.back().kind = Kind::Literal;
}

void TokenStream::push_string(Str value, Span span) {
  push_literal(value, span);
  tokens_.back().string_value = true;
}

void TokenStream::push_abs_path(std::initializer_list<Str> segments, Span span) {
  for (Str name : segments) {
    push_punct(':', Spacing::Joint, span);
    push_punct(':', Spacing::Alone, span);
    push_ident(name, span);
  }
}

void TokenStream::push_ident_from(size_t begin, Span span) {
  QM_DEBUG_ASSERT(begin <= arena_.size());
  // The text grew outside add_text: its length is checked here.
  if (arena_.size() > kMaxText) refuse_text_size();
  push(Kind::Ident, Delim::None, Spacing::Alone, 0, static_cast<uint32_t>(begin),
       static_cast<uint32_t>(arena_.size() - begin), span);
}

void TokenStream::push_string_from(size_t begin, Span span) {
  push_ident_from(begin, span);  // as push_literal
  Token& t = tokens_.back();
  t.kind = Kind::Literal;
  t.string_value = true;
}

uint32_t TokenStream::open_group(Delim delim, Span span) {
  const uint32_t index =
      push(Kind::Open, delim, Spacing::Alone, 0, 0, 0, span, kNoSource, innermost_open_);
  innermost_open_ = index;
  ++open_depth_;
  return index;
}

void TokenStream::close_group() {
  // Closing with nothing open is a core bug; ignoring it keeps the stream well formed.
  QM_DEBUG_ASSERT(innermost_open_ != kNone);
  if (innermost_open_ == kNone) return;
  const uint32_t open = innermost_open_;
  Token& o = tokens_[open];
  const uint32_t index =
      push(Kind::Close, o.delim, Spacing::Alone, 0, 0, 0, o.span, o.source, open);
  Token& reopened = tokens_[open];  // the push may have moved the records
  innermost_open_ = reopened.partner;
  reopened.partner = index;
  --open_depth_;
}

void TokenStream::push_copy(const TokenStream& from, const Token& t) {
  Token c = t;
  c.run = 0;  // a copy is never a run: the record writer finds runs only where push_run put them
  if (t.kind == Kind::Ident || t.kind == Kind::Literal) {
    c.text_begin = add_text(from.text(t));
  }
  push(c);
}

void TokenStream::append(const TokenStream& from, Range range) {
  // Ranges come from the stream they index; one that runs past it is a core bug.
  QM_DEBUG_ASSERT(range.end <= from.size());
  if (range.end > from.size()) range.end = static_cast<uint32_t>(from.size());
  if (range.empty()) return;
  // Partner indices shift by a constant, because ranges hold whole trees.
  const int64_t base = int64_t{token_index(tokens_.size(), range.size())} - range.begin;
  tokens_.reserve_more(range.size());  // a stream built by appends alone stays linear
  // A few trees (a name, a `,`, a short type) are copied token by token. Longer ranges take
  // the texts of their tokens as one slice of the source arena when they lie close together
  // (as they do in every stream, whose texts are appended in token order).
  bool slice = false;
  int64_t text_shift = 0;
  if (range.size() > 8) {
    uint64_t lo = UINT64_MAX, hi = 0, total = 0;
    for (uint32_t i = range.begin; i < range.end; ++i) {
      const Token& t = from.tokens_[i];
      if (t.kind != Kind::Ident && t.kind != Kind::Literal) continue;
      if (t.text_begin < lo) lo = t.text_begin;
      if (uint64_t{t.text_begin} + t.text_len > hi) hi = uint64_t{t.text_begin} + t.text_len;
      total += t.text_len;
    }
    slice = lo < hi && hi - lo <= 2 * total + 64;
    if (slice) {
      // Every copied text then ends within the slice, so the shifted offsets fit too.
      text_shift = int64_t{text_offset(arena_.size(), hi - lo)} - static_cast<int64_t>(lo);
      arena_.append(from.arena().view().substr(lo, hi - lo));
    }
  }
  for (uint32_t i = range.begin; i < range.end; ++i) {
    Token c = from.tokens_[i];
    c.run = 0;  // as in push_copy
    if (c.kind == Kind::Ident || c.kind == Kind::Literal) {
      c.text_begin =
          slice ? static_cast<uint32_t>(c.text_begin + text_shift) : add_text(from.text(c));
    } else if (c.kind == Kind::Open || c.kind == Kind::Close) {
      c.partner = static_cast<uint32_t>(static_cast<int64_t>(c.partner) + base);
    }
    tokens_.push_back_inlined(c);
  }
}

}  // namespace quillmark::tt
