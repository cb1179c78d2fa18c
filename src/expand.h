// The driver and the implementations: struct, enum, the shared impl skeleton, the output
// wrapper, and the where clause that bounds unconstrained type parameters by Display.
#pragma once

#include <initializer_list>

#include "support/result.h"
#include "support/str.h"
#include "support/vec.h"
#include "syntax/ast.h"
#include "tt/token.h"

namespace quillmark {

// The derive for one parsed definition: the output wrapper around the implementation.
Result<tt::TokenStream> derive(const syntax::DeriveInput& input);

// Leading items placed in the wrapper ahead of the implementation (none).
tt::TokenStream specialization();

Result<tt::TokenStream> impl_struct(const syntax::DeriveInput& input);
Result<tt::TokenStream> impl_enum(const syntax::DeriveInput& input);

// The definition's generics split for an impl: `<'a, T: Bound, const N: usize>` after `impl`
// (lifetimes first, defaults dropped) and `<'a, T, N>` after the type's name. Both are empty
// when no parameter is declared.
struct SplitGenerics {
  tt::TokenStream impl_generics;
  tt::TokenStream ty_generics;
  const syntax::WhereClause* where_clause = nullptr;  // the declared one, if any
};
SplitGenerics split_for_impl(const syntax::DeriveInput& input);

// `_0`, `_1`, ...: the names under which positional fields are bound.
String positional_binding_name(size_t index);

// --- the where clause -------------------------------------------------------------------

// The trait bounds found for each type parameter, in declaration order.
struct ConstraintEntry {
  const syntax::GenericParam* param = nullptr;
  Str ident;
  size_t trait_bounds = 0;
};
using ConstraintMap = Vec<ConstraintEntry>;

syntax::WhereClause generate_where_clause(const syntax::DeriveInput& input,
                                          const syntax::WhereClause* declared);
void ensure_where_clause_has_display_for_all_unconstrained_members(
    syntax::WhereClause& where_clause, const tt::TokenStream& input,
    const Vec<const syntax::GenericParam*>& type_params);
ConstraintMap extract_trait_constraints_from_source(
    const syntax::WhereClause& where_clause, const tt::TokenStream& input,
    const Vec<const syntax::GenericParam*>& type_params);
// `ident` holds one identifier token: the parameter's own, taken over.
void ensure_display_in_where_clause_for_type(syntax::WhereClause& where_clause,
                                             tt::TokenStream ident);
void add_display_constraint_to_type_predicate(syntax::TypePredicate& predicate);
void append_where_clause_type_predicate(syntax::WhereClause& where_clause,
                                        syntax::TypePredicate predicate);
syntax::TypePredicate new_empty_where_type_predicate(tt::TokenStream ident);
syntax::WhereClause new_empty_where_clause();
// A path from its segment names; the second colon of each `::` carries the mixed-site span.
tt::TokenStream join_paths(std::initializer_list<Str> name_segments,
                           bool omit_leading_colon);

}  // namespace quillmark
