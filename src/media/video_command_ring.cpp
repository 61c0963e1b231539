#include "media/video_command_ring.h"

namespace bm {

int32_t VideoCommandRing::pendingCount() const {
  const int32_t reserved = m_reservationIndex.load();
  const int32_t read = m_readIndex.load();
  return reserved >= read ? reserved - read : reserved - read + kSlotCount;
}

bool VideoCommandRing::push(const VideoCommand& command) {
  if (pendingCount() >= kMaxPending) {
    return false;
  }
  // Only the main thread reserves, so the increment and the wrap need not be
  // one atomic step; the worker never reads the reservation index.
  const int32_t slot = m_reservationIndex.fetch_add(1) % kSlotCount;
  m_reservationIndex.store((slot + 1) % kSlotCount);
  m_slots[slot] = command;
  m_publishedIndex.exchange((slot + 1) % kSlotCount);
  {
    // Taking the lock between the publish and the notify means a worker
    // that checked the ring just before the publish is already waiting.
    std::lock_guard<std::mutex> lock(m_wakeMutex);
  }
  m_wake.notify_one();
  return true;
}

bool VideoCommandRing::pop(VideoCommand& command) {
  const int32_t read = m_readIndex.load();
  if (read == m_publishedIndex.load()) {
    return false;
  }
  command = m_slots[read];
  m_readIndex.store((read + 1) % kSlotCount);
  return true;
}

bool VideoCommandRing::waitForCommand(std::chrono::microseconds limit) {
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  return m_wake.wait_for(lock, limit, [&] { return m_readIndex.load() != m_publishedIndex.load(); });
}

void VideoCommandRing::discardPending() { m_readIndex.store(m_reservationIndex.load()); }

}  // namespace bm
