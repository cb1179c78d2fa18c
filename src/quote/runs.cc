// The runs' tokens, lexed from their texts as this file compiles, and the stream's writer of
// a run.
#include "quote/runs.h"

namespace quillmark::quote {

namespace {

// Not constexpr: reaching it while the runs are lexed, which happens as this file compiles,
// fails the compile, naming the rule the text breaks.
void text_breaks_a_rule(const char*) {}

constexpr bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool is_ident_continue(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
constexpr bool is_punct(char c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*': case '/':
    case '%': case '^': case '&': case '|': case '@': case '.': case ',': case ';': case ':':
    case '#': case '$': case '?':
      return true;
    default:
      return false;
  }
}
constexpr bool joins(char first, char second) {
  return (first == ':' && second == ':') || (first == '-' && second == '>') ||
         (first == '=' && second == '>');
}
constexpr int open_delim(char c) { return c == '(' ? 0 : c == '{' ? 1 : c == '[' ? 2 : -1; }
constexpr int close_delim(char c) { return c == ')' ? 0 : c == '}' ? 1 : c == ']' ? 2 : -1; }

// Appends a token (on the call site, generated: the defaults) and returns it.
constexpr tt::Token& add(LexedRun& run, tt::Kind kind) {
  if (run.count == kMaxRunTokens) text_breaks_a_rule("more tokens than kMaxRunTokens");
  tt::Token& t = run.tokens[run.count++];
  t.kind = kind;
  return t;
}

// Lexes `text` into `run`, checking the rules above.
constexpr void lex_run(Str text, LexedRun& run) {
  uint32_t open[8] = {};  // the index of each open delimiter
  int depth = 0;
  if (text.size() > 255) text_breaks_a_rule("longer than 255 bytes");
  if (text.size() >= 2 && text[0] == '#' && text[1] == '!') text_breaks_a_rule("a shebang");
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (is_ident_start(c)) {
      const size_t begin = i;
      while (i < size && is_ident_continue(text[i])) ++i;
      if (i < size && text[i] == '#') text_breaks_a_rule("a prefix before #");
      tt::Token& t = add(run, tt::Kind::Ident);
      t.text_begin = static_cast<uint32_t>(begin);
      t.text_len = static_cast<uint32_t>(i - begin);
    } else if (is_punct(c)) {
      const char next = i + 1 < size ? text[i + 1] : ' ';
      const bool pair = is_punct(next);
      if (pair && (!joins(c, next) || (i + 2 < size && is_punct(text[i + 2])))) {
        text_breaks_a_rule("punctuation glued as no pair");
      }
      tt::Token& t = add(run, tt::Kind::Punct);
      t.ch = c;
      t.spacing = pair ? tt::Spacing::Joint : tt::Spacing::Alone;
      ++i;  // the second of a pair is read as its own token next, alone
    } else if (open_delim(c) >= 0) {
      if (depth == 8) text_breaks_a_rule("nested deeper than 8");
      open[depth++] = run.count;
      add(run, tt::Kind::Open).delim = static_cast<tt::Delim>(open_delim(c));
      ++i;
    } else if (close_delim(c) >= 0) {
      if (depth == 0 || static_cast<int>(run.tokens[open[depth - 1]].delim) != close_delim(c)) {
        text_breaks_a_rule("unbalanced");
      }
      const uint32_t partner = open[--depth];
      run.tokens[partner].partner = run.count;
      tt::Token& t = add(run, tt::Kind::Close);
      t.delim = static_cast<tt::Delim>(close_delim(c));
      t.partner = partner;
      ++i;
    } else {
      text_breaks_a_rule("a character outside identifiers, punctuation and delimiters");
      ++i;
    }
  }
  if (depth != 0) text_breaks_a_rule("unbalanced");
  if (run.count == 0) text_breaks_a_rule("empty");
}

}  // namespace

constexpr LexedRuns::LexedRuns() {
  for (size_t r = 0; r < kRunCount; ++r) lex_run(kRunTexts[r].text, runs[r]);
}

// constexpr: constant-initialised, so that a run breaking a rule fails the compile.
constexpr LexedRuns kLexedRuns;

}  // namespace quillmark::quote

namespace quillmark {

void tt::TokenStream::push_run(tt::Run run) {
  const size_t index = static_cast<size_t>(run);
  const quote::LexedRun& lexed = quote::kLexedRuns.runs[index];
  // The whole text goes into the arena at once, and the identifiers are slices of it.
  const uint32_t text = add_text(quote::kRunTexts[index].text);
  const uint32_t first = tt::token_index(tokens_.size(), lexed.count);
  tokens_.reserve_more(lexed.count);
  // The run's records, copied as one block, then placed: texts after the arena's, partners
  // after the stream's.
  tt::Token* out = tokens_.spare(lexed.count);
  QM_MEMCPY(out, lexed.tokens, lexed.count * sizeof(tt::Token));
  for (size_t i = 0; i < lexed.count; ++i) {
    if (out[i].kind == tt::Kind::Ident) {
      out[i].text_begin += text;
    } else if (out[i].partner != tt::kNone) {
      out[i].partner += first;
    }
  }
  out[0].run = static_cast<uint8_t>(index + 1);
  tokens_.added(lexed.count);
}

}  // namespace quillmark
