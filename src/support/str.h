// Str and String: a byte view and a growable byte buffer, in place of std::string_view and
// std::string. Those headers cost every unity unit of the core a third of a second each time a
// user's build script compiles it; these are the members the core uses and nothing else.
// Texts are bytes: nothing here knows about UTF-8 (tt/utf8.h does).
//
// Users' build scripts compile the core at -Og, where g++ inlines almost nothing on its own
// but honours [[gnu::always_inline]]: the comparisons carry it (a literal's length is then
// known at the call), and the rare slow path of growing a buffer stays out of line. Buffers
// come from support/arena.h, grow in place when they can and are freed with their arena, so a
// String is trivially destructible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "support/arena.h"
#include "support/utility.h"

namespace quillmark {

class Str {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr Str() = default;
  constexpr Str(const char* data, size_t size) : data_(data), size_(size) {}
  // Inlined so that the length of a literal is known where it is compared.
  [[gnu::always_inline]] constexpr Str(const char* text)  // NOLINT
      : data_(text), size_(__builtin_strlen(text)) {}

  constexpr const char* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr char operator[](size_t i) const { return data_[i]; }
  constexpr char front() const { return data_[0]; }
  constexpr char back() const { return data_[size_ - 1]; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }

  // Up to `count` bytes from `pos`; a `pos` past the end gives the empty tail rather than
  // throwing, as nothing in the core may.
  constexpr Str substr(size_t pos, size_t count = npos) const {
    if (pos > size_) pos = size_;
    const size_t rest = size_ - pos;
    return Str(data_ + pos, count < rest ? count : rest);
  }
  constexpr void remove_prefix(size_t n) {
    data_ += n;
    size_ -= n;
  }
  constexpr void remove_suffix(size_t n) { size_ -= n; }

  constexpr size_t find(char c, size_t from = 0) const {
    for (size_t i = from; i < size_; ++i) {
      if (data_[i] == c) return i;
    }
    return npos;
  }
  constexpr size_t find(Str s, size_t from = 0) const {
    if (s.size_ > size_) return npos;
    for (size_t i = from; i <= size_ - s.size_; ++i) {
      if (same_bytes(data_ + i, s.data_, s.size_)) return i;
    }
    return npos;
  }

  // The sizes decide most comparisons, so only equal sizes reach memcmp.
  [[gnu::always_inline]] friend constexpr bool operator==(Str a, Str b) {
    return a.size_ == b.size_ && same_bytes(a.data_, b.data_, b.size_);
  }
  // Exact for literals, so that `text == "where"` needs no conversion to choose.
  [[gnu::always_inline]] friend constexpr bool operator==(Str a, const char* b) {
    return a == Str(b);
  }
  [[gnu::always_inline]] friend constexpr bool operator!=(Str a, Str b) { return !(a == b); }
  [[gnu::always_inline]] friend constexpr bool operator!=(Str a, const char* b) {
    return !(a == Str(b));
  }

 private:
  [[gnu::always_inline]] static constexpr bool same_bytes(const char* a, const char* b, size_t n) {
    return n == 0 || __builtin_memcmp(a, b, n) == 0;
  }

  const char* data_ = "";
  size_t size_ = 0;
};

class String {
 public:
  String() noexcept = default;
  String(Str s) { append(s); }                     // NOLINT: implicit, as from a literal
  String(const char* text) { append(Str(text)); }  // NOLINT
  String(const String& other) { append(other.view()); }
  // Out of line (support/str.cc): a move is rare enough, and written into every function that
  // moves a value holding a String.
  String(String&& other) noexcept;
  String& operator=(String other) noexcept {
    quillmark::swap(data_, other.data_);
    quillmark::swap(size_, other.size_);
    quillmark::swap(capacity_, other.capacity_);
    return *this;
  }

  // Never null, so that a (data, size) pair handed to the host is always a valid slice.
  const char* data() const { return data_ != nullptr ? data_ : ""; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  char& operator[](size_t i) { return data_[i]; }
  char back() const { return data_[size_ - 1]; }
  // Null, with size 0, for a String that has no buffer yet: a branch less at every conversion,
  // and nothing reads the bytes of an empty view.
  Str view() const { return Str(data_, size_); }
  operator Str() const { return view(); }  // NOLINT: a String reads as its bytes

  void clear() { size_ = 0; }
  // Drops the bytes from `size` on, if there are any.
  void truncate(size_t size) {
    if (size < size_) size_ = size;
  }
  void reserve(size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }
  // `s` may point into this buffer: the old bytes stay alive until they are copied.
  String& append(Str s) {
    if (s.size() > capacity_ - size_) return append_growing(s);
    if (s.size() != 0) QM_MEMMOVE(data_ + size_, s.data(), s.size());
    size_ += s.size();
    return *this;
  }
  void push_back(char c) {
    if (size_ == capacity_) reallocate(capacity_ < 8 ? 16 : capacity_ * 2);
    data_[size_++] = c;
  }
  String& operator+=(Str s) { return append(s); }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }

  friend String operator+(String a, Str b) {
    a.append(b);
    return a;
  }
  // One exact overload per operand kind, so that no comparison has two equally good
  // conversions to choose from.
  friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
  friend bool operator==(const String& a, Str b) { return a.view() == b; }
  friend bool operator==(const String& a, const char* b) { return a.view() == Str(b); }

 private:
  // The growing paths, out of line: in support/str.cc.
  String& append_growing(Str s);
  void reallocate(size_t capacity);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// `text` with each `{}` replaced by the next of `parts`, in order.
String fill(Str text, std::initializer_list<Str> parts);

// Appends `n` in decimal.
inline void append_decimal(String& out, uint64_t n) {
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) out.push_back(digits[--count]);
}

}  // namespace quillmark
