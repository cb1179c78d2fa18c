// Printing the owned where-clause pieces back as tokens. Every token keeps its span and
// `source`, so a copied predicate re-emits the definition's own tokens.
#include "syntax/ast.h"

namespace quillmark::syntax {

namespace print_detail {

void push_punct_copy(const Optional<tt::Token>& punct, const tt::TokenStream& from,
                     tt::TokenStream& out) {
  if (punct) out.push_copy(from, *punct);
}

}  // namespace print_detail

void print_bound_list(const Punctuated<Bound>& bounds, tt::TokenStream& out) {
  for (const auto& pair : bounds.pairs) {
    out.append(pair.value.tokens);
    print_detail::push_punct_copy(pair.punct, pair.value.tokens, out);
  }
}

void print_type_predicate(const TypePredicate& p, tt::TokenStream& out) {
  out.append(p.attrs);
  out.append(p.binder);
  out.append(p.bounded_ty);
  out.push_copy(p.bounded_ty, p.colon);
  print_bound_list(p.bounds, out);
}

void print_where_clause(const WhereClause& w, tt::TokenStream& out) {
  if (w.predicates.empty()) return;
  // A clause built by the expansion may have no keyword of its own yet.
  if (w.keyword.empty()) {
    out.push_ident("where", tt::Span::call_site());
  } else {
    out.append(w.keyword);
  }
  for (const auto& pair : w.predicates.pairs) {
    const WherePredicate& pred = pair.value;
    if (pred.kind == PredicateKind::Type) {
      print_type_predicate(pred.type, out);
    } else {
      out.append(pred.tokens);
    }
    print_detail::push_punct_copy(pair.punct, pred.tokens, out);
  }
}

}  // namespace quillmark::syntax
