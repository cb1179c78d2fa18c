// Where a discriminant, a field default or an attribute value ends.
//
// Every expression form that can hold a comma is a group, except a few that take angle
// brackets or patterns: qualified paths and turbofish (`<T as Tr<A, B>>::X`, `f::<A, B>()`),
// casts (`x as Foo<A, B>`), closure parameters (`|a, b| ..`), and `let`/`for` patterns. So
// the scan walks the trees without entering groups, with one bit of state: whether an operand
// is expected, which tells a qualified path or a closure from a comparison or a `|`.
#include "syntax/cursor.h"

namespace quillmark::syntax::parse {

namespace expr_scan {

// Keywords after which an operand is expected.
bool expects_operand_after(Str s) {
  static constexpr Str kWords[] = {
      "return", "break", "yield", "become", "in",    "match", "if", "while", "else", "loop",
      "unsafe", "async", "move",  "static", "const", "try",   "do", "mut",   "ref"};
  for (Str w : kWords) {
    if (w == s) return true;
  }
  return false;
}

// Keywords that are operands themselves.
bool is_operand_keyword(Str s) {
  return is_path_keyword(s) || s == "true" || s == "false" || s == "continue";
}

// A `let` pattern up to its lone `=`, or a `for` pattern up to `in`; stops early at a `,`
// or the end of the range. `|` is alternation here, never a closure.
Result<uint32_t> pattern_end(const Cursor& c, uint32_t i, bool until_in) {
  while (i < c.end) {
    if (c.punct_at(i, ',')) return i;
    if (until_in && c.ident_at(i, "in")) return i;
    if (!until_in && c.punct_at(i, '=')) {
      // `==` and `=>` are not the lone `=`.
      if (c.joint_at(i, '=') && (c.punct_at(i + 1, '=') || c.punct_at(i + 1, '>'))) {
        i += 2;
        continue;
      }
      return i;
    }
    if (c.punct_at(i, '.')) {
      // `..=` ends in an `=` that belongs to the range.
      while (c.joint_at(i, '.') && c.punct_at(i + 1, '.')) ++i;
      i += (c.joint_at(i, '.') && c.punct_at(i + 1, '=')) ? 2 : 1;
      continue;
    }
    if (c.punct_at(i, '<')) {
      i = QM_TRY(skip_angles(c, i));
      continue;
    }
    if (c.path_sep_at(i) && c.punct_at(i + 2, '<')) {
      i = QM_TRY(skip_angles(c, i + 2));
      continue;
    }
    i = c.next(i);
  }
  return i;
}

// A closure's parameter list from its opening `|` to one past the closing `|`. Each
// parameter is attributes, a pattern that ends at a top-level `,`, `|` or lone `:`, and an
// optional type.
Result<uint32_t> closure_params_end(const Cursor& c, uint32_t i) {
  ++i;
  for (;;) {
    if (c.punct_at(i, '|')) return i + 1;
    if (i >= c.end) return c.error_at(i, "expected `|`");
    while (c.punct_at(i, '#') && c.group_at(i + 1, tt::Delim::Bracket)) i = c.next(i + 1);
    while (i < c.end && !c.punct_at(i, ',') && !c.punct_at(i, '|') && !c.lone_colon_at(i)) {
      if (c.punct_at(i, '<')) {
        i = QM_TRY(skip_angles(c, i));
      } else if (c.path_sep_at(i)) {
        i = c.punct_at(i + 2, '<') ? QM_TRY(skip_angles(c, i + 2)) : i + 2;
      } else {
        i = c.next(i);
      }
    }
    if (c.lone_colon_at(i)) i = QM_TRY(type_end(c, i + 1, true));
    if (c.punct_at(i, ',')) {
      ++i;
    } else if (!c.punct_at(i, '|')) {
      return c.error_at(i, "expected `,` or `|`");
    }
  }
}

}  // namespace expr_scan

Result<uint32_t> expr_end(const Cursor& c, uint32_t i) {
  bool operand = true;  // an operand is expected at i
  bool after_dot = false;
  while (i < c.end) {
    const tt::Token& t = c.tok(i);
    bool field_name = after_dot;
    after_dot = false;
    if (t.kind == tt::Kind::Open || t.kind == tt::Kind::Literal) {
      i = c.next(i);
      operand = false;
      continue;
    }
    if (t.kind == tt::Kind::Ident) {
      Str s = c.text(i);
      if (field_name) {  // `x.await`, `x.match`: a name, whatever it spells
        ++i;
        operand = false;
      } else if (s == "as") {
        i = QM_TRY(type_end(c, i + 1, false));
        operand = false;
      } else if (s == "let") {
        i = QM_TRY(expr_scan::pattern_end(c, i + 1, false));
        if (!c.punct_at(i, '=')) return i;
        ++i;
        operand = true;
      } else if (s == "for" && c.punct_at(i + 1, '<')) {  // a closure binder
        i = QM_TRY(skip_angles(c, i + 1));
        operand = true;
      } else if (s == "for") {  // a loop: its pattern runs to `in`
        i = QM_TRY(expr_scan::pattern_end(c, i + 1, true));
        if (!c.ident_at(i, "in")) return i;
        ++i;
        operand = true;
      } else if (s == "do" && c.ident_at(i + 1, "yeet")) {
        i += 2;
        operand = true;
      } else {
        ++i;
        operand = expr_scan::expects_operand_after(s) ||
                  (is_keyword(s) && !expr_scan::is_operand_keyword(s));
      }
      continue;
    }
    // Punctuation.
    switch (t.ch) {
      case ',':
        return i;
      case '<':
        if (operand) {  // a qualified path `<T as Tr>::X`
          i = QM_TRY(skip_angles(c, i));
          operand = false;
          continue;
        }
        break;
      case ':':
        if (c.path_sep_at(i) && c.punct_at(i + 2, '<')) {  // turbofish
          i = QM_TRY(skip_angles(c, i + 2));
          operand = false;
          continue;
        }
        break;
      case '|':
        if (operand) {  // a closure
          i = QM_TRY(expr_scan::closure_params_end(c, i));
          if (c.rarrow_at(i)) i = QM_TRY(type_end(c, i + 2, true));
          operand = true;
          continue;
        }
        break;
      case '\'':
        if (c.ident_at(i + 1)) {  // a label: `'a: loop {}`, `break 'a`
          i += 2;
          operand = true;
          continue;
        }
        break;
      case '#':
        if (c.group_at(i + 1, tt::Delim::Bracket)) {  // an attribute on an expression
          i = c.next(i + 1);
          continue;
        }
        break;
      case '?':
        ++i;
        operand = false;
        continue;
      case '.':
        if (c.joint_at(i, '.') && c.punct_at(i + 1, '.')) {  // `..`, `..=`, `...`
          while (c.joint_at(i, '.') && c.punct_at(i + 1, '.')) ++i;
        } else {
          after_dot = true;
        }
        break;
      default:
        break;
    }
    ++i;
    operand = true;
  }
  return i;
}

}  // namespace quillmark::syntax::parse
