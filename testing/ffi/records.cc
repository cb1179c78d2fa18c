/*
 * Flattens token streams into input records and unpacks results into self-contained output
 * records, each beside one text buffer. records_of appends one record per token, in stream order,
 * storing text only for identifiers and literals. Expanded copies a result, splices in the tokens
 * of its runs, then points the copied result at its own buffers.
 */
#include "ffi/records.h"

namespace quillmark::testing {

void Records::leaf(uint8_t kind, std::string_view s) {
  qm_in_token t{};
  t.kind = kind;
  // Taken before the append, so it marks where this text starts: after "ab", "cd" gets offset 2.
  t.text_offset = static_cast<uint32_t>(text.size());
  t.text_len = static_cast<uint32_t>(s.size());
  text.append(s);
  tokens.push_back(t);
}

void Records::punct(char ch, bool joint) {
  qm_in_token t{};
  t.kind = QM_PUNCT;
  t.ch = static_cast<uint8_t>(ch);
  t.aux = joint ? QM_JOINT : QM_ALONE;
  tokens.push_back(t);
}

void Records::delimiter(uint8_t kind, uint8_t delim) {
  qm_in_token t{};
  t.kind = kind;
  t.aux = delim;
  tokens.push_back(t);
}

Records records_of(const tt::TokenStream& stream) {
  Records out;
  out.tokens.reserve(stream.size());
  out.text.reserve(stream.arena().size());
  for (const tt::Token& t : stream.tokens()) {
    const Str s = stream.text(t);
    switch (t.kind) {
      case tt::Kind::Ident:
        out.leaf(QM_IDENT, std::string_view(s.data(), s.size()));
        break;
      case tt::Kind::Literal:
        out.leaf(QM_LITERAL, std::string_view(s.data(), s.size()));
        break;
      case tt::Kind::Punct:
        out.punct(t.ch, t.spacing == tt::Spacing::Joint);
        break;
      case tt::Kind::Open:
        out.delimiter(QM_OPEN, static_cast<uint8_t>(t.delim));
        break;
      case tt::Kind::Close:
        out.delimiter(QM_CLOSE, static_cast<uint8_t>(t.delim));
        break;
    }
  }
  return out;
}

}  // namespace quillmark::testing

namespace quillmark::testing {

Expanded::Expanded(const qm_result& r) : result(r) {
  Expanded& out = *this;
  out.text.assign(r.text_len > 0 ? r.text : "", r.text_len);
  size_t run_count = 0;
  const qm_run* runs = qm_runs(&run_count);
  for (size_t i = 0; i < r.token_count; ++i) {
    const qm_out_token& t = r.tokens[i];
    // In a RUN record, text_offset is an index into the runs, not a text position.
    if (t.kind != QM_RUN || t.text_offset >= run_count) {
      out.tokens.push_back(t);
      continue;
    }
    const qm_run& run = runs[t.text_offset];
    const uint32_t base = static_cast<uint32_t>(out.text.size());
    out.text.append(run.text, run.text_len);
    for (size_t k = 0; k < run.token_count; ++k) {
      qm_out_token copy = run.tokens[k];
      // Offsets within a run count from its own text; with 10 bytes already stored, offset 3
      // becomes 13.
      copy.text_offset += base;
      out.tokens.push_back(copy);
    }
  }
  // Set only after the loop, because growing either buffer can move its storage and leave earlier
  // pointers dangling.
  out.result.tokens = out.tokens.data();
  out.result.token_count = out.tokens.size();
  out.result.text = out.text.data();
  out.result.text_len = out.text.size();
}

}  // namespace quillmark::testing
