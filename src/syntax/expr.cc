// Where a discriminant, a field default or an attribute value ends.
//
// Every expression form that can hold a comma is a group, except a few that take angle
// brackets or patterns: qualified paths and turbofish (`<T as Tr<A, B>>::X`, `f::<A, B>()`),
// casts (`x as Foo<A, B>`), closure parameters (`|a, b| ..`), and `let`/`for` patterns. So
// the scan walks the trees without entering groups, with one bit of state: whether an operand
// is expected, which tells a qualified path or a closure from a comparison or a `|`.
//
// Punctuation is read an operator at a time, the way rustc's lexer glues joint puncts into
// one token (`<<=`, `||`, `..=`, `::` ...). Read a char at a time, the second `<` of `1 << 2`
// would stand where an operand is expected and open a qualified path, and the second `|` of
// `a || b` would open a closure.
#include "messages.h"
#include "syntax/cursor.h"

namespace quillmark::syntax::parse {

namespace expr_scan {

// Where the scan goes on, and whether an operand is expected there.
struct Step {
  uint32_t pos;
  bool operand;
};

// Keywords after which an operand is expected.
bool expects_operand_after(uint64_t key) {
  static constexpr uint64_t kWords[] = {
      word_bits("return"), word_bits("break"), word_bits("yield"), word_bits("become"),
      word_bits("in"),     word_bits("match"), word_bits("if"),    word_bits("while"),
      word_bits("else"),   word_bits("loop"),  word_bits("unsafe"), word_bits("async"),
      word_bits("move"),   word_bits("static"), word_bits("const"), word_bits("try"),
      word_bits("do"),     word_bits("mut"),   word_bits("ref")};
  for (uint64_t w : kWords) {
    if (w == key) return true;
  }
  return false;
}

// Keywords that are operands themselves.
bool is_operand_keyword(uint64_t w) {
  return is_path_keyword_key(w) || w == word_bits("true") || w == word_bits("false") ||
         w == word_bits("continue");
}

// The two-char operators, as rustc's lexer glues them: `<=` `<<` `<-` `>=` `>>` `==` `=>`
// `!=` `&&` `||` `->` `..` `::` and `op=`, a pair of chars each.
constexpr char kPairs[] = "<=<<<->=>>===>!=&&||->..::-=&=|=+=*=/=%=^=";

// The number of puncts (1 to 3) of the operator that starts with the punct at i. Only a
// joint punct glues onto the next; the three-char operators are `<<=`, `>>=`, `...` and `..=`.
uint32_t operator_len(const Cursor& c, uint32_t i) {
  QM_DEBUG_ASSERT(i < c.end && c.tok(i).kind == tt::Kind::Punct);
  const tt::Token& t = c.tok(i);
  if (t.spacing != tt::Spacing::Joint || i + 1 >= c.end) return 1;
  const tt::Token& u = c.tok(i + 1);
  if (u.kind != tt::Kind::Punct) return 1;
  const char* pair = kPairs;
  while (*pair != '\0' && (pair[0] != t.ch || pair[1] != u.ch)) pair += 2;
  if (*pair == '\0') return 1;
  const bool thrice = u.ch == t.ch && (t.ch == '<' || t.ch == '>' || t.ch == '.');
  if (thrice && u.spacing == tt::Spacing::Joint && c.punct_in(i + 2, t.ch == '.' ? ".=" : "=")) {
    return 3;
  }
  return 2;
}

// One tree or operator of a pattern. Qualified paths and turbofish hold commas and `|`s of
// their own (`<T as Tr<A, B>>::C`, `Foo::<A, B>(x)`); every other pattern form that does is
// a group.
Result<uint32_t> pattern_step(const Cursor& c, uint32_t i) {
  if (c.tok(i).kind != tt::Kind::Punct) return c.next(i);
  if (c.punct_at(i, '<')) return skip_angles(c, i);
  if (c.path_sep_at(i) && c.punct_at(i + 2, '<')) return skip_angles(c, i + 2);
  return i + operator_len(c, i);
}

// A `let` pattern and its lone `=`, or a `for` pattern and its `in`: the position after
// them. A `,` or the end of the range before them stops the pattern there, and with it the
// expression. `|` is alternation here, never a closure, and an `=` that is part of `..=`, `==`
// or `=>` is not the lone one.
Result<uint32_t> pattern_end(const Cursor& c, uint32_t i, bool until_in) {
  while (i < c.end && !c.punct_at(i, ',')) {
    if (until_in ? c.word_at(i) == word_bits("in")
                 : (c.punct_at(i, '=') && operator_len(c, i) == 1)) {
      return i + 1;
    }
    QM_ASSIGN_OR_RETURN(i, pattern_step(c, i));
  }
  return i;
}

// A closure's parameter list from its opening `|` to one past the closing `|`. Each
// parameter is attributes, a pattern that ends at a top-level `,`, `|` or lone `:`, and an
// optional type. In `|a||b| a` the list ends at the first `|` of `||`, as in rustc.
Result<uint32_t> closure_params_end(const Cursor& c, uint32_t i) {
  ++i;
  for (;;) {
    if (c.punct_at(i, '|')) return i + 1;
    if (i >= c.end) return c.error_at(i, messages::kExpectedPipe);
    while (c.punct_at(i, '#') && c.group_at(i + 1, tt::Delim::Bracket)) i = c.next(i + 1);
    while (i < c.end && !c.punct_in(i, ",|") && !c.lone_colon_at(i)) {
      QM_ASSIGN_OR_RETURN(i, pattern_step(c, i));
    }
    if (c.lone_colon_at(i)) {
      QM_ASSIGN_OR_RETURN(i, type_end(c, i + 1, true));
    }
    if (c.punct_at(i, ',')) {
      ++i;
    } else if (!c.punct_at(i, '|')) {
      return c.error_at(i, messages::kExpectedCommaOrPipe);
    }
  }
}

// A closure from its opening `|` (or `||`): parameters, an optional `-> Type` (then a block
// follows), and the body, which starts where an operand is expected. Inlined into its one
// caller: a function of its own costs the compile more.
[[gnu::always_inline]] inline Result<Step> closure(const Cursor& c, uint32_t i) {
  QM_ASSIGN_OR_RETURN(i, closure_params_end(c, i));
  if (c.rarrow_at(i)) {
    QM_ASSIGN_OR_RETURN(i, type_end(c, i + 2, true));
  }
  return Step{i, true};
}

Result<Step> ident_step(const Cursor& c, uint32_t i) {
  const uint64_t w = c.word_at(i);
  const bool loop = w == word_bits("for");
  // The keywords that are followed by a type, a binder or a pattern: one check of the end
  // they give for all three.
  Result<uint32_t> end = i;
  bool operand = true;
  if (w == word_bits("as")) {
    end = type_end(c, i + 1, false);
    operand = false;
  } else if (loop && c.punct_at(i + 1, '<')) {  // a closure binder
    end = skip_angles(c, i + 1);
  } else if (loop || w == word_bits("let")) {  // a pattern, to `in` or to `=`
    end = pattern_end(c, i + 1, loop);
  } else if (w == word_bits("do") && c.word_at(i + 1) == word_bits("yeet")) {
    return Step{i + 2, true};
  } else {
    return Step{i + 1, expects_operand_after(w) || (is_keyword_key(w) && !is_operand_keyword(w))};
  }
  QM_ASSIGN_OR_RETURN(const uint32_t after, end);
  return Step{after, operand};
}

// A punct that is not a `,`. Where an operand is expected, `<` opens a qualified path
// (`<<` two nested ones: `<<T as A>::B as C>::D`) and `|` or `||` a closure; elsewhere both
// start binary operators.
Result<Step> punct_step(const Cursor& c, uint32_t i, bool operand) {
  const char ch = c.tok(i).ch;
  if (operand && ch == '|') return closure(c, i);
  if (ch == '\'' && c.ident_at(i + 1)) return Step{i + 2, true};  // `'a: loop {}`, `break 'a`
  if (ch == '#' && c.group_at(i + 1, tt::Delim::Bracket)) {       // `#[a] 1`
    return Step{c.next(i + 1), operand};
  }
  if (ch == '?') return Step{i + 1, false};
  uint32_t angles = i;  // the `<` of a qualified path or of a turbofish
  if (!operand || ch != '<') {
    const uint32_t len = operator_len(c, i);
    // After `.` comes a field or method name, whatever it spells (`x.await`, `x.match`), or a
    // literal (`x.0`).
    if (ch == '.' && len == 1 && c.ident_at(i + 1)) return Step{i + 2, false};
    if (ch != ':' || len != 2 || !c.punct_at(i + 2, '<')) return Step{i + len, true};
    angles = i + 2;  // `::<`
  }
  QM_ASSIGN_OR_RETURN(const uint32_t end, skip_angles(c, angles));
  return Step{end, false};
}

}  // namespace expr_scan

Result<uint32_t> expr_end(const Cursor& c, uint32_t i) {
  expr_scan::Step s{i, true};  // an operand is expected at the start
  while (s.pos < c.end) {
    const tt::Token& t = c.tok(s.pos);
    if (t.kind == tt::Kind::Open || t.kind == tt::Kind::Literal) {
      s = expr_scan::Step{c.next(s.pos), false};
    } else if (t.kind == tt::Kind::Ident) {
      QM_ASSIGN_OR_RETURN(s, expr_scan::ident_step(c, s.pos));
    } else if (t.ch == ',') {
      return s.pos;
    } else {
      QM_ASSIGN_OR_RETURN(s, expr_scan::punct_step(c, s.pos, s.operand));
    }
  }
  return s.pos;
}

}  // namespace quillmark::syntax::parse
