// The shop's dialogs over the play. Sections: `ShopScreens` (the dialogs these open that live elsewhere),
// `ExchangeDialog` (table props bought with cash, and free cash for a video).
#pragma once

#include <functional>
#include <string>

#include "common/gamecore/mvc/UIMgr.h"

namespace Game::UI {

using Common::GameCore::MVC::Dialog;
using Common::GameCore::MVC::EViewType;

// Dialogs the shop's views open. The default logs that the dialog is missing.
class ShopScreens {
 public:
  virtual ~ShopScreens() = default;
  static ShopScreens& Get();
  // Null restores the default.
  static void Set(ShopScreens* screens);
  // The more-coins dialog for cash (Doll) with its entrance and tab.
  virtual void OpenMoreDollars(const std::string& entrance, const std::string& tab);
  virtual void OpenPromotion(const std::string& entrance);
};

class ExchangeDialog : public Dialog {
 public:
  static constexpr int kSlots = 5;
  std::string Path() const override { return "UI/ExchangeDialog"; }
  EViewType ViewType() const override { return EViewType::SubDialog; }
  void Init() override;
  void OnShow() override {}
  void OnClose() override {}
  void OnDestroy() override {}
  // The close button: ignored while cash flies in.
  void OnCloseClick();
  bool IsCollectAniming() const { return isCollectAniming; }

 private:
  void Buy(int key);
  void FreeCash();
  bool isCollectAniming = false;
  bool buying = false;
};

}  // namespace Game::UI
