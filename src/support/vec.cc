/*
 * Finds room for a Vec's elements, counted in bytes so that no element type is needed; the append
 * builds on the plain growth and leaves counting the new element to its caller.
 */
#include "support/vec.h"

namespace quillmark::vec_detail {

void* grow(void* data, size_t size, size_t capacity, size_t element, bool copy_bytes) {
  size_t bytes;
  if (QM_MUL_OVERFLOW(capacity, element, &bytes)) throw std::bad_alloc();
  if (data != nullptr && mem::extend(data, bytes)) return data;
  void* fresh = mem::allocate(bytes);
  if (copy_bytes && size != 0) QM_MEMCPY(fresh, data, size * element);
  return fresh;
}

void* grow_and_append(void* data, size_t size, size_t& capacity, const void* value,
                      size_t element) {
  const size_t grown = capacity < 4 ? 4 : capacity * 2;
  char* buffer = static_cast<char*>(grow(data, size, grown, element, true));
  QM_MEMCPY(buffer + size * element, value, element);
  // Set only after grow() has returned, so if that throws the caller's capacity still matches its
  // buffer.
  capacity = grown;
  return buffer;
}

}  // namespace quillmark::vec_detail
