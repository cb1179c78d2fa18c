// The token layer: UTF-8, string literals, printing and the lexer.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/optional.h"
#include "tt/lex.h"
#include "tt/literal.h"
#include "tt/literal_text.h"
#include "tt/print.h"
#include "tt/utf8.h"

namespace quillmark::tt {
namespace {

using testing::Source;

// Each record compactly: an ident as its text, a literal in «», a punct as its char with `~`
// when joint, delimiters as themselves.
std::string records(const TokenStream& ts) {
  std::string out;
  for (const Token& t : ts.tokens()) {
    // A space goes before each record except the first, so `a::b` gives `a :~ : b`. The printer's
    // spacing rules play no part here, so the lexer tests that compare records do not depend on
    // to_string().
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case Kind::Ident:
        out += to_std(ts.text(t));
        break;
      case Kind::Literal:
        out += "«" + to_std(ts.text(t)) + "»";
        break;
      case Kind::Punct:
        out += t.ch;
        if (t.spacing == Spacing::Joint) out += '~';
        break;
      case Kind::Open:
      case Kind::Close:
        out += delimiter_text(t.kind, t.delim);
        break;
    }
  }
  return out;
}

std::string lex_records(std::string_view src) { return records(testing::lex(src).tokens); }

// The error of lexing `src`, as `message @line:col`.
std::string lex_error(std::string_view src) {
  Optional<syntax::Error> error;
  Source source;
  // Assigns just the Lexed part of `source`. lex_partial hands back the tokens it read even when
  // it fails, and testing::errors takes a Source so that it can print the error's place as
  // `@line:col`.
  static_cast<Lexed&>(source) = lex_partial(src, error);
  // Returned as text, so a case that lexes without an error fails its comparison with a readable
  // message.
  if (!error) return "no error";
  return testing::errors(*error, source);
}

// --- UTF-8 ---------------------------------------------------------------------------------

TEST(Utf8, DecodesWellFormedAndReplacesMalformedByteByByte) {
  // `advance` is where `pos` must stand after one decode from 0. A malformed sequence costs one
  // byte, whatever length its lead byte announces: in `\xE2(\xA6` the decoder gives U+FFFD and
  // stops at 1, so the `(` is still read as a character of its own.
  struct Case {
    std::string bytes;
    char32_t code_point;
    size_t advance;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x9F\xA6", 0x27E6, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\x80", 0xFFFD, 1},          // overlong NUL
      {"\xE0\x80\xAF", 0xFFFD, 1},      // overlong '/'
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xE2\x82", 0xFFFD, 1},          // truncated at the end
      {"\xE2(\xA6", 0xFFFD, 1},         // bad continuation
      {"\x80", 0xFFFD, 1},              // lone continuation
      {"\xFF", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(decode_utf8(to_str(c.bytes), pos), c.code_point) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(pos, c.advance) << ::testing::PrintToString(c.bytes);
  }
  // At the end of the text the decoder returns the replacement character and leaves `pos` alone. A
  // loop over a string must therefore test `pos` against the size itself: the result looks like
  // that of a bad byte, and waiting for `pos` to move would not end.
  size_t end = 1;
  EXPECT_EQ(decode_utf8("a", end), kReplacementChar);
  EXPECT_EQ(end, 1u);
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values. append_utf8 writes U+FFFD for them, as the check after the
    // loop shows, so they could not come back as themselves.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    String s;
    append_utf8(s, c);
    size_t pos = 0;
    // ASSERT rather than EXPECT: the loop covers more than a million values, and one broken length
    // class would otherwise print a failure for each of its members.
    ASSERT_EQ(decode_utf8(s, pos), c);
    ASSERT_EQ(pos, s.size());
  }
  String s;
  append_utf8(s, 0xD800);
  append_utf8(s, 0x110000);
  EXPECT_EQ(s, "\uFFFD\uFFFD");
}

TEST(Utf8, WhiteSpaceIsExactlyTheUnicodeProperty) {
  // Ends and samples of the ranges that count as white space. The second table holds their
  // neighbours, such as 0x08 and 0x0E around 0x09 to 0x0D, or 0x1FFF and 0x200B around 0x2000 to
  // 0x200A, so a range that is one too wide or too narrow fails.
  const char32_t yes[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                          0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Besides the neighbours, these are characters easily taken for spaces: U+180E, U+200B, U+2060
  // and U+FEFF. U+200E belongs to Pattern_White_Space but not to White_Space, so it tells the two
  // Unicode properties apart.
  const char32_t no[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,
                         0x9F,   0xA1,   0x180E, 0x1FFF, 0x200B, 0x200E, 0x2027,
                         0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF};
  for (char32_t c : yes) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : no) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
}

// --- string literals -----------------------------------------------------------------------

TEST(StringLiteral, DecodesValuesAndRejectsEverythingElse) {
  struct Case {
    Str source;
    Optional<String> value;
  };
  // An empty Optional, which is not the same as an empty string: `""` must decode to a value of
  // length 0, while a rejected source must give no value.
  const Optional<String> kReject;
  const Case cases[] = {
      {R"("")", ""},
      {R"("abc é 😀")", "abc é 😀"},
      {R"("\n\r\t\\\0\'\"")", Str("\n\r\t\\\0'\"", 7)},
      {R"("\x41\x7F\x00")", Str("A\x7F\0", 3)},
      {R"("\u{41}\u{e9}\u{1F600}\u{10FFFF}")", "Aé😀\U0010FFFF"},
      {R"("\u{1_F6_00_}\u{0000_41}")", "😀A"},
      {"\"a\\\n   \t\n  b\"", "ab"},  // line continuation eats all following white space
      {"\"a\\\n\"", "a"},
      {"\"line\nbreak\"", "line\nbreak"},
      {R"("x"suffix)", "x"},
      {R"("x"_)", "x"},
      {R"(r"a\nb")", "a\\nb"},
      {R"(r#"a"b"#)", "a\"b"},
      {R"(r##"a"#b"##)", "a\"#b"},
      {R"(r"")", ""},
      {R"(r#"x"#suf)", "x"},
      // escapes rustc rejects
      {R"("\x80")", kReject},
      {R"("\xFF")", kReject},
      {R"("\x4")", kReject},
      {R"("\x4g")", kReject},
      {R"("\u{}")", kReject},
      {R"("\u{_41}")", kReject},
      {R"("\u{1234567}")", kReject},
      {R"("\u{D800}")", kReject},
      {R"("\u{110000}")", kReject},
      {R"("\u41")", kReject},
      {R"("\u{41")", kReject},
      {R"("\q")", kReject},
      {R"("\ ")", kReject},
      {"\"a\rb\"", kReject},  // bare CR
      {"\"\xFF\"", kReject},  // not UTF-8
      // malformed or not a string at all
      {R"(")", kReject},
      {R"("abc)", kReject},
      {R"("\")", kReject},
      {R"("\)", kReject},
      {R"("x" )", kReject},
      {R"("x"1)", kReject},
      {R"("x""y")", kReject},
      {R"(r#"x")", kReject},
      {R"(r#"x"##)", kReject},
      {R"(r#x"#)", kReject},
      {R"(r)", kReject},
      {R"(b"x")", kReject},
      {R"(br"x")", kReject},
      {R"(c"x")", kReject},
      {R"('a')", kReject},
      {R"(1)", kReject},
      {"", kReject},
  };
  for (const Case& c : cases) {
    // Comparing the Optionals checks both things at once: whether the source was accepted, and
    // what it decoded to.
    EXPECT_EQ(string_literal_value(c.source), c.value) << c.source;
  }
}

// Plain text is scanned several bytes at a time: every byte that ends a plain run is found
// wherever it falls in such a block, and the text around it is kept.
TEST(StringLiteral, EveryByteThatEndsPlainTextIsSeenAtEveryOffset) {
  const Optional<String> kReject;
  // With 0 to 19 letters after the opening quote, the byte under test lands on index 1 to 20 of a
  // plain literal. That moves it through the positions of a block and across the boundary into the
  // next one.
  for (size_t at = 0; at < 20; ++at) {
    const std::string a(at, 'a');
    // The tail keeps the special byte away from the end of the literal, so the scan has to resume
    // after it and copy more plain text.
    const std::string b = "bbbbbbbbbbb";
    struct Case {
      std::string source;
      Optional<String> value;
    };
    auto value = [](const std::string& s) { return Optional<String>(String(Str(s.data(), s.size()))); };
    // With `at` = 3 the second case is `"aaa\"bbb..."` and must give `aaa"bbb...`: the run before
    // the escape, the decoded byte and the run after it. The raw forms have other stops: a
    // backslash is ordinary text there, and in `r#"` a quote without its `#` is too.
    const Case cases[] = {
        {"\"" + a + "\"", value(a)},
        {"\"" + a + "\\\"" + b + "\"", value(a + "\"" + b)},
        {"\"" + a + "\\\\" + b + "\"", value(a + "\\" + b)},
        {"\"" + a + "\xC3\xA9" + b + "\"", value(a + "\xC3\xA9" + b)},
        {"\"" + a + "\r" + b + "\"", kReject},
        {"\"" + a + "\"" + b + "\"", kReject},  // text after the closing quote
        {"\"" + a + b, kReject},               // no closing quote
        {"r\"" + a + "\xC3\xA9\\" + b + "\"", value(a + "\xC3\xA9\\" + b)},
        {"r#\"" + a + "\"" + b + "\"#", value(a + "\"" + b)},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(string_literal_value(Str(c.source.data(), c.source.size())), c.value)
          << c.source;
    }
  }
}

TEST(StringLiteral, EncodesOnlyWhatMustBeEscaped) {
  struct Case {
    Str value;
    Str literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {Str("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"'é😀\u0085\u200B", "\"'é😀\u0085\u200B\""},
      {"{} {:?}", R"("{} {:?}")"},
      {"\xFF"
       "a\xC3",
       R"("\u{fffd}a\u{fffd}")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_literal(c.value), c.literal) << ::testing::PrintToString(c.value);
  }
}

TEST(StringLiteral, EncodeThenDecodeGivesTheValueBack) {
  std::vector<std::string> values = {
      "",        "\\",    "\"",   "\\\"",          "a\\\nb",
      "\\u{41}", "\\x41", "r#\"", "\u27E6x\u27E7", "é\u0301 \U0010FFFF"};
  std::string all_ascii;
  // Starts at NUL, so the value also shows that lengths are carried through rather than found by
  // looking for a terminator.
  for (int c = 0; c < 0x80; ++c) all_ascii.push_back(static_cast<char>(c));
  values.push_back(all_ascii);
  for (const std::string& v : values) {
    EXPECT_EQ(string_literal_value(string_literal(to_str(v))), to_str(v))
        << ::testing::PrintToString(v);
  }
  EXPECT_EQ(string_literal_value(string_literal("a\xFF"
                                                "b")),
            "a\uFFFDb");
}

TEST(StringLiteral, TextFromTheInputStaysOneLiteral) {
  // A doc comment crafted to close the string and inject code must come back as one token.
  const std::string attacks[] = {
      R"(a"); panic!("x)", R"(a\)", "a\\\n\"); }", R"(" } fn evil() { ")", "\"#; r#\"",
  };
  for (const std::string& attack : attacks) {
    const std::string lit = to_std(string_literal(to_str(attack)));
    Result<Lexed> lexed = lex(lit);
    ASSERT_TRUE(lexed.ok()) << lit;
    ASSERT_EQ(lexed->tokens.size(), 1u) << lit;
    EXPECT_EQ(lexed->tokens[0].kind, Kind::Literal) << lit;
    // Being a single literal is not enough, since dropping the awkward characters would pass too.
    // Decoding the token has to give the original text.
    EXPECT_EQ(string_literal_value(lexed->tokens.text(0)), to_str(attack)) << lit;
  }
}

// --- printing ------------------------------------------------------------------------------

TEST(Print, CanonicalTextOfGroupsAndSpacing) {
  TokenStream ts;
  // close_group takes no delimiter: it closes the group opened last, so calls must nest. Paired
  // calls in this helper leave the stream balanced for the next group.
  auto group = [&](Delim d, std::initializer_list<Str> idents) {
    ts.open_group(d, Span::call_site());
    for (Str id : idents) ts.push_ident(id, Span::call_site());
    ts.close_group();
  };
  group(Delim::Paren, {"a", "b"});
  group(Delim::Bracket, {"a", "b"});
  group(Delim::Brace, {"a", "b"});
  group(Delim::Brace, {});
  group(Delim::Paren, {});
  group(Delim::None, {"a", "b"});
  group(Delim::None, {});
  // Brace groups are padded inside and the others are not, but an empty brace group is plain `{}`.
  // Neighbouring groups are separated by one space, and a Delim::None group is made visible with
  // `⟦⟧`.
  EXPECT_EQ(to_string(ts), "(a b) [a b] { a b } {} () ⟦a b⟧ ⟦⟧");

  // A joint punct glues to whatever tree follows, a group included, but a brace group still
  // pads its close.
  TokenStream joint;
  joint.push_punct('#', Spacing::Joint, Span::call_site());
  joint.open_group(Delim::Brace, Span::call_site());
  joint.push_punct(':', Spacing::Joint, Span::call_site());
  joint.close_group();
  joint.push_punct('-', Spacing::Joint, Span::call_site());
  joint.push_literal("1", Span::call_site());
  joint.push_punct('+', Spacing::Alone, Span::call_site());
  EXPECT_EQ(to_string(joint), "#{ : } -1 +");
}

// The golden files' layout. A line break stands only where the canonical text has a space,
// so joining the lines gives to_string() back: blocks, statements and match arms on lines of
// their own; braces that hold neither `;` nor braces (patterns, `compile_error!`) inline, and
// empty ones as `{}`; no break after a joint punct (`?;`, `;;`), nor after a `;` inside
// parentheses, brackets or an invisible group (though a block there still opens).
TEST(Print, LinesBreakOnlyWhereTheCanonicalTextHasASpace) {
  struct Case {
    const char* src;
    const char* lines;
  };
  // What follows a closing brace decides whether its line ends. `=>`, `,`, `=` and `.` stay on the
  // line, as in `A { y } => { f (y) } ,`, while `::` after `m ! { "a" }` starts a new one.
  const Case cases[] = {
      {"const _: () = { impl X for S { fn f(&self) { let Self { a, b } = self; w!(a)?; w!(b) } } }",
       "const _ : () = {\n"
       "    impl X for S {\n"
       "        fn f (& self) {\n"
       "            let Self { a , b } = self ;\n"
       "            w ! (a) ?;\n"
       "            w ! (b)\n"
       "        }\n"
       "    }\n"
       "}"},
      {"match x { A { y } => { f(y) }, B => { g()?; h() }, }",
       "match x {\n"
       "    A { y } => { f (y) } ,\n"
       "    B => {\n"
       "        g () ?;\n"
       "        h ()\n"
       "    } ,\n"
       "}"},
      {"m! { \"a\" } ::m! { \"b\" } x", "m ! { \"a\" }\n:: m ! { \"b\" }\nx"},
      {"{ a; } {} { {} } #{ ; } -{ { a } }.b",
       "{\n    a ;\n}\n{}\n{\n    {}\n}\n# {\n    ;\n}\n- {\n    { a }\n} . b"},
      {"(a; { b; }) [{ c }] \u27E6{ d; e }\u27E7 a;; b",
       "(a ; {\n    b ;\n}) [{ c }] \u27E6{\n    d ;\n    e\n}\u27E7 a ;;\nb"},
  };
  for (const Case& c : cases) {
    const TokenStream ts = testing::lex(c.src).tokens;
    const std::string lines = to_lines(ts);
    EXPECT_EQ(lines, c.lines) << c.src;
    std::string joined;
    // Undoes the layout: a newline and the indentation after it shrink to one space. This is valid
    // for these cases because none of their literals contains a newline, which would be replaced
    // as well.
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != '\n') {
        joined += lines[i];
        continue;
      }
      joined += ' ';
      while (i + 1 < lines.size() && lines[i + 1] == ' ') ++i;
    }
    EXPECT_EQ(joined, to_string(ts)) << c.src;
  }
}

TEST(Print, RangeOfAStream) {
  // The records are f 0, `(` 1, a 2, `,` 3, `[` 4, b 5, `]` 6, `)` 7, + 8 and g 9. Ranges are
  // half-open, so contents(1) is 2 to 7, leaving out both parentheses.
  Source src = testing::lex("f(a, [b]) + g");
  // The contents of the parenthesis group, and a range starting inside it.
  EXPECT_EQ(to_string(src.tokens, src.tokens.contents(1)), "a , [b]");
  // tree_end gives the index just after the whole tree that starts at 4, here 7, so the range
  // takes in the closing bracket.
  EXPECT_EQ(to_string(src.tokens, Range{4, src.tokens.tree_end(4)}), "[b]");
  EXPECT_EQ(to_string(src.tokens, Range{8, 10}), "+ g");
  EXPECT_EQ(to_string(src.tokens, Range{9, 100}), "g");  // clipped, never out of bounds
  EXPECT_EQ(to_string(src.tokens, Range{3, 3}), "");
}

TEST(Print, SpanNames) {
  const Vec<SourcePos> positions = {{1, 1}, {2, 7}};
  // SpanNames is given the address of `positions`, so the vector has to outlive it. An input span
  // indexes the vector from 0: input(1) prints as `2:7`, while input(5) lies beyond the two
  // entries and falls back to `#5`.
  const SpanNames names{&positions};
  struct Case {
    Span span;
    const char* with_names;
    const char* without;
  };
  // resolved_at keeps the location of the span it is called on and takes the name resolution of
  // its argument. The part after `@` appears when the two differ, so a span resolved at itself
  // prints just once.
  const Case cases[] = {
      {Span::call_site(), "call", "call"},
      {Span::mixed_site(), "mixed", "mixed"},
      {Span::input(1), "2:7", "#1"},
      {Span::input(5), "#5", "#5"},
      {Span::input(0).resolved_at(Span::mixed_site()), "1:1@mixed", "#0@mixed"},
      {Span::call_site().resolved_at(Span::input(1)), "call@2:7", "call@#1"},
      {Span::input(1).resolved_at(Span::input(1)), "2:7", "#1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(span_name(c.span, names), c.with_names);
    EXPECT_EQ(span_name(c.span, SpanNames{}), c.without);
  }
}

TEST(Print, DumpShowsEveryRecordWithSpacingAndSpan) {
  Source src = testing::lex("a::b(\n  'x', \"s\")");
  TokenStream out = src.tokens;
  // A record added after lexing has no place in the source, so its line ends in the name of its
  // span instead of a line and column. It goes into a copy, which leaves `src` as the lexer made
  // it.
  out.push_punct('!', Spacing::Alone, Span::mixed_site());
  EXPECT_EQ(testing::dump(out, src),
            "Ident a @1:1\n"
            "Punct : joint @1:2\n"
            "Punct : alone @1:3\n"
            "Ident b @1:4\n"
            "Open ( @1:5\n"
            "Literal 'x' @2:3\n"
            "Punct , alone @2:6\n"
            "Literal \"s\" @2:8\n"
            "Close )\n"
            "Punct ! alone @mixed\n");
}

// push_abs_path writes, in one go, the records that a push per `::` and segment would: at
// every fill of the stream (so across each growth of its buffers), and inside an open group.
TEST(Build, AbsPathIsTheRecordsOfOnePushEach) {
  const Span span = Span::input(3);
  // The number of records before the path shifts where its nine records begin, from index 1 to
  // index 21 once the open parenthesis is counted. A buffer that grows at some size in between
  // must do so before, within or after the path without changing the result.
  for (int before = 0; before <= 20; ++before) {
    TokenStream by_push;
    TokenStream at_once;
    for (TokenStream* ts : {&by_push, &at_once}) {
      for (int i = 0; i < before; ++i) ts->push_ident("field", Span::call_site());
      ts->open_group(Delim::Paren, Span::call_site());
    }
    for (Str name : {"core", "fmt", "Display"}) {
      // The first colon is joint and the second alone, which is how `::` is lexed before an
      // identifier. The path starts with `::` too, so three segments make nine records.
      by_push.push_punct(':', Spacing::Joint, span);
      by_push.push_punct(':', Spacing::Alone, span);
      by_push.push_ident(name, span);
    }
    at_once.push_abs_path({"core", "fmt", "Display"}, span);
    by_push.close_group();
    at_once.close_group();
    ASSERT_EQ(at_once.size(), by_push.size()) << before;
    // The text buffers must match byte for byte, because the loop below compares `text_begin`
    // offsets, which mean the same thing only in equal buffers.
    EXPECT_EQ(at_once.arena().view(), by_push.arena().view()) << before;
    for (size_t i = 0; i < by_push.size(); ++i) {
      const Token& a = at_once[i];
      const Token& b = by_push[i];
      EXPECT_TRUE(a.kind == b.kind && a.delim == b.delim && a.spacing == b.spacing &&
                  a.ch == b.ch && a.text_begin == b.text_begin && a.text_len == b.text_len &&
                  a.span == b.span && a.source == b.source && a.partner == b.partner &&
                  a.string_value == b.string_value)
          << "record " << i << " after " << before;
    }
  }
}

// --- lexer ---------------------------------------------------------------------------------

TEST(Lex, DocCommentsLowerToDocAttributes) {
  struct Case {
    // A std::string and not a C string, since one case ends in a NUL that belongs to the comment.
    std::string source;
    std::string text;
  };
  const Case cases[] = {
      {"/// Line \"quoted\" 'single' \\back tab:\tend",
       R"(# [doc = " Line \"quoted\" \'single\' \\back tab:\tend"])"},
      {"///   indented ¡ü \t zero\u200Bwidth é",
       R"(# [doc = "   indented ¡ü \t zero\u{200b}width é"])"},
      {"/// nbsp:\u00A0 ideo:\u3000 emsp:\u2003 e\u0301 del:\x7F bidi:\u202E nul:" +
           std::string(1, '\0'),
       R"(# [doc = " nbsp:\u{a0} ideo:\u{3000} emsp:\u{2003} e\u{301} )"
       R"(del:\u{7f} bidi:\u{202e} nul:\0"])"},
      {"/** block\n *  second \"q\"\n */", R"(# [doc = " block\n *  second \"q\"\n "])"},
      {"/** */", R"(# [doc = " "])"},
      {"///", R"(# [doc = ""])"},
      {"///\n", R"(# [doc = ""])"},
      {"/** nested /* inner */ ok */", R"(# [doc = " nested /* inner */ ok "])"},
      {"/**x*/", R"(# [doc = "x"])"},
      {"//! inner", R"(# ! [doc = " inner"])"},
      {"/*! inner */", R"(# ! [doc = " inner "])"},
      {"/*!*/", R"(# ! [doc = ""])"},
      {"/// a\r\n/// b\r\n", R"(# [doc = " a"] # [doc = " b"])"},
      {"/** a\r\n b */", R"(# [doc = " a\n b "])"},
      // plain comments
      {"a //// four\nb", "a b"},
      {"a /**/ b", "a b"},
      {"a /***/ b", "a b"},
      {"a /*** x */ b", "a b"},
      {"a // x\nb", "a b"},
      {"a /* x /* y */ z */ b", "a b"},
      {"a/*/ x */b", "a b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::text(testing::lex(c.source).tokens), c.text)
        << ::testing::PrintToString(c.source);
  }
}

TEST(Lex, DocCommentTokensCarryTheCommentsPosition) {
  Source src = testing::lex("x\n  /// d\n  //! i\ny");
  // The six records made from a comment share one position, the comment's first character. The
  // dump-like text prints no position for a closing delimiter.
  EXPECT_EQ(testing::spans(src.tokens, src),
            "x@1:1 #@2:3 [@2:3 doc@2:3 =@2:3 \" d\"@2:3 ] "
            "#@3:3 !@3:3 [@3:3 doc@3:3 =@3:3 \" i\"@3:3 ] y@4:1");
  // The lowered puncts are alone, and a punct before a comment is alone too.
  EXPECT_EQ(lex_records("+/// d\n"), "+ # [ doc = «\" d\"» ]");
}

TEST(Lex, LifetimesAndCharLiterals) {
  struct Case {
    const char* source;
    const char* records;
  };
  // A quote followed by an identifier is a lifetime unless another quote comes right after the
  // identifier. So `'a, 'b` holds two lifetimes, not a literal around `a, `, while `'ab'` is one
  // literal. A lifetime becomes two records, a joint `'` and an identifier.
  const Case cases[] = {
      {"'a", "'~ a"},
      {"'static", "'~ static"},
      {"'_", "'~ _"},
      {"'r#a", "'~ r#a"},
      {"'é", "'~ é"},
      {"&'a T", "& '~ a T"},
      {"<'a, 'b: 'a>", "< '~ a , '~ b : '~ a >"},
      {"'a'", "«'a'»"},
      {"'\\''", "«'\\''»"},
      {"'\\\\'", "«'\\\\'»"},
      {"'\\u{1F600}'", "«'\\u{1F600}'»"},
      {"'é'", "«'é'»"},
      {"' '", "«' '»"},
      {"'''", "«'''»"},
      {"'ab'", "«'ab'»"},  // rustc lexes it as one (invalid) char literal
      {"'a'suf", "«'a'suf»"},
      {"b'x' b'\\''", "«b'x'» «b'\\''»"},
      {"f('a', 'b)", "f ( «'a'» , '~ b )"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_records(c.source), c.records) << c.source;

  Source src = testing::lex("&'ab");
  EXPECT_EQ(testing::spans(src.tokens, src), "&@1:1 '@1:2 ab@1:3");
}

TEST(Lex, PunctuationIsJointOnlyBeforeMorePunctuation) {
  struct Case {
    const char* source;
    const char* records;
  };
  // Joint needs another punct directly after. In `x>>=y` both `>` are joint and `=` is alone, as
  // an identifier follows. The quote of a lifetime does not count, nor does `$crate`, which is a
  // single identifier, nor the slash that opens a comment, although the slash in `a/=b` does.
  const Case cases[] = {
      {"a::b", "a :~ : b"},
      {"::<", ":~ :~ <"},
      {": :", ": :"},
      {"->", "-~ >"},
      {"=>", "=~ >"},
      {"x>>=y", "x >~ >~ = y"},
      {"..=", ".~ .~ ="},
      {"#![a]", "#~ ! [ a ]"},
      {"#[a]", "# [ a ]"},
      {"-1", "- «1»"},
      {"-\"s\"", "- «\"s\"»"},
      {"+()", "+ ( )"},
      {"+ +", "+ +"},
      {"+/* c */+", "+ +"},
      {"+//c\n+", "+ +"},
      {"+'a", "+ '~ a"},
      {"='x'", "= «'x'»"},
      {"+$crate", "+ $crate"},
      {"$crate::x", "$crate :~ : x"},
      {"$x", "$ x"},
      {"$$", "$~ $"},
      {"a/=b", "a /~ = b"},
      {"@_", "@ _"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_records(c.source), c.records) << c.source;
}

TEST(Lex, IdentifiersAndRawIdentifiers) {
  struct Case {
    const char* source;
    const char* records;
  };
  // Literal prefixes such as `br` or `c` are ordinary identifiers when no quote follows, and `r#`
  // needs an identifier after it, so `r#1` falls apart into three records. `$crate` must match as
  // a whole word: `$crater` is a `$` and an identifier.
  const Case cases[] = {
      {"r#type", "r#type"},
      {"r#a::r#b", "r#a :~ : r#b"},
      {"r br b c cr rb", "r br b c cr rb"},
      {"r#1", "r # «1»"},
      {"_ _x x_1", "_ _x x_1"},
      {"café 名前 Ünïcödé", "café 名前 Ünïcödé"},
      {"a\u00A0b\u3000c", "a b c"},  // non-ASCII white space separates
      {"a⟦b⟧c", "a ⟦ b ⟧ c"},
      {"$crate $crater", "$crate $ crater"},
      {"true false self Self", "true false self Self"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_records(c.source), c.records) << c.source;
}

TEST(Lex, Literals) {
  struct Case {
    const char* source;
    const char* records;
  };
  // A dot joins a number unless another dot or an identifier follows: `1.` is one literal, but
  // `1..2` and `2.e3` are split. Nested tuple access `x.0.1` therefore yields the single literal
  // `0.1`, which a parser has to expect. Suffixes must be identifiers, so the `1` in `"y"1` stands
  // alone.
  const Case cases[] = {
      {"1 1u8 1_000i32 0x1F_u8 0b1010 0o17 0xe1",
       "«1» «1u8» «1_000i32» «0x1F_u8» «0b1010» «0o17» «0xe1»"},
      {"1.5 1. 1e3 1E+3 1.5e-3f64 0.5f32 1f32",
       "«1.5» «1.» «1e3» «1E+3» «1.5e-3f64» «0.5f32» «1f32»"},
      {"1.foo", "«1» . foo"},
      {"1..2", "«1» .~ . «2»"},
      {"(1.)", "( «1.» )"},
      {"2.e3", "«2» . e3"},
      {"x.0.1", "x . «0.1»"},
      {"[u8; 4]", "[ u8 ; «4» ]"},
      {R"("a\"b" "\\")", R"(«"a\"b"» «"\\"»)"},
      {R"("x"suf "y"1)", R"(«"x"suf» «"y"» «1»)"},
      {R"(r"a\" r#"a"b"# r##"x"#"##)", R"(«r"a\"» «r#"a"b"#» «r##"x"#"##»)"},
      {R"(b"x" br"x" br#"x"# c"x" cr"x" cr#"x"#)",
       R"(«b"x"» «br"x"» «br#"x"#» «c"x"» «cr"x"» «cr#"x"#»)"},
      {"\"two\nlines\"", "«\"two\nlines\"»"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_records(c.source), c.records) << c.source;
}

TEST(Lex, InvisibleGroups) {
  Source src = testing::lex("⟦Vec < ⟦u8⟧ >⟧ ⟦⟧");
  EXPECT_EQ(records(src.tokens), "⟦ Vec < ⟦ u8 ⟧ > ⟧ ⟦ ⟧");
  EXPECT_EQ(testing::text(src.tokens), "⟦Vec < ⟦u8⟧ >⟧ ⟦⟧");
  ASSERT_EQ(src.tokens[0].kind, Kind::Open);
  EXPECT_EQ(src.tokens[0].delim, Delim::None);
  // The partner is the index of the matching Close, not of the first one: the inner group ends at
  // 5 and the outer at 7.
  EXPECT_EQ(src.tokens[0].partner, 7u);
  EXPECT_EQ(testing::spans(src.tokens, src),
            "⟦@1:1 Vec@1:2 <@1:6 ⟦@1:8 u8@1:9 ⟧ >@1:13 ⟧ ⟦@1:16 ⟧");
}

TEST(Lex, SpansArePositionsOfEachTree) {
  // Columns count code points; CRLF counts as one line break; a group's span is its opening
  // delimiter, on the Open and the Close.
  Source src = testing::lex("é (x)\r\n\t{ \"a\r\nb\" }");
  // `é` is two bytes but one column, and the tab is one column as well, which puts `{` at 2:2. The
  // CRLF inside the string literal is stored as a plain newline.
  EXPECT_EQ(testing::spans(src.tokens, src), "é@1:1 (@1:3 x@1:4 ) {@2:2 \"a\nb\"@2:4 }");
  for (size_t i = 0; i < src.tokens.size(); ++i) {
    EXPECT_EQ(src.tokens[i].source, kNoSource);
    if (src.tokens[i].kind == Kind::Close) {
      EXPECT_EQ(src.tokens[i].span, src.tokens[src.tokens[i].partner].span);
    } else {
      // An input span is the record's own index. That is why `positions` needs an entry for each
      // record, closing delimiters included, as the size check below demands: one entry too few
      // would shift later positions.
      EXPECT_EQ(src.tokens[i].span, Span::input(static_cast<uint32_t>(i)));
    }
  }
  EXPECT_EQ(src.positions.size(), src.tokens.size());
}

TEST(Lex, Errors) {
  struct Case {
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {"a ( b ]", "mismatched closing delimiter: `]` @1:7"},
      {"⟦ )", "mismatched closing delimiter: `)` @1:3"},
      {"( ⟧", "mismatched closing delimiter: `⟧` @1:3"},
      {"a\n )", "unexpected closing delimiter: `)` @2:2"},
      {"{ ( [] ", "this file contains an unclosed delimiter @1:3"},
      {"x \"abc", "unterminated double quote string @1:3"},
      {"\"a\\\"", "unterminated double quote string @1:1"},
      {"b\"x", "unterminated double quote string @1:1"},
      {"r#\"x\"", "unterminated raw string @1:1"},
      {"br##\"x\"#", "unterminated raw string @1:1"},
      {"'", "unterminated character literal @1:1"},
      {"' x", "unterminated character literal @1:1"},
      {"'\\'", "unterminated character literal @1:1"},
      {"b'x", "unterminated byte constant @1:1"},
      {"'1a", "lifetimes cannot start with a number @1:1"},
      {"a /* /* */ b", "unterminated block comment @1:3"},
      {"/** x", "unterminated block doc-comment @1:1"},
      {"a `", "unknown start of token: ` @1:3"},
      {"a \\", "unknown start of token: \\ @1:3"},
      {"é \x01", "unknown start of token: \\u{1} @1:3"},
      {"ok \xFF", "stream did not contain valid UTF-8 @1:4"},
      {"+)", "unexpected closing delimiter: `)` @1:2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lex_error(c.source), c.error) << ::testing::PrintToString(c.source);
  }
}

TEST(Lex, PartialResultKeepsWhatWasReadWellFormed) {
  Optional<syntax::Error> error;
  Lexed lexed = lex_partial("a (b [c \"open", error);
  ASSERT_TRUE(error.has_value());
  // The unfinished string is dropped, and the two groups still open are closed in order, `]`
  // before `)`. Callers thus get a balanced stream along with the error, whereas lex() gives a
  // failed result for unbalanced input.
  EXPECT_EQ(to_string(lexed.tokens), "a (b [c])");
  EXPECT_EQ(lexed.tokens.open_depth(), 0u);
  EXPECT_FALSE(lex("a (").ok());
}

// Runs `body` on a thread with a small stack, so that recursion on nesting depth shows up as
// a crash here instead of passing on a large main stack.
template <class F>
void run_on_small_stack(F body) {
  // pthread_create wants a plain function taking `void*`, so the callable travels as a pointer to
  // the local `body`. Joining before this function returns keeps that pointer valid and makes what
  // the thread wrote visible to the caller.
  struct Thunk {
    static void* run(void* arg) {
      (*static_cast<F*>(arg))();
      return nullptr;
    }
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, &Thunk::run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Lex, DeepNestingNeedsNoRecursion) {
  // 256 KiB shared by 20000 levels is about 13 bytes each, less than a stack frame needs, so even
  // a small recursive function would overflow.
  constexpr int kDepth = 20000;
  std::string src;
  for (int i = 0; i < kDepth; ++i) src += i % 3 == 0 ? "(" : i % 3 == 1 ? "[" : "⟦";
  src += "x";
  for (int i = kDepth - 1; i >= 0; --i) src += i % 3 == 0 ? ")" : i % 3 == 1 ? "]" : "⟧";
  std::string braces;
  // Built to equal the canonical text: depth 2 gives `{ {` and `} }`, joined to `{ {} }`, with no
  // space inside the innermost, empty pair.
  for (int i = 0; i < kDepth; ++i) braces += i == 0 ? "{" : " {";
  for (int i = 0; i < kDepth; ++i) braces += i == 0 ? "}" : " }";

  bool ok = false;
  std::string printed, printed_braces, unclosed_error;
  size_t dump_lines = 0;
  run_on_small_stack([&] {
    Result<Lexed> lexed = lex(src);
    if (!lexed.ok()) return;
    // 20000 openers, `x` and 20000 closers make 40001 records, so the outermost group runs from 0
    // to 40000.
    ok = lexed->tokens.size() == 2 * kDepth + 1 && lexed->tokens[0].partner == 2 * kDepth;
    printed = to_string(lexed->tokens);
    std::string d = dump(lexed->tokens, SpanNames{&lexed->positions});
    for (char c : d) dump_lines += c == '\n';
    Result<Lexed> b = lex(braces);
    if (b.ok()) printed_braces = to_string(b->tokens);
    // Openers and closers take the same number of bytes around the one-byte `x`, so half the size,
    // rounded down, keeps exactly the openers and does not cut through a `⟦`.
    Result<Lexed> unclosed = lex(std::string_view(src).substr(0, src.size() / 2));
    if (!unclosed.ok()) unclosed_error = to_std(unclosed.error().messages()[0].text);
  });
  // The results are checked here, after the join. If the thread could not start, they keep their
  // initial values and these checks fail too.
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, src);
  EXPECT_EQ(printed_braces, braces);
  EXPECT_EQ(dump_lines, 2u * kDepth + 1);
  EXPECT_EQ(unclosed_error, "this file contains an unclosed delimiter");
}

}  // namespace
}  // namespace quillmark::tt
