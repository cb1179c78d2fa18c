// Every fixed text that a user of the derive can see.
#pragma once

namespace quillmark::messages {

inline constexpr const char* kUnionsNotSupported = "Unions are not supported";
// Differs from the next text in its capital and its plural, so the two are not interchangeable
// where the exact wording matters.
inline constexpr const char* kMissingDocComments = "Missing doc comments";
inline constexpr const char* kMissingDocComment = "missing doc comment";
inline constexpr const char* kEmptyEnum =
    "empty enums cannot be instantiated and thus cannot be printed";

// The attribute's name is spelled out inside the text, so a change to kAttrOverride has to be
// repeated here.
inline constexpr const char* kOverrideNotString =
    "#[quillmark(\"foo\")] must contain string arguments";
// The compiler joins adjacent literals with nothing between them, hence the space that ends each
// piece but the last. The text repeats the name in kAttrIgnoreExtraDocs.
inline constexpr const char* kMultiLineDocs =
    "Multi-line comments are disabled by default by quillmark. Please consider using block doc "
    "comments (/** */) or adding the #[ignore_extra_doc_attributes] attribute to your type next "
    "to the derive.";
inline constexpr const char* kNotImplemented = "not implemented";
// Repeats the name in kAttrPrefixEnumDocs, and the two must stay the same for the advice to hold.
inline constexpr const char* kMissingEnumDoc =
    "Missing doc comment on enum with #[prefix_enum_doc_attributes]. Please remove the attribute "
    "or add a doc comment to the enum itself.";
// Has the form of a failed Rust `assert!`: the fixed prefix, then the source of the condition.
inline constexpr const char* kEmptyPathAssertion = "assertion failed: !name_segments.is_empty()";

// The parser's messages: each is the error at the offending token, or, where the input stops
// short, the same text after kUnexpectedEnd.
inline constexpr const char* kUnexpectedEnd = "unexpected end of input, ";
// kUnexpectedEnd ends in a comma and a space, so this text follows it directly: "unexpected end of
// input, expected `(`".
inline constexpr const char* kExpectedParenthesis = "expected `(`";
inline constexpr const char* kExpectedComma = "expected `,`";
inline constexpr const char* kExpectedCommaOrParen = "expected `,` or `)`";
inline constexpr const char* kExpectedCommaOrGt = "expected `,` or `>`";
inline constexpr const char* kExpectedCommaOrPipe = "expected `,` or `|`";
inline constexpr const char* kExpectedCommaOrBrace = "expected `,` or `}`";
inline constexpr const char* kExpectedPathSeparator = "expected `::`";
inline constexpr const char* kExpectedColon = "expected `:`";
inline constexpr const char* kExpectedSemicolon = "expected `;`";
inline constexpr const char* kExpectedGt = "expected `>`";
inline constexpr const char* kExpectedPointerMutability =
    "expected `mut` or `const` in raw pointer type";
inline constexpr const char* kExpectedBrace = "expected `{`";
inline constexpr const char* kExpectedBraceOrSemicolon = "expected `{` or `;`";
inline constexpr const char* kExpectedPipe = "expected `|`";
inline constexpr const char* kExpectedConstArgument = "expected a const argument";
inline constexpr const char* kExpectedExpression = "expected expression";
inline constexpr const char* kExpectedIdentifier = "expected identifier";
inline constexpr const char* kExpectedItemKeyword = "expected one of `struct`, `enum` or `union`";
// What Rust allows after a struct's name and generics: a where clause, named fields, tuple fields,
// or nothing more for a unit struct.
inline constexpr const char* kExpectedStructBody = "expected one of `where`, `{`, `(` or `;`";
inline constexpr const char* kExpectedGenericParam =
    "expected one of lifetime, identifier, `const` or `>`";
inline constexpr const char* kExpectedStringLiteral = "expected string literal";
inline constexpr const char* kExpectedTraitBound = "expected trait bound";
inline constexpr const char* kExpectedType = "expected type";
// In Rust, a const argument such as `N + 1` has to be written `{ N + 1 }`, while a literal or a
// single name needs no braces.
inline constexpr const char* kConstArgumentNeedsBraces =
    "expressions must be enclosed in braces to be used as const generic arguments";
inline constexpr const char* kUnexpectedToken = "unexpected token";
// An attribute whose arguments are not one string literal: `#[NAME]`, `#[NAME = ...]`.
inline constexpr const char* kExpectedListArgsBefore =
    "expected attribute arguments in parentheses: #[";
inline constexpr const char* kExpectedParenthesesBefore = "expected parentheses: #[";
// Closes the `#[` that both prefixes above leave open, with the attribute's name in between:
// kExpectedParenthesesBefore, "quillmark" and this give "expected parentheses: #[quillmark(...)]".
inline constexpr const char* kArgsPlaceholderAfter = "(...)]";

// Attribute names.
inline constexpr const char* kAttrOverride = "quillmark";
inline constexpr const char* kAttrIgnoreExtraDocs = "ignore_extra_doc_attributes";
inline constexpr const char* kAttrPrefixEnumDocs = "prefix_enum_doc_attributes";
inline constexpr const char* kAttrDoc = "doc";

}  // namespace quillmark::messages
