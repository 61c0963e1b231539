#include "platform/media_playback.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media_clock.h"
#include "platform/media_engine.h"

namespace bm {
namespace {

// Frame rate assumed for time arithmetic when the file gives none.
constexpr double kPlaybackFallbackFrameRate = 24.0;
// A seek at most this far ahead of the shown frame decodes forward instead of
// going back to a key frame.
constexpr double kForwardDecodeSeconds = 1.0;
// Key frames a seek that landed after its target steps back before it
// decodes from the start instead.
constexpr int kKeyFrameRetries = 2;

// Parks the decode-ahead queue for the scope of a seek, so the seek may use
// the decoder itself.
class QueuePause {
 public:
  explicit QueuePause(MediaFrameQueue& queue) : queue_(queue) { queue_.pause(); }
  ~QueuePause() { queue_.resume(); }
  QueuePause(const QueuePause&) = delete;
  QueuePause& operator=(const QueuePause&) = delete;

 private:
  MediaFrameQueue& queue_;
};

}  // namespace

MediaPlayback::MediaPlayback(const MediaClock& clock) : clock_(clock) {
  anchorClockTime_ = clock_.seconds();
}

MediaPlayback::~MediaPlayback() = default;

void MediaPlayback::attach(std::unique_ptr<MediaDecoder> decoder, FramePtr firstFrame, double firstFrameSeconds,
                           EventList& events) {
  decoder_ = std::move(decoder);
  queue_ = std::make_unique<MediaFrameQueue>(*decoder_);
  shown_.picture = std::move(firstFrame);
  shownSerial_ = ++lastSerial_;
  shownSeconds_ = firstFrameSeconds;
  hasShown_ = true;
  hasUpcoming_ = false;
  endOfStream_ = false;
  newFramePending_ = true;
  // The clock held still while the file opened; it starts with the first frame.
  restartClock(anchorMediaTime_);
  if (pendingSeek_ >= 0.0) {
    double target = pendingSeek_;
    pendingSeek_ = -1.0;
    seek(target, events);
  }
  for (; pendingSteps_ > 0; --pendingSteps_) {
    frameStep(events);
  }
  queue_->resume();
}

void MediaPlayback::release() {
  queue_.reset();  // joins the thread that decodes ahead
  for (DecodedFrame* frame : {&shown_, &upcoming_, &candidate_, &previous_}) {
    av_frame_unref(frame->picture.get());
  }
  decoder_.reset();
  hasShown_ = false;
  hasUpcoming_ = false;
  newFramePending_ = false;
  preparedBuffer_ = nullptr;
}

double MediaPlayback::frameDuration() const {
  const MediaStreamInfo* streamInfo = info();
  double frameRate = streamInfo && streamInfo->frameRate > 0.0f ? streamInfo->frameRate : kPlaybackFallbackFrameRate;
  return 1.0 / frameRate;
}

// Frame times go through float seek targets and 100 ns units, and
// containers round them to their time unit (a millisecond in WebM): a
// hundredth of a frame, or one time unit when that is coarser but still well
// below a frame, absorbs that rounding without ever confusing two frames.
// (A unit of a whole frame, as in AVI, counts frames and does not round.)
double MediaPlayback::tolerance() const {
  const double frame = frameDuration();
  const double unit = decoder_ && !decoder_->untimedStream() ? decoder_->timeResolution() : 0.0;
  return unit < frame / 4.0 ? std::max(frame / 100.0, unit) : frame / 100.0;
}

// Where playback ends: the file's duration, or when it gives none, one frame
// after the last frame once the decoder has reached it. Always above 0, so
// looping a one-frame clip cannot divide by zero.
double MediaPlayback::endTime() const {
  const MediaStreamInfo* streamInfo = info();
  double end = std::numeric_limits<double>::infinity();
  if (streamInfo && streamInfo->duration > 0.0) {
    end = streamInfo->duration;
  } else if (endOfStream_ && !hasUpcoming_ && hasShown_) {
    end = shownSeconds_ + frameDuration();
  }
  return end > 0.0 ? end : frameDuration();
}

double MediaPlayback::clockMediaTime() const {
  if (paused_ || !decoder_) {
    return anchorMediaTime_;
  }
  return anchorMediaTime_ + (clock_.seconds() - anchorClockTime_) * rate_;
}

void MediaPlayback::restartClock(double mediaTime) {
  anchorMediaTime_ = mediaTime;
  anchorClockTime_ = clock_.seconds();
}

double MediaPlayback::currentTime() const {
  double time = clockMediaTime();
  if (decoder_ && !paused_) {
    time = std::min(time, endTime());
  }
  return time;
}

void MediaPlayback::play(EventList& events) {
  if (!paused_) {
    return;
  }
  if (ended_ && decoder_) {
    seek(0.0, events);
  }
  ended_ = false;
  paused_ = false;
  restartClock(anchorMediaTime_);
  events.push_back(MediaEngineEvent::play);
}

void MediaPlayback::pause(EventList& events) {
  if (paused_) {
    return;
  }
  anchorMediaTime_ = currentTime();
  paused_ = true;
  events.push_back(MediaEngineEvent::pause);
}

bool MediaPlayback::setRate(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0 || rate > MediaEngine::kMaxPlaybackRate) {
    return false;
  }
  restartClock(currentTime());
  rate_ = rate;
  return true;
}

bool MediaPlayback::seek(double seconds, EventList& events) {
  if (!std::isfinite(seconds)) {
    return false;
  }
  seconds = std::max(seconds, 0.0);
  ended_ = false;
  if (!decoder_) {
    pendingSeek_ = seconds;
    anchorMediaTime_ = seconds;
    return true;
  }
  if (!showFrameAtOrAfter(seconds)) {
    return false;
  }
  // Past the last frame the clock stops at that frame, not at the time asked.
  double mediaTime = seconds > shownSeconds_ + tolerance() ? shownSeconds_ : seconds;
  restartClock(mediaTime);
  newFramePending_ = true;
  return true;
}

bool MediaPlayback::frameStep(EventList& events) {
  pause(events);
  if (!decoder_) {
    ++pendingSteps_;
    return true;
  }
  fillUpcoming();
  if (hasUpcoming_) {
    advance();
    restartClock(shownSeconds_);
    ended_ = false;
  }
  events.push_back(MediaEngineEvent::frameStepCompleted);
  return true;
}

bool MediaPlayback::tick(int64_t& presentationTime, EventList& events) {
  if (!decoder_) {
    return false;
  }
  // Paused, the clock may still stand past the shown frame (a pause between
  // two ticks), so the frame due is sought either way; only a running clock
  // reaches the end.
  double mediaTime = clockMediaTime();
  if (hasShown_ && mediaTime - shownSeconds_ > kForwardDecodeSeconds) {
    // Far behind the clock (a stalled caller, or laps of a loop): jump by key
    // frame to just before the frame due instead of decoding every frame.
    showFrameAtOrAfter(mediaTime - frameDuration());
  }
  // Paused on the shown frame (after a seek or a step) no other frame can
  // come due: the next one is left to the queue instead of waited for, so
  // the frame sought is handed over as soon as it is decoded.
  const bool holding = paused_ && hasShown_ && mediaTime <= shownSeconds_ + tolerance();
  for (int pass = 0; pass < 2 && !holding; ++pass) {  // one up to the end, one after wrapping
    for (fillUpcoming(); hasUpcoming_ && upcomingSeconds_ <= mediaTime + tolerance(); fillUpcoming()) {
      advance();
    }
    if (paused_ || hasUpcoming_ || mediaTime < endTime() - tolerance()) {
      break;
    }
    wrapOrEnd(mediaTime, events);
  }
  if (!newFramePending_ || !hasShown_) {
    return false;
  }
  newFramePending_ = false;
  presentationTime = std::llround(shownSeconds_ * static_cast<double>(kMediaTimeUnitsPerSecond));
  return true;
}

double MediaPlayback::nextFrameClockReading() const {
  if (paused_ || !decoder_ || !hasShown_) {
    return std::numeric_limits<double>::infinity();
  }
  // The tick takes a frame (and ends or wraps the clip) within the tolerance
  // before its time. Past the last frame only the end is still to come.
  double next = shownSeconds_ + frameDuration();
  if (hasUpcoming_) {
    next = upcomingSeconds_;
  } else if (endOfStream_) {
    next = endTime();
  }
  return anchorClockTime_ + (std::min(next, endTime()) - tolerance() - anchorMediaTime_) / rate_;
}

void MediaPlayback::wrapOrEnd(double& mediaTime, EventList& events) {
  double end = endTime();
  if (loop_) {
    mediaTime = std::fmod(mediaTime, end);
    if (mediaTime >= end - tolerance()) {
      mediaTime = 0.0;
    }
    // Land just before the frame due; the caller's pass decodes up to it.
    showFrameAtOrAfter(std::max(mediaTime - frameDuration(), 0.0));
    restartClock(mediaTime);
    newFramePending_ = true;
    return;
  }
  anchorMediaTime_ = end;
  paused_ = true;
  ended_ = true;
  events.push_back(MediaEngineEvent::pause);
  events.push_back(MediaEngineEvent::ended);
}

bool MediaPlayback::transfer(uint8_t* destination, size_t rowPitch) {
  if (!decoder_ || !hasShown_ || destination == nullptr || rowPitch < static_cast<size_t>(info()->width) * 4) {
    return false;
  }
  if (destination == preparedBuffer_) {
    if (preparedSerial_ == shownSerial_ && rowPitch == preparedPitch_) {
      return true;  // converted ahead, while it was the upcoming frame
    }
    preparedBuffer_ = nullptr;  // about to be overwritten
  }
  return converter_.convert(*shown_.picture, info()->width, info()->height, destination, rowPitch);
}

bool MediaPlayback::prepareUpcoming(uint8_t* destination, size_t rowPitch) {
  if (!decoder_ || paused_ || destination == nullptr || rowPitch < static_cast<size_t>(info()->width) * 4) {
    return false;
  }
  fillUpcoming();
  // A frame the clock has already carried past its successor is never shown
  // (a caller behind the clock, a fast rate): converting it would be wasted.
  if (!hasUpcoming_ || upcomingSeconds_ + frameDuration() <= clockMediaTime() + tolerance()) {
    return false;
  }
  if (destination == preparedBuffer_) {
    if (preparedSerial_ == upcomingSerial_ && rowPitch == preparedPitch_) {
      return true;
    }
    preparedBuffer_ = nullptr;
  }
  if (!converter_.convert(*upcoming_.picture, info()->width, info()->height, destination, rowPitch)) {
    return false;
  }
  preparedBuffer_ = destination;
  preparedPitch_ = rowPitch;
  preparedSerial_ = upcomingSerial_;
  return true;
}

// The next frame in presentation order: from the queue, or, while a seek has
// parked it and nothing is decoded ahead, from the decoder itself.
bool MediaPlayback::pullFrame(DecodedFrame& frame) {
  switch (queue_->next(frame)) {
    case QueuedFrameStatus::frame: return true;
    case QueuedFrameStatus::endOfStream: return false;
    case QueuedFrameStatus::empty: break;
  }
  if (decoder_->decodeNext(*frame.picture) != DecodeStatus::frame) {
    return false;
  }
  frame.seconds = decoder_->frameSeconds(*frame.picture, frame.timed);
  return true;
}

void MediaPlayback::fillUpcoming() {
  if (hasUpcoming_ || endOfStream_) {
    return;
  }
  if (pullFrame(upcoming_)) {
    upcomingSeconds_ = upcoming_.seconds;
    upcomingSerial_ = ++lastSerial_;
    hasUpcoming_ = true;
  } else {
    endOfStream_ = true;
  }
}

void MediaPlayback::advance() {
  showFrame(upcoming_, upcomingSerial_);
  hasUpcoming_ = false;
}

void MediaPlayback::showFrame(DecodedFrame& frame, uint64_t serial) {
  std::swap(shown_, frame);
  shownSerial_ = serial;
  shownSeconds_ = shown_.seconds;
  hasShown_ = true;
  newFramePending_ = true;
}

// Shows the first frame at or after target, or the last frame when none is.
// False when the file could not be repositioned: the shown frame stays.
bool MediaPlayback::showFrameAtOrAfter(double target) {
  if (hasShown_ && target >= shownSeconds_ - tolerance() && target - shownSeconds_ <= kForwardDecodeSeconds &&
      !keyFrameWorthSeekingTo(target)) {
    // Near ahead: the frames decoded ahead carry on to it.
    decodeForwardTo(target);
    return true;
  }
  QueuePause pause(*queue_);
  // A key frame whose index time is before target may still show after it
  // (frames reordered for B-frames): then the key frame before it is tried.
  for (int keyFramesBack = 0; keyFramesBack <= kKeyFrameRetries; ++keyFramesBack) {
    queue_->flush();
    const Landing landing = decodeFromKeyFrame(target, keyFramesBack);
    if (landing == Landing::exact) {
      return true;
    }
    if (landing == Landing::failed) {
      break;
    }
  }
  // The seek failed, landed after the target (a poor index) or on frames it
  // cannot place in time: decode from the start of the file, which always
  // reaches the frame.
  queue_->flush();
  if (decodeFromKeyFrame(0.0, kFromStart) == Landing::failed) {
    // Not even the start can be read again: nothing more is shown.
    hasUpcoming_ = false;
    endOfStream_ = true;
    return false;
  }
  decodeForwardTo(target);
  return true;
}

// True when the file's index has a key frame after the shown frame and at or
// before target, beyond what the queue has most likely decoded ahead already:
// decoding from it passes fewer frames than decoding on from the shown one.
bool MediaPlayback::keyFrameWorthSeekingTo(double target) const {
  const double decodedAhead = static_cast<double>(MediaFrameQueue::kCapacity + 1) * frameDuration();
  if (target - shownSeconds_ <= decodedAhead) {
    return false;
  }
  double keyFrameSeconds = 0.0;
  return decoder_->keyFrameBefore(target + tolerance(), keyFrameSeconds) &&
         keyFrameSeconds > shownSeconds_ + decodedAhead;
}

void MediaPlayback::decodeForwardTo(double target) {
  while (hasShown_ && shownSeconds_ < target - tolerance()) {
    fillUpcoming();
    if (!hasUpcoming_) {
      return;  // the shown frame is the last one
    }
    advance();
  }
}

// Puts the decoder at the key frame before target (or at the start) and
// decodes up to the first frame at or after target, which becomes the shown
// frame; past the last frame, the last frame. Overshot when the first frame
// decoded already lies beyond target, so earlier frames were missed; failed
// when the decoder could not be moved, gave no frame, or gave a frame whose
// time is unknown. Either way the shown frame is then unchanged.
MediaPlayback::Landing MediaPlayback::decodeFromKeyFrame(double target, int keyFramesBack, bool skipUnreferenced) {
  const bool fromStart = keyFramesBack == kFromStart;
  const double slack = tolerance();
  const bool moved = fromStart ? decoder_->rewind() : decoder_->seekBefore(target, keyFramesBack);
  hasUpcoming_ = false;
  endOfStream_ = false;
  if (!moved) {
    return Landing::failed;
  }
  if (skipUnreferenced) {
    // Half a frame below the earliest time that can be the one shown: no
    // frame that may land is dropped, whatever rounding its time went through.
    decoder_->skipUnreferencedBefore(target - slack - frameDuration() / 2.0);
  }
  bool hasPrevious = false;
  bool untimed = false;
  Landing landing = Landing::failed;
  while (pullFrame(candidate_)) {
    if (!candidate_.timed) {
      untimed = true;
      break;
    }
    if (candidate_.seconds >= target - slack) {
      if (!hasPrevious && target > 0.0 && candidate_.seconds > target + slack) {
        landing = Landing::overshot;  // not shown: it is not the frame sought
        break;
      }
      showFrame(candidate_, ++lastSerial_);
      landing = Landing::exact;
      break;
    }
    std::swap(previous_, candidate_);
    hasPrevious = true;
  }
  // Frames after the landed one are all decoded, for the queue and playback.
  decoder_->stopSkipping();
  if (landing != Landing::failed || untimed) {
    return landing;
  }
  endOfStream_ = true;
  if (skipUnreferenced && hasPrevious) {
    // Past the last frame: the last frame is shown, and it may have been
    // one of those dropped.
    return decodeFromKeyFrame(target, keyFramesBack, false);
  }
  if (!hasPrevious) {
    return Landing::failed;
  }
  showFrame(previous_, ++lastSerial_);
  return Landing::exact;
}

}  // namespace bm
