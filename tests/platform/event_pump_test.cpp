/*
 * Feeds made-up SDL events and real signals through the pump and checks what comes out: posts to
 * event listeners, keys in the frame's input state, or a false return that ends the main loop.
 * Window events mostly go straight to dispatchEvent, whose effect shows at once, while the others
 * wait in SDL's queue for pumpEvents. Queue, translator and input state are shared by the whole
 * process, so each test starts by clearing them.
 */
#include "platform/event_pump.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "framework/event_manager.h"
#include "platform/quit.h"
#include "platform/sdl_window_event.h"
#include "support/require.h"

namespace bm {
namespace {

struct Delivery {
  EventId id = 0;
  int32_t sizeType = -1;
  uint32_t packedSize = 0;
};

struct RecordingResponder : EventResponder {
  void onEvent(EventId id, const EventArgs& args) override {
    deliveries.push_back({id, args.intAt(0), args.uintAt(1)});
  }
  std::vector<Delivery> deliveries;
};

// Needs only SDL's event queue, which works without a display.
class EventPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // Events left by an earlier test, a quit above all, would otherwise change the first pump's
    // result.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    windowInputTranslator() = {};
    inputState() = {};
  }
  void TearDown() override {
    // Goes before the responder member does, as the manager was given a pointer to it.
    destroyEventManager();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  RecordingResponder responder;
};

TEST_F(EventPumpTest, CloseWithoutListenersQuitsAtTheNextPump) {
  createEventManager();
  EXPECT_TRUE(dispatchEvent(test::windowEvent(SDL_WINDOWEVENT_CLOSE)));
  EXPECT_FALSE(pumpEvents());
}

TEST_F(EventPumpTest, CloseWithAListenerPostsAttemptedCloseAndKeepsRunning) {
  EventManager* events = createEventManager();
  events->subscribe(hashId("attemptedClose"), &responder);
  EXPECT_TRUE(dispatchEvent(test::windowEvent(SDL_WINDOWEVENT_CLOSE)));
  ASSERT_EQ(responder.deliveries.size(), 1u);
  EXPECT_EQ(responder.deliveries[0].id, hashId("attemptedClose"));
  EXPECT_TRUE(pumpEvents());
}

TEST_F(EventPumpTest, SizeChangePostsWindowResizeWithTheSizeTypeAndPackedSize) {
  EventManager* events = createEventManager();
  events->subscribe(hashId("windowResize"), &responder);
  dispatchEvent(test::windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 768));
  dispatchEvent(test::windowEvent(SDL_WINDOWEVENT_MINIMIZED));
  dispatchEvent(test::windowEvent(SDL_WINDOWEVENT_RESTORED));
  // Three window events lead to only two posts.
  ASSERT_EQ(responder.deliveries.size(), 2u);
  for (const Delivery& delivery : responder.deliveries) {
    EXPECT_EQ(delivery.sizeType, 0);
    // Width in the low 16 bits and height in the high ones: 1024 + 768 * 65536 = 50332672.
    EXPECT_EQ(delivery.packedSize, 1024u | (768u << 16));
  }
  EXPECT_TRUE(inputState().events.empty());
}

// The quit is queued ahead of the key, so the first pump never gets to the key and the second one
// finds it.
TEST_F(EventPumpTest, PumpStopsAtTheQuitEventAndLeavesLaterEventsUnread) {
  requestQuit();
  SDL_Event keyDown{};
  keyDown.type = SDL_KEYDOWN;
  keyDown.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&keyDown);
  EXPECT_FALSE(pumpEvents());
  EXPECT_TRUE(inputState().events.empty());
  EXPECT_TRUE(pumpEvents());
  EXPECT_EQ(inputState().events.size(), 1u);
}

TEST_F(EventPumpTest, PumpedKeysReachTheFrameStateForOneFrame) {
  SDL_Event keyDown{};
  keyDown.type = SDL_KEYDOWN;
  keyDown.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&keyDown);
  EXPECT_TRUE(pumpEvents());
  EXPECT_EQ(getKeyState(70), 1);
  endFrameInput();
  // No key-up event was sent; ending the frame alone clears the key.
  EXPECT_EQ(getKeyState(70), 0);
}

TEST_F(EventPumpTest, InterruptAndTerminateSignalsEndThePump) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    // With the default action in place, raising the signal would kill the test program, so this
    // has to be checked first.
    if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) {
      SKIP_UNLESS_REQUIRED() << "SDL did not take over the signal here";
    }
    std::raise(signalNumber);
    EXPECT_FALSE(pumpEvents()) << signalNumber;
    // The signal ends one pump only; its quit is used up by then.
    EXPECT_TRUE(pumpEvents()) << signalNumber;
  }
}


TEST_F(EventPumpTest, QuitPending_SeesQuitAndCloseRequestsAndLeavesThemQueued) {
  EXPECT_FALSE(isQuitPending());
  SDL_Event moved = test::windowEvent(SDL_WINDOWEVENT_MOVED, 3, 4);
  SDL_PushEvent(&moved);
  EXPECT_FALSE(isQuitPending());

  SDL_Event close = test::windowEvent(SDL_WINDOWEVENT_CLOSE);
  SDL_PushEvent(&close);
  EXPECT_TRUE(isQuitPending());
  // Asked twice, since a check that took the event off the queue would say no the second time.
  EXPECT_TRUE(isQuitPending());
  // Removes the close request, so the next yes can only come from requestQuit.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  requestQuit();
  EXPECT_TRUE(isQuitPending());
  EXPECT_FALSE(pumpEvents());  // the main loop still gets the quit
}

}  // namespace
}  // namespace bm
