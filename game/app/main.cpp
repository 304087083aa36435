// pusher-game: the game, in a window, or headless where the bot plays the table:
//   pusher-game --headless --data-dir DIR --seed N --bot R --seconds S [--assets DIR] [--jackpot-at S]
// (--help lists every option; a bad command line exits 2 naming the flag.)
// Windowed, --shots DIR STAGE walks the screens and writes their pictures to DIR (tools/shots/run.sh).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/gamecore/prefs/CommonPrefsMgr.h"
#include "engine/core/Assets.h"
#include "engine/core/CommandLine.h"
#include "engine/core/Log.h"
#include "game/app/HeadlessBot.h"
#include "game/screens/boot/WindowedGame.h"

namespace {

// What the player must hear about the save whatever the log says: a damaged one set aside (the window
// says so itself when play starts), values that could not be written. Returns false when the save does
// not hold everything the run did.
bool ReportSave(const std::string& dataDir, bool headless) {
  const auto& prefs = Common::GameCore::CommonPrefsMgr::Instance();
  // Only the headless run prints this notice, and it leaves the return value alone: a save set
  // aside earlier does not make this run a failure.
  if (const auto& aside = prefs.SetAside(); aside && headless) {
    // An empty folder name means no copy was kept, so the message must not point the player to
    // one.
    if (aside->folder.empty())
      std::fprintf(stderr, "pusher-game: the save in %s is gone (%s); a new game started\n", dataDir.c_str(),
                   aside->damage.c_str());
    else
      std::fprintf(stderr,
                   "pusher-game: the save in %s was damaged (%s); it is kept untouched in %s and a new game "
                   "started\n",
                   dataDir.c_str(), aside->damage.c_str(), aside->folder.c_str());
  }
  // An empty reason means nothing failed to be written. Call this after the session has ended, or
  // later writes go unreported.
  const std::string unsaved = prefs.UnsavedReason();
  if (unsaved.empty()) return true;
  std::fprintf(stderr, "pusher-game: the save in %s could not be written: %s\n", dataDir.c_str(),
               unsaved.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Game::BotOptions options;
  Game::WindowedOptions windowed;
  bool headless = false;
  // Set before parsing, so that --assets replaces it and a run without the flag still has a
  // folder.
  options.assetsDir = engine::AssetRoot().string();

  CLI::App app("The coin-pusher game: a window, or --headless with the bot playing", "pusher-game");
  app.add_flag("--headless", headless, "Play with the bot and no window; prints a JSON summary");
  app.add_option("--data-dir", options.dataDir, "The player's data folder (window: pusher-data)");
  // The option pointers for seed, bot and seconds are kept because the windowed branch asks
  // whether each flag was typed, which the value alone cannot tell: BotOptions already holds
  // defaults.
  auto* seed =
      app.add_option("--seed", options.seed, "Seed of the game's randomness (window: from the clock)")
          ->check(CLI::NonNegativeNumber);
  auto* bot = app.add_option("--bot", options.tapsPerSecond, "Bot taps a second")
                  ->check(engine::cli::FiniteIn(0, 1000));
  auto* seconds =
      app.add_option("--seconds", options.seconds, "Game time to play, in seconds (window: until closed)")
          ->check(engine::cli::FiniteIn(0.001, 1e7));
  app.add_option("--assets", options.assetsDir, "The assets folder")->check(CLI::ExistingDirectory);
  app.add_option("--service", windowed.serviceUrl, "The lottery service's address");
  app.add_option("--upload-service", windowed.uploadServiceUrl, "The upload service's address");
  app.add_option("--screenshot", windowed.screenshot, "Write a PNG of the last frame");
  app.add_option("--ca-file", windowed.caFile, "CA that signs the service's certificate")
      ->check(CLI::ExistingFile);
  app.add_option("--summary", windowed.summaryFile, "Write a JSON line of the session at quit");
  // The range starts at 0, so a typed value cannot collide with the negative default that means no
  // token is dropped.
  app.add_option("--jackpot-at", options.jackpotTokenAt, "Drop a jackpot token after S seconds of play")
      ->check(engine::cli::FiniteIn(0, 1e7));
  app.add_option("--save-interval", options.saveInterval, "Seconds of play between two table saves")
      ->check(engine::cli::FiniteIn(0.1, 3600));
  app.add_option("--lang", windowed.language, "Language code (fr, ja, ...) instead of the device's");
  app.add_flag("--probe", windowed.probe, "Probe lines on stdout for drivers of real input");
  app.add_option("--asset-archive", windowed.assetArchive, "A zip of the assets folder, read instead of it")
      ->check(CLI::ExistingFile);
  app.add_flag("--gles", windowed.gles, "An OpenGL ES 3.0 context instead of desktop GL");
  app.add_option("--tier", windowed.tier, "Quality tier for this run (default: measured and kept)")
      ->check(CLI::IsMember({"low", "medium", "high"}));
  std::vector<std::string> shots;
  // Both values belong to one flag, so the parser can only count them; the stage name is checked
  // by hand after parsing.
  app.add_option("--shots", shots, "Walk the screens and write their pictures: DIR and start or played")
      ->expected(2);
  // A code of zero or more ends the program here with that exit code; a negative one means the
  // command line was accepted and the run goes on.
  if (const int code = engine::cli::Parse(app, argc, argv); code >= 0) return code;
  if (!shots.empty()) {
    if (shots[1] != "start" && shots[1] != "played") {
      std::fprintf(stderr, "pusher-game: --shots takes a folder and start or played, not %s\n",
                   shots[1].c_str());
      return engine::cli::kBadCommandLine;
    }
    windowed.shotsDir = shots[0];
    windowed.shotsStage = shots[1];
  }
  // The ExistingDirectory check covers only a typed --assets, so the default folder is tested
  // here. With an archive given, the folder may be absent.
  if (windowed.assetArchive.empty() &&
      (options.assetsDir.empty() || !std::filesystem::is_directory(options.assetsDir))) {
    std::fprintf(stderr, "pusher-game: the assets folder %s is missing; give it with --assets\n",
                 options.assetsDir.c_str());
    return engine::cli::kBadCommandLine;
  }

  // Parsing filled the bot's options for both modes; the windowed game gets its copy of the shared
  // ones here.
  if (!headless) {
    windowed.dataDir = options.dataDir.empty() ? std::string("pusher-data") : options.dataDir;
    windowed.assetsDir = options.assetsDir;
    // Without the flag the window gets 0 instead of the bot's default of 1, so a typed --seed 0
    // reads the same as no flag.
    windowed.seed = seed->count() ? options.seed : 0;
    // Zero stands for no time limit, where the headless default would be 60 seconds. The flag's
    // lower bound of 0.001 keeps a typed value from meaning the same.
    windowed.seconds = seconds->count() ? options.seconds : 0;
    // The bot's default of 2 taps a second must not reach a window opened for a player, so without
    // --bot the rate is 0.
    windowed.tapsPerSecond = bot->count() ? options.tapsPerSecond : 0;
    windowed.jackpotTokenAt = options.jackpotTokenAt;
    windowed.saveInterval = options.saveInterval;
    const int code = Game::RunWindowedGame(windowed);
    // The condition groups as (saved or code is nonzero), and ReportSave stands first so it runs
    // whatever the code is. A failing code of 2 stays 2, while a code of 0 with an unwritten save
    // becomes 1.
    return ReportSave(windowed.dataDir, false) || code != 0 ? code : 1;
  }
  // Unlike the window, which falls back to pusher-data, a headless run has no default folder and
  // stops before anything is played.
  if (options.dataDir.empty()) {
    std::fprintf(stderr, "pusher-game: --headless needs --data-dir\n");
    return engine::cli::kBadCommandLine;
  }
  // Only the variable's presence counts: PUSHER_LOG=0 turns the log on too.
  engine::SetLogEnabled(std::getenv("PUSHER_LOG") != nullptr);
  Game::BotSummary summary;
  const bool played = Game::RunHeadlessBot(options, summary);
  // Reported before the result of the run is looked at, so a save that was set aside is mentioned
  // even when the session could not start.
  const bool saved = ReportSave(options.dataDir, true);
  if (!played) {
    const std::string& why = Common::GameCore::CommonPrefsMgr::Instance().OpenError();
    // The joined string is a temporary that lives until the fprintf call ends, so its c_str() may
    // be passed here but not stored in a variable first.
    std::fprintf(stderr, "pusher-game: cannot play in %s: %s\n", options.dataDir.c_str(),
                 why.empty() ? "the tables did not load (PUSHER_LOG=1 says why)"
                             : ("cannot open the player's store: " + why).c_str());
    return 1;
  }
  // A summary is the save's word: none when the save does not hold it.
  if (!saved) return 1;
  // The summary is the only thing this function itself prints to stdout in a headless run; its
  // errors go to stderr, so a script can read the JSON directly.
  std::printf("%s\n", summary.Json().c_str());
  return 0;
}
