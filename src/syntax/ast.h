// The parsed type definition.
//
// Read-only nodes refer to the input stream by record index or by Range, so printing a node
// re-emits the definition's own tokens with their spans (and their `source`). The where
// clause is the one structure the expansion edits, so it owns its tokens: a deep copy is a
// plain C++ copy.
#pragma once

#include <cstdint>

#include "support/optional.h"
#include "support/str.h"
#include "support/utility.h"
#include "support/vec.h"
#include "syntax/result.h"
#include "tt/token.h"

namespace quillmark::syntax {

using tt::kNone;
using tt::Range;

// --- attributes ---------------------------------------------------------------------------

enum class MetaForm : uint8_t { Path, List, NameValue };

// `#[...]`. The meta is what the brackets hold, seen through invisible groups (`#[$m]` with
// `$m:meta`) and through `unsafe(...)`.
struct Attribute {
  Range range;              // the `#` and the bracket group
  MetaForm form = MetaForm::Path;
  // The path's identifier when the path is one plain segment with no leading `::` (seen
  // through an invisible group); empty otherwise. Points into the input arena.
  Str simple_name;
  Range path;               // the path's trees
  uint32_t list_group = kNone;  // List: the Open record of the arguments' group
  uint32_t eq = kNone;      // NameValue: the `=`
  Range value;              // NameValue: the value expression's trees

  // True when the path is exactly the single identifier `name` (no leading `::`, one
  // segment, no generic arguments), whatever the form.
  bool path_is(Str name) const { return simple_name == name; }
};

// A string literal: its decoded value and its span. `source` is the input record of the
// literal when it was read from the input.
struct LitStr {
  String value;
  tt::Span span;
  uint32_t source = tt::kNoSource;
};

// The value of a name-value attribute when it is one string literal (seen through invisible
// groups, as `#[doc = $lit]` from a macro_rules! gives it); nullopt for any other value.
Optional<LitStr> name_value_str(const tt::TokenStream& input, const Attribute& attr);

// Parses a list attribute's arguments as exactly one string literal. The error messages are
// the ones users know from `#[attr(...)]` parsing:
//   path form:        "expected attribute arguments in parentheses: #[NAME(...)]"
//   name-value form:  "expected parentheses: #[NAME(...)]"
//   empty arguments:  "unexpected end of input, expected string literal"
//   not a string:     "expected string literal"
//   trailing tokens:  "unexpected token"
Result<LitStr> parse_args_str(const tt::TokenStream& input, const Attribute& attr);

// The attributes of `range`, which holds nothing but outer attributes that parsed before (a
// field's `attrs`), appended to `out`.
void parse_attrs(const tt::TokenStream& input, Range range, Vec<Attribute>& out);

// --- generics -----------------------------------------------------------------------------

enum class BoundKind : uint8_t { Trait, Lifetime, Other };

// One bound of an input bound list, by reference into the input.
struct BoundRef {
  BoundKind kind = BoundKind::Trait;
  Range range;
};

enum class ParamKind : uint8_t { Lifetime, Type, Const };

struct GenericParam {
  ParamKind kind = ParamKind::Type;
  Range attrs;                // outer attributes before the parameter
  Range name;                 // Lifetime: `'` and the ident (or one invisible group);
                              // Type, Const: the identifier
  uint32_t const_token = kNone;  // Const: the `const`
  uint32_t colon = kNone;     // the `:` after the name, if any
  Range bounds;               // Lifetime, Type: everything after the colon up to `=`/`,`/`>`
  Vec<BoundRef> bound_list;  // Type and Lifetime: the bounds, `+` not included
  Range ty;                   // Const: the type
  Range default_value;        // Type, Const: the default after `=` (the `=` not included)
  uint32_t comma = kNone;     // the `,` that follows the parameter, if any

  // The parameter's name text as written (`T`, `N`, or `'a`'s identifier `a`).
  Str ident(const tt::TokenStream& input) const;
};

// An owned, editable bound: its tokens and what kind of bound they form.
struct Bound {
  BoundKind kind = BoundKind::Trait;
  tt::TokenStream tokens;
};

// A separated list: each element with the punctuation that follows it, if any.
template <class T>
struct Punctuated {
  struct Pair {
    T value;
    Optional<tt::Token> punct;
  };
  Vec<Pair> pairs;

  bool empty() const { return pairs.empty(); }
  size_t size() const { return pairs.size(); }
  // True when the last element is followed by its separator (a trailing `,` or `+`).
  bool trailing_punct() const { return !pairs.empty() && pairs.back().punct.has_value(); }
  void push_value(T value) { pairs.push_back(Pair{quillmark::move(value), nullopt}); }
  void push_punct(tt::Token punct) {
    if (!pairs.empty()) pairs.back().punct.emplace(punct);
  }
};

struct TypePredicate {
  tt::TokenStream attrs;       // outer attributes on the predicate (nightly)
  tt::TokenStream binder;      // `for<...>`, or empty
  tt::TokenStream bounded_ty;  // the bounded type's trees
  tt::Token colon;             // the `:` (a punct; no text)
  Punctuated<Bound> bounds;    // separated by `+`

  // The identifier when the bounded type is a single-identifier path: no qualified self,
  // no leading `::`, one segment, no generic arguments (seen through invisible groups).
  Optional<Str> single_ident() const;
};

enum class PredicateKind : uint8_t { Lifetime, Type, Other };

struct WherePredicate {
  PredicateKind kind = PredicateKind::Type;
  tt::TokenStream tokens;  // Lifetime and Other (an equality predicate): printed verbatim
  TypePredicate type;      // Type
};

struct WhereClause {
  tt::TokenStream keyword;  // the `where` identifier
  Punctuated<WherePredicate> predicates;  // separated by `,`
};

struct Generics {
  uint32_t lt = kNone;  // `<`, when the definition has a parameter list
  uint32_t gt = kNone;  // `>`
  Vec<GenericParam> params;
  Optional<WhereClause> where_clause;
};

// --- data ---------------------------------------------------------------------------------

enum class FieldsKind : uint8_t { Named, Unnamed, Unit };

struct Field {
  Range attrs;
  Range vis;
  uint32_t unsafe_token = kNone;  // `unsafe` before a named field (nightly)
  uint32_t ident = kNone;         // Named: the field's name
  Range ty;
  Range default_value;            // after `=` (nightly default field values)
};

struct Fields {
  FieldsKind kind = FieldsKind::Unit;
  uint32_t group = kNone;  // Named: the brace group's Open; Unnamed: the parenthesis group's
  Vec<Field> fields;
};

struct Variant {
  Vec<Attribute> attrs;
  Range vis;               // parsed and kept, though rustc rejects it later
  uint32_t ident = kNone;
  Fields fields;
  Range discriminant;      // after `=`, the `=` not included
  // First and last printed tree of the variant: its first attribute (or its name) to the end
  // of its discriminant (or its fields, or its name).
  uint32_t first = kNone;
  uint32_t last = kNone;
};

enum class DataKind : uint8_t { Struct, Enum, Union };

struct DeriveInput {
  const tt::TokenStream* tokens = nullptr;  // the input every index refers to
  Vec<Attribute> attrs;
  Range vis;
  uint32_t keyword = kNone;  // `struct`, `enum` or `union`
  uint32_t ident = kNone;
  Generics generics;
  DataKind kind = DataKind::Struct;
  Fields fields;             // Struct and Union
  Vec<Variant> variants;  // Enum
  uint32_t brace = kNone;    // Enum: the brace group of the variants
  uint32_t semi = kNone;     // tuple and unit structs: the final `;`
  // First and last printed tree of the whole definition.
  uint32_t first = kNone;
  uint32_t last = kNone;
};
// The tree lives in the arena (support/arena.h) and goes with it: no node has a destructor.
static_assert(quillmark::is_trivially_destructible_v<DeriveInput>);

// Parses exactly one struct, enum or union definition; every tree of `input` must be
// consumed. `input` must outlive the result.
Result<DeriveInput> parse_derive_input(const tt::TokenStream& input);

// --- printing -----------------------------------------------------------------------------

void print_bound_list(const Punctuated<Bound>& bounds, tt::TokenStream& out);
void print_type_predicate(const TypePredicate& p, tt::TokenStream& out);
// Prints nothing at all for a clause without predicates; otherwise its `where` keyword and the
// predicates with their separators (a trailing one included).
void print_where_clause(const WhereClause& w, tt::TokenStream& out);

}  // namespace quillmark::syntax
