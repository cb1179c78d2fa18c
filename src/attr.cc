#include "attr.h"

#include "fmt.h"
#include "messages.h"
#include "support/panic.h"
#include "tt/utf8.h"

namespace quillmark {

namespace {

using syntax::Attribute;

bool is_ascii_white_space(unsigned char b) { return (b >= 0x09 && b <= 0x0D) || b == 0x20; }

// Trims Unicode White_Space from both ends of `s`, by whole code points. ASCII bytes, which
// documentation is mostly made of, are decided without decoding.
Str trim_white_space(Str s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const auto b = static_cast<unsigned char>(s[begin]);
    if (b < 0x80) {
      if (!is_ascii_white_space(b)) break;
      ++begin;
      continue;
    }
    // The decoder moves `next` past the code point, so `begin` advances only once that code point
    // proves to be white space.
    size_t next = begin;
    char32_t c = tt::decode_utf8(s, next);
    if (!tt::is_white_space(c)) break;
    begin = next;
  }
  s.remove_prefix(begin);
  // From the end: find the start of the last code point by skipping continuation bytes.
  size_t end = s.size();
  while (end > 0) {
    const auto b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
      if (!is_ascii_white_space(b)) break;
      --end;
      continue;
    }
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    char32_t c = tt::decode_utf8(s, pos);
    // Decoding from `start` must land exactly on `end`; otherwise the tail is not one whole code
    // point and stays. For U+00A0 (C2 A0), `start` steps back from A0 to C2, decoding ends at
    // `end`, and both bytes go.
    if (pos != end || !tt::is_white_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

Str strip_leading_stars(Str s) {
  size_t n = 0;
  while (n < s.size() && s[n] == '*') ++n;
  return s.substr(n);
}

// Placeholders without a name, and field numbers that name no field of `bindings`.
void add_field_mistakes(const Vec<fmt::FieldNumber>& numbers, const Vec<Str>& unnamed,
                        const Bindings& bindings, Vec<String>& out) {
  for (Str placeholder : unnamed) {
    out.push_back(
        fill(messages::kUnnamedPlaceholder, {placeholder, bindings.owner(), bindings.fields()}));
  }
  String name;
  for (const fmt::FieldNumber& number : numbers) {
    name = "_";
    name.append(number.digits);
    if (bindings.binds(name)) continue;
    out.push_back(fill(messages::kNoFieldNumbered,
                       {number.placeholder, number.digits, bindings.owner(), bindings.fields()}));
  }
}

// What a message's mistakes call for.
enum class Verdict {
  kNone,           // there are none
  kCompileErrors,  // the derive reports them, at the message
  kAsWritten,      // rustc can point at each: the user's literal goes to it as written
};

// The mistakes of a message that the derive reports itself, at the message, into `out`: those
// rustc would report at a column of the format string it is given, field numbers that name
// no field, which rustc would report as a binding `_N` the user never wrote, and placeholders
// without a name, which it would report as format arguments missing from the call. `numbers`
// are those of the message, when it was `rewritten`. rustc's columns are the source's in the
// user's own literal as written: it reports those mistakes itself there, also when the derive
// would rewrite the literal but its placeholders name fields by identifier alone, which the
// format macro then reads as captures (it stops at the mistake before it looks them up).
Verdict find_mistakes(const syntax::LitStr& literal, bool rewritten,
                      const Vec<fmt::FieldNumber>& numbers, const Bindings* bindings,
                      Vec<String>& out) {
  Vec<String> at_columns;
  Vec<Str> unnamed;
  fmt::format_mistakes(literal.value, at_columns, out, unnamed);
  const bool users_literal = literal.source != tt::kNoSource;
  if (!users_literal || !numbers.empty()) {
    for (String& text : at_columns) out.push_back(quillmark::move(text));
  }
  if (bindings != nullptr) add_field_mistakes(numbers, unnamed, *bindings, out);
  if (!out.empty()) return Verdict::kCompileErrors;
  return users_literal && rewritten && !at_columns.empty() ? Verdict::kAsWritten : Verdict::kNone;
}

// The message's literal as it came: for the user's own, the bridge re-emits the host's token.
void push_as_written(tt::TokenStream& out, const syntax::LitStr& literal) {
  out.push_string(literal.value, literal.span);
  out.mutable_token(out.size() - 1).source = literal.source;
}

// `::core::compile_error!("...")` at the message for each mistake, in a tuple when there are
// several: an expression, as the `write!` it stands for.
void write_mistakes(tt::TokenStream& out, tt::Span literal, const Vec<String>& mistakes) {
  const tt::Span span = literal.resolved_at(tt::Span::call_site());
  const bool several = mistakes.size() > 1;
  if (several) out.open_group(tt::Delim::Paren, span);
  for (const String& text : mistakes) {
    if (&text != mistakes.begin()) out.push_punct(',', tt::Spacing::Alone, span);
    out.push_abs_path({"core", "compile_error"}, span);
    out.push_punct('!', tt::Spacing::Alone, span);
    out.open_group(tt::Delim::Paren, span);
    out.push_string(text, span);
    out.close_group();
  }
  if (several) out.close_group();
}

// `::core::write!(formatter, ` with its parenthesis left open.
void open_write(tt::TokenStream& out) {
  out.push_run(tt::Run::kWrite);
  out.open_group(tt::Delim::Paren, tt::Span::call_site());
  out.push_ident("formatter", kFormatterSpan);
  out.push_punct(',', tt::Spacing::Alone, tt::Span::call_site());
}

// `write!(formatter, "...", args...)`, or, for a message with mistakes, their compile errors:
// the call is written, then checked, and taken back when it has any.
void write_call(tt::TokenStream& out, const syntax::LitStr& literal, const Bindings* bindings) {
  const size_t start = out.size();
  const size_t start_text = out.text_buffer().size();
  Vec<fmt::FieldNumber> numbers;
  tt::Span first_argument = literal.span;
  open_write(out);
  const size_t first = out.size();
  const bool rewritten = fmt::write_shorthand(out, literal.value, literal.span, &numbers);
  if (!rewritten) {
    push_as_written(out, literal);
  } else if (bindings != nullptr) {
    for (size_t i = first + 1; i < out.size(); ++i) {
      tt::Token& t = out.mutable_token(i);
      if (t.kind == tt::Kind::Ident) t.span = bindings->argument_span(out.text(t), t.span);
    }
    first_argument = out[first + 2].span;  // after the literal and its `,`
  }
  out.close_group();
  // Only a placeholder can hold a mistake.
  if (literal.value.view().find('{') == Str::npos) return;
  Vec<String> mistakes;
  const Verdict verdict = find_mistakes(literal, rewritten, numbers, bindings, mistakes);
  if (verdict == Verdict::kNone) return;
  out.truncate(start, start_text);
  if (verdict == Verdict::kCompileErrors) return write_mistakes(out, literal.span, mistakes);
  // The format macro reads the names as captures, in the literal's context: it resolves where
  // the first one's binding was made, as that argument did (a macro's fields, a caller's
  // message).
  open_write(out);
  push_as_written(out, literal);
  out.mutable_token(out.size() - 1).span = first_argument;
  out.close_group();
}

}  // namespace

AttrsHelper::AttrsHelper(const Vec<Attribute>& attrs) {
  for (const Attribute& attr : attrs) {
    if (attr.path_is(messages::kAttrIgnoreExtraDocs)) ignore_extra_doc_attributes = true;
    if (attr.path_is(messages::kAttrPrefixEnumDocs)) prefix_enum_doc_attributes = true;
  }
}

// An override wins over documentation wherever it stands, and the first override ends the search.
// Returning there also skips the check for several doc attributes.
bool AttrsHelper::read_message(const tt::TokenStream& input, const Vec<Attribute>& attrs,
                               Display& record) const {
  for (const Attribute& attr : attrs) {
    if (!attr.path_is(messages::kAttrOverride)) continue;
    Result<syntax::LitStr> lit = syntax::parse_args_str(input, attr);
    if (!lit.ok()) {
      panic(String(messages::kOverrideNotString) + ": " + lit.error().debug_text());
    }
    record.fmt_literal = quillmark::move(lit).value();
    return true;
  }

  const Attribute* first_doc = nullptr;
  size_t doc_count = 0;
  for (const Attribute& attr : attrs) {
    if (!attr.path_is(messages::kAttrDoc)) continue;
    if (first_doc == nullptr) first_doc = &attr;
    ++doc_count;
  }
  // With the ignore flag set, only the first doc attribute is used and the rest are dropped.
  if (doc_count > 1 && !ignore_extra_doc_attributes) panic(messages::kMultiLineDocs);
  if (first_doc == nullptr) return false;

  Optional<syntax::LitStr> doc = syntax::name_value_str(input, *first_doc);
  if (!doc) panic(messages::kNotImplemented);
  record.fmt_literal.value = quillmark::move(doc->value);
  normalize_doc(record.fmt_literal.value);
  record.fmt_literal.span = doc->span;
  // The normalized text may differ from the literal in the user's file, so it must not carry that
  // token's source: write_call would pass it on and the original would be emitted instead.
  record.fmt_literal.source = tt::kNoSource;
  return true;
}

void normalize_doc(String& text) {
  if (text.empty()) return;
  // Each line is copied down over what was read already: the result is never longer.
  char* bytes = &text[0];
  Str value = text.view();
  size_t size = 0;
  bool first = true;
  while (!value.empty()) {
    size_t lf = value.find('\n');
    Str line = value.substr(0, lf);
    value.remove_prefix(lf == Str::npos ? value.size() : lf + 1);
    if (!line.empty() && line.back() == '\r' && lf != Str::npos) {
      line.remove_suffix(1);
    }
    // Trimming is idempotent: the second trim matters only once stars went.
    const Str trimmed = trim_white_space(line);
    const Str starless = strip_leading_stars(trimmed);
    line = starless.size() == trimmed.size() ? trimmed : trim_white_space(starless);
    if (!first) bytes[size++] = '\n';
    if (!line.empty()) QM_MEMMOVE(bytes + size, line.data(), line.size());
    size += line.size();
    first = false;
  }
  // The lines are trimmed already: only blank lines at either end can go, and seldom do.
  const Str trimmed = trim_white_space(Str(bytes, size));
  if (trimmed.data() != bytes && !trimmed.empty()) {
    QM_MEMMOVE(bytes, trimmed.data(), trimmed.size());
  }
  text.truncate(trimmed.size());
}

void Display::to_tokens(tt::TokenStream& out, const Bindings* bindings) const {
  write_call(out, fmt_literal, bindings);
}

void VariantDisplay::to_tokens(tt::TokenStream& out, const Bindings* bindings) const {
  if (enum_prefix) {
    enum_prefix->to_tokens(out, bindings);
    out.push_run(tt::Run::kTry);
    open_write(out);
    out.push_string(": ", tt::Span::call_site());
    out.close_group();
    out.push_run(tt::Run::kTry);
  }
  variant.to_tokens(out, bindings);
}

}  // namespace quillmark
