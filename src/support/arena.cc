#include "support/arena.h"

#include <cstdint>
#include <new>

namespace quillmark::mem {

namespace {

thread_local Arena* current = nullptr;

// The arena of what is allocated while none is current: the thread's own, made on first use
// and freed when the thread ends.
struct ThreadArena {
  Arena* arena = nullptr;
  ~ThreadArena() { Arena::destroy(arena); }
};

thread_local ThreadArena thread_owned;

[[gnu::noinline]] Arena* thread_arena() {
  if (thread_owned.arena == nullptr) thread_owned.arena = Arena::create(4096);
  return thread_owned.arena;
}

constexpr size_t round_up(size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }

// The header of a block, rounded so that what follows it is aligned.
template <class Block>
constexpr size_t header_size() {
  return round_up(sizeof(Block));
}

}  // namespace

Arena* Arena::create(size_t first_block, Blocks blocks) {
  const size_t header = header_size<Block>() + round_up(sizeof(Arena));
  const size_t size = first_block < header ? header : first_block;
  char* memory = static_cast<char*>(::operator new(size));
  Block* block = new (memory) Block{nullptr};
  Arena* arena = new (memory + header_size<Block>()) Arena();
  arena->blocks_ = block;
  arena->top_ = memory + header;
  arena->limit_ = memory + size;
  arena->block_size_ = size;
  arena->per_allocation_ = blocks == Blocks::PerAllocation;
  if (arena->per_allocation_) arena->limit_ = arena->top_;  // so that none fits in a block
  return arena;
}

void Arena::destroy(Arena* arena) noexcept {
  if (arena == nullptr) return;
  // The first block holds the arena: nothing reads the arena once the walk has begun.
  Block* block = arena->blocks_;
  while (block != nullptr) {
    Block* next = block->next;
    ::operator delete(block);
    block = next;
  }
}

#ifdef QM_ARENA_BLOCK_PER_ALLOCATION

void* Arena::allocate(size_t size) { return allocate_in_new_block(size); }

void* Arena::allocate_in_new_block(size_t size) {
  if (size > SIZE_MAX - header_size<Block>()) throw std::bad_alloc();
  char* memory = static_cast<char*>(::operator new(header_size<Block>() + size));
  blocks_ = new (memory) Block{blocks_};
  last_ = memory + header_size<Block>();
  return last_;
}

// Never in place, so that each buffer keeps the bounds the sanitizer knows.
bool Arena::extend(void*, size_t) noexcept { return false; }

#else

void* Arena::allocate(size_t size) {
  const size_t rounded = round_up(size);
  if (rounded < size || rounded > static_cast<size_t>(limit_ - top_)) {
    return allocate_in_new_block(size);
  }
  last_ = top_;
  top_ += rounded;
  return last_;
}

// A block at least twice the newest one's size, so that a derive takes few blocks; the rest
// of the newest block is left unused. Per allocation, a block of just the size, full at once.
void* Arena::allocate_in_new_block(size_t size) {
  const size_t header = header_size<Block>();
  if (size > SIZE_MAX / 2 - header) throw std::bad_alloc();
  const size_t needed = header + round_up(size);
  const size_t doubled = block_size_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * block_size_;
  const size_t block_size = per_allocation_ || needed > doubled ? needed : doubled;
  char* memory = static_cast<char*>(::operator new(block_size));
  blocks_ = new (memory) Block{blocks_};
  block_size_ = block_size;
  last_ = memory + header;
  top_ = memory + needed;
  limit_ = memory + block_size;
  return last_;
}

bool Arena::extend(void* p, size_t new_size) noexcept {
  if (p != last_ || p == nullptr) return false;
  const size_t rounded = round_up(new_size);
  if (rounded < new_size || rounded > static_cast<size_t>(limit_ - last_)) return false;
  if (last_ + rounded > top_) top_ = last_ + rounded;
  return true;
}

#endif

ArenaScope::ArenaScope(Arena* arena) : previous_(current) { current = arena; }
ArenaScope::~ArenaScope() { current = previous_; }

ScopedArena::ScopedArena(size_t first_block, Blocks blocks)
    : arena_(Arena::create(first_block, blocks)), previous_(current) {
  current = arena_;
}
ScopedArena::~ScopedArena() {
  current = previous_;
  Arena::destroy(arena_);
}

void* allocate(size_t size) {
  Arena* arena = current;
  return (arena != nullptr ? arena : thread_arena())->allocate(size);
}

bool extend(void* p, size_t new_size) noexcept {
  Arena* arena = current != nullptr ? current : thread_owned.arena;
  return arena != nullptr && arena->extend(p, new_size);
}

}  // namespace quillmark::mem
