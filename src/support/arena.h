// The memory of one derive. Every Vec and String buffer the core makes while an arena is
// current on its thread comes from that arena: a bump allocation of a few instructions, where
// the heap's malloc and free cost a hundred. Nothing is freed one by one; the whole arena goes
// at once when the host releases the result, which points into it (records, text, message).
//
// Without a current arena (the C++ tests, the lexer, tools) buffers come from the heap as
// usual. Blocks are taken with ::operator new, so running out of memory is std::bad_alloc in
// both cases.
#pragma once

#include <cstddef>

// Under AddressSanitizer every allocation is a heap block of its own, freed with the arena,
// so that the sanitizer still sees the bounds of each buffer.
#if defined(__SANITIZE_ADDRESS__)
#define QM_ARENA_BLOCK_PER_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ARENA_BLOCK_PER_ALLOCATION 1
#endif
#endif

namespace quillmark::mem {

#ifdef QM_ARENA_BLOCK_PER_ALLOCATION
inline constexpr bool kGrowsInPlace = false;
#else
inline constexpr bool kGrowsInPlace = true;  // Arena::extend can succeed
#endif

// Every allocation is aligned to this, which covers each type the core stores.
inline constexpr size_t kAlign = 8;

class Arena {
 public:
  // A new arena whose first block holds about `first_block` bytes; the arena object lives in
  // it. Throws std::bad_alloc.
  static Arena* create(size_t first_block);
  // Frees every block, the arena's own included.
  static void destroy(Arena* arena) noexcept;

  void* allocate(size_t size);
  // Grows `p` to `new_size` bytes where it lies, when it is the most recent allocation and its
  // block has the room; says whether it did. A Vec or String being filled is usually the
  // most recent one, and then grows without a copy.
  bool extend(void* p, size_t new_size) noexcept;

  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

 private:
  struct Block {
    Block* next;
  };
  Arena() = default;
  void* allocate_in_new_block(size_t size);

  char* top_ = nullptr;    // the next free byte of the newest block
  char* limit_ = nullptr;  // the end of the newest block
  char* last_ = nullptr;   // the most recent allocation, which may still grow in place
  size_t block_size_ = 0;  // the size of the newest block, which the next one doubles
  Block* blocks_ = nullptr;
};

// Makes `arena` the current one of this thread for the scope's lifetime.
class ArenaScope {
 public:
  explicit ArenaScope(Arena* arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  Arena* previous_;
};

// `size` bytes from the current arena, or from the heap when there is none.
void* allocate(size_t size);
// Gives back a buffer from allocate(): to the heap at once, or, from an arena, when the arena
// goes. `p` may be null.
void release(void* p) noexcept;
// Arena::extend on the current arena; false on the heap.
bool extend(void* p, size_t new_size) noexcept;

}  // namespace quillmark::mem
