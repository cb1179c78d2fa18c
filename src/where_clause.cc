// The where clause of the impl: the declared clause, or a new one, with `::core::fmt::Display`
// added for every type parameter that no trait bounds, in declaration order.
#include "expand.h"
#include "support/names.h"

namespace quillmark {

namespace {

using syntax::BoundKind;
using syntax::GenericParam;
using syntax::TypePredicate;
using syntax::WhereClause;
using tt::Span;
using tt::TokenStream;

// A generated punctuation token (alone, at the call site), the separator of a predicate or bound.
tt::Token call_site_punct(char ch) {
  tt::Token punct;
  punct.kind = tt::Kind::Punct;
  punct.ch = ch;
  punct.span = Span::call_site();
  return punct;
}

// Appends the bound `::core::fmt::Display` to `predicate`'s, after a `+` when one is needed;
// the second colon of each `::` carries the mixed-site span.
void add_display_bound(TypePredicate& predicate) {
  if (!predicate.bounds.empty() && !predicate.bounds.trailing_punct()) {
    predicate.bounds.push_punct(call_site_punct('+'));
  }
  predicate.bounds.push_value(syntax::Bound{});
  TokenStream& path = predicate.bounds.pairs.back().value.tokens;
  for (Str name : {"core", "fmt", "Display"}) {
    path.push_punct(':', tt::Spacing::Joint, Span::call_site());
    path.push_punct(':', tt::Spacing::Alone, Span::mixed_site());
    path.push_ident(name, Span::call_site());
  }
}

// Appends the predicate `name:`, without bounds, to `where_clause`, after a `,` when one is
// needed; returns its index.
uint32_t append_predicate(WhereClause& where_clause, const TokenStream& input, tt::Range name) {
  auto& predicates = where_clause.predicates;
  if (!predicates.empty() && !predicates.trailing_punct()) {
    predicates.push_punct(call_site_punct(','));
  }
  predicates.push_value(syntax::WherePredicate{});  // a type predicate
  TypePredicate& predicate = predicates.pairs.back().value.type;
  predicate.bounded_ty.append(input, name);
  predicate.colon = call_site_punct(':');
  return static_cast<uint32_t>(predicates.size() - 1);
}

}  // namespace

// The type parameters are looked up by name: a name's first parameter takes the trait bounds
// of every predicate on the name alone (`T: ...`), and the first such predicate receives the
// Display bound of every parameter of the name that has none; without one, a predicate is
// appended, which a later parameter of the same name then finds. Hashed, the clause costs what
// its length does, not parameters x predicates. The names are slices of the input.
WhereClause generate_where_clause(const syntax::DeriveInput& input, const WhereClause* declared) {
  const TokenStream& tokens = *input.tokens;
  WhereClause where_clause = declared != nullptr ? *declared : WhereClause{};
  if (declared == nullptr) where_clause.keyword.push_ident("where", Span::call_site());
  Vec<const GenericParam*> params;  // the type parameters, in declaration order
  for (const GenericParam& p : input.generics.params) {
    if (p.kind == syntax::ParamKind::Type) params.push_back(&p);
  }
  NameIndex names;
  names.reset(params.size());
  Vec<size_t> trait_bounds;  // of each parameter
  Vec<uint32_t> predicate;   // of each name's first parameter: its first predicate, or kNone
  for (uint32_t i = 0; i < params.size(); ++i) {
    names.add(params[i]->ident(tokens), i);
    size_t n = 0;
    for (const syntax::BoundRef& bound : params[i]->bound_list) n += bound.kind == BoundKind::Trait;
    trait_bounds.push_back(n);
    predicate.push_back(tt::kNone);
  }
  const auto& pairs = where_clause.predicates.pairs;
  for (uint32_t k = 0; k < pairs.size(); ++k) {
    const syntax::WherePredicate& p = pairs[k].value;
    if (p.kind != syntax::PredicateKind::Type) continue;
    const Optional<Str> name = p.type.single_ident();
    const uint32_t first = name ? names.find(*name) : NameIndex::kAbsent;
    if (first == NameIndex::kAbsent) continue;
    if (predicate[first] == tt::kNone) predicate[first] = k;
    for (const auto& bound : p.type.bounds.pairs) {
      trait_bounds[first] += bound.value.kind == BoundKind::Trait;
    }
  }
  // Declaration order, so that the same definition always expands to the same tokens.
  for (uint32_t i = 0; i < params.size(); ++i) {
    if (trait_bounds[i] != 0) continue;
    uint32_t& target = predicate[names.find(params[i]->ident(tokens))];
    if (target == tt::kNone) target = append_predicate(where_clause, tokens, params[i]->name);
    add_display_bound(where_clause.predicates.pairs[target].value.type);
  }
  return where_clause;
}

}  // namespace quillmark
