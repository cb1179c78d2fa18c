// Vec<T>: a growable array. A flat replacement for std::vector with the members the core uses:
// the core is compiled by every user's build script, usually at -O0, where each layer of the
// standard vector (base, allocator traits, iterators) becomes functions of its own for every
// element type. Elements are moved when the buffer grows.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <new>
#include <utility>

namespace quillmark {

template <class T>
class Vec {
 public:
  Vec() noexcept = default;
  Vec(std::initializer_list<T> items) {
    reserve(items.size());
    for (const T& item : items) new (data_ + size_++) T(item);
  }
  Vec(const Vec& other) {
    reserve(other.size_);
    for (size_t i = 0; i < other.size_; ++i) new (data_ + i) T(other.data_[i]);
    size_ = other.size_;
  }
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Vec& operator=(Vec other) noexcept {
    swap(other);
    return *this;
  }
  ~Vec() {
    clear();
    ::operator delete(data_);
  }

  void swap(Vec& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  size_t size() const { return size_; }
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

  void push_back(const T& value) {
    if (size_ == capacity_) {
      T copy(value);  // `value` may live in this buffer
      grow(size_ + 1);
      new (data_ + size_) T(std::move(copy));
    } else {
      new (data_ + size_) T(value);
    }
    ++size_;
  }
  void push_back(T&& value) {
    if (size_ == capacity_) {
      T moved(std::move(value));
      grow(size_ + 1);
      new (data_ + size_) T(std::move(moved));
    } else {
      new (data_ + size_) T(std::move(value));
    }
    ++size_;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) grow(size_ + 1);
    new (data_ + size_) T(std::forward<Args>(args)...);
    return data_[size_++];
  }
  void pop_back() { data_[--size_].~T(); }
  void clear() {
    for (size_t i = size_; i > 0; --i) data_[i - 1].~T();
    size_ = 0;
  }
  void reserve(size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }

 private:
  void grow(size_t needed) {
    size_t capacity = capacity_ < 4 ? 4 : capacity_ * 2;
    reallocate(capacity < needed ? needed : capacity);
  }
  void reallocate(size_t capacity) {
    if (capacity > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T)));
    for (size_t i = 0; i < size_; ++i) {
      new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    ::operator delete(data_);
    data_ = fresh;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace quillmark
