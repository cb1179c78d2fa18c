// The item parser: a corpus of valid definitions, the node contents the expansion relies on,
// errors, and nesting far deeper than any recursion could take.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "syntax/ast.h"
#include "tt/print.h"

namespace quillmark::testing {
namespace {

using syntax::Attribute;
using syntax::BoundKind;
using syntax::DeriveInput;
using syntax::Fields;
using syntax::FieldsKind;
using syntax::GenericParam;
using syntax::MetaForm;
using syntax::ParamKind;
using syntax::PredicateKind;
using tt::kNone;
using tt::Range;

// The source stays at one address, because the parsed input points into its tokens.
struct Parsed {
  // Held by pointer so that returning or moving a Parsed moves only the pointer; the tokens
  // themselves never change address.
  std::unique_ptr<Source> src;
  // Empty until parse() has filled `src`, since parsing needs the tokens in their final place. The
  // accessors below dereference it without a check, so they may be used only on what parse()
  // returns.
  Optional<Result<DeriveInput>> result;

  bool ok() const { return result->ok(); }
  // Call this only after ok() has returned true; a failed parse has an error and no input to hand
  // out.
  const DeriveInput& input() const { return result->value(); }
  const tt::TokenStream& ts() const { return src->tokens; }
  std::string text(Range r) const { return tt::to_string(src->tokens, r); }
  // Prints the whole token tree that starts at index `i`: one token, or a group from its opening
  // delimiter through its closing one. Use it where the parser records a single index, and text()
  // where it records a range.
  std::string tree(uint32_t i) const { return text(Range{i, src->tokens.tree_end(i)}); }
  // Yields "ok" for input that parsed, so an error test comparing against a message fails with a
  // readable mismatch instead of reading an error that isn't there.
  std::string error() { return ok() ? "ok" : errors(result->error(), *src); }
};

Parsed parse(std::string_view source) {
  Parsed p;
  // The source has to be on the heap before parsing starts. Parsing a local Source and moving it
  // in afterwards would leave the result referring to the old object.
  p.src = std::make_unique<Source>(lex(source));
  p.result.emplace(syntax::parse_derive_input(p.src->tokens));
  return p;
}

// Parses `source`, failing the test (and returning nothing useful) when it doesn't parse.
Parsed parse_ok(std::string_view source) {
  Parsed p = parse(source);
  // A non-fatal check, because gtest's fatal ASSERT macros can't be used in a function that
  // returns a value. Callers therefore test ok() again and skip the case before they touch
  // input().
  EXPECT_TRUE(p.ok()) << source << "\n  " << p.error();
  return p;
}

// --- corpus ---------------------------------------------------------------------------

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are on disk, so the lexer sees the same bytes on each
  // platform.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Top-level items of a lexed file: each ends at a `;` or at a brace group outside angle
// brackets that is not a macro's (`m! {}`), the way a struct, enum or union ends.
std::vector<Range> split_items(const tt::TokenStream& ts) {
  std::vector<Range> items;
  uint32_t begin = 0;
  // Depth of open `<`. A brace group seen while this is above zero belongs to a generic parameter,
  // as in `struct S<const N: usize = { 1 }>;`, and must not end the item.
  int angles = 0;
  // Steps from tree to tree, so the contents of groups are never looked at: the `;` in `[u8; 2]`
  // or a brace inside a body can't split an item.
  for (uint32_t i = 0; i < ts.size(); i = ts.tree_end(i)) {
    // The `>` of `->` closes no angle bracket. Without this test, `struct S<T: Fn() -> u8, const
    // N: u8 = { 1 }>;` would drop to depth 0 at the arrow and be cut at `{ 1 }`.
    bool arrow = i > 0 && ts.is_punct(i - 1, '-') && ts[i - 1].spacing == tt::Spacing::Joint;
    if (ts.is_punct(i, '<')) ++angles;
    if (ts.is_punct(i, '>') && !arrow && angles > 0) --angles;
    bool brace_body =
        angles == 0 && ts.is_open(i, tt::Delim::Brace) && !(i > 0 && ts.is_punct(i - 1, '!'));
    // A `;` outside groups ends the item whatever the angle depth, while a brace group ends it
    // only at depth 0.
    if (ts.is_punct(i, ';') || brace_body) {
      items.push_back(Range{begin, ts.tree_end(i)});
      begin = ts.tree_end(i);
      // Starts the next item at depth 0, so an unmatched `<` in one item can't hide the brace body
      // of the next.
      angles = 0;
    }
  }
  // Tokens after the last terminator become an item of their own, so an incomplete definition at
  // the end of a file reaches the parser and fails there rather than being dropped.
  if (begin < ts.size()) items.push_back(Range{begin, static_cast<uint32_t>(ts.size())});
  return items;
}

// The written where clause of an item: from `where` to the item's last tree (its `;` or its
// brace body).
Range written_where(const tt::TokenStream& ts) {
  uint32_t begin = kNone;
  uint32_t last = 0;
  // Walks top-level trees only, so a `where` inside a group isn't taken for the item's clause.
  // `last` ends up as the start index of the final tree, not its end.
  for (uint32_t i = 0; i < ts.size(); i = ts.tree_end(i)) {
    if (begin == kNone && ts.is_ident(i, "where")) begin = i;
    last = i;
  }
  // The end is exclusive, which leaves out the closing `;` or body. In `struct S<T> where T: Copy
  // {}` the `where` is token 5 and the `{` is token 9, giving 5..9, the four tokens `where T :
  // Copy`. With no `where`, both ends are `last` and the range is empty.
  return Range{begin == kNone ? last : begin, last};
}

TEST(SyntaxCorpus, EveryDefinitionParses) {
  const std::filesystem::path dir = std::filesystem::path(QM_TEST_DATA) / "corpus";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".rs") files.push_back(entry.path());
  }
  // An empty directory would otherwise let the loop below pass without having checked anything.
  ASSERT_FALSE(files.empty()) << dir;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    Source file = lex(read_file(path));
    std::vector<Range> items = split_items(file.tokens);
    EXPECT_FALSE(items.empty());
    for (Range r : items) {
      // Each item gets a stream of its own, because the parser expects a single definition. It is
      // declared before `parsed` so that it outlives the result, which refers to its tokens.
      tt::TokenStream item;
      item.append(file.tokens, r);
      Result<DeriveInput> parsed = syntax::parse_derive_input(item);
      std::string written = tt::to_string(item);
      if (!parsed.ok()) {
        // Records the failure and goes on, so one run lists all the definitions that don't parse.
        // The error is rendered against `file`, since the copied tokens keep the positions they
        // had there.
        ADD_FAILURE() << written << "\n  " << errors(parsed.error(), file);
        continue;
      }
      // The where clause's pieces print back as the very tokens, spans included.
      const auto& where_clause = parsed->generics.where_clause;
      // A bare `where` is left out of the comparison: print_where_clause() prints nothing for it,
      // while written_where() would still return the keyword.
      if (where_clause && !where_clause->predicates.empty()) {
        tt::TokenStream printed;
        syntax::print_where_clause(*where_clause, printed);
        tt::TokenStream expected;
        expected.append(item, written_where(item));
        // Text alone would accept tokens that were rebuilt with the wrong positions, so the spans
        // are compared as well.
        EXPECT_EQ(spans(printed, file), spans(expected, file)) << written;
        EXPECT_EQ(text(printed), text(expected)) << written;
      }
    }
  }
}

// --- fields and variants -----------------------------------------------------------------

std::string describe_fields(const Parsed& p, const Fields& fields) {
  // Renders fields in one compact notation that the tables below compare against. The opening text
  // tells `struct S;`, `struct S {}` and `struct S();` apart, though none of the three has a
  // field.
  std::string out = fields.kind == FieldsKind::Named     ? "{"
                    : fields.kind == FieldsKind::Unnamed ? "("
                                                         : "unit";
  for (const syntax::Field& f : fields.fields) {
    // After the opening bracket alone the length is 1, so the first field gets no separator and
    // later ones do.
    if (out.size() > 1) out += " | ";
    if (!f.attrs.empty()) out += p.text(f.attrs) + " ";
    // An empty range means that no visibility was written. The invisible group in `⟦⟧ u8` does
    // count as one and prints as `vis[⟦⟧]`.
    if (!f.vis.empty()) out += "vis[" + p.text(f.vis) + "] ";
    if (f.unsafe_token != kNone) out += "unsafe ";
    // Tuple fields have no name, which the parser marks with kNone.
    if (f.ident != kNone) out += p.tree(f.ident) + ": ";
    out += p.text(f.ty);
    if (!f.default_value.empty()) out += " = " + p.text(f.default_value);
  }
  if (fields.kind == FieldsKind::Named) out += "}";
  if (fields.kind == FieldsKind::Unnamed) out += ")";
  return out;
}

TEST(SyntaxData, StructFields) {
  struct Case {
    const char* source;
    const char* fields;
  };
  // The marks ⟦ ⟧ write invisible groups. Notable cases: in `Vec<Vec<u8>>= 3` the joined `>>=`
  // closes two brackets and then starts the default; `pub (crate)` is a visibility, but `pub (u8,
  // u16)` and `pub (crate::A)` are a plain `pub` before a parenthesized type; and the commas in
  // `|a, b| a + b` and `x as Foo<A, B> > y` stay inside the default.
  const Case cases[] = {
      {"struct S;", "unit"},
      {"struct S {}", "{}"},
      {"struct S();", "()"},
      {"struct S { a: u8, b: u16, }", "{a: u8 | b: u16}"},
      {"struct S(u8, (u8, u16),);", "(u8 | (u8 , u16))"},
      {"struct S { a: Vec<Vec<u8>>= 3, b: u8 }", "{a: Vec < Vec < u8 >> = 3 | b: u8}"},
      {"struct S { a: A<B<C>>=1 }", "{a: A < B < C >> = 1}"},
      {"struct S { #[a] pub(crate) unsafe r#type: u8 = 1 + 2 }",
       "{# [a] vis[pub (crate)] unsafe r#type: u8 = 1 + 2}"},
      {"struct S(pub (crate) u8, pub (u8, u16), pub (crate::A), pub(in a::b) u8);",
       "(vis[pub (crate)] u8 | vis[pub] (u8 , u16) | vis[pub] (crate :: A) | "
       "vis[pub (in a :: b)] u8)"},
      {"struct S(⟦⟧ u8, ⟦pub⟧ ⟦u8⟧, ⟦u16⟧);", "(vis[⟦⟧] u8 | vis[⟦pub⟧] ⟦u8⟧ | ⟦u16⟧)"},
      {"struct S { a: fn(u8) -> u8 = f, b: dyn Fn() -> u8 + Send, c: &'a dyn Tr }",
       "{a: fn (u8) -> u8 = f | b: dyn Fn () -> u8 + Send | c: & 'a dyn Tr}"},
      {"struct S { a: u8 = |a, b| a + b, b: u8 = x as Foo<A, B> > y, c: u8 }",
       "{a: u8 = | a , b | a + b | b: u8 = x as Foo < A , B > > y | c: u8}"},
      {"union U { union: u8, auto: u16 }", "{union: u8 | auto: u16}"},
      // One-identifier types: path keywords and the edition words are types like any name.
      {"struct S(Self, self, crate, _, dyn, async, gen, safe, r#fn);",
       "(Self | self | crate | _ | dyn | async | gen | safe | r#fn)"},
      {"struct S { a: T= 1, b: T }", "{a: T = 1 | b: T}"},
      // Defaults end at the first `,` outside a group, whatever operators they hold.
      {"struct S { a: u8 = 1 << 2, b: bool = a || b, c: u8 = x<<=1, d: F = || 1 }",
       "{a: u8 = 1 << 2 | b: bool = a || b | c: u8 = x <<= 1 | d: F = || 1}"},
  };
  for (const Case& c : cases) {
    Parsed p = parse_ok(c.source);
    // parse_ok() has already reported the failure, and input() has no value to return here.
    if (!p.ok()) continue;
    EXPECT_EQ(describe_fields(p, p.input().fields), c.fields) << c.source;
  }
}

std::string describe_variants(const Parsed& p) {
  std::string out;
  for (const syntax::Variant& v : p.input().variants) {
    if (!out.empty()) out += " | ";
    if (!v.vis.empty()) out += "vis[" + p.text(v.vis) + "] ";
    out += p.tree(v.ident);
    // Unit variants print as the bare name; describe_fields() would add the word "unit" to them.
    if (v.fields.kind != FieldsKind::Unit) out += describe_fields(p, v.fields);
    if (!v.discriminant.empty()) out += " = " + p.text(v.discriminant);
  }
  return out;
}

TEST(SyntaxData, VariantsAndDiscriminantExtents) {
  struct Case {
    const char* source;
    const char* variants;
  };
  // Each case asks which commas end a discriminant. One inside a group, generic arguments or
  // closure parameters doesn't: `0 as Foo<A, B>, B = ...` ends at the second comma, because a type
  // follows `as` and its `<` opens arguments. In `a < b, C = c > d` the `<` follows a complete
  // operand, so the first comma ends it. `raw` and `x.match {}` are complete operands too, and the
  // leading `|` in `if let | B` belongs to a pattern, not a closure.
  const Case cases[] = {
      {"enum E {}", ""},
      {"enum E { A, B(u8), C { c: u8 }, }", "A | B(u8) | C{c: u8}"},
      {"enum E { A = 1, B(u8) = 2, C { a: u8 } = 3 }", "A = 1 | B(u8) = 2 | C{a: u8} = 3"},
      {"enum E { pub A, B(pub u8) }", "vis[pub] A | B(vis[pub] u8)"},
      // `<` is a comparison unless an operand is expected: two discriminants.
      {"enum E { A = a < b, C = c > d }", "A = a < b | C = c > d"},
      {"enum E { A = <S<u8, u16> as Tr>::C, B = 1 + <T as Tr<A, B>>::X }",
       "A = < S < u8 , u16 > as Tr >:: C | B = 1 + < T as Tr < A , B >>:: X"},
      {"enum E { A = foo::<u8, u16>(), B = S::<A, B> { x: 1 }, C = a::<B<C, D>> }",
       "A = foo ::< u8 , u16 > () | B = S ::< A , B > { x : 1 } | C = a ::< B < C , D >>"},
      {"enum E { A = 0 as Foo<A, B>, B = x as fn(A, B) -> C, C = x as &'a Foo<A, B> }",
       "A = 0 as Foo < A , B > | B = x as fn (A , B) -> C | C = x as & 'a Foo < A , B >"},
      {"enum E { A = x as Foo<A, B> + 1, B = x as u8 >> y, C = x as Fn(A, B) -> C<D, E> }",
       "A = x as Foo < A , B > + 1 | B = x as u8 >> y | C = x as Fn (A , B) -> C < D , E >"},
      {"enum E { A = |a, b| 0, B = |x: Foo<A, B>| 0, C = || -> Foo<A, B> { 0 } }",
       "A = | a , b | 0 | B = | x : Foo < A , B >| 0 | C = || -> Foo < A , B > { 0 }"},
      {"enum E { A = |Foo::<A, B>(x)| 0, B = |<T as Tr<A, B>>::C| 0, C = |x| |y| x }",
       "A = | Foo ::< A , B > (x) | 0 | B = |< T as Tr < A , B >>:: C | 0 | C = | x | | y | x"},
      {"enum E { A = move |x, y| x, B = async move |a, b| 0, C = for<'a, 'b> |x, y| 0 }",
       "A = move | x , y | x | B = async move | a , b | 0 | C = for < 'a , 'b > | x , y | 0"},
      {"enum E { A = if let | B = x { 1 } else { 0 }, B = for | B in x {}, C = 1 }",
       "A = if let | B = x { 1 } else { 0 } | B = for | B in x {} | C = 1"},
      {"enum E { A = for x in a::<B, C>() {}, B = break 'a <T>::X, C = #[a] |x, y| 0 }",
       "A = for x in a ::< B , C > () {} | B = break 'a < T >:: X | C = # [a] | x , y | 0"},
      {"enum E { A = raw < b, C = c, D = x.match {} < y, F = 1 }",
       "A = raw < b | C = c | D = x . match {} < y | F = 1"},
      {"enum E { A = if let 1..=5 = x { 1 } else { 0 }, B = |a @ (1 | 2)| 0 }",
       "A = if let 1 ..= 5 = x { 1 } else { 0 } | B = | a @ (1 | 2) | 0"},
      {"enum E { A = ⟦1 + 2⟧, B = ⟦- 4⟧, C = m!(a, b) }",
       "A = ⟦1 + 2⟧ | B = ⟦- 4⟧ | C = m ! (a , b)"},
      // Operators are read whole, as rustc's lexer glues joint puncts: the second `<` of
      // `<<` and the second `|` of `||` open no qualified path and no closure.
      {"#[repr(u8)] enum Look { /** start */ Start = 1 << 0, /** end */ End = 1 << 1 }",
       "Start = 1 << 0 | End = 1 << 1"},
      {"enum E { A = if cfg!(unix) || cfg!(windows) { 1 } else { 2 }, B = a||b }",
       "A = if cfg ! (unix) || cfg ! (windows) { 1 } else { 2 } | B = a || b"},
      {"enum E { A = x <<= 1, B = 1<<2 < 3, C = x as u8 || y, D = |x| x || <T>::X < b }",
       "A = x <<= 1 | B = 1 << 2 < 3 | C = x as u8 || y | D = | x | x || < T >:: X < b"},
      // Where an operand is expected, `<<` opens a qualified path and `||` is a closure with
      // no parameters; `|a||b|` is two closures.
      {"enum E { A = 1 <<<T>::X, B = |a||b| a, C = a|||x|x, D = || || 1 }",
       "A = 1 <<< T >:: X | B = | a || b | a | C = a ||| x | x | D = || || 1"},
      {"enum E { A = if let A::<B>= x {}, B = for x in 0..a << 1 {}, C = a..<T>::X }",
       "A = if let A ::< B >= x {} | B = for x in 0 .. a << 1 {} | C = a ..< T >:: X"},
  };
  for (const Case& c : cases) {
    Parsed p = parse_ok(c.source);
    if (!p.ok()) continue;
    EXPECT_EQ(describe_variants(p), c.variants) << c.source;
  }
}

// --- generics -------------------------------------------------------------------------

std::string kind_name(BoundKind k) {
  // Bounds that are neither traits nor lifetimes, such as `use<'a, T>`, are reported as "other".
  return k == BoundKind::Trait ? "trait" : k == BoundKind::Lifetime ? "lifetime" : "other";
}

std::string describe_params(const Parsed& p) {
  std::string out;
  for (const GenericParam& g : p.input().generics.params) {
    if (!out.empty()) out += " | ";
    if (!g.attrs.empty()) out += p.text(g.attrs) + " ";
    out += g.kind == ParamKind::Lifetime ? "lifetime "
           : g.kind == ParamKind::Type   ? "type "
                                         : "const ";
    // The parameter stores positions, so it needs the stream to look up its name. Lifetime names
    // come back without the apostrophe: `'a` prints as `lifetime a`.
    out += to_std(g.ident(p.ts()));
    if (g.kind == ParamKind::Const) out += ": " + p.text(g.ty);
    // A const parameter's colon introduces its type, which is printed just above. For the others a
    // colon may stand with no bounds after it, and `V:` has to stay distinct from `V`.
    if (g.colon != kNone && g.kind != ParamKind::Const) {
      out += ":";
      for (const syntax::BoundRef& b : g.bound_list)
        out += ' ' + kind_name(b.kind) + "[" + p.text(b.range) + "]";
      // A trailing `+` adds no entry to `bound_list`, so it is read from the end of the whole
      // bounds text: `W: Copy +,` prints as `trait[Copy] +,`. The size test matters for `V:`,
      // whose text is empty, because back() on an empty string is undefined.
      if (p.text(g.bounds).size() > 0 && p.text(g.bounds).back() == '+') out += " +";
    }
    if (!g.default_value.empty()) out += " = " + p.text(g.default_value);
    if (g.comma != kNone) out += ",";
  }
  return out;
}

TEST(SyntaxGenerics, Params) {
  struct Case {
    const char* source;
    const char* params;
  };
  // A `+` ends a function bound's return type, so `Fn() -> u8 + Copy` is two bounds. In `U:
  // Tr<A>=u8` the `>` closes the arguments and the `=` starts the default. Parameter order isn't
  // checked: a lifetime after `T` parses. With invisible groups the name is read through the
  // group, `⟦'a⟧` giving `a`, while bounds keep the marks.
  const Case cases[] = {
      {"struct S<>;", ""},
      {"struct S<'a, 'b: 'a, 'c:, 'd: 'a + 'b +>;",
       "lifetime a, | lifetime b: lifetime['a], | lifetime c:, | lifetime d: lifetime['a] "
       "lifetime['b] +"},
      {"struct S<T, U: Copy + 'static + ?Sized, V: , W: Copy +,>;",
       "type T, | type U: trait[Copy] lifetime['static] trait[? Sized], | type V:, | "
       "type W: trait[Copy] +,"},
      {"struct S<T: Fn() -> u8 + Copy, U: for<'a> Fn(&'a u8) -> &'a u8>;",
       "type T: trait[Fn () -> u8] trait[Copy], | type U: trait[for < 'a > Fn (& 'a u8) -> & 'a "
       "u8]"},
      {"struct S<T = Vec<Vec<u8>>, U: Tr<A>=u8, V = fn() -> u8>;",
       "type T = Vec < Vec < u8 >>, | type U: trait[Tr < A >] = u8, | type V = fn () -> u8"},
      {"struct S<T: (?Sized) + use<'a, T> + ~const Tr + [const] Tr + !Send + async Fn()>;",
       "type T: trait[(? Sized)] other[use < 'a , T >] trait[~ const Tr] trait[[const] Tr] "
       "trait[! Send] trait[async Fn ()]"},
      {"struct S<const N: usize, const M: u8 = 3, const K: i8 = -3, const B: bool = { 1 + 2 }>;",
       "const N: usize, | const M: u8 = 3, | const K: i8 = - 3, | const B: bool = { 1 + 2 }"},
      {"struct S<const N: usize = const { 1 }, const M: [u8; 2] = M, T, 'a>;",
       "const N: usize = const { 1 }, | const M: [u8 ; 2] = M, | type T, | lifetime a"},
      {"struct S<#[cfg(all())] T, #[a] 'a, #[b] const N: u8>;",
       "# [cfg (all ())] type T, | # [a] lifetime a, | # [b] const N: u8"},
      {"struct S<⟦'a⟧, T: ⟦'a⟧ + ⟦Clone⟧ + ⟦std :: fmt :: Debug⟧>;",
       "lifetime a, | type T: lifetime[⟦'a⟧] trait[⟦Clone⟧] trait[⟦std :: fmt :: Debug⟧]"},
      {"struct S<T: Tr<Item = u8>, U: Iterator<Item: Copy> + Copy(T)>;",
       "type T: trait[Tr < Item = u8 >], | type U: trait[Iterator < Item : Copy >] trait[Copy "
       "(T)]"},
  };
  for (const Case& c : cases) {
    Parsed p = parse_ok(c.source);
    if (!p.ok()) continue;
    EXPECT_EQ(describe_params(p), c.params) << c.source;
    const syntax::Generics& g = p.input().generics;
    // Both bracket positions are recorded even for the empty list in `struct S<>;`.
    EXPECT_TRUE(p.ts().is_punct(g.lt, '<') && p.ts().is_punct(g.gt, '>')) << c.source;
  }
}

std::string describe_where(const Parsed& p) {
  // Unlike the parameters, which are ranges into the source, the pieces of a predicate are printed
  // by the free text() with no source stream passed in.
  const auto& w = p.input().generics.where_clause;
  // An absent clause reads "none", while a `where` with no predicates reads "where"; the two must
  // not be confused.
  if (!w) return "none";
  std::string out = "where";
  for (const auto& pair : w->predicates.pairs) {
    const syntax::WherePredicate& pred = pair.value;
    out += " ";
    // Lifetime predicates are printed from their full tokens, so attributes show up inside the
    // brackets: `#[a] 'a: 'b` gives `lifetime[# [a] 'a : 'b]`.
    if (pred.kind == PredicateKind::Lifetime) out += "lifetime[" + text(pred.tokens) + "]";
    if (pred.kind == PredicateKind::Other) out += "other[" + text(pred.tokens) + "]";
    if (pred.kind == PredicateKind::Type) {
      const syntax::TypePredicate& t = pred.type;
      if (!t.attrs.empty()) out += text(t.attrs) + " ";
      if (!t.binder.empty()) out += text(t.binder) + " ";
      // Set when the bounded type is one identifier, also when it is wrapped in invisible groups:
      // `⟦⟦T⟧⟧` is shown as `⟦⟦T⟧⟧=T`. Types such as `T::Item`, `::T` and `T<>` have none and
      // print without the `=` part.
      auto single = t.single_ident();
      out += text(t.bounded_ty) + (single ? "=" + to_std(*single) : "") + ":";
      for (const auto& b : t.bounds.pairs) {
        out += ' ' + kind_name(b.value.kind) + "[" + text(b.value.tokens) + "]";
        // Each separator is stored with the element before it, so a trailing `+` here, or a
        // trailing `,` below, stays visible in the output.
        if (b.punct) out += b.punct->ch;
      }
    }
    if (pair.punct) out += pair.punct->ch;
  }
  return out;
}

TEST(SyntaxGenerics, WherePredicates) {
  struct Case {
    const char* source;
    const char* where;
  };
  // In `where T: Copy (T);` the parentheses are read as arguments of the bound, not as a tuple
  // body. `'static + Send: Copy` is a type predicate although it starts with a lifetime, because
  // the lifetime isn't directly followed by `:`. Forms without a bound list, such as `T = u8`, `T
  // == u8` or a lone attribute, are kept as "other" rather than rejected.
  const Case cases[] = {
      {"struct S<T>(T);", "none"},
      {"struct S<T>(T) where;", "where"},
      {"struct S<T> where {}", "where"},
      {"struct S<T>(T) where T: Copy, U: Clone + 'a +,;",
       "where T=T: trait[Copy], U=U: trait[Clone]+ lifetime['a]+,"},
      {"struct S<T> where T: Copy (T);", "where T=T: trait[Copy (T)]"},
      {"struct S<T> where T: Fn() -> u8 + Copy { t: T }",
       "where T=T: trait[Fn () -> u8]+ trait[Copy]"},
      {"struct S<T>(T) where 'a: 'b + 'c, 'a:, 'static + Send: Copy;",
       "where lifetime['a : 'b + 'c], lifetime['a :], 'static + Send: trait[Copy]"},
      {"struct S<T>(T) where for<'a> T: for<'b> Fn(&'a u8, &'b u8), T::Item: Copy;",
       "where for < 'a > T=T: trait[for < 'b > Fn (& 'a u8 , & 'b u8)], T :: Item: trait[Copy]"},
      {"struct S<T>(T) where <T as Tr>::A: Copy, Vec<Vec<T>>: Copy, ::T: Copy, T<>: Copy;",
       "where < T as Tr >:: A: trait[Copy], Vec < Vec < T >>: trait[Copy], :: T: trait[Copy], "
       "T <>: trait[Copy]"},
      {"struct S<T>(T) where T = u8, T == u8, T: use<T>;",
       "where other[T = u8], other[T == u8], T=T: other[use < T >]"},
      {"struct S<T>(T) where #[cfg(all())] T: Copy, #[a] 'a: 'b, T:,;",
       "where # [cfg (all ())] T=T: trait[Copy], lifetime[# [a] 'a : 'b], T=T:,"},
      {"struct S<T>(T) where ⟦T⟧: Copy, ⟦⟦T⟧⟧: ⟦Clone⟧, ⟦'a⟧: ⟦'a⟧, ⟦Vec < T >⟧: Copy;",
       "where ⟦T⟧=T: trait[Copy], ⟦⟦T⟧⟧=T: trait[⟦Clone⟧], lifetime[⟦'a⟧ : ⟦'a⟧], "
       "⟦Vec < T >⟧: trait[Copy]"},
      {"struct S<T>(T) where T: Copy, #[a];", "where T=T: trait[Copy], other[# [a]]"},
  };
  for (const Case& c : cases) {
    Parsed p = parse_ok(c.source);
    if (!p.ok()) continue;
    EXPECT_EQ(describe_where(p), c.where) << c.source;
  }
}

TEST(SyntaxPrint, WhereClausePieces) {
  Parsed p = parse_ok("struct S<T>(T) where T: Copy + 'a +, for<'b> U: Fn(&'b u8),;");
  ASSERT_TRUE(p.ok());
  const syntax::WhereClause& w = *p.input().generics.where_clause;
  tt::TokenStream bounds;
  // The trailing `+` belongs to the last bound's pair and has to survive printing.
  syntax::print_bound_list(w.predicates.pairs[0].value.type.bounds, bounds);
  EXPECT_EQ(text(bounds), "Copy + 'a +");
  tt::TokenStream pred;
  syntax::print_type_predicate(w.predicates.pairs[1].value.type, pred);
  // Columns count from 1, which puts `for` at 38. A lifetime is two tokens, `'` at 42 and `b` at
  // 43. The output stops at the `)`: the comma after it belongs to the predicate's pair, so
  // trailing_punct() below checks for it separately.
  EXPECT_EQ(spans(pred, *p.src),
            "for@1:38 <@1:41 '@1:42 b@1:43 >@1:44 U@1:46 :@1:47 Fn@1:49 "
            "(@1:51 &@1:52 '@1:53 b@1:54 u8@1:56 )");
  EXPECT_TRUE(w.predicates.trailing_punct());

  // A clause without predicates prints nothing, not even `where`.
  Parsed empty = parse_ok("struct S<T>(T) where;");
  ASSERT_TRUE(empty.ok());
  tt::TokenStream out;
  syntax::print_where_clause(*empty.input().generics.where_clause, out);
  EXPECT_TRUE(out.empty());
}

// --- attributes -------------------------------------------------------------------------

TEST(SyntaxAttributes, FormsAndNames) {
  struct Case {
    const char* attr;
    MetaForm form;
    const char* simple_name;
    const char* path;
    const char* value;  // NameValue: the value; List: the group
  };
  // `unsafe(...)` is peeled off, so form, name and path describe what is inside it. `simple_name`
  // is empty for a path with several segments or a leading `::`, and it keeps the `r#` of a raw
  // name. In `#[⟦quillmark⟧ = 1]` the path text keeps the invisible group, while the simple name
  // is read through it.
  const Case cases[] = {
      {"#[a]", MetaForm::Path, "a", "a", ""},
      {"#[a::b]", MetaForm::Path, "", "a :: b", ""},
      {"#[::a]", MetaForm::Path, "", ":: a", ""},
      {"#[r#doc = \"x\"]", MetaForm::NameValue, "r#doc", "r#doc", "\"x\""},
      {"#[a(x, y)]", MetaForm::List, "a", "a", "(x , y)"},
      {"#[a[x]]", MetaForm::List, "a", "a", "[x]"},
      {"#[a{x}]", MetaForm::List, "a", "a", "{ x }"},
      {"#[doc = 1 + 2]", MetaForm::NameValue, "doc", "doc", "1 + 2"},
      {"#[a = |x, y| x]", MetaForm::NameValue, "a", "a", "| x , y | x"},
      {"#[a = 1 << 2]", MetaForm::NameValue, "a", "a", "1 << 2"},
      {"#[a = a || b]", MetaForm::NameValue, "a", "a", "a || b"},
      {"#[unsafe(export_name = \"x\")]", MetaForm::NameValue, "export_name", "export_name",
       "\"x\""},
      {"#[unsafe(no_mangle)]", MetaForm::Path, "no_mangle", "no_mangle", ""},
      {"#[⟦doc = \"x\"⟧]", MetaForm::NameValue, "doc", "doc", "\"x\""},
      {"#[⟦⟦unsafe(a(b))⟧⟧]", MetaForm::List, "a", "a", "(b)"},
      {"#[⟦a :: b⟧(x)]", MetaForm::List, "", "⟦a :: b⟧", "(x)"},
      // A lone invisible group is a `$m:meta` body, not a path fragment.
      {"#[⟦quillmark⟧]", MetaForm::Path, "quillmark", "quillmark", ""},
      {"#[⟦quillmark⟧ = 1]", MetaForm::NameValue, "quillmark", "⟦quillmark⟧", "1"},
      {"#[doc = ⟦\"lit\"⟧]", MetaForm::NameValue, "doc", "doc", "⟦\"lit\"⟧"},
  };
  for (const Case& c : cases) {
    // The parser takes only whole definitions, so each attribute is put in front of a minimal
    // struct.
    std::string source = std::string(c.attr) + " struct S;";
    Parsed p = parse_ok(source);
    if (!p.ok()) continue;
    // Fatal, because the next line indexes the first attribute.
    ASSERT_EQ(p.input().attrs.size(), 1u) << source;
    const Attribute& a = p.input().attrs[0];
    EXPECT_EQ(a.form, c.form) << source;
    EXPECT_EQ(a.simple_name, c.simple_name) << source;
    EXPECT_EQ(p.text(a.path), c.path) << source;
    // The range covers the attribute from `#` through `]`, including an `unsafe(...)` wrapper, so
    // it must print the same as the attribute lexed on its own.
    EXPECT_EQ(p.text(a.range), text(lex(c.attr).tokens)) << source;
    // A value is a range of tokens, whereas a list is the index of its group and prints with its
    // delimiters.
    std::string value = a.form == MetaForm::NameValue ? p.text(a.value)
                        : a.form == MetaForm::List    ? p.tree(a.list_group)
                                                      : "";
    EXPECT_EQ(value, c.value) << source;
  }
}

TEST(SyntaxAttributes, StringValues) {
  struct Case {
    const char* attr;
    const char* name_value;  // name_value_str(), or "-" for none
    const char* args;        // parse_args_str(): the value, or the error with its span
  };
  // Both readers run on each attribute, and no case here satisfies both. The errors differ in
  // where they point: an empty `()` is reported at its opening parenthesis, column 12; a wrong
  // token at itself, column 13; and `= "x"` at the `=`. An empty invisible group counts as no
  // input, while `⟦1 + 2⟧` is reported at the `1` inside, column 14, because each mark takes one
  // column.
  const Case cases[] = {
      {"#[quillmark]", "-", "expected attribute arguments in parentheses: #[quillmark(...)] @1:3"},
      {"#[a::quillmark]", "-",
       "expected attribute arguments in parentheses: #[a::quillmark(...)] @1:3..1:6"},
      {"#[quillmark = \"x\"]", "x", "expected parentheses: #[quillmark(...)] @1:13"},
      {"#[quillmark()]", "-", "unexpected end of input, expected string literal @1:12"},
      {"#[quillmark(text)]", "-", "expected string literal @1:13"},
      {"#[quillmark(b\"x\")]", "-", "expected string literal @1:13"},
      {"#[quillmark(1)]", "-", "expected string literal @1:13"},
      {"#[quillmark('c')]", "-", "expected string literal @1:13"},
      {"#[quillmark(\"a\", \"b\")]", "-", "unexpected token @1:16"},
      {"#[quillmark(\"a\\tb\")]", "-", "value a\tb"},
      {"#[quillmark(r#\"a\"b\"#)]", "-", "value a\"b"},
      {"#[quillmark(⟦\"x\"⟧)]", "-", "value x"},
      {"#[quillmark(⟦⟦\"x\"⟧⟧)]", "-", "value x"},
      {"#[quillmark(⟦⟧)]", "-", "unexpected end of input, expected string literal @1:12"},
      {"#[quillmark(⟦1 + 2⟧)]", "-", "expected string literal @1:14"},
      {"#[quillmark(⟦\"x\"⟧ \"y\")]", "-", "unexpected token @1:19"},
      {"#[doc = r\"raw\"]", "raw", "expected parentheses: #[doc(...)] @1:7"},
      {"#[doc = ⟦\"lit\"⟧]", "lit", "expected parentheses: #[doc(...)] @1:7"},
      {"#[doc = b\"x\"]", "-", "expected parentheses: #[doc(...)] @1:7"},
      {"#[doc = \"a\" + \"b\"]", "-", "expected parentheses: #[doc(...)] @1:7"},
      {"#[doc = concat!(\"a\")]", "-", "expected parentheses: #[doc(...)] @1:7"},
  };
  for (const Case& c : cases) {
    std::string source = std::string(c.attr) + " struct S;";
    Parsed p = parse_ok(source);
    if (!p.ok()) continue;
    const Attribute& a = p.input().attrs[0];
    Optional<syntax::LitStr> nv = syntax::name_value_str(p.ts(), a);
    EXPECT_EQ(nv ? to_std(nv->value) : "-", c.name_value) << source;
    Result<syntax::LitStr> args = syntax::parse_args_str(p.ts(), a);
    // Success and failure go into one string, with "value " in front of a success, so a literal
    // whose text looked like an error message couldn't match by accident.
    EXPECT_EQ(args.ok() ? "value " + to_std(args->value) : errors(args.error(), *p.src), c.args)
        << source;
  }
}

TEST(SyntaxAttributes, LiteralKeepsItsSpan) {
  Parsed p = parse_ok("#[doc = ⟦\"lit\"⟧]\n#[quillmark(\"m\")] struct S;");
  ASSERT_TRUE(p.ok());
  Optional<syntax::LitStr> doc = syntax::name_value_str(p.ts(), p.input().attrs[0]);
  ASSERT_TRUE(doc.has_value());
  // The span is that of the literal, not of the group around it: the ⟦ is at column 9 and the
  // quote at column 10.
  EXPECT_EQ(tt::span_name(doc->span, p.src->names()), "1:10");
  Result<syntax::LitStr> args = syntax::parse_args_str(p.ts(), p.input().attrs[1]);
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(tt::span_name(args->span, p.src->names()), "2:13");
}

// --- extents ----------------------------------------------------------------------------

TEST(SyntaxExtent, FirstAndLastOfDefinitionAndVariants) {
  struct Case {
    const char* source;
    const char* definition;  // from `first` to the end of `last`
    const char* variants;
  };
  // A definition's `first` passes over empty invisible groups in front, but keeps `⟦pub⟧`. A
  // variant's `first` is its attribute if it has one, and otherwise its name, even after a
  // visibility: `pub C { c: u8 }` gives `C { c : u8 }`, while `#[a] pub A = 1 + 2` keeps the `pub`
  // that lies in between.
  const Case cases[] = {
      {"struct S;", "struct S ;", ""},
      {"#[a] pub struct S { a: u8 }", "# [a] pub struct S { a : u8 }", ""},
      {"pub(crate) struct S<T>(T) where T: Copy;",
       "pub (crate) struct S < T > (T) where T : Copy ;", ""},
      {"⟦⟧ struct S;", "struct S ;", ""},
      {"⟦⟦⟧⟧ struct S;", "struct S ;", ""},
      {"⟦pub⟧ union U { a: u8 }", "⟦pub⟧ union U { a : u8 }", ""},
      {"/// doc\nenum E { #[a] pub A = 1 + 2, B(u8), pub C { c: u8 }, D, E = ⟦3⟧ }",
       "# [doc = \" doc\"] enum E { # [a] pub A = 1 + 2 , B (u8) , pub C { c : u8 } , D , "
       "E = ⟦3⟧ }",
       "# [a] pub A = 1 + 2 | B (u8) | C { c : u8 } | D | E = ⟦3⟧"},
  };
  for (const Case& c : cases) {
    Parsed p = parse_ok(c.source);
    if (!p.ok()) continue;
    const DeriveInput& d = p.input();
    // `last` is the index where the final tree starts, so tree_end() is needed to take in a whole
    // body and not just its `{`.
    EXPECT_EQ(p.text(Range{d.first, p.ts().tree_end(d.last)}), c.definition) << c.source;
    std::string variants;
    for (const syntax::Variant& v : d.variants) {
      if (!variants.empty()) variants += " | ";
      variants += p.text(Range{v.first, p.ts().tree_end(v.last)});
    }
    EXPECT_EQ(variants, c.variants) << c.source;
  }
}

TEST(SyntaxErrors, MessagesAndSpans) {
  struct Case {
    const char* source;
    const char* error;
  };
  // Input that runs out at the top level has no token to blame and is reported at `@call`. Inside
  // a group the error points to the opening delimiter: `struct S { a: }` gives 1:10, the `{`.
  // Otherwise it points to the offending token: for `N: usize = 1 + 2` that is the `+` at column
  // 29, since `1` alone would have been a valid default.
  const Case cases[] = {
      {"", "unexpected end of input, expected one of `struct`, `enum` or `union` @call"},
      {"fn f() {}", "expected one of `struct`, `enum` or `union` @1:1"},
      {"struct;", "expected identifier @1:7"},
      {"struct S", "unexpected end of input, expected one of `where`, `{`, `(` or `;` @call"},
      {"struct S(u8)", "unexpected end of input, expected `;` @call"},
      {"struct S {};", "unexpected token @1:12"},
      {"struct S { a u8 }", "expected `:` @1:14"},
      {"struct S { a: u8 b: u8 }", "expected `,` or `}` @1:18"},
      {"struct S { a: }", "unexpected end of input, expected type @1:10"},
      {"struct S(u8 u16);", "expected `,` or `)` @1:13"},
      {"struct S { pub (u8) a: u8 }", "incorrect visibility restriction @1:16"},
      {"pub(crate::a) struct S;", "incorrect visibility restriction @1:4"},
      {"enum E { A B }", "expected `,` or `}` @1:12"},
      {"enum E { A = }", "unexpected end of input, expected expression @1:8"},
      {"enum E;", "expected `{` @1:7"},
      {"union U;", "expected `{` @1:8"},
      {"union U(u8);", "expected `{` @1:8"},
      {"struct S<T, U;", "expected `,` or `>` @1:14"},
      {"struct S<T: Vec<u8>;", "expected `,` or `>` @1:20"},
      {"struct S(Vec<u8);", "unexpected end of input, expected `>` @1:9"},
      {"struct S<const N: usize = 1 + 2>;",
       "expressions must be enclosed in braces to be used as const generic arguments @1:29"},
      {"struct S<T>(T) where T Copy;", "expected `:` @1:24"},
      {"struct S<T>(T) where T: Copy Clone;", "expected `,` @1:30"},
      {"struct S(*u8);", "expected `mut` or `const` in raw pointer type @1:11"},
      {"struct S(u8) where T: Copy {}", "expected `;` @1:28"},
      {"#[a = 1, 2] struct S;", "unexpected token @1:8"},
      {"#[struct] struct S;", "expected identifier @1:3"},
      {"#[a b] struct S;", "unexpected token @1:5"},
      {"struct S { _: u8 }", "expected identifier @1:12"},
      {"r#union U {}", "expected one of `struct`, `enum` or `union` @1:1"},
      {"struct S(fn);", "unexpected end of input, expected `(` @1:9"},
      {"struct S(as);", "expected type @1:10"},
      {"struct S { a: where }", "expected type @1:15"},
      {"struct S<T = mut>;", "expected type @1:14"},
      {"enum E { A = |x, y }", "unexpected end of input, expected `,` or `|` @1:8"},
  };
  for (const Case& c : cases) {
    // Uses parse(), since parse_ok() would count the expected failure as a test failure.
    Parsed p = parse(c.source);
    EXPECT_EQ(p.error(), c.error) << c.source;
  }
}

// --- nesting ----------------------------------------------------------------------------

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SyntaxNesting, DeepInputsParseWithoutRecursion) {
  struct Case {
    std::string source;
    std::string check;  // the first field's type, or the first discriminant
  };
  // Most of the inputs put something after the deep part, such as `, u16` or `, B`, so the test
  // also shows that the parser found its way out at the right level. A parser that recursed once
  // per level would risk exhausting the stack at these depths.
  const Case cases[] = {
      {"struct S(" + repeat("Box<", 5000) + "u8" + repeat(">", 5000) + ", u16);", "types"},
      {"struct S(" + repeat("(", 20000) + "u8" + repeat(")", 20000) + ", u16);", "types"},
      {"enum E { A = " + repeat("(", 20000) + "1" + repeat(")", 20000) + ", B }", "variants"},
      {"#[a" + repeat("(", 20000) + repeat(")", 20000) + "] struct S;", "attrs"},
      {"struct S<T: " + repeat("Fn() -> ", 5000) + "u8>(T) where T: " + repeat("Tr<", 5000) +
           repeat(">", 5000) + ";",
       "bounds"},
      {"enum E { A = " + repeat("|x| ", 5000) + "x, B = " + repeat("x as u8 as ", 5000) + "u8 }",
       "variants"},
  };
  for (const Case& c : cases) {
    // parse_ok() would print the entire source on failure, which runs to tens of thousands of
    // characters here, so the message is cut to the first 60 instead.
    Parsed p = parse(c.source);
    ASSERT_TRUE(p.ok()) << c.source.substr(0, 60) << "\n  " << p.error();
    const DeriveInput& d = p.input();
    if (c.check == "types") {
      ASSERT_EQ(d.fields.fields.size(), 2u);
      // The second field is right only if the comma after the nested type was recognized as the
      // separator between fields.
      EXPECT_EQ(p.text(d.fields.fields[1].ty), "u16");
    } else if (c.check == "variants") {
      ASSERT_EQ(d.variants.size(), 2u);
    } else if (c.check == "attrs") {
      ASSERT_EQ(d.attrs.size(), 1u);
      EXPECT_EQ(d.attrs[0].form, MetaForm::List);
    } else {
      // The 5000 `Fn() -> ` prefixes make a single bound, because each return type contains the
      // next. The nested `Tr<` in the where clause likewise add up to one predicate.
      EXPECT_EQ(d.generics.params[0].bound_list.size(), 1u);
      EXPECT_EQ(d.generics.where_clause->predicates.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace quillmark::testing
