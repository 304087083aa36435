// The game's one-line analytics calls, external links and small scene helpers.
#pragma once

#include <string>
#include <string_view>

#include "common/gamecore/ResMgr.h"
#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/GameObject.h"
namespace Pellora::Data {
class GlobalCfg;
}

namespace Pellora {

class PelloraUtils {
 public:
  // Addresses of the pages the game links to; configuration, set at start-up.
  struct Links {
    std::string termsOfUse = "https://pellora.example/terms";
    std::string privacyPolicy = "https://pellora.example/privacy";
    std::string storePage = "https://pellora.example/store/joyvale";
  };
  static void SetLinks(Links links);
  static const Links& GetLinks();

  // One analytics event: operation code, then entrance, tab and remark.
  static void Upload(const std::string& operationCode, const std::string& entrance = {},
                     const std::string& tab = {}, const std::string& remark = {});
  // One attribution milestone.
  static void UploadAf(const std::string& param);

  static void TermsOfUse();
  static void PricacyPolicy();
  static void ContactUs();
  static void GotoRate();

  // The object at the slash-separated path below `object` (or its component T), or null; no log.
  static engine::GameObject* Find(const engine::GameObject* object, std::string_view path);
  template <class T>
  static T* Find(const engine::GameObject* object, std::string_view path) {
    engine::GameObject* found = Find(object, path);
    return found ? found->GetComponent<T>() : nullptr;
  }
  // The global row (id 1).
  static const Data::GlobalCfg* Global(Common::GameCore::ConfigMgr& configMgr);

  // A sprite of an atlas named short ("Goods", "Lang"): "Lang…" atlases first in the system language's
  // variant, then under "UI/Atlas/"; none when neither has it.
  template <class Atlas>
  static auto LoadSpriteWithAtlas(std::string_view atlasPath, std::string_view spriteName) {
    auto paths = Common::GameCore::ConfigMgr::Instance().ResolveAtlasPath(atlasPath);
    auto& res = Common::GameCore::ResMgr::Instance();
    auto sprite = res.LoadSpriteWithAtlas<Atlas>(paths.first, spriteName);
    if (!sprite) sprite = res.LoadSpriteWithAtlas<Atlas>(paths.fallback, spriteName);
    return sprite;
  }
};

using Utils = PelloraUtils;

}  // namespace Pellora
