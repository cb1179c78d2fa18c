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

Status expect_brace(Cursor& c) {
  if (!c.group_at(c.pos, tt::Delim::Brace)) return c.error_at(c.pos, messages::kExpectedBrace);
  return Status::success();
}

Status expect_semi(Cursor& c, DeriveInput& d) {
  QM_ASSIGN_OR_RETURN(d.semi, c.expect(c.punct_at(c.pos, ';'), messages::kExpectedSemicolon));
  return Status::success();
}

// The body of a struct: named `{...}`, tuple `(...)` with its where clause after it, or unit.
// The where clause of a brace body comes before it; a type never takes a brace group, so the
// clause can't swallow the body.
Status struct_body(Cursor& c, DeriveInput& d) {
  const tt::TokenStream& ts = c.stream();
  if (c.group_at(c.pos, tt::Delim::Paren)) {
    QM_RETURN_IF_ERROR(parse::parse_fields(ts, c.pos, d.fields));
    c.pos = c.next(c.pos);
    QM_RETURN_IF_ERROR(opt_where(c, d.generics));
    return expect_semi(c, d);
  }
  QM_RETURN_IF_ERROR(opt_where(c, d.generics));
  if (c.group_at(c.pos, tt::Delim::Brace)) {
    QM_RETURN_IF_ERROR(parse::parse_fields(ts, c.pos, d.fields));
    c.pos = c.next(c.pos);
    return Status::success();
  }
  if (c.punct_at(c.pos, ';')) {
    d.fields.kind = FieldsKind::Unit;
    return expect_semi(c, d);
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
  switch (d.kind) {
    case DataKind::Struct:
      QM_RETURN_IF_ERROR(struct_body(c, d));
      break;
    case DataKind::Enum: {
      QM_RETURN_IF_ERROR(opt_where(c, d.generics));
      QM_RETURN_IF_ERROR(expect_brace(c));
      d.brace = c.pos;
      QM_RETURN_IF_ERROR(parse::parse_variants(input, c.pos, d.variants));
      c.pos = c.next(c.pos);
      break;
    }
    case DataKind::Union: {
      QM_RETURN_IF_ERROR(opt_where(c, d.generics));
      QM_RETURN_IF_ERROR(expect_brace(c));
      QM_RETURN_IF_ERROR(parse::parse_fields(input, c.pos, d.fields));
      c.pos = c.next(c.pos);
      break;
    }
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
  DeriveInput d;
  QM_RETURN_IF_ERROR(derive_parse::derive_input(input, d));
  return d;
}

}  // namespace quillmark::syntax
