/*
 * Runs the engine core through whole frames on a test loop whose frame lengths the tests choose,
 * so expected counts and positions can be worked out by hand. Small components and coroutines
 * write hooks, events and frame numbers into logs owned by the test, which are then compared with
 * the exact order wanted. Tests of files share a fixture that builds a temporary asset folder,
 * while promise, easing and JSON tests need no loop. A test that sets a log sink takes it off
 * again before its locals go.
 */
#include "engine/core/Assets.h"
#include "engine/core/CameraView.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/JsonRead.h"
#include "engine/core/Log.h"
#include "engine/core/Promise.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/Tween.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using engine::GameObject;
using engine::TestLoop;

// Measures the distance between the points, so eps bounds the whole offset and not each axis on
// its own. The default suits values of a few units; tests that go through several transforms pass
// a looser one.
bool Near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
  return glm::length(a - b) < eps;
}

// Records its hooks into a shared journal.
struct Probe : engine::Component {
  // Hooks that run while this is null are dropped, which lets a test start recording at a point of
  // its choice. Once set, the journal must outlive the probe, because OnDestroy still writes to
  // it.
  std::vector<std::string>* journal = nullptr;
  int updates = 0, fixedUpdates = 0;
  // Entries read "name:hook", so "a:Start" tells both whose hook ran and which one.
  void Note(const char* what) {
    if (journal) journal->push_back(gameObject().Name() + ":" + what);
  }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  // Per-frame hooks are counted and kept out of the journal, which then stays short enough to
  // compare as a whole.
  void Update(float) override { ++updates; }
  void FixedUpdate(float) override { ++fixedUpdates; }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

// Adds nothing to Component; it is there for routines to run on and for lookups to find.
struct Host : engine::Component {};

// ---------------------------------------------------------------- scene objects

TEST(GameObject, lifecycle_hooks_run_in_order_and_destroy_is_deferred) {
  TestLoop loop;
  std::vector<std::string> journal;
  auto& go = GameObject::Create("a");
  auto& probe = go.AddComponent<Probe>();
  probe.journal = &journal;  // set after Awake/OnEnable ran at AddComponent
  EXPECT_TRUE(probe.IsActiveAndEnabled());
  loop.Frame();
  // Switching off and on gives OnDisable and OnEnable but no second Start, as the journal at the
  // end shows.
  go.SetActive(false);
  go.SetActive(true);
  // The handle is what can still be asked after the frame; the reference `go` dangles once the
  // object is destroyed.
  engine::ObjectHandle handle(go);
  engine::Object::Destroy(go);
  EXPECT_TRUE(handle.Alive()) << "destruction waits for the end of the frame";
  loop.Frame();
  EXPECT_FALSE(handle.Alive());
  EXPECT_EQ(handle.Get(), nullptr);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"a:Start", "a:OnDisable", "a:OnEnable", "a:OnDisable", "a:OnDestroy"}));
}

TEST(GameObject, delayed_destroy_waits_for_game_time) {
  TestLoop loop;
  auto& go = GameObject::Create("fx");
  engine::ObjectHandle h(go);
  engine::Object::Destroy(go, 0.5f);
  // 24 frames of 0.02 s make 0.48 s, just short of the 0.5 s delay.
  loop.Frames(24, 0.02);
  EXPECT_TRUE(h.Alive());
  loop.engine().SetPaused(true);
  // A whole second of paused frames adds nothing to the delay, so the single frame after resuming
  // is the one that brings it from 0.48 s to 0.5 s.
  loop.Frames(50, 0.02);
  EXPECT_TRUE(h.Alive());
  loop.engine().SetPaused(false);
  loop.Frame(0.02);
  EXPECT_FALSE(h.Alive());
}

TEST(GameObject, awake_waits_until_the_object_is_first_active) {
  TestLoop loop;
  std::vector<std::string> journal;
  auto& parent = GameObject::Create("p");
  // Deactivated before the child exists, so the child is born under an inactive parent: its own
  // flag stays true while its state in the hierarchy is false.
  parent.SetActive(false);
  auto& child = GameObject::Create("c", &parent.transform());
  EXPECT_FALSE(child.ActiveInHierarchy());
  EXPECT_TRUE(child.ActiveSelf());
  auto& probe = child.AddComponent<Probe>();
  // Awake has not run yet here, unlike on an active object, so the journal set now also catches
  // "c:Awake".
  probe.journal = &journal;
  loop.Frame();
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(probe.updates, 0);
  parent.SetActive(true);
  // One frame after activation is enough for Awake, OnEnable, Start and the first Update, in that
  // order.
  loop.Frame();
  EXPECT_EQ(journal, (std::vector<std::string>{"c:Awake", "c:OnEnable", "c:Start"}));
  EXPECT_EQ(probe.updates, 1);
  // Destroying a parent takes the child with it.
  engine::Handle<Probe> ph(probe);
  engine::Object::Destroy(parent);
  loop.Frame();
  EXPECT_FALSE(ph.Alive());
}

// Tries, from inside its own destruction, the two ways something under a dying object could
// outlive it: moving a child out, and adding a new one.
struct Rescuer : engine::Component {
  GameObject* keep = nullptr;
  void OnDestroy() override {
    keep->transform().SetParent(nullptr);                   // refused: it is going too
    GameObject::Create("late", &gameObject().transform());  // made at the root instead
  }
};

TEST(GameObject, destroy_hooks_cannot_pull_dying_objects_out_or_add_children) {
  TestLoop loop;
  // Drops the log lines that the refused calls may write, to keep the test's output quiet.
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  auto& parent = GameObject::Create("parent");
  auto& child = GameObject::Create("child", &parent.transform());
  parent.AddComponent<Rescuer>().keep = &child;
  engine::ObjectHandle hc(child);
  engine::Object::Destroy(parent);
  loop.Frame();
  engine::SetLogSink({});
  EXPECT_FALSE(hc.Alive());
  // The hook asked for "late" under the dying parent. Finding it afterwards with no parent shows
  // that the object was still made, but not attached to something about to go.
  GameObject* late = GameObject::Find("late");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->transform().Parent(), nullptr);
}

TEST(GameObject, find_by_name_path_and_components_in_children) {
  TestLoop loop;
  auto& canvas = GameObject::Create("Canvas");
  auto& panel = GameObject::Create("Panel", &canvas.transform());
  auto& btn = GameObject::Create("btn_close", &panel.transform());
  auto& hidden = GameObject::Create("hidden", &panel.transform());
  hidden.SetActive(false);
  hidden.AddComponent<Host>();
  btn.AddComponent<Host>();

  EXPECT_EQ(canvas.transform().Find("Panel/btn_close"), &btn.transform());
  EXPECT_EQ(canvas.transform().Find("Panel/missing"), nullptr);
  EXPECT_EQ(canvas.transform().Find("btn_close"), nullptr) << "paths go one level at a time";
  // The search by name over the whole scene finds a nested object from its bare name, where
  // Transform::Find above needs the path from the starting transform.
  EXPECT_EQ(GameObject::Find("btn_close"), &btn);
  EXPECT_EQ(GameObject::Find("hidden"), nullptr) << "only active objects are found by name";
  // Both btn and hidden carry a Host. The inactive one counts only when the argument is true,
  // hence 1 and then 2.
  EXPECT_EQ(canvas.GetComponentsInChildren<Host>().size(), 1u);
  EXPECT_EQ(canvas.GetComponentsInChildren<Host>(true).size(), 2u);
  // The search upwards begins at the object itself, so btn's own Host is the answer.
  EXPECT_EQ(btn.GetComponentInParent<Host>(), btn.GetComponent<Host>());
}

TEST(Transform, reparenting_keeps_world_pose_only_when_asked) {
  TestLoop loop;
  auto& a = GameObject::Create("a");
  a.transform().SetPosition({10, 0, 0});
  a.transform().SetLocalEulerAngles({0, 90, 0});
  a.transform().SetLocalScale({2, 2, 2});
  auto& b = GameObject::Create("b");
  b.transform().SetPosition({1, 2, 3});

  // Keeping the world pose means that the local values are worked out again: under a parent scaled
  // by 2, a world scale of 1 becomes a local scale of 0.5.
  b.transform().SetParent(&a.transform(), true);
  EXPECT_TRUE(Near(b.transform().Position(), {1, 2, 3}));
  EXPECT_TRUE(Near(b.transform().LossyScale(), {1, 1, 1}));
  EXPECT_NEAR(b.transform().LocalScale().x, 0.5f, 1e-5f);

  auto& c = GameObject::Create("c");
  c.transform().SetPosition({1, 0, 0});
  // With false the local values stay as they were and the world pose changes with the new parent.
  c.transform().SetParent(&a.transform(), false);
  EXPECT_TRUE(Near(c.transform().LocalPosition(), {1, 0, 0}));
  // 90° about y turns local +x into world -z, scaled by 2.
  EXPECT_TRUE(Near(c.transform().Position(), {10, 0, -2}));

  // Moving the parent moves the children's world positions.
  a.transform().SetPosition({0, 0, 0});
  // The parent moved by -10 in x, so c goes from (10, 0, -2) to (0, 0, -2) although nothing was
  // set on c.
  EXPECT_TRUE(Near(c.transform().Position(), {0, 0, -2}));
  b.transform().SetParent(nullptr, true);
  // b stood at (1, 2, 3) with its parent at x = 10, an offset of (-9, 2, 3). The parent is now at
  // the origin, so that offset is b's world position, and leaving the parent keeps it. The
  // tolerance is wider because the value has been through rotation and scale both ways.
  EXPECT_TRUE(Near(b.transform().Position(), {-9, 2, 3}, 1e-3f));
}

// Logs the physics events it gets and retires at the first trigger entry, to show what a component
// receives while it waits to be destroyed.
struct TriggerProbe : engine::Component {
  std::vector<std::string>* log = nullptr;
  void OnTriggerEnter(GameObject& other) override {
    log->push_back("enter " + other.Name());
    // Destroy takes effect only at the end of the frame, so disabling as well is what cuts the
    // component off from further events at once.
    Destroy(*this);
    SetEnabled(false);
  }
  void OnTriggerExit(GameObject& other) override { log->push_back("exit " + other.Name()); }
  void OnContactBegin(const engine::Contact& c) override {
    log->push_back("contact " + c.other->Name() + " " + std::to_string(c.points.size()));
  }
};

TEST(GameObject, physics_events_reach_live_components_only) {
  TestLoop loop;
  std::vector<std::string> log;
  auto& coin = GameObject::Create("coin");
  auto& zone = GameObject::Create("zone");
  coin.AddComponent<TriggerProbe>().log = &log;
  // A second probe on the same object shows that the first one disabling itself during delivery
  // does not make the event skip its neighbour.
  auto& second = coin.AddComponent<TriggerProbe>();
  second.log = &log;
  // Carries two contact points, which gives the 2 at the end of "contact zone 2"; both probes are
  // enabled and log it.
  coin.SendContactBegin(engine::Contact{&zone, {{0, 0, 0}, {1, 0, 0}}, {0, 1, 0}, {0, 0, 0}});
  coin.SendTriggerEnter(zone);  // each disables itself
  coin.SendTriggerExit(zone);
  loop.Frame();
  // Two contacts and two entries but no "exit zone": the exit was sent after both probes had
  // disabled themselves, still within the same frame.
  EXPECT_EQ(log, (std::vector<std::string>{"contact zone 2", "contact zone 2", "enter zone", "enter zone"}));
  // The frame has carried out the destruction of both components, while the coin itself lives on.
  EXPECT_EQ(coin.GetComponent<TriggerProbe>(), nullptr);
}

TEST(Transform, refuses_to_parent_under_its_own_descendant) {
  TestLoop loop;
  auto& a = GameObject::Create("a");
  auto& b = GameObject::Create("b", &a.transform());
  // Would close a loop in the hierarchy, a under b under a. The call changes nothing, so both
  // parent links are as before.
  a.transform().SetParent(&b.transform());
  EXPECT_EQ(a.transform().Parent(), nullptr);
  EXPECT_EQ(b.transform().Parent(), &a.transform());
}

// ---------------------------------------------------------------- loop and time

TEST(Loop, fifty_physics_steps_per_game_second_at_any_frame_rate) {
  // Takes in frame lengths that divide evenly into 0.02 s steps and others that do not, such as
  // 1/37 s, with a fresh loop for each rate.
  for (double fps : {30.0, 50.0, 60.0, 144.0, 37.0}) {
    TestLoop loop;
    loop.RunFor(1.0, 1.0 / fps);
    // The run ends on a whole frame, so game time may be off from one second by up to a frame.
    EXPECT_NEAR(engine::Time::GameTime(), 1.0, 1.0 / fps + 1e-9) << fps;
    // The small addend guards the cut to an integer: a quotient that comes out as 49.9999999
    // instead of 50 would otherwise expect one step too few.
    auto expected = static_cast<std::uint64_t>(engine::Time::GameTime() / 0.02 + 1e-6);
    EXPECT_EQ(engine::Time::FixedStepCount(), expected) << fps;
  }
  TestLoop loop;
  loop.Frames(600, 1.0 / 60.0);
  // 600 frames at 1/60 s are 10 s of game time, and 10 / 0.02 gives 500 steps, so no step gets
  // lost to rounding over a long run.
  EXPECT_EQ(engine::Time::FixedStepCount(), 500u);
  EXPECT_EQ(engine::Time::FrameCount(), 600u);
}

TEST(Loop, long_frame_catches_up_at_most_its_bound) {
  engine::LoopSettings settings;
  settings.maxStepsPerFrame = 5;
  TestLoop loop(settings);
  auto& go = GameObject::Create("p");
  auto& probe = go.AddComponent<Probe>();
  loop.Frame(0.02);  // Start runs, then 1 step
  int before = probe.fixedUpdates;
  // Two seconds would need 100 steps of 0.02 s, and the bound allows 5.
  loop.Frame(2.0);
  EXPECT_EQ(probe.fixedUpdates - before, 5);
  // Game time moves on by the steps really taken, 5 * 0.02 = 0.1 s, while real time below keeps
  // the full length: 0.02 + 2.0 = 2.02 s.
  EXPECT_NEAR(engine::Time::DeltaTime(), 0.1f, 1e-6f);
  EXPECT_NEAR(engine::Time::RealTime(), 2.02, 1e-9);
  loop.Frame(0.02);
  EXPECT_EQ(probe.fixedUpdates - before, 6) << "the dropped time is not paid back later";
}

TEST(Loop, pause_stops_game_time_and_physics_but_not_real_time) {
  TestLoop loop;
  std::vector<bool> heard;
  loop.engine().OnPause([&](bool p) { heard.push_back(p); });
  loop.Frames(10, 0.02);
  loop.engine().SetPaused(true);
  loop.Frames(10, 0.02);
  // The first ten frames count, 10 * 0.02 = 0.2 s with 10 steps. The paused ten add to real time
  // alone, which reaches 0.4 s.
  EXPECT_NEAR(engine::Time::GameTime(), 0.2, 1e-9);
  EXPECT_EQ(engine::Time::FixedStepCount(), 10u);
  EXPECT_NEAR(engine::Time::RealTime(), 0.4, 1e-9);
  loop.engine().SetPaused(false);
  // The listener heard exactly the two changes, not one call per paused frame.
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

TEST(Loop, systems_run_in_their_phases_in_order) {
  TestLoop loop;
  std::vector<std::string> seen;
  auto& e = loop.engine();
  // Registered first although it runs last, so the order seen must come from the phases and not
  // from the order of adding.
  e.AddSystem(engine::SystemPhase::EndOfFrame, [&](float) { seen.push_back("render"); });
  e.AddSystem(engine::SystemPhase::FixedStep, [&](float dt) {
    EXPECT_FLOAT_EQ(dt, 0.02f);
    seen.push_back("physics");
  });
  // The last argument orders systems within one phase, lower first. This one is added before
  // input1 but has 2 against its 1, so it runs after it.
  e.AddSystem(
      engine::SystemPhase::FrameStart, [&](float) { seen.push_back("input2"); }, 2);
  auto id = e.AddSystem(
      engine::SystemPhase::FrameStart, [&](float) { seen.push_back("input1"); }, 1);
  loop.Frame(0.02);
  EXPECT_EQ(seen, (std::vector<std::string>{"input1", "input2", "physics", "render"}));
  e.RemoveSystem(id);
  seen.clear();
  // A frame of zero length has no time for a physics step, so FixedStep systems are passed over
  // while the frame's other phases still run. input1 is gone because it was removed by its id.
  loop.Frame(0.0);
  EXPECT_EQ(seen, (std::vector<std::string>{"input2", "render"}));
}

struct Quitter : engine::Component {
  int* quitCalls = nullptr;
  void Update(float) override {
    // Quits from inside Update. The test then finds the frame count still at 30, so no further
    // frame begins after the request.
    if (engine::Time::FrameCount() == 30) engine::Engine::Current()->Quit();
  }
  void OnApplicationQuit() override { ++*quitCalls; }
};

TEST(Loop, headless_run_with_fake_clock_stops_on_quit_or_after_its_game_time) {
  {
    TestLoop loop;
    int quitCalls = 0, listener = 0;
    GameObject::Create("q").AddComponent<Quitter>().quitCalls = &quitCalls;
    loop.engine().OnQuit([&] { ++listener; });
    // No game time is given here, so the run ends through the Quitter alone.
    loop.engine().Run(true);
    EXPECT_EQ(engine::Time::FrameCount(), 30u);
    // The component's hook and the engine's listener are each told of the quit exactly once.
    EXPECT_EQ(quitCalls, 1);
    EXPECT_EQ(listener, 1);
  }
  engine::LoopSettings settings;
  settings.targetFrameRate = 30;
  TestLoop loop(settings);
  // Two seconds at 30 frames per second give 60 frames, and 2 / 0.02 gives 100 physics steps.
  loop.engine().Run(true, 2.0);
  EXPECT_EQ(engine::Time::FrameCount(), 60u);
  EXPECT_EQ(engine::Time::FixedStepCount(), 100u);
}

// Positions after a run of shakes and random moves, folded into one number.
double SeededRunSignature(std::uint64_t seed) {
  engine::LoopSettings settings;
  settings.seed = seed;
  TestLoop loop(settings);
  std::vector<GameObject*> objects;
  for (int i = 0; i < 20; ++i) {
    auto& go = GameObject::Create("o");
    // Random start positions mix draws made directly with those of the shakes, so the result
    // depends on the order in which objects are set up.
    go.transform().SetPosition({engine::Rng().Range(-1.0f, 1.0f), 0, engine::Rng().Range(-1.0f, 1.0f)});
    engine::tween::Shake(go.transform(), 2.0f, 0.3f, 20, 90, false);
    objects.push_back(&go);
  }
  // 50 frames are about 0.83 s of a 2 s shake, so the offsets are still in the positions when they
  // are summed.
  loop.Frames(50, 1.0 / 60);  // stop mid-shake
  double sum = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    glm::vec3 p = objects[i]->transform().Position();
    // The weights differ by object and by axis, so two objects or two axes trading values would
    // change the sum. Counting from i + 1 lets the first object weigh in too.
    sum += (i + 1) * (p.x * 1.0 + p.y * 3.0 + p.z * 7.0);
  }
  return sum;
}

TEST(Random, a_seeded_run_repeats_exactly) {
  // Compares doubles for exact equality on purpose: a seeded run has to repeat to the last bit,
  // not just closely.
  EXPECT_EQ(SeededRunSignature(7), SeededRunSignature(7));
  EXPECT_NE(SeededRunSignature(7), SeededRunSignature(8));
}

TEST(Random, seeded_runs_repeat) {
  engine::Random a(42), b(42), c(43);
  std::vector<int> ra, rb, rc;
  for (int i = 0; i < 20; ++i) {
    ra.push_back(a.Range(0, 1000));
    rb.push_back(b.Range(0, 1000));
    rc.push_back(c.Range(0, 1000));
  }
  EXPECT_EQ(ra, rb);
  EXPECT_NE(ra, rc);
  for (int i = 0; i < 1000; ++i) {
    float v = a.Value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    // The integer range leaves out its upper end, so Range(3, 5) yields 3 or 4.
    int r = a.Range(3, 5);
    ASSERT_TRUE(r == 3 || r == 4);
  }
  // An empty range gives its lower bound.
  EXPECT_EQ(a.Range(5, 5), 5);
}

// ---------------------------------------------------------------- routines

engine::Routine CountFrames(int* counter) {
  // Counts before it waits, so the counter is 1 as soon as the routine starts and then grows by
  // one per frame. It has no end of its own: something outside must stop it. The counter must live
  // as long as the routine runs.
  for (;;) {
    ++*counter;
    co_await engine::NextFrame();
  }
}

TEST(Routine, stops_when_its_host_is_deactivated_and_stays_stopped) {
  TestLoop loop;
  auto& go = GameObject::Create("host");
  auto& host = go.AddComponent<Host>();
  int count = 0;
  auto id = host.StartRoutine(CountFrames(&count));
  EXPECT_EQ(count, 1) << "runs at once up to the first wait";
  loop.Frames(3);
  // 1 from the start plus 3 frames.
  EXPECT_EQ(count, 4);
  go.SetActive(false);
  EXPECT_FALSE(engine::RoutineRunning(id));
  // Activating the host again does not revive its routines, so the count stays at 4 through the
  // next frames.
  go.SetActive(true);
  loop.Frames(3);
  EXPECT_EQ(count, 4);
}

TEST(Routine, stops_when_the_host_is_destroyed_or_by_handle) {
  TestLoop loop;
  auto& go = GameObject::Create("host");
  auto& host = go.AddComponent<Host>();
  int a = 0, b = 0;
  auto ida = host.StartRoutine(CountFrames(&a));
  auto idb = host.StartRoutine(CountFrames(&b));
  loop.Frame();
  host.StopRoutine(ida);
  loop.Frame();
  // a ran at the start and in one frame, then was stopped by its id. b went on to 3, so stopping
  // one routine leaves the host's others alone.
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  engine::Object::Destroy(go);
  loop.Frame();
  EXPECT_FALSE(engine::RoutineRunning(idb));
  // Destruction waits for the end of the frame, so b still gets its turn in that frame, 3 to 4,
  // before it stops with its host.
  EXPECT_EQ(b, 4);
}

// Goes through the kinds of wait one after another and logs the frame in which each one ended. The
// pointers are kept across the waits, so what they point to must outlive the routine.
engine::Routine Waits(std::vector<std::string>* log, bool* flag) {
  co_await engine::WaitSeconds(0.5f);
  log->push_back("game " + std::to_string(engine::Time::FrameCount()));
  co_await engine::WaitRealSeconds(0.5f);
  log->push_back("real " + std::to_string(engine::Time::FrameCount()));
  co_await engine::WaitUntil([flag] { return *flag; });
  log->push_back("until " + std::to_string(engine::Time::FrameCount()));
  co_await engine::EndOfFrame();
  log->push_back("eof " + std::to_string(engine::Time::FrameCount()));
}

// Awaiting another routine runs it to its end first, so the "outer" line can only come after all
// lines of Waits.
engine::Routine Outer(std::vector<std::string>* log, bool* flag) {
  co_await Waits(log, flag);
  log->push_back("outer " + std::to_string(engine::Time::FrameCount()));
}

TEST(Routine, waits_for_game_time_real_time_conditions_and_sub_routines) {
  TestLoop loop;
  auto& host = GameObject::Create("host").AddComponent<Host>();
  std::vector<std::string> log;
  bool flag = false;
  auto id = host.StartRoutine(Outer(&log, &flag));
  loop.Frames(25, 0.02);  // 0.5 s
  ASSERT_EQ(log, (std::vector<std::string>{"game 25"}));
  loop.engine().SetPaused(true);  // game time stops, real time still runs
  // Frames 26 to 50 are counted although the engine is paused, and their 0.5 s of real time end
  // the second wait at frame 50.
  loop.Frames(25, 0.02);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "real 50");
  loop.engine().SetPaused(false);
  // Five frames with the flag still false bring the count to 55 and must add nothing to the log.
  loop.Frames(5, 0.02);
  EXPECT_EQ(log.size(), 2u);
  flag = true;
  // Frame 56 sees the flag, then reaches its own end, and the outer routine goes on right there:
  // three log lines from one frame.
  loop.Frame(0.02);
  EXPECT_EQ(log, (std::vector<std::string>{"game 25", "real 50", "until 56", "eof 56", "outer 56"}));
  EXPECT_FALSE(engine::RoutineRunning(id));
}

engine::Routine Throws() {
  // Waiting first makes the error come up while the loop resumes the routine, not inside the call
  // that starts it.
  co_await engine::NextFrame();
  throw std::runtime_error("boom");
}

TEST(Routine, an_error_inside_stops_only_that_routine) {
  TestLoop loop;
  std::vector<std::string> errors;
  // Keeps error lines only, so the count checked below is not upset by messages of other levels.
  // The sink writes to a local and has to come off before the test returns.
  engine::SetLogSink([&](engine::LogLevel l, std::string_view m) {
    if (l == engine::LogLevel::Error) errors.emplace_back(m);
  });
  auto& host = GameObject::Create("host").AddComponent<Host>();
  int count = 0;
  auto bad = host.StartRoutine(Throws());
  host.StartRoutine(CountFrames(&count));
  loop.Frames(2);
  engine::SetLogSink({});
  EXPECT_FALSE(engine::RoutineRunning(bad));
  // 1 at the start plus 2 frames: the neighbour on the same host missed no turn when the other
  // routine threw.
  EXPECT_EQ(count, 3);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST(Routine, objects_host_routines_through_a_routine_host) {
  TestLoop loop;
  auto& go = GameObject::Create("HttpClient");
  int count = 0;
  go.StartRoutine(CountFrames(&count));
  // The second start uses the RoutineHost that the first one added, so the object ends up with one
  // such component, not two.
  go.StartRoutine(CountFrames(&count));
  EXPECT_EQ(go.GetComponents<engine::RoutineHost>().size(), 1u);
  loop.Frame();
  // Two routines share the counter: 2 from starting, 2 more from the frame.
  EXPECT_EQ(count, 4);
  go.StopAllRoutines();
  loop.Frame();
  EXPECT_EQ(count, 4);
  // The test registers nothing itself, so the type must already be known by this name.
  EXPECT_TRUE(engine::ComponentRegistry::Has("RoutineHost"));
}

TEST(Routine, refuses_to_start_on_an_inactive_host) {
  TestLoop loop;
  auto& go = GameObject::Create("host");
  auto& host = go.AddComponent<Host>();
  go.SetActive(false);
  int count = 0;
  // The id 0 stands for no routine. The body has not run even up to its first wait, so the counter
  // stays at 0.
  EXPECT_EQ(host.StartRoutine(CountFrames(&count)), 0u);
  EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------- tweens

TEST(Tween, physics_time_tween_advances_only_with_physics_steps) {
  TestLoop loop;
  auto& go = GameObject::Create("wall");
  auto tw = engine::tween::Move(go.transform(), {0, 0, 1}, 0.1f)
                .SetEase(engine::Ease::Linear)
                .SetTime(engine::TweenTime::Fixed);
  loop.Frame(0.01);  // no step yet
  EXPECT_FLOAT_EQ(go.transform().Position().z, 0.0f);
  loop.Frame(0.01);  // one step
  // The motion is linear over 0.1 s, so one 0.02 s step covers 0.2 of the way. The two frames of
  // 0.01 s only together make up a step.
  EXPECT_NEAR(go.transform().Position().z, 0.2f, 1e-5f);
  loop.engine().SetPaused(true);
  loop.Frames(10, 0.02);
  EXPECT_NEAR(go.transform().Position().z, 0.2f, 1e-5f);
  loop.engine().SetPaused(false);
  loop.Frame(0.04);  // two steps
  // Two more steps, three in all: 0.06 / 0.1 = 0.6.
  EXPECT_NEAR(go.transform().Position().z, 0.6f, 1e-5f);
  loop.Frames(5, 0.02);
  // The five further steps run past the end, and the tween stops exactly on its target.
  EXPECT_FLOAT_EQ(go.transform().Position().z, 1.0f);
  EXPECT_FALSE(tw.IsActive());
}

TEST(Tween, real_time_tweens_run_while_paused_and_frame_tweens_do_not) {
  TestLoop loop;
  float real = 0, game = 0;
  engine::tween::Value(0, 1, 0.5f, [&](float v) { real = v; }).SetTime(engine::TweenTime::Real);
  // No time is chosen here, and the tween stands still while paused, so real time has to be asked
  // for as in the line above.
  engine::tween::Value(0, 1, 0.5f, [&](float v) { game = v; });
  loop.engine().SetPaused(true);
  // 30 frames of 0.02 s are 0.6 s, enough for the 0.5 s real-time tween to finish.
  loop.Frames(30, 0.02);
  EXPECT_FLOAT_EQ(real, 1.0f);
  EXPECT_FLOAT_EQ(game, 0.0f);
}

TEST(Tween, delay_loops_yoyo_and_callbacks) {
  TestLoop loop;
  std::vector<float> values;
  int started = 0, completed = 0;
  auto tw = engine::tween::Value(0, 10, 0.1f, [&](float v) { values.push_back(v); })
                .SetEase(engine::Ease::Linear)
                .SetDelay(0.04f)
                .SetLoops(2, engine::LoopType::Yoyo)
                .OnStart([&] { ++started; })
                .OnComplete([&] { ++completed; });
  // Half a second covers the 0.04 s delay and both 0.1 s loops with time to spare, so completion
  // must have come, and once only for the two loops.
  loop.Frames(20, 0.025);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(completed, 1);
  ASSERT_FALSE(values.empty());
  EXPECT_FLOAT_EQ(values.back(), 0.0f) << "an even yoyo ends where it began";
  float peak = *std::max_element(values.begin(), values.end());
  // Updates fall every 0.025 s and miss the turning point itself: the nearest are 0.085 s and 0.11
  // s into the motion, about 8.5 on the way up and 9 on the way back.
  EXPECT_GT(peak, 8.0f) << "it went up before coming back";
  EXPECT_LE(peak, 10.0f);
  // The first update past the delay (0.05 s) is 0.01 s into the motion.
  EXPECT_NEAR(values.front(), 1.0f, 1e-3f);
}

TEST(Tween, dies_with_its_target_and_kill_can_complete) {
  TestLoop loop;
  auto& go = GameObject::Create("t");
  bool done = false;
  auto tw = engine::tween::Scale(go.transform(), {2, 2, 2}, 1.0f).OnComplete([&] { done = true; });
  loop.Frame();
  // The target goes while its tween is under way. The tween ends without calling OnComplete, since
  // the motion never reached its end.
  engine::Object::Destroy(go);
  loop.Frames(100);
  EXPECT_FALSE(tw.IsActive());
  EXPECT_FALSE(done);

  auto& go2 = GameObject::Create("t2");
  auto tw2 = engine::tween::MoveLocal(go2.transform(), {5, 0, 0}, 1.0f).OnComplete([&] { done = true; });
  loop.Frame();
  // With true, Kill first jumps to the end value and calls OnComplete; the position check below
  // sees the full (5, 0, 0) after a single frame.
  tw2.Kill(true);
  EXPECT_TRUE(done);
  EXPECT_TRUE(Near(go2.transform().LocalPosition(), {5, 0, 0}));
  // Counts over the whole engine, so this covers the tween of the destroyed object as well.
  EXPECT_EQ(engine::tween::ActiveCount(), 0);
}

TEST(Tween, sequence_runs_appended_and_joined_parts) {
  TestLoop loop;
  auto& a = GameObject::Create("a");
  std::vector<std::string> order;
  engine::Sequence seq;
  // Append starts a part at the end of what is there, Join starts it together with the part
  // before. The move takes 0 to 0.1 s, the joined scale 0 to 0.2 s, the interval lasts to 0.3 s,
  // the callback falls there, and the second move ends at 0.4 s.
  seq.Append(
         engine::tween::MoveLocal(a.transform(), {1, 0, 0}, 0.1f).OnComplete([&] { order.push_back("x"); }))
      .Join(
          engine::tween::Scale(a.transform(), {3, 3, 3}, 0.2f).OnComplete([&] { order.push_back("scale"); }))
      .AppendInterval(0.1f)
      .AppendCallback([&] { order.push_back("cb"); })
      .Append(
          engine::tween::MoveLocal(a.transform(), {1, 1, 0}, 0.1f).OnComplete([&] { order.push_back("y"); }));
  seq.OnComplete([&] { order.push_back("seq"); });
  EXPECT_NEAR(seq.Duration(), 0.4f, 1e-6f);
  loop.Frames(5, 0.02);  // 0.1 s
  EXPECT_EQ(order, (std::vector<std::string>{"x"}));
  loop.Frames(20, 0.02);
  // The sequence's own callback comes after that of its last part.
  EXPECT_EQ(order, (std::vector<std::string>{"x", "scale", "cb", "y", "seq"}));
  EXPECT_TRUE(Near(a.transform().LocalPosition(), {1, 1, 0}));
  EXPECT_TRUE(Near(a.transform().LocalScale(), {3, 3, 3}));
}

TEST(Tween, sequence_loops_restart_from_the_start_values) {
  TestLoop loop;
  auto& a = GameObject::Create("a");
  int completes = 0, childCompletes = 0;
  engine::Sequence seq;
  // The tween names only its end value, x = 1, so a second loop shows motion only if the sequence
  // goes back to the start value it had at first.
  seq.Append(
      engine::tween::MoveLocal(a.transform(), {1, 0, 0}, 0.1f).SetEase(engine::Ease::Linear).OnComplete([&] {
        ++childCompletes;
      }));
  seq.SetLoops(2).OnComplete([&] { ++completes; });
  loop.Frames(7, 0.02);  // 0.14 s: second loop, 0.04 s in
  // One loop lasts 0.1 s, so 0.14 s is 0.04 s into the second: x = 0.4. Without the restart it
  // would stay at 1.
  EXPECT_NEAR(a.transform().LocalPosition().x, 0.4f, 1e-4f);
  EXPECT_EQ(completes, 0);
  loop.Frames(10, 0.02);
  EXPECT_FLOAT_EQ(a.transform().LocalPosition().x, 1.0f);
  EXPECT_EQ(completes, 1);
  // A part completes once per loop, the sequence as a whole once after its last loop.
  EXPECT_EQ(childCompletes, 2);
  EXPECT_FALSE(seq.IsActive());
}

TEST(Tween, shake_returns_to_where_it_started_and_stays_within_strength) {
  TestLoop loop;
  auto& cam = GameObject::Create("cam");
  cam.transform().SetLocalPosition({1, 2, 3});
  engine::tween::Shake(cam.transform(), 1.0f, 0.05f, 100, 90, true);
  float maxOffset = 0;
  bool moved = false;
  // 70 frames are about 1.17 s, longer than the 1 s shake, so the position checked at the end is
  // the one it leaves behind.
  for (int i = 0; i < 70; ++i) {
    loop.Frame(1.0 / 60);
    float off = glm::length(cam.transform().LocalPosition() - glm::vec3(1, 2, 3));
    maxOffset = std::max(maxOffset, off);
    moved |= off > 1e-4f;
  }
  // Without this check a shake that does nothing would pass the other two.
  EXPECT_TRUE(moved);
  EXPECT_LE(maxOffset, 0.05f + 1e-5f);
  // Much tighter than Near's default, so a small leftover offset that would build up over repeated
  // shakes is caught.
  EXPECT_TRUE(Near(cam.transform().LocalPosition(), {1, 2, 3}, 1e-6f));
}

TEST(Ease, curves_start_at_zero_and_end_at_one) {
  // Walks the enum by number up to InOutBounce. A curve added after that one is not covered until
  // this bound moves.
  for (int e = 0; e <= static_cast<int>(engine::Ease::InOutBounce); ++e) {
    auto ease = static_cast<engine::Ease>(e);
    EXPECT_NEAR(engine::Evaluate(ease, 0), 0, 1e-5f) << e;
    EXPECT_NEAR(engine::Evaluate(ease, 1), 1, 1e-5f) << e;
  }
  // 0.5 squared is 0.25, and the Out curve is its mirror image, 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(engine::Evaluate(engine::Ease::InQuad, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(engine::Evaluate(engine::Ease::OutQuad, 0.5f), 0.75f);
  EXPECT_LT(engine::Evaluate(engine::Ease::InBack, 0.2f), 0.0f) << "back overshoots below zero";
  EXPECT_GT(engine::Evaluate(engine::Ease::OutElastic, 0.2f), 1.0f);
}

// ---------------------------------------------------------------- promises

TEST(Promise, resolves_once_and_chains) {
  engine::Promise<int> p;
  std::vector<int> seen;
  // Then gives a new promise that resolves with what the callback returns, so 5 passed in here
  // reaches the next callback as 10.
  auto next = p.Then([&](int v) {
    seen.push_back(v);
    return v * 2;
  });
  next.Then([&](int v) { seen.push_back(v); });
  EXPECT_TRUE(p.Resolve(5));
  // A second Resolve reports false and its 6 reaches no callback.
  EXPECT_FALSE(p.Resolve(6));
  EXPECT_EQ(seen, (std::vector<int>{5, 10}));
  p.Then([&](int v) { seen.push_back(v + 100); });  // already resolved: runs at once
  EXPECT_EQ(seen.back(), 105);

  // A value callback returning a promise of another type.
  engine::Promise<int> first;
  engine::Promise<std::string> text;
  std::string got;
  // The chain takes on the returned promise: the next callback gets its string, not the promise.
  // The lambda returns a copy of `text`, so copies must share one state for the Resolve on the
  // original below to arrive.
  first.Then([&](int) { return text; }).Then([&](const std::string& t) { got = t; });
  first.Resolve(1);
  EXPECT_TRUE(got.empty());
  text.Resolve("done");
  EXPECT_EQ(got, "done");

  // A callback returning a promise: the chain waits for it.
  engine::Promise<> inner;
  engine::Promise<> start;
  bool reached = false;
  start.Then([&] { return inner; }).Then([&] { reached = true; });
  start.Resolve();
  EXPECT_FALSE(reached);
  inner.Resolve();
  EXPECT_TRUE(reached);
}

TEST(Promise, all_of_waits_for_every_one) {
  engine::Promise<> a, b, c;
  bool all = false;
  engine::AllOf({a, b, c}).Then([&] { all = true; });
  a.Resolve();
  c.Resolve();
  c.Resolve();  // twice does not count twice
  EXPECT_FALSE(all);
  b.Resolve();
  EXPECT_TRUE(all);

  bool empty = false;
  // With nothing to wait for, the combined promise is resolved at once and the callback runs
  // inside Then.
  engine::AllOf(std::vector<engine::Promise<>>{}).Then([&] { empty = true; });
  EXPECT_TRUE(empty);

  engine::Promise<int> x, y;
  std::vector<int> got;
  engine::AllOf(std::vector<engine::Promise<int>>{x, y}).Then([&](const std::vector<int>& v) { got = v; });
  // Resolved in reverse order on purpose: the results follow the order of the list, {1, 2}, not
  // the order of arrival.
  y.Resolve(2);
  x.Resolve(1);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(Promise, a_throwing_callback_does_not_stop_the_others) {
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  engine::Promise<> p;
  int ran = 0;
  // Added before the counting callback, so the exception comes up first. Resolve must hold it
  // back, both for the next callback to run and for the test not to be thrown out of.
  p.Then([] { throw std::runtime_error("x"); });
  p.Then([&] { ++ran; });
  p.Resolve();
  engine::SetLogSink({});
  EXPECT_EQ(ran, 1);
}

// ---------------------------------------------------------------- scenes, templates, assets

struct Mover : engine::Component {
  float speed = 0;
  engine::ObjectHandle target;
  bool awakeSawSpeed = false;
  void Load(const nlohmann::json& p, const engine::LoadContext& ctx) override {
    // The json library's value() throws when the member exists with another type, such as
    // "speed":"fast". The test of broken files relies on this to make Load fail.
    speed = p.value("speed", 0.0f);
    if (p.contains("target")) target = ctx.Find(p["target"].get<std::string>());
  }
  // Notes whether the speed from the file was there by the time Awake ran.
  void Awake() override { awakeSawSpeed = speed != 0; }
};

// Gives each test its own asset folder under the system's temporary directory and makes it the
// asset root for as long as the test runs.
class AssetDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders.
    m_root = fs::temp_directory_path() / ("pusher_core_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same id may have left when it did not get to its
    // TearDown.
    fs::remove_all(m_root);
    fs::create_directories(m_root / "Scenes");
    fs::create_directories(m_root / "3D");
    engine::SetAssetRoot(m_root);
    // Scene and template files name components by text, so "type":"Mover" can only be built once
    // the type is registered.
    engine::ComponentRegistry::Register<Mover>("Mover");
  }
  void TearDown() override {
    engine::SetAssetRoot({});
    fs::remove_all(m_root);
  }
  void Write(const std::string& rel, const std::string& text) {
    // A test may name a folder that SetUp did not make, such as Data, and the stream would not
    // create it.
    fs::create_directories((m_root / rel).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when Write returns.
    std::ofstream(m_root / rel) << text;
  }
  fs::path m_root;
};

TEST_F(AssetDir, scene_load_keeps_objects_marked_to_survive) {
  Write("Scenes/Splash.json", R"({"objects":[{"name":"Logo"}]})");
  Write("Scenes/Main.json", R"({"objects":[
    {"name":"Table","components":[{"type":"Mover","speed":2,"target":"Table/Pusher"}],
     "children":[{"name":"Pusher","position":[0,0,1]}]}]})");
  TestLoop loop;
  ASSERT_TRUE(engine::SceneManager::LoadScene("Splash"));
  auto& keeper = GameObject::Create("HttpClient");
  GameObject::DontDestroyOnLoad(keeper);
  engine::ObjectHandle logo(GameObject::Find("Logo"));
  ASSERT_TRUE(logo.Alive());

  auto op = engine::SceneManager::LoadSceneAsync("Main");
  // Lets the load go ahead but holds back the switch of scenes. Progress rests at 0.9 meanwhile,
  // and the old scene's Logo stays alive.
  op->allowSceneActivation = false;
  loop.Frames(3);
  EXPECT_FALSE(op->IsDone());
  EXPECT_FLOAT_EQ(op->Progress(), 0.9f);
  EXPECT_TRUE(logo.Alive()) << "activation is held back";
  bool completed = false;
  op->OnCompleted([&] { completed = true; });
  op->allowSceneActivation = true;
  loop.Frame();
  EXPECT_TRUE(op->IsDone());
  EXPECT_TRUE(completed);
  EXPECT_FALSE(logo.Alive());
  // Compares addresses, so it is the very same object that came through the switch and not a new
  // one of that name.
  EXPECT_EQ(GameObject::Find("HttpClient"), &keeper);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().Name(), "Main");

  GameObject* table = GameObject::Find("Table");
  ASSERT_NE(table, nullptr);
  auto* mover = table->GetComponent<Mover>();
  ASSERT_NE(mover, nullptr);
  EXPECT_TRUE(mover->awakeSawSpeed) << "properties are loaded before Awake";
  // The path "Table/Pusher" names a child of the very object whose component is being loaded, so
  // the children must exist by the time Load looks it up.
  EXPECT_EQ(mover->target.Get(), GameObject::Find("Pusher"));
  EXPECT_TRUE(Near(mover->target->transform().Position(), {0, 0, 1}));
}

// Asks for another scene from inside its own Update, the moment when destroying the old scene at
// once would pull the object from under the running code.
struct SceneSwitcher : engine::Component {
  int frames = 0;
  void Update(float) override {
    if (++frames == 2) {
      engine::SceneManager::LoadScene("Main");
      // Still usable for the rest of this frame.
      gameObject().transform().SetLocalPosition({1, 0, 0});
    }
  }
};

TEST_F(AssetDir, a_scene_load_from_inside_a_frame_switches_at_its_end) {
  Write("Scenes/Main.json", R"({"objects":[{"name":"Table"}]})");
  TestLoop loop;
  auto& old = GameObject::Create("splash");
  old.AddComponent<SceneSwitcher>();
  engine::ObjectHandle h(old);
  loop.Frames(2);
  EXPECT_FALSE(h.Alive());
  EXPECT_NE(GameObject::Find("Table"), nullptr);
  // The load without a mode replaces what was there, leaving one scene loaded.
  EXPECT_EQ(engine::SceneManager::LoadedScenes().size(), 1u);

  // Called outside a frame, the load takes effect before the call returns: the count is 2 without
  // another Frame.
  engine::SceneManager::LoadScene("Main", engine::LoadSceneMode::Additive);
  EXPECT_EQ(engine::SceneManager::LoadedScenes().size(), 2u);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().Name(), "Main");
}

TEST_F(AssetDir, templates_instantiate_by_path_with_nested_templates) {
  Write("3D/coin.json", R"({"name":"coin","layer":"Falling","tag":"Coin","scale":[2,2,2],
    "components":[{"type":"Mover","speed":1,"target":"rim"}],"children":[{"name":"rim"}]})");
  Write("3D/stack.json",
        R"({"name":"stack","children":[{"template":"3D/coin","name":"top","position":[0,1,0]},
    {"template":"3D/missing"}]})");
  TestLoop loop;
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  GameObject* stack = engine::Templates::Instantiate("3D/stack");
  engine::SetLogSink({});
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(stack->transform().ChildCount(), 1u) << "a missing template is skipped";
  GameObject& top = stack->transform().GetChild(0).gameObject();
  EXPECT_EQ(top.Name(), "top");
  EXPECT_EQ(top.Tag(), "Coin");
  EXPECT_EQ(top.Layer(), GameObject::LayerFromName("Falling"));
  EXPECT_TRUE(Near(top.transform().LocalScale(), {2, 2, 2}));
  // Name and position come from the entry in the stack file, while tag, layer and scale come from
  // the coin template. An entry thus overrides just what it mentions.
  EXPECT_TRUE(Near(top.transform().LocalPosition(), {0, 1, 0}));
  auto* mover = top.GetComponent<Mover>();
  ASSERT_NE(mover, nullptr);
  EXPECT_EQ(mover->target.Get(), &top.transform().GetChild(0).gameObject())
      << "paths resolve inside the template";

  // Two calls with the same path give two separate objects.
  GameObject* a = engine::Templates::Instantiate("3D/coin");
  GameObject* b = engine::Templates::Instantiate("3D/coin");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(engine::Templates::Instantiate("3D/none"), nullptr);
}

TEST_F(AssetDir, broken_files_give_nothing_and_a_log_line) {
  Write("Scenes/Bad.json", R"({"objects":[{"name":)");
  Write("3D/bad.json",
        R"({"name":"x","components":[{"type":"Nope"},{"type":"Mover","speed":"fast"}],"children":7})");
  TestLoop loop;
  std::vector<std::string> logs;
  engine::SetLogSink([&](engine::LogLevel, std::string_view m) { logs.emplace_back(m); });
  // Cut-off JSON and a file that does not exist both come back as false, without an exception.
  EXPECT_FALSE(engine::SceneManager::LoadScene("Bad"));
  EXPECT_FALSE(engine::SceneManager::LoadScene("Absent"));
  GameObject* x = engine::Templates::Instantiate("3D/bad");
  engine::SetLogSink({});
  ASSERT_NE(x, nullptr) << "bad parts are skipped, the rest is built";
  // The Mover stays on the object although loading its properties failed on the text speed; the
  // unknown type "Nope" before it does not stop it from being added.
  EXPECT_NE(x->GetComponent<Mover>(), nullptr);
  // The two failed scenes, the unknown type and the unreadable speed account for four lines. It is
  // a lower bound, so more detailed logging does not break the test.
  EXPECT_GE(logs.size(), 4u);
}

TEST_F(AssetDir, data_paths_never_leave_the_asset_root) {
  Write("Data/table.json", "{}");
  fs::path outside = m_root.parent_path() / ("pusher_outside_" + std::to_string(::getpid()) + ".json");
  std::ofstream(outside) << "secret";
  // The link itself lies inside the root and its target exists, so a refusal can only come from
  // where it leads.
  fs::create_symlink(outside, m_root / "Data" / "link.json");
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  EXPECT_TRUE(engine::LoadAssetText("Data/table", ".json").has_value());
  // A "." segment stays within the root and is allowed, unlike the "..".
  EXPECT_TRUE(engine::LoadAssetText("Data/./table", ".json").has_value());
  // Only Data/link gets the .json suffix, so that it names the link made above; the other paths
  // are tried just as written.
  for (const char* bad :
       {"../etc/passwd", "Data/../../x", "/etc/passwd", "Data\\..\\x", "..", "C:x", "", "Data/link"})
    EXPECT_FALSE(engine::LoadAssetText(bad, bad == std::string("Data/link") ? ".json" : "").has_value())
        << bad;
  engine::SetLogSink({});
  fs::remove(outside);
}

TEST_F(AssetDir, a_packed_archive_of_the_folder_serves_the_same_reads) {
  Write("Scenes/Main.json", R"({"objects":[{"name":"Table"}]})");
  Write("Data/table.json", R"([1, 2])");
  // Lies beside the asset folder, not in it: packing takes in every file under the folder, and the
  // folder is deleted before the archive is read.
  const fs::path zip = m_root.parent_path() / ("pusher_assets_" + std::to_string(::getpid()) + ".zip");
  ASSERT_TRUE(engine::PackAssetArchive(m_root, zip));
  fs::remove_all(m_root);  // from here on only the archive has them
  ASSERT_TRUE(engine::MountAssetArchive(zip));
  EXPECT_EQ(engine::AssetRoot(), fs::absolute(zip));
  EXPECT_EQ(engine::LoadAssetText("Data/table", ".json"), std::optional<std::string>("[1, 2]"));
  EXPECT_TRUE(engine::FileExists(engine::AssetRoot() / "Scenes/Main.json"));
  EXPECT_FALSE(engine::FileExists(engine::AssetRoot() / "Scenes/Other.json"));
  EXPECT_EQ(engine::ReadFile(engine::AssetRoot() / "Data" / "table.json"),
            std::optional<std::string>("[1, 2]"));
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  for (const char* bad : {"../x", "Data/../../x", "/etc/passwd", ""})
    EXPECT_FALSE(engine::LoadAssetText(bad).has_value()) << bad;
  engine::SetLogSink({});
  {
    // Loading a scene goes through the same file layer, so it works from the archive with no
    // change to the caller.
    engine::TestLoop loop;
    ASSERT_TRUE(engine::SceneManager::LoadScene("Main"));
    loop.Frame();
    EXPECT_NE(engine::GameObject::Find("Table"), nullptr);
  }
  // Files outside the archive's root are still read from disk.
  const fs::path outside = zip.parent_path() / ("pusher_plain_" + std::to_string(::getpid()) + ".txt");
  std::ofstream(outside) << "plain";
  EXPECT_EQ(engine::ReadFile(outside), std::optional<std::string>("plain"));
  // Unmounted before the archive is overwritten below, so that it is not changed while in use.
  engine::UnmountAssetArchive();
  fs::remove(outside);

  // A damaged archive is refused and the folder stays the root.
  std::ofstream(zip, std::ios::trunc) << "not a zip";
  engine::SetLogSink([](engine::LogLevel, std::string_view) {});
  EXPECT_FALSE(engine::MountAssetArchive(zip));
  engine::SetLogSink({});
  EXPECT_FALSE(engine::AssetArchiveMounted());
  // The root is again the folder that SetUp chose, although it no longer exists on disk; the
  // failed mount has not touched it.
  EXPECT_EQ(engine::AssetRoot(), m_root);
  fs::remove(zip);
}

TEST(CameraView, screen_rays_and_projected_points_agree) {
  using engine::CameraView;
  using engine::Ray;
  CameraView cam;
  cam.LookAt({0, 6, 8}, {0, 0, 0.5f});
  glm::vec2 screen(720, 1280);
  Ray centre = cam.ScreenPointToRay(screen / 2.0f, screen);
  glm::vec3 toTarget = glm::normalize(glm::vec3(0, 0, 0.5f) - cam.position);
  // The dot product of two unit vectors is 1 only when they point the same way, so the ray through
  // the middle of the screen must run straight at the target.
  EXPECT_NEAR(glm::dot(centre.direction, toTarget), 1.0f, 1e-5f);
  glm::vec3 world(1.2f, 0.3f, -0.7f);
  glm::vec3 p = cam.WorldToScreenPoint(world, screen);
  // Projects a point and sends a ray back through the resulting pixel. The line from the ray's
  // origin to the point has to match the ray's direction.
  Ray r = cam.ScreenPointToRay({p.x, p.y}, screen);
  glm::vec3 along = glm::normalize(world - r.origin);
  EXPECT_NEAR(glm::dot(along, r.direction), 1.0f, 1e-5f);
  // A point to the right of the view centre lands on the right half; higher lands nearer the top.
  EXPECT_GT(cam.WorldToScreenPoint({2, 0, 0.5f}, screen).x, 360.0f);
  // Pixel rows count downwards, so a higher point has a y below the middle row, 640.
  EXPECT_LT(cam.WorldToScreenPoint({0, 2, 0.5f}, screen).y, 640.0f);
  CameraView half = cam;
  // The right half of a 720 pixel screen starts at 360 and is 360 wide, so its centre is 360 + 180
  // = 540.
  half.viewport = {0.5f, 0, 0.5f, 1};
  EXPECT_NEAR(half.WorldToScreenPoint({0, 0, 0.5f}, screen).x, 540.0f, 0.01f);
  CameraView ortho;
  ortho.projection = CameraView::Projection::Orthographic;
  ortho.orthographicSize = 10;
  ortho.LookAt({0, 0, 10}, {0, 0, 0});
  // The size is half the view height, so a point 10 m above the centre lies on the top edge, row
  // 0.
  EXPECT_NEAR(ortho.WorldToScreenPoint({0, 10, 0}, screen).y, 0.0f, 0.01f);
}

}  // namespace

TEST(JsonRead, damaged_members_give_the_fallback_instead_of_throwing) {
  const auto j = nlohmann::json::parse(
      R"({"i":7,"f":2.5,"whole":3.0,"t":"x","b":true,"neg":-1,"huge":1e10,"big":4294967296})", nullptr,
      false);
  // Parsing with exceptions off gives a discarded value for bad text, so a typo in the literal
  // stops the test here.
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(engine::JsonValue(j, "i", 0), 7);
  // 3.0 is written as a fraction but has a whole value, so it is accepted as an int.
  EXPECT_EQ(engine::JsonValue(j, "whole", 0), 3);
  EXPECT_EQ(engine::JsonValue(j, "f", 9), 9);     // a fraction is not an int
  EXPECT_EQ(engine::JsonValue(j, "t", 9), 9);     // text is not a number
  EXPECT_EQ(engine::JsonValue(j, "huge", 9), 9);  // out of int range, no undefined cast
  EXPECT_EQ(engine::JsonValue(j, "big", 9), 9);
  // 4294967296 is 2 to the 32nd, too large for the int in the line above but well within a long
  // long.
  EXPECT_EQ(engine::JsonValue<long long>(j, "big", 9), 4294967296LL);
  // A negative number gives the fallback and does not wrap round to a huge unsigned value.
  EXPECT_EQ(engine::JsonValue<unsigned>(j, "neg", 5u), 5u);
  EXPECT_FLOAT_EQ(engine::JsonValue(j, "f", 0.0f), 2.5f);
  EXPECT_FLOAT_EQ(engine::JsonValue(j, "huge", 1.0f), 1e10f);
  EXPECT_FALSE(engine::JsonValue(j, "i", false));  // a number is not a bool
  EXPECT_TRUE(engine::JsonValue(j, "b", false));
  EXPECT_EQ(engine::JsonValue(j, "t", ""), "x");
  EXPECT_EQ(engine::JsonValue(j, "i", "none"), "none");
  EXPECT_EQ(engine::JsonValue(j, "missing", 4), 4);
  EXPECT_EQ(engine::JsonValue(nlohmann::json::array(), "i", 4), 4);
}

// A part's property read over its default: taken when it reads as the member's type, else the default stays.
TEST(JsonRead, a_property_replaces_the_default_only_when_it_reads_whole) {
  const auto j = nlohmann::json::parse(
      R"({"n":3,"frac":2.5,"s":"x","b":false,"v2":[4,5],"short":[1],"mixed":[1,"a"],"v4":[0.1,0.2,0.3,0.4]})",
      nullptr, false);
  ASSERT_TRUE(j.is_object());
  struct Case {
    const char* key;
    bool took;
    glm::vec2 two;  // what a vec2 with default (-1, -1) holds afterwards
  };
  const Case cases[] = {
      {"v2", true, {4, 5}},   {"short", false, {-1, -1}},   {"mixed", false, {-1, -1}},  // no half vector
      {"n", false, {-1, -1}}, {"missing", false, {-1, -1}}, {"v4", false, {-1, -1}},
  };
  for (const Case& c : cases) {
    // Set afresh for each case, so a value taken in one cannot pass for the default in the next.
    glm::vec2 two(-1);
    EXPECT_EQ(engine::ReadValue(j, c.key, two), c.took) << c.key;
    // A refused read must leave both parts at -1. The "mixed" pair would show 1 in x if the first
    // number were stored before the second was checked.
    EXPECT_EQ(two, c.two) << c.key;
  }
  glm::vec4 four(0);
  EXPECT_TRUE(engine::ReadValue(j, "v4", four));
  EXPECT_FLOAT_EQ(four.w, 0.4f);
  int n = 9;
  EXPECT_TRUE(engine::ReadValue(j, "n", n));
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(engine::ReadValue(j, "frac", n));  // a fraction is not an int
  // Still 3 from the read before: what a failed read leaves alone is the variable's current value,
  // whatever set it.
  EXPECT_EQ(n, 3);
  float f = 0;
  EXPECT_TRUE(engine::ReadValue(j, "frac", f));
  EXPECT_FLOAT_EQ(f, 2.5f);
  bool b = true;
  EXPECT_TRUE(engine::ReadValue(j, "b", b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(engine::ReadValue(j, "s", b));  // text is not a bool
  std::string s = "default";
  EXPECT_FALSE(engine::ReadValue(j, "n", s));
  EXPECT_EQ(s, "default");
  EXPECT_TRUE(engine::ReadValue(j, "s", s));
  EXPECT_EQ(s, "x");
  EXPECT_FALSE(engine::ReadValue(nlohmann::json::array({1}), "n", n));  // not an object at all
}
