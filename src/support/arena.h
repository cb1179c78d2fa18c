// The memory of the core. Every Vec and String buffer comes from the arena current on its
// thread: a bump allocation of a few instructions, where the heap's malloc and free cost a
// hundred. Nothing is freed one by one; the whole arena goes at once, so the containers have
// no destructor to run (unless their elements do), and the compiler no clean-up code to
// generate wherever one goes out of scope on a path an exception may take.
//
// A derive makes its own arena and makes it current (src/ffi/wire.cc); the host releases it
// with the result, which points into it (records, text, message). The tests, the fuzz target
// and the tools, which use the core outside a derive, scope arenas of their own
// (ScopedArena); what is allocated while none is current goes to the thread's own arena,
// freed when the thread ends. Blocks are taken with ::operator new, so running out of memory
// is std::bad_alloc. A buffer that grows moves into the arena current then: a container must
// not grow while an arena is current that ends before the container does.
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

// How an arena takes its blocks: each at least twice the size of the one before, or one per
// allocation (what AddressSanitizer builds always do), so that a test can make any one
// allocation fail.
enum class Blocks { Doubling, PerAllocation };

class Arena {
 public:
  // A new arena whose first block holds about `first_block` bytes; the arena object lives in
  // it. Throws std::bad_alloc.
  static Arena* create(size_t first_block, Blocks blocks = Blocks::Doubling);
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
  bool per_allocation_ = false;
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

// A new arena, current for the scope's lifetime and freed at its end with everything
// allocated in it: how the code outside a derive bounds what it keeps (a test, one input of
// the fuzz target).
class ScopedArena {
 public:
  explicit ScopedArena(size_t first_block = 4096, Blocks blocks = Blocks::Doubling);
  ~ScopedArena();
  ScopedArena(const ScopedArena&) = delete;
  ScopedArena& operator=(const ScopedArena&) = delete;

 private:
  Arena* arena_;
  Arena* previous_;
};

// `size` bytes from the current arena (the thread's own when none is).
void* allocate(size_t size);
// Arena::extend on the arena allocate() takes from.
bool extend(void* p, size_t new_size) noexcept;

}  // namespace quillmark::mem
