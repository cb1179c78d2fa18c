// Optional<T>: a value or nothing. A flat replacement for std::optional: the core is compiled
// by every user's build script at -O0, where each layer of the standard optional becomes
// functions of its own; this one is a single class with the members the core uses.
#pragma once

#include <new>

#include "support/utility.h"

namespace quillmark {

struct NullOpt {
  explicit constexpr NullOpt(int) {}
};
inline constexpr NullOpt nullopt{0};

template <class T>
class Optional;

namespace optional_detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<Optional<T>> = true;

// Whether an Optional<T> takes a U as its value: U converts to T implicitly, and U is not an
// Optional or nullopt. Without the second part a non-const Optional<bool> lvalue would bind
// to the converting constructor better than to the copy constructor (which takes a const
// reference), and be converted through its explicit operator bool: a copy of an Optional
// holding false would hold true.
template <class T, class U>
inline constexpr bool converts =
    !is_optional<remove_cvref_t<U>> && !is_same_v<remove_cvref_t<U>, NullOpt> &&
    is_convertible_v<U&&, T>;
}  // namespace optional_detail

namespace optional_detail {
// An Optional's members; the destructor destroys the value when it has a destructor, so that
// an Optional of a trivially destructible value is trivially destructible too.
template <class T, bool = quillmark::is_trivially_destructible_v<T>>
struct Members {
  Members() noexcept {}
  union {
    T value_;
  };
  bool has_ = false;
};

template <class T>
struct Members<T, false> {
  Members() noexcept {}
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  ~Members() {
    if (has_) value_.~T();
  }
  union {
    T value_;
  };
  bool has_ = false;
};
}  // namespace optional_detail

template <class T>
class Optional : optional_detail::Members<T> {
  using optional_detail::Members<T>::value_;
  using optional_detail::Members<T>::has_;

 public:
  Optional() noexcept {}
  Optional(NullOpt) noexcept {}  // NOLINT: implicit by design
  Optional(T value) {            // NOLINT
    new (&value_) T(quillmark::move(value));
    has_ = true;
  }
  // From anything T converts from implicitly (`Optional<String> s = "x";`).
  template <class U, enable_if_t<optional_detail::converts<T, U>, int> = 0>
  Optional(U&& value) {  // NOLINT: implicit like the value itself
    new (&value_) T(quillmark::forward<U>(value));
    has_ = true;
  }
  Optional(const Optional& other) {
    if (other.has_) {
      new (&value_) T(other.value_);
      has_ = true;
    }
  }
  Optional(Optional&& other) noexcept {
    if (other.has_) {
      new (&value_) T(quillmark::move(other.value_));
      has_ = true;
    }
  }
  Optional& operator=(Optional other) noexcept {
    reset();
    if (other.has_) {
      new (&value_) T(quillmark::move(other.value_));
      has_ = true;
    }
    return *this;
  }

  void reset() noexcept {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }
  // The arguments may refer to the value held now (`o.emplace(*o)`): the new value is built
  // before the old one is destroyed, which also keeps the old one when building throws.
  template <class... Args>
  T& emplace(Args&&... args) {
    T fresh(quillmark::forward<Args>(args)...);
    reset();
    new (&value_) T(quillmark::move(fresh));
    has_ = true;
    return value_;
  }
  bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  T& value() { return value_; }
  const T& value() const { return value_; }

};

template <class T, class U>
bool operator==(const Optional<T>& a, const U& b) {
  return a.has_value() && *a == b;
}
template <class T>
bool operator==(const Optional<T>& a, const Optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || *a == *b;
}

}  // namespace quillmark
