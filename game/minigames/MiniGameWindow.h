// The mini-games in the windowed game: their services over the real screens (reward flights on the
// paying screen, the jackpot start through the main screen, the settings dialog), the main screen's
// reward button opening the rewards hub, the daily chain at game entry (the sign-in dialog, then the
// card flip offer), and what the mini-games did in a run for the quit summary.
#pragma once

#include <string>

#include "engine/core/Promise.h"

namespace Game::UI {

// Once per run, after the mini-game screens are registered and before play starts.
void InstallWindowMiniGames();
// Puts the headless services back (at quit).
void UninstallWindowMiniGames();
// The daily chain: today's sign-in dialog when it is open, then the card flip offer; `closed` resolves
// when the chain is through.
void OpenDailyChain(engine::Promise<> closed = {});
// One JSON object: per mini-game the rounds played and the coins, cash and goods it paid; the tickets
// held now; the reward flights flown.
std::string MiniGameSummary();

}  // namespace Game::UI
