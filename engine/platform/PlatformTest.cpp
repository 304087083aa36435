/*
 * Tests the window, input and audio layers against real SDL without needing a screen or sound
 * card. Headless windows receive pushed events, while offscreen ones get a real GL context and
 * synthetic SDL events whose translation is compared field by field. The audio test generates its
 * own WAV file and plays it through SDL's dummy driver. Driver variables are set before the window
 * or device opens, since SDL reads them when the subsystem starts.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Audio.h"
#include "engine/platform/Window.h"

namespace engine {
namespace {

TEST(Window, headless_opens_without_gl_and_delivers_pushed_events_in_order) {
  // Headless opening returns before SDL starts, so this test needs no video driver.
  Window window({.headless = true});
  ASSERT_TRUE(window.Open());
  EXPECT_FALSE(window.HasGL());
  window.Push({.type = InputEventType::PointerDown, .x = 10, .y = 20});
  window.Push({.type = InputEventType::Quit});
  auto events = window.PollEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, InputEventType::PointerDown);
  EXPECT_EQ(events[0].y, 20);
  EXPECT_TRUE(window.QuitRequested());
  // The first poll emptied the queue, yet the quit request stays raised.
  EXPECT_TRUE(window.PollEvents().empty());
}

TEST(InputSystem, delivers_events_at_frame_start_honours_the_switch_and_quits_the_loop) {
  TestLoop loop;
  Window window({.headless = true});
  ASSERT_TRUE(window.Open());
  InputSystem input(loop.engine(), window);
  std::vector<InputEventType> seen;
  input.AddListener([&](const InputEvent& e) { seen.push_back(e.type); });
  window.Push({.type = InputEventType::PointerDown});
  window.Push({.type = InputEventType::PointerUp});
  // One frame runs the system that InputSystem registered, which polls the window and passes both
  // events on in order.
  loop.Frame();
  EXPECT_EQ(seen, (std::vector<InputEventType>{InputEventType::PointerDown, InputEventType::PointerUp}));
  input.SetEnabled(false);
  window.Push({.type = InputEventType::PointerDown});
  loop.Frame();
  // Still two: the press was polled and discarded, not held back until input is enabled again.
  EXPECT_EQ(seen.size(), 2u);
  window.Push({.type = InputEventType::Quit});
  loop.Frame();
  EXPECT_TRUE(loop.engine().QuitRequested());
  // Quit reaches the listener although input is still switched off.
  EXPECT_EQ(seen.back(), InputEventType::Quit);
}

class OffscreenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Open, and the last argument replaces a value the environment already holds.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    m_window = std::make_unique<Window>(WindowSettings{.hidden = true, .vsync = false});
    ASSERT_TRUE(m_window->Open());
  }
  std::unique_ptr<Window> m_window;
};

TEST_F(OffscreenWindow, opens_a_portrait_gl33_core_context) {
  EXPECT_TRUE(m_window->HasGL());
  EXPECT_EQ(m_window->Width(), 720);
  EXPECT_EQ(m_window->Height(), 1280);
  GLint major = 0, minor = 0;
  glGetIntegerv(0x821B /* GL_MAJOR_VERSION */, &major);
  glGetIntegerv(0x821C /* GL_MINOR_VERSION */, &minor);
  // Folds the version into one number, so 3.3 gives 33 and a newer 4.6 context gives 46 and passes
  // too.
  EXPECT_GE(major * 10 + minor, 33);
}

TEST_F(OffscreenWindow, sdl_input_becomes_pointer_drag_back_and_quit_events) {
  // Opening the window queues events of its own; pumping gathers them and flushing drops them, so
  // that only the script below is counted.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
  SDL_Event e{};
  // No button is down yet, so this motion must become a PointerMove; the same kind of event after
  // the press becomes a Drag.
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 5;
  e.motion.y = 6;
  push(e);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 100;
  e.button.y = 200;
  push(e);
  e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 110;
  e.motion.y = 190;
  e.motion.xrel = 10;
  e.motion.yrel = -10;
  push(e);
  e = {};
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 110;
  e.button.y = 190;
  push(e);
  e = {};
  e.type = SDL_FINGERDOWN;
  // Finger positions are fractions of the window: 0.5 of 720 is 360 and 0.25 of 1280 is 320.
  // Finger id 2 becomes pointer 3, because ids are shifted by one.
  e.tfinger.x = 0.5f;
  e.tfinger.y = 0.25f;
  e.tfinger.fingerId = 2;
  push(e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  push(e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_a;
  push(e);
  e = {};
  e.type = SDL_MOUSEWHEEL;
  // A wheel event's amounts say nothing of the pointer, so the position expected below comes from
  // the mouse release at x 110, not from the finger at 360.
  e.wheel.y = -2;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  push(e);
  e = {};
  e.type = SDL_QUIT;
  push(e);

  std::vector<InputEvent> got;
  // Resize events can still come from the window itself, so they are left out of the count.
  for (const InputEvent& ev : m_window->PollEvents())
    if (ev.type != InputEventType::Resize) got.push_back(ev);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0].type, InputEventType::PointerMove);
  EXPECT_EQ(got[1].type, InputEventType::PointerDown);
  EXPECT_EQ(got[1].x, 100);
  EXPECT_EQ(got[2].type, InputEventType::Drag);
  EXPECT_EQ(got[2].dx, 10);
  EXPECT_EQ(got[2].dy, -10);
  EXPECT_EQ(got[3].type, InputEventType::PointerUp);
  EXPECT_EQ(got[4].type, InputEventType::PointerDown);
  EXPECT_FLOAT_EQ(got[4].x, 360);
  EXPECT_FLOAT_EQ(got[4].y, 320);
  EXPECT_EQ(got[4].pointerId, 3);
  EXPECT_EQ(got[5].type, InputEventType::Back);
  EXPECT_EQ(got[6].type, InputEventType::KeyDown);
  EXPECT_EQ(got[6].key, SDLK_a);
  EXPECT_EQ(got[7].type, InputEventType::Scroll);
  EXPECT_EQ(got[7].dy, -2);
  EXPECT_EQ(got[7].x, 110);  // where the pointer last was
  EXPECT_EQ(got[8].type, InputEventType::Quit);
  EXPECT_TRUE(m_window->QuitRequested());
}

TEST_F(OffscreenWindow, touch_is_one_finger_and_a_second_finger_is_ignored_while_it_is_down) {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  struct Touch {
    Uint32 type;
    SDL_FingerID finger;
    float x, y;
  };
  // Finger 7 presses and drags; finger 8 lands, moves and lifts meanwhile; then 7 lifts and 8 may press.
  const Touch script[] = {
      {SDL_FINGERDOWN, 7, 0.25f, 0.5f},  {SDL_FINGERDOWN, 8, 0.75f, 0.75f}, {SDL_FINGERMOTION, 8, 0.8f, 0.8f},
      {SDL_FINGERMOTION, 7, 0.5f, 0.5f}, {SDL_FINGERUP, 8, 0.8f, 0.8f},     {SDL_FINGERUP, 7, 0.5f, 0.5f},
      {SDL_FINGERMOTION, 8, 0.1f, 0.1f}, {SDL_FINGERDOWN, 8, 0.1f, 0.1f},   {SDL_FINGERUP, 8, 0.1f, 0.1f},
  };
  // All nine touches are queued before one poll, so the finger state has to carry across events
  // within a single call.
  for (const Touch& t : script) {
    SDL_Event e{};
    e.type = t.type;
    e.tfinger.fingerId = t.finger;
    e.tfinger.x = t.x;
    e.tfinger.y = t.y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  std::vector<InputEvent> got;
  for (const InputEvent& ev : m_window->PollEvents())
    if (ev.type != InputEventType::Resize) got.push_back(ev);
  // Five of nine survive. Finger 8's first press, both its motions and its first lift are dropped;
  // its last press counts because finger 7 has lifted. Positions are scaled to 720 by 1280, so
  // 0.25, 0.5 becomes 180, 640 and 0.1, 0.1 becomes 72, 128.
  const struct {
    InputEventType type;
    float x, y;
  } want[] = {
      {InputEventType::PointerDown, 180, 640}, {InputEventType::Drag, 360, 640},
      {InputEventType::PointerUp, 360, 640},   {InputEventType::PointerDown, 72, 128},
      {InputEventType::PointerUp, 72, 128},
  };
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << i;
    EXPECT_FLOAT_EQ(got[i].x, want[i].x) << i;
    EXPECT_FLOAT_EQ(got[i].y, want[i].y) << i;
  }
}

TEST(GlesWindow, opens_an_opengl_es_3_context) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Window window({.hidden = true, .vsync = false, .gles = true});
  ASSERT_TRUE(window.Open());
  EXPECT_TRUE(window.IsGles());
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(version).rfind("OpenGL ES 3", 0), 0u) << version;
}

TEST(SoftwareRasterThreads, keep_the_drivers_choice_up_to_eight_cores_and_cap_it_above) {
  const struct {
    unsigned cores;
    int threads;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {8, 0}, {9, 8}, {15, 8}, {64, 8}};
  for (const auto& c : cases) EXPECT_EQ(SoftwareRasterThreads(c.cores), c.threads) << c.cores << " cores";
}

// The rasteriser threads Mesa's software driver started in this process (none under a GPU driver).
int RasterThreadsRunning() {
  // Linux lists each thread of the process as a directory here, with the thread's name in its comm
  // file.
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("llvmpipe-", 0) == 0) ++n;
  }
  return n;
}

// The driver reads the variable once, at its first context: ctest runs this in a process of its own.
TEST(SoftwareRasterThreads, a_window_starts_that_many_unless_the_user_chose_a_number) {
  // Read before Open, which sets this variable itself when it is absent and more than eight cores
  // are found; read later, that value would look like the user's.
  const char* chosen = std::getenv("LP_NUM_THREADS");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Window window({.hidden = true, .vsync = false});
  ASSERT_TRUE(window.Open());
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // A GPU driver starts no such threads, so there is nothing to count.
  if (renderer.find("llvmpipe") == std::string::npos)
    GTEST_SKIP() << "not the software rasteriser: " << renderer;
  const unsigned cores = std::thread::hardware_concurrency();
  // The user's number wins. Otherwise 16 cores expect 8 threads, and 4 cores expect 4, since a
  // result of 0 leaves Mesa to start one for each core.
  const int expected =
      chosen ? std::atoi(chosen)
             : (SoftwareRasterThreads(cores) > 0 ? SoftwareRasterThreads(cores) : static_cast<int>(cores));
  // Mesa starts its threads with the first context; they may take a moment to name themselves.
  for (int i = 0; i < 200 && RasterThreadsRunning() < expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(RasterThreadsRunning(), expected)
      << cores << " cores, LP_NUM_THREADS " << (chosen ? chosen : "unset");
}

// A mono 16-bit WAV of a 440 Hz tone.
std::string WriteTone(const std::filesystem::path& path, float seconds) {
  const int rate = 22050;
  auto n = static_cast<uint32_t>(rate * seconds);
  std::vector<int16_t> samples(n);
  // A square wave: the sign flips every 25 samples, so a period is 50 samples and 22050 / 50 gives
  // 441 periods a second.
  for (uint32_t i = 0; i < n; ++i) samples[i] = static_cast<int16_t>(8000 * ((i / 25) % 2 ? 1 : -1));
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 bytes of form type, 24 of format chunk and 8
  // of data header make 36, plus two bytes a sample. Two seconds are 44100 samples, so 88200 data
  // bytes and 88236 here.
  u32(36 + n * 2);
  out.write("WAVEfmt ", 8);
  // The format chunk in its fixed order: length, PCM, one channel, sample rate, bytes a second,
  // bytes a frame, bits a sample.
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(n * 2);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(n * 2));
  return path.string();
}

TEST(AudioDevice, plays_and_stops_chunks_on_channels_with_the_dummy_driver) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The process id keeps test runs at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("pusher_audio_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Long enough that the sound should still be playing when the checks below ask.
  std::string tone = WriteTone(dir / "tone.wav", 2.0f);

  AudioDevice audio;
  ASSERT_TRUE(audio.Open());
  EXPECT_GE(audio.ChannelCount(), 8);
  int sound = audio.LoadSound(tone);
  ASSERT_GT(sound, 0);
  EXPECT_EQ(audio.LoadSound(tone), sound);  // cached by path
  EXPECT_EQ(audio.LoadSound((dir / "missing.wav").string()), 0);
  EXPECT_EQ(audio.Play(0), -1);

  EXPECT_EQ(audio.Play(sound, 3, false, 0.5f), 3);
  EXPECT_TRUE(audio.IsPlaying(3));
  // No channel is given, so the mixer picks a free one, which cannot be 3 while that is still
  // busy.
  int any = audio.Play(sound);
  EXPECT_GE(any, 0);
  EXPECT_NE(any, 3);
  audio.Stop(3);
  EXPECT_FALSE(audio.IsPlaying(3));

  EXPECT_TRUE(audio.PlayMusic(tone, 0.0f));
  EXPECT_TRUE(audio.MusicPlaying());  // muted music keeps playing
  audio.StopMusic();
  EXPECT_FALSE(audio.MusicPlaying());
  audio.Close();
  EXPECT_EQ(audio.Play(sound), -1);  // closed: a no-op
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace engine
