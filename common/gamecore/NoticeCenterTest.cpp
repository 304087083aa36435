/*
 * Checks how handlers are matched, ordered and removed, and what a send does when a handler
 * changes the list or throws. The tests share the process-wide center through a fixture that
 * empties it around each test. Most listeners append to a log, so one comparison shows both who
 * was called and in what order.
 */
#include "common/gamecore/NoticeCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Common::GameCore::ENotice;
using Common::GameCore::NoticeCenter;
using Common::GameCore::NoticeHandler;

// Writes its name plus the id, so listener "a" hearing notice 20 logs "a20". The second method has
// the same signature and exists to tell handlers apart by method alone.
struct Listener {
  std::vector<std::string>* log;
  std::string name;
  void OnNotice(int id, const std::any&) { log->push_back(name + std::to_string(id)); }
  void Other(int, const std::any&) { log->push_back(name + "other"); }
};

struct NoticeCenterTest : ::testing::Test {
  void SetUp() override { center.Clear(); }
  // Handlers point at locals of the test body, so they must not stay in the shared center once the
  // test ends.
  void TearDown() override { center.Clear(); }
  NoticeCenter& center = NoticeCenter::Instance();
  std::vector<std::string> log;
};

TEST_F(NoticeCenterTest, same_handler_twice_is_called_twice_and_one_remove_leaves_one) {
  Listener a{&log, "a"};
  center.Register(ENotice::WallEndAfterDown, NoticeHandler(&a, &Listener::OnNotice));
  center.Register(ENotice::WallEndAfterDown, NoticeHandler(&a, &Listener::OnNotice));
  center.SentNotification(ENotice::WallEndAfterDown);
  EXPECT_EQ(log, (std::vector<std::string>{"a20", "a20"}));
  // A new wrapper of the same object and method removes it.
  center.Remove(ENotice::WallEndAfterDown, NoticeHandler(&a, &Listener::OnNotice));
  log.clear();
  center.SentNotification(ENotice::WallEndAfterDown);
  EXPECT_EQ(log, (std::vector<std::string>{"a20"}));
}

TEST_F(NoticeCenterTest, handlers_differ_by_target_and_method_and_the_last_occurrence_goes) {
  Listener a{&log, "a"}, b{&log, "b"};
  center.Register(7, NoticeHandler(&a, &Listener::OnNotice));
  center.Register(7, NoticeHandler(&b, &Listener::OnNotice));
  center.Register(7, NoticeHandler(&a, &Listener::Other));
  center.Register(7, NoticeHandler(&a, &Listener::OnNotice));
  // The list is a.OnNotice, b.OnNotice, a.Other, a.OnNotice. The search runs from the back and
  // drops index 3, so "a7" still comes first in the log.
  center.Remove(7, NoticeHandler(&a, &Listener::OnNotice));
  center.Remove(7, NoticeHandler(&b, &Listener::Other));   // not registered: ignored
  center.Remove(99, NoticeHandler(&b, &Listener::Other));  // unknown id: ignored
  center.SentNotification(7);
  EXPECT_EQ(log, (std::vector<std::string>{"a7", "b7", "aother"}));
}

TEST_F(NoticeCenterTest, removing_the_only_handler_removes_the_id) {
  Listener a{&log, "a"};
  center.Register(ENotice::JackpotStart, NoticeHandler(&a, &Listener::OnNotice));
  // 8 is the number behind JackpotStart: the enum overloads and the plain int ones reach the same
  // entry.
  EXPECT_TRUE(center.HasId(8));
  center.Remove(ENotice::JackpotStart, NoticeHandler(&a, &Listener::OnNotice));
  EXPECT_FALSE(center.HasId(8));
  center.SentNotification(ENotice::JackpotStart);
  EXPECT_TRUE(log.empty());
}

TEST_F(NoticeCenterTest, changes_during_a_send_apply_from_the_next_send) {
  int selfCalls = 0, lateCalls = 0;
  const void* owner = this;
  NoticeHandler late(owner, "late", [&](int, const std::any&) { ++lateCalls; });
  NoticeHandler self(owner, "self", [&](int id, const std::any&) {
    ++selfCalls;
    // Matching looks at owner and key and not at the function, so an empty function is enough to
    // remove the handler. Being the only one, it takes the id with it, and the next line starts a
    // new list holding just the late handler.
    center.Remove(id, NoticeHandler(owner, "self", nullptr));
    center.Register(id, late);
  });
  center.Register(23, self);
  center.SentNotification(23);
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(lateCalls, 0);
  center.SentNotification(23);
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(lateCalls, 1);
}

TEST_F(NoticeCenterTest, payloads_reach_handlers_and_errors_reach_the_sender) {
  float up = 0;
  int menu = 0;
  center.Register(ENotice::WallCDStart,
                  NoticeHandler(this, "cd", [&](int, const std::any& p) { up = std::any_cast<float>(p); }));
  center.Register(ENotice::RedNumUpdate,
                  NoticeHandler(this, "red", [&](int, const std::any& p) { menu = std::any_cast<int>(p); }));
  // The payload must hold exactly the type the handler casts to: 10.0 without the f would arrive
  // as a double and make any_cast<float> throw.
  center.SentNotification(ENotice::WallCDStart, 10.0f);
  center.SentNotification(ENotice::RedNumUpdate, 100003);
  EXPECT_FLOAT_EQ(up, 10.0f);
  EXPECT_EQ(menu, 100003);

  bool second = false;
  center.Register(5,
                  NoticeHandler(this, "throw", [](int, const std::any&) { throw std::runtime_error("x"); }));
  center.Register(5, NoticeHandler(this, "after", [&](int, const std::any&) { second = true; }));
  // The exception leaves the send loop at the first handler, so the one registered after it is not
  // reached.
  EXPECT_THROW(center.SentNotification(5), std::runtime_error);
  EXPECT_FALSE(second);
}

}  // namespace
