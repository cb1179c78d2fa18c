// The runs' tokens, lexed from their texts as this file compiles, and the stream's writer of
// a run.
#include "quote/runs.h"

namespace quillmark::quote {

namespace {

// Not constexpr: reaching it while the runs are lexed, which happens as this file compiles,
// fails the compile, naming the rule the text breaks.
void text_breaks_a_rule(const char*) {}

// What a character of a text starts.
enum class Class : uint8_t { kSpace, kIdent, kDigit, kPunct, kOpen, kClose, kOther };

constexpr Class classify(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return Class::kIdent;
  if (c >= '0' && c <= '9') return Class::kDigit;
  switch (c) {
    case ' ':
      return Class::kSpace;
    case '(': case '{': case '[':
      return Class::kOpen;
    case ')': case '}': case ']':
      return Class::kClose;
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*': case '/':
    case '%': case '^': case '&': case '|': case '@': case '.': case ',': case ';': case ':':
    case '#': case '$': case '?':
      return Class::kPunct;
    default:
      return Class::kOther;
  }
}
constexpr tt::Delim delim_of(char c) {
  return c == '(' || c == ')'   ? tt::Delim::Paren
         : c == '{' || c == '}' ? tt::Delim::Brace
                                : tt::Delim::Bracket;
}
constexpr bool joins(char first, char second) {
  return (first == ':' && second == ':') || (first == '-' && second == '>') ||
         (first == '=' && second == '>');
}

// Lexes `str` into `run`, which has room for `room` tokens, checking the rules above; returns
// how many tokens it holds. The tokens start as the defaults make them: on the call site,
// generated.
constexpr size_t lex_run(Str str, tt::Token* run, size_t room) {
  const char* text = str.data();
  const size_t size = str.size();
  uint32_t open[8] = {};  // the index of each open delimiter
  int depth = 0;
  uint32_t count = 0;
  if (size > 255) text_breaks_a_rule("longer than 255 bytes");
  if (size >= 2 && text[0] == '#' && text[1] == '!') text_breaks_a_rule("a shebang");
  size_t i = 0;
  while (i < size) {
    const char c = text[i];
    const Class kind = classify(c);
    if (kind == Class::kSpace) {
      ++i;
      continue;
    }
    if (count == room) text_breaks_a_rule("more tokens than kRunTokens");
    tt::Token& t = run[count];
    if (kind == Class::kIdent) {
      const size_t begin = i;
      Class next = kind;
      while (++i < size && ((next = classify(text[i])) == Class::kIdent || next == Class::kDigit)) {
      }
      if (i < size && text[i] == '#') text_breaks_a_rule("a prefix before #");
      t.kind = tt::Kind::Ident;
      t.text_begin = static_cast<uint32_t>(begin);
      t.text_len = static_cast<uint32_t>(i - begin);
    } else if (kind == Class::kPunct) {
      const bool pair = i + 1 < size && classify(text[i + 1]) == Class::kPunct;
      if (pair &&
          (!joins(c, text[i + 1]) || (i + 2 < size && classify(text[i + 2]) == Class::kPunct))) {
        text_breaks_a_rule("punctuation glued as no pair");
      }
      t.kind = tt::Kind::Punct;
      t.ch = c;
      t.spacing = pair ? tt::Spacing::Joint : tt::Spacing::Alone;
      ++i;  // the second of a pair is read as its own token next, alone
    } else if (kind == Class::kOpen) {
      if (depth == 8) text_breaks_a_rule("nested deeper than 8");
      open[depth++] = count;
      t.kind = tt::Kind::Open;
      t.delim = delim_of(c);
      ++i;
    } else if (kind == Class::kClose) {
      if (depth == 0 || run[open[depth - 1]].delim != delim_of(c)) {
        text_breaks_a_rule("unbalanced");
      }
      const uint32_t partner = open[--depth];
      run[partner].partner = count;
      t.kind = tt::Kind::Close;
      t.delim = delim_of(c);
      t.partner = partner;
      ++i;
    } else {
      text_breaks_a_rule("a character outside identifiers, punctuation and delimiters");
      ++i;
      continue;
    }
    ++count;
  }
  if (depth != 0) text_breaks_a_rule("unbalanced");
  if (count == 0) text_breaks_a_rule("empty");
  return count;
}

}  // namespace

constexpr LexedRuns::LexedRuns() {
  size_t total = 0;
  for (size_t r = 0; r < kRunCount; ++r) {
    first[r] = static_cast<uint8_t>(total);
    count[r] = static_cast<uint8_t>(lex_run(kRunTexts[r].text, tokens + total, kRunTokens - total));
    total += count[r];
  }
  if (total != kRunTokens) text_breaks_a_rule("fewer tokens than kRunTokens");
}

// constexpr: constant-initialised, so that a run breaking a rule fails the compile.
constexpr LexedRuns kLexedRuns;

}  // namespace quillmark::quote

namespace quillmark {

void tt::TokenStream::push_run(tt::Run run) {
  const size_t index = static_cast<size_t>(run);
  const size_t count = quote::kLexedRuns.count[index];
  // The whole text goes into the arena at once, and the identifiers are slices of it.
  const uint32_t text = add_text(quote::kRunTexts[index].text);
  const uint32_t first = tt::token_index(tokens_.size(), count);
  tokens_.reserve_more(count);
  // The run's records, copied as one block, then placed: texts after the arena's, partners
  // after the stream's.
  tt::Token* out = tokens_.spare(count);
  QM_MEMCPY(out, quote::kLexedRuns.tokens + quote::kLexedRuns.first[index],
            count * sizeof(tt::Token));
  for (size_t i = 0; i < count; ++i) {
    if (out[i].kind == tt::Kind::Ident) {
      out[i].text_begin += text;
    } else if (out[i].partner != tt::kNone) {
      out[i].partner += first;
    }
  }
  out[0].run = static_cast<uint8_t>(index + 1);
  tokens_.added(count);
}

}  // namespace quillmark
