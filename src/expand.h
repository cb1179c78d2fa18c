// The driver (the output wrapper around the implementation of a struct or an enum, expand.cc),
// and the where clause that bounds unconstrained type parameters by Display.
#pragma once

#include "syntax/result.h"
#include "support/str.h"
#include "support/vec.h"
#include "syntax/ast.h"
#include "tt/token.h"

namespace quillmark {

// The derive for one parsed definition: the output wrapper around the implementation.
Result<tt::TokenStream> derive(const syntax::DeriveInput& input);

// --- the where clause (where_clause.cc) ---------------------------------------------

// The declared where clause (or a new one) with `::core::fmt::Display` added for every type
// parameter that has no trait bound, in declaration order.
syntax::WhereClause generate_where_clause(const syntax::DeriveInput& input,
                                          const syntax::WhereClause* declared);

}  // namespace quillmark
