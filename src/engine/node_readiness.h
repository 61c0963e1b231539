#pragma once
// Node readiness: between a jump and the first frame of the new node the
// engine waits for the clips, the depth sources and the scene sound banks;
// failed clips are retried on a schedule.
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace fv {

// The retry schedule of failed clips. The count grows at most once per
// 10 s of clock (the clock starts full, so the first failing frame counts);
// at 5 an error is marked and nothing more is requested. Loads are asked
// again at most once a second.
class ClipRetrySchedule {
 public:
  static constexpr float kCountPeriod = 10.0f;
  static constexpr float kRequestPeriod = 1.0f;
  static constexpr int kMaximumRetries = 5;

  struct Decision {
    bool requestLoads = false;
    bool error = false;
  };

  // One frame; anyFailed: some clip's resource has failed.
  Decision onFrame(float dt, bool anyFailed);
  // A ready frame.
  void reset();

  int count() const { return m_count; }
  float clock() const { return m_clock; }

 private:
  float m_clock = kCountPeriod;
  float m_sinceRequest = kRequestPeriod;
  int m_count = 0;
};

// The scene banks a node waits for: its clip scenes, each scene's extra
// audio scenes (empty suffix), and scene 0 whenever scene 83 is among them.
struct SceneBanks {
  std::set<int> scenes;
  std::unordered_map<int, std::string> suffixes;
};

using ExtraScenes = std::function<std::vector<int32_t>(int scene)>;

// The bank suffix of a clip: the trailing non-digit characters of its scene
// prefix ("s021b" gives "b"), when there are at most 4 of them.
std::string bankSuffixOf(const std::string& clipName);
// The scene number of a clip: the digits of its scene prefix, -1 without.
int sceneNumberOf(const std::string& clipName);

SceneBanks collectSceneBanks(const std::set<int>& nodeScenes, const std::vector<std::string>& clipNames,
                             bool takeSuffixes, const ExtraScenes& extraScenes);

// The readiness counters the engine keeps between frames.
struct NodeReadiness {
  ClipRetrySchedule retries;
  int waitedFrames = 0;
  float waitedTime = 0.0f;
  int lastSceneForBanks = -1;
  bool errorShown = false;
  // Without on-demand content no menu can tell of a clip that never loads:
  // once its retries run out the node plays on without it, and its failed
  // clips neither hold the node nor are asked again until the next node is
  // entered or the next jump.
  bool failedClipsGivenUp = false;
};

}  // namespace fv
