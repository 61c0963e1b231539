#pragma once
// The ring of commands from the main thread to a player's decoding worker:
// 64 slots, one producer (the main thread) and one consumer (the worker).
// The producer reserves a slot, writes it, then publishes it; the consumer
// reads only up to the published index. Empty when read == published.
// The worker may sleep until a command is published (or a time limit): a
// push wakes it, so a seek asked for while the worker idles starts at once.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "media/video_player.h"

namespace bm {

class VideoCommandRing {
 public:
  static constexpr int32_t kSlotCount = 64;
  // One slot stays free so that a full ring is told apart from an empty one.
  static constexpr int32_t kMaxPending = kSlotCount - 1;

  // Main thread. False (the command dropped) when 63 are pending.
  bool push(const VideoCommand& command);
  // Worker. False when nothing is published.
  bool pop(VideoCommand& command);
  // Worker. Returns once a command is published or after limit; true when
  // one is waiting to be popped.
  bool waitForCommand(std::chrono::microseconds limit);
  // Main thread, at close: forgets what the worker has not taken.
  void discardPending();
  // Commands reserved and not yet taken.
  int32_t pendingCount() const;

 private:
  std::array<VideoCommand, kSlotCount> m_slots {};
  std::atomic<int32_t> m_readIndex {0};         // advanced by the worker
  std::atomic<int32_t> m_reservationIndex {0};  // advanced by the main thread
  std::atomic<int32_t> m_publishedIndex {0};    // stored after the slot is written
  // Only for the worker's sleep: the indices above stay lock-free.
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
};

}  // namespace bm
