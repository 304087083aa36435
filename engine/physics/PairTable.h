// The pairs of one physics step by key: open addressing, emptied by a new step's stamp without touching the
// slots, so that a step neither sorts nor allocates once the table has grown to the scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct PairTable {
  struct Slot {
    std::uint64_t key = 0;
    std::uint64_t stamp = 0;
    float distance = 0;
    int first = -1, last = -1;  // manifold indices
    bool touching = false;
  };
  std::vector<Slot> slots;
  std::uint64_t stamp = 0;
  std::size_t count = 0;
  void Reset() {
    ++stamp;
    count = 0;
  }
  static std::size_t Hash(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
  }
  Slot& Insert(std::uint64_t key, bool* fresh);
  const Slot* Lookup(std::uint64_t key) const;
};

}  // namespace engine
