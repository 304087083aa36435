// An image drawn turned with its transform (a wheel that spins), where a plain image fills its upright
// bounds on screen.
#pragma once

#include "engine/ui/UI.h"

namespace Common::UI {

class RotatedImage : public engine::ui::Image {
 public:
  void Draw(engine::SpriteBatch& batch, const engine::Rect& rect, float alpha) override;
};

}  // namespace Common::UI
