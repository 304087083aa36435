// The shipped window's composition of the rules' services: every hook reaches its screen (the views the
// view manager builds on demand), and the session's screen-side handlers.
#pragma once

#include <memory>

namespace Pellora {
class PlatformServices;
}

namespace Game {

class GameSession;

// The rules' services with the screens in place.
std::unique_ptr<Pellora::PlatformServices> MakeScreenServices();

// The ad-break notice of `session` as a view: shown, or hidden; a close of the view closes the ad break.
void ShowAdBreakNotice(GameSession& session, bool shown);

// The view manager's handlers (analytics of every screen shown and button pressed, the banner switch of
// full screens, the ad break's chance after any screen closes) and the audio manager's vibrator.
void InstallScreenHandlers(GameSession& session);

}  // namespace Game
