// The table's tap hint on screen: a ring and a pointing hand over the "TapHere" mark of the main table,
// under every button of the main screen, shown while the playfield's hint shows and faded with its pulse.
#pragma once

#include "engine/core/GameObject.h"

namespace Game::UI {

class TapHintMark {
 public:
  // Made as the first child of `screen`, so it draws under the screen's buttons.
  void Attach(engine::Transform& screen);
  // Once a frame: place, alpha and visibility from the playfield.
  void Update();
  bool Visible() const { return m_visible; }
  float Alpha() const { return m_alpha; }

 private:
  engine::ObjectHandle m_mark;
  bool m_visible = false;
  bool m_reported = false;
  float m_alpha = 0;
};

}  // namespace Game::UI
