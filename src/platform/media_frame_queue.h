#pragma once

// Decoding ahead: a thread of the media engine keeps a few frames after the
// shown one decoded, so the frame that comes due is usually ready when the
// playback asks for it, and its conversion and the caller's upload of the
// previous frame overlap the next decode. Frames stay as the decoder gives
// them: only a frame that is shown is ever converted (by the transfer,
// straight into the caller's buffer).
//
// The decoder is shared with the playback, which seeks with it: pause()
// parks the thread (it no longer touches the decoder once pause returns),
// flush() drops what was decoded ahead, resume() starts decoding ahead again
// from wherever the decoder stands.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ffmpeg_handles.h"

namespace bm {

class MediaDecoder;

// One decoded frame and its time.
struct DecodedFrame {
  FramePtr picture = makeFrame();
  double seconds = 0.0;
  bool timed = true;  // see MediaDecoder::frameSeconds
};

enum class QueuedFrameStatus {
  frame,        // the next frame was handed over
  endOfStream,  // the decoder has no frame after the last one handed over
  empty,        // paused with nothing decoded ahead: the caller decodes itself
};

class MediaFrameQueue {
 public:
  // Frames decoded ahead at most (besides those FFmpeg's own frame threads
  // hold in flight).
  static constexpr size_t kCapacity = 3;

  // The decoder is borrowed and must outlive the queue. Starts paused; stays
  // paused and empty when its thread cannot be started, so the caller
  // decodes every frame itself.
  explicit MediaFrameQueue(MediaDecoder& decoder);
  ~MediaFrameQueue();
  MediaFrameQueue(const MediaFrameQueue&) = delete;
  MediaFrameQueue& operator=(const MediaFrameQueue&) = delete;

  void pause();
  void resume();
  // Paused only: forgets the frames decoded ahead and the end of stream.
  void flush();

  // The next frame in presentation order into frame (whose pictures are
  // kept for reuse). Waits for the thread while it runs; paused, hands out
  // what it decoded before the pause, then reports empty.
  QueuedFrameStatus next(DecodedFrame& frame);

 private:
  // The decode-ahead thread. Owns the decoder while running and busy_ is
  // set; fills ready_ up to kCapacity, then sleeps until a frame is taken.
  void threadMain();

  MediaDecoder& decoder_;
  std::thread thread_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::deque<std::unique_ptr<DecodedFrame>> ready_;
  std::vector<std::unique_ptr<DecodedFrame>> spare_;
  bool running_ = false;
  bool busy_ = false;  // the thread is decoding outside the lock
  bool endOfStream_ = false;
  bool quit_ = false;
};

}  // namespace bm
