// Expansion errors: the debug text quoted in panic messages, the compile_error! tokens, and
// the span range of an error on a node.
#include "syntax/error.h"

#include <gtest/gtest.h>

#include "support/fixture.h"
#include "tt/literal.h"
#include "tt/print.h"

namespace quillmark::syntax {
namespace {

using tt::Span;

TEST(Error, DebugText) {
  EXPECT_EQ(Error("expected string literal", Span::call_site()).debug_text(),
            R"(Error("expected string literal"))");
  EXPECT_EQ(Error(R"(a "b" \c é)", Span::call_site()).debug_text(), R"(Error("a \"b\" \\c é"))");

  Error several("a", Span::input(1));
  several.combine(Error("b \"q\"", Span::input(2), Span::input(3)));
  several.combine(Error("c", Span::mixed_site()));
  EXPECT_EQ(several.debug_text(), R"(Error(["a", "b \"q\"", "c"]))");
  ASSERT_EQ(several.messages().size(), 3u);
  EXPECT_EQ(several.messages()[1].start, Span::input(2));
  EXPECT_EQ(several.messages()[1].end, Span::input(3));
}

TEST(Error, CompileErrorTokensSpacingAndSpans) {
  const Error error("Unions are not supported", Span::input(3), Span::input(7));
  const tt::TokenStream ts = error.to_compile_error();
  EXPECT_EQ(tt::to_string(ts), R"(:: core :: compile_error ! { "Unions are not supported" })");
  // The path and the `!` on the start of the range, the group and its literal on the end;
  // every token resolving at the call site (`@call`), so `::core` names the core crate in
  // every edition and rustc joins both ends into one range.
  EXPECT_EQ(tt::dump(ts, tt::SpanNames{}),
            "Punct : joint @#3@call\n"
            "Punct : alone @#3@call\n"
            "Ident core @#3@call\n"
            "Punct : joint @#3@call\n"
            "Punct : alone @#3@call\n"
            "Ident compile_error @#3@call\n"
            "Punct ! alone @#3@call\n"
            "Open { @#7@call\n"
            "Literal \"Unions are not supported\" @#7@call\n"
            "Close }\n");
  EXPECT_EQ(ts[9].span, Span::input(7).resolved_at(Span::call_site()));
}

TEST(Error, SeveralMessagesFollowOneAnother) {
  Error error("first", Span::input(1));
  error.combine(Error("second", Span::mixed_site(), Span::call_site()));
  const tt::TokenStream ts = error.to_compile_error();
  EXPECT_EQ(tt::to_string(ts),
            R"(:: core :: compile_error ! { "first" } :: core :: compile_error ! { "second" })");
  ASSERT_EQ(ts.size(), 20u);
  EXPECT_EQ(ts[10].span, Span::mixed_site().resolved_at(Span::call_site()));
  EXPECT_EQ(ts[17].span, Span::call_site());
  EXPECT_TRUE(Error().to_compile_error().empty());
}

TEST(Error, MessageTextNeverEscapesItsLiteral) {
  const Str text = "a\"); panic!(\"\\ {}\n";
  const tt::TokenStream ts = Error(text, Span::call_site()).to_compile_error();
  ASSERT_EQ(ts.size(), 10u);
  ASSERT_EQ(ts[8].kind, tt::Kind::Literal);
  EXPECT_TRUE(ts[8].string_value);
  EXPECT_EQ(ts.text(8), text);
}

TEST(Error, SpannedRunsFromTheFirstTreeToTheLast) {
  struct Case {
    const char* node;
    const char* error;
  };
  const Case cases[] = {
      {"#[a] pub struct S { x: u8 }", "m @1:1..1:19"},  // ends on the brace group
      {"struct S(u8);", "m @1:1..1:13"},
      {"S", "m @1:1"},
      {"(a b)", "m @1:1"},           // one group: its own span at both ends
      {"⟦a⟧ x ⟦b⟧", "m @1:1..1:7"},  // invisible groups count as trees
      {"", "m @call"},
  };
  for (const Case& c : cases) {
    testing::Source src = testing::lex(c.node);
    // The whole stream as the node: its first tree, and the start of its last.
    const tt::TokenStream& ts = src.tokens;
    uint32_t last = tt::kNone;
    for (uint32_t i = 0; i < ts.size(); i = ts.tree_end(i)) last = i;
    const uint32_t first = ts.empty() ? tt::kNone : 0;
    EXPECT_EQ(testing::errors(Error::spanned("m", ts, first, last), src), c.error) << c.node;
  }
}

}  // namespace
}  // namespace quillmark::syntax
