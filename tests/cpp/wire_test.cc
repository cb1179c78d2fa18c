// The C entry point as the Rust side calls it: lexed source flattened into input records the
// way the bridge does it, the output records checked for what the bridge relies on, and
// malformed input rejected with a panic report instead of a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ffi/abi.h"
#include "ffi/records.h"
#include "messages.h"
#include "support/fixture.h"

namespace quillmark::testing {
namespace {

// Owns one qm_result, so that a failed assertion still frees it. `out` is the result as the
// host reads it, its runs lexed into their tokens; `raw` is what qm_derive returned.
struct Call {
  Records in;
  qm_result raw;
  Expanded seen;
  const qm_result& out = seen.result;

  explicit Call(Records records)
      : in(std::move(records)),
        raw(qm_derive(in.tokens.data(), in.tokens.size(), in.text.data(), in.text.size())),
        seen(raw) {}
  Call(const Call&) = delete;
  ~Call() { qm_result_free(&raw); }

  std::string message() const { return std::string(out.message, out.message_len); }
  std::string out_text(const qm_out_token& t) const {
    return std::string(out.text + t.text_offset, t.text_len);
  }
};

bool valid_span(uint32_t handle, size_t inputs) {
  return handle < inputs || handle == QM_SPAN_CALL_SITE || handle == QM_SPAN_MIXED_SITE;
}

// Everything the bridge checks before it builds tokens: known kinds and delimiters, balanced
// groups, text inside the arena, span handles and sources that name input records of the
// same kind. Returns the first problem, or "" when the output is well formed.
std::string output_problem(const Call& c) {
  const qm_result& r = c.out;
  const size_t inputs = c.in.tokens.size();
  if (r.token_count > 0 && r.tokens == nullptr) return "null tokens";
  std::vector<size_t> open;
  for (size_t i = 0; i < r.token_count; ++i) {
    const qm_out_token& t = r.tokens[i];
    const std::string at = "record " + std::to_string(i) + ": ";
    if (t.kind > QM_CLOSE) return at + "unknown kind";
    const uint8_t allowed = t.kind == QM_OPEN ? QM_FLAG_VERBATIM
                            : t.kind == QM_LITERAL && t.source == QM_NO_SOURCE
                                ? QM_FLAG_STRING_VALUE
                                : 0;
    if ((t.flags & ~allowed) != 0) return at + "bad flags";
    if (t.kind == QM_LITERAL && t.source == QM_NO_SOURCE && t.flags != QM_FLAG_STRING_VALUE) {
      return at + "generated literal without its value";
    }
    if (t.kind == QM_CLOSE) {
      if (open.empty()) return at + "CLOSE without OPEN";
      if (r.tokens[open.back()].aux != t.aux) return at + "CLOSE does not match its OPEN";
      open.pop_back();
      continue;
    }
    if (!valid_span(t.span_loc, inputs)) return at + "bad span_loc";
    if (t.span_ctx != QM_SPAN_SAME && !valid_span(t.span_ctx, inputs)) return at + "bad span_ctx";
    switch (t.kind) {
      case QM_IDENT:
      case QM_LITERAL:
        if (uint64_t{t.text_offset} + t.text_len > r.text_len) return at + "text out of bounds";
        // A string value may be empty; identifiers and copied literals never are.
        if (t.text_len == 0 && (t.flags & QM_FLAG_STRING_VALUE) == 0) return at + "empty text";
        break;
      case QM_PUNCT:
        if (t.aux > QM_JOINT || t.ch == 0 || std::strchr(QM_PUNCT_CHARS, t.ch) == nullptr) {
          return at + "bad punct";
        }
        break;
      case QM_OPEN:
        if (t.aux > QM_NONE) return at + "bad delimiter";
        open.push_back(i);
        break;
    }
    if (t.source != QM_NO_SOURCE) {
      if (t.source >= inputs) return at + "source out of range";
      const qm_in_token& s = c.in.tokens[t.source];
      if (s.kind != t.kind) return at + "source of another kind";
      // A copied literal's text is informational: a message that goes to rustc as written
      // carries its string value (here without escapes) beside its source.
      const std::string_view in_text = c.in.text_of(s);
      const size_t quote = in_text.find('"');
      const bool value_of_source =
          t.kind == QM_LITERAL && quote != std::string_view::npos &&
          in_text.substr(quote + 1, in_text.rfind('"') - quote - 1) == c.out_text(t);
      if ((t.kind == QM_IDENT || t.kind == QM_LITERAL) && !value_of_source &&
          c.out_text(t) != in_text) {
        return at + "copied text differs: " + c.out_text(t);
      }
    }
  }
  if (!open.empty()) return "record " + std::to_string(open.back()) + ": OPEN never closed";
  return "";
}

// For each output Open, whether its group is an unchanged copy of the input group it names:
// same length, and every record inside copies the input record at the same distance with
// that record's own span. One pass: `run[i]` counts the records up to i that copy input
// records at one fixed offset (`offset[i]` = source - i), so nesting 10,000 deep stays linear.
std::vector<bool> unchanged_copies(const Call& c) {
  const qm_result& r = c.out;
  const std::vector<qm_in_token>& in = c.in.tokens;
  std::vector<size_t> run(r.token_count, 0);
  std::vector<int64_t> offset(r.token_count, 0);
  std::vector<size_t> partner(in.size(), 0);
  std::vector<size_t> stack;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i].kind == QM_OPEN) stack.push_back(i);
    if (in[i].kind == QM_CLOSE) {
      partner[stack.back()] = i;
      stack.pop_back();
    }
  }
  auto copies_at = [&](size_t i, int64_t d) {
    const qm_out_token& t = r.tokens[i];
    const int64_t j = static_cast<int64_t>(i) + d;
    if (j < 0 || j >= static_cast<int64_t>(in.size())) return false;
    const qm_in_token& s = in[j];
    if (s.kind != t.kind) return false;
    if (t.kind == QM_CLOSE) return s.aux == t.aux;
    if (t.source != static_cast<uint64_t>(j) || t.span_loc != t.source ||
        t.span_ctx != QM_SPAN_SAME) {
      return false;
    }
    return t.kind == QM_IDENT || t.kind == QM_LITERAL || (s.aux == t.aux && s.ch == t.ch);
  };
  std::vector<bool> unchanged(r.token_count, false);
  for (size_t i = 0; i < r.token_count; ++i) {
    const qm_out_token& t = r.tokens[i];
    if (i > 0 && run[i - 1] > 0 && copies_at(i, offset[i - 1])) {
      run[i] = run[i - 1] + 1;
      offset[i] = offset[i - 1];
    } else if (t.kind != QM_CLOSE && t.source != QM_NO_SOURCE &&
               copies_at(i, static_cast<int64_t>(t.source) - static_cast<int64_t>(i))) {
      run[i] = 1;
      offset[i] = static_cast<int64_t>(t.source) - static_cast<int64_t>(i);
    }
  }
  std::vector<size_t> open;
  for (size_t i = 0; i < r.token_count; ++i) {
    const qm_out_token& t = r.tokens[i];
    if (t.kind == QM_OPEN) open.push_back(i);
    if (t.kind != QM_CLOSE || open.empty()) continue;
    const size_t o = open.back();
    open.pop_back();
    const qm_out_token& start = r.tokens[o];
    if (start.source == QM_NO_SOURCE || start.source >= in.size() || run[o] == 0) continue;
    const bool same_length = partner[start.source] - start.source == i - o;
    // The records from the Open to the one before this Close form one run of copies.
    unchanged[o] = same_length && run[i - 1] >= i - o &&
                   offset[i - 1] == static_cast<int64_t>(start.source) - static_cast<int64_t>(o);
  }
  return unchanged;
}

Call derive_source(std::string_view src) {
  Source lexed = lex(src);
  return Call(records_of(lexed.tokens));
}

std::string deep_where(int depth) {
  return "/// m\nstruct Deep<T>(T) where " + std::string(depth, '(') + "T" +
         std::string(depth, ')') + ": Copy;";
}

TEST(Wire, OutputRecordsAreWellFormedAndVerbatimExactlyOnUnchangedCopies) {
  const std::string cases[] = {
      "/// m\nstruct S<T>(T) where (T): Copy, [T; 2]: Clone;",
      "/// {0} and {1:?}\nstruct P(u8, String);",
      "enum E<'a, T: Clone> where T: \u27E6Copy\u27E7, [(T, u8); 1]: Sized "
      "{ /// A {0}\nA(&'a T), /// B {x}\nB { x: u8 } }",
      "#[quillmark(\"Over {r#type}\")] struct R { r#type: u8 }",
      "/// m\nstruct G<'a, T: 'a = u8, const N: usize = { 3 }>(&'a [T; N]) where for<'b> "
      "fn(&'b T): Copy;",
      "struct Broken(u8 u8);",
      "/// m\nunion U { a: u8 }",
      "",
      deep_where(10000),
  };
  for (const std::string& src : cases) {
    SCOPED_TRACE(src.substr(0, 120));
    Call c = derive_source(src);
    ASSERT_EQ(c.out.status, QM_STATUS_OK) << c.message();
    EXPECT_GT(c.out.token_count, 0u);
    EXPECT_EQ(output_problem(c), "");
    std::vector<bool> unchanged = unchanged_copies(c);
    for (size_t i = 0; i < c.out.token_count; ++i) {
      const qm_out_token& t = c.out.tokens[i];
      if (t.kind != QM_OPEN) continue;
      EXPECT_EQ((t.flags & QM_FLAG_VERBATIM) != 0, unchanged[i]) << "output record " << i;
    }
  }
}

// A generated literal leaves as its value: quotes, backslashes, escapes and non-ASCII text
// exactly as the message reads.
TEST(Wire, GeneratedLiteralsCarryTheirStringValue) {
  const struct {
    std::string src, value;
  } cases[] = {
      {"/// say \"hi\" \\n \u00e9\nstruct S;", "say \"hi\" \\n \u00e9"},
      {"#[quillmark(\"tab\\t{x}\")] struct T { x: u8 }", "tab\t{}"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.src);
    Call c = derive_source(k.src);
    ASSERT_EQ(c.out.status, QM_STATUS_OK) << c.message();
    EXPECT_EQ(output_problem(c), "");
    std::vector<std::string> values;
    for (size_t i = 0; i < c.out.token_count; ++i) {
      const qm_out_token& t = c.out.tokens[i];
      if (t.kind == QM_LITERAL && (t.flags & QM_FLAG_STRING_VALUE) != 0) {
        values.push_back(c.out_text(t));
      }
    }
    EXPECT_EQ(values, std::vector<std::string>{k.value});
  }
}

// The where clause's groups are copied into the impl and flagged; the groups the derive makes
// (the impl body, the fmt signature, the wrapper) are not.
TEST(Wire, VerbatimNamesTheCopiedWhereClauseGroups) {
  Source lexed = lex("/// m\nstruct S<T>(T) where (T): Copy, [T; 2]: Clone, T: Fn(u8);");
  Call c(records_of(lexed.tokens));
  ASSERT_EQ(c.out.status, QM_STATUS_OK);
  std::multiset<std::string> verbatim;
  for (size_t i = 0; i < c.out.token_count; ++i) {
    const qm_out_token& t = c.out.tokens[i];
    if (t.kind != QM_OPEN || (t.flags & QM_FLAG_VERBATIM) == 0) continue;
    ASSERT_LT(t.source, lexed.tokens.size());
    verbatim.insert(
        tt::to_string(lexed.tokens, tt::Range{t.source, lexed.tokens.tree_end(t.source)}));
  }
  EXPECT_EQ(verbatim, (std::multiset<std::string>{"(T)", "[T ; 2]", "(u8)"}));
}

// The raw records, one word each: a run by its text, a group's delimiter, a leaf's text or
// character.
std::string raw_words(const Call& c) {
  size_t run_count = 0;
  const qm_run* runs = qm_runs(&run_count);
  std::string out;
  for (size_t i = 0; i < c.raw.token_count; ++i) {
    const qm_out_token& t = c.raw.tokens[i];
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case QM_RUN:
        out += t.text_offset < run_count
                   ? "<" + std::string(runs[t.text_offset].text, runs[t.text_offset].text_len) + ">"
                   : "<bad run>";
        break;
      case QM_PUNCT:
        out += static_cast<char>(t.ch);
        break;
      case QM_OPEN:
        out += "({[?"[t.aux];  // QM_NONE never occurs here
        break;
      case QM_CLOSE:
        out += ")}]?"[t.aux];
        break;
      default:
        out += std::string(c.raw.text + t.text_offset, t.text_len);
    }
  }
  return out;
}

// The stretches the core always writes alike leave as runs, whole and only where nothing of
// the input or another span lies between: here around the copied name and generics, the
// mixed-site formatter, and the variants' patterns.
TEST(Wire, FixedStretchesLeaveAsRuns) {
  const struct {
    const char* src;
    const char* words;
  } cases[] = {
      {"/// m\nstruct S;",
       "<#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)] const _: () => "
       "{ <impl ::core::fmt::Display for> S { fn fmt ( & self , formatter <: &mut "
       "::core::fmt::Formatter> ) <-> ::core::fmt::Result> { <#[allow(unused_variables)] let _> "
       "<= self;> <::core::write!> ( formatter , m ) } } } ;"},
      {"/// {0}\nstruct P<T>(T);",
       "<#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)] const _: () => "
       "{ impl < T > <::core::fmt::Display for> P < T > where T : : : core : : fmt : : Display { "
       "fn fmt ( & self , formatter <: &mut ::core::fmt::Formatter> ) <-> ::core::fmt::Result> { "
       "<#[allow(unused_variables)] let Self> ( _0 ) <= self;> <::core::write!> ( formatter , {} "
       ", _0 ) } } } ;"},
      {"/// E\n#[prefix_enum_doc_attributes] enum E { /// a\nA, /// b {x}\nB { x: u8 } }",
       "<#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)] const _: () => "
       "{ <impl ::core::fmt::Display for> E { fn fmt ( & self , formatter <: &mut "
       "::core::fmt::Formatter> ) <-> ::core::fmt::Result> { <#[allow(unused_variables)] match "
       "self> { Self : : A = > { <::core::write!> ( formatter , E ) <? ;> <::core::write!> ( "
       "formatter , :  ) <? ;> <::core::write!> ( formatter , a ) } , Self : : B { x } = > { "
       "<::core::write!> ( formatter , E ) <? ;> <::core::write!> ( formatter , :  ) <? ;> "
       "<::core::write!> ( formatter , b {} , x ) } , } } } } ;"},
      {"/// never\nenum Never {}",
       "<#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)] const _: () => "
       "{ <impl ::core::fmt::Display for> Never { fn fmt ( & self , formatter <: &mut "
       "::core::fmt::Formatter> ) <-> ::core::fmt::Result> { <::core::unreachable!> ( empty enums "
       "cannot be instantiated and thus cannot be printed ) } } } ;"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.src);
    Call c = derive_source(k.src);
    ASSERT_EQ(c.out.status, QM_STATUS_OK) << c.message();
    EXPECT_EQ(output_problem(c), "");
    EXPECT_EQ(raw_words(c), k.words);
  }
}

TEST(Wire, DerivePanicIsReportedWithItsExactMessage) {
  struct Case {
    const char* src;
    std::string message;
  };
  const Case cases[] = {
      {"/// a\n/// b\nstruct S;", messages::kMultiLineDocs},
      {"#[quillmark(1)] struct S;",
       std::string(messages::kOverrideNotString) + ": Error(\"expected string literal\")"},
  };
  for (const Case& k : cases) {
    Call c = derive_source(k.src);
    EXPECT_EQ(c.out.status, QM_STATUS_PANIC) << k.src;
    EXPECT_EQ(c.message(), k.message);
    EXPECT_EQ(c.out.token_count, 0u);
  }
}

// Records that the Rust side never sends, but which must still not crash the core.
TEST(Wire, MalformedInputIsAPanicNamingTheProblem) {
  const qm_in_token ident{QM_IDENT, 0, 0, 0, 0, 1};
  const qm_in_token open_paren{QM_OPEN, QM_PAREN, 0, 0, 0, 0};
  const qm_in_token close_paren{QM_CLOSE, QM_PAREN, 0, 0, 0, 0};
  const qm_in_token close_bracket{QM_CLOSE, QM_BRACKET, 0, 0, 0, 0};
  struct Case {
    std::vector<qm_in_token> tokens;
    const char* message;
  };
  const Case cases[] = {
      {{ident, close_paren}, "input record 1: CLOSE without OPEN"},
      {{open_paren, ident}, "input record 0: OPEN never closed"},
      {{open_paren, open_paren, close_paren}, "input record 0: OPEN never closed"},
      {{open_paren, close_bracket}, "input record 1: CLOSE does not match its OPEN"},
      {{ident, {9, 0, 0, 0, 0, 0}}, "input record 1: unknown kind 9"},
      {{{QM_OPEN, 4, 0, 0, 0, 0}}, "input record 0: invalid delimiter"},
      {{{QM_PUNCT, QM_ALONE, 'a', 0, 0, 0}}, "input record 0: invalid punctuation"},
      {{{QM_PUNCT, 2, ',', 0, 0, 0}}, "input record 0: invalid punctuation"},
      {{ident, {QM_IDENT, 0, 0, 0, 1, 1}}, "input record 1: text out of bounds"},
      {{{QM_LITERAL, 0, 0, 0, 0xFFFFFFFFu, 2}}, "input record 0: text out of bounds"},
  };
  const std::string text = "x";
  for (const Case& k : cases) {
    qm_result r = qm_derive(k.tokens.data(), k.tokens.size(), text.data(), text.size());
    EXPECT_EQ(r.status, QM_STATUS_PANIC);
    EXPECT_EQ(std::string(r.message, r.message_len),
              std::string("quillmark: internal error: ") + k.message);
    EXPECT_EQ(r.token_count, 0u);
    qm_result_free(&r);
  }
  qm_result r = qm_derive(nullptr, 3, nullptr, 0);
  EXPECT_EQ(r.status, QM_STATUS_PANIC);
  EXPECT_EQ(std::string(r.message, r.message_len), "quillmark: internal error: null input pointer");
  qm_result_free(&r);
}

TEST(Wire, ResultFreeAcceptsZeroedAndFreedResults) {
  qm_result zeroed;
  std::memset(&zeroed, 0, sizeof zeroed);
  qm_result_free(&zeroed);
  qm_result_free(nullptr);

  Call c = derive_source("/// m\nstruct S;");
  qm_result_free(&c.raw);
  EXPECT_EQ(c.raw.tokens, nullptr);
  EXPECT_EQ(c.raw.owner, nullptr);
  qm_result_free(&c.raw);  // and once more by ~Call
}

}  // namespace
}  // namespace quillmark::testing
