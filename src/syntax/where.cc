// Where clauses: the predicates kept as parsed, type predicates split into bounds.
#include "messages.h"
#include "syntax/ast.h"
#include "syntax/cursor.h"

namespace quillmark::syntax {

namespace where_parse {

using parse::Cursor;

bool where_clause_ends_at(const Cursor& c, uint32_t i) {
  return i >= c.end || c.punct_at(i, ';') || c.group_at(i, tt::Delim::Brace);
}

// One predicate into `w`, a fresh one.
Status where_predicate(Cursor& c, WherePredicate& w) {
  const tt::TokenStream& ts = c.stream();
  const uint32_t b = c.pos;
  QM_RETURN_IF_ERROR(parse::parse_outer_attrs(c, nullptr));
  const uint32_t attrs_end = c.pos;
  w.kind = PredicateKind::Other;  // kept verbatim, unless a lifetime or a type predicate
  if (attrs_end != b && where_clause_ends_at(c, c.pos)) {
    // Stable rustc still takes attributes with no predicate after them at the end of the
    // clause (`where T: Copy, #[a];`); they are kept as they stand.
  } else if (uint32_t lw = c.lifetime_at(c.pos); lw != 0 && !c.punct_at(c.pos + lw, '+')) {
    // A lifetime followed by `+` starts a type (a bare trait object), not a lifetime
    // predicate.
    c.pos += lw;
    QM_RETURN_IF_ERROR(c.expect(c.lone_colon_at(c.pos), messages::kExpectedColon));
    parse::lifetime_bounds(c, nullptr);
    w.kind = PredicateKind::Lifetime;
  } else {
    const uint32_t binder_begin = c.pos;
    if (c.ident_at(c.pos, "for") && c.punct_at(c.pos + 1, '<')) {
      QM_ASSIGN_OR_RETURN(c.pos, parse::skip_angles(c, c.pos + 1));
    }
    const uint32_t ty_begin = c.pos;
    QM_ASSIGN_OR_RETURN(c.pos, parse::type_end(c, ty_begin, true));
    if (!c.punct_at(c.pos, '=')) {
      if (!c.lone_colon_at(c.pos)) return c.error_at(c.pos, messages::kExpectedColon);
      w.kind = PredicateKind::Type;
      TypePredicate& p = w.type;
      p.attrs.append(ts, tt::Range{b, attrs_end});
      p.binder.append(ts, tt::Range{binder_begin, ty_begin});
      p.bounded_ty.append(ts, tt::Range{ty_begin, c.pos});
      p.colon = ts[c.pos];
      ++c.pos;
      Vec<BoundRef> bounds;
      QM_RETURN_IF_ERROR(parse::bound_list(c, bounds));
      for (const BoundRef& r : bounds) {
        Bound bound;
        bound.kind = r.kind;
        bound.tokens.append(ts, r.range);
        p.bounds.push_value(quillmark::move(bound));
        // The `+` after a bound, which bound_list took.
        if (c.punct_at(r.range.end, '+')) p.bounds.push_punct(ts[r.range.end]);
      }
      return Status::success();
    }
    // An equality predicate `T = U` or `T == U`: kept verbatim.
    c.pos += (c.joint_at(c.pos, '=') && c.punct_at(c.pos + 1, '=')) ? 2 : 1;
    QM_ASSIGN_OR_RETURN(c.pos, parse::type_end(c, c.pos, true));
  }
  w.tokens.append(ts, tt::Range{b, c.pos});
  return Status::success();
}

}  // namespace where_parse

namespace parse {

Status parse_where_clause(Cursor& c, WhereClause& w) {
  QM_DEBUG_ASSERT(c.ident_at(c.pos, "where"));  // the caller saw the keyword
  w.keyword.append(c.stream(), tt::Range{c.pos, c.pos + 1});
  ++c.pos;
  while (!where_parse::where_clause_ends_at(c, c.pos)) {
    // rustc drops a predicate that `#[cfg]` turns off but keeps the comma after it:
    // `where #[cfg(any())] T: Clone, T: Copy` arrives as `where , T: Copy`. Its own parser
    // takes no such comma, so one here is such a leftover, and it goes with its predicate.
    if (c.punct_at(c.pos, ',')) {
      ++c.pos;
      continue;
    }
    WherePredicate p;
    QM_RETURN_IF_ERROR(where_parse::where_predicate(c, p));
    w.predicates.push_value(quillmark::move(p));
    if (c.punct_at(c.pos, ',')) {
      w.predicates.push_punct(c.stream()[c.pos]);
      ++c.pos;
    } else if (!where_parse::where_clause_ends_at(c, c.pos)) {
      return c.error_at(c.pos, messages::kExpectedComma);
    }
  }
  return Status::success();
}

}  // namespace parse

Optional<Str> TypePredicate::single_ident() const {
  const tt::TokenStream& ts = bounded_ty;
  tt::Range r = ts.all();
  while (r.size() >= 2 && ts[r.begin].kind == tt::Kind::Open &&
         ts[r.begin].delim == tt::Delim::None && ts[r.begin].partner + 1 == r.end) {
    r = ts.contents(r.begin);
  }
  if (r.size() != 1 || ts[r.begin].kind != tt::Kind::Ident) return nullopt;
  return ts.text(r.begin);
}

}  // namespace quillmark::syntax
