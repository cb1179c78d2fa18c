// The where clause of the impl: the declared clause, or a new one, with `::core::fmt::Display`
// added for every type parameter that no trait bounds, in declaration order.
#include <initializer_list>

#include "expand.h"
#include "messages.h"
#include "quote/builder.h"
#include "support/optional.h"
#include "support/panic.h"

namespace quillmark {

namespace {

using quote::Builder;
using syntax::BoundKind;
using syntax::DeriveInput;
using syntax::GenericParam;
using syntax::ParamKind;
using syntax::WhereClause;
using tt::Span;
using tt::TokenStream;

// A path from its segment names, with a leading `::`; the second colon of each `::` carries the
// mixed-site span.
TokenStream join_paths(std::initializer_list<Str> name_segments) {
  if (name_segments.size() == 0) panic(messages::kEmptyPathAssertion);
  TokenStream path;
  Builder b(path);
  for (Str name : name_segments) b.colon2(Span::call_site(), Span::mixed_site()).ident(name);
  return path;
}

WhereClause new_empty_where_clause() {
  WhereClause where_clause;
  where_clause.keyword.push_ident("where", Span::call_site());
  return where_clause;
}

// A generated punctuation token (alone, at the call site), the separator of a predicate or bound.
tt::Token call_site_punct(char ch) {
  tt::Token punct;
  punct.kind = tt::Kind::Punct;
  punct.ch = ch;
  punct.span = Span::call_site();
  return punct;
}

syntax::TypePredicate new_empty_where_type_predicate(TokenStream ident) {
  syntax::TypePredicate predicate;
  predicate.bounded_ty = quillmark::move(ident);
  predicate.colon = call_site_punct(':');
  return predicate;
}

void append_where_clause_type_predicate(WhereClause& where_clause,
                                        syntax::TypePredicate predicate) {
  if (!where_clause.predicates.empty() && !where_clause.predicates.trailing_punct()) {
    where_clause.predicates.push_punct(call_site_punct(','));
  }
  syntax::WherePredicate p;
  p.kind = syntax::PredicateKind::Type;
  p.type = quillmark::move(predicate);
  where_clause.predicates.push_value(quillmark::move(p));
}

void add_display_constraint_to_type_predicate(syntax::TypePredicate& predicate) {
  syntax::Bound display{BoundKind::Trait, join_paths({"core", "fmt", "Display"})};
  if (!predicate.bounds.empty() && !predicate.bounds.trailing_punct()) {
    predicate.bounds.push_punct(call_site_punct('+'));
  }
  predicate.bounds.push_value(quillmark::move(display));
}

// The type parameters by name, for the two where-clause steps below: each name's first
// parameter, and the first predicate that bounds that name alone (`T: ...`). Both steps look a
// name up once per predicate or per parameter, which scans would make parameters x
// predicates; hashed, the clause costs what its length does. The names are slices of the
// input, which outlives the table.
class ParamNames {
 public:
  struct Entry {
    Str name;
    uint32_t param = tt::kNone;      // index of the first type parameter of this name
    uint32_t predicate = tt::kNone;  // index of the first predicate on the name alone
  };

  explicit ParamNames(const Vec<const GenericParam*>& type_params, const TokenStream& input) {
    size_t capacity = 16;
    while (capacity < type_params.size() * 2) capacity *= 2;
    slots_.grow_to(capacity);
    for (uint32_t i = 0; i < type_params.size(); ++i) {
      const Str name = type_params[i]->ident(input);
      Entry& slot = slots_[probe(name)];
      if (slot.param == tt::kNone) slot = Entry{name, i, tt::kNone};  // the first one keeps it
    }
  }

  // The entry of the parameters called `name`, or null when none is.
  Entry* find(Str name) {
    Entry& slot = slots_[probe(name)];
    return slot.param == tt::kNone ? nullptr : &slot;
  }

 private:
  // The slot holding `name`, or the empty one where it would go.
  size_t probe(Str name) const {
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    const size_t mask = slots_.size() - 1;
    size_t slot = h & mask;
    while (slots_[slot].param != tt::kNone && slots_[slot].name != name) slot = (slot + 1) & mask;
    return slot;
  }

  Vec<Entry> slots_;  // open addressing, at most half full
};

// `ident` holds one identifier token: the parameter's own, taken over. The first predicate on
// the bare parameter receives the bound; later ones stay as written. Without one, a predicate
// is appended, and a later parameter of the same name finds that one.
void ensure_display_in_where_clause_for_type(WhereClause& where_clause, TokenStream ident,
                                             ParamNames::Entry& names) {
  if (names.predicate != tt::kNone) {
    add_display_constraint_to_type_predicate(
        where_clause.predicates.pairs[names.predicate].value.type);
    return;
  }
  syntax::TypePredicate predicate = new_empty_where_type_predicate(quillmark::move(ident));
  add_display_constraint_to_type_predicate(predicate);
  append_where_clause_type_predicate(where_clause, quillmark::move(predicate));
  names.predicate = static_cast<uint32_t>(where_clause.predicates.size() - 1);
}

// The trait bounds found for each type parameter, in declaration order.
struct ConstraintEntry {
  const GenericParam* param = nullptr;
  size_t trait_bounds = 0;
};
using ConstraintMap = Vec<ConstraintEntry>;

// A predicate's bounds count for the first parameter of the bounded name. Also notes in
// `names` the first predicate on each name.
ConstraintMap extract_trait_constraints_from_source(const WhereClause& where_clause,
                                                    const Vec<const GenericParam*>& type_params,
                                                    ParamNames& names) {
  ConstraintMap map;
  map.reserve(type_params.size());
  for (const GenericParam* p : type_params) {
    ConstraintEntry entry{p, 0};
    for (const syntax::BoundRef& bound : p->bound_list) {
      if (bound.kind == BoundKind::Trait) ++entry.trait_bounds;
    }
    map.push_back(entry);
  }
  const auto& pairs = where_clause.predicates.pairs;
  for (uint32_t k = 0; k < pairs.size(); ++k) {
    const syntax::WherePredicate& predicate = pairs[k].value;
    if (predicate.kind != syntax::PredicateKind::Type) continue;
    Optional<Str> name = predicate.type.single_ident();
    if (!name) continue;
    ParamNames::Entry* entry = names.find(*name);
    if (entry == nullptr) continue;
    if (entry->predicate == tt::kNone) entry->predicate = k;
    for (const auto& bound : predicate.type.bounds.pairs) {
      if (bound.value.kind == BoundKind::Trait) ++map[entry->param].trait_bounds;
    }
  }
  return map;
}

void ensure_where_clause_has_display_for_all_unconstrained_members(
    WhereClause& where_clause, const TokenStream& input,
    const Vec<const GenericParam*>& type_params) {
  ParamNames names(type_params, input);
  ConstraintMap constraints =
      extract_trait_constraints_from_source(where_clause, type_params, names);
  // Declaration order, so that the same definition always expands to the same tokens.
  for (const ConstraintEntry& entry : constraints) {
    if (entry.trait_bounds != 0) continue;
    TokenStream ident;
    ident.append(input, entry.param->name);
    ensure_display_in_where_clause_for_type(where_clause, quillmark::move(ident),
                                            *names.find(entry.param->ident(input)));
  }
}

}  // namespace

WhereClause generate_where_clause(const DeriveInput& input, const WhereClause* declared) {
  WhereClause where_clause = declared != nullptr ? *declared : new_empty_where_clause();
  Vec<const GenericParam*> type_params;
  for (const GenericParam& p : input.generics.params) {
    if (p.kind == ParamKind::Type) type_params.push_back(&p);
  }
  ensure_where_clause_has_display_for_all_unconstrained_members(where_clause, *input.tokens,
                                                                type_params);
  return where_clause;
}

}  // namespace quillmark
