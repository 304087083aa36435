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
  bool Visible() const { return visible_; }
  float Alpha() const { return alpha_; }

 private:
  engine::ObjectHandle mark_;
  bool visible_ = false;
  bool reported_ = false;
  float alpha_ = 0;
};

}  // namespace Game::UI
