/*
 * Forwards analytics events and page openings to the native shell through EngineToPlatform, and
 * wraps two lookups, one in the scene and one in the configuration. The page addresses sit in one
 * shared set of links, read anew at each opening.
 */
#include "game/platform/PelloraUtils.h"

#include "common/gamecore/config/ConfigMgr.h"
#include "engine/core/GameObject.h"
#include "game/data/GameCfg.h"
#include "game/platform/Bridge.h"

namespace Pellora {

namespace {
PelloraUtils::Links& CurrentLinks() {
  static PelloraUtils::Links links;
  return links;
}
}  // namespace

void PelloraUtils::SetLinks(Links links) {
  // Replaces all three addresses at once; a field the caller leaves alone goes in with its default
  // from Links.
  CurrentLinks() = std::move(links);
}
const PelloraUtils::Links& PelloraUtils::GetLinks() {
  return CurrentLinks();
}

void PelloraUtils::Upload(const std::string& operationCode, const std::string& entrance,
                          const std::string& tab, const std::string& remark) {
  EngineToPlatform::Upload103(operationCode, "", entrance, tab, remark);
}

void PelloraUtils::UploadAf(const std::string& param) {
  EngineToPlatform::UploadAf(param);
}

void PelloraUtils::TermsOfUse() {
  EngineToPlatform::OpenUrl(CurrentLinks().termsOfUse);
}
void PelloraUtils::PricacyPolicy() {
  EngineToPlatform::OpenUrl(CurrentLinks().privacyPolicy);
}
void PelloraUtils::ContactUs() {
  EngineToPlatform::OpenUrl(CurrentLinks().storePage);
}
void PelloraUtils::GotoRate() {
  EngineToPlatform::OpenUrl(CurrentLinks().storePage);
}

engine::GameObject* PelloraUtils::Find(const engine::GameObject* object, std::string_view path) {
  if (!object) return nullptr;
  engine::Transform* found = object->transform().Find(path);
  // An unmatched path gives null just as a null object does, so the template overload has one
  // result to test.
  return found ? &found->gameObject() : nullptr;
}

const Data::GlobalCfg* PelloraUtils::Global(Common::GameCore::ConfigMgr& configMgr) {
  return configMgr.GetConfig<Data::GlobalCfg>(1);
}

}  // namespace Pellora
