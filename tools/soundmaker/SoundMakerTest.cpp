/*
 * Tests the sound maker from two sides. The BuiltSounds tests work from the recipes document in
 * the source tree, and one of them loads the finished clips from the build folder, so those must
 * be built before it runs. The Synthesize tests pass small recipes made in memory and inspect the
 * returned samples, needing neither files nor SDL.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/TestKit.h"
#include "tools/soundmaker/SoundMaker.h"

namespace fs = std::filesystem;

using test_kit::BinaryDir;
using test_kit::SourceDir;

namespace {

nlohmann::json Recipes() {
  std::ifstream in(SourceDir() / "assets/sounds/recipes.json");
  return nlohmann::json::parse(in);
}

// Every built clip is read back by SDL's own WAV loader: 16-bit mono at the recipe rate, as long as the
// recipe says, audible, and peaking at the recipe's volume.
TEST(BuiltSounds, every_recipe_is_a_wav_sdl_can_load_with_its_length_and_level) {
  nlohmann::json recipes = Recipes();
  fs::path dir = BinaryDir() / "res/Audio";
  int rate = recipes["sample_rate"];
  for (const auto& [name, recipe] : recipes["sounds"].items()) {
    SCOPED_TRACE(name);
    SDL_AudioSpec format;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    // Stops the test on failure, since the checks below read the format and buffer that a
    // successful load fills in.
    ASSERT_NE(SDL_LoadWAV((dir / (name + ".wav")).string().c_str(), &format, &buf, &len), nullptr)
        << SDL_GetError();
    EXPECT_EQ(format.format, AUDIO_S16LSB);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.freq, rate);
    // SDL reports the length in bytes, and each mono sample takes two.
    size_t n = len / 2;
    // Truncates just as Synthesize does when it sizes its buffer, so the counts match exactly; it
    // holds for lengths within Synthesize's limits of 0.01 to 60 seconds.
    EXPECT_EQ(n, static_cast<size_t>(recipe["length"].get<double>() * rate));
    const auto* s = reinterpret_cast<const int16_t*>(buf);
    double sum = 0, peak = 0;
    for (size_t i = 0; i < n; ++i) {
      sum += double(s[i]) * s[i];
      peak = std::max(peak, std::abs(double(s[i])));
    }
    // The root mean square must exceed 1% of full scale, so a clip with one loud spike and silence
    // elsewhere fails.
    EXPECT_GT(std::sqrt(sum / double(n)) / 32767.0, 0.01);
    // The fallback of 0.8 has to stay equal to the default volume in Synthesize.
    EXPECT_NEAR(peak / 32767.0, recipe.value("volume", 0.8), 0.01);
    SDL_FreeWAV(buf);
  }
}

TEST(BuiltSounds, the_game_sound_names_all_have_recipes) {
  nlohmann::json sounds = Recipes()["sounds"];
  for (const char* name : {"button",
                           "Coin_Recieved_1",
                           "Coin_Recieved_2",
                           "Coin_Recieved_3",
                           "CoinA",
                           "CoinB",
                           "CoinC",
                           "At_Coin_Drop_Limit",
                           "barriers",
                           "BombWhistle4",
                           "Giant_Coin_Landing",
                           "coin_drop_to_sides",
                           "Rare_Drop",
                           "CrowdCheerings",
                           "lost_special",
                           "open_chest",
                           "Coin_Regenerated",
                           "OnOff",
                           "sell_new",
                           "levelup",
                           "PrizeBox",
                           "jackpot_active",
                           "jackpot_collect",
                           "jackpot_effect",
                           "bgm",
                           "collection_upgrade",
                           "lost_connect",
                           "buy_click",
                           "spinning",
                           "wheel_reward_set",
                           "claim_reward",
                           "slot_spin",
                           "slot_stop"})
    EXPECT_TRUE(sounds.contains(name)) << name;
}

TEST(Synthesize, a_sine_layer_has_its_pitch_and_a_sweep_ends_at_its_target) {
  // Counts sign changes, two per cycle of a sine, so one second at 440 Hz gives about 880. Zero
  // counts as positive.
  auto crossings = [](const std::vector<float>& v, size_t from, size_t to) {
    int c = 0;
    for (size_t i = from + 1; i < to; ++i)
      if ((v[i - 1] < 0) != (v[i] < 0)) ++c;
    return c;
  };
  nlohmann::json tone = {{"length", 1.0}, {"layers", {{{"wave", "sine"}, {"freq", 440}, {"decay", 100.0}}}}};
  auto v = soundmaker::Synthesize(tone, 22050);
  ASSERT_EQ(v.size(), 22050u);
  EXPECT_NEAR(crossings(v, 0, v.size()), 880, 4);
  nlohmann::json sweep = {
      {"length", 1.0}, {"layers", {{{"wave", "sine"}, {"freq", 200}, {"freq_end", 800}, {"decay", 100.0}}}}};
  // Sample 19845 is 0.9 seconds in, where the sweep has reached 200 * 4^0.9, about 696 Hz. The
  // average from there to the end is near 747 Hz, or 149 crossings, inside the tolerance around
  // 152; an unswept 200 Hz would give 40.
  auto w = soundmaker::Synthesize(sweep, 22050);
  // Over the last tenth of a second the pitch is close to 800 Hz (about 160 crossings).
  EXPECT_NEAR(crossings(w, 19845, 22050), 2 * 0.1 * 760, 12);
}

TEST(Synthesize, broken_recipes_give_silence_or_an_error_never_a_crash) {
  auto silent = soundmaker::Synthesize({{"length", 0.5}, {"layers", "not a list"}}, 8000);
  EXPECT_EQ(silent.size(), 4000u);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float s) { return s == 0.0f; }));
  // Without a length the default of 0.5 seconds applies, hence 4000 samples. The frequency is
  // raised to 1 Hz, the null and the string pass as rests, and the bare 3 is skipped because it
  // isn't an object.
  auto odd = soundmaker::Synthesize({{"layers", {{{"freq", -5}, {"notes", {1, nullptr, "x"}}}, 3}}}, 8000);
  EXPECT_EQ(odd.size(), 4000u);
  // The text in "freq" throws inside the layer loop, so the layer is dropped but the clip keeps
  // its length: 0.25 * 8000 = 2000.
  auto mistyped =
      soundmaker::Synthesize({{"length", 0.25}, {"layers", {{{"wave", 3}, {"freq", "high"}}}}}, 8000);
  EXPECT_EQ(mistyped.size(), 2000u);
  EXPECT_EQ(soundmaker::BuildAll({{"no_sounds", 1}}, "/tmp"), -1);
}

}  // namespace
