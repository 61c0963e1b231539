/*
 * Checks the ring that carries small typed video commands from one pushing thread to one popping
 * thread. Values go in through push and come out through pop in the same order, while a full ring
 * refuses a push and an empty one refuses a pop. The single-threaded tests pin down capacity,
 * index wrap and discarding. The threaded ones check order under contention and that a waiting
 * consumer notices a push.
 */
#include "media/video_command_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace bm {
namespace {

TEST(VideoCommandRing, CommandValuesKeepTheirType) {
  EXPECT_EQ(VideoCommand::withInt(kVideoCommandSeekToFrame, -7).asInt(), -7);
  EXPECT_EQ(VideoCommand::withFloat(kVideoCommandSetPlaybackRate, 1.5f).asFloat(), 1.5f);
  EXPECT_EQ(VideoCommand::withUint(kVideoCommandSetPaused, 1).asUint(), 1u);
  static_assert(sizeof(VideoCommand) == 8);
}

TEST(VideoCommandRing, SixtyFourthPendingCommandIsDroppedAndTheOthersStayInOrder) {
  VideoCommandRing ring;
  for (int32_t frame = 0; frame < VideoCommandRing::kMaxPending; ++frame) {
    ASSERT_TRUE(ring.push(VideoCommand::withInt(kVideoCommandSeekToFrame, frame)));
  }
  EXPECT_EQ(ring.pendingCount(), 63);
  // The refused 999 must leave the 63 queued commands untouched; the pops below expect 0 to 62 and
  // then an empty ring.
  EXPECT_FALSE(ring.push(VideoCommand::withInt(kVideoCommandSeekToFrame, 999)));
  VideoCommand command;
  for (int32_t frame = 0; frame < VideoCommandRing::kMaxPending; ++frame) {
    ASSERT_TRUE(ring.pop(command));
    EXPECT_EQ(command.kind, kVideoCommandSeekToFrame);
    EXPECT_EQ(command.asInt(), frame);
  }
  EXPECT_FALSE(ring.pop(command));
}

// At most two commands are pending at once, but 400 pass through in total, so the indices must
// wrap several times. The 1000 offset tells a round's two commands apart: round 5 pops 5, then
// 1005.
TEST(VideoCommandRing, IndicesWrapAroundTheSlots) {
  VideoCommandRing ring;
  VideoCommand command;
  for (int32_t round = 0; round < 200; ++round) {
    ASSERT_TRUE(ring.push(VideoCommand::withInt(kVideoCommandSetLoopMode, round)));
    ASSERT_TRUE(ring.push(VideoCommand::withInt(kVideoCommandSetLoopMode, round + 1000)));
    ASSERT_TRUE(ring.pop(command));
    EXPECT_EQ(command.asInt(), round);
    ASSERT_TRUE(ring.pop(command));
    EXPECT_EQ(command.asInt(), round + 1000);
  }
  EXPECT_EQ(ring.pendingCount(), 0);
}

TEST(VideoCommandRing, DiscardForgetsWhatWasNotTaken) {
  VideoCommandRing ring;
  ring.push(VideoCommand::withUint(kVideoCommandStepFrame, 0));
  ring.push(VideoCommand::withUint(kVideoCommandSetPaused, 1));
  ring.discardPending();
  VideoCommand command;
  EXPECT_FALSE(ring.pop(command));
  EXPECT_EQ(ring.pendingCount(), 0);
}

TEST(VideoCommandRing, ConsumerOnAnotherThreadSeesEveryCommandInOrder) {
  VideoCommandRing ring;
  constexpr int32_t kCommands = 20000;
  std::atomic<bool> ordered {true};
  std::thread consumer([&] {
    VideoCommand command;
    for (int32_t expected = 0; expected < kCommands;) {
      if (ring.pop(command)) {
        // Once false, the flag stays false, so one misplaced command fails the test even if later
        // ones match. Only this thread writes it.
        ordered = ordered && command.asInt() == expected;
        ++expected;
      }
    }
  });
  for (int32_t sent = 0; sent < kCommands;) {
    // A full ring refuses the push, so the same number is retried until the consumer frees room.
    // Skipping it would leave the consumer short of commands and the join would hang.
    if (ring.push(VideoCommand::withInt(kVideoCommandSeekToFrame, sent))) {
      ++sent;
    }
  }
  consumer.join();
  EXPECT_TRUE(ordered.load());
}

// The worker's sleep ends with a push from the main thread; the long limit
// is only a guard against a hang.
TEST(VideoCommandRing, WaitForCommandEndsWhenOneIsPushed) {
  VideoCommandRing ring;
  std::atomic<bool> woken {false};
  // The push may land before or during this wait; either way it must return true. It leaves the
  // command queued for the pop below.
  std::thread worker([&] { woken.store(ring.waitForCommand(std::chrono::seconds(20))); });
  ASSERT_TRUE(ring.push(VideoCommand::withInt(kVideoCommandSeekToFrame, 5)));
  worker.join();
  EXPECT_TRUE(woken.load());
  VideoCommand command;
  ASSERT_TRUE(ring.pop(command));
  EXPECT_EQ(command.asInt(), 5);
}

TEST(VideoCommandRing, WaitForCommandTellsWhetherOneIsWaiting) {
  VideoCommandRing ring;
  EXPECT_FALSE(ring.waitForCommand(std::chrono::microseconds(100)));
  ASSERT_TRUE(ring.push(VideoCommand::withUint(kVideoCommandSetPaused, 1)));
  // No other thread pushes here, so true must come from the command already pending.
  EXPECT_TRUE(ring.waitForCommand(std::chrono::seconds(20)));
  VideoCommand command;
  ASSERT_TRUE(ring.pop(command));
  EXPECT_FALSE(ring.waitForCommand(std::chrono::microseconds(100)));
}

}  // namespace
}  // namespace bm
