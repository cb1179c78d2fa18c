// Every fixed text that a user of the derive can see.
#pragma once

namespace quillmark::messages {

inline constexpr const char* kUnionsNotSupported = "Unions are not supported";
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
inline constexpr const char* kEmptyPathAssertion = "assertion failed: !name_segments.is_empty()";

// Attribute names.
inline constexpr const char* kAttrOverride = "quillmark";
inline constexpr const char* kAttrIgnoreExtraDocs = "ignore_extra_doc_attributes";
inline constexpr const char* kAttrPrefixEnumDocs = "prefix_enum_doc_attributes";
inline constexpr const char* kAttrDoc = "doc";

}  // namespace quillmark::messages
