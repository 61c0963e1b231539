/*
 * Opens one video file on a background thread and puts a mutex in front of the playback object
 * that does the playing, seeking, ticking and frame transfer. The open thread builds the decoder
 * and the first frame without the lock, then attaches both to the playback under it. Calls that
 * can cause events let the playback append them to a local list while mutex_ is held, and deliver
 * sends that list once the lock is gone. Shutdown stops and joins the open thread before it
 * releases the playback.
 */
#include "platform/media_engine.h"

#include "platform/media_clock.h"
#include "platform/media_decoder.h"
#include "platform/media_playback.h"
#include "platform/threads.h"

namespace bm {

MediaEngine::MediaEngine(MediaEngineNotify& notify, const MediaClock* clock) : notify_(notify) {
  if (clock == nullptr) {
    ownClock_ = std::make_unique<SteadyMediaClock>();
    clock = ownClock_.get();
  }
  clock_ = clock;
  // The playback is given the clock by reference. ownClock_ is declared before playback_, so it is
  // destroyed after it.
  playback_ = std::make_unique<MediaPlayback>(*clock);
}

// Joins the open thread before the members go: destroying a std::thread that is still joinable
// would terminate the process.
MediaEngine::~MediaEngine() { shutdown(); }

bool MediaEngine::setSource(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sourceSet_ || shutDown_) {
    return false;
  }
  // The lock stays held while the thread starts, so the open thread cannot publish its result
  // before sourceSet_ and openThread_ are set. The lambda copies path because the caller's string
  // may be gone by the time the thread reads it.
  std::optional<std::thread> opener = tryStartThread([this, path] { openThreadMain(path); });
  if (!opener) {
    // No thread to be had (a process limit): the clip cannot be opened.
    error_ = MediaEngineError::sourceNotSupported;
    return false;
  }
  sourceSet_ = true;
  openThread_ = std::move(*opener);
  return true;
}

// The open thread: reads the file's header and decodes the first frame, all
// outside the lock, then hands decoder and frame to the playback. It owns
// nothing once it has handed over, and ends at once on a stop.
void MediaEngine::openThreadMain(std::string path) {
  MediaEngineError openError = MediaEngineError::none;
  std::unique_ptr<MediaDecoder> decoder = MediaDecoder::open(path, stopRequested_, openError);
  FramePtr firstFrame;
  double firstFrameSeconds = 0.0;
  if (decoder) {
    firstFrame = makeFrame();
    if (firstFrame && decoder->decodeNext(*firstFrame) == DecodeStatus::frame) {
      firstFrameSeconds = decoder->frameSeconds(*firstFrame);
    } else {
      // Covers both a frame that could not be allocated and a failed first decode. Dropping the
      // decoder lets the single null test below stand for every kind of failed open.
      openError = MediaEngineError::decode;
      decoder.reset();
    }
  }

  std::vector<MediaEngineEvent> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the lock, so a stopped open attaches nothing and sends no event; the decoder
    // and frame are freed as the locals go out of scope.
    if (stopRequested_.load() || shutDown_) {
      return;
    }
    if (!decoder) {
      error_ = openError;
      events.push_back(MediaEngineEvent::error);
    } else {
      // Queued before attach, which appends to the same list, so anything it adds is delivered
      // after these two.
      events.push_back(MediaEngineEvent::loadedMetadata);
      events.push_back(MediaEngineEvent::firstFrameReady);
      playback_->attach(std::move(decoder), std::move(firstFrame), firstFrameSeconds, events);
    }
  }
  deliver(events);
}

// Must be called with mutex_ released: the mutex is not recursive, so a handler that calls back
// into the engine would otherwise deadlock.
void MediaEngine::deliver(const std::vector<MediaEngineEvent>& events) {
  for (MediaEngineEvent event : events) {
    notify_.onMediaEngineEvent(event);
  }
}

void MediaEngine::shutdown() {
  stopRequested_.store(true);
  // Joined before the lock is taken, since the open thread needs mutex_ to finish. A handler may
  // call shutdown on the open thread itself, which cannot join itself; the thread then stays
  // joinable for a later call.
  if (openThread_.joinable() && openThread_.get_id() != std::this_thread::get_id()) {
    openThread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A source without an error or stream info means the open was cut short. The shutDown_ test
  // keeps a repeated call from marking a clip that had opened as aborted, as its info is gone
  // after the release.
  if (!shutDown_ && sourceSet_ && error_ == MediaEngineError::none && playback_->info() == nullptr) {
    error_ = MediaEngineError::aborted;
  }
  shutDown_ = true;
  playback_->release();
}

MediaEngineError MediaEngine::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

bool MediaEngine::hasMetadata() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playback_->info() != nullptr;
}

// Metadata and first frame are attached in one step under the lock, so one test answers for both.
bool MediaEngine::isReady() const { return hasMetadata(); }

bool MediaEngine::nativeVideoSize(uint32_t& width, uint32_t& height) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const MediaStreamInfo* info = playback_->info();
  if (info == nullptr) {
    return false;
  }
  width = info->width;
  height = info->height;
  return true;
}

double MediaEngine::duration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const MediaStreamInfo* info = playback_->info();
  return info ? info->duration : 0.0;
}

float MediaEngine::frameRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const MediaStreamInfo* info = playback_->info();
  return info ? info->frameRate : 0.0f;
}

MediaTimeRange MediaEngine::buffered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const MediaStreamInfo* info = playback_->info();
  return MediaTimeRange{0.0, info ? info->duration : 0.0};
}

void MediaEngine::play() {
  std::vector<MediaEngineEvent> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_) {
      return;
    }
    playback_->play(events);
  }
  deliver(events);
}

void MediaEngine::pause() {
  std::vector<MediaEngineEvent> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_) {
      return;
    }
    playback_->pause(events);
  }
  deliver(events);
}

bool MediaEngine::isPaused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playback_->isPaused();
}

bool MediaEngine::isEnded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playback_->isEnded();
}

bool MediaEngine::setCurrentTime(double seconds) {
  std::vector<MediaEngineEvent> events;
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_) {
      return false;
    }
    done = playback_->seek(seconds, events);
  }
  // Sent whatever the seek returned, so events queued by a failed seek are not lost.
  deliver(events);
  return done;
}

double MediaEngine::currentTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playback_->currentTime();
}

bool MediaEngine::setPlaybackRate(double rate) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !shutDown_ && playback_->setRate(rate);
}

double MediaEngine::playbackRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playback_->rate();
}

void MediaEngine::setLoop(bool loop) {
  std::lock_guard<std::mutex> lock(mutex_);
  playback_->setLoop(loop);
}

bool MediaEngine::loop() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playback_->loop();
}

bool MediaEngine::frameStep() {
  std::vector<MediaEngineEvent> events;
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_) {
      return false;
    }
    done = playback_->frameStep(events);
  }
  deliver(events);
  return done;
}

bool MediaEngine::onVideoStreamTick(int64_t& presentationTime) {
  std::vector<MediaEngineEvent> events;
  bool newFrame = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_) {
      return false;
    }
    newFrame = playback_->tick(presentationTime, events);
  }
  // Events can come without a new frame, as when the clock reaches the end, so they do not depend
  // on newFrame.
  deliver(events);
  return newFrame;
}

void MediaEngine::waitForNextFrame(std::chrono::microseconds limit) {
  double reading = 0.0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_) {
      return;
    }
    reading = playback_->nextFrameClockReading();
  }
  // Waits without the lock, so other threads can still pause, seek or shut down. The reading is a
  // snapshot that such calls do not change. clock_ needs no lock because only the constructor sets
  // it.
  clock_->waitUntil(reading, limit);
}

bool MediaEngine::transferVideoFrame(uint8_t* destination, size_t rowPitch) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock is held for the whole copy, so no tick or seek can replace the shown frame midway.
  return !shutDown_ && playback_->transfer(destination, rowPitch);
}

bool MediaEngine::prepareNextVideoFrame(uint8_t* destination, size_t rowPitch) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !shutDown_ && playback_->prepareUpcoming(destination, rowPitch);
}

}  // namespace bm
