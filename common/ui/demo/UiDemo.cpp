/*
 * Connects a dialog's buttons to reports and builds the demo around it. Clicks, the back key and
 * closing go through Report to onEvent, which may be unset. The constructor creates both managers
 * before it fetches and opens the dialog.
 */
#include "common/ui/demo/UiDemo.h"

#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/Scene.h"

namespace Common::UI::Demo {

using namespace Common::GameCore;
using namespace Common::GameCore::MVC;

void DemoDialog::Init() {
  // A button missing from the template is left unconnected.
  if (auto* close = Find<UIButton>("Panel/btn_close"))
    close->OnClick([this](UIButton& button) {
      Report("click " + button.gameObject().Name());
      if (auto* audio = AudioMgr::Instance()) Report("sound " + std::to_string(audio->LastPlayedId()));
      Close();
    });
  if (auto* ok = Find<UIButton>("Panel/btn_ok"))
    ok->OnClick([this](UIButton& button) {
      Report("click " + button.gameObject().Name());
      Close();
    });
}

void DemoDialog::OnClose() {
  Report("closed " + ClassName());
}

void DemoDialog::OnBack() {
  Report("back " + ClassName());
  Close();
}

UiDemo::UiDemo(engine::Engine& engine, engine::RenderSystem& render, const std::string& resRoot, int items,
               int width, int height)
    : m_ui(engine, width, height) {
  m_ui.SetResourceRoot(resRoot);
  if (engine::SceneManager::LoadedScenes().empty()) engine::SceneManager::CreateScene("Demo");
  // The table and its heap; the scene's own canvas is left out, the view manager draws the UI.
  m_scene = std::make_unique<engine::demo::DemoScene>(resRoot, items, 3);
  UIMgr::Create();
  AudioMgr::Create();
  // The pass keeps this pointer, so the demo must stay in place while render still draws.
  render.AddCanvasPass([this](engine::SpriteBatch& batch, int w, int h) {
    // Follows a change of target size before drawing.
    if (w != m_ui.ScreenSize().x || h != m_ui.ScreenSize().y) m_ui.SetScreenSize(w, h);
    m_ui.Draw(batch);
  });
  m_dialog = UIMgr::GetView<DemoDialog>();
  m_dialog->Open();
}

}  // namespace Common::UI::Demo
