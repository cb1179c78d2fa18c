// The C entry point: checks the host's records, runs the derive, and hands back records that
// the Rust side rebuilds. No exception leaves this file, and nothing the host sends is trusted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "ffi/abi.h"
#include "lib.h"
#include "support/arena.h"
#include "support/panic.h"
#include "support/str.h"
#include "support/vec.h"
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
  qm_result r;
  std::memset(&r, 0, sizeof r);
  r.status = status;
  return r;
}

// A panic report whose message is a string literal, for when nothing can be allocated. It
// owns nothing.
qm_result static_panic(const char* message) {
  qm_result r = empty_result(QM_STATUS_PANIC);
  r.message = message;
  r.message_len = std::strlen(message);
  return r;
}

// A panic report whose message is copied into the derive's arena, which then owns the result.
qm_result panic_result(mem::Arena* arena, Str prefix, Str message) noexcept {
  try {
    char* text = static_cast<char*>(mem::allocate(prefix.size() + message.size() + 1));
    std::memcpy(text, prefix.data(), prefix.size());
    std::memcpy(text + prefix.size(), message.data(), message.size());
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

bool is_punct_char(uint8_t ch) { return ch < 128 && ((kPunctChars.bits[ch / 64] >> (ch % 64)) & 1); }

// Builds the core's stream from the host's records: record i becomes token i, with
// `source = i` and the span handle i (a Close takes its Open's span). Returns an empty
// string on success, otherwise what is wrong.
String read_input(const qm_in_token* records, size_t count, const char* text, size_t text_len,
                  tt::TokenStream& out) {
  if (count >= tt::Span::kFirstSpecial) return "the input has too many tokens";
  if (text_len > UINT32_MAX) return "the input's text is larger than 4 GiB";
  if ((count > 0 && records == nullptr) || (text_len > 0 && text == nullptr)) {
    return "null input pointer";
  }
  tt::Token* tokens = out.begin_input(count, Str(text_len > 0 ? text : "", text_len));
  Vec<uint32_t> open;  // indices of the Open records not yet closed
  for (uint32_t i = 0; i < count; ++i) {
    const qm_in_token& r = records[i];
    tt::Token t;
    t.kind = static_cast<tt::Kind>(r.kind);
    t.span = tt::Span::input(i);
    t.source = i;
    switch (r.kind) {
      case QM_IDENT:
      case QM_LITERAL:
        if (uint64_t{r.text_offset} + r.text_len > text_len) {
          return record_error(i, "text out of bounds");
        }
        t.text_begin = r.text_offset;
        t.text_len = r.text_len;
        break;
      case QM_PUNCT:
        if (r.aux > QM_JOINT || !is_punct_char(r.ch)) return record_error(i, "invalid punctuation");
        t.ch = static_cast<char>(r.ch);
        t.spacing = r.aux == QM_JOINT ? tt::Spacing::Joint : tt::Spacing::Alone;
        break;
      case QM_OPEN:
        if (r.aux > QM_NONE) return record_error(i, "invalid delimiter");
        t.delim = static_cast<tt::Delim>(r.aux);
        open.push_back(i);
        break;
      case QM_CLOSE: {
        if (open.empty()) return record_error(i, "CLOSE without OPEN");
        const uint32_t o = open.back();
        if (r.aux != records[o].aux) return record_error(i, "CLOSE does not match its OPEN");
        open.pop_back();
        t.delim = tokens[o].delim;
        t.span = tokens[o].span;
        t.partner = o;
        tokens[o].partner = i;
        break;
      }
      default: {
        String what = "unknown kind ";
        append_decimal(what, r.kind);
        return record_error(i, what);
      }
    }
    new (tokens + i) tt::Token(t);
  }
  if (!open.empty()) return record_error(open.back(), "OPEN never closed");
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

// The record of one output token, with the spacing `spacing`, without the verbatim flag.
[[gnu::always_inline]] inline qm_out_token record_of(const tt::Token& t, tt::Spacing spacing) {
  qm_out_token o;
  o.kind = static_cast<uint8_t>(t.kind);
  o.aux = 0;
  o.ch = 0;
  o.flags = 0;
  o.text_offset = 0;
  o.text_len = 0;
  o.span_loc = t.span.loc;
  o.span_ctx = t.span.ctx;
  o.source = t.source;
  switch (t.kind) {
    case tt::Kind::Ident:
      o.text_offset = t.text_begin;
      o.text_len = t.text_len;
      break;
    case tt::Kind::Literal:
      o.text_offset = t.text_begin;
      o.text_len = t.text_len;
      // A generated literal is a string value, which the Rust side builds with
      // Literal::string, without having the compiler lex it. A copied one is the host's own
      // token; its text is only informational.
      if (t.source == tt::kNoSource) {
        if (!t.string_value) panic(String(kInternal) + "a generated literal without a value");
        o.flags = QM_FLAG_STRING_VALUE;
      }
      break;
    case tt::Kind::Punct:
      o.aux = spacing == tt::Spacing::Joint ? QM_JOINT : QM_ALONE;
      o.ch = static_cast<uint8_t>(t.ch);
      break;
    case tt::Kind::Open:
    case tt::Kind::Close:
      o.aux = static_cast<uint8_t>(t.delim);
      break;
  }
  return o;
}

// The output records, one per token of `output` (from derive_error_with_copied_spacing), into
// `out`, with the spacing derive_error gives: a copied joint punctuation character that no
// longer joins its input successor is alone. An Open record gets
// QM_FLAG_VERBATIM when its group is an unchanged copy of its source group: same length, and
// each record inside copies the input record at the same offset with that record's own span.
// In the same pass: a record is compared only with its innermost group, and a group that
// differs marks its parent when it closes (an inner copy at the right offset lines up with
// the outer one too).
void write_records(const tt::TokenStream& input, const tt::TokenStream& output,
                   qm_out_token* out) {
  struct OpenGroup {
    uint32_t out_open;
    uint32_t in_open;
    bool same;
  };
  Vec<OpenGroup> open;
  const tt::Token* in = input.tokens().data();
  const size_t in_size = input.size();
  const tt::Token* tokens = output.tokens().data();
  // Below kMaxTokens, as every stream is.
  const uint32_t count = static_cast<uint32_t>(output.size());
  bool checking = false;  // the innermost open group may still be an unchanged copy
  for (uint32_t i = 0; i < count; ++i) {
    const tt::Token& t = tokens[i];
    tt::Spacing spacing = t.spacing;
    if (t.kind == tt::Kind::Punct && spacing == tt::Spacing::Joint && t.source != tt::kNoSource &&
        !keeps_joint_spacing(input, output, i)) {
      spacing = tt::Spacing::Alone;
    }
    out[i] = record_of(t, spacing);
    if (t.kind == tt::Kind::Close) {
      if (open.empty()) continue;  // unbalanced: the Rust side reports it
      OpenGroup g = open.back();
      open.pop_back();
      bool same = g.same && uint64_t{i} - g.out_open == uint64_t{in[g.in_open].partner} - g.in_open;
      if (same) {
        out[g.out_open].flags |= QM_FLAG_VERBATIM;
      } else if (!open.empty()) {
        open.back().same = false;
      }
      checking = !open.empty() && open.back().same;
      continue;
    }
    if (checking) {
      OpenGroup& g = open.back();
      const uint64_t expected = uint64_t{g.in_open} + (i - g.out_open);
      g.same = expected < in_size && t.source == expected &&
               t.span == tt::Span::input(static_cast<uint32_t>(expected)) &&
               same_tree_record(t, spacing, in[expected]);
      checking = g.same;
    }
    if (t.kind == tt::Kind::Open) {
      const bool copy = t.source < in_size && in[t.source].kind == tt::Kind::Open &&
                        in[t.source].delim == t.delim && in[t.source].partner < in_size;
      open.push_back(OpenGroup{i, t.source, copy});
      checking = copy;
    }
  }
}

// The result of a derive: the records in the arena, and the output stream's own text, which
// stays there too when the stream is gone.
qm_result ok_result(mem::Arena* arena, const tt::TokenStream& input,
                    const tt::TokenStream& output) {
  auto* records = static_cast<qm_out_token*>(mem::allocate(output.size() * sizeof(qm_out_token)));
  write_records(input, output, records);
  qm_result r = empty_result(QM_STATUS_OK);
  r.tokens = records;
  r.token_count = output.size();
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

extern "C" void qm_result_free(qm_result* result) {
  if (result == nullptr) return;
  quillmark::mem::Arena::destroy(static_cast<quillmark::mem::Arena*>(result->owner));
  std::memset(result, 0, sizeof *result);
}
