// The C entry point: checks the host's records, runs the derive, and hands back records that
// the Rust side rebuilds. No exception leaves this file, and nothing the host sends is trusted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "ffi/abi.h"
#include "lib.h"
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

// Everything a result points to, released as one object by qm_result_free.
struct Owned {
  Vec<qm_out_token> tokens;
  String text;
  String message;
};

constexpr const char kOutOfMemory[] = "quillmark: out of memory while expanding #[derive(Display)]";
constexpr const char kInternal[] = "quillmark: internal error: ";

qm_result empty_result(int32_t status) {
  qm_result r;
  std::memset(&r, 0, sizeof r);
  r.status = status;
  return r;
}

// A panic report whose message is a string literal, for when nothing can be allocated.
qm_result static_panic(const char* message) {
  qm_result r = empty_result(QM_STATUS_PANIC);
  r.message = message;
  r.message_len = std::strlen(message);
  return r;
}

qm_result panic_result(Str prefix, Str message) noexcept {
  Owned* owned = nullptr;
  try {
    owned = new Owned;
    owned->message.reserve(prefix.size() + message.size());
    owned->message.append(prefix).append(message);
    qm_result r = empty_result(QM_STATUS_PANIC);
    r.message = owned->message.data();
    r.message_len = owned->message.size();
    r.owner = owned;
    return r;
  } catch (...) {
    delete owned;  // the message did not fit in memory
    return static_panic(kOutOfMemory);
  }
}

// `input record N: what`.
String record_error(uint32_t index, Str what) {
  String message = "input record ";
  append_decimal(message, index);
  return message + ": " + what;
}

// The characters the host accepts as punctuation.
bool is_punct_char(uint8_t ch) {
  return ch != 0 && std::memchr(QM_PUNCT_CHARS, ch, sizeof QM_PUNCT_CHARS - 1) != nullptr;
}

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
  out.reserve(count, 0);
  out.assign_arena(Str(text_len > 0 ? text : "", text_len));
  Vec<uint32_t> open;  // indices of the Open records not yet closed
  for (uint32_t i = 0; i < count; ++i) {
    const qm_in_token& r = records[i];
    const tt::Span span = tt::Span::input(i);
    auto bad = [i](Str what) { return record_error(i, what); };
    switch (r.kind) {
      case QM_IDENT:
      case QM_LITERAL: {
        if (uint64_t{r.text_offset} + r.text_len > text_len) return bad("text out of bounds");
        out.push_arena_leaf(r.kind == QM_IDENT ? tt::Kind::Ident : tt::Kind::Literal, r.text_offset,
                            r.text_len, span, i);
        continue;
      }
      case QM_PUNCT:
        if (r.aux > QM_JOINT || !is_punct_char(r.ch)) return bad("invalid punctuation");
        out.push_punct(static_cast<char>(r.ch),
                       r.aux == QM_JOINT ? tt::Spacing::Joint : tt::Spacing::Alone, span);
        break;
      case QM_OPEN:
        if (r.aux > QM_NONE) return bad("invalid delimiter");
        out.open_group(static_cast<tt::Delim>(r.aux), span);
        open.push_back(i);
        break;
      case QM_CLOSE:
        if (open.empty()) return bad("CLOSE without OPEN");
        if (r.aux != records[open.back()].aux) return bad("CLOSE does not match its OPEN");
        open.pop_back();
        out.close_group();
        break;
      default: {
        String what = "unknown kind ";
        append_decimal(what, r.kind);
        return bad(what);
      }
    }
    out.mutable_token(i).source = i;
  }
  if (!open.empty()) return record_error(open.back(), "OPEN never closed");
  return String();
}

// Whether `out` stands for `in` unchanged: what a host tree cloned for `in` would be.
bool same_tree_record(const tt::Token& out, const tt::Token& in) {
  if (out.kind != in.kind) return false;
  switch (out.kind) {
    case tt::Kind::Punct:
      return out.ch == in.ch && out.spacing == in.spacing;
    case tt::Kind::Open:
    case tt::Kind::Close:
      return out.delim == in.delim;
    default:
      return true;
  }
}

// The output records, one per token of `output`. An Open record gets QM_FLAG_VERBATIM when its
// group is an unchanged copy of its source group: same length, and each record inside copies
// the input record at the same offset with that record's own span. In the same pass: a record
// is compared only with its innermost group, and a group that differs marks its parent when it
// closes (an inner copy at the right offset lines up with the outer one too).
void write_records(const tt::TokenStream& input, const tt::TokenStream& output,
                   Vec<qm_out_token>& records) {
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
  records.grow_to(count);  // zeroed records
  qm_out_token* out = records.data();
  for (uint32_t i = 0; i < count; ++i) {
    const tt::Token& t = tokens[i];
    qm_out_token& o = out[i];
    o.kind = static_cast<uint8_t>(t.kind);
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
        // Literal::string, without having the compiler lex it. A copied one is the host's
        // own token; its text is only informational.
        if (t.source == tt::kNoSource) {
          if (!t.string_value) panic(String(kInternal) + "a generated literal without a value");
          o.flags = QM_FLAG_STRING_VALUE;
        }
        break;
      case tt::Kind::Punct:
        o.aux = t.spacing == tt::Spacing::Joint ? QM_JOINT : QM_ALONE;
        o.ch = static_cast<uint8_t>(t.ch);
        break;
      case tt::Kind::Open:
      case tt::Kind::Close:
        o.aux = static_cast<uint8_t>(t.delim);
        break;
    }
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
      continue;
    }
    if (!open.empty() && open.back().same) {
      OpenGroup& g = open.back();
      const uint64_t expected = uint64_t{g.in_open} + (i - g.out_open);
      g.same = expected < in_size && t.source == expected &&
               t.span == tt::Span::input(static_cast<uint32_t>(expected)) &&
               same_tree_record(t, in[expected]);
    }
    if (t.kind == tt::Kind::Open) {
      const bool copy = t.source < in_size && in[t.source].kind == tt::Kind::Open &&
                        in[t.source].delim == t.delim && in[t.source].partner < in_size;
      open.push_back(OpenGroup{i, t.source, copy});
    }
  }
}

qm_result ok_result(const tt::TokenStream& input, const tt::TokenStream& output) {
  auto* owned = new Owned;
  qm_result r = empty_result(QM_STATUS_OK);
  r.owner = owned;  // from here on qm_result_free releases it, also on a throw below
  try {
    owned->text = output.arena();
    write_records(input, output, owned->tokens);
  } catch (...) {
    qm_result_free(&r);
    throw;
  }
  r.tokens = owned->tokens.data();
  r.token_count = owned->tokens.size();
  r.text = owned->text.data();
  r.text_len = owned->text.size();
  return r;
}

}  // namespace
}  // namespace quillmark::wire

extern "C" qm_result qm_derive(const qm_in_token* tokens, size_t token_count, const char* text,
                               size_t text_len) {
  namespace wire = quillmark::wire;
  try {
    quillmark::tt::TokenStream input;
    quillmark::String error = wire::read_input(tokens, token_count, text, text_len, input);
    if (!error.empty()) return wire::panic_result(wire::kInternal, error);
    quillmark::tt::TokenStream output = quillmark::derive_error(input);
    return wire::ok_result(input, output);
  } catch (const quillmark::Panic& panic) {
    return wire::panic_result("", panic.message);
  } catch (const std::bad_alloc&) {
    return wire::static_panic(wire::kOutOfMemory);
  } catch (const std::exception& e) {
    return wire::panic_result(wire::kInternal, e.what());
  } catch (...) {
    return wire::panic_result(wire::kInternal, "unknown exception");
  }
}

extern "C" void qm_result_free(qm_result* result) {
  if (result == nullptr) return;
  delete static_cast<quillmark::wire::Owned*>(result->owner);
  std::memset(result, 0, sizeof *result);
}
