// Replays every seed and every saved crash input of each fuzz target through the same entry point, so the
// normal build checks them on every test run. A crash here names the file on stderr before it dies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/GameTestKit.h"
#include "tests/fuzz/FuzzTargets.h"

namespace Fuzz {
// Test names and failure messages show the target's name.
void PrintTo(const Target& target, std::ostream* out) {
  *out << target.name;
}
}  // namespace Fuzz

namespace {

std::filesystem::path CorpusDir() {
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "tests" / "corpus";
}

std::vector<std::filesystem::path> Inputs(const std::string& target) {
  std::vector<std::filesystem::path> files;
  for (const char* kind : {"seeds", "regressions"}) {
    const auto dir = CorpusDir() / kind / target;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
        files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Replay : public ::testing::TestWithParam<Fuzz::Target> {};

TEST_P(Replay, every_saved_input_runs_without_a_crash) {
  const Fuzz::Target target = GetParam();
  const auto files = Inputs(std::string(target.name));
  ASSERT_FALSE(files.empty()) << "no seeds for " << target.name << " in " << CorpusDir();
  for (const auto& file : files) {
    std::fprintf(stderr, "replaying %s\n", file.c_str());
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An exception that leaves the entry point would end the game: reported here per file.
    try {
      EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << file;
    } catch (const std::exception& e) {
      ADD_FAILURE() << file << ": uncaught exception: " << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(Fuzz::Targets().begin(), Fuzz::Targets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
