// Debug assertions: checks of the core's own invariants, for the faults that would otherwise be
// absorbed quietly (a misused builder, a range outside its stream, a parser entered at the
// wrong token). On where QM_DEBUG_ASSERTIONS is defined (the CMake, sanitizer and fuzz
// builds), so that tests and the fuzzer see such a fault as a crash; off in the build that
// users get, where the code goes on as it always did.
#pragma once

namespace quillmark {

[[noreturn]] void debug_assertion_failed(const char* condition, const char* file, int line);

}  // namespace quillmark

#ifdef QM_DEBUG_ASSERTIONS
#define QM_DEBUG_ASSERT(condition) \
  ((condition) ? (void)0 : ::quillmark::debug_assertion_failed(#condition, __FILE__, __LINE__))
#else
#define QM_DEBUG_ASSERT(condition) ((void)0)
#endif
