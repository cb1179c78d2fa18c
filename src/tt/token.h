// Token trees with spans, stored flat.
//
// A TokenStream is one vector of records: identifiers, punctuation and literals are one
// record each, and a group is an Open record, its contents, and a Close record. The Open and
// the Close know each other's index, so a group is skipped in O(1) and nothing in the core
// ever recurses on nesting depth (rustc hands us types and attribute bodies nested
// thousands deep). Text of identifiers and literals lives in the stream's own arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "support/str.h"
#include "support/vec.h"

namespace quillmark::tt {

// A span handle. `loc` says where a token points for diagnostics; `ctx` says where its
// names resolve (hygiene). A plain span has ctx == kSame. Values below kFirstSpecial are
// handles the host gave us for input tokens (indices into its span table).
struct Span {
  static constexpr uint32_t kCallSite = 0xFFFFFFFFu;
  static constexpr uint32_t kMixedSite = 0xFFFFFFFEu;
  static constexpr uint32_t kSame = 0xFFFFFFFDu;
  static constexpr uint32_t kFirstSpecial = 0xFFFFFFF0u;

  uint32_t loc = kCallSite;
  uint32_t ctx = kSame;

  static constexpr Span call_site() { return Span{kCallSite, kSame}; }
  static constexpr Span mixed_site() { return Span{kMixedSite, kSame}; }
  static constexpr Span input(uint32_t handle) { return Span{handle, kSame}; }

  // Rust's `Span::resolved_at`: located where `this` is, resolving names like `other`.
  constexpr Span resolved_at(Span other) const {
    uint32_t c = other.ctx == kSame ? other.loc : other.ctx;
    return Span{loc, c == loc ? kSame : c};
  }
  constexpr bool operator==(Span other) const { return loc == other.loc && ctx == other.ctx; }
};

enum class Kind : uint8_t { Ident, Punct, Literal, Open, Close };
enum class Delim : uint8_t { Paren, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };

// The fixed stretches of call-site source the core writes (quote/runs.h has their texts).
enum class Run : uint8_t {
  kAllowLints,
  kImplDisplayFor,
  kDisplayFor,
  kFormatterType,
  kReturnsResult,
  kLetWildcard,
  kLetSelf,
  kMatchSelf,
  kIsSelf,
  kWrite,
  kTry,
  kUnreachable,
  kLast = kUnreachable
};
inline constexpr uint32_t kNoSource = 0xFFFFFFFFu;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// Text offsets and record indices are 32-bit, here and in the records the host reads. A stream
// never grows past them: the expansion ends in a panic instead, before an offset can wrap and
// name other bytes (a prefixed enum with a long doc and thousands of variants gets there).
// An arena holds at most kMaxText bytes, so every offset, length and end fits; a stream holds
// at most kMaxTokens records, so every index stays below the special values (kNone, the
// special span handles).
inline constexpr size_t kMaxText = UINT32_MAX;
inline constexpr size_t kMaxTokens = Span::kFirstSpecial;

[[noreturn]] void refuse_text_size();
[[noreturn]] void refuse_token_count();

// Where `added` bytes start when appended to a text of `size` bytes (at most kMaxText, as
// every text that grows through here is), after checking that it stays within kMaxText. One
// comparison: this runs for every identifier and literal.
[[gnu::always_inline]] inline uint32_t text_offset(size_t size, size_t added) {
  if (added > kMaxText - size) refuse_text_size();
  return static_cast<uint32_t>(size);
}
// The index of the first of `added` records appended to `count` (at most kMaxTokens), after
// checking that the stream stays within kMaxTokens.
[[gnu::always_inline]] inline uint32_t token_index(size_t count, size_t added = 1) {
  if (added > kMaxTokens - count) refuse_token_count();
  return static_cast<uint32_t>(count);
}

// One record. For Open/Close, `partner` is the index of the matching record. `source` is the
// index of the input record this token was copied from (kNoSource for generated tokens): the
// bridge re-emits the host's own token for it, which keeps `$crate`, literal suffixes and
// hygiene exactly as rustc gave them. A token whose text or kind changes must drop it.
//
// The fields from text_begin to source lie as the host's output record has them (text offset,
// length, span, source), so that writing a record copies them as one block; a token that has
// no text keeps 0 there, as its record does.
struct Token {
  Kind kind = Kind::Punct;
  Delim delim = Delim::None;         // Open, Close
  Spacing spacing = Spacing::Alone;  // Punct
  char ch = 0;                       // Punct: the ASCII character
  uint32_t text_begin = 0;           // Ident, Literal: text in the owning stream's arena
  uint32_t text_len = 0;
  Span span;  // for a group: the span of the whole group (on Open and Close)
  uint32_t source = kNoSource;
  // Open <-> Close. While a stream is being built, an Open not yet closed holds the index of
  // the Open enclosing it (kNone at the top): the stack of open groups, kept in the records.
  uint32_t partner = kNone;
  // Literal: the text is the value of a string literal, not source text. Every literal the
  // core generates is one; the host builds it from the value (Literal::string).
  bool string_value = false;
  // On the first token of a run that push_run wrote: the run's index + 1 (0 elsewhere, and in
  // every copy). Runs hold no literals and copied tokens, the tokens the core changes in
  // place, so the tokens from here stay the run's: the record writer writes them as one.
  uint8_t run = 0;
};

class TokenStream;

// A half-open range [begin, end) of record indices of one stream. Ranges handed out by the
// model always hold whole trees.
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
  constexpr bool empty() const { return begin >= end; }
  constexpr uint32_t size() const { return end - begin; }
};

class TokenStream {
 public:
  TokenStream() = default;

  // --- reading -----------------------------------------------------------------------
  size_t size() const { return tokens_.size(); }
  bool empty() const { return tokens_.empty(); }
  const Token& operator[](size_t i) const { return tokens_.data()[i]; }
  const Vec<Token>& tokens() const { return tokens_; }
  Range all() const { return Range{0, static_cast<uint32_t>(tokens_.size())}; }  // <= kMaxTokens

  // A token's text lies within the arena (every offset is checked as it is made); clamped
  // all the same, as Str::substr would.
  Str text(const Token& t) const {
    const size_t size = arena_.size();
    const size_t begin = t.text_begin < size ? t.text_begin : size;
    const size_t rest = size - begin;
    return Str(arena_.data() + begin, t.text_len < rest ? t.text_len : rest);
  }
  Str text(size_t i) const { return text(tokens_.data()[i]); }

  // Index one past the tree that starts at `i` (an Open jumps past its Close).
  uint32_t tree_end(uint32_t i) const {
    return tokens_[i].kind == Kind::Open ? tokens_[i].partner + 1 : i + 1;
  }
  // The contents of the group opened at `i`.
  Range contents(uint32_t open) const { return Range{open + 1, tokens_[open].partner}; }

  bool is_ident(size_t i, Str s) const {
    return i < tokens_.size() && tokens_[i].kind == Kind::Ident && text(i) == s;
  }
  bool is_punct(size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].kind == Kind::Punct && tokens_[i].ch == c;
  }
  bool is_open(size_t i, Delim d) const {
    return i < tokens_.size() && tokens_[i].kind == Kind::Open && tokens_[i].delim == d;
  }

  // --- building ----------------------------------------------------------------------
  void push_ident(Str text, Span span);
  void push_punct(char ch, Spacing spacing, Span span);
  void push_literal(Str text, Span span);
  // A string literal given by its value.
  void push_string(Str value, Span span);
  // The tokens of `run`, on the call site.
  void push_run(Run run);
  // `::a::b::c` (a `::` before every segment) with every record on `span`.
  void push_abs_path(std::initializer_list<Str> segments, Span span);
  // Opens a group and returns the index of its Open record; close_group() closes the most
  // recently opened group that is still open.
  uint32_t open_group(Delim delim, Span span);
  void close_group();

  // For a token whose text is built in place, piece by piece: the bytes appended to
  // text_buffer() from offset `begin` (its size then) on become the text of an identifier
  // or of a string literal's value by push_ident_from(begin) or push_string_from(begin), or
  // are dropped by drop_text(begin). Saves building the text in a buffer of its own first.
  String& text_buffer() { return arena_; }
  void push_ident_from(size_t begin, Span span);
  void push_string_from(size_t begin, Span span);
  void drop_text(size_t begin) { arena_.truncate(begin); }
  // Takes back what was written since the stream had `size` records and `text` bytes of
  // text: whole trees, every group among them closed.
  void truncate(size_t size, size_t text) {
    while (tokens_.size() > size) tokens_.pop_back();
    arena_.truncate(text);
  }

  // Copies the trees of `range` of `from` to the end of this stream. Copies keep their
  // spans and their `source`.
  void append(const TokenStream& from, Range range);
  void append(const TokenStream& from) { append(from, from.all()); }
  // Appends one record copied from `from` (a leaf, or an Open/Close handled by the caller).
  void push_copy(const TokenStream& from, const Token& t);

  // For reading the host's records: the host's text arena becomes this stream's as a whole,
  // and the caller builds `count` records in the room returned, each identifier or literal
  // naming its text there by offsets it has checked, then counts them with end_input(count).
  // Saves copying the texts one by one, and a call per record.
  Token* begin_input(size_t count, Str text) {
    arena_.clear();
    text_offset(0, text.size());  // refuses a text past kMaxText
    token_index(0, count);        // and more records than kMaxTokens
    arena_.append(text);
    tokens_.clear();
    innermost_open_ = kNone;
    open_depth_ = 0;
    return tokens_.spare(count);
  }
  void end_input(size_t count) { tokens_.added(count); }

  void reserve(size_t tokens, size_t text) {
    tokens_.reserve(tokens);
    arena_.reserve(text);
  }
  // Number of groups opened and not yet closed.
  size_t open_depth() const { return open_depth_; }

  Token& mutable_token(size_t i) { return tokens_[i]; }
  const String& arena() const { return arena_; }

 private:
  [[gnu::always_inline]] uint32_t add_text(Str s) {
    const uint32_t begin = text_offset(arena_.size(), s.size());
    arena_.append(s);
    return begin;
  }
  // Every record enters through here, built in its slot; returns its index. The fast path is
  // a test for room; growing, and refusing past kMaxTokens, stay out of line, where nothing
  // is left to do after them (which spares the fast path saving registers).
  [[gnu::always_inline]] uint32_t push(Kind kind, Delim delim, Spacing spacing, char ch,
                                       uint32_t text_begin, uint32_t text_len, Span span,
                                       uint32_t source = kNoSource, uint32_t partner = kNone) {
    const Token t{kind, delim, spacing, ch, text_begin, text_len, span, source, partner, false};
    if (tokens_.full() || tokens_.size() >= kMaxTokens) return push_growing(t);
    const uint32_t index = static_cast<uint32_t>(tokens_.size());
    new (tokens_.push_unchecked()) Token(t);
    return index;
  }
  [[gnu::noinline]] uint32_t push_growing(const Token& t);
  [[gnu::always_inline]] uint32_t push(const Token& t) {
    const uint32_t index = token_index(tokens_.size());
    tokens_.push_back_inlined(t);
    return index;
  }

  Vec<Token> tokens_;
  String arena_;
  uint32_t innermost_open_ = kNone;  // the last Open not yet closed; see Token::partner
  uint32_t open_depth_ = 0;
};

}  // namespace quillmark::tt
