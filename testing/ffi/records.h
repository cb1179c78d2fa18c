// Input records for the C entry point, as the Rust side builds them: a token stream flattened
// depth first into qm_in_token records (a group is its OPEN, its contents, its CLOSE) with
// identifier and literal texts in one arena. The tests, the fuzz target and the benchmarks
// all call qm_derive on these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/abi.h"
#include "tt/token.h"

namespace quillmark::testing {

struct Records {
  std::vector<qm_in_token> tokens;
  std::string text;

  // An IDENT or LITERAL record whose text is appended to the arena.
  void leaf(uint8_t kind, std::string_view s);
  void punct(char ch, bool joint);
  // An OPEN or CLOSE record of `delim` (QM_PAREN ...).
  void delimiter(uint8_t kind, uint8_t delim);

  // The arena text of a record of this input.
  std::string_view text_of(const qm_in_token& t) const {
    return std::string_view(text).substr(t.text_offset, t.text_len);
  }
};

// `stream` as the bridge hands it to the core.
Records records_of(const tt::TokenStream& stream);

// The records of a qm_result with each RUN record replaced by the records of its run's tokens
// (their texts appended to a copy of the result's text), as the host sees the expansion once
// the bridge has lexed the runs; `result` describes them, with the status and message of the
// original (it points into this object, which therefore stays where it is made). A RUN
// record that names no run stays as it is, for a checker to report.
struct Expanded {
  explicit Expanded(const qm_result& r);
  Expanded(const Expanded&) = delete;
  Expanded& operator=(const Expanded&) = delete;

  std::vector<qm_out_token> tokens;
  std::string text;
  qm_result result;
};

}  // namespace quillmark::testing
