// The parser's view of one token range, and the grammar entry points the parser files share.
//
// Positions are record indices of the stream, always at the start of a tree, and advance tree
// by tree: a group is skipped in O(1) through its partner index. Composite punctuation is
// recognised from single puncts and their spacing (`::` is a joint `:` then `:`), and a `>` is
// never glued to what follows it, as rustc splits `>>=` where generics close.
//
// Nothing here recurses on input nesting: types, bounds and expressions are scanned by loops
// that keep a little state, and only the groups whose contents are needed are entered.
#pragma once

#include <cstdint>

#include "messages.h"
#include "support/str.h"
#include "support/vec.h"
#include "syntax/ast.h"
#include "syntax/error.h"
#include "syntax/keywords.h"
#include "syntax/result.h"
#include "tt/token.h"

namespace quillmark::syntax::parse {

class Cursor {
 public:
  Cursor(const tt::TokenStream& ts, tt::Range range) : pos(range.begin), end(range.end), ts_(&ts) {}

  uint32_t pos;  // the next tree to read
  uint32_t end;  // one past the range

  const tt::TokenStream& stream() const { return *ts_; }
  const tt::Token& tok(uint32_t i) const { return (*ts_)[i]; }
  Str text(uint32_t i) const { return ts_->text(i); }
  uint32_t next(uint32_t i) const;  // one past the tree at i (ty.cc)
  bool eof() const { return pos >= end; }

  // --- single trees at index i (false past the end of the range) -----------------------
  bool punct_at(uint32_t i, char c) const {
    return i < end && tok(i).kind == tt::Kind::Punct && tok(i).ch == c;
  }
  // A punct that is one of the chars of `set` (one call for a test of several).
  bool punct_in(uint32_t i, const char* set) const;
  bool joint_at(uint32_t i, char c) const {
    return punct_at(i, c) && tok(i).spacing == tt::Spacing::Joint;
  }
  bool ident_at(uint32_t i) const { return i < end && tok(i).kind == tt::Kind::Ident; }
  // The length is tested first: most identifiers a keyword test meets differ in length, and
  // then their text is never looked up.
  bool ident_at(uint32_t i, Str s) const {
    return ident_at(i) && tok(i).text_len == s.size() && text(i) == s;
  }
  // The word key (keywords.h) of the identifier at i; 0 for any other tree. A keyword test is
  // then one integer compare: `c.word_at(i) == word_bits("mut")` (ty.cc).
  uint64_t word_at(uint32_t i) const;
  bool literal_at(uint32_t i) const { return i < end && tok(i).kind == tt::Kind::Literal; }
  bool group_at(uint32_t i, tt::Delim d) const {
    return i < end && tok(i).kind == tt::Kind::Open && tok(i).delim == d;
  }
  bool group_at(uint32_t i) const { return i < end && tok(i).kind == tt::Kind::Open; }
  bool invisible_at(uint32_t i) const { return group_at(i, tt::Delim::None); }

  // --- composite punctuation -----------------------------------------------------------
  bool path_sep_at(uint32_t i) const { return joint_at(i, ':') && punct_at(i + 1, ':'); }
  bool rarrow_at(uint32_t i) const { return joint_at(i, '-') && punct_at(i + 1, '>'); }
  // A `:` that is not the start of `::`.
  bool lone_colon_at(uint32_t i) const { return punct_at(i, ':') && !path_sep_at(i); }

  // --- identifiers ---------------------------------------------------------------------
  // An identifier that may name an item, field, variant or parameter.
  bool name_at(uint32_t i) const {
    if (!ident_at(i)) return false;
    const uint64_t w = word_key(text(i));
    return w != word_bits("_") && !is_keyword_key(w);
  }
  // An identifier that may be a path segment.
  bool segment_at(uint32_t i) const {
    if (!ident_at(i)) return false;
    const uint64_t w = word_key(text(i));
    return w != word_bits("_") && (!is_keyword_key(w) || is_path_keyword_key(w));
  }
  bool path_start_at(uint32_t i) const {
    return segment_at(i) || path_sep_at(i) || invisible_at(i);
  }

  // The number of records of a lifetime at i: `'` and an identifier (2), or one invisible
  // group holding exactly that, however deeply wrapped (its record count); 0 otherwise.
  uint32_t lifetime_at(uint32_t i) const;

  // The contents of the invisible group at i, seen through further invisible groups that
  // are the only tree of their parent.
  tt::Range unwrap_invisible(uint32_t i) const;

  // --- taking what the grammar wants -------------------------------------------------
  // The one-record tree at pos when `found` (a test at pos) holds, taken; otherwise the error
  // `expected` there.
  Result<uint32_t> expect(bool found, const char* expected) {
    if (!found) return error_at(pos, expected);
    return pos++;
  }
  // Takes the punctuation `ch` at pos when it is there; says whether it was.
  bool eat(char ch) {
    if (!punct_at(pos, ch)) return false;
    ++pos;
    return true;
  }

  // --- errors --------------------------------------------------------------------------
  // The span that stands for the end of this range: its group's, or the call site at the
  // end of the whole input (as rustc reports a derive input that stops short).
  tt::Span end_span() const;
  // `expected` is a phrase like "expected `:`"; at the end of the range it becomes
  // "unexpected end of input, expected `:`". A C string: its length is read only on this
  // path, not passed from every call.
  Error error_at(uint32_t i, const char* expected) const;

 private:
  const tt::TokenStream* ts_;
};

// --- grammar entry points (each returns the position after what it read) ----------------

// `<` ... the matching `>`, counting every `<` as an opener and every `>` that is not the
// second half of `->` as a closer; groups are single trees. `i` is at the `<`.
Result<uint32_t> skip_angles(const Cursor& c, uint32_t i);

// A type (ty.cc). `plus` says whether the position takes a `+` bound list after a path
// (fields, arguments, defaults) or not (after `as`, `&`, `->`).
Result<uint32_t> type_end(const Cursor& c, uint32_t i, bool plus);
// True when a bound can start at i.
bool bound_start_at(const Cursor& c, uint32_t i);
// One bound, without a following `+`.
Result<uint32_t> bound_end(const Cursor& c, uint32_t i);
BoundKind bound_kind_at(const Cursor& c, uint32_t i);

// An expression up to the first `,` at its own level or the end of the range (expr.cc).
Result<uint32_t> expr_end(const Cursor& c, uint32_t i);

// Outer attributes (attr.cc): parses each `#[...]` from c.pos and appends it to `out` (when
// not null), leaving c.pos after the last one.
Status parse_outer_attrs(Cursor& c, Vec<Attribute>* out);

// Generics (generics.cc) and where clauses (where.cc). c.pos is at the `<` / the `where`.
Status parse_generic_params(Cursor& c, Generics& g);
// The clause into `out`, a fresh one.
Status parse_where_clause(Cursor& c, WhereClause& out);
// `'a + 'b + ...` and a bound list, as parameters and where predicates take them (generics.cc).
void lifetime_bounds(Cursor& c, Vec<BoundRef>* out);
Status bound_list(Cursor& c, Vec<BoundRef>& bounds);

// Visibility (data.cc). In a tuple field a parenthesis group after `pub` that is not a
// scope starts the type instead.
Result<tt::Range> parse_visibility(Cursor& c, bool tuple_field);
// True when the visibility range prints no token (empty, or only empty invisible groups).
bool visibility_is_empty(const tt::TokenStream& ts, tt::Range vis);
// The fields of the group at `group` into `out`: named in a brace group, unnamed in a
// parenthesis group.
Status parse_fields(const tt::TokenStream& ts, uint32_t group, Fields& out);
// The variants of the brace group at `brace`, appended to `out`.
Status parse_variants(const tt::TokenStream& ts, uint32_t brace, Vec<Variant>& out);

}  // namespace quillmark::syntax::parse
