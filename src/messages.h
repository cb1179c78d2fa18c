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

inline constexpr const char* kOverrideNotString =
    "#[quillmark(\"foo\")] must contain string arguments";
inline constexpr const char* kMultiLineDocs =
    "Multi-line comments are disabled by default by quillmark. Please consider using block doc "
    "comments (/** */) or adding the #[ignore_extra_doc_attributes] attribute to your type next "
    "to the derive.";
inline constexpr const char* kNotImplemented = "not implemented";
inline constexpr const char* kMissingEnumDoc =
    "Missing doc comment on enum with #[prefix_enum_doc_attributes]. Please remove the attribute "
    "or add a doc comment to the enum itself.";

// Mistakes in a message's placeholders that the derive reports at the message, each `{}`
// filled in order (fill in support/str.h). A placeholder is quoted as the user wrote it.
inline constexpr const char* kUnknownFormatTrait =
    "unknown format trait `{}` in `{}`\n"
    "the only appropriate formatting traits are:\n"
    "- ``, which uses the `Display` trait\n"
    "- `?`, which uses the `Debug` trait\n"
    "- `e`, which uses the `LowerExp` trait\n"
    "- `E`, which uses the `UpperExp` trait\n"
    "- `o`, which uses the `Octal` trait\n"
    "- `p`, which uses the `Pointer` trait\n"
    "- `b`, which uses the `Binary` trait\n"
    "- `x`, which uses the `LowerHex` trait\n"
    "- `X`, which uses the `UpperHex` trait";
// The character after `?`, the placeholder, the character again.
inline constexpr const char* kDebugBeforeFlag =
    "invalid format string: expected `}`, found `{}` in `{}`\ndid you mean `{}?`?";
// The placeholder, then the placeholder with the colon added.
inline constexpr const char* kMissingColon =
    "invalid format string: expected `}`, found `?` in `{}`\n"
    "add a colon before the format specifier: `{}`";
// The first character of the name, the placeholder, then the placeholder without the space.
inline constexpr const char* kSpaceBeforeName =
    "invalid format string: expected `}`, found `{}` in `{}`\n"
    "remove the white space before the name: `{}`";
// The placeholder, then the placeholder without the `r#`.
inline constexpr const char* kRawIdentifier =
    "invalid format string: raw identifiers are not supported in `{}`\n"
    "a placeholder names a raw field without its `r#`, as `{}`";
// The placeholder, then the placeholder that names the outer field alone.
inline constexpr const char* kFieldAccess =
    "invalid format string: field access isn't supported in `{}`\n"
    "a placeholder names a field of the type or variant itself, as `{}`";
inline constexpr const char* kTupleIndexAccess =
    "invalid format string: tuple index access isn't supported in `{}`\n"
    "a placeholder names a field of the type or variant itself, as `{}`";
// A placeholder naming a field by a number that the type or variant lacks: the placeholder,
// the number, the owner (kOwnerType or kOwnerVariant) and what it has.
inline constexpr const char* kNoFieldNumbered = "`{}` refers to field `{}`, but {} has {}";
// A placeholder without a name (`{}`, `{:?}`), the owner and what it has.
inline constexpr const char* kUnnamedPlaceholder = "`{}` names no field: {} has {}";
inline constexpr const char* kOwnerType = "`{}`";
inline constexpr const char* kOwnerVariant = "variant `{}::{}`";
inline constexpr const char* kHasNoFields = "no fields";
inline constexpr const char* kHasOneField = "only field `0`";
inline constexpr const char* kHasTwoFields = "fields `0` and `1`";
inline constexpr const char* kHasFieldRange = "fields `0` to `{}`";
// The named fields, each between backquotes, separated by kFieldSeparator.
inline constexpr const char* kHasNamedFields = "only named fields: {}";
inline constexpr const char* kFieldSeparator = ", ";
// Warnings at a helper attribute that the derive reads nowhere, or reads other than written:
// what is ignored, and what to write instead. rustc shows each as the note of a `deprecated`
// warning on a use of the constant kIgnoredAttributeName.
inline constexpr const char* kIgnoredAttributeName = "quillmark_ignores_this_attribute";
inline constexpr const char* kIgnoreExtraDocsArguments =
    "`#[ignore_extra_doc_attributes]` takes no arguments: these are ignored, and the marker "
    "applies whatever they say; write `#[ignore_extra_doc_attributes]`";
inline constexpr const char* kPrefixEnumDocsArguments =
    "`#[prefix_enum_doc_attributes]` takes no arguments: these are ignored, the marker applies "
    "whatever they say and the separator is always \": \"; write `#[prefix_enum_doc_attributes]`";
inline constexpr const char* kIgnoreExtraDocsRepeated =
    "`#[ignore_extra_doc_attributes]` is written already, and this one changes nothing: remove "
    "it";
inline constexpr const char* kPrefixEnumDocsRepeated =
    "`#[prefix_enum_doc_attributes]` is written already, and this one changes nothing: remove it";
inline constexpr const char* kPrefixEnumDocsOnStruct =
    "`#[prefix_enum_doc_attributes]` is ignored on a struct, which has a single message: "
    "remove it";
inline constexpr const char* kIgnoreExtraDocsOnVariant =
    "`#[ignore_extra_doc_attributes]` is ignored on a variant: write it on the enum, where it "
    "applies to the enum's doc comment and to every variant's";
inline constexpr const char* kPrefixEnumDocsOnVariant =
    "`#[prefix_enum_doc_attributes]` is ignored on a variant: write it on the enum, where it "
    "puts the enum's message before every variant's";
inline constexpr const char* kIgnoreExtraDocsOnField =
    "`#[ignore_extra_doc_attributes]` is ignored on a field: write it on the type, after the "
    "derive";
inline constexpr const char* kPrefixEnumDocsOnField =
    "`#[prefix_enum_doc_attributes]` is ignored on a field: it belongs on an enum, after the "
    "derive";
inline constexpr const char* kOverrideOnStructField =
    "`#[quillmark(\"...\")]` is ignored on a field: write the message on the struct, after the "
    "derive";
inline constexpr const char* kOverrideOnVariantField =
    "`#[quillmark(\"...\")]` is ignored on a field: write the message on the variant";
inline constexpr const char* kOverrideRepeated =
    "only the first `#[quillmark(\"...\")]` is the message, and this one is ignored: remove it";
inline constexpr const char* kOverrideOnEnumWithoutPrefix =
    "`#[quillmark(\"...\")]` on an enum is read only with `#[prefix_enum_doc_attributes]`, and "
    "this one is ignored: add that marker to put it before every variant's message, or write "
    "the messages on the variants";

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
