// The headless game's services: the platform and progress parts of the window's, and every screen answering
// as a game with no player must: dialogs that only confirm close at once, a box pays single, the task chest
// pays its draw, flights land at once, no offer opens. Bills go to the cash batcher, which keeps them in the
// store until the lottery service takes them.
#pragma once

#include <memory>

namespace Pellora {
class PlatformServices;
}

namespace Game {

std::unique_ptr<Pellora::PlatformServices> MakeHeadlessServices();

}  // namespace Game
