#pragma once

// The play state of one media engine and the frames it shows: the clock that
// runs at the rate, which decoded frame is shown, seeking, stepping, looping
// and the end. Not thread-safe: MediaEngine calls it under its lock. Events
// are appended to the caller's list and delivered after the lock is dropped.
// Frames come from the decode-ahead queue; a seek parks the queue and uses
// the decoder itself. Only the transfer converts, and only the shown frame,
// except that while playing the frame after it may be converted ahead into
// the buffer it will be transferred into (prepareUpcoming).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ffmpeg_handles.h"
#include "platform/media_decoder.h"
#include "platform/media_frame_convert.h"
#include "platform/media_frame_queue.h"
#include "platform/media_types.h"

namespace bm {

class MediaClock;

class MediaPlayback {
 public:
  using EventList = std::vector<MediaEngineEvent>;

  explicit MediaPlayback(const MediaClock& clock);
  ~MediaPlayback();

  // Hands over the opened decoder and its first frame; the clock starts now.
  // Seeks and steps asked for before are made here.
  void attach(std::unique_ptr<MediaDecoder> decoder, FramePtr firstFrame, double firstFrameSeconds,
              EventList& events);
  // Drops the decoder and frames (shutdown).
  void release();
  // Null until attach.
  const MediaStreamInfo* info() const { return decoder_ ? &decoder_->info() : nullptr; }

  void play(EventList& events);
  void pause(EventList& events);
  bool isPaused() const { return paused_; }
  bool isEnded() const { return ended_; }

  // False when the file could not be repositioned at all: the shown frame
  // stays and is not reported as the sought one.
  bool seek(double seconds, EventList& events);
  double currentTime() const;

  bool setRate(double rate);
  double rate() const { return rate_; }
  void setLoop(bool loop) { loop_ = loop; }
  bool loop() const { return loop_; }

  bool frameStep(EventList& events);
  bool tick(int64_t& presentationTime, EventList& events);
  // The clock's reading when the frame after the shown one comes due;
  // infinity while paused or before attach.
  double nextFrameClockReading() const;
  bool transfer(uint8_t* destination, size_t rowPitch);
  // Playing only: converts the frame after the shown one into destination,
  // so that once it is shown its transfer into the same buffer has nothing
  // left to do. False (buffer untouched) when paused, at the last frame,
  // when the clock has already passed the frame after it, or the buffer does
  // not fit.
  bool prepareUpcoming(uint8_t* destination, size_t rowPitch);

 private:
  double frameDuration() const;
  double tolerance() const;
  double endTime() const;
  double clockMediaTime() const;
  void restartClock(double mediaTime);
  bool pullFrame(DecodedFrame& frame);
  void fillUpcoming();
  void advance();
  // serial names the picture: a new one for a picture that was never
  // upcoming_, upcomingSerial_ when it was.
  void showFrame(DecodedFrame& frame, uint64_t serial);
  bool showFrameAtOrAfter(double target);
  bool keyFrameWorthSeekingTo(double target) const;
  void decodeForwardTo(double target);
  enum class Landing { exact, overshot, failed };
  // keyFramesBack as MediaDecoder::seekBefore; kFromStart rewinds instead.
  // skipUnreferenced lets the decoder drop the frames before target that no
  // other frame is predicted from.
  static constexpr int kFromStart = -1;
  Landing decodeFromKeyFrame(double target, int keyFramesBack, bool skipUnreferenced = true);
  void wrapOrEnd(double& mediaTime, EventList& events);

  const MediaClock& clock_;
  std::unique_ptr<MediaDecoder> decoder_;
  std::unique_ptr<MediaFrameQueue> queue_;  // made at attach, dropped before the decoder
  RgbaConverter converter_;  // the shown frame into the transfer's buffer

  // shown_ is the frame on screen; upcoming_ the next one in presentation
  // order, taken ahead so the tick knows when it is due; the other two are
  // scratch for seeking.
  DecodedFrame shown_;
  DecodedFrame upcoming_;
  DecodedFrame candidate_;
  DecodedFrame previous_;
  double shownSeconds_ = 0.0;
  double upcomingSeconds_ = 0.0;
  bool hasShown_ = false;
  bool hasUpcoming_ = false;
  bool endOfStream_ = false;  // the decoder has no frame after upcoming_ (or shown_)
  bool newFramePending_ = false;
  // Each picture that becomes upcoming_ or shown_ gets the next serial, so a
  // buffer converted ahead is known to hold the shown picture only while
  // the serials match.
  uint64_t lastSerial_ = 0;
  uint64_t shownSerial_ = 0;
  uint64_t upcomingSerial_ = 0;
  // The caller's buffer the upcoming picture was last converted into ahead
  // (null when none), its row pitch and the picture's serial. Any other
  // conversion into that buffer clears it.
  const uint8_t* preparedBuffer_ = nullptr;
  size_t preparedPitch_ = 0;
  uint64_t preparedSerial_ = 0;

  bool paused_ = true;
  bool ended_ = false;
  bool loop_ = false;
  double rate_ = 1.0;
  // Media time = anchorMediaTime_ + (clock - anchorClockTime_) x rate while playing.
  double anchorMediaTime_ = 0.0;
  double anchorClockTime_ = 0.0;

  // Asked for before attach.
  double pendingSeek_ = -1.0;
  int pendingSteps_ = 0;
};

}  // namespace bm
