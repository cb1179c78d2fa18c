// Messages: the marker flags, the message of a type or variant (from `#[quillmark("...")]` or
// its documentation), and the `write!` calls that print it.
#pragma once

#include "support/names.h"
#include "support/str.h"
#include "support/vec.h"
#include "syntax/ast.h"
#include "tt/token.h"

namespace quillmark {

// The formatter parameter of the generated `fmt` and every `write!` target that names it carry
// the mixed-site span: a local of the macro's own, so that no binding from the user's
// definition (a field named `formatter`) can shadow it.
inline constexpr tt::Span kFormatterSpan = tt::Span::mixed_site();

// The names a generated `fmt` body binds, so that an argument identifier can resolve where its
// binding was made: a named field in the context of the field's own identifier (a type made by
// a macro_rules! names its fields in the macro's context, while its doc literal may come from
// the caller), a positional binding `_N` at the call site, where the pattern makes it.
struct Bindings {
  const tt::TokenStream* input = nullptr;
  Vec<uint32_t> named;      // input records of the named fields' identifiers
  uint32_t positional = 0;  // number of positional bindings `_0` ..
  // Whose fields these are, for messages: the type's identifier, and the variant's (or kNone).
  uint32_t type_name = tt::kNone;
  uint32_t variant_name = tt::kNone;

  // The span for an argument identifier written `name` in a message spanned `literal`.
  tt::Span argument_span(Str name, tt::Span literal) const;
  // Whether `name` is bound: a named field's identifier, or `_N` for a positional field.
  bool binds(Str name) const;
  // For a message about a field number (messages::kNoFieldNumbered): whose fields these are
  // ("`Point`", "variant `E::V`") and what they are ("fields `0` and `1`").
  String owner() const;
  String fields() const;

 private:
  // The named field called `name` (its record), or kNone. Hashed once there are many fields,
  // so that a message naming many of a thousand fields stays linear.
  uint32_t find_named(Str name) const;
  // Whether rustc would offer a named field for the unbound `name` as "a local variable with
  // a similar name exists", a suggestion that replaces the whole message by the field's name.
  bool resembles_named(Str name) const;
  mutable NameIndex table_;  // the named fields by name, once there are many
};

// One message, ready to be written: its text, and the literal that gave it.
struct Display {
  syntax::LitStr fmt_literal;

  // Appends `write!(formatter, "...", args...)`, with the shorthand placeholders `{name}`,
  // `{0:>4}`, ... rewritten into unnamed ones and the names as arguments
  // (fmt::write_shorthand); a message that stays as written is its literal as it was. With
  // `bindings`, each argument identifier resolves where the binding it names was made.
  void to_tokens(tt::TokenStream& out, const Bindings* bindings = nullptr) const;
};

// The message of one enum variant and, under `#[prefix_enum_doc_attributes]`, the enum's, which
// is the same for every variant: it is read once and shared by all of them.
struct VariantDisplay {
  Display variant;
  const Display* enum_prefix = nullptr;  // owned by the caller, outlives this

  void to_tokens(tt::TokenStream& out, const Bindings* bindings = nullptr) const;
};

// The marker flags of one type definition.
struct AttrsHelper {
  bool ignore_extra_doc_attributes = false;
  bool prefix_enum_doc_attributes = false;

  AttrsHelper() = default;
  // The flags a type definition's own attributes set.
  explicit AttrsHelper(const Vec<syntax::Attribute>& attrs);

  // The message of one item (struct, enum or variant) from its attributes, built in `record`
  // (a message holds its text, which each move would copy word by word); false, with `record`
  // untouched, when the item has none. Panics on misuse of the
  // attributes.
  bool read_message(const tt::TokenStream& input, const Vec<syntax::Attribute>& attrs,
                    Display& record) const;
};

// For each helper attribute of `input` that the derive reads nowhere, or reads other than
// written (a marker with arguments or in the wrong place, `#[quillmark]` on a field, a second
// `#[quillmark]`), appends an item that makes rustc warn at the attribute, saying what is
// ignored and what to write instead. Appends nothing when there is none.
void warn_ignored_attributes(const syntax::DeriveInput& input, tt::TokenStream& out);

// Documentation text as it reads: lines split at LF (a CR right before it goes too), each
// trimmed, stripped of leading `*`s and trimmed again, joined with LF, trimmed. In place: the
// text only shrinks.
void normalize_doc(String& text);

}  // namespace quillmark
