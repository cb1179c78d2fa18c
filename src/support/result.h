// Result<T>: a value or an expansion error. Errors are values; the first one ends the
// expansion and is passed up unchanged.
#pragma once

#include <optional>
#include <utility>

#include "syntax/error.h"

namespace quillmark {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit like `Ok(..)`
  Result(syntax::Error error) : error_(std::move(error)) {}  // NOLINT: implicit like `Err(..)`

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& value() const& { return *value_; }
  T* operator->() { return &*value_; }
  T& operator*() { return *value_; }
  syntax::Error& error() { return error_; }
  syntax::Error take_error() { return std::move(error_); }

 private:
  std::optional<T> value_;
  syntax::Error error_;
};

// Evaluates `expr` (a Result); on error returns the error from the enclosing function,
// otherwise yields the value.
#define QM_TRY(expr)                                        \
  ({                                                        \
    auto qm_try_result_ = (expr);                           \
    if (!qm_try_result_.ok()) return qm_try_result_.take_error(); \
    std::move(qm_try_result_).value();                      \
  })

}  // namespace quillmark
