#include "tt/print.h"

#include <vector>

#include "support/std_str.h"
#include "tt/lex.h"
#include "tt/literal_text.h"

namespace quillmark::tt {
namespace print_impl {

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

bool is_brace_open(const TokenStream& tokens, uint32_t i) {
  return tokens[i].kind == Kind::Open && tokens[i].delim == Delim::Brace;
}

// Whether the brace group opened at `open` is laid out as a block: it holds a `;` or a brace
// group among its own trees.
bool is_block(const TokenStream& tokens, uint32_t open) {
  if (!is_brace_open(tokens, open)) return false;
  const Range inside = tokens.contents(open);
  for (uint32_t i = inside.begin; i < inside.end; i = tokens.tree_end(i)) {
    if (tokens.is_punct(i, ';') || is_brace_open(tokens, i)) return true;
  }
  return false;
}

// Whether a line ends after the tree that ends at record `last`, which stands directly in a
// block or at the top.
bool ends_line(const TokenStream& tokens, uint32_t last) {
  const Token& t = tokens[last];
  if (t.kind == Kind::Punct) {
    if (t.spacing == Spacing::Joint) return false;
    if (t.ch == ';') return true;
    return t.ch == ',' && last > 0 && tokens[last - 1].kind == Kind::Close &&
           tokens[last - 1].delim == Delim::Brace;
  }
  if (t.kind != Kind::Close || t.delim != Delim::Brace) return false;
  if (last + 1 >= tokens.size()) return true;
  const Token& next = tokens[last + 1];
  if (next.kind != Kind::Punct) return true;
  switch (next.ch) {
    case '=':
    case ',':
    case ';':
    case '?':
    case '.':
      return false;
    default:
      return true;
  }
}

// The canonical printer; with `lines` set, it lays the text out as to_lines() says. The
// layout only ever replaces a separating space, so both forms come from this one loop.
std::string print(const TokenStream& tokens, Range range, bool lines) {
  std::string out;
  const uint32_t end = range.end < tokens.size() ? range.end : static_cast<uint32_t>(tokens.size());
  // Whether the next tree is separated from what came before; false at the start, after an
  // opening delimiter and after a joint punct.
  bool space = false;
  // Layout only: the groups open around the current record, whether each is a block, how
  // many of them are, and whether the next separation is a line break.
  std::vector<bool> blocks;
  size_t depth = 0;
  bool line_break = false;
  auto separate = [&] {
    if (line_break) {
      out.push_back('\n');
      out.append(4 * depth, ' ');
    } else {
      out.push_back(' ');
    }
    line_break = false;
  };
  auto in_block = [&] { return blocks.empty() || blocks.back(); };
  for (uint32_t i = range.begin; i < end; ++i) {
    const Token& t = tokens[i];
    if (t.kind == Kind::Close) {
      bool block = false;
      if (lines && !blocks.empty()) {
        block = blocks.back();
        blocks.pop_back();
        if (block) {
          --depth;
          line_break = true;
        }
      }
      // A brace group pads its contents on both sides (`{ a }`); an empty one is `{}`.
      if (t.delim == Delim::Brace && t.partner + 1 != i) separate();
      line_break = false;
      out += delimiter_text(Kind::Close, t.delim);
      space = true;
      if (lines && in_block()) line_break = ends_line(tokens, i);
      continue;
    }
    if (space) separate();
    line_break = false;
    switch (t.kind) {
      case Kind::Ident:
        out += to_std(tokens.text(t));
        space = true;
        break;
      case Kind::Literal:
        out += literal_text(tokens, t);
        space = true;
        break;
      case Kind::Punct:
        out.push_back(t.ch);
        space = t.spacing != Spacing::Joint;
        break;
      case Kind::Open:
        out += delimiter_text(Kind::Open, t.delim);
        space = t.delim == Delim::Brace;
        break;
      case Kind::Close:
        break;
    }
    if (!lines) continue;
    if (t.kind == Kind::Open) {
      const bool block = is_block(tokens, i);
      blocks.push_back(block);
      if (block) {
        ++depth;
        line_break = true;
      }
    } else if (in_block()) {
      line_break = ends_line(tokens, i);
    }
  }
  return out;
}

}  // namespace print_impl

const char* delimiter_text(Kind side, Delim delim) {
  if (side == Kind::Open) {
    switch (delim) {
      case Delim::Paren:
        return "(";
      case Delim::Bracket:
        return "[";
      case Delim::Brace:
        return "{";
      case Delim::None:
        return "\u27E6";
    }
  } else if (side == Kind::Close) {
    switch (delim) {
      case Delim::Paren:
        return ")";
      case Delim::Bracket:
        return "]";
      case Delim::Brace:
        return "}";
      case Delim::None:
        return "\u27E7";
    }
  }
  return "";
}

std::string to_string(const TokenStream& tokens) { return to_string(tokens, tokens.all()); }

std::string to_string(const TokenStream& tokens, Range range) {
  return print_impl::print(tokens, range, false);
}

std::string to_lines(const TokenStream& tokens) {
  return print_impl::print(tokens, tokens.all(), true);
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
        out += delimiter_text(t.kind, t.delim);
        break;
      case Kind::Close:
        out += "Close ";
        out += delimiter_text(t.kind, t.delim);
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
