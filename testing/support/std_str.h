// The core's Str and String next to the standard strings that the tests, the fuzzer and the
// benchmark use: one conversion each way, and stream output so that gtest prints them as text.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "support/str.h"

namespace quillmark {

inline Str to_str(std::string_view s) { return Str(s.data(), s.size()); }
inline std::string to_std(Str s) { return std::string(s.data(), s.size()); }

inline std::ostream& operator<<(std::ostream& os, Str s) {
  return os << std::string_view(s.data(), s.size());
}
inline std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.view(); }

}  // namespace quillmark
