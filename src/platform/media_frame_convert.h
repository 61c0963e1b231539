#pragma once

// Conversion of decoded frames to packed RGBA8, the player's frame format,
// written straight into the caller's buffer (the frame slot the main thread
// uploads), so no RGBA copy of a frame is kept or copied again. Colours
// follow the frame's own matrix (BT.601 when it names none, as the ffmpeg
// tool assumes) and range, and match the ffmpeg tool's accurate conversion
// within one level. Frames come out opaque (alpha 255), also from formats
// that carry alpha: the player's plain technique shows a frame without its
// alpha. 8-bit planar YUV (4:2:0, 4:2:2, 4:4:4, 4:4:0, the bulk of clips) is
// converted here by the row kernels of media_yuv_rows.h, in chunks of rows
// shared with a helper thread or a few for large pictures; any other format
// goes through libswscale with its accurate paths. One converter is used by
// one thread at a time.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ffmpeg_handles.h"

namespace bm {

class RgbaConverter {
 public:
  RgbaConverter() = default;
  ~RgbaConverter();
  RgbaConverter(const RgbaConverter&) = delete;
  RgbaConverter& operator=(const RgbaConverter&) = delete;

  // Converts frame to RGBA8 of width x height into destination, rows
  // rowPitch bytes apart (at least width x 4; the bytes past width x 4 are
  // not touched). False when the frame or the buffer does not fit.
  bool convert(const AVFrame& frame, uint32_t width, uint32_t height, uint8_t* destination, size_t rowPitch);

 private:
  bool convertWithScaler(const AVFrame& frame, int width, int height, uint8_t* destination, size_t rowPitch);
  SwsContext* scalerFor(const AVFrame& frame, int width, int height);
  // Runs rows(first, end) over every chunk of the rowCount rows, on the
  // calling thread and on up to helperCount helpers: each takes the next
  // chunk left until none is, so the caller never waits for a helper still
  // asleep, only for a chunk a helper is converting.
  void runInChunks(int rowCount, int helperCount, const std::function<void(int, int)>& rows);
  void takeChunks(const std::function<void(int, int)>& rows, int rowCount);
  void helperMain(int index);

  // What the scaler was made for; a frame of another kind remakes it.
  struct ScalerKey {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int sourceFormat = -1;
    int colourSpace = -1;
    bool fullRange = false;
    int width = 0;
    int height = 0;
    bool operator==(const ScalerKey&) const = default;
  };

  ScaleContextPtr scaler_;
  ScalerKey scalerKey_;

  // Helpers, started on the first large frame. Each waits for a new round
  // and takes chunks of it alongside the caller; the last one busy wakes
  // the caller when it waits (the helpers wait apart, so that wakes none of
  // them). A helper that wakes after the caller took the last chunk sits
  // the round out.
  std::vector<std::thread> helpers_;
  // Lowered to the helpers there are when the system refuses another thread.
  int helperLimit_ = std::numeric_limits<int>::max();
  std::mutex bandMutex_;
  std::condition_variable roundStarted_;
  std::condition_variable helpersIdle_;
  const std::function<void(int, int)>* rowWork_ = nullptr;  // null between rounds
  int rowCount_ = 0;
  int wantedHelpers_ = 0;
  std::atomic<int> nextChunk_ {0};
  uint64_t round_ = 0;
  int busyHelpers_ = 0;
  bool quit_ = false;
};

}  // namespace bm
