#include "expand.h"

#include "attr.h"
#include "messages.h"
#include "quote/builder.h"
#include "support/panic.h"

namespace quillmark {

namespace {

using quote::Builder;
using syntax::DeriveInput;
using syntax::Fields;
using syntax::FieldsKind;
using syntax::GenericParam;
using syntax::ParamKind;
using tt::Delim;
using tt::Run;
using tt::Span;
using tt::TokenStream;

// A separator between printed parameters: the parameter's own `,` when it has one.
void param_separator(Builder& b, const TokenStream& input, const GenericParam& param) {
  if (param.comma != tt::kNone) {
    b.tree(input, param.comma);
  } else {
    b.punct(',');
  }
}

void print_impl_param(Builder& b, const TokenStream& input, const GenericParam& p) {
  b.append(input, p.attrs);
  switch (p.kind) {
    case ParamKind::Lifetime:
    case ParamKind::Type:
      b.append(input, p.name);
      if (!p.bound_list.empty() && p.colon != tt::kNone) {
        b.tree(input, p.colon);
        b.append(input, p.bounds);
      }
      break;
    case ParamKind::Const:
      b.tree(input, p.const_token);
      b.append(input, p.name);
      b.tree(input, p.colon);
      b.append(input, p.ty);
      break;
  }
}

// `Self { a, b }`, `Self(_0, _1)` or `_` for a struct; the same shapes after `Self::V` for a
// variant (unit variants bind nothing). Fills `bindings` with what the pattern binds.
void binding_pattern(Builder& b, const TokenStream& input, const Fields& fields,
                     Bindings& bindings) {
  bindings.input = &input;
  switch (fields.kind) {
    case FieldsKind::Named:
      bindings.named.reserve(fields.fields.size());
      b.stream().open_group(Delim::Brace, Span::call_site());
      for (size_t i = 0; i < fields.fields.size(); ++i) {
        if (i > 0) b.punct(',');
        b.tree(input, fields.fields[i].ident);
        bindings.named.push_back(fields.fields[i].ident);
      }
      b.stream().close_group();
      break;
    case FieldsKind::Unnamed:
      b.stream().open_group(Delim::Paren, Span::call_site());
      for (size_t i = 0; i < fields.fields.size(); ++i) {
        if (i > 0) b.punct(',');
        String name = "_";  // `_0`, `_1`, ...
        append_decimal(name, i);
        b.ident(name);
      }
      b.stream().close_group();
      bindings.positional = static_cast<uint32_t>(fields.fields.size());
      break;
    case FieldsKind::Unit:
      break;
  }
}

// The definition's generics as the impl names them, copied from the definition into `out`:
// after `impl` (`impl_side`) with their bounds, `<'a, T: Bound, const N: usize>`, otherwise
// after the type's name, `<'a, T, N>`; lifetimes first, defaults dropped. Nothing when the
// definition declares no parameter.
void write_generics(const TokenStream& input, const syntax::Generics& generics, bool impl_side,
                    TokenStream& out) {
  if (generics.params.empty()) return;
  Builder b(out);
  b.tree(input, generics.lt);
  const GenericParam* previous = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    for (const GenericParam& p : generics.params) {
      if ((p.kind == ParamKind::Lifetime) != (pass == 0)) continue;
      if (previous != nullptr) param_separator(b, input, *previous);
      if (impl_side) {
        print_impl_param(b, input, p);
      } else {
        b.append(input, p.name);
      }
      previous = &p;
    }
  }
  b.tree(input, generics.gt);
}

// `impl<...> ::core::fmt::Display for Name<...> where ... { fn fmt(...) -> ... {`, leaving the
// two braces open for the body: the body is written straight into the output, which the
// derive then builds in one stream rather than copying pieces from stream to stream.
void open_impl(const DeriveInput& input, TokenStream& out) {
  const TokenStream& tokens = *input.tokens;
  const syntax::Generics& generics = input.generics;
  Builder b(out);
  if (generics.params.empty()) {
    b.run(Run::kImplDisplayFor);
  } else {
    b.ident("impl");
    write_generics(tokens, generics, true, out);
    b.run(Run::kDisplayFor);
  }
  b.tree(tokens, input.ident);
  write_generics(tokens, generics, false, out);
  // Only type parameters can gain a bound: without one the declared clause prints as written.
  const syntax::WhereClause* declared = generics.where_clause ? &*generics.where_clause : nullptr;
  bool has_type_params = false;
  for (const GenericParam& p : generics.params) has_type_params |= p.kind == ParamKind::Type;
  if (has_type_params) {
    syntax::print_where_clause(generate_where_clause(input, declared), out);
  } else if (declared != nullptr) {
    syntax::print_where_clause(*declared, out);
  }
  out.open_group(Delim::Brace, Span::call_site());
  b.ident("fn").ident("fmt");
  out.open_group(Delim::Paren, Span::call_site());
  b.punct('&').ident("self").punct(',');
  b.ident("formatter", kFormatterSpan).run(Run::kFormatterType);
  out.close_group();
  b.run(Run::kReturnsResult);
  out.open_group(Delim::Brace, Span::call_site());
}

void close_impl(TokenStream& out) {
  out.close_group();
  out.close_group();
}

// The implementation for a struct, appended to `out` (nothing without a message).
void impl_struct(const DeriveInput& input, TokenStream& out) {
  const TokenStream& tokens = *input.tokens;
  Display message;
  if (!AttrsHelper(input.attrs).read_message(tokens, input.attrs, message)) return;

  open_impl(input, out);
  // #[allow(unused_variables)] let PATTERN = self; write!(...)
  Builder b(out);
  Bindings bindings;
  bindings.input = &tokens;
  bindings.type_name = input.ident;
  if (input.fields.kind == FieldsKind::Unit) {
    b.run(Run::kLetWildcard);
  } else {
    b.run(Run::kLetSelf);
    binding_pattern(b, tokens, input.fields, bindings);
  }
  b.run(Run::kIsSelf);
  message.to_tokens(out, &bindings);
  close_impl(out);
}

// The implementation for an enum, appended to `out`.
Status impl_enum(const DeriveInput& input, TokenStream& out) {
  const TokenStream& tokens = *input.tokens;
  const AttrsHelper flags(input.attrs);

  // Every variant's message is read, in order, before anything else is decided: a misuse
  // panics even when another variant lacks documentation. The enum's own message, which the
  // prefix flag puts before each variant's, is read with the first variant's, before that
  // variant's own (which decides the panic of a definition with several misuses), and shared
  // by all of them; an enum without variants never reads it, one with variants panics
  // without it.
  Display prefix;
  const Display* shared_prefix = nullptr;
  Vec<VariantDisplay> messages;
  messages.grow_to(input.variants.size());
  size_t missing = input.variants.size();  // the first variant without a message
  bool any_message = false;
  for (size_t i = 0; i < input.variants.size(); ++i) {
    if (flags.prefix_enum_doc_attributes && shared_prefix == nullptr) {
      if (!flags.read_message(tokens, input.attrs, prefix)) panic(messages::kMissingEnumDoc);
      shared_prefix = &prefix;
    }
    messages[i].enum_prefix = shared_prefix;
    if (flags.read_message(tokens, input.variants[i].attrs, messages[i].variant)) {
      any_message = true;
    } else if (missing == input.variants.size()) {
      missing = i;
    }
  }

  Builder b(out);
  if (input.variants.empty()) {
    open_impl(input, out);
    b.run(Run::kUnreachable);
    out.open_group(Delim::Paren, Span::call_site());
    b.string(messages::kEmptyEnum);
    out.close_group();
    close_impl(out);
    return Status::success();
  }
  if (!any_message) {
    return syntax::Error::spanned(messages::kMissingDocComments, tokens, input.first, input.last);
  }
  if (missing != input.variants.size()) {
    const syntax::Variant& variant = input.variants[missing];
    return syntax::Error::spanned(messages::kMissingDocComment, tokens, variant.first,
                                  variant.last);
  }

  open_impl(input, out);
  b.run(Run::kMatchSelf);
  out.open_group(Delim::Brace, Span::call_site());
  for (size_t i = 0; i < input.variants.size(); ++i) {
    const syntax::Variant& variant = input.variants[i];
    b.ident("Self").colon2().tree(tokens, variant.ident);
    Bindings bindings;
    bindings.input = &tokens;
    bindings.type_name = input.ident;
    bindings.variant_name = variant.ident;
    binding_pattern(b, tokens, variant.fields, bindings);
    b.fat_arrow();
    out.open_group(Delim::Brace, Span::call_site());
    messages[i].to_tokens(out, &bindings);
    out.close_group();
    b.punct(',');
  }
  out.close_group();
  close_impl(out);
  return Status::success();
}

}  // namespace

Result<TokenStream> derive(const DeriveInput& input) {
  if (input.kind == syntax::DataKind::Union) {
    return syntax::Error::spanned(messages::kUnionsNotSupported, *input.tokens, input.first,
                                  input.last);
  }
  // #[allow(non_upper_case_globals, unused_attributes, unused_qualifications)]
  // const _: () = { leading implementation };
  // Reserved once: an enum expands to about twice as many tokens as its definition has (a
  // match arm per variant), and a short struct to the fixed frame of about a hundred; growing
  // would copy every record, since the buffer is seldom the arena's last allocation by then.
  const TokenStream& tokens = *input.tokens;
  TokenStream out;
  out.reserve(2 * tokens.size() + 128, tokens.arena().size() + 256);
  Builder b(out);
  b.run(Run::kAllowLints);
  out.open_group(Delim::Brace, Span::call_site());  // no items go ahead of the impl
  if (input.kind == syntax::DataKind::Struct) {
    impl_struct(input, out);
  } else {
    QM_RETURN_IF_ERROR(impl_enum(input, out));
  }
  out.close_group();
  b.punct(';');
  return out;
}

}  // namespace quillmark
