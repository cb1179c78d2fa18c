// Result<T>: a value or an expansion error. Errors are values; the first one ends the
// expansion and is passed up unchanged.
#pragma once

#include <utility>

#include "syntax/error.h"

namespace quillmark {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit like `Ok(..)`
  Result(syntax::Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: like `Err(..)`

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() & { return value_; }
  T&& value() && { return std::move(value_); }
  const T& value() const& { return value_; }
  T* operator->() { return &value_; }
  T& operator*() { return value_; }
  syntax::Error& error() { return error_; }
  syntax::Error take_error() { return std::move(error_); }

 private:
  // T is default-constructible for every result of the core; keeping both members avoids a
  // variant-like union and its special members.
  T value_{};
  syntax::Error error_;
  bool ok_ = true;
};

// Evaluates `expr` (a Result); on error returns the error from the enclosing function,
// otherwise yields the value.
#define QM_TRY(expr)                                              \
  ({                                                              \
    auto qm_try_result_ = (expr);                                 \
    if (!qm_try_result_.ok()) return qm_try_result_.take_error(); \
    std::move(qm_try_result_).value();                            \
  })

}  // namespace quillmark
