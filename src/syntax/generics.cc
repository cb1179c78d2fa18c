// Generic parameters and the bound lists they share with where predicates (where.cc).
#include "syntax/ast.h"
#include "messages.h"
#include "syntax/cursor.h"

namespace quillmark::syntax {

namespace parse {

// `'a + 'b + ...` (possibly empty, trailing `+` allowed) from c.pos.
void lifetime_bounds(Cursor& c, Vec<BoundRef>* out) {
  while (uint32_t w = c.lifetime_at(c.pos)) {
    if (out != nullptr) out->push_back(BoundRef{BoundKind::Lifetime, tt::Range{c.pos, c.pos + w}});
    c.pos += w;
    if (!c.eat('+')) break;
  }
}

// A bound list (possibly empty, trailing `+` allowed) from c.pos; it ends at the first tree
// after a bound that is not `+`. A bound followed by `+` ends where the `+` is.
Status bound_list(Cursor& c, Vec<BoundRef>& bounds) {
  while (parse::bound_start_at(c, c.pos)) {
    uint32_t b = c.pos;
    QM_ASSIGN_OR_RETURN(c.pos, parse::bound_end(c, b));
    bounds.push_back(BoundRef{parse::bound_kind_at(c, b), tt::Range{b, c.pos}});
    if (!c.eat('+')) break;
  }
  return Status::success();
}

}  // namespace parse

namespace generics_parse {

using parse::Cursor;

// A const parameter's default: one tree, `-` and one tree, or `const` and a block.
Result<tt::Range> const_default(Cursor& c) {
  uint32_t b = c.pos;
  if (!c.eat('-') && c.ident_at(c.pos, "const") && c.group_at(c.pos + 1, tt::Delim::Brace)) {
    ++c.pos;
  }
  if (c.eof() || c.punct_in(c.pos, ",>")) {
    return c.error_at(c.pos, messages::kExpectedConstArgument);
  }
  c.pos = c.next(c.pos);
  if (!c.eof() && !c.punct_in(c.pos, ",>")) {
    return c.error_at(c.pos, messages::kConstArgumentNeedsBraces);
  }
  return tt::Range{b, c.pos};
}

// One parameter into `p`, a fresh one.
Status generic_param(Cursor& c, GenericParam& p) {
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
      parse::lifetime_bounds(c, &p.bound_list);
      p.bounds = tt::Range{bb, c.pos};
    }
    return Status::success();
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
    return Status::success();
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
    QM_RETURN_IF_ERROR(parse::bound_list(c, p.bound_list));
    p.bounds = tt::Range{bb, c.pos};
  }
  if (c.punct_at(c.pos, '=')) {
    uint32_t db = ++c.pos;
    QM_ASSIGN_OR_RETURN(c.pos, parse::type_end(c, db, true));
    p.default_value = tt::Range{db, c.pos};
  }
  return Status::success();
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
    GenericParam p;
    QM_RETURN_IF_ERROR(generics_parse::generic_param(c, p));
    if (c.punct_at(c.pos, ',')) {
      p.comma = c.pos++;
    } else if (!c.punct_at(c.pos, '>')) {
      return c.error_at(c.pos, messages::kExpectedCommaOrGt);
    }
    g.params.push_back(quillmark::move(p));
  }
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

}  // namespace quillmark::syntax
