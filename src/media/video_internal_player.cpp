#include "media/video_internal_player.h"

namespace bm {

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
  for (std::vector<uint8_t>& frame : m_cpuFrames) {
    std::vector<uint8_t>().swap(frame);
  }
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
  const uint64_t size = static_cast<uint64_t>(videoWidth) * videoHeight * 4;
  if (size == m_cpuFrameSize) {
    return;
  }
  for (std::vector<uint8_t>& frame : m_cpuFrames) {
    frame.assign(size, 0);
  }
  m_cpuFrameSize = size;
}

bool WMFInternalPlayer_v2::transferInto(int32_t slot) {
  if (!m_engine || m_cpuFrameSize == 0 || slot < 0 || slot >= kFrameSlotCount) {
    return false;
  }
  return m_engine->transferVideoFrame(m_cpuFrames[slot].data(), static_cast<size_t>(videoWidth) * 4);
}

bool WMFInternalPlayer_v2::prepareInto(int32_t slot) {
  if (!m_engine || m_cpuFrameSize == 0 || slot < 0 || slot >= kFrameSlotCount) {
    return false;
  }
  return m_engine->prepareNextVideoFrame(m_cpuFrames[slot].data(), static_cast<size_t>(videoWidth) * 4);
}

}  // namespace bm
