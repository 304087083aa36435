// Coins and bills won by a press fly from the press to their counters: the totals are remembered before
// the press's work, and once it has paid, each counter whose total rose gets its flight (the open screen's
// own top bar, else the main screen's).
#pragma once

#include <glm/glm.hpp>

namespace engine {
class GameObject;
}

namespace Game::UI {

class WinningsFlight {
 public:
  WinningsFlight();  // the totals now
  void Land(glm::vec2 from) const;
  void Land(const engine::GameObject* from) const;  // from its centre; the screen's centre without one

 private:
  long long m_coins, m_bills;
};

}  // namespace Game::UI
