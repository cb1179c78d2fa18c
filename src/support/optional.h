// Optional<T>: a value or nothing. A flat replacement for std::optional: the core is compiled
// by every user's build script at -O0, where each layer of the standard optional becomes
// functions of its own; this one is a single class with the members the core uses.
#pragma once

#include <new>
#include <utility>

namespace quillmark {

struct NullOpt {
  explicit constexpr NullOpt(int) {}
};
inline constexpr NullOpt nullopt{0};

template <class T>
class Optional {
 public:
  Optional() noexcept {}
  Optional(NullOpt) noexcept {}                              // NOLINT: implicit by design
  Optional(T value) { new (&value_) T(std::move(value)); has_ = true; }  // NOLINT
  // From anything T converts from (`Optional<String> s = "x";`).
  template <class U, class = decltype(T(std::declval<U&&>()))>
  Optional(U&& value) {  // NOLINT: implicit like the value itself
    new (&value_) T(std::forward<U>(value));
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
      new (&value_) T(std::move(other.value_));
      has_ = true;
    }
  }
  Optional& operator=(Optional other) noexcept {
    reset();
    if (other.has_) {
      new (&value_) T(std::move(other.value_));
      has_ = true;
    }
    return *this;
  }
  ~Optional() { reset(); }

  void reset() noexcept {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }
  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    new (&value_) T(std::forward<Args>(args)...);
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

 private:
  union {
    T value_;
  };
  bool has_ = false;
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
