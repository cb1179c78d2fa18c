// Messages: documentation normalisation, shorthand interpolation, the attribute panics and the
// emitted write! calls.
#include "messages.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "attr.h"
#include "fmt.h"
#include "support/expansion.h"
#include "tt/literal.h"

namespace quillmark::testing {
namespace {

// The write! call(s) of a struct's expansion, as canonical text; the whole expansion goes to
// `golden`.
std::string writes_of(Golden& golden, std::string_view src) {
  // A panic does not stop this helper, because the EXPECT is not fatal. The output is then empty,
  // the search below finds nothing, and the caller compares against `<no write: >`, so its own
  // check fails as well.
  Expansion e = expand(src);
  EXPECT_FALSE(e.panicked) << e.panic;
  add_case(golden, e);
  std::string text = impl_text(e);
  // The pattern uses the spacing of tt::to_string, which differs from ordinary Rust, hence the
  // blanks around `::` and before `!`. Everything after the first match is kept, so a second
  // write! would show up in the comparison too.
  size_t at = text.find(":: core :: write !");
  if (at == std::string::npos) return "<no write: " + text + ">";
  return text.substr(at, text.size() - at - 4);  // drop the closing ` } }`
}

// Nothing is recorded in a golden file here. When the source expands without a panic, the result
// is an empty string and the expansion is printed with the failure.
std::string panic_of(std::string_view src) {
  Expansion e = expand(src);
  EXPECT_TRUE(e.panicked) << src << "\n" << e.text();
  return e.panic;
}

TEST(Normalize, Table) {
  struct Case {
    const char* value;
    const char* expected;
  };
  // The rows expect one run of stars to go from the start of a line, together with the white space
  // around it: `  * ** *  ` loses its first star and keeps `** *`. Blank lines go at both ends but
  // stay in the middle, and a line of stars alone counts as blank, so the closing `   ***` row
  // leaves no third line.
  const Case cases[] = {
      {" Failed to read {path}", "Failed to read {path}"},
      {"\n * First line.\n *   Second line with {n}.\n ", "First line.\nSecond line with {n}."},
      {" * item", "item"},
      {" ** note ** here", "note ** here"},
      {"", ""},
      {"  * ** *  ", "** *"},
      {"   ", ""},
      {"a\r\nb\r\n", "a\nb"},
      {"a\rb", "a\rb"},  // a CR that is not before a LF does not split
      {"a\n\n\nb\n\n", "a\n\n\nb"},
      {"\n\n  x  \n\n", "x"},
      {"\t\u00a0\u3000x\u2028\u205f", "x"},
      {"\u200bx", "\u200bx"},  // zero-width space is not White_Space
      {"\u0085a\u1680 b\u202f\u2000\u200a", "a\u1680 b"},
      {"line one\n*line two*\n   ***", "line one\nline two*"},
  };
  for (const Case& c : cases) {
    // normalize_doc edits its argument in place, so each row works on its own copy and a failure
    // can still print the untouched input.
    String text = c.value;
    normalize_doc(text);
    EXPECT_EQ(text, c.expected) << c.value;
  }
}

TEST(Normalize, ThroughDocComments) {
  Golden golden;
  EXPECT_EQ(writes_of(golden, "/**\n * First line.\n *   Second {0}.\n */\nstruct S(u8);"),
            canon("::core::write!(formatter, \"First line.\\nSecond {}.\", _0)"));
  EXPECT_EQ(writes_of(golden, "/**\r\n * Windows\r\n * lines\r\n */\r\nstruct S;"),
            canon("::core::write!(formatter, \"Windows\\nlines\")"));
  // A string given directly to `doc` is trimmed like a comment, and its `{0}` becomes an argument
  // naming the tuple field `_0`.
  EXPECT_EQ(writes_of(golden, "#[doc = r\"  raw {0} \"]\nstruct S(u8);"),
            canon("::core::write!(formatter, \"raw {}\", _0)"));
  EXPECT_EQ(writes_of(golden, "#[doc = \" tab\\there \\\"q\\\" \\u{e9}\"]\nstruct S;"),
            canon("::core::write!(formatter, \"tab\\there \\\"q\\\" \u00e9\")"));
  // An empty doc comment is still a message: it yields a write! of an empty string, not a panic.
  EXPECT_EQ(writes_of(golden, "///\nstruct S;"), canon("::core::write!(formatter, \"\")"));
  // Star removal does not look at Markdown, so the opening `**` goes and the closing one stays.
  EXPECT_EQ(writes_of(golden, "/// **bold** text\nstruct S;"),
            canon("::core::write!(formatter, \"bold** text\")"));
  // A literal passed through a macro_rules! fragment arrives in an invisible group.
  EXPECT_EQ(writes_of(golden, "#[doc = ⟦\" from a macro {0}\"⟧]\nstruct S(u8);"),
            canon("::core::write!(formatter, \"from a macro {}\", _0)"));
  // The check has to come after the last expansion, since it compares the text collected so far
  // with the file. Leaving it out fails the test in the destructor of Golden.
  golden.check();
}

TEST(Shorthand, Table) {
  struct Case {
    const char* message;
    const char* literal;
    const char* args;
  };
  const Case cases[] = {
      {"Failed to open {path}: {source:?}", "Failed to open {}: {:?}", ", path , source"},
      {"Code {0} at {1:>4}", "Code {} at {:>4}", ", _0 , _1"},
      {"{x} and {x}", "{} and {}", ", x , x"},
      {"Literal {{braces}} and {x}", "Literal {{braces}} and {}", ", x"},
      {"{{{a}", "{{{}", ", a"},
      {"{a.b}", "{.b}", ", a"},
      {"Closing }} only", "Closing }} only", ""},
      {"{a} and {}", "{a} and {}", ""},
      {"{:?}", "{:?}", ""},
      {"Value of {name", "Value of {name", ""},
      {"Trailing {", "Trailing {", ""},
      {"{\u00e9}", "{\u00e9}", ""},
      {"{a\u00e9}", "{\u00e9}", ", a"},
      {"{01} {_0} {0}", "{} {} {}", ", _01 , _0 , _0"},
      {"{a} {b", "{a} {b", ""},  // a later Stop drops earlier placeholders too
      {"}{x}", "}{}", ", x"},
      {"{x:{width}}", "{:{}}", ", x , width"},
      // A `{` is no fill to the rewrite: the message goes to rustc as written.
      {"{x:{<5}", "{x:{<5}", ""},
      {"{_}", "{}", ", _"},
      {"{type}", "{}", ", r#type"},
      // A width or precision `N$` names field N, as the placeholder's own number does.
      {"[{1:0$}]", "[{:_0$}]", ", _1"},
      {"{0:>1$.2$}", "{:>_1$._2$}", ", _0"},
      {"{x:.1$} {y:10$}", "{:._1$} {:_10$}", ", x , y"},
      // ... after a width of any kind too.
      {"{0:8.1$} {x:w$.2$} {x:3$.4$}", "{:8._1$} {:w$._2$} {:_3$._4$}", ", _0 , x , x"},
      {"{0:00$} {0:01$} {0:05}", "{:0_0$} {:0_1$} {:05}", ", _0 , _0 , _0"},
      {"{0:*<+#01$x}", "{:*<+#0_1$x}", ", _0"},
      {"{0:\u00e9^2$} {0:$>3$}", "{:\u00e9^_2$} {:$>_3$}", ", _0 , _0"},
      {"{a:w$.p$} {0:.*} {0:1}", "{:w$.p$} {:.*} {:1}", ", a , _0 , _0"},
      {"no placeholders", "no placeholders", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Written after a token of text, as in a `write!` call, so that the literal's text is
    // not the first in the stream's own; a message that stays leaves no text behind.
    tt::TokenStream out;
    out.push_ident("formatter", tt::Span::call_site());
    const size_t text_before = out.arena().size();
    if (!fmt::write_shorthand(out, c.message, tt::Span::input(7))) {
      EXPECT_STREQ(c.message, c.literal);
      EXPECT_STREQ("", c.args) << c.message;
      EXPECT_EQ(out.size(), 1u) << c.message;
      EXPECT_EQ(out.arena().size(), text_before) << c.message;
      continue;
    }
    ASSERT_GE(out.size(), 2u) << c.message;
    EXPECT_EQ(out[1].kind, tt::Kind::Literal) << c.message;
    EXPECT_TRUE(out[1].string_value) << c.message;
    EXPECT_EQ(to_std(out.text(1)), c.literal) << c.message;
    EXPECT_EQ(tt::to_string(out, tt::Range{2, static_cast<uint32_t>(out.size())}), c.args)
        << c.message;
    for (size_t i = 1; i < out.size(); ++i) {
      EXPECT_EQ(out[i].span, tt::Span::input(7)) << c.message;
      EXPECT_EQ(out[i].spacing, tt::Spacing::Alone);
    }
  }
}

// Both functions cut the longest matching prefix off the front of `rest` and return it, so each
// check on the result is paired with one on what remains. Identifiers here are ASCII: the scan
// stops at `é`, and also at `#`, so `r#type` yields just `r`.
TEST(Shorthand, TakeIntAndTakeIdent) {
  Str rest = "012:x}";
  EXPECT_EQ(fmt::take_int(rest), "012");
  EXPECT_EQ(rest, ":x}");
  rest = "a_B9\u00e9}";
  EXPECT_EQ(fmt::take_ident(rest), "a_B9");
  EXPECT_EQ(rest, "\u00e9}");
  rest = "abc";
  EXPECT_EQ(fmt::take_ident(rest), "abc");
  EXPECT_TRUE(rest.empty());
  rest = "r#type}";
  EXPECT_EQ(fmt::take_ident(rest), "r");
}

TEST(Shorthand, RawKeywords) {
  // A field with one of these names can be written in Rust only with the `r#` prefix, which is why
  // `{type}` in the table above becomes `r#type`.
  for (const char* k : {"type", "match", "fn", "async", "await", "dyn", "try", "gen", "yield",
                        "true", "abstract"}) {
    EXPECT_TRUE(fmt::is_raw_keyword(k)) << k;
  }
  // Rust does not accept `self`, `Self`, `super`, `crate` or `_` as raw identifiers, and `union`
  // and `default` are ordinary names outside their special contexts, so adding `r#` to the first
  // group would not compile.
  for (const char* k : {"self", "Self", "super", "crate", "_", "union", "default", "x"}) {
    EXPECT_FALSE(fmt::is_raw_keyword(k)) << k;
  }
}

TEST(Override, WinsAndIsNotTrimmed) {
  Golden golden;
  // Unlike a doc comment, the text of an override keeps its outer blanks.
  EXPECT_EQ(writes_of(golden, "#[quillmark(\"  padded  \")]\nstruct S;"),
            canon("::core::write!(formatter, \"  padded  \")"));
  // The override is looked for first: no multi-line panic, no doc read.
  EXPECT_EQ(writes_of(golden, "/// a\n/// b\n/// c\n#[quillmark(\"{0}\")]\nstruct S(u8);"),
            canon("::core::write!(formatter, \"{}\", _0)"));
  // Only the first override counts, even when a later one is malformed.
  EXPECT_EQ(writes_of(golden, "#[quillmark(\"first\")]\n#[quillmark(1, 2)]\nstruct S;"),
            canon("::core::write!(formatter, \"first\")"));
  EXPECT_EQ(writes_of(golden, "#[quillmark(r#\"raw \"q\"\"#)]\nstruct S;"),
            canon("::core::write!(formatter, \"raw \\\"q\\\"\")"));
  EXPECT_EQ(writes_of(golden, "#[quillmark(⟦\"via {0}\"⟧)]\nstruct S(u8);"),
            canon("::core::write!(formatter, \"via {}\", _0)"));
  // Path test: only a plain one-segment `quillmark`.
  EXPECT_EQ(writes_of(golden, "/// doc\n#[a::quillmark(\"x\")]\n#[::quillmark(\"y\")]\nstruct S;"),
            canon("::core::write!(formatter, \"doc\")"));
  golden.check();
}

// Comparing canonical text cannot tell a raw string from an escaped one, so this test follows the
// link from the output token back to the input. expand() sets the `source` of each input record to
// its own index, which makes `t.source` usable as an index into the input tokens.
TEST(Override, UnchangedLiteralIsReemittedAsWritten) {
  Expansion e = expand("#[quillmark(r\"as written\")]\nstruct S;");
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  // Without this flag the loop would pass even if no output literal had a source.
  bool found = false;
  for (const tt::Token& t : e.output.tokens()) {
    if (t.kind == tt::Kind::Literal && t.source != tt::kNoSource) {
      EXPECT_EQ(e.source.tokens.text(t.source), "r\"as written\"");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(Panics, AttributeMisuse) {
  const std::string bad = "#[quillmark(\"foo\")] must contain string arguments: ";
  struct Case {
    const char* src;
    std::string message;
  };
  // Any `doc` attribute counts towards the multi-line panic, `#[doc(hidden)]` included. With the
  // marker present the first one is used instead, and if it holds no string literal the panic is
  // `not implemented`.
  const Case cases[] = {
      {"#[quillmark]\nstruct S;",
       bad + "Error(\"expected attribute arguments in parentheses: #[quillmark(...)]\")"},
      {"#[quillmark = \"text\"]\nstruct S;",
       bad + "Error(\"expected parentheses: #[quillmark(...)]\")"},
      {"#[quillmark()]\nstruct S;",
       bad + "Error(\"unexpected end of input, expected string literal\")"},
      {"#[quillmark(text)]\nstruct S;", bad + "Error(\"expected string literal\")"},
      {"#[quillmark(b\"text\")]\nstruct S;", bad + "Error(\"expected string literal\")"},
      {"#[quillmark(\"a\", \"b\")]\nstruct S;", bad + "Error(\"unexpected token\")"},
      {"/// one\n/// two\nstruct S;",
       "Multi-line comments are disabled by default by quillmark. Please consider using block "
       "doc comments (/** */) or adding the #[ignore_extra_doc_attributes] attribute to your "
       "type next to the derive."},
      {"#[doc(hidden)]\n/// Text\nstruct S;",
       "Multi-line comments are disabled by default by quillmark. Please consider using block "
       "doc comments (/** */) or adding the #[ignore_extra_doc_attributes] attribute to your "
       "type next to the derive."},
      {"#[ignore_extra_doc_attributes]\n#[doc(hidden)]\n/// Text\nstruct S;", "not implemented"},
      {"#[doc = include_str!(\"msg\")]\nstruct S;", "not implemented"},
      {"#[doc = concat!(\"a\", \"b\")]\nstruct S;", "not implemented"},
      {"#[doc = 3]\nstruct S;", "not implemented"},
      {"#[doc = (\"x\")]\nstruct S;", "not implemented"},
      {"#[doc]\nstruct S;", "not implemented"},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_of(c.src), c.message) << c.src;
}

TEST(Panics, DebugTextEscapesQuotesAndBackslashes) {
  syntax::Error error("say \"hi\" \\ bye", tt::Span::call_site());
  EXPECT_EQ(error.debug_text(), "Error(\"say \\\"hi\\\" \\\\ bye\")");
}

TEST(Markers, AnyFormSetsTheFlag) {
  Golden golden;
  EXPECT_EQ(writes_of(golden,
                      "#[ignore_extra_doc_attributes(anything)]\n/// first\n/// second\nstruct S;"),
            canon("::core::write!(formatter, \"first\")"));
  // The first `doc` attribute here has no text and would panic if it were read, but the override
  // is taken before that.
  EXPECT_EQ(writes_of(golden,
                      "#[ignore_extra_doc_attributes = 1]\n#[doc(alias = \"x\")]\n/// t\n"
                      "#[quillmark(\"o\")]\nstruct S;"),
            canon("::core::write!(formatter, \"o\")"));
  // The marker stands after both `doc` attributes and still applies, so its position does not
  // matter. The text comes first, so it is the message.
  EXPECT_EQ(
      writes_of(golden, "/// Text\n#[doc(hidden)]\n#[ignore_extra_doc_attributes]\nstruct S;"),
      canon("::core::write!(formatter, \"Text\")"));
  golden.check();
}

// The warnings that follow an expansion, one `NOTE @SPAN` line per ignored attribute: the
// note of the deprecated constant and the span of the constant's use, where rustc warns.
std::string warnings_of(const Expansion& e) {
  const tt::TokenStream& out = e.output;
  std::string warnings;
  std::string note;
  for (uint32_t i = 0; i < out.size(); ++i) {
    if (out[i].kind == tt::Kind::Literal && i >= 2 && out.is_ident(i - 2, "note")) {
      note = to_std(out.text(i));
    } else if (out.is_ident(i, messages::kIgnoredAttributeName) && i + 1 < out.size() &&
               out[i + 1].kind == tt::Kind::Close) {
      warnings += note + " @" + tt::span_name(out[i].span, e.source.names()) + "\n";
    }
  }
  return warnings;
}

// Every helper attribute that the derive reads nowhere, or reads other than written, warns
// once, at the attribute (its bracket group), and changes nothing else: the expansion before
// the warnings is the one the attribute's absence gives.
TEST(Ignored, EachWarnsAtItsAttribute) {
  struct Case {
    const char* src;
    const char* without;  // the same definition without the ignored attribute
    std::string warnings;
  };
  using namespace messages;
  const auto at = [](const char* note, const char* span) {
    return std::string(note) + " @" + span + "\n";
  };
  const Case cases[] = {
      {"/// a\n/// b\n#[ignore_extra_doc_attributes(true)]\nstruct S;",
       "/// a\n/// b\n#[ignore_extra_doc_attributes]\nstruct S;",
       at(kIgnoreExtraDocsArguments, "3:2")},
      {"/// m\n#[ignore_extra_doc_attributes = false] struct S;",
       "/// m\n#[ignore_extra_doc_attributes] struct S;", at(kIgnoreExtraDocsArguments, "2:2")},
      {"/// E\n#[prefix_enum_doc_attributes = \" - \"]\nenum E {\n/// v\nV }",
       "/// E\n#[prefix_enum_doc_attributes]\nenum E {\n/// v\nV }",
       at(kPrefixEnumDocsArguments, "2:2")},
      // A repeated marker, after one with or without arguments.
      {"/// a\n/// b\n#[ignore_extra_doc_attributes]\n#[ignore_extra_doc_attributes]\nstruct S;",
       "/// a\n/// b\n#[ignore_extra_doc_attributes]\nstruct S;",
       at(kIgnoreExtraDocsRepeated, "4:2")},
      {"/// E\n#[prefix_enum_doc_attributes(x)]\n#[prefix_enum_doc_attributes]\n"
       "enum E {\n/// v\nV }",
       "/// E\n#[prefix_enum_doc_attributes]\nenum E {\n/// v\nV }",
       at(kPrefixEnumDocsArguments, "2:2") + at(kPrefixEnumDocsRepeated, "3:2")},
      {"/// m\n#[prefix_enum_doc_attributes]\nstruct S;", "/// m\nstruct S;",
       at(kPrefixEnumDocsOnStruct, "2:2")},
      {"#[prefix_enum_doc_attributes(x)] struct S;", "struct S;",
       at(kPrefixEnumDocsOnStruct, "1:2")},
      {"enum E {\n/// a\n#[ignore_extra_doc_attributes]\nA,\n"
       "#[prefix_enum_doc_attributes]\n#[quillmark(\"b\")]\nB }",
       "enum E {\n/// a\nA,\n#[quillmark(\"b\")]\nB }",
       at(kIgnoreExtraDocsOnVariant, "3:2") + at(kPrefixEnumDocsOnVariant, "5:2")},
      {"/// m\nstruct S { #[ignore_extra_doc_attributes] a: u8, "
       "#[prefix_enum_doc_attributes] b: u8 }",
       "/// m\nstruct S { a: u8, b: u8 }",
       at(kIgnoreExtraDocsOnField, "2:13") + at(kPrefixEnumDocsOnField, "2:51")},
      // The struct has no message, so no impl: the warning is all the user hears of it.
      {"struct S {\n  #[quillmark(\"path {path}\")]\n  path: u8,\n}", "struct S {\n  path: u8,\n}",
       at(kOverrideOnStructField, "2:4")},
      {"struct S(/// doc\n#[quillmark(\"x\")] u8, #[quillmark] u8);", "struct S(/// doc\n u8, u8);",
       at(kOverrideOnStructField, "2:2") + at(kOverrideOnStructField, "2:24")},
      {"enum E {\n/// v\nV(#[quillmark(\"x\")] u8),\n/// w\nW { #[quillmark(\"y\")] w: u8 } }",
       "enum E {\n/// v\nV(u8),\n/// w\nW { w: u8 } }",
       at(kOverrideOnVariantField, "3:4") + at(kOverrideOnVariantField, "5:6")},
      // Beside an error: the message written on the field is why the variant has none.
      {"enum E {\n/// v\nV,\nW { #[quillmark(\"w\")] w: u8 } }",
       "enum E {\n/// v\nV,\nW { w: u8 } }", at(kOverrideOnVariantField, "4:6")},
      {"#[quillmark(\"first\")]\n#[quillmark(1, 2)]\n#[quillmark(\"third\")]\nstruct S;",
       "#[quillmark(\"first\")]\nstruct S;",
       at(kOverrideRepeated, "2:2") + at(kOverrideRepeated, "3:2")},
      {"enum E {\n#[quillmark(\"a\")]\n#[quillmark(\"b\")]\nA }",
       "enum E {\n#[quillmark(\"a\")]\nA }", at(kOverrideRepeated, "3:2")},
      {"#[quillmark(\"E\")]\nenum E {\n/// a\nA }", "enum E {\n/// a\nA }",
       at(kOverrideOnEnumWithoutPrefix, "1:2")},
      {"#[quillmark(\"E\")] enum E {}", "enum E {}", at(kOverrideOnEnumWithoutPrefix, "1:2")},
      {"#[prefix_enum_doc_attributes]\n#[quillmark(\"E\")]\n#[quillmark(\"F\")]\n"
       "enum E {\n/// a\nA }",
       "#[prefix_enum_doc_attributes]\n#[quillmark(\"E\")]\nenum E {\n/// a\nA }",
       at(kOverrideRepeated, "3:2")},
      // Behind other attributes of the field, and inside `unsafe(...)`.
      {"/// m\nstruct S {\n/// doc\n#[serde(x)]\n#[quillmark(\"x\")]\na: u8 }",
       "/// m\nstruct S {\n/// doc\n#[serde(x)]\na: u8 }", at(kOverrideOnStructField, "5:2")},
      {"/// m\nstruct S(#[unsafe(quillmark(\"x\"))] u8);", "/// m\nstruct S(u8);",
       at(kOverrideOnStructField, "2:11")},
      {"/// m\nstruct S(#[⟦quillmark(\"x\")⟧] u8);", "/// m\nstruct S(u8);",
       at(kOverrideOnStructField, "2:13")},
      // `#[$m]` with `$m:meta`: the brackets are the macro's, the name is the caller's.
      {"/// m\n#[⟦prefix_enum_doc_attributes⟧] struct S;", "/// m\nstruct S;",
       at(kPrefixEnumDocsOnStruct, "2:4")},
  };
  for (const Case& c : cases) {
    Expansion e = expand(c.src);
    ASSERT_FALSE(e.panicked) << c.src << ": " << e.panic;
    EXPECT_EQ(warnings_of(e), c.warnings) << c.src;
    EXPECT_EQ(e.main_text(), expand(c.without).text()) << c.src;
  }
}

// Helper attributes where the derive reads them, and attributes of other names anywhere,
// warn of nothing: such a definition expands exactly as it did before the warnings existed.
TEST(Ignored, AttributesInTheirPlaceAddNothing) {
  const char* const sources[] = {
      "/// a\n/// b\n#[ignore_extra_doc_attributes]\nstruct S { /// doc\n#[serde(x)] a: u8 }",
      "#[quillmark(\"m {0}\")]\n/// doc\nstruct S(#[a::quillmark(\"x\")] u8);",
      ("/// E\n#[prefix_enum_doc_attributes]\n#[ignore_extra_doc_attributes]\nenum E {\n"
       "/// a\n/// b\nA(#[doc = \"x\"] u8),\n#[quillmark(\"b\")]\nB }"),
      "#[prefix_enum_doc_attributes]\n#[quillmark(\"E\")]\nenum E {\n/// a\nA }",
      // A union is refused whole, whatever its attributes.
      "#[quillmark(\"m\")]\n#[ignore_extra_doc_attributes(x)]\nunion U { #[quillmark] a: u8 }",
  };
  for (const char* src : sources) {
    Expansion e = expand(src);
    ASSERT_FALSE(e.panicked) << src << ": " << e.panic;
    EXPECT_EQ(e.text(), e.main_text()) << src;
  }
}

// A warning's exact tokens: all on the call site but the constant's use, which carries the
// attribute's own span, resolving there too (rustc drops the lint on a span from a derive).
TEST(Ignored, WarningTokensAndSpans) {
  Golden golden;
  add_case(golden, expand("/// m\n#[ignore_extra_doc_attributes(true)]\nstruct S;"), Show::kSpans);
  golden.check();
}

TEST(Emission, SpansAndSpacing) {
  Expansion e = expand("/// at {0}\nstruct S(u8);");
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  // The macro path must resolve at the call site, while the literal and its arguments point at the
  // doc comment at 1:1. Only this stretch of the dump is searched for; the golden file pins the
  // rest.
  std::string dump = e.dump();
  // `::core::write!`: a user's `macro_rules! write` or `#![no_implicit_prelude]` cannot change it.
  EXPECT_NE(dump.find("Punct : joint @call\nPunct : alone @call\nIdent core @call\n"
                      "Punct : joint @call\nPunct : alone @call\n"
                      "Ident write @call\nPunct ! alone @call\nOpen ( @call\n"
                      "Ident formatter @mixed\nPunct , alone @call\nLiteral \"at {}\" @1:1\n"
                      "Punct , alone @1:1\nIdent _0 @1:1@call\nClose )\n"),
            std::string::npos)
      << dump;
}

// The texts of the compile errors a definition's expansion holds in place of a `write!`, one
// per line, each cut at its first line break; "<write>" when its message was written.
std::string mistakes_of(std::string_view src) {
  Expansion e = expand(src);
  EXPECT_FALSE(e.panicked) << e.panic;
  std::string out;
  const tt::TokenStream& t = e.output;
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (t.is_ident(i, "write") && t.is_punct(i + 1, '!')) out += "<write>\n";
    if (!t.is_ident(i, "compile_error")) continue;
    EXPECT_TRUE(t.is_punct(i + 1, '!') && t.is_open(i + 2, tt::Delim::Paren)) << e.text();
    std::string text = to_std(t.text(i + 3));
    out += text.substr(0, text.find('\n')) + "\n";
  }
  return out;
}

// A definition and the texts of the compile errors its expansion must hold (mistakes_of).
struct MistakeCase {
  const char* src;
  const char* mistakes;
};

void expect_mistakes(std::initializer_list<MistakeCase> cases) {
  for (const MistakeCase& c : cases) EXPECT_EQ(mistakes_of(c.src), c.mistakes) << c.src;
}

TEST(Mistakes, FormatStringsRustcWouldReportAtAColumn) {
  // The derive's literal is not the user's: the mistakes rustc reports inside it are the
  // derive's to report, at the message, naming the placeholder as written.
  expect_mistakes({
      {"/// code {code:q}\nstruct S { code: u8 }", "unknown format trait `q` in `{code:q}`\n"},
      {"/** {0:>5ab} */\nstruct S(u8);", "unknown format trait `ab` in `{0:>5ab}`\n"},
      {"#[doc = \"{0:q}\"]\nstruct S(u8);", "unknown format trait `q` in `{0:q}`\n"},
      {"#[quillmark(\"{0:+#08.3$q}\")]\nstruct S(u8, u8, u8, usize);",
       "unknown format trait `q` in `{0:+#08.3$q}`\n"},
      {"/// {0:a$.b$\u00e9}\nstruct S(u8);",
       "unknown format trait `\u00e9` in `{0:a$.b$\u00e9}`\n"},
      {"/// {0:}<5x1}\nstruct S(u8);", "<write>\n"},  // `x` then `1`: rustc's, at the message
      // The trait after a precision `*`.
      {"/// {0:.*q} {0:.*?x}\nstruct S(usize, usize);",
       "unknown format trait `q` in `{0:.*q}`\n"
       "invalid format string: expected `}`, found `x` in `{0:.*?x}`\n"},
      {"/// {0:#?x}\nstruct S(u8);",
       "invalid format string: expected `}`, found `x` in `{0:#?x}`\n"},
      {"/// {0:?#}\nstruct S(u8);", "invalid format string: expected `}`, found `#` in `{0:?#}`\n"},
      {"/// {a?} {?}\nstruct S { a: u8 }",
       "invalid format string: expected `}`, found `?` in `{a?}`\n"
       "invalid format string: expected `}`, found `?` in `{?}`\n"},
      {"/// {a.b} {a.0} {}\nstruct S { a: u8 }",
       "invalid format string: field access isn't supported in `{a.b}`\n"
       "invalid format string: tuple index access isn't supported in `{a.0}`\n"
       "`{}` names no field: `S` has only named fields: `a`\n"},
      {"/// type {r#type} {\u00a0code} {\u00e9}\nstruct S { r#type: u8, code: u8, \u00e9: u8 }",
       "invalid format string: raw identifiers are not supported in `{r#type}`\n"
       "invalid format string: expected `}`, found `c` in `{\u00a0code}`\n"},
      {"/// { 0:?} {r:#?}\nstruct S(u8);",
       "invalid format string: expected `}`, found `0` in `{ 0:?}`\n"},
      // White space after the name, or alone, is rustc's to take.
      {"/// {r} {r :?} {r }\nstruct S { r: u8 }", "<write>\n"},
      // The user's literal as written: rustc's caret is on the right column. Field access
      // stays the derive's: rustc would suggest the field as an argument after the literal.
      {"#[quillmark(\"{0:q} {?}\")]\nstruct S(u8);", "<write>\n"},
      // Names alone: the format macro reads them as captures and stops at the mistake.
      {"#[quillmark(\"code {code:q} {x?}\")]\nstruct S { code: u8 }", "<write>\n"},
      {"#[quillmark(\"{r#type} { code}\")]\nstruct S { r#type: u8, code: u8 }", "<write>\n"},
      {"#[quillmark(\"{a:q} {a.b} {?}\")]\nstruct S { a: u8 }",
       "invalid format string: field access isn't supported in `{a.b}`\n"},
      // Valid format specs go to rustc, whatever their parts.
      {"/// {0:}<5} {0:\u00e9^5} {0: } {0:+#012.3e} {0:x?} {0:#X?} {0:<<}\nstruct S(usize);",
       "<write>\n"},
      {"/// {0:.*} {0:1$} {0:.1$} {0:0$} {0:05} {0:E} {0:p} {0:b} {0:o} {{0:q}}\n"
       "struct S(usize, usize);",
       "<write>\n"},
      {"/// {w:w$.p$} {w:a$}\nstruct S { w: usize, p: usize }", "<write>\n"},
  });
}

TEST(Mistakes, UnknownTraitListsTheTraits) {
  Expansion e = expand("/// {0:q}\nstruct S(u8);");
  std::string text = e.text();
  EXPECT_NE(text.find("unknown format trait `q` in `{0:q}`\\nthe only appropriate formatting "
                      "traits are:\\n- ``, which uses the `Display` trait\\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\\n- `X`, which uses the `UpperHex` trait\")"), std::string::npos) << text;
}

TEST(Mistakes, FieldNumbersThatNameNoField) {
  expect_mistakes({
      {"/// at {0}:{1} in {2}\nstruct Pair(u8, u8);",
       "`{2}` refers to field `2`, but `Pair` has fields `0` and `1`\n"},
      {"/// {1}\nstruct One(u8);", "`{1}` refers to field `1`, but `One` has only field `0`\n"},
      {"/// {01} {9:>4}\nstruct Four(u8, u8, u8, u8);",
       "`{01}` refers to field `01`, but `Four` has fields `0` to `3`\n"
       "`{9:>4}` refers to field `9`, but `Four` has fields `0` to `3`\n"},
      {"/// {0}\nstruct Named { path: u8, r#type: u8 }",
       "`{0}` refers to field `0`, but `Named` has only named fields: `path`, `r#type`\n"},
      {"/// {0}\nstruct Unit;", "`{0}` refers to field `0`, but `Unit` has no fields\n"},
      {"/// {0}\nstruct Braces {}", "`{0}` refers to field `0`, but `Braces` has no fields\n"},
      // A width or precision `N$` names field N as well.
      {"/// {0:3$} {0:.1$}\nstruct Pair(usize, usize);",
       "`{0:3$}` refers to field `3`, but `Pair` has fields `0` and `1`\n"},
      {"/// {a:0$}\nstruct Named { a: usize }",
       "`{a:0$}` refers to field `0`, but `Named` has only named fields: `a`\n"},
      {"enum E {\n/// {1}\nV(u8),\n/// {0}\nW { x: u8 },\n/// {0}\nU }",
       "`{1}` refers to field `1`, but variant `E::V` has only field `0`\n"
       "`{0}` refers to field `0`, but variant `E::W` has only named fields: `x`\n"
       "`{0}` refers to field `0`, but variant `E::U` has no fields\n"},
      // Bound names: a named field `_0` is field `{0}`'s binding.
      {"/// {0} {1}\nstruct S { _0: u8, _1: u8 }", "<write>\n"},
      // Names that are no field numbers may be constants: rustc judges them.
      {"/// {_2} {MAX} {x}\nstruct S(u8);", "<write>\n"},
      // In a message that stays as written, numbers are positional arguments for rustc; the
      // placeholder without a name that stopped the rewrite is the derive's to report.
      {"/// {2} {}\nstruct S(u8);", "`{}` names no field: `S` has only field `0`\n"},
  });
}

TEST(Mistakes, PlaceholdersWithoutAName) {
  // rustc would ask for arguments the user cannot pass: the derive names the fields instead,
  // in the user's own literal too.
  expect_mistakes({
      {"/// {} and {:?}\nstruct Pair(u8, u8);",
       "`{}` names no field: `Pair` has fields `0` and `1`\n"
       "`{:?}` names no field: `Pair` has fields `0` and `1`\n"},
      {"#[quillmark(\"{:>8}\")]\nstruct Named { path: u8 }",
       "`{:>8}` names no field: `Named` has only named fields: `path`\n"},
      {"enum E {\n/// {}\nV }", "`{}` names no field: variant `E::V` has no fields\n"},
      // Escaped braces and names are no such placeholders.
      {"/// {{}} {0} {{:?}}\nstruct S(u8);", "<write>\n"},
  });
}

TEST(Mistakes, TheUsersLiteralGoesToRustcAsWritten) {
  // Its own token, which the bridge re-emits, and no arguments. Located where it is, it
  // resolves where the field `a` (2:12) was bound, as the argument `a` would have.
  Expansion e = expand("#[quillmark(r\"{a:q}\")]\nstruct S { a: u8 }");
  EXPECT_NE(e.dump().find("Literal \"{a:q}\" @1:13@2:12\n"), std::string::npos) << e.dump();
  const std::string text = impl_text(e);
  EXPECT_NE(text.find(canon("::core::write!(formatter, \"{a:q}\")")), std::string::npos) << text;
  uint32_t input_literal = tt::kNone;
  for (uint32_t i = 0; i < e.source.tokens.size(); ++i) {
    if (e.source.tokens[i].kind == tt::Kind::Literal) input_literal = i;
  }
  bool found = false;
  for (const tt::Token& t : e.output.tokens()) {
    if (t.kind != tt::Kind::Literal) continue;
    found = true;
    EXPECT_EQ(t.source, input_literal) << e.dump();
  }
  EXPECT_TRUE(found) << e.dump();
}

TEST(Mistakes, StandForTheWriteAtTheMessage) {
  // One compile error is the expression the `write!` was; several are a tuple of them. Each
  // is located at the message and resolves at the call site, as the derive's other errors.
  Expansion e = expand("/// {0:q} {5}\nstruct S(u8);");
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  const std::string dump = e.dump();
  EXPECT_EQ(dump.find("Ident write"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Open ( @1:1@call\nPunct : joint @1:1@call\nPunct : alone @1:1@call\n"
                      "Ident core @1:1@call\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("Close )\nPunct , alone @1:1@call\nPunct : joint @1:1@call\n"),
            std::string::npos)
      << dump;
}

TEST(Emission, GeneratedLiteralsCarryTheirValue) {
  // A message that looks like code stays text: the literal holds it as its value, which the
  // host turns into a literal token without reading it as source.
  Expansion e = expand("#[doc = \"a\\\"); panic!(\\\"\"]\nstruct S;");
  // After Rust unescaping, the value is `a"); panic!("`, which would close the call early if it
  // were pasted into source unescaped.
  Golden golden;
  add_case(golden, e, Show::kSpans);
  golden.check();
  bool found = false;
  for (const tt::Token& t : e.output.tokens()) {
    // Every literal in the output must be marked as a value, and at least one must hold exactly
    // the message.
    if (t.kind != tt::Kind::Literal) continue;
    EXPECT_TRUE(t.string_value);
    found |= e.output.text(t) == "a\"); panic!(\"";
  }
  EXPECT_TRUE(found) << e.dump();
}

}  // namespace
}  // namespace quillmark::testing
