// A fixed walk through the game's screens for the people who judge its look: each step opens a screen or
// presses one of its buttons through the real input path, waits on the game's clock and writes the whole
// window to "<dir>/<step>.png". With a fixed seed the same pictures come out every run.
//
//   "start"   a fresh player: the table, the how-to-play, the sign-in and its flight, the card flip's shuffle, flip and
//             prize, the jackpot stage
//   "played"  a played folder: the table, the shop and its purchase sheet, every progress screen, every
//             mini-game mid-animation and at its prize, every dialog, the busy indicator, a toast
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class RenderSystem;
namespace ui {
class UISystem;
}
}  // namespace engine

namespace Game {

class ShotTour {
 public:
  ShotTour(engine::RenderSystem& render, engine::ui::UISystem& ui, std::string dir, const std::string& stage);
  ~ShotTour();
  // Once a frame once the table is playable; true when the walk is over and the game may quit.
  bool Frame(double dt);

 private:
  struct Step;
  void Build(const std::string& stage);
  engine::RenderSystem& m_render;
  engine::ui::UISystem& m_ui;
  std::string m_dir;
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  double m_clock = 0;
};

}  // namespace Game
