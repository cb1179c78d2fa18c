// Runs: stretches of the expansion that the core always writes alike and on the call site,
// kept as Rust source. The host takes such a text in one call (proc_macro's
// TokenStream::from_str, which puts every token on the call site), and that costs the compiler
// less than being handed the same tokens tree by tree once a run has six or so. The core keeps
// the tokens as well, lexed from the text when the core is compiled, so whatever reads a
// stream sees ordinary tokens; push_run marks where a run starts and the record writer turns
// the marked stretch back into one record naming the run.
//
// A text may hold only what rustc's lexer reads without error and into exactly these tokens,
// which is checked as it is lexed here (a text that breaks a rule does not compile):
// identifiers of ASCII letters, digits and `_` that do not start with a digit and are not
// followed straight by `#` (a reserved prefix); punctuation, of which only the first
// character of `::`, `->` and `=>` stands straight before another one (and is then joint, as
// the quote builder spaces them: rustc joins a punct to the punct right after it); balanced
// delimiters; single spaces. No quotes, so no literals or lifetimes, and no comments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/str.h"
#include "tt/token.h"

namespace quillmark::tt {

// The texts, in the order of Run (tt/token.h).
struct RunText {
  Run run;
  Str text;
};
inline constexpr RunText kRunTexts[] = {
    {Run::kAllowLints,
     "#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)] const _: () ="},
    {Run::kImplDisplayFor, "impl ::core::fmt::Display for"},
    {Run::kDisplayFor, "::core::fmt::Display for"},
    {Run::kFormatterType, ": &mut ::core::fmt::Formatter"},
    {Run::kReturnsResult, "-> ::core::fmt::Result"},
    {Run::kLetWildcard, "#[allow(unused_variables)] let _"},
    {Run::kLetSelf, "#[allow(unused_variables)] let Self"},
    {Run::kMatchSelf, "#[allow(unused_variables)] match self"},
    {Run::kIsSelf, "= self;"},
    {Run::kWrite, "::core::write!"},
    {Run::kTry, "? ;"},
    {Run::kUnreachable, "::core::unreachable!"},
};
inline constexpr size_t kRunCount = sizeof kRunTexts / sizeof kRunTexts[0];
static_assert(static_cast<size_t>(Run::kLast) + 1 == kRunCount, "a text for every run");
constexpr bool runs_in_order() {
  for (size_t r = 0; r < kRunCount; ++r) {
    if (static_cast<size_t>(kRunTexts[r].run) != r) return false;
  }
  return true;
}
static_assert(runs_in_order(), "kRunTexts in the order of Run");

inline constexpr size_t kMaxRunTokens = 24;

// A run's tokens as records on the call site, placed as if the run's text were the arena and
// the run the stream: an identifier's text offset is into the text, a delimiter's partner an
// index in the run.
struct LexedRun {
  Token tokens[kMaxRunTokens] = {};
  uint8_t count = 0;
};

namespace run_lexer {

// Not constexpr: reaching it while a run is lexed at compile time is a compile error, which
// names the rule the text breaks.
inline void text_breaks_a_rule(const char*) {}

constexpr bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool is_ident_continue(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
constexpr bool is_punct(char c) { return Str("=<>!~+-*/%^&|@.,;:#$?").find(c) != Str::npos; }
constexpr bool joins(char first, char second) {
  return (first == ':' && second == ':') || (first == '-' && second == '>') ||
         (first == '=' && second == '>');
}
constexpr int open_delim(char c) { return c == '(' ? 0 : c == '{' ? 1 : c == '[' ? 2 : -1; }
constexpr int close_delim(char c) { return c == ')' ? 0 : c == '}' ? 1 : c == ']' ? 2 : -1; }

constexpr void add(LexedRun& run, Kind kind, Delim delim, Spacing spacing, char ch,
                   size_t text_begin = 0, size_t text_len = 0, uint32_t partner = kNone) {
  if (run.count == kMaxRunTokens) text_breaks_a_rule("more tokens than kMaxRunTokens");
  run.tokens[run.count++] = Token{kind,
                                  delim,
                                  spacing,
                                  ch,
                                  static_cast<uint32_t>(text_begin),
                                  static_cast<uint32_t>(text_len),
                                  Span::call_site(),
                                  kNoSource,
                                  partner,
                                  false};
}

}  // namespace run_lexer

constexpr LexedRun lex_run(Str text) {
  using namespace run_lexer;
  LexedRun run;
  int open[8] = {};  // the index of each open delimiter
  int depth = 0;
  if (text.size() > 255) text_breaks_a_rule("longer than 255 bytes");
  if (text.substr(0, 2) == Str("#!")) text_breaks_a_rule("a shebang");
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : ' ';
    if (c == ' ') {
      ++i;
    } else if (is_ident_start(c)) {
      const size_t begin = i;
      while (i < text.size() && is_ident_continue(text[i])) ++i;
      if (i < text.size() && text[i] == '#') text_breaks_a_rule("a prefix before #");
      add(run, Kind::Ident, Delim::None, Spacing::Alone, 0, begin, i - begin);
    } else if (is_punct(c)) {
      Spacing spacing = Spacing::Alone;
      if (is_punct(next)) {
        const bool pair_ends = i + 2 >= text.size() || !is_punct(text[i + 2]);
        if (!joins(c, next) || !pair_ends) text_breaks_a_rule("punctuation glued as no pair");
        spacing = Spacing::Joint;
      }
      add(run, Kind::Punct, Delim::None, spacing, c);
      // The second of a pair is read as its own token next, alone.
      ++i;
      if (spacing == Spacing::Joint) {
        add(run, Kind::Punct, Delim::None, Spacing::Alone, next);
        ++i;
      }
    } else if (open_delim(c) >= 0) {
      if (depth == 8) text_breaks_a_rule("nested deeper than 8");
      open[depth++] = run.count;
      add(run, Kind::Open, static_cast<Delim>(open_delim(c)), Spacing::Alone, 0);
      ++i;
    } else if (close_delim(c) >= 0) {
      if (depth == 0 || static_cast<int>(run.tokens[open[depth - 1]].delim) != close_delim(c)) {
        text_breaks_a_rule("unbalanced");
      }
      const uint32_t partner = static_cast<uint32_t>(open[--depth]);
      run.tokens[partner].partner = run.count;
      add(run, Kind::Close, static_cast<Delim>(close_delim(c)), Spacing::Alone, 0, 0, 0, partner);
      ++i;
    } else {
      text_breaks_a_rule("a character outside identifiers, punctuation and delimiters");
      ++i;
    }
  }
  if (depth != 0) text_breaks_a_rule("unbalanced");
  if (run.count == 0) text_breaks_a_rule("empty");
  return run;
}

struct LexedRuns {
  LexedRun runs[kRunCount];
  constexpr LexedRuns() {
    for (size_t r = 0; r < kRunCount; ++r) runs[r] = lex_run(kRunTexts[r].text);
  }
};
inline constexpr LexedRuns kLexedRuns;

}  // namespace quillmark::tt
