// Result<T>: a value or an expansion error; Status: success or an expansion error. Errors are
// values; the first one ends the expansion and is passed up unchanged, with
// QM_RETURN_IF_ERROR and QM_ASSIGN_OR_RETURN.
#pragma once

#include "support/assert.h"
#include "support/utility.h"
#include "syntax/error.h"

namespace quillmark {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(quillmark::move(value)) {}  // NOLINT: implicit like `Ok(..)`
  Result(syntax::Error error) : error_(error) {  // NOLINT: like `Err(..)`
    QM_DEBUG_ASSERT(!error_.empty());
  }
  // A value-initialised value, for a function that builds its result in place through
  // value() and returns it by name, so that the caller's object is the one built (no move
  // of a large value); fail() makes it an error instead.
  struct InPlace {};
  explicit Result(InPlace) {}
  void fail(syntax::Error error) {
    QM_DEBUG_ASSERT(!error.empty());
    error_ = error;
  }

  bool ok() const { return error_.empty(); }
  explicit operator bool() const { return ok(); }
  T& value() & {
    QM_DEBUG_ASSERT(ok());
    return value_;
  }
  T&& value() && {
    QM_DEBUG_ASSERT(ok());
    return quillmark::move(value_);
  }
  const T& value() const& {
    QM_DEBUG_ASSERT(ok());
    return value_;
  }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }
  syntax::Error& error() {
    QM_DEBUG_ASSERT(!ok());
    return error_;
  }
  syntax::Error take_error() {
    QM_DEBUG_ASSERT(!ok());
    return error_;
  }

 private:
  // The error first: a Result of a position or a range is then two words, which the calling
  // convention returns in registers. T is default-constructible for every result of the
  // core; keeping both members avoids a variant-like union and its special members.
  syntax::Error error_;  // empty when there is a value
  T value_{};
};

// What a step that produces no value returns.
class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  Status(syntax::Error error) : error_(error) {  // NOLINT: like `Err(..)`
    QM_DEBUG_ASSERT(!error_.empty());
  }

  bool ok() const { return error_.empty(); }
  syntax::Error take_error() {
    QM_DEBUG_ASSERT(!ok());
    return error_;
  }

 private:
  Status() = default;
  syntax::Error error_;  // empty on success
};

// Errors own nothing but arena memory (support/arena.h) and are copied as a word, so results
// of positions and ranges, and statuses, are plain values: returned in registers, with no
// clean-up path where one is returned past a call that may throw.
static_assert(quillmark::is_trivially_copyable_v<Status> && sizeof(Status) == sizeof(void*));
static_assert(quillmark::is_trivially_copyable_v<Result<uint32_t>> &&
              sizeof(Result<uint32_t>) <= 2 * sizeof(void*));
static_assert(quillmark::is_trivially_copyable_v<Result<tt::Range>> &&
              sizeof(Result<tt::Range>) <= sizeof(void*) + sizeof(tt::Range));

#define QM_CONCAT_IMPL(a, b) a##b
#define QM_CONCAT(a, b) QM_CONCAT_IMPL(a, b)

// Returns the error from the enclosing function when `expr` (a Status or a Result) failed.
#define QM_RETURN_IF_ERROR(expr)                                  \
  do {                                                            \
    auto qm_status_ = (expr);                                     \
    if (!qm_status_.ok()) return qm_status_.take_error();         \
  } while (false)

// `lhs = value of expr` (lhs may declare: `uint32_t end`), or returns the error from the
// enclosing function when `expr` (a Result) failed. Several statements: never the body of an
// unbraced `if`.
#define QM_ASSIGN_OR_RETURN(lhs, expr) \
  QM_ASSIGN_OR_RETURN_IMPL(QM_CONCAT(qm_result_, __LINE__), lhs, expr)
#define QM_ASSIGN_OR_RETURN_IMPL(result, lhs, expr)   \
  auto result = (expr);                               \
  if (!result.ok()) return result.take_error();       \
  lhs = quillmark::move(result).value()

}  // namespace quillmark
