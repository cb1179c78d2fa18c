// The C entry point: checks the host's records, runs the derive, and hands back records that
// the Rust side rebuilds. No exception leaves this file, and nothing the host sends is trusted.
#include <cstddef>
#include <cstdint>
#include <new>

#include "ffi/abi.h"
#include "lib.h"
#include "support/arena.h"
#include "support/assert.h"
#include "support/panic.h"
#include "support/str.h"
#include "support/utility.h"
#include "support/vec.h"
#include "quote/runs.h"
#include "tt/token.h"

namespace quillmark::wire {
namespace {

// The token model's enums and special spans are cast onto the wire as they are: reordering one
// side without the other must fail here, not in a user's expansion.
static_assert(static_cast<int>(tt::Kind::Ident) == QM_IDENT);
static_assert(static_cast<int>(tt::Kind::Punct) == QM_PUNCT);
static_assert(static_cast<int>(tt::Kind::Literal) == QM_LITERAL);
static_assert(static_cast<int>(tt::Kind::Open) == QM_OPEN);
static_assert(static_cast<int>(tt::Kind::Close) == QM_CLOSE);
static_assert(static_cast<int>(tt::Delim::Paren) == QM_PAREN);
static_assert(static_cast<int>(tt::Delim::Brace) == QM_BRACE);
static_assert(static_cast<int>(tt::Delim::Bracket) == QM_BRACKET);
static_assert(static_cast<int>(tt::Delim::None) == QM_NONE);
static_assert(tt::Span::kCallSite == QM_SPAN_CALL_SITE);
static_assert(tt::Span::kMixedSite == QM_SPAN_MIXED_SITE);
static_assert(tt::Span::kSame == QM_SPAN_SAME);
static_assert(tt::Span::kFirstSpecial == QM_FIRST_SPECIAL);
static_assert(tt::kNoSource == QM_NO_SOURCE);
static_assert(sizeof(qm_in_token) == QM_IN_TOKEN_SIZE && alignof(qm_in_token) == 4);
static_assert(sizeof(qm_out_token) == QM_OUT_TOKEN_SIZE && alignof(qm_out_token) == 4);
static_assert(offsetof(qm_out_token, span_loc) == 12 && offsetof(qm_out_token, source) == 20);

constexpr const char kOutOfMemory[] = "quillmark: out of memory while expanding #[derive(Display)]";
constexpr const char kInternal[] = "quillmark: internal error: ";

qm_result empty_result(int32_t status) {
  qm_result r{};
  r.status = status;
  return r;
}

// A panic report whose message is a string literal, for when nothing can be allocated. It
// owns nothing.
qm_result static_panic(const char* message) {
  qm_result r = empty_result(QM_STATUS_PANIC);
  r.message = message;
  r.message_len = Str(message).size();
  return r;
}

// A panic report whose message is copied into the derive's arena, which then owns the result.
qm_result panic_result(mem::Arena* arena, Str prefix, Str message) noexcept {
  try {
    char* text = static_cast<char*>(mem::allocate(prefix.size() + message.size() + 1));
    QM_MEMCPY(text, prefix.data(), prefix.size());
    QM_MEMCPY(text + prefix.size(), message.data(), message.size());
    qm_result r = empty_result(QM_STATUS_PANIC);
    r.message = text;
    r.message_len = prefix.size() + message.size();
    r.owner = arena;
    return r;
  } catch (...) {
    return static_panic(kOutOfMemory);  // the message did not fit in memory
  }
}

// `input record N: what`.
String record_error(uint32_t index, Str what) {
  String message = "input record ";
  append_decimal(message, index);
  return message + ": " + what;
}

// The characters the host accepts as punctuation, as bits by character code (all are ASCII):
// one test per record.
struct PunctChars {
  uint64_t bits[2] = {0, 0};
  constexpr PunctChars() {
    for (const char* c = QM_PUNCT_CHARS; *c != 0; ++c) {
      bits[*c / 64] |= uint64_t{1} << (*c % 64);
    }
  }
};
constexpr PunctChars kPunctChars;

[[gnu::always_inline]] inline bool is_punct_char(uint8_t ch) {
  return ch < 128 && ((kPunctChars.bits[ch / 64] >> (ch % 64)) & 1);
}

static_assert(static_cast<int>(tt::Spacing::Alone) == QM_ALONE);
static_assert(static_cast<int>(tt::Spacing::Joint) == QM_JOINT);

// Builds the core's stream from the host's records: record i becomes token i, with
// `source = i` and the span handle i (a Close takes its Open's span). Returns an empty
// string on success, otherwise what is wrong. Each token is built in its slot; the Opens not
// yet closed form a stack through their partner fields, as in TokenStream::open_group.
// Out of line, as write_records: called once, each would be inlined into qm_derive, and g++
// compiles the three parts for less than the one function they would make.
[[gnu::noinline]] String read_input(const qm_in_token* records, size_t count, const char* text,
                                    size_t text_len, tt::TokenStream& out) {
  if (count >= tt::Span::kFirstSpecial) return "the input has too many tokens";
  if (text_len > UINT32_MAX) return "the input's text is larger than 4 GiB";
  if ((count > 0 && records == nullptr) || (text_len > 0 && text == nullptr)) {
    return "null input pointer";
  }
  tt::Token* tokens = out.begin_input(count, Str(text_len > 0 ? text : "", text_len));
  uint32_t innermost = tt::kNone;  // the last Open not yet closed
  for (uint32_t i = 0; i < count; ++i) {
    const qm_in_token& r = records[i];
    const tt::Span span = tt::Span::input(i);
    switch (r.kind) {
      case QM_IDENT:
      case QM_LITERAL:
        if (uint64_t{r.text_offset} + r.text_len > text_len) {
          return record_error(i, "text out of bounds");
        }
        new (tokens + i) tt::Token{static_cast<tt::Kind>(r.kind), tt::Delim::None,
                                   tt::Spacing::Alone, 0, r.text_offset, r.text_len, span, i,
                                   tt::kNone, false};
        break;
      case QM_PUNCT:
        if (r.aux > QM_JOINT || !is_punct_char(r.ch)) return record_error(i, "invalid punctuation");
        new (tokens + i) tt::Token{tt::Kind::Punct, tt::Delim::None,
                                   static_cast<tt::Spacing>(r.aux), static_cast<char>(r.ch), 0, 0,
                                   span, i, tt::kNone, false};
        break;
      case QM_OPEN:
        if (r.aux > QM_NONE) return record_error(i, "invalid delimiter");
        new (tokens + i) tt::Token{tt::Kind::Open, static_cast<tt::Delim>(r.aux),
                                   tt::Spacing::Alone, 0, 0, 0, span, i, innermost, false};
        innermost = i;
        break;
      case QM_CLOSE: {
        if (innermost == tt::kNone) return record_error(i, "CLOSE without OPEN");
        const uint32_t o = innermost;
        if (r.aux != records[o].aux) return record_error(i, "CLOSE does not match its OPEN");
        tt::Token& open = tokens[o];
        innermost = open.partner;
        open.partner = i;
        new (tokens + i) tt::Token{tt::Kind::Close, open.delim, tt::Spacing::Alone, 0, 0, 0,
                                   open.span, i, o, false};
        break;
      }
      default: {
        String what = "unknown kind ";
        append_decimal(what, r.kind);
        return record_error(i, what);
      }
    }
  }
  if (innermost != tt::kNone) return record_error(innermost, "OPEN never closed");
  out.end_input(count);
  return String();
}

// Whether `out`, with the spacing `spacing`, stands for `in` unchanged: what a host tree
// cloned for `in` would be.
bool same_tree_record(const tt::Token& out, tt::Spacing spacing, const tt::Token& in) {
  if (out.kind != in.kind) return false;
  switch (out.kind) {
    case tt::Kind::Punct:
      return out.ch == in.ch && spacing == in.spacing;
    case tt::Kind::Open:
    case tt::Kind::Close:
      return out.delim == in.delim;
    default:
      return true;
  }
}

// A token's text offset, length, span and source are its record's, and lie alike in both.
constexpr size_t kCopiedBegin = offsetof(qm_out_token, text_offset);
constexpr size_t kCopiedSize = offsetof(qm_out_token, source) + sizeof(uint32_t) - kCopiedBegin;
static_assert(offsetof(tt::Token, text_begin) == kCopiedBegin &&
              offsetof(tt::Token, text_len) == offsetof(qm_out_token, text_len) &&
              offsetof(tt::Token, span) == offsetof(qm_out_token, span_loc) &&
              offsetof(tt::Span, loc) == 0 && offsetof(tt::Span, ctx) == 4 &&
              offsetof(tt::Token, source) == offsetof(qm_out_token, source));

// A token's record, `spacing` for its spacing (punctuation) and no flags: its kind, character,
// text, span and source as they are, and in aux the spacing or the delimiter.
[[gnu::always_inline]] inline void write_record(const tt::Token& t, tt::Spacing spacing,
                                                qm_out_token& o) {
  QM_MEMCPY(reinterpret_cast<char*>(&o) + kCopiedBegin,
                   reinterpret_cast<const char*>(&t) + kCopiedBegin, kCopiedSize);
  o.kind = static_cast<uint8_t>(t.kind);
  o.ch = static_cast<uint8_t>(t.ch);  // 0 but for punctuation
  o.flags = 0;
  o.aux = t.kind == tt::Kind::Punct                               ? static_cast<uint8_t>(spacing)
          : t.kind == tt::Kind::Open || t.kind == tt::Kind::Close ? static_cast<uint8_t>(t.delim)
                                                                  : 0;
}

// The runs' records, as qm_runs hands them out.
struct RunRecords {
  qm_out_token tokens[quote::kRunTokens] = {};
  qm_run runs[quote::kRunCount] = {};
  RunRecords() {
    // The runs' tokens lie run after run, so their records do too.
    for (size_t i = 0; i < quote::kRunTokens; ++i) {
      write_record(quote::kLexedRuns.tokens[i], quote::kLexedRuns.tokens[i].spacing, tokens[i]);
    }
    for (size_t r = 0; r < quote::kRunCount; ++r) {
      runs[r] = qm_run{quote::kRunTexts[r].text.data(), quote::kRunTexts[r].text.size(),
                       tokens + quote::kLexedRuns.first[r], quote::kLexedRuns.count[r]};
    }
  }
};

#ifdef QM_DEBUG_ASSERTIONS
// Whether the tokens from `first` on are the run that push_run marked there, token by token.
bool holds_run(const tt::TokenStream& output, uint32_t first, size_t run) {
  const tt::Token* lexed = quote::kLexedRuns.tokens + quote::kLexedRuns.first[run];
  const size_t count = quote::kLexedRuns.count[run];
  const Str text = quote::kRunTexts[run].text;
  if (count > output.size() - first) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const tt::Token& t = output[first + i];
    const tt::Token& r = lexed[i];
    if (t.kind != r.kind || t.source != tt::kNoSource || !(t.span == tt::Span::call_site())) {
      return false;
    }
    switch (t.kind) {
      case tt::Kind::Ident:
        if (output.text(t) != text.substr(r.text_begin, r.text_len)) return false;
        break;
      case tt::Kind::Punct:
        if (t.ch != r.ch || t.spacing != r.spacing) return false;
        break;
      case tt::Kind::Open:
      case tt::Kind::Close:
        if (t.delim != r.delim) return false;
        break;
      case tt::Kind::Literal:
        return false;
    }
  }
  return true;
}
#endif

// The output records for the tokens of `output` (from derive_error_with_copied_spacing), into
// `out`; returns how many. One record per token, with the spacing derive_error gives (a copied
// joint punctuation character that no longer joins its input successor is alone), except
// that a run push_run wrote becomes one RUN record. An Open record gets QM_FLAG_VERBATIM when
// its group is an unchanged copy of its source group: same length, and each record inside
// copies the input record at the same offset with that record's own span. Such a group holds
// no run, so its records and its tokens line up. In the same pass: a record is compared only
// with its innermost group, and a group that differs marks its parent when it closes (an inner
// copy at the right offset lines up with the outer one too).
//
// While a group is open, its Open record holds the flag as "may still be a copy", and in its
// text offset (0 once written) the index of the enclosing open group's record: the stack of
// open groups, without a buffer of its own.
[[gnu::noinline]] uint32_t write_records(const tt::TokenStream& input,
                                         const tt::TokenStream& output, qm_out_token* out) {
  const tt::Token* in = input.tokens().data();
  const size_t in_size = input.size();
  const tt::Token* tokens = output.tokens().data();
  // Below kMaxTokens, as every stream is.
  const uint32_t count = static_cast<uint32_t>(output.size());
  uint32_t innermost = tt::kNone;  // the record of the innermost open group
  bool checking = false;           // that group may still be an unchanged copy
  uint32_t w = 0;                  // the next record
  for (uint32_t i = 0; i < count; ++i, ++w) {
    const tt::Token& t = tokens[i];
    qm_out_token& o = out[w];
    const uint32_t run = t.run - 1u;  // below kRunCount where push_run marked a run
    if (t.run != 0 && run < quote::kRunCount && quote::kLexedRuns.count[run] <= count - i) {
      QM_DEBUG_ASSERT(holds_run(output, i, run));
      o = qm_out_token{QM_RUN, 0, 0, 0, run, 0, QM_SPAN_CALL_SITE, QM_SPAN_SAME, QM_NO_SOURCE};
      i += quote::kLexedRuns.count[run] - 1;
      if (checking) out[innermost].flags = 0;  // a run is no copy
      checking = false;
      continue;
    }
    tt::Spacing spacing = t.spacing;
    if (t.kind == tt::Kind::Punct && spacing == tt::Spacing::Joint &&
        t.source != tt::kNoSource && !keeps_joint_spacing(input, output, i)) {
      spacing = tt::Spacing::Alone;
    }
    write_record(t, spacing, o);
    // A generated literal is a string value, which the Rust side builds with Literal::string,
    // without having the compiler lex it. A copied one is the host's own token; its text is
    // only informational.
    if (t.kind == tt::Kind::Literal && t.source == tt::kNoSource) {
      if (!t.string_value) panic(String(kInternal) + "a generated literal without a value");
      o.flags = QM_FLAG_STRING_VALUE;
    }
    if (t.kind == tt::Kind::Close) {
      if (innermost == tt::kNone) continue;  // unbalanced: the Rust side reports it
      qm_out_token& g = out[innermost];
      const uint32_t g_out = innermost;
      const uint32_t g_in = g.source;
      innermost = g.text_offset;
      g.text_offset = 0;
      const bool same = (g.flags & QM_FLAG_VERBATIM) != 0 &&
                        uint64_t{w} - g_out == uint64_t{in[g_in].partner} - g_in;
      if (!same) {
        g.flags = 0;
        if (innermost != tt::kNone) out[innermost].flags = 0;
      }
      checking = innermost != tt::kNone && out[innermost].flags != 0;
      continue;
    }
    if (checking) {
      const uint64_t expected = uint64_t{out[innermost].source} + (w - innermost);
      checking = expected < in_size && t.source == expected &&
                 t.span == tt::Span::input(static_cast<uint32_t>(expected)) &&
                 same_tree_record(t, spacing, in[expected]);
      if (!checking) out[innermost].flags = 0;
    }
    if (t.kind == tt::Kind::Open) {
      checking = t.source < in_size && in[t.source].kind == tt::Kind::Open &&
                 in[t.source].delim == t.delim && in[t.source].partner < in_size;
      o.flags = checking ? QM_FLAG_VERBATIM : 0;
      o.text_offset = innermost;
      innermost = w;
    }
  }
  // Groups never closed (a core bug, which the Rust side reports) are no copies.
  while (innermost != tt::kNone) {
    qm_out_token& g = out[innermost];
    innermost = g.text_offset;
    g.text_offset = 0;
    g.flags = 0;
  }
  return w;
}

// The result of a derive: the records in the arena, and the output stream's own text, which
// stays there too when the stream is gone.
qm_result ok_result(mem::Arena* arena, const tt::TokenStream& input,
                    const tt::TokenStream& output) {
  auto* records = static_cast<qm_out_token*>(mem::allocate(output.size() * sizeof(qm_out_token)));
  const uint32_t count = write_records(input, output, records);
  qm_result r = empty_result(QM_STATUS_OK);
  r.tokens = records;
  r.token_count = count;
  r.text = output.arena().data();
  r.text_len = output.arena().size();
  r.owner = arena;
  return r;
}

// The derive with every allocation in `arena`, which the result owns unless it is the static
// out-of-memory panic.
qm_result derive_in(mem::Arena* arena, const qm_in_token* tokens, size_t token_count,
                    const char* text, size_t text_len) noexcept {
  try {
    tt::TokenStream input;
    String error = read_input(tokens, token_count, text, text_len, input);
    if (!error.empty()) return panic_result(arena, kInternal, error);
    tt::TokenStream output = derive_error_with_copied_spacing(input);
    return ok_result(arena, input, output);
  } catch (const Panic& panic) {
    return panic_result(arena, "", panic.message);
  } catch (const std::bad_alloc&) {
    return static_panic(kOutOfMemory);
  } catch (const std::exception& e) {
    return panic_result(arena, kInternal, e.what());
  } catch (...) {
    return panic_result(arena, kInternal, "unknown exception");
  }
}

// The first block of a derive's arena: room for the input, the output (about twice the
// input) and what lies between, so that most derives take one block.
size_t first_block_size(size_t token_count, size_t text_len) {
  constexpr size_t kMost = size_t{1} << 24;  // beyond this the blocks double as they fill
  const size_t tokens = token_count < kMost ? token_count : kMost;
  const size_t text = text_len < kMost ? text_len : kMost;
  return 16384 + 256 * tokens + 4 * text;
}

}  // namespace
}  // namespace quillmark::wire

extern "C" qm_result qm_derive(const qm_in_token* tokens, size_t token_count, const char* text,
                               size_t text_len) {
  namespace wire = quillmark::wire;
  namespace mem = quillmark::mem;
  mem::Arena* arena = nullptr;
  try {
    arena = mem::Arena::create(wire::first_block_size(token_count, text_len));
  } catch (...) {
    return wire::static_panic(wire::kOutOfMemory);
  }
  qm_result r;
  {
    mem::ArenaScope scope(arena);
    r = wire::derive_in(arena, tokens, token_count, text, text_len);
  }
  if (r.owner == nullptr) mem::Arena::destroy(arena);
  return r;
}

extern "C" const qm_run* qm_runs(size_t* count) {
  static const quillmark::wire::RunRecords records;  // built by the first call, once
  if (count != nullptr) *count = quillmark::quote::kRunCount;
  return records.runs;
}

extern "C" void qm_result_free(qm_result* result) {
  if (result == nullptr) return;
  quillmark::mem::Arena::destroy(static_cast<quillmark::mem::Arena*>(result->owner));
  *result = qm_result{};
}
