// The out-of-line members of String (support/str.h).
#include "support/str.h"

#include <new>

namespace quillmark {

String::String(String&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  // Leaves `other` empty and without a buffer, so a later append to it allocates its own instead
  // of writing into this one.
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

String& String::append_growing(Str s) {
  if (s.size() > static_cast<size_t>(-1) - size_) throw std::bad_alloc();
  const size_t needed = size_ + s.size();
  // Starts at 16 and then doubles, unless the text needs more: 10 bytes held in 16 plus 100 new
  // ones give 110, not 32.
  const size_t doubled = capacity_ < 8 ? 16 : capacity_ * 2;
  const size_t capacity = doubled < needed ? needed : doubled;
  if (data_ != nullptr && mem::extend(data_, capacity)) {
    // In place: `s` may be these very bytes, which stay where they are.
    QM_MEMMOVE(data_ + size_, s.data(), s.size());
    capacity_ = capacity;
    size_ = needed;
    return *this;
  }
  char* fresh = static_cast<char*>(mem::allocate(capacity));
  if (size_ != 0) QM_MEMCPY(fresh, data_, size_);
  QM_MEMCPY(fresh + size_, s.data(), s.size());
  data_ = fresh;
  capacity_ = capacity;
  size_ = needed;
  return *this;
}

void String::reallocate(size_t capacity) {
  if (data_ != nullptr && mem::extend(data_, capacity)) {
    capacity_ = capacity;
    return;
  }
  char* fresh = static_cast<char*>(mem::allocate(capacity));
  if (size_ != 0) QM_MEMCPY(fresh, data_, size_);
  data_ = fresh;
  capacity_ = capacity;
}

String fill(Str text, std::initializer_list<Str> parts) {
  String out;
  const Str* part = parts.begin();
  // Ends when the parts or the `{}` run out: spare parts are dropped and unfilled `{}` stay, so
  // "a{}b{}" with the one part "x" gives "axb{}". Only `text` is searched, so a `{}` inside a part
  // is kept.
  for (size_t at; part != parts.end() && (at = text.find(Str("{}"))) != Str::npos; ++part) {
    out.append(text.substr(0, at)).append(*part);
    text.remove_prefix(at + 2);
  }
  out.append(text);
  return out;
}

}  // namespace quillmark
