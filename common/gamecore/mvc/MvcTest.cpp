/*
 * Drives the view manager, its layers, dialogs, toasts, buttons and data models through a real
 * engine loop and checks what they report. Recorder subclasses push each lifecycle hook into the
 * shared g_events list, while RecordingFace collects analytics events and banner switches. The
 * fixture rebuilds the configuration and managers before each test. A test then opens or closes
 * views, steps time with Frame() or Seconds(), and compares states, scales and the recorded order.
 * Since g_events is global, tests clear it midway when they care about later events alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "common/gamecore/appface/AppFace.h"
#include "common/gamecore/audio/AudioMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "common/gamecore/mvc/BaseModel.h"
#include "common/gamecore/mvc/Views.h"
#include "common/gamecore/prefs/PrefsTesting.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"
#include "engine/platform/Window.h"
#include "engine/render/SpriteAtlas.h"

namespace {

using namespace Common::GameCore;
using namespace Common::GameCore::MVC;

std::vector<std::string> g_events;  // what the views report, in order

// Wraps a view base class so that its hooks leave "Class.Hook" entries instead of doing the base's
// work. ClassName() comes from the manager's registry key, so one template serves several view
// classes and their entries stay distinct.
template <class Base>
class Recorder : public Base {
 public:
  using Base::Base;
  void Init() override { g_events.push_back(this->ClassName() + ".Init"); }
  void OnShow() override { g_events.push_back(this->ClassName() + ".OnShow"); }
  void OnClose() override {
    g_events.push_back(this->ClassName() + ".OnClose");
    // The other bases get no forwarded OnClose, but TollexFullView resolves its stored promise
    // there; without this call an opener waiting on Shop would never be answered.
    if constexpr (std::is_same_v<Base, TollexFullView>) Base::OnClose();
  }
  void UpdateData(int code) override {
    g_events.push_back(this->ClassName() + ".Update" + std::to_string(code));
  }
  void OnDestroy() override { g_events.push_back(this->ClassName() + ".OnDestroy"); }
  // Replacing OnBack means a back press is recorded and nothing closes, unless a test class
  // overrides it again.
  void OnBack() override { g_events.push_back(this->ClassName() + ".OnBack"); }
};

class DialogA : public Recorder<Dialog> {
 public:
  explicit DialogA(EViewType type = EViewType::Dialog)
      : Recorder({.path = "UI/Demo/DemoDialog", .type = type}) {}
};
// An empty subclass is enough for a second dialog: the manager keeps one instance per class name,
// so DialogA and DialogB are separate views built from the same template and competing for the
// same layer.
class DialogB : public DialogA {};
class SubA : public DialogA {
 public:
  SubA() : DialogA(EViewType::SubDialog) {}
};
class ScreenA : public Recorder<FullView> {
 public:
  explicit ScreenA(bool banner = false)
      : Recorder({.path = "UI/WaitingView", .type = EViewType::Main, .showBanner = banner}) {}
};
class ScreenB : public ScreenA {};
class ScreenC : public ScreenA {};
class Home : public ScreenA {
 public:
  Home() : ScreenA(true) {}
  // FullView::Show() branches on this: true sends the view through ShowHome(), which wipes the
  // screen history instead of adding to it.
  bool IsHome() const override { return true; }
};
class Shop : public Recorder<TollexFullView> {
 public:
  Shop() : Recorder({.path = "UI/WaitingView", .type = EViewType::Main}) {}
  void UpdateData(int) override {}
};
// The order is a template argument so that every order yields its own class, and with it its own
// view instance. Overlay10b below gives a second view with order 10, needed to check how ties are
// placed.
template <int Order>
class Overlay : public Recorder<BaseView> {
 public:
  Overlay() : Recorder<BaseView>({.path = "UI/WaitingView", .type = EViewType::Other, .order = Order}) {}
  void UpdateData(int) override {}
};
class Overlay10b : public Overlay<10> {};

class MvcTest : public ::testing::Test {
 protected:
  // SDL reads this variable when audio starts, so it has to be set before the first
  // AudioMgr::Create(). The dummy driver lets the tests run on machines without a sound device.
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void SetUp() override {
    g_events.clear();
    // Both tables live in memory, so no test depends on files. "{0}" is the slot that the toast
    // test fills with "7", and sound 1 is the one a button press is expected to play.
    ConfigMgr::Instance().SetTextLoader(ConfigMgr::InMemoryLoader(
        {{"MessageCfg", R"([{"key":"locked","message":"Unlocks at level {0}","jp":"","fr":""},
                            {"key":"need_more","message":"Need more coins","jp":"","fr":""}])"},
         {"AudioCfg", R"([{"key":1,"name":"button","type":1,"volume":80,"loop":false,"source":0,"skip":false},
                          {"key":31,"name":"claim_reward","type":1,"volume":80,"loop":false,"source":0,"skip":false}])"}}));
    engine::SceneManager::CreateScene("Test");
    UIMgr::Create();
    AudioMgr::Create();
    // The banner manager is a singleton whose flag would otherwise carry over from an earlier
    // test; starting from true would swallow the first "show" report that the history test counts.
    Banner::BannerMgr::Instance().m_bShow = false;
    Common::AppFace::Self().AssembleAppFace(&m_face);
    m_loop.Frame();
  }
  // m_face is a fixture member and dies with the fixture, so the global pointer to it has to be
  // withdrawn first.
  void TearDown() override { Common::AppFace::Self().AssembleAppFace(nullptr); }
  void Seconds(double s) { m_loop.RunFor(s); }
  bool Has(const std::string& e) const {
    return std::find(g_events.begin(), g_events.end(), e) != g_events.end();
  }

  // The platform as the framework reaches it: analytics events and the banner switch.
  struct RecordingFace : Common::AppFace {
    // Keeps just the operation and the entrance, joined as "op:entrance", which is the form the
    // assertions compare against.
    void Upload(const std::string& op, const std::string& entrance, const std::string&, const std::string&,
                const std::string&) override {
      uploads.push_back(op + ":" + entrance);
    }
    void ShowBanner(bool show) override { banners.push_back(show); }
    std::vector<std::string> uploads;
    std::vector<bool> banners;
  };

  // Declaration order matters here: m_ui is built from m_loop.engine(), so the loop has to be
  // constructed first and destroyed last.
  engine::TestLoop m_loop;
  engine::ui::UISystem m_ui{m_loop.engine(), 720, 1280};
  RecordingFace m_face;
  std::vector<std::string>& m_uploads = m_face.uploads;
};

// Follows one dialog from an unbuilt instance to its finished pop-in, then opens it again while it
// is already on top.
TEST_F(MvcTest, dialog_is_built_with_backdrop_frame_and_blocker_and_pops_in) {
  auto* a = UIMgr::GetView<DialogA>();
  // GetView() creates the view object but loads no template; the state stays None until Open()
  // gives it a root.
  EXPECT_EQ(UIMgr::GetState<DialogA>(), EViewState::None);
  a->Open();
  EXPECT_EQ(UIMgr::GetState<DialogA>(), EViewState::Open);
  engine::Transform* root = a->root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->gameObject().Name(), "DemoDialog");
  // The template brings one child of its own, Panel. The manager puts Mask before it and Blank
  // after it, and Dialog relies on exactly these positions to find its frame and blocker.
  ASSERT_EQ(root->ChildCount(), 3u);
  EXPECT_EQ(root->GetChild(0).gameObject().Name(), "Mask");
  EXPECT_EQ(root->GetChild(1).gameObject().Name(), "Panel");
  EXPECT_EQ(root->GetChild(2).gameObject().Name(), "Blank");
  EXPECT_EQ(g_events, (std::vector<std::string>{"DialogA.Init", "DialogA.OnShow"}));
  EXPECT_EQ(m_uploads.back(), "all_interface_show:DialogA");
  EXPECT_LT(root->GetChild(1).LocalScale().x, 0.01f);
  Seconds(0.1);
  // The first phase grows the frame to 1.1 over 0.2 s with an OutQuad ease, so halfway through it
  // stands near 0.75 * 1.1 = 0.83. The bound of 0.3 leaves room for frame rounding.
  EXPECT_GT(root->GetChild(1).LocalScale().x, 0.3f);
  Seconds(0.3);
  // 0.4 s in total exceeds the 0.25 s of the whole animation (0.2 s up to 1.1, 0.05 s back to
  // 1.0), so the frame must have settled.
  EXPECT_NEAR(root->GetChild(1).LocalScale().x, 1.0f, 1e-4);
  // A second open of the view on top: OnClose, then the animation again with no delay, OnShow.
  g_events.clear();
  a->Open();
  EXPECT_EQ(g_events, (std::vector<std::string>{"DialogA.OnClose", "DialogA.OnShow"}));
  Seconds(0.1);
  EXPECT_GT(root->GetChild(1).LocalScale().x, 0.3f);
}

// Two dialogs share a layer that holds one view. The newcomer takes the slot at once, while the
// old one stays active until its pop-out ends, so for a short while both exist on screen.
TEST_F(MvcTest, exclusive_layer_replaces_its_view_after_its_pop_out) {
  std::vector<std::string> closed;
  UIMgr::Instance()->CloseHandler = [&](IView* v) { closed.push_back(v->ClassName()); };
  auto* a = UIMgr::GetView<DialogA>();
  auto* b = UIMgr::GetView<DialogB>();
  a->Open();
  Seconds(0.5);
  g_events.clear();
  b->Open();
  EXPECT_EQ(UIMgr::Instance()->GetLast(EViewType::Dialog), b);
  EXPECT_TRUE(Has("DialogB.OnShow"));    // at once
  EXPECT_FALSE(Has("DialogA.OnClose"));  // A still pops out
  EXPECT_TRUE(a->IsClosing());
  // The pop-out takes 0.05 + 0.2 = 0.25 s, so 0.3 s is enough for A to finish, and its OnClose and
  // the close handler fire only then.
  Seconds(0.3);
  EXPECT_TRUE(Has("DialogA.OnClose"));
  EXPECT_EQ(closed, std::vector<std::string>{"DialogA"});
  EXPECT_EQ(UIMgr::GetState<DialogA>(), EViewState::Close);
  EXPECT_LT(b->root()->GetChild(1).LocalScale().x, 0.01f);  // waits 0.5 s
  Seconds(0.35);
  // 0.65 s after opening, B is past its 0.5 s wait and about 0.15 s into its growth.
  EXPECT_GT(b->root()->GetChild(1).LocalScale().x, 0.1f);
  // Layers of the same kind are independent: a sub-dialog does not hide the dialog.
  UIMgr::GetView<SubA>()->Open();
  EXPECT_EQ(UIMgr::Instance()->GetLast(EViewType::Dialog), b);
}

TEST_F(MvcTest, dialog_close_animation_ends_before_after_close_and_back_is_ignored_meanwhile) {
  struct Closing : DialogA {
    // Samples the frame before the base class hides the dialog, to prove that the hook runs at the
    // end of the shrink and not at its start. The initial -1 would show that the hook never ran.
    void AfterClose() override {
      frameScale = m_Frame->LocalScale().x;
      g_events.push_back("AfterClose");
      DialogA::AfterClose();
    }
    void OnBack() override {
      g_events.push_back("Back");
      Close();
    }
    float frameScale = -1;
  };
  auto* d = UIMgr::GetView<Closing>();
  d->Open();
  Seconds(0.5);
  engine::InputEvent back;
  back.type = engine::InputEventType::Back;
  m_ui.PushEvent(back);
  m_loop.Frame();
  EXPECT_TRUE(Has("Back"));
  EXPECT_FALSE(Has("AfterClose"));
  // This second press still reaches the dialog, as it stays the top of its layer during the
  // pop-out, but Dialog::Back() sees the blocker at non-zero scale and drops it.
  m_ui.PushEvent(back);
  m_loop.Frame();
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "Back"), 1);  // ignored while closing
  Seconds(0.1);
  EXPECT_FALSE(Has("AfterClose"));
  Seconds(0.2);
  EXPECT_TRUE(Has("AfterClose"));
  EXPECT_NEAR(d->frameScale, 0.0f, 1e-4);
  EXPECT_EQ(UIMgr::GetState<Closing>(), EViewState::Close);
  // Opened again during a pop-out, the dialog stays open.
  d->Open();
  Seconds(0.5);
  d->Close();
  Seconds(0.1);
  // Reopening 0.1 s into the 0.25 s pop-out must cancel the pending close; otherwise its
  // completion would hide the dialog during the following half second.
  d->Open();
  Seconds(0.5);
  EXPECT_EQ(UIMgr::GetState<Closing>(), EViewState::Open);
}

// Order layers keep several views visible at once, so both the list and the sibling indices, which
// decide drawing order, have to follow the order value.
TEST_F(MvcTest, order_layer_sorts_by_order_and_lists_a_view_once) {
  auto* high = UIMgr::GetView<Overlay<20>>();
  auto* mid = UIMgr::GetView<Overlay<10>>();
  auto* mid2 = UIMgr::GetView<Overlay10b>();
  high->Open();
  mid->Open();
  mid2->Open();
  CanvasLayer* layer = UIMgr::Instance()->GetLayer(EViewType::Other);
  // Opened as 20, 10, 10b, the list becomes {20}, then {10, 20}, then {10, 10b, 20}: an equal
  // order goes behind those already there, hence above them on screen.
  EXPECT_EQ(layer->Views(), (std::vector<IView*>{mid, mid2, high}));
  EXPECT_LT(mid->root()->SiblingIndex(), high->root()->SiblingIndex());
  EXPECT_LT(mid2->root()->SiblingIndex(), high->root()->SiblingIndex());
  EXPECT_LT(mid->root()->SiblingIndex(), mid2->root()->SiblingIndex());
  // Shown again while listed below the top: still listed once.
  mid->Open();
  EXPECT_EQ(layer->Views().size(), 3u);
  EXPECT_EQ(std::count(layer->Views().begin(), layer->Views().end(), mid), 1);
  EXPECT_EQ(layer->GetLast(), high);
  // Nothing was hidden on an order layer.
  EXPECT_EQ(UIMgr::GetState<Overlay<20>>(), EViewState::Open);
  // The back key goes to the top of the highest layer with views.
  engine::InputEvent back;
  back.type = engine::InputEventType::Back;
  m_ui.PushEvent(back);
  m_loop.Frame();
  EXPECT_TRUE(Has(high->ClassName() + ".OnBack"));
}

// Walks the full-screen history: opening pushes a name, closing pops it and reopens the one
// beneath, and the home screen starts the history afresh.
TEST_F(MvcTest, history_reopens_the_previous_full_screen_and_home_resets_it) {
  IView* a = UIMgr::GetView<ScreenA>();
  IView* b = UIMgr::GetView<ScreenB>();
  IView* c = UIMgr::GetView<ScreenC>();
  a->Open();
  b->Open();
  EXPECT_EQ(UIMgr::GetState<ScreenA>(), EViewState::Close);
  EXPECT_EQ(b->OpenFromView(), "ScreenA");
  c->Open();
  auto* record = dynamic_cast<RecordCanvasLayer*>(UIMgr::Instance()->GetLayer(EViewType::Main));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->RecordStack(), (std::vector<std::string>{"ScreenA", "ScreenB", "ScreenC"}));
  // Closing the top pops "ScreenC" and opens ScreenB again. ScreenB's name is already on top of
  // the stack by then, so it isn't pushed twice and its BackFromView stays "ScreenC".
  c->Close();
  EXPECT_EQ(UIMgr::GetState<ScreenB>(), EViewState::Open);
  EXPECT_EQ(b->BackFromView(), "ScreenC");
  EXPECT_EQ(UIMgr::Instance()->GetLast(EViewType::Main), b);
  // The stack held ScreenA and ScreenB. Home first notes "ScreenB" as where it came from, and then
  // the stack is cleared down to Home alone.
  UIMgr::GetView<Home>()->Open();
  EXPECT_EQ(record->RecordStack(), std::vector<std::string>{"Home"});
  EXPECT_EQ(UIMgr::GetView<Home>()->BackFromView(), "ScreenB");
  EXPECT_EQ(UIMgr::GetState<ScreenB>(), EViewState::Close);
  // The home screen wants the banner; the platform hears of it once, and of its end once.
  EXPECT_EQ(m_face.banners, std::vector<bool>{true});
  UIMgr::GetView<Home>()->Open();
  EXPECT_EQ(m_face.banners, std::vector<bool>{true});
  // A screen that the opener waits for resolves when it closes.
  bool done = false;
  engine::Promise<> closed;
  closed.Then([&] { done = true; });
  // The promise is passed by value, yet the callback attached to the local copy fires, because
  // copies share one state.
  UIMgr::GetView<Shop>()->Open(closed);
  EXPECT_FALSE(done);
  UIMgr::GetView<Shop>()->Close();
  EXPECT_TRUE(done);
  // Close() removes Shop from the layer, which reopens Home, and only afterwards calls OnClose,
  // which resolves the promise. Code waiting on it therefore finds the previous screen already
  // back.
  EXPECT_EQ(UIMgr::GetState<Home>(), EViewState::Open);  // back to the one below
  // Deleting: state None, the next GetView is a fresh instance that runs Init again.
  UIMgr::DelView<ScreenA>();
  EXPECT_EQ(UIMgr::GetState<ScreenA>(), EViewState::None);
  g_events.clear();
  UIMgr::GetView<ScreenA>()->Open();
  EXPECT_TRUE(Has("ScreenA.Init"));
  EXPECT_EQ(m_face.banners, (std::vector<bool>{true, false}));
}

// Clicks go through ClickPath(), which takes the full object path and hit testing into account, so
// these checks cover the layer names, the dialog's child order and the button together.
TEST_F(MvcTest, button_clicked_by_path_plays_its_sound_and_disabled_shows_its_message) {
  auto* d = UIMgr::GetView<DialogA>();
  d->Open();
  Seconds(0.5);
  auto* close = d->Find<UIButton>("Panel/btn_close");
  ASSERT_NE(close, nullptr);
  int clicks = 0;
  close->OnClick([&](UIButton&) { ++clicks; });
  // The tag drops the three leading segments of the object path (manager, root canvas, layer) and
  // joins the rest with dashes; a path too short for that gives an empty tag, as the last check
  // shows.
  EXPECT_EQ(close->Tag(), "DemoDialog-Panel-btn_close");
  EXPECT_TRUE(m_ui.ClickPath("UIMgr/UICanvas/DialogCanvas/DemoDialog/Panel/btn_close"));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(AudioMgr::Instance()->LastPlayedId(), 1);
  EXPECT_EQ(m_uploads.back(), "all_button_click:DemoDialog-Panel-btn_close");
  // Disabled: sound and event still, toast with the message, no callback; enabled again after CDTime.
  close->SetCDTime(3).SetDisabled("need_more", true, true);
  EXPECT_EQ(d->Find<engine::ui::Image>("Panel/btn_close")->material, engine::ui::UIMaterial::Grey);
  m_uploads.clear();
  EXPECT_TRUE(m_ui.ClickPath("UIMgr/UICanvas/DialogCanvas/DemoDialog/Panel/btn_close"));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(UIMgr::GetState<Toast>(), EViewState::Open);
  EXPECT_EQ(UIMgr::GetView<Toast>()->Message(), "Need more coins");
  // The order is fixed: the toast's view is announced when it is shown, then its message is
  // reported, and the click event comes last.
  EXPECT_EQ(m_uploads, (std::vector<std::string>{"all_interface_show:Toast", "all_toast_show:Need more coins",
                                                 "all_button_click:DemoDialog-Panel-btn_close"}));
  Seconds(3.1);
  EXPECT_TRUE(close->GetEnabled());
  EXPECT_EQ(d->Find<engine::ui::Image>("Panel/btn_close")->material, engine::ui::UIMaterial::Default);
  m_ui.ClickPath("UIMgr/UICanvas/DialogCanvas/DemoDialog/Panel/btn_close");
  EXPECT_EQ(clicks, 2);
  // The backdrop swallows clicks meant for what lies under the dialog; the blocker during the pop-out too.
  close->OnClick([&](UIButton&) { d->Close(); });
  m_ui.ClickPath("UIMgr/UICanvas/DialogCanvas/DemoDialog/Panel/btn_close");
  // btn_ok lies in the same panel, but Blank was scaled to 1 when the close began and covers the
  // panel, so the click finds no button there.
  EXPECT_FALSE(m_ui.ClickPath("UIMgr/UICanvas/DialogCanvas/DemoDialog/Panel/btn_ok"));
  Seconds(0.3);
  EXPECT_EQ(UIMgr::GetState<DialogA>(), EViewState::Close);
  EXPECT_EQ(UIButton::TagFromPath("short/path"), "");
}

// Checks the timing of the one-line toasts: each stays at full size for about 2 s, a repeat
// restarts that time, and a different message waits its turn.
TEST_F(MvcTest, toasts_shrink_after_two_seconds_one_at_a_time_and_show_outside_text_as_text) {
  PelloraToast::Open("locked", "7");
  auto* pt = UIMgr::GetView<PelloraToast>();
  EXPECT_EQ(pt->Message(), "Unlocks at level 7");
  engine::Transform* content = pt->root()->Find("Content");
  auto* label = pt->root()->Find("Content/lb_message")->gameObject().GetComponent<engine::ui::Text>();
  Seconds(1.0);
  PelloraToast::Open("locked", "7");  // the same message again: its 2 s start over
  // 2.5 s have passed since the first post but 1.5 s since the repeat, so the toast is still at
  // full size.
  Seconds(1.5);
  EXPECT_NEAR(content->LocalScale().x, 1.0f, 1e-5);
  // Another message waits for the one showing to go (twice posted, shown once).
  PelloraToast::OpenMsg("<color=#FF0000FF>report.png</color>");
  PelloraToast::OpenMsg("<color=#FF0000FF>report.png</color>");
  EXPECT_EQ(label->GetText(), "Unlocks at level 7");
  // 2.2 s after the repeat the first message has gone and the queued one has taken its place.
  Seconds(0.7);
  EXPECT_NEAR(content->LocalScale().x, 1.0f, 1e-5);  // the next one, at full size
  // The text comes from outside, so its markup must be printed as characters; with rich text on, a
  // file name could restyle the toast.
  EXPECT_FALSE(label->settings.richText);
  EXPECT_EQ(label->GetText(), "<color=#FF0000FF>report.png</color>");
  Seconds(1.8);
  EXPECT_NEAR(content->LocalScale().x, 1.0f, 1e-5);
  Seconds(0.4);
  EXPECT_NEAR(content->LocalScale().x, 0.0f, 1e-5);
  EXPECT_EQ(label->GetText(), "<color=#FF0000FF>report.png</color>");  // nothing more was waiting
  // A long message wraps inside the screen: the pill grows instead of running off the edges.
  PelloraToast::OpenMsg(std::string(40, 'w') + " " + std::string(40, 'w') + " " + std::string(40, 'w'));
  m_loop.Frame();
  auto* pill = &engine::ui::GetRect(content->gameObject());
  EXPECT_GT(pill->Size().y, 100.0f);
  EXPECT_LE(pill->Size().x, 720.0f);
  Seconds(2.3);
  // Running out of time scales the content to 0 but leaves the view active, so the state alone
  // doesn't tell whether a message is visible.
  EXPECT_EQ(UIMgr::GetState<PelloraToast>(), EViewState::Open);  // stays open, shrunk
  Toast::Open("need_more");
  EXPECT_EQ(UIMgr::GetState<PelloraToast>(), EViewState::Close);
  Toast::Open("");
  EXPECT_EQ(UIMgr::GetView<Toast>()->Message(), "Need more coins");
  // The busy indicator logs its showing and closing.
  Testing::LogCapture log;
  UIMgr::GetView<WaitingView>()->Open();
  UIMgr::GetView<WaitingView>()->Close();
  EXPECT_TRUE(log.Contains("WaitingView Show"));
  EXPECT_TRUE(log.Contains("WaitingView Close"));
}

TEST_F(MvcTest, localised_atlases_follow_the_configured_language) {
  ConfigMgr::Instance().SetLanguage(SystemLanguage::Japanese);
  // An empty resolver makes the manager's next Update() install its own again, since it checks for
  // one every frame.
  m_ui.SetAtlasResolver({});
  m_loop.Frame();  // the manager installs its resolver
  ASSERT_NE(m_ui.Atlas("Lang"), nullptr);
  EXPECT_EQ(m_ui.Atlas("Lang")->Name(), "Lang_jp");
  EXPECT_EQ(m_ui.Atlas("UI/Atlas/Common")->Name(), "Common");
  ConfigMgr::Instance().SetLanguage(SystemLanguage::English);
  m_ui.SetAtlasResolver({});
  m_loop.Frame();
  EXPECT_EQ(m_ui.Atlas("Lang")->Name(), "Lang");
}

// Covers per-frame updates, Clear() during a running animation, touch handling after it, and the
// two kinds of waits.
TEST_F(MvcTest, per_frame_hooks_run_while_shown_and_clear_deletes_all_but_the_kept_views) {
  struct Ticking : Recorder<BaseView> {
    Ticking() : Recorder({.path = "UI/WaitingView", .type = EViewType::Middle, .needUpdate = true}) {}
    void Update() override { ++ticks; }
    int ticks = 0;
  };
  auto* t = UIMgr::GetView<Ticking>();
  t->Open();
  m_loop.Frames(5);
  EXPECT_EQ(t->ticks, 5);
  t->Close();
  m_loop.Frames(5);
  // A closed view leaves its layer's list, and Update() walks only that list, so the count stands
  // still.
  EXPECT_EQ(t->ticks, 5);
  // A dialog deleted in the middle of its pop-out leaves no callback behind.
  UIMgr::GetView<DialogA>()->Open();
  Seconds(0.5);
  UIMgr::GetView<DialogA>()->Close();
  UIMgr::GetView<WaitingView>()->Open();
  // DialogA is still popping out here. Deleting it destroys the view object, whose destructor
  // kills the tween before its completion can call into freed memory.
  UIMgr::Instance()->Clear({"WaitingView"});
  Seconds(0.5);
  EXPECT_EQ(UIMgr::GetState<DialogA>(), EViewState::None);
  // Ticking was merely closed, but its root still existed, so Clear() deletes hidden views as well
  // as open ones.
  EXPECT_EQ(UIMgr::GetState<Ticking>(), EViewState::None);
  EXPECT_EQ(UIMgr::GetState<WaitingView>(), EViewState::Open);
  EXPECT_TRUE(Has("DialogA.OnDestroy"));
  // Touches work again after the clear, on every layer (the busy indicator swallows them while shown).
  UIMgr::GetView<DialogA>()->Open();
  Seconds(0.5);
  EXPECT_FALSE(m_ui.ClickPath("UIMgr/UICanvas/DialogCanvas/DemoDialog/Panel/btn_close"));
  UIMgr::GetView<WaitingView>()->Close();
  EXPECT_TRUE(m_ui.ClickPath("UIMgr/UICanvas/DialogCanvas/DemoDialog/Panel/btn_close"));
  // Real-time waits run while game time stands still; game-time waits do not.
  int real = 0, game = 0;
  UIMgr::GetView<DialogA>()->WaitForRealSeconds(0.5f, [&] { ++real; });
  UIMgr::GetView<DialogA>()->WaitForSeconds(0.5f, [&] { ++game; });
  engine::Time::SetTimeScale(0);
  // 20 frames must stay below the 0.5 s wait and 40 must reach it, which holds for frames between
  // 12.5 and 25 ms.
  m_loop.Frames(20);
  EXPECT_EQ(real, 0);
  m_loop.Frames(20);
  EXPECT_EQ(real, 1);
  EXPECT_EQ(game, 0);
  engine::Time::SetTimeScale(1);
  m_loop.Frames(40);
  EXPECT_EQ(game, 1);
}

TEST_F(MvcTest, a_middle_view_fits_its_first_child_to_the_safe_area_unless_it_keeps_its_size) {
  struct Fitted : BaseView {
    Fitted() : BaseView({.path = "UI/WaitingView", .type = EViewType::Middle}) {}
  };
  struct Kept : BaseView {
    Kept() : BaseView({.path = "UI/WaitingView", .type = EViewType::Middle, .fitSafeArea = false}) {}
  };
  // Has to be set before the views open, because the fit is computed once, when the view is built.
  m_ui.SetSafeArea({0, 40, 720, 1200});  // 40 px unsafe at the top and at the bottom
  UIMgr::GetView<Fitted>()->Open();
  UIMgr::GetView<Kept>()->Open();
  const auto panel = [](IView* view) {
    return view->root()->GetChild(0).gameObject().GetComponent<engine::ui::RectTransform>();
  };
  auto* fitted = panel(UIMgr::GetView<Fitted>());
  auto* kept = panel(UIMgr::GetView<Kept>());
  ASSERT_TRUE(fitted && kept);
  const float s = UIMgr::Instance()->CanvasScaleFactor();
  // In bottom-left coordinates the area runs from y = 40 to y = 1240 of 1280, so the offsets are
  // 40 and -40 pixels, divided by the canvas scale to get canvas units.
  EXPECT_NEAR(fitted->OffsetMin().y, 40 / s, 1e-3);
  EXPECT_NEAR(fitted->OffsetMax().y, -40 / s, 1e-3);
  EXPECT_EQ(kept->Size(), glm::vec2(96, 96));  // the template's own size
}

struct TestModel : BaseModel<TestModel> {};

// The listeners change the registration list, or throw, from within the update that is walking it;
// every view still registered when its turn comes must be told exactly once.
TEST_F(MvcTest, data_updates_survive_views_that_register_unregister_or_fail_inside_their_handler) {
  struct Listener : Recorder<BaseView> {
    Listener() : Recorder({.path = "UI/WaitingView", .type = EViewType::Middle}) {}
    std::function<void(int)> onUpdate;
    void UpdateData(int code) override {
      // All four listeners have the same class, so a name of their own is needed to tell their
      // entries apart.
      g_events.push_back(name + std::to_string(code));
      if (onUpdate) onUpdate(code);
    }
    std::string name;
  };
  Listener a, b, c, late;
  a.name = "a";
  b.name = "b";
  c.name = "c";
  late.name = "late";
  TestModel& model = TestModel::Instance();
  a.onUpdate = [&](int) {
    model.UnRegisterDataUpdate(&a);
    model.RegisterDataUpdate(&late);
  };
  b.onUpdate = [&](int) { throw std::runtime_error("broken view"); };
  model.RegisterDataUpdate(&a);
  model.RegisterDataUpdate(&a);
  model.RegisterDataUpdate(nullptr);
  model.RegisterDataUpdate(&b);
  model.RegisterDataUpdate(&c);
  // The second registration of a and the null pointer are both dropped, leaving a, b and c.
  EXPECT_EQ(model.DataUpdateViews().size(), 3u);
  Testing::LogCapture log;
  model.DataUpdate(5);
  // late was added during this round and isn't told until the next one; a took itself off without
  // making b or c miss their turn, and b's exception didn't stop c.
  EXPECT_EQ(g_events, (std::vector<std::string>{"a5", "b5", "c5"}));
  EXPECT_TRUE(log.Contains("broken view"));
  g_events.clear();
  c.onUpdate = [&](int) { model.UnRegisterDataUpdate(&late); };
  model.DataUpdate(6);
  EXPECT_EQ(g_events, (std::vector<std::string>{"b6", "c6"}));  // late was taken off before its turn
  // The model is a singleton that outlives these local views, so the remaining ones must be taken
  // off before they go out of scope; a and late already are.
  model.UnRegisterDataUpdate(&b);
  model.UnRegisterDataUpdate(&c);
}

struct Counter : BaseControl<Counter> {
  // Calls Instance() from within Init(), which works only if the instance can already be reached
  // before its Init() runs.
  void Init() override { initSawSelf = &Instance() == this; }
  bool initSawSelf = false;
};

TEST_F(MvcTest, control_is_made_once_and_runs_routines_on_the_manager) {
  EXPECT_EQ(&Counter::Instance(), &Counter::Instance());
  EXPECT_TRUE(Counter::Instance().initSawSelf);
  int fired = 0;
  Counter::Instance().WaitForSeconds(1.0f, [&] { ++fired; });
  Counter::Instance().WaitForFrame([&] { ++fired; });
  m_loop.Frame();
  // The frame wait ends within this one frame, while the one-second wait is still pending; the
  // next step of 1.1 s completes it.
  EXPECT_EQ(fired, 1);
  Seconds(1.1);
  EXPECT_EQ(fired, 2);
}

}  // namespace
