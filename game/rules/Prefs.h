// The rules, the playfield and the screens reach save keys by logical key (SaveKey::...) through the same
// typed store and the same one key list as the properties.
#pragma once

#include "game/store/PlayerPrefsMgr.h"

namespace Game {
using Prefs = PlayerPrefsMgr;
}  // namespace Game
