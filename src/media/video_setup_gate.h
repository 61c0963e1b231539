#pragma once
// Media-engine set-ups are expensive, so at most two run at once across all
// players. A worker waits at the gate (1 ms sleeps) until a place is free or
// it is told to stop; the place is given back when the pass goes out of
// scope, so every way out of a set-up, failures included, frees it.
#include <atomic>
#include <cstdint>
#include <functional>

namespace bm {

inline constexpr int32_t kMaxConcurrentVideoSetUps = 2;

class VideoSetUpPass {
 public:
  VideoSetUpPass() = default;
  ~VideoSetUpPass();
  VideoSetUpPass(VideoSetUpPass&& other) noexcept;
  VideoSetUpPass& operator=(VideoSetUpPass&& other) noexcept;
  VideoSetUpPass(const VideoSetUpPass&) = delete;
  VideoSetUpPass& operator=(const VideoSetUpPass&) = delete;

  // False when the wait ended because of a stop.
  explicit operator bool() const { return m_held; }
  void release();

 private:
  friend VideoSetUpPass enterVideoSetUpGate(const std::function<bool()>& stopRequested);
  bool m_held = false;
};

// Waits for a place; gives up (an empty pass) as soon as stopRequested says so.
VideoSetUpPass enterVideoSetUpGate(const std::function<bool()>& stopRequested);

// Set-ups running now.
int32_t videoSetUpsRunning();
// Workers waiting at the gate now.
int32_t videoSetUpsWaiting();

}  // namespace bm
