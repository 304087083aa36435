// What the mini-games share: the queue of won goods that waits for the table, the seam to the rest of the
// game (analytics, cash service, videos, toasts, sounds, the screens they open), the payouts of coins and
// cash, and a small timeline for the fixed waits of their screens.
//
// Sections: `DropQueue`, `MiniGameServices`, payouts, `Timeline`.
// The controls of the mini-games run headless; their screens drive them and give them the flights.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "game/store/PlayerPrefsMgr.h"

namespace Game {

// Goods ids won in a mini-game, one entry per item, dropped on the table when its screen closes. The list
// lives under its save key, so goods won just before a quit reach the table at the next drop.
class DropQueue {
 public:
  // The save key the list lives under, as its accessors.
  struct Key {
    std::string_view name;
    std::string (PlayerPrefsMgr::*get)() const;
    void (PlayerPrefsMgr::*set)(std::string_view);
    void (PlayerPrefsMgr::*erase)();
  };
  // `game` names the queue's mini-game in the ledger.
  DropQueue(Key saveKey, std::string_view game) : m_key(saveKey), m_game(game) {}
  void AddDropReward(int goodsId, int count);
  void ClearDropReward();
  std::vector<int> GetDropList() const;
  // Hands the list to the active table's group spawn and empties it; kept while there is no table.
  void DropOnTable();

 private:
  Key m_key;
  std::string_view m_game;
};
// What a run that ended on a mini-game screen left: the goods every mini-game still holds drop on the
// table, and the ticket of a scratch card unlocked and never opened comes back. At game entry.
void DropLeftoverMiniGameGoods();

// Everything a mini-game asks of other parts of the game. The defaults reach the real ones (bridge,
// cash control, collection control, menu control); tests and screens replace single calls.
class MiniGameServices {
 public:
  virtual ~MiniGameServices() = default;
  static MiniGameServices& Get();
  // Null puts the defaults back.
  static void Set(MiniGameServices* services);

  // One analytics event (event, entrance, tab).
  virtual void Upload(const std::string& event, const std::string& entrance, const std::string& tab);
  // Adds cash on the lottery service (busy indicator, retry); done(true) once it was added and claimed.
  virtual void CustomAdd(double amount, std::function<void(bool)> done);
  // A rewarded video; done(true) when it was watched.
  virtual void WatchVideo(const std::string& entrance, std::function<void(bool)> done);
  virtual void ShowToast(const std::string& messageKey);
  virtual void PlaySound(int id);
  // The fly-to-counter animation of a coin ("Coin") or bill ("Bill") payout; done() when it lands.
  virtual void Fly(const std::string& kind, std::function<void()> done);
  // The goods display dialog (goods id, count); done() when it closes.
  virtual void ShowGoods(int goodsId, int count, std::function<void()> done);
  // Screens the card flip game hands its prizes to.
  virtual void OpenMenu(int menuId);
  virtual void OpenSlot();
  virtual void OpenScratch();
  // The main screen's jackpot start without a push.
  virtual void PlayJackpotAnimation();
  virtual void OpenSettings() {}
};

// What each mini-game ("wheel", "slot", "scratch", "hub", "translate") did in this run: rounds played
// (spins, pulls, cards unlocked), and what it paid: coins and
// cash as credited, goods as queued and as handed to the table, card-flip prizes as granted (one goods id
// per item). Read by the quit summary.
struct MiniGameLedger {
  struct Entry {
    long long plays = 0, coins = 0, cash = 0;
    std::vector<int> queued, dropped, granted;
  };
  std::map<std::string, Entry, std::less<>> games;
  static MiniGameLedger& Instance();
  Entry& Of(std::string_view game);
};

// Coins go to the saved balance at once and are announced when the flight lands.
void PayCoins(std::string_view game, int count, std::function<void()> landed);
// Cash goes through the cash service; only a confirmed add reaches the saved balance, announced when the
// flight lands. done(false) when the service refused: nothing was credited.
void PayCash(std::string_view game, int count, std::function<void(bool)> done);

// Callbacks due after fixed waits, advanced by the owner's frame time.
class Timeline {
 public:
  void After(float seconds, std::function<void()> action);
  void Update(float dt);
  void Clear() { m_entries.clear(); }
  bool Empty() const { return m_entries.empty(); }

 private:
  struct Entry {
    double at;
    std::function<void()> action;
  };
  double m_now = 0;
  std::vector<Entry> m_entries;
};

}  // namespace Game
