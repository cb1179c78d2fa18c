// One struct, enum or union definition, as a derive receives it.
#include "syntax/ast.h"
#include "messages.h"
#include "syntax/cursor.h"

namespace quillmark::syntax {

namespace derive_parse {

using parse::Cursor;

Status opt_where(Cursor& c, Generics& g) {
  if (c.ident_at(c.pos, "where")) {
    QM_RETURN_IF_ERROR(parse::parse_where_clause(c, g.where_clause.emplace()));
  }
  return Status::success();
}

// The brace group at c.pos: the fields of a struct or union, or the variants of an enum.
Status brace_body(Cursor& c, DeriveInput& d) {
  if (d.kind == DataKind::Enum) {
    d.brace = c.pos;
    QM_RETURN_IF_ERROR(parse::parse_variants(c.stream(), c.pos, d.variants));
  } else {
    QM_RETURN_IF_ERROR(parse::parse_fields(c.stream(), c.pos, d.fields));
  }
  c.pos = c.next(c.pos);
  return Status::success();
}

// The body of a struct: named `{...}`, tuple `(...)` with its where clause after it, or unit.
// The where clause of a brace body comes before it; a type never takes a brace group, so the
// clause can't swallow the body.
Status struct_body(Cursor& c, DeriveInput& d) {
  if (c.group_at(c.pos, tt::Delim::Paren)) {
    QM_RETURN_IF_ERROR(parse::parse_fields(c.stream(), c.pos, d.fields));
    c.pos = c.next(c.pos);
    QM_RETURN_IF_ERROR(opt_where(c, d.generics));
    QM_ASSIGN_OR_RETURN(d.semi, c.expect(c.punct_at(c.pos, ';'), messages::kExpectedSemicolon));
    return Status::success();
  }
  QM_RETURN_IF_ERROR(opt_where(c, d.generics));
  if (c.group_at(c.pos, tt::Delim::Brace)) return brace_body(c, d);
  if (c.punct_at(c.pos, ';')) {  // a unit struct: d.fields stays Unit
    d.semi = c.pos++;
    return Status::success();
  }
  if (d.generics.where_clause) return c.error_at(c.pos, messages::kExpectedBraceOrSemicolon);
  return c.error_at(c.pos, messages::kExpectedStructBody);
}

// The definition into `d`, a fresh one.
Status derive_input(const tt::TokenStream& input, DeriveInput& d) {
  d.tokens = &input;
  Cursor c(input, input.all());
  QM_RETURN_IF_ERROR(parse::parse_outer_attrs(c, &d.attrs));
  QM_ASSIGN_OR_RETURN(d.vis, parse::parse_visibility(c, false));
  // `union` is a keyword only when a name follows it.
  if (c.ident_at(c.pos, "struct")) {
    d.kind = DataKind::Struct;
  } else if (c.ident_at(c.pos, "enum")) {
    d.kind = DataKind::Enum;
  } else if (c.ident_at(c.pos, "union") && c.name_at(c.pos + 1)) {
    d.kind = DataKind::Union;
  } else {
    return c.error_at(c.pos, messages::kExpectedItemKeyword);
  }
  d.keyword = c.pos++;
  QM_ASSIGN_OR_RETURN(d.ident, c.expect(c.name_at(c.pos), messages::kExpectedIdentifier));
  if (c.punct_at(c.pos, '<')) QM_RETURN_IF_ERROR(parse::parse_generic_params(c, d.generics));
  if (d.kind == DataKind::Struct) {
    QM_RETURN_IF_ERROR(struct_body(c, d));
  } else {
    QM_RETURN_IF_ERROR(opt_where(c, d.generics));
    if (!c.group_at(c.pos, tt::Delim::Brace)) return c.error_at(c.pos, messages::kExpectedBrace);
    QM_RETURN_IF_ERROR(brace_body(c, d));
  }
  if (!c.eof()) return c.error_at(c.pos, messages::kUnexpectedToken);
  if (!d.attrs.empty()) {
    d.first = d.attrs.front().range.begin;
  } else if (!parse::visibility_is_empty(input, d.vis)) {
    d.first = d.vis.begin;
  } else {
    d.first = d.keyword;
  }
  if (d.semi != kNone) {
    d.last = d.semi;
  } else if (d.kind == DataKind::Enum) {
    d.last = d.brace;
  } else {
    d.last = d.fields.group;
  }
  return Status::success();
}

}  // namespace derive_parse

Result<DeriveInput> parse_derive_input(const tt::TokenStream& input) {
  Result<DeriveInput> parsed{Result<DeriveInput>::InPlace()};
  Status status = derive_parse::derive_input(input, parsed.value());
  if (!status.ok()) parsed.fail(status.take_error());
  return parsed;
}

}  // namespace quillmark::syntax
