// Entry points for bad-input fuzzing. Each takes one input as the outside world would hand it to the game
// or the service and drives the real parsing code with it; a crash, a sanitizer report or a broken
// invariant (abort) is a finding. The same functions back the libFuzzer programs and the regression replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;  // also the folder name under tests/corpus/{seeds,regressions}/
  Entry entry;
};

// Scrambled data table text through the descrambler and the row parser of every game table.
int ConfigTable(const std::uint8_t* data, std::size_t size);
// The rules' tables (clear JSON, scrambled as shipped) through the configuration manager into the rules.
int GameTables(const std::uint8_t* data, std::size_t size);
// A stored preference value (or a clear text enciphered first) through decipher and every typed read.
int PrefsValue(const std::uint8_t* data, std::size_t size);
// A table snapshot read back onto the real table, then a few physics steps.
int TableSnapshot(const std::uint8_t* data, std::size_t size);
// A spawn queue and a prize-plan state read back and played out.
int SpawnQueue(const std::uint8_t* data, std::size_t size);
// Lines of shell messages: entry points, answers, notices, and the texts native calls return.
int BridgeMessages(const std::uint8_t* data, std::size_t size);
// An answer of the lottery service (enciphered as the service does, or raw bytes) for each operation.
int LotteryAnswers(const std::uint8_t* data, std::size_t size);
// A request to the stand-in service over loopback HTTPS (signed and enciphered, or mangled), plus the
// fault-setting parser.
int ServiceRequests(const std::uint8_t* data, std::size_t size);

std::span<const Target> Targets();

}  // namespace Fuzz
