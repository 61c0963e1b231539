/*
 * Turns the text of a story script into a table of its node functions and looks up entries in it
 * by name. parseNodeGraph works in passes: it splits the text into lines, marks where the
 * functions start and end, reads clips and next nodes from between those marks, then groups the
 * entries by scene. The process keeps one graph, which buildNodeGraph replaces whole, and a lookup
 * cache that holds an index into it rather than a pointer.
 */
#include "scripting/node_graph.h"

#include <algorithm>
#include <optional>

#include "framework/hash_id.h"
#include "scripting/lua_manager.h"
#include "scripting/script_files.h"
#include "scripting/script_loading.h"

namespace fv {
namespace {

constexpr std::string_view kFunctionPrefix = "function ";
constexpr std::string_view kEndPrefix = "end";
constexpr std::string_view kSkippedSuffix = "load";  // preload and its kind are not nodes
constexpr std::string_view kPlayClip = "playClip";
constexpr std::string_view kNextFunction = "NEXT_FUNCTION = ";
constexpr std::string_view kWhiteSpace = " \t\v\f";
// A clip name "s021/..." names scene 21: the "/" at index 4 and up to three
// digits before it.
constexpr size_t kSceneSlash = 4;

NodeGraph g_graph;
NodeLookupCache g_currentNodeCache;

// Lines end at "\n", "\r" or "\r\n"; a final line ending makes no empty line.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, stop - start));
    // Steps over the line ending: in "a\r\nb" stop is 1 and the next line starts at 3, while
    // "a\n\nb" steps by one each time and so keeps its empty middle line.
    start = stop + ((text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string_view strip(std::string_view line) {
  const size_t first = line.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(kWhiteSpace);
  return line.substr(first, last - first + 1);
}

// Only digits count, so a name like "s-12/" cannot make a negative scene.
int32_t sceneOfClip(std::string_view clip) {
  // A clip without "/" at index 4 still gets a scene, number 0; -1 stays reserved for entries
  // without clips. For "s021/walk" the loop below gives 0, 2, then 21.
  if (clip.find('/') != kSceneSlash) return 0;
  int32_t scene = 0;
  for (size_t i = 1; i < kSceneSlash && clip[i] >= '0' && clip[i] <= '9'; ++i) scene = scene * 10 + (clip[i] - '0');
  return scene;
}

void readEntryBody(NodeGraphEntry& entry, const std::vector<std::string>& lines) {
  // A function whose end was not found keeps endLine -1; it gets no clips, so its scene stays -1
  // and it joins no scene list.
  if (entry.endLine < 0) return;
  for (int32_t i = entry.startLine; i <= entry.endLine; ++i) {
    const std::string_view line = lines[static_cast<size_t>(i)];
    if (line.find(kPlayClip) != std::string_view::npos) {
      const size_t open = line.find('"');
      // Both quotes must be on the line: without an opening one close becomes npos as well, and
      // the line adds no clip.
      const size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
      if (close != std::string_view::npos) entry.clips.emplace_back(line.substr(open + 1, close - open - 1));
    } else if (line.find(kNextFunction) != std::string_view::npos) {
      // "NEXT_FUNCTION =" with nothing after it strips to less than the prefix.
      const std::string_view stripped = strip(line);
      // The prefix has 16 characters, so "NEXT_FUNCTION = outro" yields "outro".
      if (stripped.size() > kNextFunction.size()) entry.nextNodes.emplace_back(stripped.substr(kNextFunction.size()));
    }
  }
  if (!entry.clips.empty()) entry.scene = sceneOfClip(entry.clips.front());
}

}  // namespace

NodeGraph parseNodeGraph(std::string_view text) {
  NodeGraph graph;
  graph.lines = splitLines(text);
  for (size_t i = 0; i < graph.lines.size(); ++i) {
    const std::string_view line = graph.lines[i];
    const size_t paren = line.find('(');
    if (line.starts_with(kFunctionPrefix) && paren != std::string_view::npos) {
      // In "function intro()" the "(" is at 14 and the prefix has 9 characters, leaving 5 for the
      // name. The prefix holds no "(", so the length cannot go negative.
      const std::string_view name = line.substr(kFunctionPrefix.size(), paren - kFunctionPrefix.size());
      if (name.ends_with(kSkippedSuffix)) continue;
      NodeGraphEntry entry;
      entry.name = name;
      entry.startLine = static_cast<int32_t>(i);
      graph.entries.push_back(std::move(entry));
    } else if (line.starts_with(kEndPrefix) && !graph.entries.empty() && graph.entries.back().endLine < 0) {
      // The match is at the first column, so the indented "end" of an inner block does not close
      // the entry, and once endLine is set later matches are ignored.
      graph.entries.back().endLine = static_cast<int32_t>(i);
    }
  }

  int32_t largestScene = -1;
  for (NodeGraphEntry& entry : graph.entries) {
    readEntryBody(entry, graph.lines);
    largestScene = std::max(largestScene, entry.scene);
  }
  // One list per number from 0 to the largest: scene 21 makes 22 lists, some perhaps empty.
  // Without any clips -1 + 1 makes none.
  graph.sceneLists.resize(static_cast<size_t>(largestScene + 1));
  for (size_t i = 0; i < graph.entries.size(); ++i) {
    const int32_t scene = graph.entries[i].scene;
    if (scene >= 0) graph.sceneLists[static_cast<size_t>(scene)].push_back(static_cast<int32_t>(i));
  }
  for (std::vector<int32_t>& list : graph.sceneLists) {
    // Only entries with a clip have a scene of 0 or more, so front() is valid here. Entries with
    // the same first clip keep their file order.
    std::ranges::stable_sort(list, [&](int32_t a, int32_t b) {
      return graph.entries[static_cast<size_t>(a)].clips.front() < graph.entries[static_cast<size_t>(b)].clips.front();
    });
  }
  return graph;
}

std::string gameScriptPath(std::string_view scriptFolder) {
  return std::string(kScriptsFolder) + "/" + std::string(scriptFolder) + "/" + kStoryLuaFolder + "/" + kGameScriptName;
}

void buildNodeGraph() {
  std::optional<ScriptText> script = readScriptFile(gameScriptPath(getStoryFolderName()));
  // The assignment replaces the entries, so no pointer or reference to an old entry may be kept
  // across this call.
  g_graph = script ? parseNodeGraph(script->text()) : NodeGraph{};
}

void ensureNodeGraph() {
  if (g_graph.empty()) buildNodeGraph();
}

const NodeGraph& nodeGraph() { return g_graph; }

int32_t findNodeInGraph(const NodeGraph& graph, const std::string& node, NodeLookupCache& cache) {
  const uint32_t id = bm::hashId(node);
  if (id == cache.id) return cache.index;
  // Stored before the search, so asking again for a name that has no entry does not scan the graph
  // a second time.
  cache.id = id;
  for (size_t i = 0; i < graph.entries.size(); ++i) {
    if (graph.entries[i].name == node) {
      cache.index = static_cast<int32_t>(i);
      return cache.index;
    }
  }
  return cache.index;
}

int32_t findCurrentNodeInGraph() {
  const LuaManager* manager = bm::instanceOf<LuaManager>();
  return findNodeInGraph(g_graph, manager ? manager->getCurrentNode() : std::string(), g_currentNodeCache);
}

void resetNodeGraphForTesting() {
  g_graph = {};
  g_currentNodeCache = {};
}

}  // namespace fv
