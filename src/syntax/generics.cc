// Generic parameters, bounds and where clauses.
#include "syntax/ast.h"
#include "messages.h"
#include "syntax/cursor.h"

namespace quillmark::syntax {

namespace generics_parse {

using parse::Cursor;

// `'a + 'b + ...` (possibly empty, trailing `+` allowed) from c.pos.
void lifetime_bounds(Cursor& c, Vec<BoundRef>* out) {
  while (uint32_t w = c.lifetime_at(c.pos)) {
    if (out != nullptr) out->push_back(BoundRef{BoundKind::Lifetime, tt::Range{c.pos, c.pos + w}});
    c.pos += w;
    if (!c.eat('+')) break;
  }
}

// A bound list (possibly empty, trailing `+` allowed) from c.pos; it ends at the first tree
// after a bound that is not `+`. `pluses` gets the index of the `+` after each bound that
// has one.
Status bound_list(Cursor& c, Vec<BoundRef>& bounds, Vec<uint32_t>* pluses) {
  while (parse::bound_start_at(c, c.pos)) {
    uint32_t b = c.pos;
    QM_ASSIGN_OR_RETURN(c.pos, parse::bound_end(c, b));
    bounds.push_back(BoundRef{parse::bound_kind_at(c, b), tt::Range{b, c.pos}});
    if (!c.punct_at(c.pos, '+')) break;
    if (pluses != nullptr) pluses->push_back(c.pos);
    ++c.pos;
  }
  return Status::success();
}

// A const parameter's default: one tree, `-` and one tree, or `const` and a block.
Result<tt::Range> const_default(Cursor& c) {
  uint32_t b = c.pos;
  if (!c.eat('-') && c.ident_at(c.pos, "const") && c.group_at(c.pos + 1, tt::Delim::Brace)) {
    ++c.pos;
  }
  if (c.eof() || c.punct_at(c.pos, ',') || c.punct_at(c.pos, '>')) {
    return c.error_at(c.pos, messages::kExpectedConstArgument);
  }
  c.pos = c.next(c.pos);
  if (!c.eof() && !c.punct_at(c.pos, ',') && !c.punct_at(c.pos, '>')) {
    return c.error_at(c.pos, messages::kConstArgumentNeedsBraces);
  }
  return tt::Range{b, c.pos};
}

Result<GenericParam> generic_param(Cursor& c) {
  GenericParam p;
  uint32_t b = c.pos;
  QM_RETURN_IF_ERROR(parse::parse_outer_attrs(c, nullptr));
  p.attrs = tt::Range{b, c.pos};
  if (uint32_t w = c.lifetime_at(c.pos)) {
    p.kind = ParamKind::Lifetime;
    p.name = tt::Range{c.pos, c.pos + w};
    c.pos += w;
    if (c.lone_colon_at(c.pos)) {
      p.colon = c.pos++;
      uint32_t bb = c.pos;
      lifetime_bounds(c, &p.bound_list);
      p.bounds = tt::Range{bb, c.pos};
    }
    return p;
  }
  if (c.ident_at(c.pos, "const")) {
    p.kind = ParamKind::Const;
    p.const_token = c.pos++;
    QM_ASSIGN_OR_RETURN(uint32_t name, c.expect(c.name_at(c.pos), messages::kExpectedIdentifier));
    p.name = tt::Range{name, name + 1};
    QM_ASSIGN_OR_RETURN(p.colon, c.expect(c.lone_colon_at(c.pos), messages::kExpectedColon));
    uint32_t tb = c.pos;
    QM_ASSIGN_OR_RETURN(c.pos, parse::type_end(c, tb, true));
    p.ty = tt::Range{tb, c.pos};
    if (c.punct_at(c.pos, '=')) {
      ++c.pos;
      QM_ASSIGN_OR_RETURN(p.default_value, const_default(c));
    }
    return p;
  }
  if (!c.name_at(c.pos)) {
    return c.error_at(c.pos, messages::kExpectedGenericParam);
  }
  p.kind = ParamKind::Type;
  p.name = tt::Range{c.pos, c.pos + 1};
  ++c.pos;
  if (c.lone_colon_at(c.pos)) {
    p.colon = c.pos++;
    uint32_t bb = c.pos;
    QM_RETURN_IF_ERROR(bound_list(c, p.bound_list, nullptr));
    p.bounds = tt::Range{bb, c.pos};
  }
  if (c.punct_at(c.pos, '=')) {
    uint32_t db = ++c.pos;
    QM_ASSIGN_OR_RETURN(c.pos, parse::type_end(c, db, true));
    p.default_value = tt::Range{db, c.pos};
  }
  return p;
}

bool where_clause_ends_at(const Cursor& c, uint32_t i) {
  return i >= c.end || c.punct_at(i, ';') || c.group_at(i, tt::Delim::Brace);
}

Result<WherePredicate> where_predicate(Cursor& c) {
  const tt::TokenStream& ts = c.stream();
  WherePredicate w;
  uint32_t b = c.pos;
  QM_RETURN_IF_ERROR(parse::parse_outer_attrs(c, nullptr));
  uint32_t attrs_end = c.pos;
  // Stable rustc still takes attributes with no predicate after them at the end of the
  // clause (`where T: Copy, #[a];`); they are kept as they stand.
  if (attrs_end != b && where_clause_ends_at(c, c.pos)) {
    w.kind = PredicateKind::Other;
    w.tokens.append(ts, tt::Range{b, c.pos});
    return w;
  }
  // A lifetime followed by `+` starts a type (a bare trait object), not a lifetime predicate.
  if (uint32_t lw = c.lifetime_at(c.pos); lw != 0 && !c.punct_at(c.pos + lw, '+')) {
    c.pos += lw;
    QM_RETURN_IF_ERROR(c.expect(c.lone_colon_at(c.pos), messages::kExpectedColon));
    lifetime_bounds(c, nullptr);
    w.kind = PredicateKind::Lifetime;
    w.tokens.append(ts, tt::Range{b, c.pos});
    return w;
  }
  uint32_t binder_begin = c.pos;
  if (c.ident_at(c.pos, "for") && c.punct_at(c.pos + 1, '<')) {
    QM_ASSIGN_OR_RETURN(c.pos, parse::skip_angles(c, c.pos + 1));
  }
  uint32_t ty_begin = c.pos;
  QM_ASSIGN_OR_RETURN(c.pos, parse::type_end(c, ty_begin, true));
  if (c.punct_at(c.pos, '=')) {
    // An equality predicate `T = U` or `T == U`: kept verbatim.
    c.pos += (c.joint_at(c.pos, '=') && c.punct_at(c.pos + 1, '=')) ? 2 : 1;
    QM_ASSIGN_OR_RETURN(c.pos, parse::type_end(c, c.pos, true));
    w.kind = PredicateKind::Other;
    w.tokens.append(ts, tt::Range{b, c.pos});
    return w;
  }
  if (!c.lone_colon_at(c.pos)) return c.error_at(c.pos, messages::kExpectedColon);
  w.kind = PredicateKind::Type;
  TypePredicate& p = w.type;
  p.attrs.append(ts, tt::Range{b, attrs_end});
  p.binder.append(ts, tt::Range{binder_begin, ty_begin});
  p.bounded_ty.append(ts, tt::Range{ty_begin, c.pos});
  p.colon = ts[c.pos];
  ++c.pos;
  Vec<BoundRef> bounds;
  Vec<uint32_t> pluses;
  QM_RETURN_IF_ERROR(bound_list(c, bounds, &pluses));
  for (size_t k = 0; k < bounds.size(); ++k) {
    Bound bound;
    bound.kind = bounds[k].kind;
    bound.tokens.append(ts, bounds[k].range);
    p.bounds.push_value(std::move(bound));
    if (k < pluses.size()) p.bounds.push_punct(ts[pluses[k]]);
  }
  return w;
}

}  // namespace generics_parse

namespace parse {

Status parse_generic_params(Cursor& c, Generics& g) {
  QM_DEBUG_ASSERT(c.punct_at(c.pos, '<'));  // the caller saw the list open
  g.lt = c.pos++;
  for (;;) {
    if (c.punct_at(c.pos, '>')) {
      g.gt = c.pos++;
      return Status::success();
    }
    QM_ASSIGN_OR_RETURN(GenericParam p, generics_parse::generic_param(c));
    if (c.punct_at(c.pos, ',')) {
      p.comma = c.pos++;
    } else if (!c.punct_at(c.pos, '>')) {
      return c.error_at(c.pos, messages::kExpectedCommaOrGt);
    }
    g.params.push_back(std::move(p));
  }
}

Result<WhereClause> parse_where_clause(Cursor& c) {
  WhereClause w;
  QM_DEBUG_ASSERT(c.ident_at(c.pos, "where"));  // the caller saw the keyword
  w.keyword.append(c.stream(), tt::Range{c.pos, c.pos + 1});
  ++c.pos;
  while (!generics_parse::where_clause_ends_at(c, c.pos)) {
    QM_ASSIGN_OR_RETURN(WherePredicate p, generics_parse::where_predicate(c));
    w.predicates.push_value(std::move(p));
    if (c.punct_at(c.pos, ',')) {
      w.predicates.push_punct(c.stream()[c.pos]);
      ++c.pos;
    } else if (!generics_parse::where_clause_ends_at(c, c.pos)) {
      return c.error_at(c.pos, messages::kExpectedComma);
    }
  }
  return w;
}

}  // namespace parse

Str GenericParam::ident(const tt::TokenStream& input) const {
  if (name.empty() || name.end > input.size()) return {};
  if (kind != ParamKind::Lifetime) return input.text(name.begin);
  tt::Range r = name;
  if (input[r.begin].kind == tt::Kind::Open) {
    parse::Cursor c(input, input.all());
    r = c.unwrap_invisible(r.begin);
  }
  if (r.size() != 2 || input[r.begin + 1].kind != tt::Kind::Ident) return {};
  return input.text(r.begin + 1);
}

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
