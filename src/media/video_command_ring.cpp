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

void VideoCommandRing::discardPending() { m_readIndex.store(m_reservationIndex.load()); }

}  // namespace bm
