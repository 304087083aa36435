// pusher-game: the game. Headless it plays the table with the bot:
//   pusher-game --headless --data-dir DIR --seed N --bot R --seconds S [--assets DIR]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "game/app/HeadlessBot.h"
#include "game/screens/boot/WindowedGame.h"

int main(int argc, char** argv) {
  Game::BotOptions options;
  Game::WindowedOptions windowed;
  bool headless = false, botGiven = false, secondsGiven = false;
  const char* root = std::getenv("PUSHER_SOURCE_DIR");
  if (root) options.assetsDir = std::string(root) + "/assets";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--headless")
      headless = true;
    else if (arg == "--data-dir")
      options.dataDir = next();
    else if (arg == "--seed")
      options.seed = std::strtoull(next().c_str(), nullptr, 10);
    else if (arg == "--bot")
      options.tapsPerSecond = std::atof(next().c_str()), botGiven = true;
    else if (arg == "--seconds")
      options.seconds = std::atof(next().c_str()), secondsGiven = true;
    else if (arg == "--service")
      windowed.serviceUrl = next();
    else if (arg == "--upload-service")
      windowed.uploadServiceUrl = next();
    else if (arg == "--screenshot")
      windowed.screenshot = next();
    else if (arg == "--ca-file")
      windowed.caFile = next();
    else if (arg == "--summary")
      windowed.summaryFile = next();
    else if (arg == "--probe")
      windowed.probe = true;
    else if (arg == "--assets")
      options.assetsDir = next();
    else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (!headless) {
    windowed.dataDir = options.dataDir.empty() ? std::string("pusher-data") : options.dataDir;
    windowed.assetsDir = options.assetsDir;
    windowed.seed = options.seed;
    windowed.seconds = secondsGiven ? options.seconds : 0;
    windowed.tapsPerSecond = botGiven ? options.tapsPerSecond : 0;
    return Game::RunWindowedGame(windowed);
  }
  if (options.dataDir.empty()) {
    std::fprintf(stderr, "--data-dir is required\n");
    return 2;
  }
  engine::SetLogEnabled(std::getenv("PUSHER_LOG") != nullptr);
  Game::BotSummary summary;
  if (!Game::RunHeadlessBot(options, summary)) {
    std::fprintf(stderr,
                 "cannot play in %s: the player's store or the tables did not open (PUSHER_LOG=1 says why)\n",
                 options.dataDir.c_str());
    return 1;
  }
  std::printf("%s\n", summary.Json().c_str());
  return 0;
}
