/*
 * Runs the resource manager and both kinds of pool against a small asset tree written to a
 * temporary folder. Tests that need scene objects create a TestLoop first and step game time
 * through it, which makes timed returns repeatable. Log lines are captured where a warning or a
 * refusal is the expected result. ResMgr is a process-wide instance, so its pools, loaders and
 * atlas cache are shared between tests, while the fixture renews the files and the asset root for
 * each one.
 */
#include "common/gamecore/GenericPool.h"
#include "common/gamecore/ResMgr.h"

#include "engine/core/Assets.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;
using Common::GameCore::ObjectPool;
using Common::GameCore::PoolObject;
using Common::GameCore::ResMgr;
using engine::GameObject;

struct ResMgrTest : ::testing::Test {
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // files.
    root = fs::temp_directory_path() / ("pusher_resmgr_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "3D");
    std::ofstream(root / "3D" / "coin.json") << R"({"name":"coin","children":[{"name":"face"}]})";
    fs::create_directories(root / "Data");
    std::ofstream(root / "Data" / "goods.json") << R"([{"id":1001}])";
    // Cut off in the middle of an object, so the file exists and can be read but does not parse.
    std::ofstream(root / "Data" / "broken.json") << R"([{"id":)";
    engine::SetAssetRoot(root);
  }
  void TearDown() override {
    // The sink set by CaptureLog captures this fixture, so it has to go before the fixture does.
    engine::SetLogSink({});
    engine::SetAssetRoot({});
    fs::remove_all(root);
  }
  void CaptureLog() {
    engine::SetLogSink([this](engine::LogLevel, std::string_view m) { logs.emplace_back(m); });
  }
  fs::path root;
  std::vector<std::string> logs;
};

TEST_F(ResMgrTest, returned_copy_is_reused_and_the_pool_keeps_every_copy) {
  engine::TestLoop loop;
  auto& table = GameObject::Create("table");
  auto& res = ResMgr::Instance();
  GameObject* a = res.GetObjectFromPool("3D/coin", &table.transform());
  GameObject* b = res.GetObjectFromPool("3D/coin", &table.transform());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a->ActiveInHierarchy());
  EXPECT_EQ(a->transform().Parent(), &table.transform());
  res.RecycleObject(*a);
  EXPECT_FALSE(a->ActiveInHierarchy());
  EXPECT_EQ(a->transform().Parent()->gameObject().Name(), "pool_container");
  GameObject* c = res.GetObjectFromPool("3D/coin", &table.transform());
  EXPECT_EQ(c, a);
  // The first request built the pool with one copy and handed it out as a; b was made because a
  // was out. The third request reused a, so the count stays at two.
  EXPECT_EQ(res.PoolOf("3D/coin")->PoolObjects().size(), 2u);
  // The pool root outlives scene loads.
  EXPECT_EQ(GameObject::Find("pool")->GetScene()->Name(), "DontDestroyOnLoad");
}

TEST_F(ResMgrTest, timed_return_happens_after_its_life_and_not_after_reuse) {
  engine::TestLoop loop;
  auto& res = ResMgr::Instance();
  GameObject* fx = res.GetObjectFromPool("3D/coin", nullptr, 1.5f);
  ASSERT_NE(fx, nullptr);
  loop.RunFor(1.4, 0.02);
  EXPECT_FALSE(fx->GetComponent<PoolObject>()->isInPool);
  // Brings the total to 1.52 seconds, just past the life of 1.5; the check before it, at 1.4,
  // still finds the copy out.
  loop.RunFor(0.12, 0.02);
  EXPECT_TRUE(fx->GetComponent<PoolObject>()->isInPool);
  EXPECT_EQ(fx->transform().Parent()->gameObject().Name(), "pool_container");

  // Given back early and taken again without a life: the old timer must not fire.
  GameObject* again = res.GetObjectFromPool("3D/coin", nullptr, 0.5f);
  ASSERT_EQ(again, fx);
  res.RecycleObject(*again);
  GameObject* kept = res.GetObjectFromPool("3D/coin", nullptr, 0);
  ASSERT_EQ(kept, fx);
  // Runs well past the 0.5 seconds of the cancelled timer, so a timer that had survived the early
  // return would have put the copy back by now.
  loop.RunFor(1.0, 0.02);
  EXPECT_FALSE(kept->GetComponent<PoolObject>()->isInPool);
}

TEST_F(ResMgrTest, fade_group_pool_keeps_idle_copies_active_and_cancels_stale_timers) {
  engine::TestLoop loop;
  std::vector<std::pair<std::string, bool>> shown;
  ObjectPool::SetFadeGroupHook([&](GameObject& go, bool visible) { shown.emplace_back(go.Name(), visible); });
  auto& holder = GameObject::Create("holder");
  int made = 0;
  auto pool = ObjectPool::Create(
      [&](engine::Transform* parent) { return &GameObject::Create("star" + std::to_string(made++), parent); },
      1, &holder.transform(), Common::GameCore::PoolBehaviour::FadeGroup);
  // Filling the pool passes the new copy through the return path, which hides it, so the hook has
  // already been called once with false.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{{"star0", false}}));
  bool instantiated = true;
  GameObject* star = pool->GetObject(nullptr, instantiated);
  ASSERT_NE(star, nullptr);
  EXPECT_FALSE(instantiated);
  EXPECT_EQ(shown.back(), (std::pair<std::string, bool>{"star0", true}));

  // A pending timed return is dropped when the copy goes back early, even though it stays active.
  auto* marker = star->GetComponent<PoolObject>();
  int fired = 0;
  // The counter comes in as a parameter because parameters are copied into the coroutine's frame,
  // while captures would die with this temporary lambda at the end of the statement.
  marker->StartRoutine([](int* f) -> engine::Routine {
    co_await engine::WaitSeconds(0.5f);
    ++*f;
  }(&fired));
  pool->ReturnObjectToPool(*marker);
  EXPECT_TRUE(star->ActiveInHierarchy());
  EXPECT_EQ(pool->GetObject(nullptr), star);
  loop.RunFor(1.0, 0.02);
  EXPECT_EQ(fired, 0);
  // star0 is still out, so the pool has no idle copy and calls the factory a second time, with
  // made at 1.
  EXPECT_EQ(pool->GetObject(nullptr, instantiated)->Name(), "star1");
  EXPECT_TRUE(instantiated);
  // The hook is shared by all pools and refers to a local of this test, so it is removed before
  // that local goes.
  ObjectPool::SetFadeGroupHook({});
}

TEST_F(ResMgrTest, unpooled_objects_warn_on_return_and_are_destroyed_on_recycle) {
  engine::TestLoop loop;
  CaptureLog();
  auto& loose = GameObject::Create("loose");
  engine::ObjectHandle h(loose);
  // Without a marker this call only warns and leaves the object alone, as the live handle one
  // frame later shows. RecycleObject destroys such an object instead.
  ObjectPool::ReturnObjectToPool(loose);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "[ObjectPool] ReturnToPool: The gameObject loose does not belong to any pool.");
  loop.Frame();
  EXPECT_TRUE(h.Alive());
  ResMgr::Instance().RecycleObject(loose);
  loop.Frame();
  EXPECT_FALSE(h.Alive());
}

TEST_F(ResMgrTest, missing_templates_and_unsafe_paths_yield_nothing) {
  engine::TestLoop loop;
  CaptureLog();
  auto& res = ResMgr::Instance();
  // Three ways to get null: a well-formed path without a template, a path that climbs out with
  // "..", and an absolute path. The last two are refused before a template is looked up.
  EXPECT_EQ(res.GetObjectFromPool("3D/none", nullptr), nullptr);
  EXPECT_EQ(res.GetObjectFromPool("../3D/coin", nullptr), nullptr);
  EXPECT_EQ(res.GetObjectFromPool("/etc/passwd", nullptr), nullptr);
  EXPECT_FALSE(res.LoadData("../../etc/passwd").has_value());
  EXPECT_FALSE(logs.empty());
}

TEST_F(ResMgrTest, data_files_load_as_text_and_json) {
  auto& res = ResMgr::Instance();
  // Asked for without a suffix: the bare name does not exist, so the text comes from goods.json.
  auto text = res.LoadData("Data/goods");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"([{"id":1001}])");
  nlohmann::json j;
  ASSERT_TRUE(res.LoadJson("Data/goods", j));
  EXPECT_EQ(j[0]["id"], 1001);
  CaptureLog();
  EXPECT_FALSE(res.LoadJson("Data/broken", j));
  EXPECT_FALSE(res.LoadJson("Data/none", j));
}

// Stands in for a real atlas type, needing no more than GetSprite. Its name is the path it was
// loaded with, so a sprite's text tells which load it came from.
struct FakeAtlas {
  std::string name;
  std::shared_ptr<std::string> GetSprite(std::string_view sprite) {
    return sprite == "coin" ? std::make_shared<std::string>(name + ":coin") : nullptr;
  }
};

TEST_F(ResMgrTest, atlases_come_from_the_registered_loader_and_are_cached_by_last_segment) {
  auto& res = ResMgr::Instance();
  int loads = 0;
  res.SetLoader<FakeAtlas>([&](const std::string& path) -> std::shared_ptr<FakeAtlas> {
    ++loads;
    if (path.find("Missing") != std::string::npos) return nullptr;
    return std::make_shared<FakeAtlas>(FakeAtlas{path});
  });
  auto a = res.LoadSpriteAtlas<FakeAtlas>("UI/Atlas/Goods");
  // The cache key is the part after the last slash, "Goods" for both paths, so this call returns
  // the first atlas without running the loader.
  auto b = res.LoadSpriteAtlas<FakeAtlas>("Other/Goods");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(loads, 1);
  auto sprite = res.LoadSpriteWithAtlas<FakeAtlas>("UI/Atlas/Goods", "coin");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(*sprite, "UI/Atlas/Goods:coin");
  // Null here because the loader finds no atlas, and below because the cached atlas has no such
  // sprite. A failed load is not cached, so asking again would run the loader again.
  EXPECT_FALSE(res.LoadSpriteWithAtlas<FakeAtlas>("UI/Atlas/Missing", "coin"));
  EXPECT_FALSE(res.LoadSpriteWithAtlas<FakeAtlas>("UI/Atlas/Goods", "gem"));
}

TEST(GenericPool, reuses_released_objects_and_refuses_a_double_release) {
  int got = 0, released = 0;
  Common::GameCore::Generic::ObjectPool<std::string> pool([&](std::string&) { ++got; },
                                                          [&](std::string&) { ++released; });
  std::string* a = pool.Get();
  std::string* b = pool.Get();
  EXPECT_EQ(pool.countAll(), 2);
  pool.Release(a);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.countActive(), 2);
  pool.Release(b);
  std::vector<std::string> logs;
  engine::SetLogSink([&](engine::LogLevel, std::string_view m) { logs.emplace_back(m); });
  pool.Release(b);
  engine::SetLogSink({});
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Internal error. Trying to destroy object that is already released to pool.");
  EXPECT_EQ(pool.countInactive(), 1);
  // Three gets are a, b and a again. Of the three releases, the refused one returns before the
  // callback runs, which leaves two.
  EXPECT_EQ(got, 3);
  EXPECT_EQ(released, 2);
}

TEST(GenericPool, list_pool_hands_out_cleared_lists) {
  using Lists = Common::GameCore::Generic::ListPool<int>;
  std::vector<int>* l = Lists::Get();
  l->assign({1, 2, 3});
  Lists::Release(l);
  std::vector<int>* again = Lists::Get();
  // Release puts a list at the back of the idle ones and Get takes from the back, so the list
  // released last comes out first. It was cleared on release.
  EXPECT_EQ(again, l);
  EXPECT_TRUE(again->empty());
  Lists::Release(again);
  std::vector<std::string> logs;
  engine::SetLogSink([&](engine::LogLevel, std::string_view m) { logs.emplace_back(m); });
  Lists::Release(again);
  engine::SetLogSink({});
  EXPECT_EQ(logs.size(), 1u);
}

}  // namespace
