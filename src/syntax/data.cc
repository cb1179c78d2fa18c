// Visibility, fields and variants.
#include "syntax/ast.h"
#include "messages.h"
#include "syntax/cursor.h"

namespace quillmark::syntax {

namespace data_parse {

using parse::Cursor;

// `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`: decided on the group's content.
// Inlined into its one caller, as the helpers below marked so: a function of its own costs
// the compile more.
[[gnu::always_inline]] inline bool is_visibility_scope(const tt::TokenStream& ts, uint32_t paren) {
  tt::Range r = ts.contents(paren);
  if (r.empty()) return false;
  if (ts.is_ident(r.begin, "in")) return true;
  return r.size() == 1 && (ts.is_ident(r.begin, "crate") || ts.is_ident(r.begin, "self") ||
                           ts.is_ident(r.begin, "super"));
}

// A `$v:vis` fragment: empty, or `pub ...`. Any other invisible group is a type or a name.
[[gnu::always_inline]] inline bool is_visibility_group(const Cursor& c, uint32_t i) {
  tt::Range r = c.unwrap_invisible(i);
  return r.empty() || c.stream().is_ident(r.begin, "pub");
}

// `= expr` after a field or a variant; c.pos is at the `=`.
Result<tt::Range> eq_expr(Cursor& c) {
  // The `=` is stepped over first, so the returned range holds the expression alone.
  uint32_t b = ++c.pos;
  QM_ASSIGN_OR_RETURN(c.pos, parse::expr_end(c, b));
  // No progress means there was no expression, as in `a: u8 = ,`.
  if (c.pos == b) return c.error_at(b, messages::kExpectedExpression);
  return tt::Range{b, c.pos};
}

// After a field or variant: a `,`, or the end of the group.
Status separator(Cursor& c, const char* expected) {
  // A trailing comma needs no special case: once it is eaten, the calling loop sees the end of the
  // group and stops.
  if (!c.eat(',') && !c.eof()) return c.error_at(c.pos, expected);
  return Status::success();
}

// A field of a `{...}` body (`named`: attributes, visibility, name, `:`, type) or of a `(...)`
// body (attributes, visibility, type), with its default value, into `f`, a fresh one.
Status field(Cursor& c, bool named, Field& f) {
  uint32_t b = c.pos;
  QM_RETURN_IF_ERROR(parse::parse_outer_attrs(c, nullptr));
  f.attrs = tt::Range{b, c.pos};
  QM_ASSIGN_OR_RETURN(f.vis, parse::parse_visibility(c, !named));
  if (named) {
    if (c.ident_at(c.pos, "unsafe") && c.name_at(c.pos + 1)) f.unsafe_token = c.pos++;
    QM_ASSIGN_OR_RETURN(f.ident, c.expect(c.name_at(c.pos), messages::kExpectedIdentifier));
    QM_RETURN_IF_ERROR(c.expect(c.lone_colon_at(c.pos), messages::kExpectedColon));
  }
  const uint32_t tb = c.pos;
  QM_ASSIGN_OR_RETURN(c.pos, parse::type_end(c, tb, true));
  f.ty = tt::Range{tb, c.pos};
  if (c.punct_at(c.pos, '=')) {
    QM_ASSIGN_OR_RETURN(f.default_value, eq_expr(c));
  }
  return Status::success();
}

// The start of the last tree of a non-empty range.
[[gnu::always_inline]] inline uint32_t last_tree(const tt::TokenStream& ts, tt::Range r) {
  uint32_t i = r.begin;
  while (ts.tree_end(i) < r.end) i = ts.tree_end(i);
  return i;
}

}  // namespace data_parse

namespace parse {

Result<tt::Range> parse_visibility(Cursor& c, bool tuple_field) {
  uint32_t b = c.pos;
  if (c.ident_at(b, "pub")) {
    uint32_t i = b + 1;
    if (c.group_at(i, tt::Delim::Paren)) {
      if (data_parse::is_visibility_scope(c.stream(), i)) {
        i = c.next(i);
      } else if (!tuple_field) {
        // In a tuple field `pub (u8, u16)` is `pub` and a tuple type; elsewhere rustc
        // reports the group.
        return Error("incorrect visibility restriction", c.tok(i).span);
      }
    }
    // For a tuple type after `pub`, i is still at its parenthesis, so the range is `pub` alone.
    c.pos = i;
    return tt::Range{b, i};
  }
  if (c.invisible_at(b) && data_parse::is_visibility_group(c, b)) {
    c.pos = c.next(b);
    // An empty group is consumed as well, giving a range that has records but prints nothing;
    // visibility_is_empty() tells the two apart.
    return tt::Range{b, c.pos};
  }
  // Having no visibility is no error: the range is empty and c.pos has not moved.
  return tt::Range{b, b};
}

bool visibility_is_empty(const tt::TokenStream& ts, tt::Range vis) {
  if (vis.empty()) return true;
  // parse_visibility() returns a range starting with `pub` or with an invisible group's Open, so
  // any other first record than Open means something is printed.
  if (ts[vis.begin].kind != tt::Kind::Open) return false;
  Cursor c(ts, vis);
  return c.unwrap_invisible(vis.begin).empty();
}

Status parse_fields(const tt::TokenStream& ts, uint32_t group, Fields& fields) {
  const bool named = ts[group].delim == tt::Delim::Brace;
  fields.kind = named ? FieldsKind::Named : FieldsKind::Unnamed;
  fields.group = group;
  Cursor c(ts, ts.contents(group));
  while (!c.eof()) {
    Field field;
    QM_RETURN_IF_ERROR(data_parse::field(c, named, field));
    fields.fields.push_back(field);
    QM_RETURN_IF_ERROR(data_parse::separator(
        c, named ? messages::kExpectedCommaOrBrace : messages::kExpectedCommaOrParen));
  }
  return Status::success();
}

Status parse_variants(const tt::TokenStream& ts, uint32_t brace, Vec<Variant>& variants) {
  Cursor c(ts, ts.contents(brace));
  while (!c.eof()) {
    Variant v;
    QM_RETURN_IF_ERROR(parse_outer_attrs(c, &v.attrs));
    QM_ASSIGN_OR_RETURN(v.vis, parse_visibility(c, false));
    QM_ASSIGN_OR_RETURN(v.ident, c.expect(c.name_at(c.pos), messages::kExpectedIdentifier));
    if (c.group_at(c.pos, tt::Delim::Brace) || c.group_at(c.pos, tt::Delim::Paren)) {
      QM_RETURN_IF_ERROR(parse_fields(ts, c.pos, v.fields));
      c.pos = c.next(c.pos);
    }
    if (c.punct_at(c.pos, '=')) {
      QM_ASSIGN_OR_RETURN(v.discriminant, data_parse::eq_expr(c));
    }
    v.first = v.attrs.empty() ? v.ident : v.attrs.front().range.begin;
    if (!v.discriminant.empty()) {
      v.last = data_parse::last_tree(ts, v.discriminant);
    } else if (v.fields.kind != FieldsKind::Unit) {
      v.last = v.fields.group;
    } else {
      v.last = v.ident;
    }
    variants.push_back(quillmark::move(v));
    QM_RETURN_IF_ERROR(data_parse::separator(c, messages::kExpectedCommaOrBrace));
  }
  return Status::success();
}

}  // namespace parse

}  // namespace quillmark::syntax
