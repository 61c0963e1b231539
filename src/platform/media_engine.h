#pragma once

// A media engine for one video file on FFmpeg, shaped after what the video
// player's decoding worker asks of a platform media engine: an asynchronous
// open that reports through events, a clock that runs at the playback rate,
// a tick the worker polls to learn whether a new frame is due, frame-accurate
// seeking, frame stepping, looping and transfer of the shown frame to RGBA8.
//
// Threads. The open (demuxing the header and decoding the first frame) runs
// on a thread the engine owns; its events (loadedMetadata, firstFrameReady or
// error) arrive on that thread. Everything after the open is done on the
// thread that calls the engine, normally the player's worker, which polls
// onVideoStreamTick, and the events those calls cause are delivered on the
// calling thread before the call returns. Once open, a thread of the engine
// decodes a few frames ahead (with FFmpeg's own decoding threads), so a
// tick usually finds the frame due ready; the caller may convert it to RGBA8
// ahead (prepareNextVideoFrame), so its transfer then has nothing left to
// do. Seeks park that thread and decode from the key frame before the target
// themselves. All calls are safe from any thread.
// The engine holds no lock while it delivers an event, but a notify handler
// should only record the event (set flags), as the worker's does.
//
// Time. Media times are seconds from the stream's start, except the
// presentation time of onVideoStreamTick, which counts 100 ns units
// (kMediaTimeUnitsPerSecond).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media_types.h"

namespace bm {

class MediaClock;
class MediaPlayback;

class MediaEngineNotify {
 public:
  virtual ~MediaEngineNotify() = default;
  virtual void onMediaEngineEvent(MediaEngineEvent event) = 0;
};

class MediaEngine {
 public:
  // Rates above this are refused by setPlaybackRate.
  static constexpr double kMaxPlaybackRate = 16.0;

  // notify and clock are borrowed and must outlive the engine; a null clock
  // means the engine uses CLOCK_MONOTONIC.
  explicit MediaEngine(MediaEngineNotify& notify, const MediaClock* clock = nullptr);
  ~MediaEngine();  // shuts down
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // Starts opening the file and returns at once. Later, on the engine's open
  // thread: loadedMetadata then firstFrameReady, or error. The engine starts
  // paused at time 0. False (and no event) when a source was set before or
  // the engine is shut down.
  bool setSource(const std::string& path);

  // Stops the open if it still runs and waits for its thread, which ends
  // promptly even inside a read. No event is delivered after shutdown
  // returns; every later call does nothing and reports failure or zero.
  void shutdown();

  MediaEngineError error() const;
  // Both turn true together, when the open thread delivers loadedMetadata
  // and firstFrameReady, and false again at shutdown.
  bool hasMetadata() const;
  bool isReady() const;

  // Native size of the video; false before the metadata is known.
  bool nativeVideoSize(uint32_t& width, uint32_t& height) const;
  double duration() const;  // seconds; 0 before the metadata or when unknown
  float frameRate() const;  // frames per second; 0 before the metadata or when unknown
  // A local file is all buffered once open: {0, duration}; {0, 0} before.
  MediaTimeRange buffered() const;

  // Play and pause take effect at once (each delivers its event when the
  // state changes). Play after the end restarts from time 0. Before the open
  // has finished the clock stays at the start and begins with the first frame.
  void play();
  void pause();
  bool isPaused() const;
  bool isEnded() const;

  // Seeks to the frame at or after seconds; times past the last frame give
  // the last frame, negative times the first. The frame becomes the shown one
  // at once (transferVideoFrame gives it) and the next onVideoStreamTick
  // reports it as new, playing or paused. False for a non-finite time,
  // after shutdown, or when the file cannot be repositioned at all (the
  // shown frame then stays). Before the open has finished the seek is done
  // when it finishes.
  bool setCurrentTime(double seconds);
  // Playback position: the clock while playing (never past the end), else
  // the position where it stopped or the last seek target.
  double currentTime() const;

  // Refuses (false, rate unchanged) rates that are not above 0, are not
  // finite or exceed kMaxPlaybackRate. Applies at once, playing or paused.
  bool setPlaybackRate(double rate);
  double playbackRate() const;

  // With looping the clock wraps to 0 at the end instead of ending.
  void setLoop(bool loop);
  bool loop() const;

  // Pauses (pause event when it was playing), shows the next frame and
  // delivers frameStepCompleted. At the last frame nothing moves but the
  // completion is still delivered. Before the open has finished the step is
  // made when it finishes. False after shutdown.
  bool frameStep();

  // Polled by the decoding worker. True when a frame the caller has not been
  // told about is shown now (after the open, a seek, a step, or because the
  // playing clock reached it), with its presentation time in 100 ns units.
  // It decodes up to the frame due at the clock's time (the last frame whose
  // time has come), and when the running clock reaches the end it either
  // wraps to 0 (loop) or pauses and delivers pause then ended. The clock
  // then reads the duration.
  bool onVideoStreamTick(int64_t& presentationTime);

  // Blocks until the next frame after the shown one comes due by the
  // engine's clock, or limit has passed: a caller polling the tick while
  // playing wakes when there is something to tick for. Waits the limit
  // while paused.
  void waitForNextFrame(std::chrono::microseconds limit);

  // Writes the shown frame as packed RGBA8, native size, into destination,
  // whose rows are rowPitch bytes apart (rowPitch >= width x 4; the buffer
  // holds height rows). False when no frame is shown yet or the pitch is
  // too small.
  bool transferVideoFrame(uint8_t* destination, size_t rowPitch);

  // While playing: converts the frame after the shown one into destination
  // (as transferVideoFrame would once it is shown) ahead of its time, so
  // the conversion overlaps the wait for it instead of delaying its
  // hand-over. When that frame is shown, transferVideoFrame into the same
  // buffer with the same pitch writes nothing; it converts as usual when
  // another frame is shown by then. The caller writes nothing into the
  // buffer in between but through the engine. False, buffer untouched, when
  // paused, at the last frame, when the clock has already passed the frame
  // after the next one (the next is never shown), or when the buffer does
  // not fit.
  bool prepareNextVideoFrame(uint8_t* destination, size_t rowPitch);

 private:
  void openThreadMain(std::string path);
  void deliver(const std::vector<MediaEngineEvent>& events);

  MediaEngineNotify& notify_;
  std::unique_ptr<MediaClock> ownClock_;
  const MediaClock* clock_ = nullptr;
  std::atomic<bool> stopRequested_{false};
  std::thread openThread_;

  mutable std::mutex mutex_;  // guards everything below
  bool sourceSet_ = false;
  bool shutDown_ = false;
  MediaEngineError error_ = MediaEngineError::none;
  // Play state and, once the open has finished, the decoder and its frames.
  std::unique_ptr<MediaPlayback> playback_;
};

}  // namespace bm
