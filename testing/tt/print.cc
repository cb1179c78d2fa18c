#include "tt/print.h"

#include "support/std_str.h"
#include "tt/lex.h"
#include "tt/literal_text.h"

namespace quillmark::tt {
namespace print_impl {

const char* open_text(Delim d) {
  switch (d) {
    case Delim::Paren:
      return "(";
    case Delim::Bracket:
      return "[";
    case Delim::Brace:
      return "{";
    case Delim::None:
      return "\u27E6";
  }
  return "";
}

const char* close_text(Delim d) {
  switch (d) {
    case Delim::Paren:
      return ")";
    case Delim::Bracket:
      return "]";
    case Delim::Brace:
      return "}";
    case Delim::None:
      return "\u27E7";
  }
  return "";
}

std::string handle_name(uint32_t handle, const SpanNames& names) {
  if (handle == Span::kCallSite) return "call";
  if (handle == Span::kMixedSite) return "mixed";
  if (handle < Span::kFirstSpecial && names.positions != nullptr &&
      handle < names.positions->size()) {
    const SourcePos& p = (*names.positions)[handle];
    std::string name = std::to_string(p.line);
    name += ':';
    name += std::to_string(p.col);
    return name;
  }
  std::string name = "#";
  name += std::to_string(handle);
  return name;
}

// A literal as Rust source: a string value is written as the cooked literal it stands for.
std::string literal_text(const TokenStream& tokens, const Token& t) {
  if (t.string_value) return to_std(string_literal(tokens.text(t)));
  return to_std(tokens.text(t));
}

}  // namespace print_impl

std::string to_string(const TokenStream& tokens) { return to_string(tokens, tokens.all()); }

std::string to_string(const TokenStream& tokens, Range range) {
  std::string out;
  const uint32_t end = range.end < tokens.size() ? range.end : static_cast<uint32_t>(tokens.size());
  // Whether the next tree is separated from what came before; false at the start, after an
  // opening delimiter and after a joint punct.
  bool space = false;
  for (uint32_t i = range.begin; i < end; ++i) {
    const Token& t = tokens[i];
    if (t.kind == Kind::Close) {
      // A brace group pads its contents on both sides (`{ a }`); an empty one is `{}`.
      if (t.delim == Delim::Brace && t.partner + 1 != i) out.push_back(' ');
      out += print_impl::close_text(t.delim);
      space = true;
      continue;
    }
    if (space) out.push_back(' ');
    switch (t.kind) {
      case Kind::Ident:
        out += to_std(tokens.text(t));
        space = true;
        break;
      case Kind::Literal:
        out += print_impl::literal_text(tokens, t);
        space = true;
        break;
      case Kind::Punct:
        out.push_back(t.ch);
        space = t.spacing != Spacing::Joint;
        break;
      case Kind::Open:
        out += print_impl::open_text(t.delim);
        space = t.delim == Delim::Brace;
        break;
      case Kind::Close:
        break;
    }
  }
  return out;
}

std::string span_name(Span span, const SpanNames& names) {
  std::string name = print_impl::handle_name(span.loc, names);
  if (span.ctx != Span::kSame) {
    name += '@';
    name += print_impl::handle_name(span.ctx, names);
  }
  return name;
}

std::string dump(const TokenStream& tokens, const SpanNames& names) {
  std::string out;
  for (const Token& t : tokens.tokens()) {
    switch (t.kind) {
      case Kind::Ident:
        out += "Ident ";
        out += to_std(tokens.text(t));
        break;
      case Kind::Literal:
        out += "Literal ";
        out += print_impl::literal_text(tokens, t);
        break;
      case Kind::Punct:
        out += "Punct ";
        out.push_back(t.ch);
        out += t.spacing == Spacing::Joint ? " joint" : " alone";
        break;
      case Kind::Open:
        out += "Open ";
        out += print_impl::open_text(t.delim);
        break;
      case Kind::Close:
        out += "Close ";
        out += print_impl::close_text(t.delim);
        out.push_back('\n');
        continue;
    }
    out += " @";
    out += span_name(t.span, names);
    out.push_back('\n');
  }
  return out;
}

}  // namespace quillmark::tt
