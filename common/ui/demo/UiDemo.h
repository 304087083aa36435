// The UI demo: the renderer's table with its coin heap under the view manager, with one dialog open (Latin
// and Japanese text, an atlas icon, two buttons). Used by pusher-demo-ui, the screenshot and click tests and
// the frame benchmark.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/gamecore/mvc/Views.h"
#include "engine/render/SceneRender.h"
#include "engine/render/demo/DemoScene.h"
#include "engine/ui/UI.h"

namespace Common::UI::Demo {

class DemoDialog : public GameCore::MVC::Dialog {
 public:
  DemoDialog() : Dialog({.path = "UI/Demo/DemoDialog", .type = GameCore::MVC::EViewType::Dialog}) {}
  void Init() override;
  void OnClose() override;
  void OnBack() override;
  // "click btn_close", "sound 1", "back DemoDialog", "closed DemoDialog"
  std::function<void(const std::string&)> onEvent;
  bool IsOpenFully() const { return m_Frame && m_Frame->LocalScale().x == 1.0f && !IsClosing(); }

 private:
  void Report(const std::string& line) {
    if (onEvent) onEvent(line);
  }
};

class UiDemo {
 public:
  // Builds the scene in the running engine and opens the dialog; the canvas is drawn through `render`.
  UiDemo(engine::Engine& engine, engine::RenderSystem& render, const std::string& resRoot, int items,
         int width, int height);
  engine::ui::UISystem& UI() { return m_ui; }
  DemoDialog& Dialog() { return *m_dialog; }

 private:
  engine::ui::UISystem m_ui;
  std::unique_ptr<engine::demo::DemoScene> m_scene;
  DemoDialog* m_dialog = nullptr;
};

}  // namespace Common::UI::Demo
