// The arcade cabinet around the main table, for the eye only (no colliders): the back panel with its
// chasing bulbs, the lit marquee on top, the side columns with metal trim and glass rails, and below the
// playfield's front edge the cabinet front and the tray the winnings fall into.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/GameObject.h"

namespace engine {
struct Material;
}

namespace Game {

class Cabinet {
 public:
  Cabinet();
  // The bulbs chase along the back panel; `seconds` of game time.
  void Animate(double seconds);

 private:
  std::vector<engine::ObjectHandle> m_bulbs;
  std::shared_ptr<engine::Material> m_on, m_off, m_alt;
  int m_lastStep = -1;
};

}  // namespace Game
