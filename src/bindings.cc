// The fields a message's placeholders can name: the bindings of a struct's or a variant's
// pattern, looked up by name or by number, and what a mistake's report says of them.
#include "attr.h"
#include "messages.h"

namespace quillmark {

namespace {

// `r#type` and `type` name the same binding.
Str unraw(Str name) {
  return name.size() > 2 && name[0] == 'r' && name[1] == '#' ? name.substr(2) : name;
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
    table_.reset(named.size());
    for (uint32_t i = 0; i < named.size(); ++i) table_.add(unraw(input->text(named[i])), i);
  }
  // The first field of that name wins, as in the linear search.
  const uint32_t i = table_.find(name);
  return i == NameIndex::kAbsent ? tt::kNone : named[i];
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

}  // namespace quillmark
