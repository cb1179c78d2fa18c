#include "attr.h"

#include "fmt.h"
#include "messages.h"
#include "quote/builder.h"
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

// `r#type` and `type` name the same binding.
Str unraw(Str name) {
  return name.size() > 2 && name[0] == 'r' && name[1] == '#' ? name.substr(2) : name;
}

uint32_t hash_name(Str name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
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
void write_mistakes(quote::Builder& b, tt::Span literal, const Vec<String>& mistakes) {
  const tt::Span span = literal.resolved_at(tt::Span::call_site());
  tt::TokenStream& out = b.stream();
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

// `write!(formatter, "...", args...)`, or, for a message with mistakes, their compile errors:
// the call is written, then checked, and taken back when it has any.
void write_call(quote::Builder& b, tt::Span formatter, const syntax::LitStr& literal,
                const Bindings* bindings) {
  tt::TokenStream& stream = b.stream();
  const size_t start = stream.size();
  const size_t start_text = stream.text_buffer().size();
  Vec<fmt::FieldNumber> numbers;
  bool rewritten = false;
  tt::Span first_argument = literal.span;
  b.run(tt::Run::kWrite).parens([&](quote::Builder& g) {
    g.ident("formatter", formatter).punct(',');
    tt::TokenStream& out = g.stream();
    const size_t first = out.size();
    rewritten = fmt::write_shorthand(out, literal.value, literal.span, &numbers);
    if (!rewritten) return push_as_written(out, literal);
    if (bindings == nullptr) return;
    for (size_t i = first + 1; i < out.size(); ++i) {
      tt::Token& t = out.mutable_token(i);
      if (t.kind == tt::Kind::Ident) t.span = bindings->argument_span(out.text(t), t.span);
    }
    first_argument = out[first + 2].span;  // after the literal and its `,`
  });
  // Only a placeholder can hold a mistake.
  if (literal.value.view().find('{') == Str::npos) return;
  Vec<String> mistakes;
  const Verdict verdict = find_mistakes(literal, rewritten, numbers, bindings, mistakes);
  if (verdict == Verdict::kNone) return;
  stream.truncate(start, start_text);
  if (verdict == Verdict::kCompileErrors) return write_mistakes(b, literal.span, mistakes);
  // The format macro reads the names as captures, in the literal's context: it resolves where
  // the first one's binding was made, as that argument did (a macro's fields, a caller's
  // message).
  b.run(tt::Run::kWrite).parens([&](quote::Builder& g) {
    g.ident("formatter", formatter).punct(',');
    push_as_written(g.stream(), literal);
    g.stream().mutable_token(g.stream().size() - 1).span = first_argument;
  });
}

}  // namespace

uint32_t Bindings::find_named(Str name) const {
  if (input == nullptr || named.empty()) return tt::kNone;
  name = unraw(name);
  constexpr size_t kLinear = 8;
  if (named.size() <= kLinear) {
    for (uint32_t index : named) {
      if (unraw(input->text(index)) == name) return index;
    }
    return tt::kNone;
  }
  if (table_.empty()) {
    size_t capacity = 16;
    while (capacity < named.size() * 2) capacity *= 2;
    table_.reserve(capacity);
    for (size_t i = 0; i < capacity; ++i) table_.push_back(0);
    for (uint32_t i = 0; i < named.size(); ++i) {
      size_t slot = hash_name(unraw(input->text(named[i]))) & (capacity - 1);
      while (table_[slot] != 0) slot = (slot + 1) & (capacity - 1);
      table_[slot] = i + 1;
    }
  }
  const size_t mask = table_.size() - 1;
  // The first field of that name wins, as in the linear search: equal names were inserted in
  // order and probing meets them in order.
  for (size_t slot = hash_name(name) & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
    uint32_t index = named[table_[slot] - 1];
    if (unraw(input->text(index)) == name) return index;
  }
  return tt::kNone;
}

namespace {

bool equal_ignoring_ascii_case(Str a, Str b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether `a` and `b` are at most `limit` edits apart: insertions, deletions, substitutions
// and swaps of neighbours (the optimal string alignment distance rustc measures).
bool within_edits(Str a, Str b, size_t limit) {
  if (a.size() > b.size() + limit || b.size() > a.size() + limit) return false;
  const size_t width = b.size() + 1;
  Vec<size_t> rows;  // three rows: two back, one back, this one
  rows.grow_to(3 * width);
  size_t* before = rows.data();
  size_t* last = before + width;
  size_t* row = last + width;
  for (size_t j = 0; j < width; ++j) last[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j < width; ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      size_t d = last[j - 1] + cost;
      if (last[j] + 1 < d) d = last[j] + 1;
      if (row[j - 1] + 1 < d) d = row[j - 1] + 1;
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && before[j - 2] + 1 < d) {
        d = before[j - 2] + 1;
      }
      row[j] = d;
      if (d < best) best = d;
    }
    if (best > limit) return false;
    size_t* oldest = before;
    before = last;
    last = row;
    row = oldest;
  }
  return last[b.size()] <= limit;
}

// The `_`-separated words of `name`, into `words`.
void split_words(Str name, Vec<Str>& words) {
  words.clear();
  for (;;) {
    const size_t cut = name.find('_');
    words.push_back(name.substr(0, cut));
    if (cut == Str::npos) return;
    name.remove_prefix(cut + 1);
  }
}

size_t count_of(const Vec<Str>& words, Str word) {
  size_t n = 0;
  for (Str w : words) n += w == word;
  return n;
}

// Whether two lists hold the same words, in any order.
bool same_words(const Vec<Str>& a, const Vec<Str>& b) {
  if (a.size() != b.size()) return false;
  for (Str word : a) {
    if (count_of(a, word) != count_of(b, word)) return false;
  }
  return true;
}

// `_N` (decimal, no leading zeros) names a positional binding when N < `positional`.
bool is_positional_binding(Str name, uint32_t positional) {
  if (name.size() < 2 || name[0] != '_') return false;
  Str digits = name.substr(1);
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n < positional;
}

}  // namespace

bool Bindings::resembles_named(Str name) const {
  if (input == nullptr || named.empty()) return false;
  name = unraw(name);
  // rustc's measure of similar names: the same in another case, within a third of the
  // name's length (at least one) in edits, or the same words in another order.
  const size_t limit = (name.size() > 3 ? name.size() : 3) / 3;
  Vec<Str> words;
  Vec<Str> field_words;
  for (uint32_t index : named) {
    const Str field = unraw(input->text(index));
    if (equal_ignoring_ascii_case(name, field) || within_edits(name, field, limit)) return true;
    if (name.find('_') == Str::npos || field.find('_') == Str::npos) continue;
    if (words.empty()) split_words(name, words);
    split_words(field, field_words);
    if (same_words(words, field_words)) return true;
  }
  return false;
}

tt::Span Bindings::argument_span(Str name, tt::Span literal) const {
  uint32_t field = find_named(name);
  if (field != tt::kNone) return literal.resolved_at((*input)[field].span);
  if (is_positional_binding(name, positional)) return literal.resolved_at(tt::Span::call_site());
  // rustc offers a local binding for an unresolved name only where the name resolves in the
  // binding's context, and then as an edit of the name's span, the whole message, to the
  // binding's name. Resolved at the mixed site, such a name finds no local of the user's: no
  // such edit. Items, all it can name, resolve at the call site as before.
  if (resembles_named(name)) return literal.resolved_at(tt::Span::mixed_site());
  return literal;
}

bool Bindings::binds(Str name) const {
  return find_named(name) != tt::kNone || is_positional_binding(name, positional);
}

String Bindings::owner() const {
  if (input == nullptr || type_name == tt::kNone) return String();
  if (variant_name == tt::kNone) return fill(messages::kOwnerType, {input->text(type_name)});
  return fill(messages::kOwnerVariant, {input->text(type_name), input->text(variant_name)});
}

String Bindings::fields() const {
  if (!named.empty()) {
    String list;
    for (uint32_t field : named) {
      if (!list.empty()) list.append(messages::kFieldSeparator);
      list.append("`").append(input->text(field)).append("`");
    }
    return fill(messages::kHasNamedFields, {list});
  }
  if (positional == 0) return String(messages::kHasNoFields);
  if (positional == 1) return String(messages::kHasOneField);
  if (positional == 2) return String(messages::kHasTwoFields);
  String last;
  append_decimal(last, positional - 1);
  return fill(messages::kHasFieldRange, {last});
}

AttrsHelper::AttrsHelper(const Vec<Attribute>& attrs) {
  for (const Attribute& attr : attrs) {
    if (attr.path_is(messages::kAttrIgnoreExtraDocs)) ignore_extra_doc_attributes = true;
    if (attr.path_is(messages::kAttrPrefixEnumDocs)) prefix_enum_doc_attributes = true;
  }
}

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
  if (doc_count > 1 && !ignore_extra_doc_attributes) panic(messages::kMultiLineDocs);
  if (first_doc == nullptr) return false;

  Optional<syntax::LitStr> doc = syntax::name_value_str(input, *first_doc);
  if (!doc) panic(messages::kNotImplemented);
  record.fmt_literal.value = quillmark::move(doc->value);
  normalize_doc(record.fmt_literal.value);
  record.fmt_literal.span = doc->span;
  record.fmt_literal.source = tt::kNoSource;
  return true;
}

Status AttrsHelper::display(const tt::TokenStream& input, const Vec<Attribute>& attrs,
                            Optional<Display>& message) const {
  if (!read_message(input, attrs, message.emplace())) message.reset();
  return Status::success();
}

Status AttrsHelper::enum_prefix(const tt::TokenStream& input, const Vec<Attribute>& enum_attrs,
                                Optional<Display>& prefix) const {
  QM_RETURN_IF_ERROR(display(input, enum_attrs, prefix));
  if (!prefix) panic(messages::kMissingEnumDoc);
  return Status::success();
}

Status AttrsHelper::display_with_input(const tt::TokenStream& input, const Display* prefix,
                                       const Vec<Attribute>& variant_attrs,
                                       Optional<VariantDisplay>& message) const {
  VariantDisplay& variant = message.emplace();
  variant.enum_prefix = prefix;
  if (!read_message(input, variant_attrs, variant.variant)) message.reset();
  return Status::success();
}

namespace {

// Where rustc shows the warning for `attr`: its bracket group, the one token that spans the
// attribute's text (stable Rust cannot join it to the `#`). For `#[$m]` with `$m:meta` the
// brackets, and the invisible group in them, are the macro's `[$m]`: there the attribute's
// name shows where the macro's caller wrote it.
tt::Span warning_span(const tt::TokenStream& input, const Attribute& attr) {
  const uint32_t brackets = attr.range.begin + 1;
  if (input.is_open(brackets + 1, tt::Delim::None) && !attr.path.empty()) {
    return input[attr.path.begin].span;
  }
  return input[brackets].span;
}

// `#[allow(...)] const _: () = { #[deprecated(note = "...")] const NAME: () = (); NAME };`
// Stable Rust gives a derive no way to warn but a lint on the code it writes: this is the
// `deprecated` lint on the use of NAME. rustc drops that lint where the use's span comes from
// a derive, so the use carries the attribute's own span, which also puts the warning there;
// the rest is on the call site, where no other lint looks. Cold and out of line: a valid
// definition never gets here, and its checks stay a few compares.
[[gnu::cold, gnu::noinline]] void warn_at(tt::Span at, const char* note, tt::TokenStream& out) {
  quote::Builder b(out);
  const Str name = messages::kIgnoredAttributeName;
  b.run(tt::Run::kAllowLints).braces([&](quote::Builder& g) {
    g.punct('#').brackets([&](quote::Builder& a) {
      a.ident("deprecated").parens([&](quote::Builder& p) {
        p.ident("note").punct('=').string(note);
      });
    });
    g.ident("const").ident(name).punct(':').parens([](quote::Builder&) {});
    g.punct('=').parens([](quote::Builder&) {}).punct(';');
    g.ident(name, at);
  });
  b.punct(';');
}

// What the derive makes of its helper attributes in one place: for each, the warning's note
// where it is ignored, or null where it is read. A marker read here is read in any form, so
// arguments written with it are ignored.
struct Place {
  const char* ignore_extra_docs;
  const char* prefix_enum_docs;
  const char* first_override;  // the first `#[quillmark]`
  const char* later_override;  // every other
};

void check_attrs(const tt::TokenStream& input, const Vec<Attribute>& attrs, const Place& place,
                 tt::TokenStream& out) {
  bool first_override = true;
  // A marker read here applies once: a repeated one changes nothing.
  bool ignore_extra_docs = false;
  bool prefix_enum_docs = false;
  const auto marker = [](const char* ignored, bool& seen, const char* repeated,
                         const char* arguments, bool bare) {
    if (ignored != nullptr) return ignored;
    const bool again = seen;
    seen = true;
    return again ? repeated : bare ? nullptr : arguments;
  };
  for (const Attribute& attr : attrs) {
    const bool bare = attr.form == syntax::MetaForm::Path;
    const char* note = nullptr;
    if (attr.path_is(messages::kAttrIgnoreExtraDocs)) {
      note = marker(place.ignore_extra_docs, ignore_extra_docs, messages::kIgnoreExtraDocsRepeated,
                    messages::kIgnoreExtraDocsArguments, bare);
    } else if (attr.path_is(messages::kAttrPrefixEnumDocs)) {
      note = marker(place.prefix_enum_docs, prefix_enum_docs, messages::kPrefixEnumDocsRepeated,
                    messages::kPrefixEnumDocsArguments, bare);
    } else if (attr.path_is(messages::kAttrOverride)) {
      note = first_override ? place.first_override : place.later_override;
      first_override = false;
    }
    if (note != nullptr) warn_at(warning_span(input, attr), note, out);
  }
}

// Whether the attributes of `range` may hold a helper attribute: one whose brackets start with
// a helper's name, `unsafe` or an invisible group. Field attributes are mostly doc comments,
// which this tells apart without parsing them.
bool may_hold_helper(const tt::TokenStream& input, tt::Range range) {
  for (uint32_t i = range.begin; i + 1 < range.end; i = input.tree_end(i + 1)) {
    const uint32_t first = i + 2;
    if (first >= input[i + 1].partner) continue;
    const tt::Token& t = input[first];
    if (t.kind == tt::Kind::Open && t.delim == tt::Delim::None) return true;
    if (t.kind != tt::Kind::Ident) continue;
    const Str name = input.text(t);
    if (name == messages::kAttrOverride || name == messages::kAttrIgnoreExtraDocs ||
        name == messages::kAttrPrefixEnumDocs || name == "unsafe") {
      return true;
    }
  }
  return false;
}

// Fields' attributes, which the derive never reads: `override_note` says where a message goes.
void check_field_attrs(const tt::TokenStream& input, const syntax::Fields& fields,
                       const char* override_note, tt::TokenStream& out) {
  const Place field{messages::kIgnoreExtraDocsOnField, messages::kPrefixEnumDocsOnField,
                    override_note, override_note};
  for (const syntax::Field& f : fields.fields) {
    if (!may_hold_helper(input, f.attrs)) continue;
    Vec<Attribute> attrs;
    syntax::parse_attrs(input, f.attrs, attrs);
    check_attrs(input, attrs, field, out);
  }
}

}  // namespace

void warn_ignored_attributes(const syntax::DeriveInput& input, tt::TokenStream& out) {
  // A union is refused whole: what its attributes would do does not matter.
  if (input.kind == syntax::DataKind::Union) return;
  const tt::TokenStream& tokens = *input.tokens;
  if (input.kind == syntax::DataKind::Struct) {
    const Place type{nullptr, messages::kPrefixEnumDocsOnStruct, nullptr,
                     messages::kOverrideRepeated};
    check_attrs(tokens, input.attrs, type, out);
    check_field_attrs(tokens, input.fields, messages::kOverrideOnStructField, out);
    return;
  }
  // An enum's `#[quillmark]` is its message only under the prefix marker.
  const AttrsHelper flags(input.attrs);
  const char* unread = messages::kOverrideOnEnumWithoutPrefix;
  const Place type{nullptr, nullptr, flags.prefix_enum_doc_attributes ? nullptr : unread,
                   flags.prefix_enum_doc_attributes ? messages::kOverrideRepeated : unread};
  check_attrs(tokens, input.attrs, type, out);
  const Place variant{messages::kIgnoreExtraDocsOnVariant, messages::kPrefixEnumDocsOnVariant,
                      nullptr, messages::kOverrideRepeated};
  for (const syntax::Variant& v : input.variants) {
    check_attrs(tokens, v.attrs, variant, out);
    check_field_attrs(tokens, v.fields, messages::kOverrideOnVariantField, out);
  }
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
  quote::Builder b(out);
  write_call(b, kFormatterSpan, fmt_literal, bindings);
}

void VariantDisplay::to_tokens(tt::TokenStream& out, const Bindings* bindings) const {
  if (enum_prefix) {
    enum_prefix->to_tokens(out, bindings);
    quote::Builder b(out);
    b.run(tt::Run::kTry).run(tt::Run::kWrite).parens([](quote::Builder& g) {
      g.ident("formatter", kFormatterSpan).punct(',').string(": ");
    });
    b.run(tt::Run::kTry);
  }
  variant.to_tokens(out, bindings);
}

}  // namespace quillmark
