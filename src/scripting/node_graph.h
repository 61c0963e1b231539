#pragma once
// The developer node graph: which node functions the story script "game.lua"
// defines, the clips each plays and the nodes each names next, grouped by
// scene. It is read from the script's text, line by line, without running it;
// the walkers and the window "Lua" find their way through the story with it.
// Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fv {

inline constexpr const char* kGameScriptName = "game.lua";

struct NodeGraphEntry {
  std::string name;
  std::vector<std::string> clips;          // first quoted text of each playClip line
  std::vector<std::string> nextNodes;      // targets of the "NEXT_FUNCTION = " lines
  std::vector<std::string> previousNodes;  // shown by the window; nothing fills it
  int32_t startLine = 0;                   // 0-based index of the "function " line
  int32_t endLine = -1;                    // first line beginning with "end" after it
  int32_t scene = -1;                      // from the first clip's name; -1 without clips
};

struct NodeGraph {
  std::vector<NodeGraphEntry> entries;  // file order
  std::vector<std::string> lines;       // the script's lines, for the code view
  // Indexed by scene number: entry indexes sorted by their first clip's name.
  std::vector<std::vector<int32_t>> sceneLists;

  bool empty() const { return entries.empty(); }
};

// Reads the graph out of a script's text. Lines it cannot make sense of are
// passed over; nothing in the text can make it fail.
NodeGraph parseNodeGraph(std::string_view text);

// "data/<script folder>/lua/game.lua", relative to the data folder.
std::string gameScriptPath(std::string_view scriptFolder);

// (Re)builds the process's graph from the story folder's "game.lua" (plain or
// enciphered). An unreadable script leaves the graph empty.
void buildNodeGraph();
// Builds the graph when it is still empty.
void ensureNodeGraph();
const NodeGraph& nodeGraph();

// The last name looked up and the entry found for it.
struct NodeLookupCache {
  uint32_t id = 0;
  int32_t index = -1;
};

// The entry named node, searched only when the name differs from the last one
// looked up; a name without an entry gives the index found before it.
int32_t findNodeInGraph(const NodeGraph& graph, const std::string& node, NodeLookupCache& cache);
// The same for the script manager's current node, with the process's cache.
int32_t findCurrentNodeInGraph();

// Tests share one process: empties the graph and the lookup cache.
void resetNodeGraphForTesting();

}  // namespace fv
