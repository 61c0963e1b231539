#pragma once
// The decoding worker: one thread per opened player. It waits at the set-up
// gate, sets up the media engine on the clip, seeks to the first frame, then
// applies the player's commands and hands decoded frames over until the
// player is closed; finally it tears the playback down and deletes the
// player.
#include <cstdint>

namespace bm {

class WMFVideoPlayer_v2;

// Main thread, from open: starts the player's worker. False when no thread
// could be started (the player then has no worker).
bool startVideoWorker(WMFVideoPlayer_v2* player);

// The thread function; the parameter is the worker's start record.
void videoWorkerMain(void* parameter);

// Workers started and not yet ended.
int32_t runningVideoWorkerCount();

// Waits for every worker started so far. Their players must have been
// closed, or the wait does not end.
void joinVideoWorkers();

}  // namespace bm
