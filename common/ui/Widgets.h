// Small UI pieces the screens are built from.
//
// Sections: reward flights (AnimHelper), the triangle rasterizer (PolyFill), mesh effects on vertex streams
// (OutlineAndShadow, TextSpacing, FlashHelper), graphics (CircleImage, UIBlank), clipping
// (SafeAreaClipper), layout (ImageLayoutElement), carousels (UIScrollBanner, UIScrollPanel), the camera
// adapter and three tiny behaviours, and the linked rich text (NewLinkText).
#pragma once

#include <glm/glm.hpp>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Tween.h"
#include "engine/ui/UI.h"

namespace Common::UI {

namespace AnimHelper {
// `count` pooled copies of `path` scatter around `start` and fly to `end` (world positions); the returned
// sequence completes when the last has arrived.
engine::Sequence FlyAnim(const std::string& path, engine::Transform& parent, glm::vec3 start, glm::vec3 end,
                         int count, float duration);
// One pooled copy in a straight line.
engine::Sequence FlyStarAnim(const std::string& path, engine::Transform& parent, glm::vec3 start,
                             glm::vec3 end, float duration);
// Plays `state` of the effect template at `path` under `parent`, made there the first time and reused
// after; its animator, or null (logged) when the template is missing or has none.
engine::ui::Animator* PlayEffect(const std::string& path, engine::Transform& parent,
                                 const std::string& state);
}  // namespace AnimHelper

// Reports every integer point a triangle covers (left and bottom edges in, right and top edges out).
class PolyFill {
 public:
  using DrawPoint = std::function<void(int x, int y)>;
  DrawPoint drawPointCallback;
  void drawTriangle(glm::vec2 v1, glm::vec2 v2, glm::vec2 v3);
};

// One vertex of a triangle stream (six per character quad).
struct UIVertex {
  glm::vec2 position{0};
  glm::vec4 color{1};
  glm::vec2 uv0{0};
  glm::vec2 uv1{0};
};

class OutlineAndShadow : public engine::Component {
 public:
  glm::vec4 outlineColor{0, 0, 0, 1};
  glm::vec2 outlineDistance{1, -1};
  glm::vec4 shadowColor{0, 0, 0, 1};
  glm::vec2 shadowDistance{1, -1};
  bool useGraphicAlpha = true;

  void SetColor(glm::vec4 outline);
  void SetColor(glm::vec4 outline, glm::vec4 shadow);
  // Shadow, four outline copies, then the glyphs: 6 N vertices for N.
  std::vector<UIVertex> ModifyMesh(const std::vector<UIVertex>& stream) const;
  // Applies the effect to the Text on this object (the text pipeline draws the copies).
  void Apply();
  void Start() override { Apply(); }
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;
};

class TextSpacing : public engine::Component {
 public:
  float _textSpacing = 1;
  // Moves the k-th character of each line right by k × spacing (six stream vertices per character).
  void ModifyMesh(std::vector<UIVertex>& stream) const;
  void Start() override;
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;
};

class FlashHelper : public engine::Component {
 public:
  glm::vec4 uvs{0, 0, 1, 1};
  void ModifyMesh(std::vector<UIVertex>& mesh) const;
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;
};

// A circle or ring cut from the image's sprite.
class CircleImage : public engine::ui::Image {
 public:
  float fillPercent = 1;
  bool fill = true;
  float thickness = 5;
  int segements = 40;
  bool clip = true;

  struct Mesh {
    std::vector<UIVertex> vertices;
    std::vector<int> indices;  // triangles
  };
  // Vertices relative to the pivot, for a rect of `size` with pivot x `pivotX`.
  Mesh BuildMesh(glm::vec2 size, float pivotX) const;
  void Draw(engine::SpriteBatch& batch, const engine::Rect& rect, float alpha) override;
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;
};

// Takes touches over its rect and draws nothing.
class UIBlank : public engine::ui::Graphic {
 public:
  void Draw(engine::SpriteBatch&, const engine::Rect&, float) override {}
};

// Clips its subtree to its rect; an empty rect switches clipping off.
class SafeAreaClipper : public engine::ui::RectMask {
 public:
  bool ClipsWhenEmpty() const override { return false; }
};

// Preferred height from the image's aspect and the preferred width.
class ImageLayoutElement : public engine::ui::LayoutElement {
 public:
  void CalculateLayoutInputVertical() override;
};

// Two pictures that take turns sliding in every 5 s, or on a swipe.
class UIScrollBanner : public engine::ui::UIBehaviour {
 public:
  std::string bannerA = "BannerA", bannerB = "BannerB";  // child raw images
  std::vector<std::shared_ptr<engine::Texture>> TextureArray;
  bool ScrollToLeft = true;
  int NextIndex() const { return m_nextIndex; }
  int BannerIndex() const { return m_bannerIndex; }
  void ScrollNext() { Scroll(ScrollToLeft); }
  void Scroll(bool left);
  bool WantsDrag() const override { return true; }
  void OnEndDrag(const engine::ui::PointerEventData& e) override;
  void Start() override;
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;

 private:
  void Show(engine::GameObject* banner, int picture);
  int m_nextIndex = 0;
  int m_bannerIndex = 0;
};

// Panels that slide along one after another every 5 s, or on a swipe.
class UIScrollPanel : public engine::ui::UIBehaviour {
 public:
  std::vector<std::string> m_PanelArray;  // child paths
  bool ScrollToLeft = true;
  int NextIndex() const { return m_nextIndex; }
  void ScrollNext() { Scroll(ScrollToLeft); }
  void Scroll(bool left);
  bool WantsDrag() const override { return true; }
  void OnEndDrag(const engine::ui::PointerEventData& e) override;
  void Start() override;
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;

 private:
  int m_nextIndex = 0;
};

// Widens the camera's view on screens taller than 16:9 so the table keeps its width.
class CameraAdapter : public engine::Component {
 public:
  bool isFixX = false;
  std::string background;  // child path scaled with the field of view; empty for none
  float fieldOfView = 60;
  float positionX = 0;
  // Screen size in pixels; the render system's when not given.
  void Adapter(glm::vec2 screen = glm::vec2(0));
  void Start() override;
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;
};

class AnimationEventListener : public engine::Component {
 public:
  std::function<void(const std::string&)> onEvent;
  AnimationEventListener& SetEvent(std::function<void(const std::string&)> handle) {
    onEvent = std::move(handle);
    return *this;
  }
  void OnEvent(const std::string& msg) {
    if (onEvent) onEvent(msg);
  }
};

class DontDestroyBehaviour : public engine::Component {
 public:
  void Awake() override;
};

// Links in a text: <a href=name>label</a> is drawn coloured and underlined and reports taps by name.
class NewLinkText : public engine::ui::Text {
 public:
  struct HrefInfo {
    int charStartIndex = 0, charEndIndex = 0;  // in the output text's characters (markup excluded)
    std::string name;
    bool isAddUnderLineDistance = false;
    glm::vec4 linkTextColor{0, 0, 1, 1};
    std::vector<engine::Rect> boxes;  // one per line, in the text rect's pixels (+y down)
  };
  float underLineWidth = 0.15f;  // of the font size
  float underLineOffset = -5;
  glm::vec4 linkTextColor{0.2f, 0.45f, 1, 1};
  bool needLinkTextColor = true;
  bool needUnderLine = true;
  std::function<void(const std::string&)> onHrefClick;

  NewLinkText();
  void SetNeedUnderLineAndTextColor(bool needTextColor, bool needLine) {
    needLinkTextColor = needTextColor;
    needUnderLine = needLine;
  }
  // The text drawn: link markup replaced by its (coloured) label.
  std::string GetOutputText(const std::string& text);
  const std::vector<HrefInfo>& HrefInfos() const { return m_HrefInfos; }
  // Recomputes links and their boxes for a rect of `size` pixels (drawing does it too).
  void Populate(glm::vec2 size);

  void Draw(engine::SpriteBatch& batch, const engine::Rect& rect, float alpha) override;
  void Load(const nlohmann::json& properties, const engine::LoadContext& context) override;
  // A tap at a point of the text rect (pixels from its top-left): the first link box holding it.
  void ClickAt(glm::vec2 local);

 private:
  std::vector<HrefInfo> m_HrefInfos;
  float m_scale = 1;
};

// Inline images in a text: <quad name="icon" width=40 offset=0></quad> becomes an image between the
// characters. The text makes room with spaces as wide as the image, so following characters move aside and
// aligned lines stay aligned; pooled child images are placed over the gaps.
class NewLinkImageText : public engine::ui::Text {
 public:
  struct ImageInfo {
    int preCharIndex = -1;  // visible character just before the image, -1 at the start
    int charIndex = 0;      // first visible character after the gap
    float width = 0, height = 0, offset = 0;
    std::string name;
  };
  std::vector<engine::Sprite> placeHolder;  // by name, else by the image's position
  std::function<const engine::Sprite*(const std::string& name)> funLoadSprite;
  float offset_X = 0;

  // The text laid out: each quad replaced by spaces; fills ImageInfos and shows the pool images.
  std::string GetFinalText(const std::string& text);
  const std::vector<ImageInfo>& ImageInfos() const { return m_infos; }
  // Child images in use, in quad order.
  std::vector<engine::ui::Image*> Images() const;
  // Places the images for a text rect of `size` pixels (drawing does it too).
  void Populate(glm::vec2 size);
  void Draw(engine::SpriteBatch& batch, const engine::Rect& rect, float alpha) override;
  void LateUpdate(float dt) override;  // places the images before the frame's layout

 private:
  std::vector<ImageInfo> m_infos;
  std::vector<engine::Handle<engine::ui::Image>> m_ImagesPool;
};

// Relays clicks on a NewLinkText object to its ClickAt (the text itself is a graphic, not a behaviour).
class LinkClickRelay : public engine::ui::UIBehaviour {
 public:
  bool WantsClick() const override { return true; }
  void OnPointerClick(const engine::ui::PointerEventData& e) override;
};

// Registers the engine's UI types and the ones above for templates.
void RegisterWidgets();

}  // namespace Common::UI
