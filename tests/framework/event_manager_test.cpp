/*
 * Exercises event delivery from end to end: a responder subscribes under a numeric id, post()
 * calls it with the arguments, and what it received lands in a log that the test compares. Ids are
 * either hashed from a name or plain numbers. The manager is one published instance, so a test
 * that creates it also destroys it, or the next test would start with a leftover.
 */
#include "framework/event_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bm {
namespace {

TEST(HashId, MatchesTheKnownIds) {
  struct Case {
    const char* name;
    uint32_t id;
  };
  const Case cases[] = {{"", 0x84222325u}, {"backbuffer", 0xA008FD6Cu}, {"clipPlayed", 0x35BE95E8u}};
  for (const Case& c : cases) EXPECT_EQ(hashId(c.name), c.id) << c.name;
}

TEST(HashId, IsComputedAtCompileTimeAndIsCaseSensitive) {
  // Fails the build, not the run, if hashId stops being usable in a constant expression.
  static_assert(hashId("backbuffer") == 0xA008FD6Cu);
  EXPECT_NE(hashId("Backbuffer"), hashId("backbuffer"));
}

// Records every delivery as "<responder>:<id>:<first text arg>".
struct RecordingResponder : EventResponder {
  // Inside the initialiser's parentheses label is the parameter, not the member. The log is held
  // by reference and must outlive the responder.
  RecordingResponder(std::string label, std::vector<std::string>& log) : label(std::move(label)), log(log) {}
  void onEvent(EventId id, const EventArgs& args) override {
    // A post without arguments still logs an entry: textAt(0) then gives "", so id 7 to "r" reads
    // "r:7:".
    log.push_back(label + ":" + std::to_string(id) + ":" + args.textAt(0));
  }
  std::string label;
  std::vector<std::string>& log;
};

class EventManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { events = createEventManager(); }
  void TearDown() override { destroyEventManager(); }
  EventManager* events = nullptr;
  std::vector<std::string> log;
};

TEST_F(EventManagerTest, InitNamesTheManagerAndSetsItsFlag) {
  EXPECT_TRUE(events->init());
  // Compares the whole word, so an extra flag set by init() would fail too.
  EXPECT_EQ(events->phaseFlags, kPhaseInitialised);
  EXPECT_STREQ(events->name, "Event Manager");
}

TEST_F(EventManagerTest, DeliversInSubscriptionOrderBeforePostReturns) {
  RecordingResponder first("first", log), second("second", log);
  const EventId id = hashId("clipPlayed");
  events->subscribe(id, &first);
  events->subscribe(id, &second);
  events->post(id, {"clip_a", 0});
  // Comparing right after post(), with nothing pumped in between, proves delivery is synchronous;
  // comparing the whole vector proves the order.
  EXPECT_EQ(log, (std::vector<std::string>{"first:" + std::to_string(id) + ":clip_a",
                                           "second:" + std::to_string(id) + ":clip_a"}));
}

TEST_F(EventManagerTest, UnsubscribedIdDoesNothingAndHasNoListeners) {
  RecordingResponder responder("r", log);
  events->subscribe(hashId("a"), &responder);
  events->post(hashId("b"));
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(events->hasListeners(hashId("b")));
  EXPECT_TRUE(events->hasListeners(hashId("a")));
}

// subscribe() does not drop duplicates: two entries for one pointer mean two calls.
TEST_F(EventManagerTest, ResponderSubscribedTwiceReceivesEachPostTwice) {
  RecordingResponder responder("r", log);
  events->subscribe(7, &responder);
  events->subscribe(7, &responder);
  events->post(7);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(EventManagerTest, HandlerSubscribingDuringPostDoesNotBreakTheWalk) {
  struct Subscriber : EventResponder {
    EventManager* events;
    EventResponder* late;
    int calls = 0;
    // Grows the list while post() is walking it, so post() cannot rely on iterators or references
    // into it across this call.
    void onEvent(EventId id, const EventArgs&) override {
      ++calls;
      for (int i = 0; i < 64; ++i) events->subscribe(id, late);  // forces the list to grow
    }
  };
  RecordingResponder late("late", log);
  Subscriber subscriber;
  subscriber.events = events;
  subscriber.late = &late;
  events->subscribe(1, &subscriber);
  events->post(1);
  EXPECT_EQ(subscriber.calls, 1);
  EXPECT_TRUE(log.empty());  // added during the post: reached from the next post on
  // The second walk meets the subscriber and the 64 entries from the first post. The 64 added
  // during this walk wait again, hence 64 log lines and not 128.
  events->post(1);
  EXPECT_EQ(log.size(), 64u);
}

TEST(EventArgs, TypedReadsFallBackToEmptyValues) {
  const nlohmann::json* noJson = nullptr;
  const EventValue values[] = {int32_t{-3}, uint32_t{0x973f6006u}, 0.25, "text", noJson};
  const EventArgs args(values);
  EXPECT_EQ(args.size(), 5u);
  EXPECT_EQ(args.intAt(0), -3);
  EXPECT_EQ(args.uintAt(1), 0x973f6006u);
  EXPECT_DOUBLE_EQ(args.doubleAt(2), 0.25);
  EXPECT_STREQ(args.textAt(3), "text");
  // Wrong type or past the end: the empty value of the asked type.
  EXPECT_STREQ(args.textAt(0), "");
  // Slot 3 holds text and slot 9 lies past the five values; both give a zero instead of failing.
  EXPECT_DOUBLE_EQ(args.doubleAt(3), 0.0);
  EXPECT_EQ(args.intAt(9), 0);
  EXPECT_EQ(args.jsonAt(0), nullptr);
}

// Stays off the fixture, whose SetUp would already have published a manager before the first
// check.
TEST(EventManagerInstance, DestroyClearsThePublishedInstance) {
  EXPECT_EQ(instanceOf<EventManager>(), nullptr);
  EventManager* events = createEventManager();
  EXPECT_EQ(instanceOf<EventManager>(), events);
  destroyEventManager();
  EXPECT_EQ(instanceOf<EventManager>(), nullptr);
  postEvent(hashId("clipPlayed"), {"x"});  // no manager: nothing happens
}

}  // namespace
}  // namespace bm
