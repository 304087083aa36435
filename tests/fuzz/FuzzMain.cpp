// One libFuzzer program per target; PUSHER_FUZZ_ENTRY names the entry point it drives.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return PUSHER_FUZZ_ENTRY(data, size);
}
