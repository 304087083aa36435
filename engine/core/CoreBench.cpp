// Frame cost of the object spine: 10k objects with one per-frame component, and a deep transform chain.
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Tween.h"

#include <benchmark/benchmark.h>

namespace {

// Does next to no work, so the timing shows what the loop itself spends per object.
struct Spinner : engine::Component {
  float angle = 0;
  void Update(float dt) override { angle += dt; }
};

void BM_Frame10kObjects(benchmark::State& state) {
  engine::TestLoop loop;
  for (int i = 0; i < 10000; ++i) engine::GameObject::Create("o").AddComponent<Spinner>();
  // The first frame runs Start on the new components, so it is kept out of the timed loop.
  loop.Frame();
  for (auto _ : state) loop.Frame(1.0 / 60.0);
}
BENCHMARK(BM_Frame10kObjects)->Unit(benchmark::kMicrosecond);

void BM_Frame1kTweens(benchmark::State& state) {
  engine::TestLoop loop;
  for (int i = 0; i < 1000; ++i) {
    auto& go = engine::GameObject::Create("t");
    // Endless loops keep the 1000 tweens alive however many frames are timed; plain one-second
    // tweens would run out.
    engine::tween::MoveLocal(go.transform(), {1, 0, 0}, 1.0f).SetLoops(-1, engine::LoopType::Yoyo);
  }
  for (auto _ : state) loop.Frame(1.0 / 60.0);
}
BENCHMARK(BM_Frame1kTweens)->Unit(benchmark::kMicrosecond);

void BM_WorldPositionUnderMovingParent(benchmark::State& state) {
  engine::TestLoop loop;
  auto& root = engine::GameObject::Create("root");
  engine::Transform* leaf = &root.transform();
  for (int i = 0; i < 8; ++i) leaf = &engine::GameObject::Create("c", leaf).transform();
  float x = 0;
  for (auto _ : state) {
    // Shifting the root means the leaf, eight levels below, needs a new world position before the
    // read.
    root.transform().SetLocalPosition({x += 0.01f, 0, 0});
    benchmark::DoNotOptimize(leaf->Position());
  }
}
BENCHMARK(BM_WorldPositionUnderMovingParent);

}  // namespace

BENCHMARK_MAIN();
