/*
 * Caps concurrent set-ups with one atomic count: workers poll for a place, and the pass that holds
 * it lowers the count once, however it is moved; the waiting count steers nothing.
 */
#include "media/video_setup_gate.h"

#include <utility>

#include "platform/timer.h"

namespace bm {
namespace {

std::atomic<int32_t> g_setUpsRunning {0};
std::atomic<int32_t> g_setUpsWaiting {0};

// One compare-and-swap, so two workers that see one free place cannot both
// take it.
bool tryTakePlace() {
  int32_t running = g_setUpsRunning.load();
  while (running < kMaxConcurrentVideoSetUps) {
    // A failed exchange, even a spurious one, reloads running, so the limit is checked again
    // before retrying.
    if (g_setUpsRunning.compare_exchange_weak(running, running + 1)) {
      return true;
    }
  }
  return false;
}

}  // namespace

VideoSetUpPass::~VideoSetUpPass() { release(); }

VideoSetUpPass::VideoSetUpPass(VideoSetUpPass&& other) noexcept
    : m_held(std::exchange(other.m_held, false)) {}

VideoSetUpPass& VideoSetUpPass::operator=(VideoSetUpPass&& other) noexcept {
  if (this != &other) {
    release();
    m_held = std::exchange(other.m_held, false);
  }
  return *this;
}

void VideoSetUpPass::release() {
  if (m_held) {
    // Cleared first, so a second release, or the destructor after it, subtracts nothing.
    m_held = false;
    g_setUpsRunning.fetch_sub(1);
  }
}

VideoSetUpPass enterVideoSetUpGate(const std::function<bool()>& stopRequested) {
  VideoSetUpPass pass;
  if (stopRequested()) {
    return pass;
  }
  if (tryTakePlace()) {
    pass.m_held = true;
    return pass;
  }
  // A worker that gets in at the first try never counts as waiting.
  g_setUpsWaiting.fetch_add(1);
  while (!stopRequested()) {
    if (tryTakePlace()) {
      pass.m_held = true;
      break;
    }
    sleepMs(1);
  }
  g_setUpsWaiting.fetch_sub(1);
  return pass;
}

int32_t videoSetUpsRunning() { return g_setUpsRunning.load(); }

int32_t videoSetUpsWaiting() { return g_setUpsWaiting.load(); }

}  // namespace bm
