// Where a type or a bound ends.
//
// Every nested part of a type that is not inside a group stands in tail position: the pointee
// of `&` and `*`, the return type after `->`, the bounds after `dyn`/`impl`, the type after a
// `for<...>` binder. So one loop suffices; its only state is what a `+` means once the
// current part is complete. Angle regions (generic arguments, qualified-path prefixes,
// binders) hold no boundary of their own and are skipped by counting.
#include "messages.h"
#include "syntax/cursor.h"

namespace quillmark::syntax::parse {

namespace ty_scan {

// What a `+` after a complete type or bound means.
enum class Plus : uint8_t {
  Stop,       // nothing: the type is done (no-plus positions, and after `&`, `*`, `fn() ->`)
  Bare,       // a path-like type in a plus position: `Tr + Send` becomes a bound list
  NextBound,  // the next bound of a `dyn`/`impl`/bare bound list
};

enum class Step : uint8_t {
  Complete,  // the part ended at `pos`
  Tail,      // a type follows in tail position (after a path: Fn sugar's `-> T`)
  TailOnly,  // the same, in a form that takes no `+` (`&`, `*`, fn pointers)
  Bounds,    // a bound list starts at `pos`
};

// Where a part of a type ends, and what follows it. A path ends the same way.
struct Head {
  uint32_t pos;
  Step step;
};

// Segments `seg { :: seg }` from a segment at i. In a type `<` after a segment always opens
// generic arguments, as do `::<` and `::(`; a parenthesised argument list may be followed by
// `->` and a return type, which ends the path (`Fn(u8) -> u8::X` returns `u8::X`).
Result<Head> segments_end(const Cursor& c, uint32_t i) {
  for (;;) {
    if (!c.segment_at(i)) return c.error_at(i, messages::kExpectedIdentifier);
    ++i;
    uint32_t args = c.path_sep_at(i) ? i + 2 : i;
    if (c.punct_at(args, '<')) {
      QM_ASSIGN_OR_RETURN(i, skip_angles(c, args));
    } else if (c.group_at(args, tt::Delim::Paren)) {
      i = c.next(args);
      if (c.rarrow_at(i)) return Head{i + 2, Step::Tail};
    }
    if (!c.path_sep_at(i)) return Head{i, Step::Complete};
    i += 2;
  }
}

// A path `[::] seg {:: seg}`, or an invisible group holding one (a `$p:path` fragment, which
// nothing may extend). path_start_at(c, i) holds, so the kind of the tree at i tells them apart.
Result<Head> path_end(const Cursor& c, uint32_t i) {
  QM_DEBUG_ASSERT(c.path_start_at(i));
  const tt::Kind kind = c.tok(i).kind;
  if (kind == tt::Kind::Open) return Head{c.next(i), Step::Complete};
  return segments_end(c, kind == tt::Kind::Ident ? i : i + 2);  // after a leading `::`
}

bool is_bracket_const(const Cursor& c, uint32_t i) {
  if (!c.group_at(i, tt::Delim::Bracket)) return false;
  tt::Range r = c.stream().contents(i);
  return r.size() == 1 && c.word_at(r.begin) == word_bits("const");
}

// A path type or a macro in type position, from a path start at i (path_start_at holds): a
// macro takes exactly one delimited group after its `!`.
Result<Head> path_type_head(const Cursor& c, uint32_t i) {
  QM_ASSIGN_OR_RETURN(const Head path, path_end(c, i));
  const uint32_t bang = path.pos;
  if (path.step == Step::Complete && c.punct_at(bang, '!') && c.group_at(bang + 1) &&
      !c.invisible_at(bang + 1)) {
    return Head{c.next(bang + 1), Step::Complete};
  }
  return path;
}

// `&T`, `&'a mut T`, `&pin const T`: the head runs to the referenced type. Inlined into its
// one caller: a function of its own costs the compile more.
[[gnu::always_inline]] inline Head reference_head(const Cursor& c, uint32_t i) {
  // `&&T` arrives as two `&` puncts: each is a reference of its own.
  uint32_t j = i + 1;
  j += c.lifetime_at(j);
  const uint64_t w = c.word_at(j);
  if (w == word_bits("mut")) {
    ++j;
  } else if (w == word_bits("pin")) {
    const uint64_t after = c.word_at(j + 1);
    if (after == word_bits("const") || after == word_bits("mut")) j += 2;
  }
  return Head{j, Step::TailOnly};
}

// A type that starts with punctuation: `!`, a raw pointer, a reference, a qualified path, a
// bound modifier, `...`, or a path with a leading `::`.
Result<Head> punct_type_head(const Cursor& c, uint32_t i) {
  switch (c.tok(i).ch) {
    case '!':
      return Head{i + 1, Step::Complete};
    case '*': {
      const uint64_t w = c.word_at(i + 1);
      if (w != word_bits("const") && w != word_bits("mut")) {
        return c.error_at(i + 1, messages::kExpectedPointerMutability);
      }
      return Head{i + 2, Step::TailOnly};
    }
    case '&':
      return reference_head(c, i);
    case '<': {
      QM_ASSIGN_OR_RETURN(uint32_t j, skip_angles(c, i));
      if (!c.path_sep_at(j)) return c.error_at(j, messages::kExpectedPathSeparator);
      return segments_end(c, j + 2);
    }
    case '?':
    case '~':
      return Head{i, Step::Bounds};
    case '.':
      // `...`: a C-variadic parameter type.
      if (c.joint_at(i, '.') && c.joint_at(i + 1, '.') && c.punct_at(i + 2, '.')) {
        return Head{i + 3, Step::Complete};
      }
      break;
    default:
      break;
  }
  if (!c.path_sep_at(i)) return c.error_at(i, messages::kExpectedType);
  return path_type_head(c, i);
}

// Function pointer: [gen] [unsafe | safe] [extern [abi]] fn (...) [-> type]; a head at i
// itself when the identifiers at i start none (a function pointer's never is). `w` is the
// word at i.
Result<Head> fn_pointer_head(const Cursor& c, uint32_t i, uint64_t w) {
  uint32_t j = i;
  if (w == word_bits("gen")) w = c.word_at(++j);
  if (w == word_bits("unsafe") || w == word_bits("safe")) w = c.word_at(++j);
  if (w == word_bits("extern")) {
    ++j;
    if (c.literal_at(j) || c.invisible_at(j)) j = c.next(j);
    w = c.word_at(j);
  }
  if (w != word_bits("fn")) return Head{i, Step::Complete};
  if (!c.group_at(j + 1, tt::Delim::Paren)) {
    return c.error_at(j + 1, messages::kExpectedParenthesis);
  }
  j = c.next(j + 1);
  if (c.rarrow_at(j)) return Head{j + 2, Step::TailOnly};
  return Head{j, Step::Complete};
}

// A type that starts with an identifier: `_`, `impl`/`dyn` bounds, a bound list with a
// modifier, a binder, a function pointer, or a path.
Result<Head> ident_type_head(const Cursor& c, uint32_t i) {
  const uint64_t w = c.word_at(i);
  if (w == word_bits("_")) return Head{i + 1, Step::Complete};
  // Every other form starts with a keyword or with one of the edition words tested here;
  // any other identifier is the first segment of a path.
  if (is_keyword_key(w) || w == word_bits("dyn") || w == word_bits("async") ||
      w == word_bits("gen") || w == word_bits("safe")) {
    if (w == word_bits("impl")) return Head{i + 1, Step::Bounds};
    // `dyn` and `async` name a path unless a bound follows them (2015; no bound starts with
    // `<`). `dyn` starts a bound list after it; `async` is a modifier of the first bound.
    if ((w == word_bits("dyn") || w == word_bits("async")) && !c.path_sep_at(i + 1) &&
        bound_start_at(c, i + 1)) {
      return Head{w == word_bits("dyn") ? i + 1 : i, Step::Bounds};
    }
    if (w == word_bits("const") || (w == word_bits("use") && c.punct_at(i + 1, '<'))) {
      return Head{i, Step::Bounds};  // a bare bound list starting with a modifier (bound_head)
    }
    if ((w == word_bits("for") || w == word_bits("unsafe")) && c.punct_at(i + 1, '<')) {
      QM_ASSIGN_OR_RETURN(uint32_t end, skip_angles(c, i + 1));
      return Head{end, Step::Tail};
    }
    QM_ASSIGN_OR_RETURN(const Head fn_pointer, fn_pointer_head(c, i, w));
    if (fn_pointer.pos != i) return fn_pointer;
    if (!c.segment_at(i)) return c.error_at(i, messages::kExpectedType);
  }
  return path_type_head(c, i);
}

// The first part of a type at i, dispatched on its first trees.
Result<Head> type_head(const Cursor& c, uint32_t i) {
  if (i < c.end) {
    if (c.lifetime_at(i) != 0) return Head{i, Step::Bounds};  // `'a + Tr`
    const tt::Token& t = c.tok(i);
    if (t.kind == tt::Kind::Punct) return punct_type_head(c, i);
    if (t.kind == tt::Kind::Ident) return ident_type_head(c, i);
    // Parenthesised, tuple, array, slice, or a `$ty`/`$path` fragment: one tree each.
    if (t.kind == tt::Kind::Open && t.delim != tt::Delim::Brace) {
      return Head{c.next(i), Step::Complete};
    }
  }
  return c.error_at(i, messages::kExpectedType);
}

// One bound at i (bound_start_at(c, i) holds).
Result<Head> bound_head(const Cursor& c, uint32_t i) {
  if (uint32_t w = c.lifetime_at(i)) return Head{i + w, Step::Complete};
  if (c.group_at(i, tt::Delim::Paren)) return Head{c.next(i), Step::Complete};  // `(?Sized)`
  // Binder, constness, `async`, polarity: rustc fixes their order; any order is accepted
  // here, which moves no boundary. `async` is a modifier only when a bound follows it;
  // otherwise (2015) it names a path. A `use<..>` in first place is a bound of its own.
  const uint32_t first = i;
  for (;;) {
    const uint64_t w = c.word_at(i);
    const bool use = w == word_bits("use") && i == first;
    if ((use || w == word_bits("for")) && c.punct_at(i + 1, '<')) {
      QM_ASSIGN_OR_RETURN(i, skip_angles(c, i + 1));
      if (use) return Head{i, Step::Complete};
    } else if (w == word_bits("const") || c.punct_in(i, "?!") ||
               (w == word_bits("async") && bound_start_at(c, i + 1))) {
      ++i;
    } else if (c.punct_at(i, '~') && c.word_at(i + 1) == word_bits("const")) {
      i += 2;
    } else if (is_bracket_const(c, i)) {
      i = c.next(i);
    } else {
      break;
    }
  }
  if (!c.path_start_at(i)) return c.error_at(i, messages::kExpectedTraitBound);
  return path_end(c, i);
}

Result<uint32_t> scan(const Cursor& c, uint32_t i, bool want_type, Plus plus) {
  for (;;) {
    Head h{i, Step::Complete};
    if (want_type) {
      QM_ASSIGN_OR_RETURN(h, type_head(c, i));
    } else {
      if (!bound_start_at(c, i)) return i;  // an empty list, or after a trailing `+`
      QM_ASSIGN_OR_RETURN(h, bound_head(c, i));
    }
    i = h.pos;
    if (h.step == Step::Tail || h.step == Step::TailOnly) {
      want_type = true;
      if (h.step == Step::TailOnly && plus == Plus::Bare) plus = Plus::Stop;
      continue;
    }
    if (h.step == Step::Bounds) {
      want_type = false;
      if (plus == Plus::Bare) plus = Plus::NextBound;
      continue;
    }
    if (plus != Plus::Stop && c.punct_at(i, '+')) {
      ++i;
      want_type = false;
      plus = Plus::NextBound;
      continue;
    }
    return i;
  }
}

}  // namespace ty_scan

uint32_t Cursor::next(uint32_t i) const { return ts_->tree_end(i); }

uint64_t Cursor::word_at(uint32_t i) const { return ident_at(i) ? word_key(text(i)) : 0; }

bool Cursor::punct_in(uint32_t i, const char* set) const {
  if (i >= end || tok(i).kind != tt::Kind::Punct) return false;
  for (; *set != '\0'; ++set) {
    if (*set == tok(i).ch) return true;
  }
  return false;
}

uint32_t Cursor::lifetime_at(uint32_t i) const {
  if (punct_at(i, '\'') && ident_at(i + 1)) return 2;
  if (!invisible_at(i)) return 0;
  tt::Range r = unwrap_invisible(i);
  if (r.size() == 2 && tok(r.begin).kind == tt::Kind::Punct && tok(r.begin).ch == '\'' &&
      tok(r.begin + 1).kind == tt::Kind::Ident) {
    return next(i) - i;
  }
  return 0;
}

tt::Range Cursor::unwrap_invisible(uint32_t i) const {
  tt::Range r = ts_->contents(i);
  while (r.size() >= 2 && tok(r.begin).kind == tt::Kind::Open &&
         tok(r.begin).delim == tt::Delim::None && tok(r.begin).partner + 1 == r.end) {
    r = ts_->contents(r.begin);
  }
  return r;
}

tt::Span Cursor::end_span() const {
  if (end < ts_->size() && tok(end).kind == tt::Kind::Close) return tok(end).span;
  return tt::Span::call_site();
}

Error Cursor::error_at(uint32_t i, const char* expected) const {
  if (i < end) return Error(expected, tok(i).span);
  return Error(String(messages::kUnexpectedEnd) + expected, end_span());
}

Result<uint32_t> skip_angles(const Cursor& c, uint32_t i) {
  uint32_t depth = 0;
  while (i < c.end) {
    const tt::Token& t = c.tok(i);
    if (t.kind == tt::Kind::Open) {
      i = c.next(i);
      continue;
    }
    if (t.kind == tt::Kind::Punct) {
      if (t.ch == '<') {
        ++depth;
      } else if (c.rarrow_at(i)) {
        i += 2;
        continue;
      } else if (t.ch == '>' && depth > 0 && --depth == 0) {
        return i + 1;
      }
    }
    ++i;
  }
  return c.error_at(i, messages::kExpectedGt);
}

Result<uint32_t> type_end(const Cursor& c, uint32_t i, bool plus) {
  // Most types are one identifier (`u32`, `String`, `T`) before a `,`, `=`, `;`, `>` or the
  // end of the range. The full scan reaches the same end for them only after trying every
  // form an identifier can start (`dyn`, `fn`, macros, paths, generic arguments...); none
  // of those applies when a keyword-free name is followed by one of these puncts.
  if (c.ident_at(i)) {
    const uint32_t after = i + 1;
    const bool plain_end = after >= c.end || c.punct_in(after, ",=;>");
    const uint64_t w = c.word_at(i);
    if (plain_end && (!is_keyword_key(w) || is_path_keyword_key(w))) return after;
  }
  return ty_scan::scan(c, i, true, plus ? ty_scan::Plus::Bare : ty_scan::Plus::Stop);
}

Result<uint32_t> bound_end(const Cursor& c, uint32_t i) {
  if (!bound_start_at(c, i)) return c.error_at(i, messages::kExpectedTraitBound);
  return ty_scan::scan(c, i, false, ty_scan::Plus::Stop);
}

// A lifetime, a modifier, `(?Sized)`, `use<..>`, or a path.
bool bound_start_at(const Cursor& c, uint32_t i) {
  if (i >= c.end) return false;
  const tt::Token& t = c.tok(i);
  switch (t.kind) {
    case tt::Kind::Punct:
      return t.ch == '!' || t.ch == '?' || t.ch == '~' || c.lifetime_at(i) != 0 ||
             c.path_sep_at(i);
    case tt::Kind::Open:
      // `(?Sized)`, `[const]`, or an invisible group (a lifetime or a path).
      return t.delim == tt::Delim::Paren || t.delim == tt::Delim::None ||
             ty_scan::is_bracket_const(c, i);
    case tt::Kind::Ident: {
      const uint64_t w = c.word_at(i);
      return w == word_bits("async") || w == word_bits("const") || w == word_bits("for") ||
             w == word_bits("use") || c.segment_at(i);
    }
    default:
      return false;
  }
}

BoundKind bound_kind_at(const Cursor& c, uint32_t i) {
  if (c.lifetime_at(i) != 0) return BoundKind::Lifetime;
  if (c.word_at(i) == word_bits("use") && c.punct_at(i + 1, '<')) return BoundKind::Other;
  return BoundKind::Trait;
}

}  // namespace quillmark::syntax::parse
