#include "media/video_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/video_frame_math.h"
#include "media/video_internal_player.h"
#include "media/video_player_v2.h"
#include "media/video_setup_gate.h"
#include "platform/media_engine.h"
#include "platform/threads.h"
#include "platform/timer.h"

namespace bm {
namespace {

// A frame this close below a seek target ends the wait for the sought frame.
constexpr double kSeekArrivalSlack = 0.1;
constexpr uint32_t kErrorSleepMs = 16;
// Playing, commands are still looked at least this often.
constexpr auto kPlayingPollLimit = std::chrono::microseconds(1000);
constexpr auto kIdlePollInterval = std::chrono::microseconds(1000);

struct WorkerRecord {
  ThreadHandle thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct WorkerStart {
  WMFVideoPlayer_v2* player = nullptr;
  std::shared_ptr<std::atomic<bool>> done;
};

std::mutex g_workersMutex;
std::vector<WorkerRecord> g_workers;
std::atomic<int32_t> g_runningWorkers {0};

using StopQuery = std::function<bool()>;

double toSeconds(int64_t presentationTime) {
  return static_cast<double>(presentationTime) / static_cast<double>(kMediaTimeUnitsPerSecond);
}

// Sleeps in 1 ms steps until done() holds; false when a stop or an error
// ended the wait first.
template <typename Condition>
bool waitFor(WMFInternalPlayer_v2& playback, const StopQuery& stopped, Condition done) {
  while (!done()) {
    if (stopped() || playback.error.load()) {
      return false;
    }
    sleepMs(1);
  }
  return true;
}

// The main thread may set the frames again after the set-up clamped them;
// -1 keeps meaning the first and the last frame.
VideoFrameRange frameRangeOf(const WMFVideoPlayer_v2& player, int32_t frameCount) {
  return clampVideoFrameRange(player.startFrame.load(), player.endFrame.load(), frameCount);
}

// The newest frame goes into slot, then becomes the one the main thread
// reads. The main thread's in-use slot is never written.
bool deliverFrame(WMFVideoPlayer_v2& player, WMFInternalPlayer_v2& playback, int32_t slot,
                  int32_t frameNumber, int64_t presentationTime, const StopQuery& stopped) {
  while (playback.inUseIndex.load() == slot) {
    if (stopped()) {
      return false;
    }
    sleepMs(1);
  }
  const bool transferred = playback.transferInto(slot);
  playback.frameNumbers[slot].store(frameNumber);
  playback.frameTimes[slot].store(transferred ? presentationTime : WMFInternalPlayer_v2::kUnknownPicture);
  playback.readIndex.store(slot);
  playback.newFrame.store(true);
  player.lastDecodedFrame.store(frameNumber);
  return true;
}

// Waits for the engine's first frame, learns the offset of its time, seeks
// to frame and delivers the frame found into slot 0. False on stop or error.
bool seekToInitialFrame(WMFVideoPlayer_v2& player, WMFInternalPlayer_v2& playback, int32_t frame,
                        const StopQuery& stopped) {
  MediaEngine& engine = *playback.engine();
  const float frameRate = playback.frameRate.load();
  const int32_t frameCount = playback.frameCount.load();
  playback.currentTime.store(-1.0f);

  int64_t presentationTime = 0;
  if (!waitFor(playback, stopped, [&] { return engine.onVideoStreamTick(presentationTime); })) {
    return false;
  }
  playback.frameOffset = static_cast<int32_t>(frameRate * toSeconds(presentationTime));

  const double target = static_cast<double>(frame) / frameRate;
  if (target != 0.0) {
    // A target at or past the clip's end is never passed by the buffered
    // range: a clip buffered to its duration is as far as it goes.
    const double duration = engine.duration();
    bool buffered = waitFor(playback, stopped, [&] {
      const double end = engine.buffered().end;
      return end > target || (duration > 0.0 && end >= duration);
    });
    if (!buffered) {
      return false;
    }
    engine.setCurrentTime(target);
    playback.ended.store(false);
    // The engine shows the frame at or after the target (or the last one)
    // and reports it with the next tick; paused, no later frame follows, so
    // the first frame reported is the answer.
    bool arrived = waitFor(playback, stopped, [&] {
      if (!engine.onVideoStreamTick(presentationTime)) {
        return false;
      }
      return toSeconds(presentationTime) >= target - kSeekArrivalSlack || engine.isPaused();
    });
    if (!arrived) {
      return false;
    }
  }

  const double seconds = toSeconds(presentationTime);
  const int32_t decoded = videoFrameAtTime(seconds, frameRate, playback.frameOffset, frameCount);
  playback.currentTime.store(static_cast<float>(seconds));
  playback.decodedFrame.store(decoded);
  playback.currentFrame.store(decoded);
  if (!deliverFrame(player, playback, 0, decoded, presentationTime, stopped)) {
    return false;
  }
  playback.started.store(true);
  return true;
}

// Media-engine set-up of the colour playback, up to its ready flag. Returns
// with the error flag set when the clip cannot be played, and at once on a
// stop.
void setUpPlayback(WMFVideoPlayer_v2& player, WMFInternalPlayer_v2& playback,
                   const StopQuery& stopped) {
  playback.setUpMediaEngine(player.path, player.mediaClock);
  MediaEngine& engine = *playback.engine();
  // Only the CPU hand-over exists on this platform.
  playback.cpuPath.store(true);
  playback.playing.store(false);
  playback.metadataLoaded.store(false);
  playback.started.store(false);
  playback.error.store(false);
  if (!engine.setSource(player.path)) {
    playback.error.store(true);
  }
  if (!waitFor(playback, stopped, [&] { return playback.firstFrameReady.load(); })) {
    return;
  }
  if (playback.metadataLoaded.load()) {
    engine.nativeVideoSize(playback.videoWidth, playback.videoHeight);
  }
  if (playback.videoWidth == 0 || playback.videoHeight == 0) {
    playback.error.store(true);
    return;
  }
  const float frameRate = usableFrameRate(engine.frameRate());
  playback.frameRate.store(frameRate);
  playback.allocateCpuFrames();
  const float duration = static_cast<float>(engine.duration());
  playback.duration.store(duration);

  const int32_t frameCount = videoFrameCount(frameRate, duration);
  playback.frameCount.store(frameCount);
  const VideoFrameRange range =
      clampVideoFrameRange(player.startFrame.load(), player.endFrame.load(), frameCount);
  player.startFrame.store(range.startFrame);
  player.endFrame.store(range.endFrame);
  playback.startFrame.store(range.startFrame);

  const int32_t initialFrame =
      initialVideoFrame(player.startPosition.load(), duration, frameRate, range, frameCount);
  if (!seekToInitialFrame(player, playback, initialFrame, stopped)) {
    return;
  }
  playback.rate.store(static_cast<float>(engine.playbackRate()));
  playback.ready.store(true);
}

struct DrainedCommands {
  float seekTarget = -1.0f;
  bool hasRate = false;
  float rate = 1.0f;
};

DrainedCommands drainCommands(WMFVideoPlayer_v2& player, WMFInternalPlayer_v2& playback,
                              const StopQuery& stopped) {
  MediaEngine& engine = *playback.engine();
  const VideoFrameRange range = frameRangeOf(player, playback.frameCount.load());
  DrainedCommands drained;
  VideoCommand command;
  while (!stopped() && player.commands.pop(command)) {
    const int32_t loopMode = player.loopMode.load();
    switch (command.kind) {
      case kVideoCommandStepFrame:
        playback.playAfterStep.store(true);
        // The engine completes the step inside the call.
        playback.frameStepPending.store(true);
        engine.frameStep();
        break;
      case kVideoCommandSetPaused:
        if (loopMode == kVideoLoopSeekDriven) {
          break;
        }
        if (command.asUint() == 1) {
          engine.pause();
        } else if (loopMode == kVideoLoopRepeat ||
                   playback.currentFrame.load() < range.endFrame) {
          engine.play();
        }
        playback.playAfterStep.store(false);
        break;
      case kVideoCommandSeekToFrame:
        drained.seekTarget = static_cast<float>(command.asInt()) / playback.frameRate.load();
        break;
      case kVideoCommandSeekNormalised:
        drained.seekTarget = static_cast<float>(
            normalisedVideoTime(command.asFloat(), playback.duration.load(), range,
                                playback.frameCount.load()));
        break;
      case kVideoCommandSetLoopMode:
        if (command.asInt() == kVideoLoopRepeat) {
          if (player.loopEnd.load() == -1) {
            player.loopEnd.store(range.endFrame);
          }
          if (player.loopStart.load() == -1) {
            player.loopStart.store(range.startFrame);
          }
          engine.setLoop(true);
        } else {
          engine.setLoop(false);
        }
        break;
      case kVideoCommandSetPlaybackRate:
        drained.hasRate = true;
        drained.rate = command.asFloat();
        break;
      default:
        break;
    }
  }
  return drained;
}

void applyRate(WMFInternalPlayer_v2& playback, float rate) {
  if (playback.rate.load() == rate) {
    return;
  }
  MediaEngine& engine = *playback.engine();
  const bool wasPlaying = !engine.isPaused();
  if (wasPlaying) {
    engine.pause();
  }
  float applied = rate;
  if (!engine.setPlaybackRate(rate)) {
    engine.setPlaybackRate(1.0);
    applied = 1.0f;
  }
  if (wasPlaying) {
    engine.play();
  }
  // Readers take a visible rate for a finished change: it is published only
  // once the clip plays again, never while the change holds it paused.
  playback.rate.store(applied);
}

void pollFrame(WMFVideoPlayer_v2& player, WMFInternalPlayer_v2& playback, const StopQuery& stopped) {
  MediaEngine& engine = *playback.engine();
  const float frameRate = playback.frameRate.load();
  const int32_t frameCount = playback.frameCount.load();
  int64_t presentationTime = 0;
  if (!engine.onVideoStreamTick(presentationTime)) {
    if (playback.ended.load()) {
      // The end came without a new frame: the last frame counts as reached.
      const double seconds = std::min<double>(engine.currentTime(), playback.duration.load());
      const int32_t frame = videoFrameAtTime(seconds, frameRate, playback.frameOffset, frameCount);
      if (playback.decodedFrame.load() < frame) {
        playback.currentTime.store(static_cast<float>(seconds));
        playback.decodedFrame.store(frame);
        playback.currentFrame.store(frame);
      }
    }
    return;
  }
  const double seconds = toSeconds(presentationTime);
  playback.currentTime.store(static_cast<float>(seconds));
  const int32_t decoded = videoFrameAtTime(seconds, frameRate, playback.frameOffset, frameCount);
  playback.decodedFrame.store(decoded);
  const int32_t slot = playback.writeIndex.load();
  if (!deliverFrame(player, playback, slot, decoded, presentationTime, stopped)) {
    return;
  }
  playback.writeIndex.store((slot + 1) % WMFInternalPlayer_v2::kFrameSlotCount);

  const int32_t loopStart = player.loopStart.load();
  const int32_t loopEnd = player.loopEnd.load();
  if (loopEnd != -1 && decoded >= loopEnd) {
    if (loopStart == 0 && loopEnd == lastVideoFrame(frameCount)) {
      engine.play();  // the engine's own looping carries on
    } else {
      engine.setCurrentTime(static_cast<double>(loopStart) / frameRate);
      playback.ended.store(false);
    }
  }
}

// Playing, the frame after the one handed over is converted into the slot it
// will be handed over in while its time has not come yet, beside the
// decoding, so that its hand-over only publishes the slot. A slot the main
// thread is still uploading is left alone: that frame converts at its
// hand-over instead. The main thread only ever takes the slot published
// last, never the one written next.
void prepareNextFrame(WMFInternalPlayer_v2& playback) {
  const int32_t slot = playback.writeIndex.load();
  if (playback.inUseIndex.load() != slot) {
    playback.prepareInto(slot);
  }
}

// One pass of the main loop: commands, rate, seek, frame hand-over, and the
// play that follows a completed step.
void runIteration(WMFVideoPlayer_v2& player, WMFInternalPlayer_v2& playback,
                  const StopQuery& stopped) {
  MediaEngine& engine = *playback.engine();
  const DrainedCommands drained = drainCommands(player, playback, stopped);
  if (drained.hasRate) {
    applyRate(playback, drained.rate);
  }
  const int32_t loopMode = player.loopMode.load();
  if (drained.seekTarget >= 0.0f) {
    playback.requestedSeekTime = drained.seekTarget;
    if (loopMode == kVideoLoopSeekDriven || playback.currentTime.load() != drained.seekTarget) {
      engine.setCurrentTime(drained.seekTarget);
      playback.ended.store(false);
    }
  }
  // While playing, frames are polled whatever the last seek was: a seek to
  // the time already shown followed by play would otherwise never show
  // another frame.
  if (loopMode == kVideoLoopSeekDriven || playback.playAfterStep.load() || playback.playing.load() ||
      playback.requestedSeekTime != playback.currentTime.load()) {
    pollFrame(player, playback, stopped);
  }
  if (playback.playAfterStep.load() && !playback.frameStepPending.load()) {
    engine.play();
    playback.playAfterStep.store(false);
  }
  if (playback.playing.load() && !stopped()) {
    prepareNextFrame(playback);
  }
}

}  // namespace

// The worker thread of one player. It owns the colour playback (made here,
// deleted here) and, once the player is released, the player itself.
void videoWorkerMain(void* parameter) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
  WMFVideoPlayer_v2* player = start->player;

  auto colour = std::make_unique<WMFInternalPlayer_v2>();
  colour->startFrame.store(player->startFrame.load());
  colour->startPosition.store(player->startPosition.load());
  WMFInternalPlayer_v2& playback = *colour;
  player->internalPlayers[0].store(colour.get());
  // A player closed before this thread stored its playback has no stop flag
  // to set; its released flag stops the worker instead.
  const StopQuery stopped = [&] {
    return playback.stopRequested.load() || player->released.load();
  };

  {
    VideoSetUpPass pass = enterVideoSetUpGate(stopped);
    if (pass) {
      setUpPlayback(*player, playback, stopped);
      if (!playback.ready.load() && !stopped()) {
        playback.error.store(true);
      }
    }
  }

  while (!stopped()) {
    if (playback.error.load()) {
      sleepMs(kErrorSleepMs);
      continue;
    }
    runIteration(*player, playback, stopped);
    // Playing, the worker sleeps until the engine's clock makes the next
    // frame due, so a frame is delivered as soon as it is due without
    // waking between frames for nothing.
    if (playback.playing.load()) {
      playback.engine()->waitForNextFrame(kPlayingPollLimit);
    } else {
      // A command (a seek, a play) ends the wait at once.
      player->commands.waitForCommand(kIdlePollInterval);
    }
  }

  playback.tearDown();
  playback.finished.store(true);
  colour.reset();

  while (!player->released.load()) {
    sleepMs(1);
  }
  delete player;
  start->done->store(true);
  g_runningWorkers.fetch_sub(1);
}

bool startVideoWorker(WMFVideoPlayer_v2* player) {
  std::lock_guard<std::mutex> lock(g_workersMutex);
  // Workers that have ended are joined here, so the list stays short.
  std::erase_if(g_workers, [](WorkerRecord& record) {
    if (!record.done->load()) {
      return false;
    }
    record.thread.join();
    return true;
  });

  auto start = std::make_unique<WorkerStart>();
  start->player = player;
  start->done = std::make_shared<std::atomic<bool>>(false);
  WorkerRecord record;
  record.done = start->done;
  g_runningWorkers.fetch_add(1);
  record.thread = createThread(0, &videoWorkerMain, start.get(), "video worker");
  if (!record.thread) {
    g_runningWorkers.fetch_sub(1);
    return false;
  }
  start.release();  // the worker owns its start record now
  g_workers.push_back(std::move(record));
  return true;
}

int32_t runningVideoWorkerCount() { return g_runningWorkers.load(); }

void joinVideoWorkers() {
  std::vector<WorkerRecord> workers;
  {
    std::lock_guard<std::mutex> lock(g_workersMutex);
    workers.swap(g_workers);
  }
  for (WorkerRecord& record : workers) {
    record.thread.join();
  }
}

}  // namespace bm
