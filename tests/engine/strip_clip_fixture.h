#pragma once
// What the OpenGL tests that watch the sample film's nodes play share: the
// film with its first clips replaced by stand-ins that carry their frame
// number in a strip along their bottom rows, the window pass, the frame
// number read back from that strip, the wait for a frame, the layer-0 clip
// and the picture's brightness.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "film_opengl_fixture.h"
#include "media/video_test_support.h"
#include "support/strip_film.h"
#include "support/temp_folder.h"

namespace fv::testing {

class StripClipOpenGLTest : public FilmOpenGLTest {
 protected:
  static constexpr uint32_t kStripTop = 172;  // the stand-ins' 8 strip rows

  // The data folder becomes the film with the stand-in clips.
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready || IsSkipped() || HasFatalFailure()) return;
    const std::filesystem::path film = bm::test::makeStripFilm(FW_BIN_DIR, m_film.path());
    if (film.empty()) SKIP_UNLESS_REQUIRED() << "the stand-in clips could not be made (ffmpeg, FW_SOURCE_DIR?)";
    bm::setDataFolder(film.string());
  }

  static constexpr float kFrameStep = 1.0f / 60.0f;
  // Only a guard against a hang. The clips play on the wall clock, however
  // fast the frames go: a wait for a clip's end lasts the clip's own length
  // (six seconds for the intro), which a count of frames drawn as fast as
  // the machine can would not always cover.
  static constexpr std::chrono::seconds kWaitLimit {60};

  // The frame's work before the window pass: resources, script, engine.
  virtual void stepFrame() = 0;

  // One application frame and its back-buffer pass; the frame number of the
  // strip on the window.
  int playFrame() {
    stepFrame();
    m_pixels = blitAndReadBack();
    const uint8_t* strip = m_pixels.data() + static_cast<size_t>(kStripTop) * kVideoWidth * 4;
    return bm::testing::readFrameIndex(strip, kVideoWidth, 8, kVideoWidth * 4);
  }

  // Frames played until condition holds of the shown frame number; -1 when
  // it never did.
  int playUntil(const std::function<bool(int)>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + kWaitLimit;
    for (int frames = 1; std::chrono::steady_clock::now() < giveUp; ++frames) {
      if (condition(playFrame())) return frames;
    }
    return -1;
  }

  // The active clip entity of layer 0 in the story world, or 0.
  uint64_t layerClip() {
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().states[index] & kEntityActive) != 0 && (world().masks[index] & kCmpClip) != 0 &&
          world().layers[index] == 0)
        return index;
    }
    return 0;
  }

  // The picture above the strip is a clip's, not the cleared black.
  uint64_t brightness() const {
    uint64_t sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(kVideoWidth) * 160 * 4; i += 4) sum += m_pixels[i] + m_pixels[i + 1];
    return sum;
  }

  std::vector<uint8_t> m_pixels;

 private:
  bm::test::TempFolder m_film;
};

}  // namespace fv::testing
