// The fly layer: coins and bills fly from where they were won to their counter, over every screen and
// dialog, while the counter counts up from its old total to the new one.
//
//   Flights::Fly(fromPixel, *counterIcon, "UI/Atlas/Goods", "coin");   // the icons, on the fly layer
//   RollingCounter coins(format); coins.Bind(label); coins.Set(total);   // the label, once a frame Update
#pragma once

#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "engine/core/GameObject.h"

namespace engine::ui {
class Text;
}

namespace Common::UI {

class Flights {
 public:
  // One icon's way, and the time between the first icon's start and the last one's.
  static constexpr float kTravel = 0.55f, kSpread = 0.9f;
  // The counter it lands on counts from the first icon's landing to the last one's.
  static constexpr float kCountFrom = kTravel, kSeconds = kSpread;
  // `count` icons of `sprite` from `from` (window pixels) to the centre of `to`, each a little after the one
  // before. Nothing without a UI (headless play).
  static void Fly(glm::vec2 from, const engine::GameObject& to, const std::string& atlas,
                  const std::string& sprite, int count = 8);
  // The window-pixel centre of `object`; the screen's centre without a UI.
  static glm::vec2 CentreOf(const engine::GameObject& object);
  static int InFlight();
};

// A counter's label that counts up to a higher total while a flight lands instead of jumping; a lower total
// (coins spent) shows at once.
class RollingCounter {
 public:
  explicit RollingCounter(std::function<std::string(long long)> format = {}) : m_format(std::move(format)) {}
  void Bind(engine::ui::Text* text);
  void Set(long long total);
  // The owner's frame.
  void Update(float dt);
  long long Total() const { return m_total; }
  bool Rolling() const { return m_shown != m_total; }
  // The fewest frames a rise is shown over, however long the frames.
  static constexpr int kLeastSteps = 4;

 private:
  void Show(long long value);
  std::function<std::string(long long)> m_format;
  engine::ui::Text* m_text = nullptr;
  long long m_total = 0, m_from = 0, m_shown = 0;
  float m_time = 0;  // since the rise; the count starts once the first icon lands
  bool m_set = false;
};

}  // namespace Common::UI
