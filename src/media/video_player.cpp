/*
 * Runs the main-thread half of clip playback and keeps the list of players not yet closed. Control
 * reaches the worker as queued commands and atomic settings; state comes back through atomics on
 * the playback objects, and the queries answer with defaults while there is no colour playback. An
 * update first waits for the playbacks to be ready and makes the GPU objects once, then takes a
 * newly published CPU frame through upload and composite. Closing detaches the playbacks, frees
 * the GPU objects and gives up ownership as its last step.
 */
#include "media/video_player.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "gfx/graphics_context.h"
#include "media/video_frame_math.h"
#include "media/video_internal_player.h"
#include "media/video_player_v2.h"
#include "media/video_worker.h"
#include "platform/paths.h"

namespace bm {
namespace {

// The pacing step of the end frame: one 60 Hz display frame per update.
constexpr float kPacingStepSeconds = 1.0f / 60.0f;

// Guards the list only, not the players in it.
std::mutex g_liveMutex;
std::vector<WMFVideoPlayer_v2*> g_livePlayers;  // creation order
// Counts constructed objects, so it also includes closed players that their workers have not
// deleted yet. Atomic because the destructor may run on a worker.
std::atomic<int32_t> g_playerObjects {0};

void addLivePlayer(WMFVideoPlayer_v2* player) {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  g_livePlayers.push_back(player);
}

// Compares addresses without dereferencing the argument, so a pointer to an already deleted player
// can be looked up. Returns false when it is not listed.
bool removeLivePlayer(const VideoPlayer* player) {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  auto found = std::find(g_livePlayers.begin(), g_livePlayers.end(), player);
  if (found == g_livePlayers.end()) {
    return false;
  }
  g_livePlayers.erase(found);
  return true;
}

bool isLivePlayer(const VideoPlayer* player) {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  return std::find(g_livePlayers.begin(), g_livePlayers.end(), player) != g_livePlayers.end();
}

}  // namespace

VideoPlayer* createVideoPlayer() {
  auto* player = new WMFVideoPlayer_v2();
  addLivePlayer(player);
  return player;
}

void destroyVideoPlayer(VideoPlayer* player) {
  // The list is checked before the virtual call, because a closed player may already be gone. An
  // address alone cannot tell an old player from a new one made in the same place, hence the rule
  // of one call per player.
  if (player == nullptr || !isLivePlayer(player)) {
    return;
  }
  player->close();
}

int32_t liveVideoPlayerCount() {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  return static_cast<int32_t>(g_livePlayers.size());
}

int32_t videoPlayerObjectCount() { return g_playerObjects.load(); }

void shutdownVideoPlayers() {
  std::vector<WMFVideoPlayer_v2*> players;
  {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    // Works on a copy because close() takes the same non-recursive mutex and erases from the list;
    // looping over the list under the lock would deadlock.
    players = g_livePlayers;
  }
  for (WMFVideoPlayer_v2* player : players) {
    player->close();
  }
  // Joined after the loop, once every player in the copy has been told to stop and released.
  joinVideoWorkers();
}

WMFVideoPlayer_v2::WMFVideoPlayer_v2() { g_playerObjects.fetch_add(1); }

WMFVideoPlayer_v2::~WMFVideoPlayer_v2() { g_playerObjects.fetch_sub(1); }

bool WMFVideoPlayer_v2::open(const char* filePath, uint32_t openFlags) {
  // A second open keeps the first path and flags.
  if (m_opened) {
    return true;  // one worker per player
  }
  flags = openFlags;
  path = filePath != nullptr ? filePath : "";
  // Cleared before the worker starts, since a set flag allows the worker to delete the player.
  released.store(false);
  if ((flags & kVideoOpenPathAsGiven) == 0) {
    path = resolvePath(path, kPathData);
  }
  // Decides who deletes the player: without a started worker, close() has to do it.
  m_opened = startVideoWorker(this);
  return true;
}

// ---- commands

void WMFVideoPlayer_v2::pushCommand(const VideoCommand& command) { commands.push(command); }

bool WMFVideoPlayer_v2::stepFrame() {
  pushCommand(VideoCommand::withUint(kVideoCommandStepFrame, 0));
  return true;
}

void WMFVideoPlayer_v2::setPaused(bool paused) {
  pushCommand(VideoCommand::withUint(kVideoCommandSetPaused, paused ? 1u : 0u));
}

void WMFVideoPlayer_v2::seekNormalised(float position) {
  pushCommand(VideoCommand::withFloat(kVideoCommandSeekNormalised, position));
}

void WMFVideoPlayer_v2::setLoopMode(int32_t mode) {
  // Stored as well as sent, so getLoopMode answers with the new mode before the worker has handled
  // the command.
  loopMode.store(mode);
  pushCommand(VideoCommand::withInt(kVideoCommandSetLoopMode, mode));
}

void WMFVideoPlayer_v2::setPlaybackRate(float rate) {
  pushCommand(VideoCommand::withFloat(kVideoCommandSetPlaybackRate, rate));
}

void WMFVideoPlayer_v2::seekToFrame(int32_t frame) {
  pushCommand(VideoCommand::withInt(kVideoCommandSeekToFrame, frame));
}

// Ends in close(), so the caller must not use the player afterwards.
void WMFVideoPlayer_v2::stop() {
  setPaused(true);
  close();
}

// ---- settings

void WMFVideoPlayer_v2::setStartPosition(float position) {
  // Kept on the player and also copied to the playbacks that already exist.
  startPosition.store(position);
  for (auto& slot : internalPlayers) {
    if (WMFInternalPlayer_v2* playback = slot.load()) {
      playback->startPosition.store(position);
    }
  }
}

void WMFVideoPlayer_v2::setStartFrame(int32_t frame) {
  startFrame.store(frame);
  for (auto& slot : internalPlayers) {
    if (WMFInternalPlayer_v2* playback = slot.load()) {
      playback->startFrame.store(frame);
    }
  }
}

void WMFVideoPlayer_v2::setEndFrame(int32_t frame) { endFrame.store(frame); }

void WMFVideoPlayer_v2::setLoopRange(int32_t firstFrame, int32_t lastFrame) {
  loopStart.store(firstFrame);
  loopEnd.store(lastFrame);
}

// ---- queries

bool WMFVideoPlayer_v2::allPresentReady() {
  // One playback that is unready or failed makes the whole answer false, and so does having none
  // at all.
  bool anyPresent = false;
  for (auto& slot : internalPlayers) {
    if (WMFInternalPlayer_v2* playback = slot.load()) {
      anyPresent = true;
      if (!playback->ready.load() || playback->error.load()) {
        return false;
      }
    }
  }
  return anyPresent;
}

// Ready means the colour playback finished its set-up: before the worker has
// made it, and for a clip that failed, the player is not ready.
bool WMFVideoPlayer_v2::isReady() { return allPresentReady(); }

bool WMFVideoPlayer_v2::hasError() {
  for (auto& slot : internalPlayers) {
    WMFInternalPlayer_v2* playback = slot.load();
    if (playback != nullptr && playback->error.load()) {
      return true;
    }
  }
  return false;
}

bool WMFVideoPlayer_v2::hasNewFrame() {
  for (auto& slot : internalPlayers) {
    WMFInternalPlayer_v2* playback = slot.load();
    if (playback != nullptr && playback->newFrame.load()) {
      return true;
    }
  }
  return false;
}

bool WMFVideoPlayer_v2::isPlaying() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  return colour != nullptr && colour->playing.load();
}

bool WMFVideoPlayer_v2::isPaused() { return !isPlaying(); }

bool WMFVideoPlayer_v2::isEnded() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  return colour != nullptr && colour->ended.load();
}

bool WMFVideoPlayer_v2::isStarted() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  return colour != nullptr && colour->started.load();
}

float WMFVideoPlayer_v2::getWidth() { return static_cast<float>(m_size.width); }

float WMFVideoPlayer_v2::getHeight() { return static_cast<float>(m_size.outputHeight); }

float WMFVideoPlayer_v2::getProgress() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  if (colour == nullptr) {
    return 0.0f;
  }
  return videoProgress(colour->currentTime.load(), getStartFrame(), getEndFrame(),
                       colour->frameRate.load());
}

float WMFVideoPlayer_v2::getCurrentTime() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  return colour != nullptr ? colour->currentTime.load() : 0.0f;
}

float WMFVideoPlayer_v2::getPlaybackRate() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  return colour != nullptr ? colour->rate.load() : 1.0f;
}

float WMFVideoPlayer_v2::getDuration() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  return colour != nullptr ? colour->duration.load() : 0.0f;
}

int32_t WMFVideoPlayer_v2::getStartFrame() { return std::max(startFrame.load(), 0); }

int32_t WMFVideoPlayer_v2::getEndFrame() {
  const int32_t end = endFrame.load();
  // Without an explicit end frame this is -1 while the frame count is still 0.
  return end >= 0 ? end : getFrameCount() - 1;
}

int32_t WMFVideoPlayer_v2::getCurrentFrame() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  return colour != nullptr ? colour->currentFrame.load() : 0;
}

int32_t WMFVideoPlayer_v2::getShownFrame() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  return colour != nullptr ? colour->shownFrame.load() : -1;
}

// Computed from the playback's rate and duration at each call, so it stays 0 until a duration is
// known.
int32_t WMFVideoPlayer_v2::getFrameCount() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  if (colour == nullptr) {
    return 0;
  }
  return videoFrameCount(colour->frameRate.load(), colour->duration.load());
}

int32_t WMFVideoPlayer_v2::getLoopMode() { return loopMode.load(); }

gfx::Texture_t* WMFVideoPlayer_v2::getOutputTexture() { return m_resources.outputTexture; }

gfx::Texture_t* WMFVideoPlayer_v2::getAlphaTexture() { return m_resources.alphaTexture; }

// ---- main-thread step

void WMFVideoPlayer_v2::createDecodeResourcesWhenReady() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  gfx::Context* context = gfx::getGraphicsContext();
  // Returning early leaves m_decodeResourcesMade false, so the next update tries again. The video
  // size is read only once the playbacks are ready.
  if (colour == nullptr || context == nullptr || !allPresentReady()) {
    return;
  }
  m_size.width = colour->videoWidth;
  m_size.frameHeight = colour->videoHeight;
  // A stacked clip decoded at 1920 x 2160 gives a 1920 x 1080 output, as its lower half holds
  // alpha.
  m_size.outputHeight = (flags & kVideoOpenStacked) != 0 ? m_size.frameHeight / 2 : m_size.frameHeight;
  m_rowBytes = m_size.width * 4;
  createVideoDecodeResources(*context, m_size, flags, m_resources);
  m_heldFrameTime.reset();  // new textures hold no frame yet
  m_decodeResourcesMade = true;
}

void WMFVideoPlayer_v2::showNewFrame(WMFInternalPlayer_v2& colour) {
  gfx::Context* context = gfx::getGraphicsContext();
  // Claim the newest slot; if the worker published another one meanwhile,
  // claim that instead, so the slot uploaded is never being written.
  int32_t slot = colour.readIndex.load();
  for (;;) {
    // The claim is stored before readIndex is read again; the other order would leave a gap in
    // which the worker could reuse the slot unnoticed. If slot 0 is claimed and readIndex has
    // moved to 2, the loop claims 2 and checks once more.
    colour.inUseIndex.store(slot);
    const int32_t newest = colour.readIndex.load();
    if (newest == slot) {
      break;
    }
    slot = newest;
  }
  // This is still the previous frame's number, as shownFrame changes only at the end. currentFrame
  // therefore trails by one hand-over: when frame 8 arrives after 7, it becomes 7.
  const int32_t shown = colour.shownFrame.load();
  if (shown >= 0) {
    colour.currentFrame.store(shown);
  }
  // A frame handed over again (a clip sought every frame to where it
  // stands, as a scrubbed or played-by-keys clip is) is the picture the
  // textures already hold: neither its upload nor its composite would
  // change a texel.
  const int64_t frameTime = colour.frameTimes[slot].load();
  // A failed transfer has no usable time, so it never counts as the picture already held.
  const bool known = frameTime != WMFInternalPlayer_v2::kUnknownPicture;
  const bool held = known && m_heldFrameTime == frameTime;
  bool uploaded = false;
  if (!held && colour.started.load() && context != nullptr) {
    uploadVideoFrame(*context, m_resources, m_size, colour.cpuFrame(slot));
    uploaded = true;
  }
  // Read before the slot is released, because the worker may then overwrite the number.
  const int32_t frameNumber = colour.frameNumbers[slot].load();
  colour.inUseIndex.store(-1);
  // Can follow the release, since the draw reads the colour texture and not the CPU frame.
  if (!held && context != nullptr) {
    compositeVideoFrame(*context, m_resources, m_size);
  }
  // Changed only by an upload, so it keeps describing what the textures hold. After an unknown
  // picture it is empty, and the next frame is uploaded whatever its time.
  if (uploaded) {
    m_heldFrameTime = known ? std::optional<int64_t>(frameTime) : std::nullopt;
  }
  // Stored for a held picture too, so the frame number still follows the clip.
  colour.shownFrame.store(frameNumber);
}

void WMFVideoPlayer_v2::update() {
  WMFInternalPlayer_v2* colour = colourPlayback();
  if (colour == nullptr) {
    return;
  }
  // Made once: a device that makes no textures (the null device) leaves the
  // output texture null, and frames still cross so that the clip's frame
  // and end advance with its clock; only the upload and composite are skipped.
  if (!m_decodeResourcesMade) {
    createDecodeResourcesWhenReady();
    if (!m_decodeResourcesMade) {
      return;
    }
  }
  // Taken before the upload: a frame the worker hands over meanwhile sets
  // the flag again and is shown next time.
  if (colour->newFrame.exchange(false)) {
    showNewFrame(*colour);
  }
  const int32_t shown = colour->shownFrame.load();
  // At the end frame no later hand-over may come to move currentFrame up to it, so it catches up
  // here after more than one frame period. At 24 frames per second, starting from 0, that is the
  // third update: 3/60 = 0.05 exceeds 1/24 = 0.0417.
  if (shown >= 0 && getEndFrame() <= shown) {
    m_pacingAccumulator += kPacingStepSeconds;
    if (m_pacingAccumulator > 1.0f / colour->frameRate.load()) {
      colour->currentFrame.store(shown);
    }
  }
}

void WMFVideoPlayer_v2::close() {
  removeLivePlayer(this);
  // Emptying the slots makes later queries find no playback; the local copies are kept to signal
  // the stop below.
  std::array<WMFInternalPlayer_v2*, 2> present = {internalPlayers[0].exchange(nullptr),
                                                  internalPlayers[1].exchange(nullptr)};
  // Done while the player still belongs to this thread; after the release its members may be gone.
  if (gfx::Context* context = gfx::getGraphicsContext()) {
    destroyVideoDecodeResources(*context, m_resources);
  }
  commands.discardPending();
  if (!m_opened) {
    // No member may be touched after this, hence the immediate return.
    delete this;  // no worker will
    return;
  }
  for (WMFInternalPlayer_v2* playback : present) {
    if (playback != nullptr) {
      // Set before the release, while the playbacks are certain to exist.
      playback->stopRequested.store(true);
    }
  }
  // Last: from here on the worker may delete the player.
  released.store(true);
}

}  // namespace bm
