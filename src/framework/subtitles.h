#pragma once
// Subtitle lines and the tracks that play them. A track follows one subsection
// of the localisation file, either with the frame time (a clip started) or
// with a script timer that the engine copies in every frame.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bm {

// Shown while the subtitle time t satisfies startMs <= t < stopMs.
struct SubtitleLine {
  std::string text;  // without line breaks
  int64_t startMs = 0;
  int64_t stopMs = 0;
};

using SubtitleLines = std::vector<SubtitleLine>;
// Subsection key id (hashId of the subsection name) -> its lines in file order.
using SubtitleTable = std::map<uint32_t, SubtitleLines>;

struct SubtitleSyncTimer {
  uint32_t key = 0;
  int64_t timeMs = 0;
  bool timerRunning = false;
  bool timerDriven = false;
  std::string timerName;
  // Frame steps are rarely whole milliseconds; what they have not yet added to
  // timeMs is carried here so the track never falls behind its clip.
  double carriedMs = 0.0;
};

using SubtitleTracks = std::vector<SubtitleSyncTimer>;

// A clip of this subsection started at timeMs: rewinds the key's tracks to it,
// or adds a frame-driven track when there is none.
void startClipTrack(SubtitleTracks& tracks, uint32_t key, int64_t timeMs);

// The clip of this subsection has gone: its frame-driven tracks end with it,
// whatever time they had reached. Timer-driven tracks follow the script's
// timer, not the clip, and stay.
void endClipTracks(SubtitleTracks& tracks, uint32_t key);

// Hands the key's tracks to the named script timer, or adds a stopped
// timer-driven track at time 0 when the key has none. Key 0 does nothing.
void syncTrackToTimer(SubtitleTracks& tracks, uint32_t key, const std::string& timerName);

// One frame: advances the frame-driven tracks by dtSeconds, appends every due
// line (each text once) to shown, and removes the tracks whose time is past
// their last line. table is the text language's subtitles (null: none).
void advanceSubtitleTracks(SubtitleTracks& tracks, const SubtitleTable* table, double dtSeconds,
                           std::vector<std::string>& shown);

// What the subtitle system needs of the script's timers; the script manager
// provides it and tests fake it.
class ScriptTimerSource {
 public:
  virtual ~ScriptTimerSource() = default;
  virtual bool hasTimer(const std::string& name) const = 0;
  virtual float getTimerValue(const std::string& name) const = 0;  // seconds
};

// Copies the value of each timer-driven track's script timer into the track
// (whole milliseconds); a track starts running once its timer has caught up
// with it. Tracks whose timer does not exist are left alone.
void syncTimerDrivenTracks(SubtitleTracks& tracks, const ScriptTimerSource& timers);

}  // namespace bm
