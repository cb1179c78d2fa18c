// Outer attributes `#[...]` and reading their arguments.
#include "support/optional.h"
#include "support/str.h"
#include "syntax/ast.h"
#include "messages.h"
#include "syntax/cursor.h"
#include "tt/literal.h"

namespace quillmark::syntax {

namespace attr_parse {

using parse::Cursor;

// One attribute into `a`, a fresh one; c.pos is at the `#` and the bracket group follows it.
Status parse_attribute(Cursor& c, Attribute& a) {
  const tt::TokenStream& ts = c.stream();
  a.range = tt::Range{c.pos, c.next(c.pos + 1)};
  // The bracket group's contents, narrowed as they unwrap: `#[$m]` hands the whole body over
  // in an invisible group, possibly several deep, and `#[unsafe(...)]` wraps it once more.
  Cursor b(ts, ts.contents(c.pos + 1));
  c.pos = a.range.end;
  bool unsafe_seen = false;
  for (;;) {
    if (b.invisible_at(b.pos) && b.next(b.pos) == b.end) {
      const tt::Range inner = b.unwrap_invisible(b.pos);
      b.pos = inner.begin;
      b.end = inner.end;
    } else if (!unsafe_seen && b.ident_at(b.pos, "unsafe") &&
               b.group_at(b.pos + 1, tt::Delim::Paren) && b.next(b.pos + 1) == b.end) {
      b.end = ts.contents(b.pos + 1).end;
      b.pos += 2;
      unsafe_seen = true;
    } else {
      break;
    }
  }
  uint32_t i = b.pos;
  if (b.invisible_at(i)) {
    // `$p:path`: one plain identifier inside gives the simple name.
    tt::Range inner = b.unwrap_invisible(i);
    if (inner.size() == 1 && ts[inner.begin].kind == tt::Kind::Ident) {
      a.simple_name = ts.text(inner.begin);
    }
    i = b.next(i);
  } else {
    const bool leading = b.path_sep_at(i);
    if (leading) i += 2;
    const uint32_t first = i;
    for (;;) {
      if (!b.segment_at(i)) return b.error_at(i, messages::kExpectedIdentifier);
      ++i;
      if (!b.path_sep_at(i)) break;
      i += 2;
    }
    if (!leading && i == first + 1) a.simple_name = ts.text(first);
  }
  a.path = tt::Range{b.pos, i};
  if (i == b.end) {
    a.form = MetaForm::Path;
  } else if (b.group_at(i) && !b.invisible_at(i) && b.next(i) == b.end) {
    a.form = MetaForm::List;
    a.list_group = i;
  } else if (b.punct_at(i, '=')) {
    a.form = MetaForm::NameValue;
    a.eq = i;
    QM_ASSIGN_OR_RETURN(uint32_t value_end, parse::expr_end(b, i + 1));
    if (value_end == i + 1) return b.error_at(i + 1, messages::kExpectedExpression);
    if (value_end != b.end) return b.error_at(value_end, messages::kUnexpectedToken);
    a.value = tt::Range{i + 1, value_end};
  } else {
    return b.error_at(i, messages::kUnexpectedToken);
  }
  return Status::success();
}

// `before`, the attribute's path as written (`a::b`, `::a`, or what an invisible group
// holds), then `(...)]`: the message for an attribute that wants a list and has another form.
String args_form_message(const tt::TokenStream& ts, tt::Range path, Str before) {
  String s(before);
  for (uint32_t i = path.begin; i < path.end; ++i) {
    const tt::Token& t = ts[i];
    if (t.kind == tt::Kind::Ident) {
      s += ts.text(i);
    } else if (t.kind == tt::Kind::Punct) {
      s += t.ch;
    }
  }
  s += messages::kArgsPlaceholderAfter;
  return s;
}

// The first record at or after i that is not an invisible group's Open or Close, or `end`.
uint32_t skip_invisible_delims(const tt::TokenStream& ts, uint32_t i, uint32_t end) {
  while (i < end && (ts[i].kind == tt::Kind::Open || ts[i].kind == tt::Kind::Close) &&
         ts[i].delim == tt::Delim::None) {
    ++i;
  }
  return i;
}

// The caller must pass an i inside the stream. A token that isn't a literal and a literal without
// a string value give the same nullopt, so callers can't tell them apart.
Optional<LitStr> string_at(const tt::TokenStream& ts, uint32_t i) {
  if (ts[i].kind != tt::Kind::Literal) return nullopt;
  Optional<String> value = tt::string_literal_value(ts.text(i));
  if (!value) return nullopt;
  return LitStr{quillmark::move(*value), ts[i].span, ts[i].source};
}

}  // namespace attr_parse

namespace parse {

Status parse_outer_attrs(Cursor& c, Vec<Attribute>* out) {
  while (c.punct_at(c.pos, '#') && c.group_at(c.pos + 1, tt::Delim::Bracket)) {
    Attribute a;
    QM_RETURN_IF_ERROR(attr_parse::parse_attribute(c, a));
    if (out != nullptr) out->push_back(a);
  }
  return Status::success();
}

}  // namespace parse

Optional<LitStr> name_value_str(const tt::TokenStream& input, const Attribute& attr) {
  if (attr.form != MetaForm::NameValue || attr.value.empty()) return nullopt;
  uint32_t i = attr_parse::skip_invisible_delims(input, attr.value.begin, attr.value.end);
  if (i >= attr.value.end) return nullopt;
  // Closing delimiters are skipped after the literal too, so a wrapped `"x"` ends exactly at the
  // value's end; anything left over means the value is more than one literal.
  uint32_t after = attr_parse::skip_invisible_delims(input, i + 1, attr.value.end);
  if (after != attr.value.end) return nullopt;
  return attr_parse::string_at(input, i);
}

Result<LitStr> parse_args_str(const tt::TokenStream& input, const Attribute& attr) {
  if (attr.form == MetaForm::Path) {
    tt::Span first = attr.path.empty() ? tt::Span::call_site() : input[attr.path.begin].span;
    tt::Span last = first;
    for (uint32_t i = attr.path.begin; i < attr.path.end; i = input.tree_end(i)) {
      last = input[i].span;
    }
    return Error(
        attr_parse::args_form_message(input, attr.path, messages::kExpectedListArgsBefore),
        first, last);
  }
  if (attr.form == MetaForm::NameValue) {
    return Error(
        attr_parse::args_form_message(input, attr.path, messages::kExpectedParenthesesBefore),
        input[attr.eq].span);
  }
  tt::Range args = input.contents(attr.list_group);
  // Invisible groups are transparent: `#[a($lit)]` reads the literal inside.
  uint32_t i = attr_parse::skip_invisible_delims(input, args.begin, args.end);
  if (i >= args.end) {
    return parse::Cursor(input, args).error_at(i, messages::kExpectedStringLiteral);
  }
  Optional<LitStr> lit = attr_parse::string_at(input, i);
  if (!lit) return Error(messages::kExpectedStringLiteral, input[i].span);
  uint32_t after = attr_parse::skip_invisible_delims(input, i + 1, args.end);
  if (after < args.end) return Error(messages::kUnexpectedToken, input[after].span);
  return quillmark::move(*lit);
}

void parse_attrs(const tt::TokenStream& input, Range range, Vec<Attribute>& out) {
  parse::Cursor c(input, range);
  // Parsed once already, so no error can come back.
  static_cast<void>(parse::parse_outer_attrs(c, &out).ok());
}

}  // namespace quillmark::syntax
