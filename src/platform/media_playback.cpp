#include "platform/media_playback.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media_clock.h"
#include "platform/media_engine.h"

namespace bm {
namespace {

// Frame rate assumed for time arithmetic when the file gives none.
constexpr double kFallbackFrameRate = 24.0;
// A seek at most this far ahead of the shown frame decodes forward instead of
// going back to a key frame.
constexpr double kForwardDecodeSeconds = 1.0;

}  // namespace

MediaPlayback::MediaPlayback(const MediaClock& clock) : clock_(clock) {
  anchorClockTime_ = clock_.seconds();
}

MediaPlayback::~MediaPlayback() = default;

void MediaPlayback::attach(std::unique_ptr<MediaDecoder> decoder, FramePtr firstFrame, double firstFrameSeconds,
                           EventList& events) {
  decoder_ = std::move(decoder);
  shown_ = std::move(firstFrame);
  upcoming_ = makeFrame();
  candidate_ = makeFrame();
  previous_ = makeFrame();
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
}

void MediaPlayback::release() {
  shown_.reset();
  upcoming_.reset();
  candidate_.reset();
  previous_.reset();
  decoder_.reset();
  hasShown_ = false;
  hasUpcoming_ = false;
  newFramePending_ = false;
}

double MediaPlayback::frameDuration() const {
  const MediaStreamInfo* streamInfo = info();
  double frameRate = streamInfo && streamInfo->frameRate > 0.0f ? streamInfo->frameRate : kFallbackFrameRate;
  return 1.0 / frameRate;
}

// Frame times go through float seek targets and 100 ns units; a hundredth of
// a frame absorbs that rounding without ever confusing two frames.
double MediaPlayback::tolerance() const { return frameDuration() / 100.0; }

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
  showFrameAtOrAfter(seconds);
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
  for (int pass = 0; pass < 2; ++pass) {  // one up to the end, one after wrapping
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
  if (!decoder_ || !hasShown_) {
    return false;
  }
  return decoder_->convertToRgba(*shown_, destination, rowPitch);
}

void MediaPlayback::fillUpcoming() {
  if (hasUpcoming_ || endOfStream_) {
    return;
  }
  if (decoder_->decodeNext(*upcoming_) == DecodeStatus::frame) {
    upcomingSeconds_ = decoder_->frameSeconds(*upcoming_);
    hasUpcoming_ = true;
  } else {
    endOfStream_ = true;
  }
}

void MediaPlayback::advance() {
  shown_.swap(upcoming_);
  shownSeconds_ = upcomingSeconds_;
  hasShown_ = true;
  hasUpcoming_ = false;
  newFramePending_ = true;
}

// Shows the first frame at or after target, or the last frame when none is.
void MediaPlayback::showFrameAtOrAfter(double target) {
  if (hasShown_ && target >= shownSeconds_ - tolerance() && target - shownSeconds_ <= kForwardDecodeSeconds) {
    decodeForwardTo(target);
    return;
  }
  bool overshot = false;
  if (decodeFromKeyFrame(target, overshot) && !overshot) {
    return;
  }
  // The seek landed after the target (a poor index) or found nothing: decode
  // from the start of the file, which always reaches the frame.
  decodeFromKeyFrame(0.0, overshot);
  decodeForwardTo(target);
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

// Seeks the decoder to the key frame before target and decodes up to the
// frame at or after it. overshot is set when the first decoded frame already
// lies beyond target, so earlier frames were missed.
bool MediaPlayback::decodeFromKeyFrame(double target, bool& overshot) {
  const double slack = tolerance();
  overshot = false;
  decoder_->seekBefore(target);
  hasUpcoming_ = false;
  endOfStream_ = false;
  bool hasPrevious = false;
  double previousSeconds = 0.0;
  while (decoder_->decodeNext(*candidate_) == DecodeStatus::frame) {
    double seconds = decoder_->frameSeconds(*candidate_);
    if (seconds >= target - slack) {
      overshot = !hasPrevious && target > 0.0 && seconds > target + slack;
      shown_.swap(candidate_);
      shownSeconds_ = seconds;
      hasShown_ = true;
      newFramePending_ = true;
      return true;
    }
    previous_.swap(candidate_);
    previousSeconds = seconds;
    hasPrevious = true;
  }
  endOfStream_ = true;
  if (!hasPrevious) {
    return false;
  }
  shown_.swap(previous_);
  shownSeconds_ = previousSeconds;
  hasShown_ = true;
  newFramePending_ = true;
  return true;
}

}  // namespace bm
