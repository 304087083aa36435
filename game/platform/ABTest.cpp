/*
 * Reads two remote switches from JSON text of the form [{...}], of which only the first element
 * counts. Each Init asks the shell through getABData and parses the reply. Empty or malformed data
 * leaves the ad switch on the values saved in GameModel and the subscription switch off.
 */
#include "game/platform/ABTest.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/core/Log.h"
#include "game/platform/Bridge.h"
#include "game/rules/GameModel.h"

namespace Pellora::ABTest {

namespace {

// The result points into data, so the parsed document must outlive it.
const nlohmann::json& FirstElement(const nlohmann::json& data) {
  if (!data.is_array() || data.empty() || !data[0].is_object()) throw std::runtime_error("no first element");
  return data[0];
}

// Strict about type: 30 passes, while "30" in quotes or 30.0 throws and sends Init to its
// fallback.
int IntMember(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer())
    throw std::runtime_error(std::string("no integer ") + name);
  return it->get<int>();
}

}  // namespace

std::string FetchABData(int id) {
  return EngineToPlatform::GetABDataById(id);
}

void AdABTest::Init() {
  std::string data = getABData();
  engine::Log(engine::LogLevel::Debug, "Ad AB: " + data);
  if (data.empty()) {
    // No experiment data (no shell answers, as in the headless game): the saved values stand.
    auto& model = Game::GameModel::Instance();
    bOpenAdLvCondition = model.OpenAdLvCondition();
    bSecondAd = model.SecondAd();
    return;
  }
  try {
    const nlohmann::json parsed = nlohmann::json::parse(data);
    const auto& first = FirstElement(parsed);
    int level = IntMember(first, "ad_finish_show");
    int seconds = IntMember(first, "ad_split");
    // Assigned only after both members have been read, so a bad second one cannot leave a mixed
    // pair.
    bOpenAdLvCondition = level;
    bSecondAd = seconds;
  } catch (const std::exception& e) {
    auto& model = Game::GameModel::Instance();
    bOpenAdLvCondition = model.OpenAdLvCondition();
    bSecondAd = model.SecondAd();
    engine::LogError(std::string("json解释错误:") + e.what());
  }
}

void SubscribeABTest::Init() {
  std::string data = getABData();
  engine::Log(engine::LogLevel::Debug, "Subscribe AB: " + data);
  if (data.empty()) {
    bSwitch = false;  // no experiment data: no offer at entry
    return;
  }
  try {
    const nlohmann::json parsed = nlohmann::json::parse(data);
    const auto& first = FirstElement(parsed);
    auto it = first.find("start_popup");
    if (it == first.end()) throw std::runtime_error("no start_popup");
    // Accepts "1" as text or 1 as a number, whose dump is also "1"; true dumps as "true" and
    // leaves the switch off.
    bSwitch = (it->is_string() ? it->get<std::string>() : it->dump()) == "1";
  } catch (const std::exception& e) {
    bSwitch = false;
    engine::LogError(std::string("json解释错误:") + e.what());
  }
}

}  // namespace Pellora::ABTest
