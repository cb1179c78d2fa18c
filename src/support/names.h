// NameIndex: names mapped to the index first given each, hashed, so that a derive looking up
// many names among many (the fields a message names, the type parameters a where clause
// bounds) costs what the names' lengths do rather than their product.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/str.h"
#include "support/vec.h"

namespace quillmark {

class NameIndex {
 public:
  static constexpr uint32_t kAbsent = 0xFFFFFFFFu;

  // Empty, holding no room, until reset.
  bool empty() const { return slots_.empty(); }
  // Drops every name and makes room for `count`. The names added are views: what they point
  // into must outlive the index.
  void reset(size_t count);
  // Adds `name` with `index`, unless it holds `name` already: the first index given stays.
  void add(Str name, uint32_t index);
  // The index of `name`, or kAbsent.
  uint32_t find(Str name) const;

 private:
  struct Slot {
    Str name;
    uint32_t index = kAbsent;
  };
  // The slot holding `name`, or the empty one where it would go.
  size_t probe(Str name) const;

  Vec<Slot> slots_;  // open addressing, at most half full
};

}  // namespace quillmark
