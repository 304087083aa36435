// Layout groups and elements: children placed in rows, columns and grids and sized to their content.
#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/UIParts.h"

namespace engine::ui {

// Measures and places the children of rows, columns and grids. PreferredSize works from the inside
// out: Preferred asks each child for its size and calls back into PreferredSize for nested groups.
// Apply works from the outside in, dividing the group's current rect and overwriting the anchors,
// size and position of its children. Both take their children from LayoutChildren and count grid
// columns by the same formula, so a change to one must be made in the other. Padding is ordered
// left, right, top, bottom.
void LayoutElement::Load(const json& p, const LoadContext&) {
  ReadValue(p, "preferredWidth", preferredWidth);
  ReadValue(p, "preferredHeight", preferredHeight);
  ReadValue(p, "flexibleWidth", flexibleWidth);
  ReadValue(p, "flexibleHeight", flexibleHeight);
  ReadValue(p, "ignoreLayout", ignoreLayout);
}

namespace {
std::vector<RectTransform*> LayoutChildren(RectTransform& self) {
  std::vector<RectTransform*> out;
  Transform& t = self.transform();
  for (std::size_t i = 0; i < t.ChildCount(); ++i) {
    GameObject& c = t.GetChild(i).gameObject();
    // Only the child's own flag counts, so a group under an inactive parent can still be measured.
    // Skipped children leave no gap.
    if (!c.ActiveSelf()) continue;
    if (auto* le = c.GetComponent<LayoutElement>(); le && le->ignoreLayout) continue;
    out.push_back(&GetRect(c));
  }
  return out;
}

// Later sources override earlier ones: the rect's own size, then a nested group, then the text
// height, then the layout element. Negative values mean no preference and leave the size as it
// was.
glm::vec2 Preferred(RectTransform& r) {
  glm::vec2 size = r.Size();
  GameObject& go = r.gameObject();
  if (auto* g = go.GetComponent<LayoutGroup>()) size = g->PreferredSize(r);
  if (auto* gr = go.GetComponent<Graphic>(); gr && dynamic_cast<Text*>(gr)) {
    float h = gr->PreferredHeight();
    if (h >= 0) size.y = h;
  }
  if (auto* le = go.GetComponent<LayoutElement>()) {
    // Called before the fields are read, so any preference it sets takes effect in this pass.
    le->CalculateLayoutInputVertical();
    if (le->preferredWidth >= 0) size.x = le->preferredWidth;
    if (le->preferredHeight >= 0) size.y = le->preferredHeight;
  }
  return size;
}
}  // namespace

glm::vec2 LayoutGroup::PreferredSize(RectTransform& self) {
  auto children = LayoutChildren(self);
  glm::vec2 inner(0);
  if (kind == Kind::Grid) {
    float width = self.Size().x - padding.x - padding.y;
    int cols = constraintCount > 0
                   ? constraintCount
                   : std::max(1, int((width + gridSpacing.x) / std::max(1.0f, cellSize.x + gridSpacing.x)));
    // Rounds up: 7 children in 3 columns need 3 rows. With no children there are 0 rows, and the
    // max below keeps the gap count from going negative.
    int rows = (int(children.size()) + cols - 1) / cols;
    inner = {cols * cellSize.x + (cols - 1) * gridSpacing.x,
             rows * cellSize.y + std::max(0, rows - 1) * gridSpacing.y};
  } else {
    int main = kind == Kind::Horizontal ? 0 : 1;
    for (auto* c : children) {
      glm::vec2 p = Preferred(*c);
      // Sizes add up along the main axis, while the widest or tallest child decides the other.
      inner[main] += p[main];
      inner[1 - main] = std::max(inner[1 - main], p[1 - main]);
    }
    // The empty check matters because size() is unsigned, and 0 - 1 would wrap to a huge count.
    if (!children.empty()) inner[main] += spacing * float(children.size() - 1);
  }
  return inner + glm::vec2(padding.x + padding.y, padding.z + padding.w);
}

void LayoutGroup::Apply(RectTransform& self) {
  auto children = LayoutChildren(self);
  Rect r = self.LocalRect();
  glm::vec2 inner(r.w - padding.x - padding.y, r.h - padding.z - padding.w);
  glm::vec2 align = AlignFactors(childAlignment);
  // topLeft is measured right and down from the group's top left corner. Anchors joined at (0, 1)
  // make sizeDelta the full size, and y is negated because anchored positions grow upward. For
  // topLeft (10, 20), size 100x40 and a centred pivot, the position is (60, -40).
  auto place = [&](RectTransform& c, glm::vec2 topLeft, glm::vec2 size) {
    c.anchorMin = c.anchorMax = {0, 1};
    c.sizeDelta = size;
    c.SetAnchoredPosition({topLeft.x + c.pivot.x * size.x, -topLeft.y - (1 - c.pivot.y) * size.y});
  };
  if (kind == Kind::Grid) {
    // One gap is added to the width because n cells have only n - 1 gaps: width 320 with cells of
    // 100 and gaps of 10 gives 330 / 110 = 3 columns. At least one column is used, however narrow
    // the group.
    int cols = constraintCount > 0
                   ? constraintCount
                   : std::max(1, int((inner.x + gridSpacing.x) / std::max(1.0f, cellSize.x + gridSpacing.x)));
    // The block of columns is aligned sideways as a whole; rows start at the top padding.
    float used = cols * cellSize.x + (cols - 1) * gridSpacing.x;
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Fills row by row: with 3 columns, index 4 lands in column 1 of row 1.
      int col = int(i) % cols, row = int(i) / cols;
      glm::vec2 tl(padding.x + (inner.x - used) * align.x + col * (cellSize.x + gridSpacing.x),
                   padding.z + row * (cellSize.y + gridSpacing.y));
      place(*children[i], tl, cellSize);
    }
    return;
  }
  int main = kind == Kind::Horizontal ? 0 : 1, cross = 1 - main;
  bool controlMain = main == 0 ? controlChildWidth : controlChildHeight;
  bool controlCross = cross == 0 ? controlChildWidth : controlChildHeight;
  bool expandMain = main == 0 ? forceExpandWidth : forceExpandHeight;
  bool expandCross = cross == 0 ? forceExpandWidth : forceExpandHeight;
  std::vector<glm::vec2> sizes;
  float total = 0;
  for (auto* c : children) {
    // All sizes are gathered before any child is placed, since the total decides the positions. An
    // axis the group does not control keeps the child's current size.
    glm::vec2 s = controlMain || controlCross ? Preferred(*c) : c->Size();
    if (!controlMain) s[main] = c->Size()[main];
    if (!controlCross) s[cross] = c->Size()[cross];
    if (controlCross && expandCross) s[cross] = inner[cross];
    sizes.push_back(s);
    total += s[main];
  }
  if (!children.empty()) total += spacing * float(children.size() - 1);
  float extra = inner[main] - total;
  if (controlMain && expandMain && extra > 0 && !children.empty()) {
    // Leftover space is shared equally: 300 inside with three children totalling 240 adds 20 to
    // each. Clearing extra then leaves nothing for alignment to shift.
    for (auto& s : sizes) s[main] += extra / float(children.size());
    extra = 0;
  }
  float alignMain = main == 0 ? align.x : align.y, alignCross = cross == 0 ? align.x : align.y;
  // Children too large for the group are not shrunk; they start at the padding and run over the
  // far end.
  float pos = std::max(0.0f, extra) * alignMain;
  for (std::size_t i = 0; i < children.size(); ++i) {
    glm::vec2 tl;
    tl[main] = (main == 0 ? padding.x : padding.z) + pos;
    tl[cross] = (cross == 0 ? padding.x : padding.z) + (inner[cross] - sizes[i][cross]) * alignCross;
    place(*children[i], tl, sizes[i]);
    pos += sizes[i][main] + spacing;
  }
}

void LayoutGroup::Load(const json& p, const LoadContext&) {
  std::string k;
  ReadValue(p, "kind", k);
  // Any other name, or none, keeps the current kind.
  if (k == "horizontal") kind = Kind::Horizontal;
  if (k == "grid") kind = Kind::Grid;
  auto pad = p.find("padding");
  // Padding is taken only as an array of four; an entry that is not a number keeps its old value.
  if (pad != p.end() && pad->is_array() && pad->size() == 4)
    for (int i = 0; i < 4; ++i)
      if ((*pad)[i].is_number()) padding[i] = (*pad)[i].get<float>();
  ReadValue(p, "spacing", spacing);
  ReadValue(p, "cellSize", cellSize);
  ReadValue(p, "gridSpacing", gridSpacing);
  ReadValue(p, "constraintCount", constraintCount);
  std::string align;
  ReadValue(p, "childAlignment", align);
  childAlignment = AlignFromName(align, childAlignment);
  ReadValue(p, "controlChildWidth", controlChildWidth);
  ReadValue(p, "controlChildHeight", controlChildHeight);
  ReadValue(p, "forceExpandWidth", forceExpandWidth);
  ReadValue(p, "forceExpandHeight", forceExpandHeight);
  ReadValue(p, "fitContent", fitContent);
}

}  // namespace engine::ui
