// Plays the film's roads node by node in the real player and prints the
// process's resident memory at each node, so that memory that grows as the
// story moves on shows up node by node. Each road is played several times in
// one process: a road played again must not cost more than the first time.
//
//   film_memory [player arguments] [-memoryRoad node,node,...]... [-memoryPasses N] [-memoryNodeSeconds S]
//
// Without -memoryRoad it plays the sample film's two roads (the lighthouse and
// the village). Every node is entered by a jump, as the developer window's
// "Jump To Node" does, and stays for S seconds (default 6) of wall time, so its
// clips load, start and the clips it loads ahead arrive; mechanics are not
// played. A jump does not end a wipe layer, which lives until its node turns
// it off; every wipe node of the film does so before it moves on, so the
// walker turns the wipe layer off before each jump, as the node would. Start
// it like the player, e.g. under Xvfb at the film's size:
//   xvfb-run -s "-screen 0 1280x720x24" build/tools/film_memory -windowed
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "engine/frame_weave.h"
#include "framework/manager.h"
#include "framework/resource_manager.h"
#include "media/video_player_v2.h"
#include "media/video_worker.h"
#include "platform/quit.h"
#include "scripting/lua_manager.h"
#include "scripting/script_hooks.h"

namespace {

using Clock = std::chrono::steady_clock;

// The sample film's roads from the shore to the ending.
const std::vector<std::vector<std::string>> kSampleRoads = {
    {"node_intro", "node_shore", "node_lighthouse", "node_hint_swipe", "node_hint_timed", "node_scrub",
     "node_scrub_hover", "node_harbour_rope", "node_harbour_pan", "node_fog_wipe", "node_focus",
     "node_Passive_S20_f85332", "node_fog_choice", "node_a24c3e"},
    {"node_intro", "node_shore", "node_village", "node_cellar", "node_hint_swipe", "node_hint_timed", "node_scrub",
     "node_scrub_hover", "node_harbour_rope", "node_harbour_pan", "node_fog_wipe", "node_focus",
     "node_Passive_S20_f85332", "node_fog_choice", "node_a24c3e"},
};

// The resident set of this process in MiB, from /proc/self/status.
double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0.0;
}

std::vector<std::string> splitNodes(const char* list) {
  std::vector<std::string> nodes;
  std::stringstream stream(list);
  std::string node;
  while (std::getline(stream, node, ',')) {
    if (!node.empty()) nodes.push_back(node);
  }
  return nodes;
}

struct Options {
  std::vector<std::vector<std::string>> roads;
  int passes = 2;
  double nodeSeconds = 6.0;
};

Options readOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; ++i) {
    const char* value = argv[i + 1];
    if (std::strcmp(argv[i], "-memoryRoad") == 0) {
      options.roads.push_back(splitNodes(value));
    } else if (std::strcmp(argv[i], "-memoryPasses") == 0) {
      std::from_chars(value, value + std::strlen(value), options.passes);
    } else if (std::strcmp(argv[i], "-memoryNodeSeconds") == 0) {
      options.nodeSeconds = std::strtod(value, nullptr);
    }
  }
  if (options.roads.empty()) options.roads = kSampleRoads;
  if (options.passes < 1) options.passes = 1;
  return options;
}

// Walks the roads: waits on the main menu for the film to settle, then jumps
// from node to node, sampling memory while each node plays.
class RoadWalker {
 public:
  explicit RoadWalker(Options options) : m_options(std::move(options)) {
    std::printf("%-6s %-5s %-26s %10s %10s %8s %8s %10s\n", "road", "pass", "node", "rss_MiB", "peak_MiB", "players",
                "workers", "resources");
    std::printf("%-6s %-5s %-26s %10.1f\n", "-", "-", "main menu (start)", residentMiB());
  }

  void tick() {
    fv::LuaManager* script = bm::instanceOf<fv::LuaManager>();
    fv::ScriptEngineHooks* engine = script != nullptr ? script->getEngineHooks() : nullptr;
    if (engine == nullptr) return;
    const auto now = Clock::now();
    if (m_stepStart == Clock::time_point{}) m_stepStart = now;
    m_nodePeak = std::max(m_nodePeak, residentMiB());
    if (now - m_stepStart < std::chrono::duration<double>(m_options.nodeSeconds)) return;

    // Every node jumped to is reported, the last of each pass too.
    if (!m_jumpedTo.empty()) report(script->getCurrentNode());
    if (m_road >= m_options.roads.size()) {
      summarise();
      bm::requestQuit();
      return;
    }
    // The wipe node's own ending (disableWipeLayer): without it the first
    // pass's wipe layer would stay on through every later node.
    if (auto* frameWeave = bm::instanceOf<fv::FrameWeave>()) frameWeave->hideWipeLayers();
    const std::vector<std::string>& road = m_options.roads[m_road];
    engine->requestGotoNode(road[m_step]);
    m_jumpedTo = road[m_step];
    m_stepStart = now;
    m_nodePeak = 0.0;
    advance();
  }

 private:
  void advance() {
    m_reportRoad = m_road;
    m_reportPass = m_pass;
    if (++m_step < m_options.roads[m_road].size()) return;
    m_step = 0;
    if (++m_pass < m_options.passes) return;
    m_pass = 0;
    ++m_road;
  }

  void report(const std::string& shown) {
    const double resident = residentMiB();
    bm::ResourceManager* resources = bm::ResourceManager::instance();
    std::printf("%-6zu %-5d %-26s %10.1f %10.1f %8d %8d %10zu%s\n", m_reportRoad + 1, m_reportPass + 1,
                m_jumpedTo.c_str(), resident, m_nodePeak, bm::liveVideoPlayerCount(), bm::runningVideoWorkerCount(),
                resources != nullptr ? resources->resourceCount() : size_t{0},
                shown == m_jumpedTo ? "" : ("  (shows " + shown + ")").c_str());
    std::fflush(stdout);
    if (m_reportRoad >= m_peaks.size()) m_peaks.resize(m_reportRoad + 1);
    std::vector<double>& peaks = m_peaks[m_reportRoad];
    if (static_cast<size_t>(m_reportPass) >= peaks.size()) peaks.resize(m_reportPass + 1, 0.0);
    peaks[m_reportPass] = std::max(peaks[m_reportPass], m_nodePeak);
  }

  void summarise() const {
    for (size_t road = 0; road < m_peaks.size(); ++road) {
      for (size_t pass = 0; pass < m_peaks[road].size(); ++pass) {
        const double first = m_peaks[road].front();
        std::printf("road %zu pass %zu: peak %.1f MiB (%+.1f%% of the first pass)\n", road + 1, pass + 1,
                    m_peaks[road][pass], first > 0.0 ? 100.0 * (m_peaks[road][pass] - first) / first : 0.0);
      }
    }
    std::fflush(stdout);
  }

  Options m_options;
  size_t m_road = 0;
  int m_pass = 0;
  size_t m_step = 0;
  size_t m_reportRoad = 0;
  int m_reportPass = 0;
  std::string m_jumpedTo;
  Clock::time_point m_stepStart{};
  double m_nodePeak = 0.0;
  std::vector<std::vector<double>> m_peaks;  // by road, by pass
};

}  // namespace

int main(int argc, char** argv) {
  RoadWalker walker(readOptions(argc, argv));
  bm::PlayerLoopHooks hooks;
  hooks.afterTick = [&] { walker.tick(); };
  return bm::runPlayer(argc, argv, hooks);
}
