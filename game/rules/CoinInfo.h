// One item won over the front edge of a table.
#pragma once

namespace Game {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

struct CoinInfo {
  int type = 0;  // goods id
  Vec3 pos;      // world position where it entered the drop zone
};

}  // namespace Game
