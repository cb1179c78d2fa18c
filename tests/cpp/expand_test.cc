// The driver, the struct and enum implementations and the output wrapper, checked on the
// exact tokens the core returns.
#include <gtest/gtest.h>

#include <string>

#include "support/expansion.h"

namespace quillmark::testing {
namespace {

constexpr const char* kWrapper =
    "#[allow(non_upper_case_globals, unused_attributes, unused_qualifications)] const _: () = ";
constexpr const char* kMultiLineDocs =
    "Multi-line comments are disabled by default by quillmark. Please consider using block doc "
    "comments (/** */) or adding the #[ignore_extra_doc_attributes] attribute to your type "
    "next to the derive.";
constexpr const char* kFmtHead =
    "fn fmt(&self, formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result";

// The expansion of a definition that must not panic.
Expansion expansion_of(std::string_view src) {
  Expansion e = expand(src);
  EXPECT_FALSE(e.panicked) << src << ": " << e.panic;
  return e;
}

std::string impl_of(std::string_view src) { return impl_text(expansion_of(src)); }

TEST(Struct, UnitStructFullOutput) {
  Expansion e = expand("/// Connection lost\nstruct Ping;");
  EXPECT_EQ(e.text(),
            canon(std::string(kWrapper) + "{ impl ::core::fmt::Display for Ping { " + kFmtHead +
                  " { #[allow(unused_variables)] let _ = self; "
                  "::core::write!(formatter, \"Connection lost\") } } };"));
}

TEST(Struct, OverviewExample) {
  EXPECT_EQ(impl_of("/// Failed to open {path}: {source:?}\n"
                    "pub struct OpenError { path: String, source: std::io::Error }"),
            canon(std::string("impl ::core::fmt::Display for OpenError { ") + kFmtHead +
                  " { #[allow(unused_variables)] let Self { path, source } = self; "
                  "::core::write!(formatter, \"Failed to open {}: {:?}\", path, source) } }"));
}

// Each struct shape binds its fields by the pattern it is built with: `let Self { a, b }`,
// `let Self(_0, _1)`, `let Self {}`, `let Self()`, and `let _` for a unit struct.
TEST(Struct, BindingPatterns) {
  const char* const sources[] = {
      "/// m\nstruct S { code: u8, reason: String }",
      "/// m\nstruct S {}",
      "/// m\nstruct S();",
      "/// m\nstruct S(u8, pub u16,);",
      "/// m\nstruct S(u8, u8, u8, u8, u8, u8, u8, u8, u8, u8, u8);",
      "/// m\nstruct S;",
      "/// m\nstruct S { #[a] pub(crate) r#type: u8, b: Vec<Vec<u8>> }",
  };
  Golden golden;
  for (const char* src : sources) add_case(golden, expansion_of(src));
  golden.check();
}

TEST(Struct, FieldNamesKeepTheirSpans) {
  Expansion e = expand("/// m\nstruct S {\n  code: u8,\n  reason: u8 }");
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  std::string dump = e.dump();
  EXPECT_NE(dump.find("Ident code @3:3"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Ident reason @4:3"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Ident S @2:8"), std::string::npos) << dump;
}

TEST(Struct, NoMessageGivesEmptyWrapper) {
  for (const char* src : {"struct S;", "#[derive(Debug)] struct S { a: u8 }",
                          "#[prefix_enum_doc_attributes] struct S(u8);"}) {
    Expansion e = expand(src);
    EXPECT_EQ(e.main_text(), canon(std::string(kWrapper) + "{};")) << src;
  }
}

// The impl's parameters without defaults, lifetimes first; the type's arguments by name.
TEST(Struct, GenericsSplitForImpl) {
  const char* const generics[] = {
      "<T, U: Clone>",
      "<'a, T: Clone = u8, const N: usize = 4>",
      "<T: Clone, 'a: 'b + 'c, 'b, const N: u8>",
      "< #[cfg(all())] T: Copy, >",
      "<T:>",
      "<>",
  };
  Golden golden;
  for (const char* g : generics) {
    add_case(golden, expansion_of(std::string("/// m\nstruct S") + g + "(u8);"));
  }
  golden.check();
}

TEST(Struct, UnionIsRejectedOnTheWholeDefinition) {
  struct Case {
    const char* src;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"union U { a: u8 }", "1:1", "1:9"},
      {"pub union U { a: u8 }", "1:1", "1:13"},
      {"/// doc\n#[repr(C)]\npub(crate) union U<T> where T: Copy { a: T }", "1:1", "3:37"},
  };
  for (const Case& c : cases) {
    Expansion e = expand(c.src);
    EXPECT_EQ(e.text(), canon("::core::compile_error! { \"Unions are not supported\" }"));
    std::string dump = e.dump();
    // Positions 1 to 7 carry the start span, the brace group and the literal the end span,
    // each resolving at the call site.
    const std::string start = std::string("@") + c.start + "@call";
    const std::string end = std::string("@") + c.end + "@call";
    EXPECT_EQ(dump, "Punct : joint " + start + "\nPunct : alone " + start + "\nIdent core " +
                        start + "\nPunct : joint " + start + "\nPunct : alone " + start +
                        "\nIdent compile_error " + start + "\nPunct ! alone " + start +
                        "\nOpen { " + end + "\nLiteral \"Unions are not supported\" " + end +
                        "\nClose }\n")
        << c.src;
  }
}

TEST(Struct, ParseErrorIsTheWholeOutput) {
  Golden golden;
  for (const char* src : {"fn main() {}", "struct;", "struct S { a: u8 } extra", ""}) {
    Expansion e = expand(src);
    ASSERT_FALSE(e.panicked);
    add_case(golden, e, Show::kSpans);
  }
  golden.check();
}

TEST(Struct, FormatterIsAMacroLocal) {
  // The parameter and every write! target carry the mixed-site span, so a field named
  // `formatter` cannot shadow them; the placeholder still names the field.
  Expansion e = expand("/// {formatter}\nstruct S { formatter: u8 }");
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  std::string dump = e.dump();
  size_t count = 0;
  for (size_t at = dump.find("Ident formatter @mixed"); at != std::string::npos;
       at = dump.find("Ident formatter @mixed", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << dump;  // the parameter and the write! target
  EXPECT_NE(dump.find("Ident formatter @2:12"), std::string::npos) << dump;      // the binding
  EXPECT_NE(dump.find("Ident formatter @1:1@2:12"), std::string::npos) << dump;  // the argument
}

TEST(Struct, ArgumentsResolveWhereTheirBindingIsMade) {
  // `{9}` would be reported by the derive; `{_9}` is a name like any other.
  Expansion e = expand("/// {0} {1} {_9} {nope} {a}\nstruct S(u8, u8);");
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  std::string dump = e.dump();
  EXPECT_NE(dump.find("Ident _0 @1:1@call"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Ident _1 @1:1@call"), std::string::npos) << dump;
  // Names that no binding has keep the message's span, so rustc reports them there.
  EXPECT_NE(dump.find("Ident _9 @1:1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Ident nope @1:1\n"), std::string::npos) << dump;
}

// A name that binds nothing but resembles a named field, as rustc measures it, resolves at
// the mixed site: there rustc finds no local to offer as "a local variable with a similar name
// exists", an edit that would replace the whole message by the field's name. Other names keep
// the message's span, where they resolve as before (a constant in scope, `{MAX}`).
TEST(Struct, NamesResemblingAFieldFindNoLocal) {
  struct Case {
    const char* name;
    bool resembles;
  };
  // As rustc 1.95 answers for the same names beside locals of those names.
  const Case cases[] = {
      {"pth", true},        {"paht", true},         {"PATH", true},
      {"pathh", true},      {"paths", true},        {"file_path", true},
      {"fille_name", true}, {"configuraton", true}, {"configurations_x", true},
      {"nope", false},      {"MAX", false},         {"p", false},
      {"pa", false},        {"file", false},        {"name_file_x", false},
      {"setting", false},
  };
  for (const Case& c : cases) {
    const std::string src = std::string("/// {") + c.name +
                            "}\nstruct S { path: u8, path_file: u8, file_name: u8, "
                            "configuration: u8 }";
    Expansion e = expand(src);
    const std::string ident = std::string("Ident ") + c.name + " @1:1";
    const std::string dump = e.dump();
    EXPECT_NE(dump.find(ident + (c.resembles ? "@mixed\n" : "\n")), std::string::npos)
        << src << "\n"
        << dump;
  }
}

TEST(Struct, ArgumentsFindTheirFieldAmongMany) {
  // Past a handful of fields the lookup is hashed; it must find the same fields.
  std::string src = "/// {f11} {type} {f3} {nope} {f11}\nstruct S {\n";
  for (int i = 0; i < 12; ++i) src += 'f' + std::to_string(i) + ": u8,\n";
  src += "r#type: u8 }";
  Expansion e = expand(src);
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  std::string dump = e.dump();
  EXPECT_NE(dump.find("Ident f11 @1:1@14:1\nPunct , alone @1:1\nIdent r#type @1:1@15:1\n"
                      "Punct , alone @1:1\nIdent f3 @1:1@6:1\nPunct , alone @1:1\n"
                      "Ident nope @1:1\nPunct , alone @1:1\nIdent f11 @1:1@14:1\n"),
            std::string::npos)
      << dump;
}

// `{type}` names the field `r#type`; `{self}` stays `self` (`r#self` is no identifier).
TEST(Struct, KeywordPlaceholdersBecomeRawIdentifiers) {
  Golden golden;
  for (const char* src : {"/// {type} {self} {match}\nstruct S { r#type: u8, r#match: u8 }",
                          "/// {type} and {match:?}\nstruct S { r#type: u8, r#match: u8 }"}) {
    add_case(golden, expansion_of(src));
  }
  golden.check();
}

// --- enums ------------------------------------------------------------------------------

// A joint punctuation character glues onto the next token when rustc reads the output. Joint
// is right only where the pair is meant: the builder's own `::`, `->` and `=>`, or a pair as
// the definition wrote it (the next record copies the input record after it).
std::string misjoined(const Expansion& e) {
  const tt::TokenStream& out = e.output;
  std::string found;
  for (uint32_t i = 0; i < out.size(); ++i) {
    const tt::Token& t = out[i];
    if (t.kind != tt::Kind::Punct || t.spacing != tt::Spacing::Joint) continue;
    const tt::Token* next = i + 1 < out.size() ? &out[i + 1] : nullptr;
    bool ok = false;
    if (next != nullptr && t.source == tt::kNoSource) {
      const char pair[] = {t.ch, next->kind == tt::Kind::Punct ? next->ch : '\0', 0};
      ok = next->source == tt::kNoSource &&
           (std::string(pair) == "::" || std::string(pair) == "->" || std::string(pair) == "=>");
    } else if (next != nullptr) {
      ok = next->source == t.source + 1 &&
           (next->kind == tt::Kind::Punct || (t.ch == '\'' && next->kind == tt::Kind::Ident));
    }
    if (!ok) found += "record " + std::to_string(i) + " '" + t.ch + "'; ";
  }
  return found;
}

TEST(Spacing, CopiedPunctuationNeverGluesOntoGeneratedTokens) {
  const char* const sources[] = {
      "/// m\npub struct R<T>(T) where T:;",
      "/// m\npub struct R<T, U>(T, U) where T:, U: Clone;",
      "/// m\nstruct S<T>(T) where T: 'static+;",
      "/// m\nstruct S<'a, T: 'a+>(&'a T) where for<'b> &'b T: Clone,;",
      "/// m\nstruct S<T: Iterator<Item = u8>>(T) where T::Item: Copy, Vec<T>: Clone;",
      "/// m\nstruct S<T = Vec<Vec<u8>>, const N: usize = 3>([T; N]);",
      "/// m\nstruct S<T>(T) where T: Fn() -> u8, <T as Tr>::X:;",
      "#[prefix_enum_doc_attributes]\n/// e\nenum E<T: 'static> where T:, { /// v {0}\nA(T), }",
      "enum E<T> { /// a\nA = 1 + 2, /// b\nB = -1 }",
  };
  Golden golden;
  for (const char* src : sources) {
    Expansion e = expand(src);
    ASSERT_FALSE(e.panicked) << src << ": " << e.panic;
    add_case(golden, e, Show::kSpans);
    EXPECT_EQ(e.text().find("compile_error"), std::string::npos) << src << "\n" << e.text();
    EXPECT_EQ(misjoined(e), "") << src << "\n" << e.dump();
  }
  golden.check();
  // The case as rustc saw it: `T:` then `::core` must not read `:::`.
  EXPECT_NE(impl_of("/// m\npub struct R<T>(T) where T:;").find("where T : :: core"),
            std::string::npos);
}

TEST(Enum, ArmsForEveryShape) {
  EXPECT_EQ(impl_of("enum E {\n/// a {x}\nA { x: u8, y: u8 },\n/// b {1}\nB(u8, u8),\n/// c\nC,\n"
                    "/// d\nD {},\n/// e\nF(),\n/// g\nG = 3 }"),
            canon(std::string("impl ::core::fmt::Display for E { ") + kFmtHead +
                  " { #[allow(unused_variables)] match self { "
                  "Self::A { x, y } => { ::core::write!(formatter, \"a {}\", x) }, "
                  "Self::B(_0, _1) => { ::core::write!(formatter, \"b {}\", _1) }, "
                  "Self::C => { ::core::write!(formatter, \"c\") }, "
                  "Self::D {} => { ::core::write!(formatter, \"d\") }, "
                  "Self::F() => { ::core::write!(formatter, \"e\") }, "
                  "Self::G => { ::core::write!(formatter, \"g\") }, } } }"));
}

TEST(Enum, EmptyEnumIsUnreachable) {
  const std::string expected = canon(
      std::string("impl ::core::fmt::Display for E { ") + kFmtHead +
      " { ::core::unreachable!(\"empty enums cannot be instantiated and thus cannot be printed\") "
      "} }");
  for (const char* src :
       {"enum E {}", "/// a\n/// b\nenum E {}", "#[prefix_enum_doc_attributes] enum E {}",
        "#[quillmark(nope)] #[prefix_enum_doc_attributes] enum E {}"}) {
    EXPECT_EQ(impl_of(src), expected) << src;
  }
}

TEST(Enum, PrefixWritesTheEnumMessageFirst) {
  EXPECT_EQ(
      impl_of("/// Read error\n#[prefix_enum_doc_attributes]\n"
              "enum E {\n/// file {path} missing\nMissing { path: String } }"),
      canon(std::string("impl ::core::fmt::Display for E { ") + kFmtHead +
            " { #[allow(unused_variables)] match self { Self::Missing { path } => { "
            "::core::write!(formatter, \"Read error\")? ; ::core::write!(formatter, \": \")? ; "
            "::core::write!(formatter, \"file {} missing\", path) }, } } }"));
}

// The enum's `{0}` is written in every arm as `_0`: `A(_0)` binds it, `B { x }` does not.
TEST(Enum, PrefixPlaceholdersNameTheVariantsFields) {
  Golden golden;
  add_case(golden,
           expansion_of("/// op {0}\n#[prefix_enum_doc_attributes]\nenum E {\n/// a\nA(u8),\n"
                        "/// b\nB { x: u8 } }"));
  golden.check();
}

TEST(Enum, DocumentationErrors) {
  struct Case {
    const char* src;
    const char* message;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"enum E { A, B }", "Missing doc comments", "1:1", "1:8"},
      {"/// E\n#[derive(Debug)]\npub enum E { A }", "Missing doc comments", "1:1", "3:12"},
      {"enum E {\n/// a\nA,\nB(u8),\nC }", "missing doc comment", "4:1", "4:2"},
      {"enum E {\n/// a\nA,\n#[cfg(all())] pub B { x: u8 } = 1 + 2,\nC }", "missing doc comment",
       "4:1", "4:37"},
  };
  Golden golden;
  for (const Case& c : cases) {
    Expansion e = expand(c.src);
    ASSERT_FALSE(e.panicked) << e.panic;
    add_case(golden, e, Show::kSpans);
    EXPECT_EQ(e.text(), canon(std::string("::core::compile_error! { \"") + c.message + "\" }"))
        << c.src;
    std::string dump = e.dump();
    EXPECT_EQ(dump.substr(0, dump.find('\n')), std::string("Punct : joint @") + c.start + "@call")
        << c.src;
    EXPECT_NE(dump.find(std::string("Open { @") + c.end + "@call"), std::string::npos)
        << c.src << dump;
  }
  golden.check();
}

TEST(Enum, MessagesAreReadBeforeAnyPresenceCheck) {
  // An undocumented first variant does not hide a later variant's panic.
  Expansion e = expand("enum E {\nA,\n/// one\n/// two\nB }");
  ASSERT_TRUE(e.panicked);
  EXPECT_EQ(e.panic, kMultiLineDocs);

  // Under the prefix flag, an enum without a message panics on its first variant, even an
  // undocumented one, before "Missing doc comments".
  e = expand("#[prefix_enum_doc_attributes]\nenum E { A, B }");
  ASSERT_TRUE(e.panicked);
  EXPECT_EQ(e.panic,
            "Missing doc comment on enum with #[prefix_enum_doc_attributes]. Please remove the "
            "attribute or add a doc comment to the enum itself.");
}

TEST(Enum, MarkersOnVariantsAreIgnored) {
  Expansion e = expand("enum E {\n#[ignore_extra_doc_attributes]\n/// a\n/// b\nA }");
  ASSERT_TRUE(e.panicked);
  EXPECT_EQ(e.panic, kMultiLineDocs);

  // The enum's own docs are not read without the prefix flag, and the enum's marker governs
  // the variants' documentation (only "first" is the message).
  Golden golden;
  add_case(golden, expansion_of("/// a\n/// b\nenum E {\n/// v\nV }"));
  add_case(golden,
           expansion_of("#[ignore_extra_doc_attributes]\nenum E {\n/// first\n/// second\nV }"));
  golden.check();
}

// Every type parameter without a trait bound gets the bound, whether a message uses it (`T`)
// or not (`U`); the arms match through `Self::`.
TEST(Enum, GenericEnumBindsThroughSelf) {
  Golden golden;
  add_case(golden, expansion_of("enum E<'a, T: 'a, U = u8> {\n/// {0}\nA(&'a T),\n/// u\nB(U) }"));
  golden.check();
}

TEST(Enum, ArmTokensAndSpacing) {
  Expansion e = expand("enum E {\n/// v\nV(u8) }");
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  std::string dump = e.dump();
  EXPECT_NE(dump.find("Ident Self @call\nPunct : joint @call\nPunct : alone @call\nIdent V @3:1\n"
                      "Open ( @call\nIdent _0 @call\nClose )\nPunct = joint @call\n"
                      "Punct > alone @call\n"),
            std::string::npos)
      << dump;
}

}  // namespace
}  // namespace quillmark::testing
