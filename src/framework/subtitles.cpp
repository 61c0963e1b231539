/*
 * Keeps the list of subtitle tracks and turns it into the texts to show. A track takes its time
 * either from the elapsed step or, once bound by name, from a script timer. Each advance looks up
 * the track's key in the table, adds the lines whose span covers the track's time to the shown
 * list, and drops a track that has passed its last line.
 */
#include "framework/subtitles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace bm {

void startClipTrack(SubtitleTracks& tracks, uint32_t key, int64_t timeMs) {
  bool found = false;
  for (SubtitleSyncTimer& track : tracks) {
    if (track.key != key) continue;
    track.timeMs = timeMs;
    track.carriedMs = 0.0;
    found = true;
  }
  if (found) return;
  SubtitleSyncTimer track;
  track.key = key;
  track.timeMs = timeMs;
  tracks.push_back(std::move(track));
}

void endClipTracks(SubtitleTracks& tracks, uint32_t key) {
  // Timer-driven tracks outlive the clip with their key; they go only when their lines run out.
  std::erase_if(tracks, [key](const SubtitleSyncTimer& track) { return track.key == key && !track.timerDriven; });
}

void syncTrackToTimer(SubtitleTracks& tracks, uint32_t key, const std::string& timerName) {
  if (key == 0) return;
  bool found = false;
  for (SubtitleSyncTimer& track : tracks) {
    if (track.key != key) continue;
    track.timerDriven = true;
    track.timerName = timerName;
    found = true;
  }
  if (found) return;
  SubtitleSyncTimer track;
  track.key = key;
  track.timerDriven = true;
  track.timerName = timerName;
  tracks.push_back(std::move(track));
}

void advanceSubtitleTracks(SubtitleTracks& tracks, const SubtitleTable* table, double dtSeconds,
                           std::vector<std::string>& shown) {
  const double stepMs = dtSeconds * 1000.0;
  // Last to first, so that removing a track leaves the ones still to visit in place.
  for (size_t index = tracks.size(); index-- > 0;) {
    SubtitleSyncTimer& track = tracks[index];
    // A stopped timer holds its track where it is: nothing shows, nothing ends.
    if (track.timerDriven && !track.timerRunning) continue;
    if (!track.timerDriven) {
      const double total = track.carriedMs + stepMs;
      // Only whole milliseconds enter the time and the fraction is carried: steps of 16.6 ms add
      // 16, then 17 (0.6 + 16.6 = 17.2), so short frames cause no drift.
      const double whole = std::floor(total);
      track.timeMs += static_cast<int64_t>(whole);
      track.carriedMs = total - whole;
    }
    const int64_t time = track.timeMs;

    const SubtitleLines* lines = nullptr;
    if (table) {
      auto found = table->find(track.key);
      if (found != table->end()) lines = &found->second;
    }
    // A track without lines is kept, and its clip time still advances.
    if (!lines || lines->empty()) continue;
    for (const SubtitleLine& line : *lines) {
      if (line.startMs <= time && time < line.stopMs &&
          std::find(shown.begin(), shown.end(), line.text) == shown.end()) {
        shown.push_back(line.text);
      }
    }
    // Erasing invalidates the track reference, so this comes last.
    if (lines->back().stopMs < time) tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void syncTimerDrivenTracks(SubtitleTracks& tracks, const ScriptTimerSource& timers) {
  for (SubtitleSyncTimer& track : tracks) {
    if (!track.timerDriven || !timers.hasTimer(track.timerName)) continue;
    // A negative or non-finite timer reads as 0 rather than an undefined conversion.
    const double seconds = timers.getTimerValue(track.timerName);
    const double milliseconds = std::isfinite(seconds) && seconds > 0.0 ? seconds * 1000.0 : 0.0;
    const int64_t timerMs = static_cast<int64_t>(std::min(milliseconds, 4294967295.0));
    // Compared before the time is overwritten: a track at 0 whose timer reads 1500 stays stopped
    // and moves to 1500; a next reading of 1500 or less starts it.
    if (!track.timerRunning && track.timeMs >= timerMs) track.timerRunning = true;
    track.timeMs = timerMs;
  }
}

}  // namespace bm
