// libFuzzer target for the C entry point, called exactly as the Rust side calls it: flat
// records plus one text arena in, records out, then qm_result_free.
//
// The first byte picks how the input is read. Inputs that start like Rust source (printable
// ASCII or white space) are source text, lexed by tt::lex, so the seed corpus is plain .rs
// files. Any other first byte selects the token decoder below, which builds token trees
// rustc never sends (empty and invisible groups anywhere, lone punctuation, odd literal
// texts, huge identifiers, deep nesting). For half of the inputs (picked by a hash of the
// whole input, which also picks the damage) the stream is then broken in one way and sent
// again, and the entry must refuse it with a panic status.
//
// After every call the result's invariants are checked (the ones the Rust side relies on to
// rebuild a TokenStream without panicking), and any violation aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/abi.h"
#include "ffi/records.h"
#include "support/arena.h"
#include "tt/lex.h"

namespace fuzz_derive {

// Nesting a little past what rustc 1.95 hands a derive (10,586 nested groups, 12,804 nested
// `Box<`; docs/robustness.md), and few enough records to keep runs fast.
constexpr size_t kMaxRecords = 100000;
constexpr size_t kMaxDepth = 13000;
constexpr size_t kMaxText = size_t{1} << 22;

constexpr char kPunctChars[] = QM_PUNCT_CHARS;
constexpr std::string_view kInternalPrefix = "quillmark: internal error";

[[noreturn]] void fail(const char* what, size_t index) {
  std::fprintf(stderr, "fuzz_derive: invariant violated: %s (record %zu)\n", what, index);
  std::abort();
}

void require(bool ok, const char* what, size_t index = 0) {
  if (!ok) fail(what, index);
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool is_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    uint32_t min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += n + 1;
  }
  return true;
}

// The arguments of one qm_derive call.
struct CallInput {
  const qm_in_token* tokens;
  size_t count;
  const char* text;
  size_t text_len;
};

// The input as the Rust side hands it over (testing/ffi/records.h), and what the decoder
// needs to build it: the groups still open, and whether any text is not UTF-8.
struct Records : quillmark::testing::Records {
  std::vector<uint8_t> open;  // delimiters of the groups not yet closed
  // Some text is not UTF-8, which no host sends; what the core derives from it is then
  // not held to the host's rules for generated tokens.
  bool odd_text = false;

  void leaf(uint8_t kind, std::string_view s) {
    if (!is_utf8(s)) odd_text = true;
    quillmark::testing::Records::leaf(kind, s);
  }
  void ident(std::string_view s) { leaf(QM_IDENT, s); }
  void literal(std::string_view s) { leaf(QM_LITERAL, s); }
  // Punctuation as rustc splits it: every char but the last joint.
  void puncts(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) punct(s[i], i + 1 < s.size());
  }
  void open_group(uint8_t delim) {
    delimiter(QM_OPEN, delim);
    open.push_back(delim);
  }
  void close_group() {
    if (open.empty()) return;
    delimiter(QM_CLOSE, open.back());
    open.pop_back();
  }
  void close_all() {
    while (!open.empty()) close_group();
  }
  bool full() const { return tokens.size() >= kMaxRecords; }
  CallInput call() const { return {tokens.data(), tokens.size(), text.data(), text.size()}; }
};

// ---- (a) source text ---------------------------------------------------------------------

// The lexer makes balanced streams of UTF-8 text only; were one unbalanced, the entry's
// internal error would fail run().
bool from_source(std::string_view source, Records& out) {
  auto lexed = quillmark::tt::lex(source);
  if (!lexed.ok()) return false;
  static_cast<quillmark::testing::Records&>(out) = quillmark::testing::records_of(lexed->tokens);
  return true;
}

// ---- (b) token trees decoded from bytes ------------------------------------------------------

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t next16() { return static_cast<uint16_t>(next() << 8 | next()); }
  // A size up to 65535, mostly small: deep and long inputs are slow, so they are rarer.
  size_t next_size() {
    const uint8_t shift = next() % 16;
    return next16() >> shift;
  }
  std::string_view take(size_t n) {
    if (n > size_ - pos_) n = size_ - pos_;
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

template <size_t N>
std::string_view pick(const std::string_view (&table)[N], uint8_t b) {
  return table[b % N];
}

// clang-format off
constexpr std::string_view kIdents[] = {
    "struct", "enum", "union", "pub", "crate", "in", "self", "super", "Self", "where", "for",
    "dyn", "impl", "fn", "unsafe", "extern", "const", "mut", "as", "use", "static", "safe",
    "u8", "usize", "T", "U", "E", "S", "A", "B", "x", "y", "a", "Box", "Vec", "Option", "Fn",
    "Sized", "Copy", "doc", "derive", "repr", "cfg", "cfg_attr", "quillmark",
    "ignore_extra_doc_attributes", "prefix_enum_doc_attributes", "r#struct", "r#type", "r#x",
    "_", "$crate", "\xC3\xA9t\xC3\xA9", "\xE2\x84\x9D", "r#", "", "0", "a b", "\xFF",
};

constexpr std::string_view kLiterals[] = {
    "\"x\"", "\"\"", "\"{0}\"", "\"{a:?}\"", "\"{}\"", "\"{{}}\"", "\"{\"", "\"}\"",
    "\"{0:>4}|{1:<4}\"", "\"{x:#x}\"", "\"{:.2}\"", "\"{0}{1}{2}{3}\"", "\"{self}\"",
    "\"{r#type}\"", "\"{0:?\"", "\"{:\"", "\"{x:{y}$}\"", "\"{x:.*}\"", "\"{0:w$}\"",
    "\"  padded  \"", "\"a\\\n   b\"", "\"\\n\\t\\u{e9}\\\\\\\"\"", "\"\\u{1F600}\"",
    "\"\xC3\xA9\"", "r#\"x\"#", "r\"{0}\"", "r##\"{\"#}\"##", "'a'", "'\\''", "b\"x\"",
    "b'x'", "c\"x\"", "br#\"x\"#", "1", "0u8", "1.5", "-1", "1e10", "0x1F", "1_000usize",
    "\"unterminated", "r#\"", "'", "", "\"\\q\"", "\"\\u{110000}\"", "\"\xFF\"", "1.0f32",
};
// clang-format on

// Fragments that make decoded streams look like definitions often enough to get past the
// first few tokens of the item parser.
void snippet(Records& r, Bytes& in) {
  switch (in.next() % 10) {
    case 0:
      r.punct('#', false);
      r.open_group(QM_BRACKET);
      r.ident("doc");
      r.punct('=', false);
      r.literal(pick(kLiterals, in.next()));
      r.close_group();
      break;
    case 1:
      r.punct('#', false);
      r.open_group(QM_BRACKET);
      r.ident("quillmark");
      r.open_group(QM_PAREN);
      r.literal(pick(kLiterals, in.next()));
      r.close_group();
      r.close_group();
      break;
    case 2:
      r.punct('#', false);
      r.open_group(QM_BRACKET);
      r.ident(in.next() % 2 ? "ignore_extra_doc_attributes" : "prefix_enum_doc_attributes");
      r.close_group();
      break;
    case 3:
      r.ident("struct");
      r.ident("S");
      break;
    case 4:
      r.ident("enum");
      r.ident("E");
      r.open_group(QM_BRACE);
      break;
    case 5:
      r.ident("where");
      r.ident("T");
      r.punct(':', false);
      r.ident("Copy");
      break;
    case 6:
      r.puncts("::");
      break;
    case 7:
      r.puncts("->");
      break;
    case 8:
      r.punct('\'', true);
      r.ident(in.next() % 2 ? "a" : "static");
      break;
    case 9:
      r.ident("pub");
      r.open_group(QM_PAREN);
      r.ident("crate");
      r.close_group();
      break;
  }
}

// Nests one construct `depth` times around `u8`: rustc hands derives such input thousands of
// levels deep, through groups and through `<`/`>` punctuation alike.
void nest(Records& r, Bytes& in) {
  const uint8_t form = in.next() % 12;
  const size_t depth = std::min(in.next_size(), kMaxDepth);
  if (depth * 6 + r.tokens.size() > kMaxRecords) return;
  for (size_t i = 0; i < depth; ++i) {
    switch (form) {
      case 0:
        r.ident("Box");
        r.punct('<', false);
        break;
      case 1:
      case 3:
      case 5:
        if (form == 5) r.punct('-', false);
        r.open_group(QM_PAREN);
        break;
      case 2:
        r.open_group(QM_BRACKET);
        break;
      case 4:
        r.punct('&', false);
        break;
      case 6:
        r.open_group(QM_BRACE);
        break;
      case 7:
        r.open_group(QM_NONE);
        break;
      case 8:
        r.punct('<', false);
        break;
      case 9:
        r.ident("fn");
        r.open_group(QM_PAREN);
        break;
      case 10:
        r.ident("dyn");
        r.ident("Fn");
        r.open_group(QM_PAREN);
        break;
      case 11:
        r.punct('#', false);
        r.open_group(QM_BRACKET);
        r.ident("a");
        r.open_group(QM_PAREN);
        break;
    }
  }
  if (form == 5) {
    r.literal("1");
  } else {
    r.ident("u8");
  }
  for (size_t i = 0; i < depth; ++i) {
    switch (form) {
      case 0:
        r.punct('>', false);
        break;
      case 2:
        r.punct(';', false);
        r.literal("1");
        r.close_group();
        break;
      case 3:
        r.punct(',', false);
        r.close_group();
        break;
      case 4:
        break;
      case 8:
        r.ident("as");
        r.ident("A");
        r.punct('>', false);
        r.puncts("::");
        r.ident("B");
        break;
      case 11:
        r.close_group();
        r.close_group();
        break;
      default:
        r.close_group();
        break;
    }
  }
}

void decode(Bytes& in, Records& r) {
  while (!in.done() && !r.full()) {
    const uint8_t op = in.next();
    switch (op % 16) {
      case 0:
      case 1:
        r.ident(pick(kIdents, in.next()));
        break;
      case 2:  // identifier text straight from the input: anything at all
        r.ident(in.take(in.next() % 32));
        break;
      case 3: {  // a huge identifier, raw or not
        if (r.text.size() > kMaxText) break;
        std::string s(op & 0x10 ? "r#" : "");
        s.append(in.next_size() * 4 + 1, static_cast<char>('a' + in.next() % 26));
        r.ident(s);
        break;
      }
      case 4:
      case 5:
        r.punct(kPunctChars[in.next() % (sizeof kPunctChars - 1)], op & 0x10);
        break;
      case 6:
        r.literal(pick(kLiterals, in.next()));
        break;
      case 7:  // literal text straight from the input
        r.literal(in.take(in.next() % 32));
        break;
      case 8: {  // a long string literal made of one repeated piece
        constexpr std::string_view kPieces[] = {"{0}", "{{",    "}}", "a",       "\xC3\xA9",
                                                "\\n", "{x:?}", "{",  "\\u{e9}", "{:>9}"};
        const std::string_view piece = pick(kPieces, in.next());
        if (r.text.size() > kMaxText) break;
        std::string s = "\"";
        for (size_t n = in.next_size() % 4096; n > 0; --n) s.append(piece);
        s.push_back('"');
        r.literal(s);
        break;
      }
      case 9:
      case 10:
        if (r.open.size() < kMaxDepth) r.open_group(in.next() % 4);
        break;
      case 11:
        r.close_group();
        break;
      case 12: {  // an empty group, or a run of invisible groups around what follows
        const uint8_t b = in.next();
        if (b & 0x80) {
          for (size_t n = b % 64; n > 0 && r.open.size() < kMaxDepth; --n) r.open_group(QM_NONE);
        } else {
          r.open_group(b % 4);
          r.close_group();
        }
        break;
      }
      case 13:
      case 14:
        snippet(r, in);
        break;
      case 15:
        nest(r, in);
        break;
    }
  }
  r.close_all();
}

// ---- malformed record streams ---------------------------------------------------------------

// Index of some record of `kind`, appending a fitting one if there is none.
size_t find_or_add(Records& r, uint8_t kind, uint8_t b) {
  std::vector<size_t> found;
  for (size_t i = 0; i < r.tokens.size(); ++i) {
    if (r.tokens[i].kind == kind) found.push_back(i);
  }
  if (!found.empty()) return found[b % found.size()];
  switch (kind) {
    case QM_OPEN:
    case QM_CLOSE:
      r.open_group(QM_PAREN);
      r.close_group();
      return r.tokens.size() - (kind == QM_OPEN ? 2 : 1);
    case QM_PUNCT:
      r.punct(',', false);
      break;
    default:
      r.leaf(kind, "x");
      break;
  }
  return r.tokens.size() - 1;
}

// Choices drawn from a hash of the whole input, so that every mutation of an input may damage
// its stream differently (the decoder leaves no bytes of its own to spare).
class Draws {
 public:
  Draws(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3u;  // FNV-1a
  }
  uint8_t next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint8_t>(state_ >> 56);
  }

 private:
  uint64_t state_ = 0xCBF29CE484222325u;
};

// Breaks the (balanced, valid) stream in one way that the entry must refuse.
CallInput corrupt(Records& r, Draws& in) {
  CallInput call{nullptr, 0, nullptr, 0};
  const uint8_t b = in.next();
  switch (in.next() % 9) {
    case 0: {
      // A group never closed. find_or_add may reallocate, so it runs before begin().
      const size_t close = find_or_add(r, QM_CLOSE, b);
      r.tokens.erase(r.tokens.begin() + static_cast<ptrdiff_t>(close));
      break;
    }
    case 1: {  // a close without an open
      qm_in_token t{};
      t.kind = QM_CLOSE;
      t.aux = b % 4;
      r.tokens.insert(r.tokens.begin() + static_cast<ptrdiff_t>(b % (r.tokens.size() + 1)), t);
      break;
    }
    case 2:
      r.tokens[find_or_add(r, static_cast<uint8_t>(b % 5), in.next())].kind =
          static_cast<uint8_t>(5 + b % 251);
      break;
    case 3: {  // text outside the arena, including offsets that wrap 32 bits
      qm_in_token& t = r.tokens[find_or_add(r, b & 1 ? QM_IDENT : QM_LITERAL, in.next())];
      if (b & 2) {
        t.text_offset = 0xFFFFFFFFu - (b >> 4);
        t.text_len = 2 + (b >> 4);
      } else {
        t.text_offset = static_cast<uint32_t>(r.text.size()) + (b >> 2);
        t.text_len = 1;
      }
      break;
    }
    case 4: {  // a close of the wrong delimiter
      qm_in_token& t = r.tokens[find_or_add(r, QM_CLOSE, b)];
      t.aux = static_cast<uint8_t>((t.aux + 1 + b % 3) % 4);
      break;
    }
    case 5: {  // an unknown delimiter on both ends
      const size_t open = find_or_add(r, QM_OPEN, b);
      size_t depth = 0;
      for (size_t i = open; i < r.tokens.size(); ++i) {
        if (r.tokens[i].kind == QM_OPEN) ++depth;
        if (r.tokens[i].kind == QM_CLOSE && --depth == 0) {
          r.tokens[i].aux = static_cast<uint8_t>(4 + b % 252);
          break;
        }
      }
      r.tokens[open].aux = static_cast<uint8_t>(4 + b % 252);
      break;
    }
    case 6: {  // punctuation no host can send
      constexpr uint8_t kBad[] = {0, 'a', ' ', '(', '"', '\\', 0x80, 0xFF};
      qm_in_token& t = r.tokens[find_or_add(r, QM_PUNCT, b)];
      if (b & 0x80) {
        t.aux = static_cast<uint8_t>(2 + b % 254);
      } else {
        t.ch = kBad[b % sizeof kBad];
      }
      break;
    }
    case 7:  // text length without an arena
      find_or_add(r, QM_IDENT, b);
      call.tokens = r.tokens.data();
      call.count = r.tokens.size();
      call.text_len = r.text.size() + 1;
      return call;
    case 8:  // records without an array
      call.count = 1 + b;
      call.text = r.text.data();
      call.text_len = r.text.size();
      return call;
  }
  return r.call();
}

// ---- result invariants ----------------------------------------------------------------------

// An identifier the Rust side can build with Ident::new / Ident::new_raw.
bool is_generated_ident(std::string_view s) {
  const bool raw = s.substr(0, 2) == "r#";
  if (raw) {
    s.remove_prefix(2);
    if (s == "_" || s == "self" || s == "Self" || s == "super" || s == "crate") return false;
  }
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool valid_handle(uint32_t h, size_t input_count) {
  return h < input_count || h == QM_SPAN_CALL_SITE || h == QM_SPAN_MIXED_SITE;
}

bool same_record(const qm_out_token& out, const qm_in_token& in) {
  if (out.kind != in.kind) return false;
  if (out.kind == QM_PUNCT) return out.ch == in.ch && out.aux == in.aux;
  if (out.kind == QM_OPEN || out.kind == QM_CLOSE) return out.aux == in.aux;
  return true;
}

// A group flagged verbatim must be an exact copy of its source group, or the Rust side, which
// reuses the host's group, would drop what the core changed inside it. Returns the index of
// the group's Close.
size_t check_verbatim(const qm_result& r, size_t open, const qm_in_token* in, size_t in_count) {
  const qm_out_token* out = r.tokens;
  const uint32_t src = out[open].source;
  require(src < in_count && in[src].kind == QM_OPEN && in[src].aux == out[open].aux,
          "verbatim OPEN without a matching source group", open);
  size_t depth = 0;
  for (size_t k = 0;; ++k) {
    require(open + k < r.token_count && src + k < in_count, "verbatim group runs off the end",
            open);
    const qm_out_token& o = out[open + k];
    require(same_record(o, in[src + k]), "verbatim group differs from its source", open + k);
    if (k > 0 && o.kind != QM_CLOSE) {
      require(o.source == src + k && o.span_loc == src + k && o.span_ctx == QM_SPAN_SAME,
              "verbatim group holds a record that is not its source's", open + k);
    }
    if (o.kind == QM_OPEN) ++depth;
    if (o.kind == QM_CLOSE && --depth == 0) return open + k;
  }
}

// A joint punctuation record glues onto the next one when rustc reads the output, so it must
// be one of the pairs the core builds (`::`, `->`, `=>`, both generated) or a pair as the input
// had it: the next record copies the input record after this one's source, a punctuation
// character or the name after a lifetime's `'`.
bool joins_as_meant(const qm_result& r, size_t i) {
  const qm_out_token& t = r.tokens[i];
  if (i + 1 >= r.token_count) return false;
  const qm_out_token& next = r.tokens[i + 1];
  if (t.source == QM_NO_SOURCE) {
    if (next.kind != QM_PUNCT || next.source != QM_NO_SOURCE) return false;
    return (t.ch == ':' && next.ch == ':') || (t.ch == '-' && next.ch == '>') ||
           (t.ch == '=' && next.ch == '>');
  }
  if (next.source != t.source + 1) return false;
  return next.kind == QM_PUNCT || (t.ch == '\'' && next.kind == QM_IDENT);
}

void check_ok(const qm_result& r, const qm_in_token* in, size_t in_count, bool host_text) {
  require(r.token_count == 0 || r.tokens != nullptr, "records pointer is null");
  require(r.text_len == 0 || r.text != nullptr, "text pointer is null");
  const std::string_view text(r.text_len > 0 ? r.text : "", r.text_len);
  std::vector<uint8_t> open;
  size_t verbatim_end = 0;  // records before this lie inside a checked verbatim group
  for (size_t i = 0; i < r.token_count; ++i) {
    const qm_out_token& t = r.tokens[i];
    require(t.kind <= QM_CLOSE, "unknown kind", i);
    const bool generated_literal = t.kind == QM_LITERAL && t.source == QM_NO_SOURCE;
    require((t.flags & ~(QM_FLAG_VERBATIM | QM_FLAG_STRING_VALUE)) == 0, "unknown flag", i);
    require((t.flags & QM_FLAG_VERBATIM) == 0 || t.kind == QM_OPEN,
            "verbatim flag on a record that is no OPEN", i);
    // The Rust side builds every generated literal from its value with Literal::string.
    require(((t.flags & QM_FLAG_STRING_VALUE) != 0) == generated_literal,
            "string-value flag not exactly on the generated literals", i);
    // The Rust side resolves the span of every record, CLOSE included.
    require(valid_handle(t.span_loc, in_count), "span_loc out of range", i);
    require(t.span_ctx == QM_SPAN_SAME || valid_handle(t.span_ctx, in_count),
            "span_ctx out of range", i);
    if (t.kind != QM_CLOSE && t.source != QM_NO_SOURCE) {
      require(t.source < in_count, "source out of range", i);
      const qm_in_token& s = in[t.source];
      require(s.kind == t.kind && (t.kind != QM_OPEN || s.aux == t.aux),
              "record differs in kind from its source", i);
    }
    switch (t.kind) {
      case QM_IDENT:
      case QM_LITERAL: {
        require(uint64_t{t.text_offset} + t.text_len <= r.text_len, "text out of bounds", i);
        if (t.source != QM_NO_SOURCE || !host_text) break;
        const std::string_view s = text.substr(t.text_offset, t.text_len);
        require(is_utf8(s), "generated text is not UTF-8", i);
        if (t.kind == QM_IDENT) {
          require(is_generated_ident(s), "generated identifier the host refuses", i);
        }
        break;
      }
      case QM_PUNCT:
        require(t.aux <= QM_JOINT, "bad spacing", i);
        require(t.aux != QM_JOINT || joins_as_meant(r, i), "joint punctuation glues on", i);
        require(t.ch != 0 && std::memchr(kPunctChars, t.ch, sizeof kPunctChars - 1) != nullptr,
                "bad punctuation character", i);
        break;
      case QM_OPEN:
        require(t.aux <= QM_NONE, "bad delimiter", i);
        open.push_back(t.aux);
        if ((t.flags & QM_FLAG_VERBATIM) && i >= verbatim_end) {
          verbatim_end = check_verbatim(r, i, in, in_count) + 1;
        }
        break;
      case QM_CLOSE:
        require(!open.empty(), "CLOSE without OPEN", i);
        require(open.back() == t.aux, "CLOSE does not match its OPEN", i);
        open.pop_back();
        break;
    }
  }
  require(open.empty(), "OPEN never closed", r.token_count);
}

void check_panic(const qm_result& r) {
  require(r.message != nullptr && r.message_len > 0, "panic without a message");
  require(r.token_count == 0, "panic with records");
}

bool same_result(const qm_result& a, const qm_result& b) {
  auto same_bytes = [](const void* x, const void* y, size_t n) {
    return n == 0 || std::memcmp(x, y, n) == 0;
  };
  return a.status == b.status && a.token_count == b.token_count && a.text_len == b.text_len &&
         a.message_len == b.message_len &&
         same_bytes(a.tokens, b.tokens, a.token_count * sizeof(qm_out_token)) &&
         same_bytes(a.text, b.text, a.text_len) && same_bytes(a.message, b.message, a.message_len);
}

void run(const CallInput& call, bool well_formed, bool host_text) {
  qm_result r = qm_derive(call.tokens, call.count, call.text, call.text_len);
  require(r.status == QM_STATUS_OK || r.status == QM_STATUS_PANIC, "unknown status");
  if (!well_formed) {
    require(r.status == QM_STATUS_PANIC, "malformed input accepted");
    check_panic(r);
  } else if (r.status == QM_STATUS_PANIC) {
    check_panic(r);
    // An internal error on a well-formed stream is an escaped exception or a refused record.
    const std::string_view message(r.message, r.message_len);
    if (message.substr(0, kInternalPrefix.size()) == kInternalPrefix) {
      std::fprintf(stderr, "fuzz_derive: %.*s\n", static_cast<int>(message.size()), message.data());
      fail("internal error on a well-formed input", 0);
    }
  } else {
    // A RUN record names one of the static runs, whose records are then checked as the
    // host sees them.
    size_t run_count = 0;
    qm_runs(&run_count);
    for (size_t i = 0; i < r.token_count; ++i) {
      require(r.tokens[i].kind != QM_RUN || r.tokens[i].text_offset < run_count,
              "RUN record names no run", i);
    }
    const quillmark::testing::Expanded seen(r);
    check_ok(seen.result, call.tokens, call.count, host_text);
  }
  // The same input always expands to the same tokens (reproducible builds); checked on the
  // smaller inputs only, where the second call does not halve the fuzzing speed.
  if (call.count < 4096) {
    qm_result again = qm_derive(call.tokens, call.count, call.text, call.text_len);
    require(same_result(r, again), "two calls on the same input differ");
    qm_result_free(&again);
  }
  qm_result_free(&r);
  qm_result_free(&r);  // a released result is zeroed, and freeing it again is harmless
  require(r.owner == nullptr && r.tokens == nullptr, "qm_result_free left the result set");
}

bool is_source_byte(uint8_t b) { return (b >= 0x20 && b < 0x7F) || (b >= '\t' && b <= '\r'); }

}  // namespace fuzz_derive

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fd = fuzz_derive;
  // What the lexer builds for this input is freed with it (qm_derive makes its own arena).
  const quillmark::mem::ScopedArena arena;
  fd::Records records;
  if (size == 0 || fd::is_source_byte(data[0])) {
    if (!fd::from_source(std::string_view(reinterpret_cast<const char*>(data), size), records)) {
      return 0;
    }
    fd::run(records.call(), true, true);
  } else {
    fd::Bytes in(data + 1, size - 1);
    fd::decode(in, records);
    fd::run(records.call(), true, !records.odd_text);
  }
  fd::Draws draws(data, size);
  if (draws.next() & 1) fd::run(fd::corrupt(records, draws), false, false);
  return 0;
}
