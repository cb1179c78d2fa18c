// Runs: stretches of the expansion that the core always writes alike and on the call site,
// kept as Rust source. rustc takes such a text in one call (proc_macro's
// TokenStream::from_str, which puts every token on the call site there), and that costs it
// less than being handed the same tokens tree by tree once a run has six or so; other hosts
// get the run's records as trees (src/bridge.rs). The core keeps
// the tokens as well, lexed from the text when the core is compiled, so whatever reads a
// stream sees ordinary tokens; push_run marks where a run starts and the record writer turns
// the marked stretch back into one record naming the run.
//
// A text may hold only what rustc's lexer reads without error and into exactly these tokens,
// which is checked as it is lexed (quote/runs.cc):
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

namespace quillmark::quote {

// The texts, in the order of tt::Run (tt/token.h).
struct RunText {
  tt::Run run;
  Str text;
};
inline constexpr RunText kRunTexts[] = {
    {tt::Run::kAllowLints,
     "#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)] const _: () ="},
    {tt::Run::kImplDisplayFor, "impl ::core::fmt::Display for"},
    {tt::Run::kDisplayFor, "::core::fmt::Display for"},
    {tt::Run::kFormatterType, ": &mut ::core::fmt::Formatter"},
    {tt::Run::kReturnsResult, "-> ::core::fmt::Result"},
    {tt::Run::kLetWildcard, "#[allow(unused_variables)] let _"},
    {tt::Run::kLetSelf, "#[allow(unused_variables)] let Self"},
    {tt::Run::kMatchSelf, "#[allow(unused_variables)] match self"},
    {tt::Run::kIsSelf, "= self;"},
    {tt::Run::kWrite, "::core::write!"},
    {tt::Run::kTry, "? ;"},
    {tt::Run::kUnreachable, "::core::unreachable!"},
};
inline constexpr size_t kRunCount = sizeof kRunTexts / sizeof kRunTexts[0];
static_assert(static_cast<size_t>(tt::Run::kLast) + 1 == kRunCount, "a text for every run");
constexpr bool runs_in_order() {
  for (size_t r = 0; r < kRunCount; ++r) {
    if (static_cast<size_t>(kRunTexts[r].run) != r) return false;
  }
  return true;
}
static_assert(runs_in_order(), "kRunTexts in the order of Run");

// The tokens of all the runs together, which the lexer checks: a run added or changed fails
// the compile until this is their number.
inline constexpr size_t kRunTokens = 107;

// The runs' tokens as records on the call site, each run's placed as if its text were the
// arena and the run the stream: an identifier's text offset is into the text, a delimiter's
// partner an index in the run.
struct LexedRuns {
  constexpr LexedRuns();

  tt::Token tokens[kRunTokens];   // run after run, in the order of Run
  uint8_t first[kRunCount] = {};  // where each run's tokens start
  uint8_t count[kRunCount] = {};  // and how many it has
};

// Every run, lexed as quote/runs.cc compiles, where a text that breaks a rule fails the compile.
extern const LexedRuns kLexedRuns;

}  // namespace quillmark::quote
