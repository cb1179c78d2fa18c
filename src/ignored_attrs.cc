// Helper attributes the derive reads nowhere, or reads other than written: each stays accepted
// and gets a warning at the attribute, through a deprecated item the expansion uses.
#include "attr.h"
#include "messages.h"

namespace quillmark {

using syntax::Attribute;

namespace {

// Where rustc shows the warning for `attr`: its bracket group, the one token that spans the
// attribute's text (stable Rust cannot join it to the `#`). For `#[$m]` with `$m:meta` the
// brackets, and the invisible group in them, are the macro's `[$m]`: there the attribute's
// name shows where the macro's caller wrote it.
tt::Span warning_span(const tt::TokenStream& input, const Attribute& attr) {
  const uint32_t brackets = attr.range.begin + 1;
  if (input.is_open(brackets + 1, tt::Delim::None) && !attr.path.empty()) {
    return input[attr.path.begin].span;
  }
  return input[brackets].span;
}

// `#[allow(...)] const _: () = { #[deprecated(note = "...")] const NAME: () = (); NAME };`
// Stable Rust gives a derive no way to warn but a lint on the code it writes: this is the
// `deprecated` lint on the use of NAME. rustc drops that lint where the use's span comes from
// a derive, so the use carries the attribute's own span, which also puts the warning there;
// the rest is on the call site, where no other lint looks. Cold and out of line: a valid
// definition never gets here, and its checks stay a few compares.
[[gnu::cold, gnu::noinline]] void warn_at(tt::Span at, const char* note, tt::TokenStream& out) {
  const tt::Span call = tt::Span::call_site();
  const Str name = messages::kIgnoredAttributeName;
  const auto punct = [&](char c) { out.push_punct(c, tt::Spacing::Alone, call); };
  const auto empty_parens = [&] {
    out.open_group(tt::Delim::Paren, call);
    out.close_group();
  };
  out.push_run(tt::Run::kAllowLints);
  out.open_group(tt::Delim::Brace, call);
  punct('#');
  out.open_group(tt::Delim::Bracket, call);
  out.push_ident("deprecated", call);
  out.open_group(tt::Delim::Paren, call);
  out.push_ident("note", call);
  punct('=');
  out.push_string(note, call);
  out.close_group();
  out.close_group();
  out.push_ident("const", call);
  out.push_ident(name, call);
  punct(':');
  empty_parens();
  punct('=');
  empty_parens();
  punct(';');
  out.push_ident(name, at);
  out.close_group();
  punct(';');
}

// What the derive makes of its helper attributes in one place: for each, the warning's note
// where it is ignored, or null where it is read. A marker read here is read in any form, so
// arguments written with it are ignored.
struct Place {
  const char* ignore_extra_docs;
  const char* prefix_enum_docs;
  const char* first_override;  // the first `#[quillmark]`
  const char* later_override;  // every other
};

void check_attrs(const tt::TokenStream& input, const Vec<Attribute>& attrs, const Place& place,
                 tt::TokenStream& out) {
  bool first_override = true;
  // A marker read here applies once: a repeated one changes nothing.
  bool ignore_extra_docs = false;
  bool prefix_enum_docs = false;
  const auto marker = [](const char* ignored, bool& seen, const char* repeated,
                         const char* arguments, bool bare) {
    if (ignored != nullptr) return ignored;
    const bool again = seen;
    seen = true;
    return again ? repeated : bare ? nullptr : arguments;
  };
  for (const Attribute& attr : attrs) {
    const bool bare = attr.form == syntax::MetaForm::Path;
    const char* note = nullptr;
    if (attr.path_is(messages::kAttrIgnoreExtraDocs)) {
      note = marker(place.ignore_extra_docs, ignore_extra_docs, messages::kIgnoreExtraDocsRepeated,
                    messages::kIgnoreExtraDocsArguments, bare);
    } else if (attr.path_is(messages::kAttrPrefixEnumDocs)) {
      note = marker(place.prefix_enum_docs, prefix_enum_docs, messages::kPrefixEnumDocsRepeated,
                    messages::kPrefixEnumDocsArguments, bare);
    } else if (attr.path_is(messages::kAttrOverride)) {
      note = first_override ? place.first_override : place.later_override;
      first_override = false;
    }
    if (note != nullptr) warn_at(warning_span(input, attr), note, out);
  }
}

// Whether the attributes of `range` may hold a helper attribute: one whose brackets start with
// a helper's name, `unsafe` or an invisible group. Field attributes are mostly doc comments,
// which this tells apart without parsing them.
bool may_hold_helper(const tt::TokenStream& input, tt::Range range) {
  for (uint32_t i = range.begin; i + 1 < range.end; i = input.tree_end(i + 1)) {
    const uint32_t first = i + 2;
    if (first >= input[i + 1].partner) continue;
    const tt::Token& t = input[first];
    if (t.kind == tt::Kind::Open && t.delim == tt::Delim::None) return true;
    if (t.kind != tt::Kind::Ident) continue;
    const Str name = input.text(t);
    if (name == messages::kAttrOverride || name == messages::kAttrIgnoreExtraDocs ||
        name == messages::kAttrPrefixEnumDocs || name == "unsafe") {
      return true;
    }
  }
  return false;
}

// Fields' attributes, which the derive never reads: `override_note` says where a message goes.
void check_field_attrs(const tt::TokenStream& input, const syntax::Fields& fields,
                       const char* override_note, tt::TokenStream& out) {
  const Place field{messages::kIgnoreExtraDocsOnField, messages::kPrefixEnumDocsOnField,
                    override_note, override_note};
  for (const syntax::Field& f : fields.fields) {
    if (!may_hold_helper(input, f.attrs)) continue;
    Vec<Attribute> attrs;
    syntax::parse_attrs(input, f.attrs, attrs);
    check_attrs(input, attrs, field, out);
  }
}

}  // namespace

void warn_ignored_attributes(const syntax::DeriveInput& input, tt::TokenStream& out) {
  // A union is refused whole: what its attributes would do does not matter.
  if (input.kind == syntax::DataKind::Union) return;
  const tt::TokenStream& tokens = *input.tokens;
  if (input.kind == syntax::DataKind::Struct) {
    const Place type{nullptr, messages::kPrefixEnumDocsOnStruct, nullptr,
                     messages::kOverrideRepeated};
    check_attrs(tokens, input.attrs, type, out);
    check_field_attrs(tokens, input.fields, messages::kOverrideOnStructField, out);
    return;
  }
  // An enum's `#[quillmark]` is its message only under the prefix marker.
  const AttrsHelper flags(input.attrs);
  const char* unread = messages::kOverrideOnEnumWithoutPrefix;
  const Place type{nullptr, nullptr, flags.prefix_enum_doc_attributes ? nullptr : unread,
                   flags.prefix_enum_doc_attributes ? messages::kOverrideRepeated : unread};
  check_attrs(tokens, input.attrs, type, out);
  const Place variant{messages::kIgnoreExtraDocsOnVariant, messages::kPrefixEnumDocsOnVariant,
                      nullptr, messages::kOverrideRepeated};
  for (const syntax::Variant& v : input.variants) {
    check_attrs(tokens, v.attrs, variant, out);
    check_field_attrs(tokens, v.fields, messages::kOverrideOnVariantField, out);
  }
}

}  // namespace quillmark
