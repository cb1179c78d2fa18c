/*
 * Reports a failed debug assertion on stderr, then aborts; compiles to nothing unless
 * QM_DEBUG_ASSERTIONS is defined.
 */
#include "support/assert.h"

#ifdef QM_DEBUG_ASSERTIONS
#include <cstdio>
#include <cstdlib>

namespace quillmark {

void debug_assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: quillmark debug assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace quillmark
#endif
