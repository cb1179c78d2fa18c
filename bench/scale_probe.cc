// The scaling benchmark's probe of the core: reads Rust definitions from files, lexes them with
// the test lexer and flattens them into records the way the bridge flattens a TokenStream.
//
//   scale_probe once FILE       one qm_derive call on FILE's records (run it under
//                               `valgrind --tool=callgrind --toggle-collect=qm_derive` for the
//                               instructions of the call alone)
//   scale_probe dump FILE...    every output record of the expansion of each top-level item
//                               of each FILE, all fields and texts, or its panic message: the
//                               byte-for-byte comparison of two cores
//   scale_probe text FILE       the expansion as Rust source (the hand-written flavour of the
//                               end-to-end crates), token for token what the derive emits
//
// bench/scale.py builds it as one unity translation unit with the build script's flags.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/abi.h"
#include "lib.h"
#include "tt/lex.h"
#include "tt/print.h"
#include "tt/token.h"

namespace {

namespace tt = quillmark::tt;

struct Records {
  std::vector<qm_in_token> tokens;
  std::string text;
};

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scale_probe: cannot read %s\n", path);
    std::exit(2);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

tt::Lexed lex_or_exit(const std::string& source, const char* path) {
  auto lexed = tt::lex(source);
  if (!lexed.ok()) {
    std::fprintf(stderr, "scale_probe: %s does not lex\n", path);
    std::exit(2);
  }
  return std::move(lexed).value();
}

Records flatten(const tt::TokenStream& stream) {
  Records out;
  out.tokens.reserve(stream.size());
  for (const tt::Token& t : stream.tokens()) {
    qm_in_token r{};
    r.kind = static_cast<uint8_t>(t.kind);
    switch (t.kind) {
      case tt::Kind::Ident:
      case tt::Kind::Literal: {
        const quillmark::Str s = stream.text(t);
        r.text_offset = static_cast<uint32_t>(out.text.size());
        r.text_len = static_cast<uint32_t>(s.size());
        out.text.append(s.data(), s.size());
        break;
      }
      case tt::Kind::Punct:
        r.ch = static_cast<uint8_t>(t.ch);
        r.aux = t.spacing == tt::Spacing::Joint ? QM_JOINT : QM_ALONE;
        break;
      case tt::Kind::Open:
      case tt::Kind::Close:
        r.aux = static_cast<uint8_t>(t.delim);
        break;
    }
    out.tokens.push_back(r);
  }
  return out;
}

qm_result derive(const Records& r) {
  return qm_derive(r.tokens.data(), r.tokens.size(), r.text.data(), r.text.size());
}

// Top-level items of a lexed file: each ends at a `;` or at a brace group outside angle
// brackets that is not a macro's (`m! {}`), the way a struct, enum or union ends.
std::vector<tt::Range> split_items(const tt::TokenStream& ts) {
  std::vector<tt::Range> items;
  uint32_t begin = 0;
  int angles = 0;
  for (uint32_t i = 0; i < ts.size(); i = ts.tree_end(i)) {
    const bool arrow = i > 0 && ts.is_punct(i - 1, '-') && ts[i - 1].spacing == tt::Spacing::Joint;
    if (ts.is_punct(i, '<')) ++angles;
    if (ts.is_punct(i, '>') && !arrow && angles > 0) --angles;
    const bool brace_body =
        angles == 0 && ts.is_open(i, tt::Delim::Brace) && !(i > 0 && ts.is_punct(i - 1, '!'));
    if (ts.is_punct(i, ';') || brace_body) {
      items.push_back(tt::Range{begin, ts.tree_end(i)});
      begin = ts.tree_end(i);
      angles = 0;
    }
  }
  if (begin < ts.size()) items.push_back(tt::Range{begin, static_cast<uint32_t>(ts.size())});
  return items;
}

void dump_item(const char* path, size_t index, const tt::TokenStream& item, std::string& out) {
  qm_result r = derive(flatten(item));
  out += "== ";
  out += path;
  out += ' ';
  out += std::to_string(index);
  out += '\n';
  if (r.status != QM_STATUS_OK) {
    out += "panic: ";
    out.append(r.message, r.message_len);
    out += '\n';
  }
  char line[96];
  auto write = [&](const qm_out_token& t, const char* text) {
    std::snprintf(line, sizeof line, "%u %u %u %u %x %x %x ", t.kind, t.aux, t.ch, t.flags,
                  t.span_loc, t.span_ctx, t.source);
    out += line;
    out.append(text + t.text_offset, t.text_len);
    out += '\n';
  };
  // A run's record is written as the records of its tokens, so that dumps compare alike
  // whichever stretches the core writes as runs (and trees from before runs build too).
#if __has_include("quote/runs.h")
  size_t run_count = 0;
  const qm_run* runs = qm_runs(&run_count);
#endif
  for (size_t i = 0; i < r.token_count; ++i) {
    const qm_out_token& t = r.tokens[i];
#if __has_include("quote/runs.h")
    if (t.kind == QM_RUN) {
      if (t.text_offset >= run_count) {
        out += "bad run\n";
        continue;
      }
      const qm_run& run = runs[t.text_offset];
      for (size_t k = 0; k < run.token_count; ++k) write(run.tokens[k], run.text);
      continue;
    }
#endif
    write(t, r.text);
  }
  qm_result_free(&r);
}

void dump(const char* path) {
  const std::string source = read_file(path);
  auto lexed = tt::lex(source);
  if (!lexed.ok()) return;  // a fixture of lexer errors: nothing to expand
  const tt::TokenStream& file = lexed.value().tokens;
  std::string out;
  size_t index = 0;
  for (tt::Range r : split_items(file)) {
    tt::TokenStream item;
    item.append(file, r);
    dump_item(path, index++, item, out);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "once") == 0) {
    const std::string source = read_file(argv[2]);
    const Records records = flatten(lex_or_exit(source, argv[2]).tokens);
    qm_result r = derive(records);
    const int status = r.status;
    qm_result_free(&r);
    return status == QM_STATUS_OK ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) {
    for (int i = 2; i < argc; ++i) dump(argv[i]);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "text") == 0) {
    const std::string source = read_file(argv[2]);
    tt::Lexed lexed = lex_or_exit(source, argv[2]);
    for (uint32_t i = 0; i < lexed.tokens.size(); ++i) lexed.tokens.mutable_token(i).source = i;
    const std::string text = tt::to_string(quillmark::derive_error(lexed.tokens));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  std::fprintf(stderr, "usage: scale_probe once FILE | dump FILE... | text FILE\n");
  return 2;
}
