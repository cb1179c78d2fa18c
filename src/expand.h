// The driver and the implementations: struct, enum, the shared impl skeleton, the output
// wrapper, and the where clause that bounds unconstrained type parameters by Display.
#pragma once

#include "syntax/result.h"
#include "support/str.h"
#include "support/vec.h"
#include "syntax/ast.h"
#include "tt/token.h"

namespace quillmark {

// The derive for one parsed definition: the output wrapper around the implementation.
Result<tt::TokenStream> derive(const syntax::DeriveInput& input);

// The implementation for a struct or an enum, appended to `out`: the impl skeleton around a
// struct's `write!` (nothing when the struct has no message) or an enum's `match`.
Status impl_struct(const syntax::DeriveInput& input, tt::TokenStream& out);
Status impl_enum(const syntax::DeriveInput& input, tt::TokenStream& out);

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

// --- the where clause (where_clause.cc) ---------------------------------------------

// The declared where clause (or a new one) with `::core::fmt::Display` added for every type
// parameter that has no trait bound, in declaration order.
syntax::WhereClause generate_where_clause(const syntax::DeriveInput& input,
                                          const syntax::WhereClause* declared);

}  // namespace quillmark
