/*
 * Checks the packer on its own and the atlases the build has made from the art folders. The packer
 * tests call Pack and ReadSliceBorder directly, while the built atlas tests read finished files
 * under the build folder, so the atlases and the rasterised sprites must exist before they run.
 * Those compare the pages with the rasters pixel by pixel, then walk the view templates and data
 * tables to see that the sprites they name are packed and that close buttons look alike.
 */
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/TestKit.h"
#include "tools/atlas/AtlasPacker.h"

namespace fs = std::filesystem;

using test_kit::BinaryDir;
using test_kit::SourceDir;

namespace {

// Edges are half open, so rects that only touch do not overlap: a from 0 to 10 and b from 10 to 20
// fail the test 10 < 10.
bool Overlap(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh) {
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

TEST(AtlasPack, random_sizes_fit_inside_the_page_without_overlap) {
  // The fixed seed gives the same 80 sizes on every run, each side from 4 to 123 pixels, so a
  // failure can be repeated.
  std::mt19937 rng(7);
  std::vector<atlas::PackRect> rects;
  for (int i = 0; i < 80; ++i)
    rects.push_back({static_cast<int>(rng() % 120 + 4), static_cast<int>(rng() % 120 + 4)});
  int w = 0, h = 0;
  ASSERT_TRUE(atlas::Pack(rects, 2, w, h));
  for (size_t i = 0; i < rects.size(); ++i) {
    const auto& a = rects[i];
    EXPECT_GE(a.x, 2);
    EXPECT_GE(a.y, 2);
    EXPECT_LE(a.x + a.w + 2, w);
    EXPECT_LE(a.y + a.h + 2, h);
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const auto& b = rects[j];
      // Growing the first rect by a pixel on each side makes touching count as overlap. A rect at
      // 2 and 10 wide grows to cover 1 to 13: a neighbour at 12 fails, while one at 14, where
      // padding 2 puts it, passes.
      EXPECT_FALSE(Overlap(a.x - 1, a.y - 1, a.w + 2, a.h + 2, b.x, b.y, b.w, b.h))
          << i << " and " << j << " touch";
    }
  }
  // Wider than the largest page of 4096, so every size Pack tries is refused.
  std::vector<atlas::PackRect> huge{{5000, 10}};
  EXPECT_FALSE(atlas::Pack(huge, 2, w, h));
}

// An image decoded to four bytes a pixel whatever the file stores, so that pages and rasters can
// be compared directly. When the file cannot be decoded, px stays empty.
struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  explicit Png(const fs::path& p) {
    int n = 0;
    unsigned char* d = stbi_load(p.string().c_str(), &w, &h, &n, 4);
    if (d) px.assign(d, d + static_cast<size_t>(w) * h * 4);
    stbi_image_free(d);
  }
  // Does no bounds check, so callers must keep x and y inside the image.
  const unsigned char* At(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Every SVG of every art folder is in its built atlas, rects do not overlap, each rect holds exactly the
// rasterised drawing, and nothing is drawn outside the rects.
TEST(BuiltAtlases, every_drawing_is_packed_where_its_index_says) {
  fs::path src = SourceDir(), bin = BinaryDir();
  int atlases = 0;
  for (const auto& dir : fs::directory_iterator(src / "assets/art")) {
    if (!dir.is_directory()) continue;
    std::string name = dir.path().filename().string();
    SCOPED_TRACE(name);
    ++atlases;
    fs::path base = bin / "res/UI/Atlas" / name;
    std::ifstream in(base.string() + ".json");
    ASSERT_TRUE(in) << base;
    auto index = nlohmann::json::parse(in);
    Png page(base.string() + ".png");
    ASSERT_GT(page.w, 0);
    EXPECT_EQ(index["width"], page.w);
    EXPECT_EQ(index["height"], page.h);

    // Comparing the two sets at the end catches both a drawing that was not packed and an index
    // entry whose drawing is gone.
    std::set<std::string> expected, found;
    for (const auto& f : fs::directory_iterator(dir.path()))
      if (f.path().extension() == ".svg") expected.insert(f.path().stem().string());
    // One flag for each page pixel, set while the sprites are compared and read afterwards to find
    // pixels drawn outside them.
    std::vector<bool> covered(static_cast<size_t>(page.w) * page.h, false);
    const auto& sprites = index["sprites"];
    for (size_t i = 0; i < sprites.size(); ++i) {
      const auto& s = sprites[i];
      std::string sprite = s["name"];
      found.insert(sprite);
      int x = s["x"], y = s["y"], w = s["w"], h = s["h"];
      // These stop the test instead of only noting a failure, because the loops below use the rect
      // to index the page and the flags unchecked.
      ASSERT_GE(x, 0);
      ASSERT_GE(y, 0);
      ASSERT_LE(x + w, page.w);
      ASSERT_LE(y + h, page.h);
      for (size_t j = i + 1; j < sprites.size(); ++j)
        EXPECT_FALSE(Overlap(x, y, w, h, sprites[j]["x"], sprites[j]["y"], sprites[j]["w"], sprites[j]["h"]))
            << sprite << " overlaps " << sprites[j]["name"];
      Png raster(bin / "atlas_src" / name / (sprite + ".png"));
      // The sizes must agree before the pixels are compared, since the loops run over the index's
      // size in the raster as well.
      ASSERT_EQ(raster.w, w) << sprite;
      ASSERT_EQ(raster.h, h) << sprite;
      int differing = 0, opaque = 0;
      for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
          covered[static_cast<size_t>(y + yy) * page.w + x + xx] = true;
          // All four bytes must match, so even a fully transparent pixel has to keep its colour
          // values.
          if (std::memcmp(page.At(x + xx, y + yy), raster.At(xx, yy), 4) != 0) ++differing;
          if (raster.At(xx, yy)[3] > 0) ++opaque;
        }
      EXPECT_EQ(differing, 0) << sprite;
      // More than a twentieth of the pixels must show something: a 40 by 40 sprite has 1600, so it
      // needs at least 81.
      EXPECT_GT(opaque, w * h / 20) << sprite << " is nearly empty";
    }
    EXPECT_EQ(found, expected);
    int stray = 0;
    for (int yy = 0; yy < page.h; ++yy)
      for (int xx = 0; xx < page.w; ++xx)
        if (!covered[static_cast<size_t>(yy) * page.w + xx] && page.At(xx, yy)[3] != 0) ++stray;
    EXPECT_EQ(stray, 0);
  }
  // Keeps the test from passing when the loop finds no art folders to check.
  EXPECT_GE(atlases, 2);
}

// A sprite missing from its atlas draws as a white box: every one a view template names, and every menu
// function's and goods' icon, is packed.
TEST(BuiltAtlases, every_sprite_the_views_and_the_function_table_name_is_packed) {
  fs::path src = SourceDir(), bin = BinaryDir();
  // Sprite names of each atlas already read, so that an index is parsed once however many
  // templates use it.
  std::map<std::string, std::set<std::string>> packed;
  // Takes the atlas path below the build folder without its extension. An atlas with no index file
  // counts as not having the sprite.
  const auto has = [&](const std::string& atlas, const std::string& sprite) {
    if (!packed.count(atlas)) {
      std::ifstream in((bin / (atlas + ".json")).string());
      if (!in) return false;
      auto& names = packed[atlas];
      const nlohmann::json index = nlohmann::json::parse(in);
      for (const auto& s : index["sprites"]) names.insert(s["name"].get<std::string>());
    }
    return packed[atlas].count(sprite) > 0;
  };
  // Held in a std::function so that the lambda can call itself by name. It goes into every value,
  // as an object naming a sprite may sit at any depth, but checks only objects that hold both a
  // sprite string and an atlas.
  std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& node,
                                                                            const std::string& file) {
    if (node.is_object()) {
      if (node.contains("sprite") && node["sprite"].is_string() && node.contains("atlas")) {
        EXPECT_TRUE(has("res/" + node["atlas"].get<std::string>(), node["sprite"].get<std::string>()))
            << file << ": " << node["atlas"] << " " << node["sprite"];
      }
      for (const auto& [key, value] : node.items()) walk(value, file);
    } else if (node.is_array()) {
      for (const auto& value : node) walk(value, file);
    }
  };
  int templates = 0;
  for (const auto& f : fs::recursive_directory_iterator(src / "assets/ui")) {
    if (f.path().extension() != ".json") continue;
    ++templates;
    std::ifstream in(f.path());
    walk(nlohmann::json::parse(in, nullptr, false), f.path().lexically_relative(src).string());
  }
  EXPECT_GT(templates, 10);
  // Rows of these tables give only an icon name, so the atlas each table draws from is paired with
  // it here.
  for (const auto& [table, atlas] : {std::pair{"FunctionCfg", "Icons"}, std::pair{"GoodsCfg", "Goods"}}) {
    std::ifstream rows((src / "assets/data" / (std::string(table) + ".json")).string());
    for (const auto& row : nlohmann::json::parse(rows))
      EXPECT_TRUE(has(std::string("res/UI/Atlas/") + atlas, row["icon"].get<std::string>()))
          << table << ": " << row["icon"];
  }
}

// One close button across the game's screens and dialogs: the round red cross, drawn whole.
TEST(BuiltAtlases, every_close_button_of_the_game_wears_the_round_cross) {
  const fs::path ui = SourceDir() / "assets/ui";
  std::vector<fs::path> files;
  for (const char* folder : {"minigames", "shop", "main"})
    for (const auto& f : fs::directory_iterator(ui / folder))
      if (f.path().extension() == ".json") files.push_back(f.path());
  // The framework's own fixtures also live under UI/; these are the game's.
  for (const char* name : {"BoxOpenDialog", "CollectDialog", "CollectRewardDialog", "DailyRewardDialog",
                           "DailyTaskView", "ExchangeDialog", "LeveUpDialog"})
    files.push_back(ui / "UI" / (std::string(name) + ".json"));
  int buttons = 0;
  // Visits a node and then its children, checking those that bear one of the two close button
  // names.
  std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& node,
                                                                            const std::string& file) {
    const std::string name = node.value("name", "");
    if (name == "btn_close" || name == "BackBtn") {
      ++buttons;
      std::string sprite;
      float w = 0, h = 0;
      for (const auto& c : node["components"]) {
        if (c.value("type", "") == "Image") sprite = c.value("sprite", "");
        if (c.value("type", "") == "RectTransform" && c.contains("size")) w = c["size"][0], h = c["size"][1];
      }
      EXPECT_EQ(sprite, "close") << file << " " << name;
      EXPECT_EQ(w, h) << file << " " << name << ": the cross is round";
      // Even an empty children list fails here, as the key itself must be absent.
      EXPECT_FALSE(node.contains("children")) << file << " " << name << ": no label over the cross";
    }
    if (node.contains("children"))
      for (const auto& child : node["children"]) walk(child, file);
  };
  for (const fs::path& f : files) {
    std::ifstream in(f);
    ASSERT_TRUE(in) << f;
    walk(nlohmann::json::parse(in), f.filename().string());
  }
  // Guards against a pass with nothing checked, should the buttons be renamed or the files moved.
  EXPECT_GT(buttons, 15);
}

// The panel carries four insets of 40 and the coin has none, which covers both outcomes of the
// search.
TEST(SliceBorder, read_from_the_svg_root_and_zero_when_absent) {
  fs::path src = SourceDir();
  EXPECT_EQ(atlas::ReadSliceBorder((src / "assets/art/Common/panel.svg").string()),
            (std::array<float, 4>{40, 40, 40, 40}));
  EXPECT_EQ(atlas::ReadSliceBorder((src / "assets/art/Goods/coin.svg").string()),
            (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
