// The where clause of the generated impl: `::core::fmt::Display` for every type parameter
// without a trait bound.
#include <gtest/gtest.h>

#include <string>

#include "expand.h"
#include "support/expansion.h"
#include "syntax/ast.h"

namespace quillmark::testing {
namespace {

struct Generated {
  std::string input;
  Source source;
  syntax::WhereClause clause;
  std::string text;
  std::string dump;
};

// Parses `struct S GENERICS WHERE {}` and prints the where clause generated for it.
Generated generated(const std::string& generics, const std::string& declared) {
  Generated g;
  g.input = "struct S" + generics + " " + declared + " {}";
  g.source = lex(g.input);
  Result<syntax::DeriveInput> input = syntax::parse_derive_input(g.source.tokens);
  if (!input.ok()) {
    ADD_FAILURE() << generics << " " << declared << ": " << input.error().debug_text();
    return g;
  }
  const syntax::WhereClause* where_clause =
      input->generics.where_clause ? &*input->generics.where_clause : nullptr;
  g.clause = generate_where_clause(*input, where_clause);
  tt::TokenStream printed;
  syntax::print_where_clause(g.clause, printed);
  g.text = tt::to_string(printed);
  g.dump = tt::dump(printed, g.source.names());
  return g;
}

TEST(WhereClause, WorkedExamples) {
  struct Case {
    const char* generics;
    const char* declared;
    const char* expected;
  };
  const Case cases[] = {
      {"<T>", "", "where T: ::core::fmt::Display"},
      {"<T: Debug, U>", "", "where U: ::core::fmt::Display"},
      {"<'a, T: 'a, const N: usize>", "", "where T: ::core::fmt::Display"},
      {"<T: ?Sized>", "", ""},
      {"<'a>", "", ""},
      {"", "", ""},
      {"<T, U>", "where T: Clone", "where T: Clone, U: ::core::fmt::Display"},
      {"<T, U>", "where T: Clone,", "where T: Clone, U: ::core::fmt::Display"},
      {"<T>", "where T: 'static", "where T: 'static + ::core::fmt::Display"},
      {"<T>", "where T: 'static +", "where T: 'static + ::core::fmt::Display"},
      {"<T>", "where T:", "where T: ::core::fmt::Display"},
      {"<'a, 'b, T>", "where T: 'a, T: 'b", "where T: 'a + ::core::fmt::Display, T: 'b"},
      {"<T>", "where Vec<T>: Debug", "where Vec<T>: Debug, T: ::core::fmt::Display"},
      {"<T>", "where T: Iterator, T::Item: Debug", "where T: Iterator, T::Item: Debug"},
      {"<T: Clone>", "where T: 'static", "where T: 'static"},
      {"<T, U>", "", "where T: ::core::fmt::Display, U: ::core::fmt::Display"},
      // Every trait bound counts, whatever its form.
      {"<T: for<'a> Fn(&'a u8)>", "", ""},
      {"<T: (Clone)>", "", ""},
      {"<T: ~const Tr, U: const Tr, V: [const] Tr, W: async Fn(), X: !Send>", "", ""},
      {"<T>", "where for<'a> T: Tr<'a>", "where for<'a> T: Tr<'a>"},
      {"<T>", "where T: use<T>", "where T: use<T> + ::core::fmt::Display"},
      // Predicates on anything but the bare parameter neither constrain nor receive.
      {"<T>", "where &'static T: Tr, ::T: Tr, T<>: Tr, (T): Tr, <T as Tr>::A: Tr",
       "where &'static T: Tr, ::T: Tr, T<>: Tr, (T): Tr, <T as Tr>::A: Tr, "
       "T: ::core::fmt::Display"},
      {"<T>", "where Self: Sized, u8: Tr", "where Self: Sized, u8: Tr, T: ::core::fmt::Display"},
      {"<T>", "where", "where T: ::core::fmt::Display"},
      {"<T: Copy>", "where", ""},
      {"<T>", "where 'static: 'static", "where 'static: 'static, T: ::core::fmt::Display"},
      {"<T>", "where ⟦T⟧: 'static", "where ⟦T⟧: 'static + ::core::fmt::Display"},
      {"<T, U>", "where U: Clone, T: 'a", "where U: Clone, T: 'a + ::core::fmt::Display"},
      // The commas of predicates that cfg turned off go with them.
      {"<T>", "where , T: Copy", "where T: Copy"},
      {"<T, U>", "where T: Copy, , U: Send", "where T: Copy, U: Send"},
      {"<T>", "where , ,", "where T: ::core::fmt::Display"},
      {"<T: Copy>", "where ,", ""},
      // A repeated name (which rustc rejects after the derive ran): the predicates count for
      // its first parameter, and each later one bounds the first predicate on the name.
      {"<T, T>", "", "where T: ::core::fmt::Display + ::core::fmt::Display"},
      {"<U, T, U>", "where U: Clone",
       "where U: Clone + ::core::fmt::Display, T: ::core::fmt::Display"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generated(c.generics, c.declared).text, canon(c.expected))
        << c.generics << " " << c.declared;
  }
}

TEST(WhereClause, DeclarationOrderIsDeterministic) {
  Generated a = generated("<'x, A, T, B: Tr, U, const N: u8, V>", "");
  EXPECT_EQ(a.text, canon("where A: ::core::fmt::Display, T: ::core::fmt::Display, "
                          "U: ::core::fmt::Display, V: ::core::fmt::Display"));
  EXPECT_EQ(a.dump, generated("<'x, A, T, B: Tr, U, const N: u8, V>", "").dump);
}

// Hundreds of parameters, whose names collide in the lookup table: every third is bounded by
// a predicate, every third gains its bound on a lifetime predicate, the rest on appended
// predicates, which follow the declared ones (written in reverse) in declaration order.
TEST(WhereClause, ManyParameters) {
  std::string generics = "<", declared = "where ", expected;
  std::string appended;
  for (int i = 299; i >= 0; --i) {
    const std::string p = "P" + std::to_string(i);
    if (i % 3 == 0) declared += p + ": Clone, ";
    if (i % 3 == 1) declared += p + ": 'static, ";
  }
  expected = declared;
  for (int i = 299; i >= 0; --i) {
    if (i % 3 == 1) {
      const std::string p = "P" + std::to_string(i);
      const size_t at = expected.find(p + ": 'static");
      expected.insert(at + p.size() + 9, " + ::core::fmt::Display");
    }
  }
  for (int i = 0; i < 300; ++i) {
    const std::string p = "P" + std::to_string(i);
    generics += p + (i < 299 ? ", " : ">");
    if (i % 3 == 2) expected += p + ": ::core::fmt::Display, ";
  }
  expected.resize(expected.size() - 2);  // the last `, `
  EXPECT_EQ(generated(generics, declared).text, canon(expected));
}

TEST(WhereClause, SpansOfCreatedTokens) {
  Golden golden;
  auto add = [&](const Generated& g) {
    golden.input(g.input);
    golden.section("text", g.text);
    golden.section("spans", g.dump);
  };
  // `struct S<T> {}`: T is at 1:10.
  Generated g = generated("<T>", "");
  add(g);
  EXPECT_EQ(g.dump,
            "Ident where @call\n"
            "Ident T @1:10\n"
            "Punct : alone @call\n"
            "Punct : joint @call\nPunct : alone @mixed\nIdent core @call\n"
            "Punct : joint @call\nPunct : alone @mixed\nIdent fmt @call\n"
            "Punct : joint @call\nPunct : alone @mixed\nIdent Display @call\n");
  // A declared clause keeps its own `where`; the `,` and `+` added are call-site.
  g = generated("<T, U>", "where T: 'a");
  add(g);
  EXPECT_EQ(g.dump.substr(0, g.dump.find('\n')), "Ident where @1:16");
  EXPECT_NE(g.dump.find("Punct + alone @call"), std::string::npos) << g.dump;
  EXPECT_NE(g.dump.find("Punct , alone @call\nIdent U @1:13"), std::string::npos) << g.dump;
  golden.check();
}

TEST(WhereClause, DeclaredClauseIsNotChanged) {
  Source source = lex("struct S<T> where T: 'a, {}");
  Result<syntax::DeriveInput> input = syntax::parse_derive_input(source.tokens);
  ASSERT_TRUE(input.ok());
  const syntax::WhereClause& declared = *input->generics.where_clause;
  syntax::WhereClause result = generate_where_clause(*input, &declared);
  tt::TokenStream before, after;
  syntax::print_where_clause(declared, before);
  syntax::print_where_clause(result, after);
  EXPECT_EQ(tt::to_string(before), canon("where T: 'a,"));
  EXPECT_EQ(tt::to_string(after), canon("where T: 'a + ::core::fmt::Display,"));
}

}  // namespace
}  // namespace quillmark::testing
