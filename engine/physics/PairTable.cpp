/*
 * Insert finds or claims a pair's slot and Lookup follows the same probe path, both ending at the
 * first slot whose stamp is old; Reset must have run first, since new slots carry stamp 0.
 */
#include "engine/physics/PairTable.h"

#include <algorithm>

namespace engine {

// A later growth invalidates the returned reference.
PairTable::Slot& PairTable::Insert(std::uint64_t key, bool* fresh) {
  // Stays at most half full, so probes meet a free slot; the 33rd pair grows 64 slots to 128.
  if (2 * (count + 1) > slots.size()) {
    // Grows only while the table fills up for the first time; the old entries are this step's, so they move.
    std::vector<Slot> old = std::move(slots);
    slots.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
    count = 0;
    for (const Slot& o : old)
      if (o.stamp == stamp) {
        bool f = false;
        Insert(o.key, &f) = o;
      }
  }
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (slot.stamp != stamp) {
      slot = Slot{};
      slot.key = key;
      slot.stamp = stamp;
      ++count;
      *fresh = true;
      return slot;
    }
    if (slot.key == key) {
      *fresh = false;
      return slot;
    }
  }
}

const PairTable::Slot* PairTable::Lookup(std::uint64_t key) const {
  if (slots.empty()) return nullptr;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.stamp != stamp) return nullptr;
    if (slot.key == key) return &slot;
  }
}

}  // namespace engine
