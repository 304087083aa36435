#include "game/screens/boot/ViewProbe.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "common/gamecore/mvc/UIMgr.h"
#include "common/gamecore/mvc/Views.h"
#include "engine/ui/UI.h"

namespace Game {

namespace {
// Frames a view's buttons and texts must stay put before it counts as ready for a click.
constexpr int kSettleFrames = 10;

// The buttons' centres (what must hold still before a click), then the whole report with the texts.
std::pair<std::string, std::string> Describe(engine::ui::UISystem& ui, engine::GameObject& root) {
  nlohmann::ordered_json buttons = nlohmann::ordered_json::object(), texts = nlohmann::ordered_json::object(),
                         toggles = nlohmann::ordered_json::object(),
                         animators = nlohmann::ordered_json::object(),
                         overflow = nlohmann::ordered_json::array(), blank = nlohmann::ordered_json::array();
  std::function<void(engine::GameObject&, const std::string&)> walk = [&](engine::GameObject& go,
                                                                          const std::string& path) {
    if (!go.ActiveInHierarchy()) return;
    auto* toggle = go.GetComponent<engine::ui::Toggle>();
    if (toggle) toggles[path] = toggle->IsOn();
    if (go.GetComponent<engine::ui::Button>() || toggle) {
      const engine::Rect r = ui.ScreenRect(engine::ui::GetRect(go));
      const glm::vec2 centre{r.x + r.w / 2, r.y + r.h / 2};
      // Only what a click at its centre reaches: a covered or off-screen button is not offered, nor one
      // still shrunk to a dot by an opening dialog's pop-in (every such button sits at the same point).
      const bool onScreen = centre.x >= 0 && centre.y >= 0 && centre.x < float(ui.ScreenSize().x) &&
                            centre.y < float(ui.ScreenSize().y) && r.w >= 4 && r.h >= 4;
      if (onScreen && ui.Pick(centre) == &go)
        buttons[path] = {int(std::lround(centre.x)), int(std::lround(centre.y))};
    }
    // What the screen's animations are doing: the state each running animator is in.
    if (auto* animator = go.GetComponent<engine::ui::Animator>(); animator && animator->Enabled())
      animators[path] = animator->CurrentState();
    auto* text = go.GetComponent<engine::ui::Text>();
    // A label its template gave a message key that shows nothing: a word is missing there.
    if (text && text->GetText().empty() && !text->key.empty()) blank.push_back(path);
    if (text && !text->GetText().empty()) {
      texts[path] = text->GetText();
      // What does not fit its box even shrunk and cut short, measured as drawn: in the box's own units,
      // where a scale (a pop-in, a toast shrinking away) changes the box and the letters alike.
      const engine::Rect shown = ui.ScreenRect(engine::ui::GetRect(go));
      const engine::Rect box = engine::ui::GetRect(go).LastRect();
      // (A box scaled to nothing, as a dialog's while it pops in or out, shows no text at all.)
      if (shown.w >= 4 && shown.h >= 4 && !text->Fit(text->settings, {box.w, box.h}).fits)
        overflow.push_back(path);
    }
    engine::Transform& t = go.transform();
    for (std::size_t i = 0; i < t.ChildCount(); ++i) {
      engine::GameObject& child = t.GetChild(i).gameObject();
      walk(child, path.empty() ? child.Name() : path + "/" + child.Name());
    }
  };
  walk(root, "");
  nlohmann::ordered_json report{{"buttons", buttons}, {"texts", texts}};
  if (!toggles.empty()) report["toggles"] = toggles;
  if (!animators.empty()) report["animators"] = animators;
  if (!overflow.empty()) report["overflow"] = overflow;
  if (!blank.empty()) report["blank"] = blank;
  return {buttons.dump(), report.dump()};
}

void Print(const std::string& view, const std::string& body) {
  std::printf("probe {\"view\":%s,%s\n", nlohmann::json(view).dump().c_str(), body.c_str() + 1);
  std::fflush(stdout);
}
}  // namespace

void ViewProbe::Frame() {
  auto* mgr = Common::GameCore::MVC::UIMgr::Instance();
  if (!mgr) return;
  for (const auto& [name, view] : mgr->AllViewDict()) {
    Seen& seen = m_seen[name];
    const bool open = Common::GameCore::MVC::UIMgr::GetState(name) == Common::GameCore::MVC::EViewState::Open;
    if (!open) {
      if (seen.open) Print(name, R"({"closed":true})");
      seen = Seen{};
      continue;
    }
    seen.open = true;
    auto [buttons, report] = Describe(m_ui, view->root()->gameObject());
    if (buttons != seen.pending) {
      seen.pending = std::move(buttons);
      seen.stillFrames = 0;
      continue;
    }
    // Texts may change while the buttons hold still (a countdown); each change is reported once settled.
    if (++seen.stillFrames >= kSettleFrames && report != seen.last) {
      seen.last = std::move(report);
      Print(name, seen.last);
    }
  }
}

}  // namespace Game
