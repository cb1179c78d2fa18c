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

}  // namespace quillmark::vec_detail
