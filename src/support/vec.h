// Vec<T>: a growable array. A flat replacement for std::vector with the members the core uses:
// the core is compiled by every user's build script, usually at -O0, where each layer of the
// standard vector (base, allocator traits, iterators) becomes functions of its own for every
// element type. Elements are moved when the buffer grows.
//
// The buffer belongs to the current arena (support/arena.h), which frees it with everything
// else: a Vec of trivially destructible elements is itself trivially destructible, so a
// Result, a Status or an AST node that holds one needs no destructor and no clean-up path;
// only elements with a destructor of their own are destroyed. A Vec that grows while its
// buffer is the arena's most recent allocation grows in place.
//
// Growing is one function for every element type (vec.cc): it finds the room and copies the
// elements over as bytes. That relocates a trivially destructible element as well, whatever
// its move constructor: the old buffer stays with the arena and its elements are never
// destroyed, and no element of the core points into itself. Only elements with a destructor of
// their own are moved by code made for their type. Each element type thus adds little to the
// core's compile, which every user's build pays for.
//
// An element passed by reference may live in the Vec itself (`v.push_back(v[0])`): the new
// element is built before the buffer grows, or, when it is trivially copyable, its bytes are
// copied from the old buffer, which the arena keeps. A member that throws (std::bad_alloc, or an
// element's copy) leaves no element behind; one that grows the Vec leaves it as it was, except
// grow_to, which keeps the elements it made.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <new>

#include "support/arena.h"
#include "support/utility.h"

namespace quillmark {

namespace vec_detail {

// Room for `capacity` elements of `element` bytes, where `size` of them are in `data` (null
// when there is no buffer yet): the buffer itself, grown where it lies, or a fresh one, into
// which the elements' bytes are copied when `copy_bytes`; the old buffer is left to the arena.
// Throws std::bad_alloc when the room cannot be had; nothing has changed then.
void* grow(void* data, size_t size, size_t capacity, size_t element, bool copy_bytes);

// push_back's growing path for trivially copyable elements, one function for every element
// type: grows the full buffer `data` of `size` elements of `element` bytes as emplacing does
// (the capacity doubling from at least 4) and copies the element at `value` past the last.
// Returns the buffer. `value` may lie in the old buffer: the arena frees nothing before it
// goes as a whole, so its bytes are still there after the buffer moved.
void* grow_and_append(void* data, size_t size, size_t& capacity, const void* value, size_t element);

// A Vec's members; the destructor destroys the elements when they have a destructor.
template <class T, bool = quillmark::is_trivially_destructible_v<T>>
struct Members {
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

template <class T>
struct Members<T, false> {
  Members() noexcept = default;
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  ~Members() {
    for (size_t i = size_; i > 0; --i) data_[i - 1].~T();
  }
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vec_detail

template <class T>
class Vec : vec_detail::Members<T> {
  using vec_detail::Members<T>::data_;
  using vec_detail::Members<T>::size_;
  using vec_detail::Members<T>::capacity_;

 public:
  Vec() noexcept = default;
  // These two delegate to Vec(): the object is then complete, so when a copy throws, the
  // destructor destroys the elements copied so far (size_ counts only those).
  Vec(std::initializer_list<T> items) : Vec() {
    reserve(items.size());
    for (const T& item : items) {
      new (data_ + size_) T(item);
      ++size_;
    }
  }
  Vec(const Vec& other) : Vec() {
    reserve(other.size_);
    if constexpr (__is_trivially_copyable(T)) {
      if (other.size_ != 0) {
        QM_MEMCPY(static_cast<void*>(data_), other.data_, other.size_ * sizeof(T));
      }
      size_ = other.size_;
    } else {
      for (; size_ < other.size_; ++size_) new (data_ + size_) T(other.data_[size_]);
    }
  }
  Vec(Vec&& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Vec& operator=(Vec other) noexcept {
    swap(other);
    return *this;
  }

  void swap(Vec& other) noexcept {
    T* data = data_;
    const size_t size = size_;
    const size_t capacity = capacity_;
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = data;
    other.size_ = size;
    other.capacity_ = capacity;
  }

  // Inlined even at -O0/-Og, where every call would stay a call: the token stream checks its
  // size on every push.
  [[gnu::always_inline]] size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  [[gnu::always_inline]] bool full() const { return size_ == capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // Growing stays out of line, so that the common path is a few instructions.
  void push_back(const T& value) {
    if (size_ == capacity_) {
      push_back_growing(value);
      return;
    }
    new (data_ + size_) T(value);
    ++size_;
  }
  void push_back(T&& value) {
    if (size_ == capacity_) {
      push_back_growing(quillmark::move(value));
      return;
    }
    new (data_ + size_) T(quillmark::move(value));
    ++size_;
  }
  // push_back inlined at every call, for the one caller that runs per token (the token
  // stream), where -Og would otherwise keep a call.
  [[gnu::always_inline]] void push_back_inlined(const T& value) {
    if (size_ == capacity_) {
      push_back_growing(value);
      return;
    }
    new (data_ + size_) T(value);
    ++size_;
  }
  // One more element, not built, in a Vec that is not full(): the caller builds it in the
  // slot returned with placement new before anything else touches the Vec. Trivially copyable
  // types only; inlined at every call, for the token stream's per-token path.
  [[gnu::always_inline]] T* push_unchecked() {
    static_assert(__is_trivially_copyable(T), "push_unchecked() leaves the element unbuilt");
    return data_ + size_++;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) return emplace_back_growing(quillmark::forward<Args>(args)...);
    new (data_ + size_) T(quillmark::forward<Args>(args)...);
    return data_[size_++];
  }
  void pop_back() { data_[--size_].~T(); }
  void clear() {
    if constexpr (!quillmark::is_trivially_destructible_v<T>) {
      for (size_t i = size_; i > 0; --i) data_[i - 1].~T();
    }
    size_ = 0;
  }
  void reserve(size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }
  // Room for `n` more elements, the buffer at least doubling when it grows, as push_back's
  // does: a Vec filled by such batches stays linear in what it holds. Inlined: the token
  // stream asks before every batch of tokens it writes.
  [[gnu::always_inline]] void reserve_more(size_t n) {
    if (n <= capacity_ - size_) return;
    if (n > static_cast<size_t>(-1) - size_) throw std::bad_alloc();
    const size_t needed = size_ + n;
    const size_t doubled = 2 * capacity_;
    reallocate(needed > doubled ? needed : doubled);
  }
  // Room for `n` elements past the end, not counted yet: the caller builds them there with
  // placement new, in order, then counts them with added(n). Trivially copyable types only,
  // which need no destruction if they are never counted.
  T* spare(size_t n) {
    static_assert(__is_trivially_copyable(T), "spare() leaves elements unconstructed");
    if (n > static_cast<size_t>(-1) / sizeof(T) - size_) throw std::bad_alloc();
    reserve(size_ + n);
    return data_ + size_;
  }
  void added(size_t n) { size_ += n; }
  // Grows to `count` elements, the new ones value-initialised (a shorter count is ignored).
  void grow_to(size_t count) {
    reserve(count);
    for (; size_ < count; ++size_) new (data_ + size_) T();  // counted once it is built
  }

 private:
  // Whether the elements are relocated as bytes (see the top of this file).
  static constexpr bool kRelocates =
      __is_trivially_copyable(T) || quillmark::is_trivially_destructible_v<T>;
  // push_back's growing path: a trivially copyable element is copied as bytes by the one
  // function for all of them (grow_and_append), any other built by code for its type.
  template <class U>
  [[gnu::always_inline]] void push_back_growing(U&& value) {
    if constexpr (__is_trivially_copyable(T)) {
      static_assert(alignof(T) <= mem::kAlign, "arena allocations are aligned to mem::kAlign");
      data_ =
          static_cast<T*>(vec_detail::grow_and_append(data_, size_, capacity_, &value, sizeof(T)));
      ++size_;
    } else {
      emplace_back_growing(quillmark::forward<U>(value));
    }
  }
  // The arguments may name elements of this buffer, so the element is built before it grows.
  // One that is relocated as bytes goes into the new buffer with the others, as bytes.
  template <class... Args>
  [[gnu::noinline]] T& emplace_back_growing(Args&&... args) {
    T element(quillmark::forward<Args>(args)...);
    if constexpr (kRelocates) {
      static_assert(alignof(T) <= mem::kAlign, "arena allocations are aligned to mem::kAlign");
      data_ = static_cast<T*>(
          vec_detail::grow_and_append(data_, size_, capacity_, &element, sizeof(T)));
    } else {
      reallocate(capacity_ < 4 ? 4 : capacity_ * 2);
      new (data_ + size_) T(quillmark::move(element));
    }
    return data_[size_++];
  }
  // Moves do not throw (a throwing one would lose elements halfway), which every element type
  // of the core meets.
  void reallocate(size_t capacity) {
    static_assert(alignof(T) <= mem::kAlign, "arena allocations are aligned to mem::kAlign");
    static_assert(noexcept(T(static_cast<T&&>(*data_))), "Vec elements move without throwing");
    T* fresh = static_cast<T*>(vec_detail::grow(data_, size_, capacity, sizeof(T), kRelocates));
    if constexpr (!kRelocates) {
      if (fresh != data_) {
        for (size_t i = 0; i < size_; ++i) {
          new (fresh + i) T(quillmark::move(data_[i]));
          data_[i].~T();
        }
      }
    }
    data_ = fresh;
    capacity_ = capacity;
  }
};

}  // namespace quillmark
