/*
 * Linear-probing hash table whose add and find share probe; reset must run first, as probe always
 * reads a slot.
 */
#include "support/names.h"

namespace quillmark {

void NameIndex::reset(size_t count) {
  // A power of two, so probe can mask: 9 names give 32 slots.
  size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  slots_.clear();
  slots_.grow_to(capacity);
}

size_t NameIndex::probe(Str name) const {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  const size_t mask = slots_.size() - 1;
  // The walk wraps around and stops at a match or an empty slot, so the table must never fill.
  size_t slot = h & mask;
  while (slots_[slot].index != kAbsent && slots_[slot].name != name) slot = (slot + 1) & mask;
  return slot;
}

void NameIndex::add(Str name, uint32_t index) {
  Slot& slot = slots_[probe(name)];
  if (slot.index == kAbsent) slot = Slot{name, index};
}

// A miss ends on an empty slot, whose index is kAbsent.
uint32_t NameIndex::find(Str name) const { return slots_[probe(name)].index; }

}  // namespace quillmark
