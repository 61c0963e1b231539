/*
 * Wraps one media engine and the CPU memory its frames are written into. Engine events become
 * atomic flags that other threads poll. Frames can be transferred or prepared only after the
 * engine is set up and the buffers are allocated; until then both calls return false.
 */
#include "media/video_internal_player.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace bm {
namespace {

constexpr size_t kCpuFrameAlignment = 64;

}  // namespace

// Memory from std::aligned_alloc must go back through std::free, not delete[].
void WMFInternalPlayer_v2::FreeBytes::operator()(uint8_t* bytes) const { std::free(bytes); }

WMFInternalPlayer_v2::~WMFInternalPlayer_v2() { tearDown(); }

void WMFInternalPlayer_v2::setUpMediaEngine(const std::string& filePath, const MediaClock* clock) {
  path = filePath;
  m_engine = std::make_unique<MediaEngine>(*this, clock);
}

void WMFInternalPlayer_v2::tearDown() {
  if (m_engine) {
    // Shutdown first: no event reaches this object once it returns.
    m_engine->shutdown();
    m_engine.reset();
  }
  for (CpuFrame& frame : m_cpuFrames) {
    frame.reset();
  }
  // Zero makes transfers refuse the freed slots and lets a later allocation run.
  m_cpuFrameSize = 0;
}

void WMFInternalPlayer_v2::onMediaEngineEvent(MediaEngineEvent event) {
  switch (event) {
    case MediaEngineEvent::error:
      error.store(true);
      break;
    case MediaEngineEvent::play:
      // Playing after the end restarts the clip: it is no longer ended.
      ended.store(false);
      playing.store(true);
      break;
    case MediaEngineEvent::pause:
      playing.store(false);
      break;
    case MediaEngineEvent::loadedMetadata:
      metadataLoaded.store(true);
      break;
    case MediaEngineEvent::ended:
      ended.store(true);
      break;
    case MediaEngineEvent::frameStepCompleted:
      frameStepPending.store(false);
      break;
    case MediaEngineEvent::firstFrameReady:
      firstFrameReady.store(true);
      break;
  }
}

void WMFInternalPlayer_v2::allocateCpuFrames() {
  // Widened before multiplying, so large dimensions cannot wrap at 32 bits. A zero dimension gives
  // size 0, which matches the initial value and allocates nothing.
  const uint64_t size = static_cast<uint64_t>(videoWidth) * videoHeight * 4;
  if (size == m_cpuFrameSize) {
    return;
  }
  // aligned_alloc takes only whole multiples of the alignment.
  const uint64_t allocated = (size + kCpuFrameAlignment - 1) / kCpuFrameAlignment * kCpuFrameAlignment;
  // A 5 x 5 video needs 100 bytes and gets 128 per slot.
  for (CpuFrame& frame : m_cpuFrames) {
    frame.reset(static_cast<uint8_t*>(std::aligned_alloc(kCpuFrameAlignment, allocated)));
    if (!frame) {
      throw std::bad_alloc();
    }
    std::memset(frame.get(), 0, allocated);
  }
  // Set only after all three slots exist: if the first allocation throws, the size stays 0 and
  // transfers stay refused.
  m_cpuFrameSize = size;
}

bool WMFInternalPlayer_v2::transferInto(int32_t slot) {
  if (!m_engine || m_cpuFrameSize == 0 || slot < 0 || slot >= kFrameSlotCount) {
    return false;
  }
  // The second argument is the row pitch in bytes: 1920 pixels give 7680.
  return m_engine->transferVideoFrame(m_cpuFrames[slot].get(), static_cast<size_t>(videoWidth) * 4);
}

bool WMFInternalPlayer_v2::prepareInto(int32_t slot) {
  if (!m_engine || m_cpuFrameSize == 0 || slot < 0 || slot >= kFrameSlotCount) {
    return false;
  }
  return m_engine->prepareNextVideoFrame(m_cpuFrames[slot].get(), static_cast<size_t>(videoWidth) * 4);
}

}  // namespace bm
