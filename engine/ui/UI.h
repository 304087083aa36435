// The canvas UI: components on scene objects, laid out, hit-tested and drawn by a UISystem.
//
// Sections: RectTransform, Canvas, CanvasGroup, Graphic (Image, RawImage, Text), RectMask, UIBehaviour and
// the controls (Button, Toggle, Slider, ScrollRect, InputField), layout (LayoutElement, LayoutGroup),
// Animator, UISystem.
//
// Coordinates: canvas units with +y up. A RectTransform's rect is relative to its pivot; its transform's
// local position is the pivot's place relative to the parent's pivot. A root canvas sits at the world
// origin and is as large as the screen divided by its scale factor (reference 720×1280, portrait), so UI
// world positions are root-canvas units. Everything but the final draw runs headless.
#pragma once

#include <glm/glm.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/platform/DisplaySettings.h"
#include "engine/render/SpriteBatch.h"
#include "engine/render/Text.h"

namespace engine {

class Engine;
class SpriteAtlas;
struct InputEvent;

namespace ui {

// Anchors, pivot and offsets of a UI object (Unity-like semantics).
class RectTransform : public Component {
 public:
  glm::vec2 anchorMin{0.5f};
  glm::vec2 anchorMax{0.5f};
  glm::vec2 pivot{0.5f};
  glm::vec2 sizeDelta{100.0f};

  glm::vec2 AnchoredPosition() const;
  void SetAnchoredPosition(glm::vec2 p);
  // Offsets of the lower-left / upper-right corners from their anchors.
  glm::vec2 OffsetMin() const;
  glm::vec2 OffsetMax() const;
  void SetOffsetMin(glm::vec2 v);
  void SetOffsetMax(glm::vec2 v);
  void Stretch();  // anchors to the parent's corners, no offsets

  // Rect relative to the pivot, as of the last layout (or computed now from the parent).
  Rect LocalRect();                         // x,y = lower-left corner, +y up
  Rect LastRect() const { return m_rect; }  // from the last layout, without recomputing
  glm::vec2 Size() { return {LocalRect().w, LocalRect().h}; }
  void SetSize(glm::vec2 size);  // changes sizeDelta so the rect gets that size
  void SetHeight(float height);
  // Bottom-left, top-left, top-right, bottom-right, in world (root canvas) units.
  std::array<glm::vec3, 4> WorldCorners();
  // Recomputes this rect and its local position from the parent's rect.
  void Refresh();

  void Load(const nlohmann::json& properties, const LoadContext& context) override;

 private:
  friend class UISystem;
  glm::vec2 m_anchoredPosition{0.0f};
  glm::vec2 m_lastLocal{0.0f};  // local position we wrote; a difference means someone moved the transform
  bool m_wrote = false;
  Rect m_rect;
  glm::vec2 m_anchorRef{0.0f};
};

RectTransform& GetRect(GameObject& go);  // adds one when missing

class Canvas : public Component {
 public:
  int sortOrder = 0;
  bool overrideSorting = false;  // a nested canvas drawn in its own sort order
  // Root canvases only: the reference resolution and how width and height are matched (0 width, 1 height).
  glm::vec2 referenceResolution{720.0f, 1280.0f};
  float matchWidthOrHeight = 0.5f;
  bool raycaster = true;  // receives pointer input

  bool IsRoot() const;
  float ScaleFactor() const;  // root canvas's scale from canvas units to screen pixels
  Canvas& RootCanvas();
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void OnEnable() override;
  void OnDisable() override;
};

// Alpha and input switch for a subtree.
class CanvasGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
};

enum class UIMaterial { Default, Grey, Shadow };

class Graphic : public Component {
 public:
  glm::vec4 color{1.0f};
  bool raycastTarget = true;
  UIMaterial material = UIMaterial::Default;

  void SetAlpha(float a) { color.a = a; }
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  // Adds this graphic's geometry; `rect` is its screen rect, `alpha` the inherited group alpha.
  virtual void Draw(SpriteBatch& batch, const Rect& rect, float alpha) = 0;
  virtual float PreferredWidth() { return -1; }
  virtual float PreferredHeight() { return -1; }
};

class Image : public Graphic {
 public:
  Sprite sprite;  // empty texture: a plain colour rect
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1.0f;
  bool fillClockwise = true;
  bool fillFromEnd = false;
  bool preserveAspect = false;

  bool HasSprite() const { return sprite.texture != nullptr || !sprite.name.empty(); }
  // "UI/Atlas/Common" + sprite name, through UISystem's atlas cache; false (logged) when absent.
  bool SetSprite(std::string_view atlasPath, std::string_view spriteName);
  void Draw(SpriteBatch& batch, const Rect& rect, float alpha) override;
  float PreferredWidth() override { return sprite.size.x > 0 ? sprite.size.x : -1; }
  float PreferredHeight() override { return sprite.size.y > 0 ? sprite.size.y : -1; }
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
};

// A whole texture (pictures that are not in an atlas).
class RawImage : public Graphic {
 public:
  std::shared_ptr<Texture> texture;
  glm::vec4 uvRect{0, 0, 1, 1};
  void Draw(SpriteBatch& batch, const Rect& rect, float alpha) override;
};

class Text : public Graphic {
 public:
  Text();
  TextSettings settings;  // settings.richText stays false unless the template or view enables it
  std::shared_ptr<Font> font;
  // The template's message key ("key"): whoever builds views from templates puts the localised text in.
  std::string key;

  const std::string& GetText() const { return m_text; }
  virtual void SetText(std::string text) { m_text = std::move(text); }
  float PreferredWidth() override;
  float PreferredHeight() override;  // for the current rect width
  void Draw(SpriteBatch& batch, const Rect& rect, float alpha) override;
  void Load(const nlohmann::json& properties, const LoadContext& context) override;

  // What is drawn in a box of `box` pixels with `s` (sizes in pixels): the text at its size when it fits
  // (one line: its width; wrapped: its height, and no word broken), else at the largest smaller size that
  // fits, down to half the size (never under kMinFitSize), else at that size cut short with an ellipsis.
  // A katakana word is kept whole down to three quarters of the size; below that it may break.
  // Best-fit texts keep their own sizing.
  struct Fitted {
    int fontSize = 0;
    std::string text;
    bool fits = true;  // false: even the ellipsis overflows (a box too small for one character)
  };
  static constexpr int kMinFitSize = 10;
  Fitted Fit(const TextSettings& s, glm::vec2 box);

 protected:
  std::string m_text;

 private:
  bool Fits(const TextSettings& s, std::string_view text, glm::vec2 box, bool wholeKana = false);
  std::string m_fitFor;  // the text, size and box of m_fitted
  Fitted m_fitted;
};

// Clips the subtree (drawing and hits) to this rect.
class RectMask : public Component {
 public:
  // An empty rect clips everything away, unless the mask lets its subtree go unclipped then.
  virtual bool ClipsWhenEmpty() const { return true; }
};

// Base of components that take pointer events; handlers are found from the hit graphic up its parents.
struct PointerEventData {
  glm::vec2 position{0};       // screen pixels, origin top-left
  glm::vec2 delta{0};          // since the previous event
  glm::vec2 pressPosition{0};  // where the press began
  bool dragging = false;
  glm::vec2 scrollDelta{0};  // wheel notches of a scroll, y > 0 up
};

class UIBehaviour : public Component {
 public:
  virtual bool WantsClick() const { return false; }
  virtual bool WantsDrag() const { return false; }
  virtual void OnPointerDown(const PointerEventData&) {}
  virtual void OnPointerUp(const PointerEventData&) {}
  virtual void OnPointerClick(const PointerEventData&) {}
  virtual void OnBeginDrag(const PointerEventData&) {}
  virtual void OnDrag(const PointerEventData&) {}
  virtual void OnEndDrag(const PointerEventData&) {}
};

// A click receiver for any object (the table's background, a link label).
class PointerClickListener : public UIBehaviour {
 public:
  std::function<void(const PointerEventData&)> onClick;
  bool WantsClick() const override { return true; }
  void OnPointerClick(const PointerEventData& e) override {
    if (onClick) onClick(e);
  }
};

class Selectable : public UIBehaviour {
 public:
  bool interactable = true;
  // Interactable here and in every CanvasGroup above.
  bool IsInteractable() const;
  Graphic* TargetGraphic() const;
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
};

class Button : public Selectable {
 public:
  std::vector<std::function<void()>> onClick;
  bool WantsClick() const override { return true; }
  void OnPointerClick(const PointerEventData& e) override;
};

class Toggle : public Selectable {
 public:
  std::string graphicPath = "Checkmark";  // child shown while on
  std::function<void(bool)> onValueChanged;
  bool IsOn() const { return m_on; }
  void SetIsOn(bool on, bool notify = true);
  bool WantsClick() const override { return true; }
  void OnPointerClick(const PointerEventData& e) override;
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void Start() override { SetIsOn(m_on, false); }

 private:
  bool m_on = false;
};

class Slider : public Selectable {
 public:
  float minValue = 0, maxValue = 1;
  bool wholeNumbers = false;
  std::string fillPath = "Fill Area/Fill";  // child whose right anchor follows the value
  std::string handlePath;                   // optional child placed at the value
  std::function<void(float)> onValueChanged;
  float Value() const { return m_value; }
  float NormalizedValue() const;
  void SetValue(float value, bool notify = true);
  bool WantsClick() const override { return true; }
  bool WantsDrag() const override { return interactable; }
  void OnPointerDown(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
  void Start() override { SetValue(m_value, false); }

 private:
  void SetFromScreen(glm::vec2 screen);
  float m_value = 0;
};

// Drags a content rect inside a viewport; springs back when pulled past its edges.
class ScrollRect : public UIBehaviour {
 public:
  std::string viewportPath = "Viewport";
  std::string contentPath = "Viewport/Content";
  bool horizontal = false;
  bool vertical = true;
  bool elastic = true;
  float elasticity = 0.1f;  // seconds to settle back
  bool inertia = true;
  float decelerationRate = 0.135f;  // velocity kept after one second
  float scrollSensitivity = 80.0f;  // canvas units per wheel notch
  std::function<void(glm::vec2)> onValueChanged;

  RectTransform* Content() const;
  RectTransform* Viewport() const;
  // 0..1 per axis: x 0 left, y 0 bottom (Unity's convention).
  glm::vec2 NormalizedPosition();
  void SetNormalizedPosition(glm::vec2 p);
  void StopMovement() { m_velocity = glm::vec2(0); }

  bool WantsDrag() const override { return true; }
  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;
  // The mouse wheel over the list (the UI system hands it to the nearest scroll view up the tree).
  void OnScroll(const PointerEventData& e);
  void LateUpdate(float dt) override;
  void Load(const nlohmann::json& properties, const LoadContext& context) override;

 private:
  glm::vec2 Overshoot(glm::vec2 contentPos);  // how far the content is past its bounds
  bool m_dragging = false;
  glm::vec2 m_velocity{0};
  glm::vec2 m_springVelocity{0};
};

// Single-line text entry: focus by click, Text events append, Backspace deletes, characterLimit caps.
class InputField : public Selectable {
 public:
  std::string textPath = "Text";
  std::string placeholderPath = "Placeholder";
  int characterLimit = 0;  // in characters (code points); 0 unlimited
  std::function<void(const std::string&)> onValueChanged;
  std::function<void(const std::string&)> onEndEdit;

  const std::string& GetText() const { return m_text; }
  void SetText(std::string text);
  bool IsFocused() const { return m_focused; }
  void SetFocused(bool focused);
  bool WantsClick() const override { return true; }
  void OnPointerClick(const PointerEventData& e) override;
  void Start() override { Refresh(); }
  void Load(const nlohmann::json& properties, const LoadContext& context) override;

 private:
  friend class UISystem;
  void Refresh();
  void Input(const InputEvent& e);
  std::string m_text;
  bool m_focused = false;
};

// Overrides of a child's size for layout groups.
class LayoutElement : public Component {
 public:
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;
  bool ignoreLayout = false;
  // Called before the layout reads the values (elements that derive them, e.g. from an image's aspect).
  virtual void CalculateLayoutInputVertical() {}
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
};

// Places the active children; runs in the layout pass before the children are laid out.
class LayoutGroup : public Component {
 public:
  enum class Kind { Horizontal, Vertical, Grid };
  Kind kind = Kind::Vertical;
  glm::vec4 padding{0};  // left, right, top, bottom
  float spacing = 0;
  glm::vec2 cellSize{100, 100};  // grid
  glm::vec2 gridSpacing{0, 0};   // grid
  int constraintCount = 0;       // grid: fixed column count (0: as many as fit)
  TextAlign childAlignment = TextAlign::UpperLeft;
  bool controlChildWidth = false, controlChildHeight = false;
  bool forceExpandWidth = false, forceExpandHeight = false;
  bool fitContent = false;  // resize own rect along the main axis to the children (scroll contents)

  void Apply(RectTransform& self);
  glm::vec2 PreferredSize(RectTransform& self);
  void Load(const nlohmann::json& properties, const LoadContext& context) override;
};

// Keyframed states for UI objects: named states with tracks, triggers and bool parameters that pick states.
//   { "type": "Animator", "default": "Idle",
//     "states": { "Idle": { "length": 1, "loop": true, "next": "",
//                           "tracks": [ { "path": "Panel", "property": "scale|position|alpha|active",
//                                         "keys": [[0, 1,1,1], [0.5, 1.1,1.1,1]] } ] } },
//     "triggers": { "open": "Open" }, "bools": { "win": ["Lose", "Win"] } }
class Animator : public Component {
 public:
  struct Track {
    std::string path;
    std::string property;
    std::vector<std::pair<float, glm::vec3>> keys;  // time in seconds, value
  };
  struct State {
    float length = 1;  // in seconds
    bool loop = false;
    std::string next;  // state entered when a non-looping state ends
    std::vector<Track> tracks;
  };
  std::map<std::string, State> states;
  std::map<std::string, std::string> triggers;  // trigger → state
  std::map<std::string, std::pair<std::string, std::string>>
      bools;  // parameter → (state when false, when true)
  float speed = 1;

  void Play(const std::string& state, float normalizedTime = 0);
  void SetTrigger(const std::string& trigger);
  void SetBool(const std::string& name, bool value);
  bool GetBool(const std::string& name) const;
  const std::string& CurrentState() const { return m_state; }
  float NormalizedTime() const;  // past 1 for a looping state counts loops
  bool IsInState(std::string_view state) const { return m_state == state; }

  void Start() override;
  void Update(float dt) override;
  void Load(const nlohmann::json& properties, const LoadContext& context) override;

 private:
  void Apply();
  std::string m_default;
  std::string m_state;
  float m_time = 0;
  std::map<std::string, bool> m_bools;
};

// Lays out, hit-tests and draws every canvas of the engine it is attached to. One per engine; tests make one
// beside their TestLoop.
class UISystem {
 public:
  explicit UISystem(Engine& engine, int screenWidth = 720, int screenHeight = 1280);
  ~UISystem();
  UISystem(const UISystem&) = delete;
  UISystem& operator=(const UISystem&) = delete;
  static UISystem* Current();

  void SetScreenSize(int width, int height);
  glm::ivec2 ScreenSize() const { return m_screen; }
  // In screen pixels (origin top-left); defaults to the whole screen.
  void SetSafeArea(const Rect& area) { m_safeArea = area; }
  // The screen's unsafe edges (notch, rounded corners), in pixels: the safe area is the screen less them,
  // whatever its size.
  void SetSafeInsets(const SafeInsets& insets) { m_insets = insets; }
  Rect SafeArea() const;

  // Resource folder holding "UI/Atlas/<Name>.png/.json"; default: $PUSHER_RES_DIR, else the build's res/.
  void SetResourceRoot(std::string root) { m_resRoot = std::move(root); }
  std::shared_ptr<SpriteAtlas> Atlas(std::string_view path);
  // Where an atlas named in a template is looked for, in order (the game's localised variants first).
  using AtlasResolver = std::function<std::vector<std::string>(std::string_view path)>;
  void SetAtlasResolver(AtlasResolver resolver) {
    m_atlasResolver = std::move(resolver);
    m_atlases.clear();
  }
  bool HasAtlasResolver() const { return static_cast<bool>(m_atlasResolver); }

  // Input: events queued here are handled at the start of the next frame (after layout of the previous).
  void PushEvent(const InputEvent& e);
  // Off: pointer and text input are dropped (the back key still counts).
  void SetInputEnabled(bool enabled) { m_inputEnabled = enabled; }
  bool InputEnabled() const { return m_inputEnabled; }
  bool BackPressedThisFrame() const { return m_backPressed; }

  // Runs layout now (the loop does it every frame in the late phase).
  void Layout();
  // Adds every visible graphic to the batch in canvas sort order.
  void Draw(SpriteBatch& batch);

  // Screen rect (pixels, top-left origin) of a rect transform, from the last layout.
  Rect ScreenRect(RectTransform& rect);
  glm::vec2 WorldToScreen(glm::vec3 world, const Canvas& root) const;
  glm::vec3 ScreenToWorld(glm::vec2 screen, const Canvas& root) const;
  // The object a click at this screen point would reach (topmost raycast target's click handler), or null.
  GameObject* Pick(glm::vec2 screen, bool forDrag = false);
  // Clicks the centre of the object's rect through normal hit testing: true when it reached that object.
  bool Click(GameObject& target);
  // Finds "Root/Child/..." among the roots of loaded scenes and clicks it.
  bool ClickPath(std::string_view path);
  static GameObject* FindPath(std::string_view path);

  int GraphicsDrawn() const { return m_drawn; }

  struct Entry;
  struct Frame;

 private:
  void HandleEvents();
  void HandlePointer(const InputEvent& e);
  void HandleScroll(const InputEvent& e);
  void Build();
  void Visit(GameObject& go, const Rect& clip, bool clipped, float alpha, bool blocks, bool interactable,
             int canvasIndex, std::vector<std::pair<Canvas*, int>>& nested);

  Engine& m_engine;
  std::vector<std::uint64_t> m_systems;
  glm::ivec2 m_screen;
  Rect m_safeArea{0, 0, -1, -1};
  SafeInsets m_insets;
  std::string m_resRoot;
  std::map<std::string, std::shared_ptr<SpriteAtlas>, std::less<>> m_atlases;
  AtlasResolver m_atlasResolver;
  std::vector<InputEvent> m_events;
  bool m_inputEnabled = true;
  bool m_backPressed = false;
  std::unique_ptr<Frame> m_frame;
  int m_drawn = 0;
  // Pointer state between events.
  ObjectHandle m_pressTarget, m_dragTarget;
  PointerEventData m_pointer;
  bool m_pressed = false;
};

// Registers every component type above for scene and template files.
void RegisterUIComponents();

}  // namespace ui
}  // namespace engine
