// The developer node graph read from "game.lua": entries, clips, next nodes,
// scenes and their sorted lists, malformed lines, the lookup cache, and the
// sample film's script describing every node of the story.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "framework/hash_id.h"
#include "scripting/node_graph.h"
#include "scripting/scripting_test_support.h"

namespace fv::test {
namespace {

constexpr const char* kStory = R"lua(local flow = require "flow"

function preload()
    playClip("s009/s009_0010_a.mp4")
end

function node_b()
    debugmessage("Entered 'node_b'")
    playClip("s021/s021_0020_a.mp4", 0, 0, {})
    playClip("s021/s021_0030_a.mp4", 1, 0, {})
    if x then
        NEXT_FUNCTION = node_a
    else
        NEXT_FUNCTION = node_menu
    end
end

function node_a()
    playClip("s021/s021_0010_a.mp4", 0, 0, {})
    NEXT_FUNCTION = node_b
end

function loader()
    playClip("intro.mp4")
end

function node_menu()
    NEXT_FUNCTION = node_a
end
)lua";

std::vector<std::string> names(const NodeGraph& graph) {
  std::vector<std::string> result;
  for (const NodeGraphEntry& entry : graph.entries) result.push_back(entry.name);
  return result;
}

TEST(NodeGraphTest, ReadsNodeFunctionsWithTheirClipsNextNodesAndLines) {
  const NodeGraph graph = parseNodeGraph(kStory);
  // preload ends with "load" and makes no entry; loader does make one.
  ASSERT_EQ(names(graph), (std::vector<std::string>{"node_b", "node_a", "loader", "node_menu"}));

  const NodeGraphEntry& b = graph.entries[0];
  EXPECT_EQ(b.clips, (std::vector<std::string>{"s021/s021_0020_a.mp4", "s021/s021_0030_a.mp4"}));
  EXPECT_EQ(b.nextNodes, (std::vector<std::string>{"node_a", "node_menu"}));
  EXPECT_TRUE(b.previousNodes.empty());
  EXPECT_EQ(b.startLine, 6);
  EXPECT_EQ(b.endLine, 15);  // the indented "end" lines inside do not count
  EXPECT_EQ(b.scene, 21);
  EXPECT_EQ(graph.lines[static_cast<size_t>(b.startLine)], "function node_b()");

  EXPECT_EQ(graph.entries[2].scene, 0);   // "intro.mp4" has no "/" at index 4
  EXPECT_EQ(graph.entries[3].scene, -1);  // no clip
  EXPECT_EQ(graph.entries[3].nextNodes, (std::vector<std::string>{"node_a"}));
  EXPECT_EQ(graph.lines.size(), 29u);
}

TEST(NodeGraphTest, SceneListsAreSortedByFirstClipNotByFileOrder) {
  const NodeGraph graph = parseNodeGraph(kStory);
  ASSERT_EQ(graph.sceneLists.size(), 22u);
  EXPECT_EQ(graph.sceneLists[0], (std::vector<int32_t>{2}));
  EXPECT_EQ(graph.sceneLists[21], (std::vector<int32_t>{1, 0}));  // s021_0010 before s021_0020
  for (size_t scene = 1; scene < 21; ++scene) EXPECT_TRUE(graph.sceneLists[scene].empty()) << scene;
}

TEST(NodeGraphTest, SceneNumbersComeFromTheFirstClipsFolder) {
  const struct {
    const char* clip;
    int32_t scene;
  } cases[] = {
      {"s021/clip", 21}, {"s001/s001_0010_a.mp4", 1}, {"s7/x/y.mp4", 0},   {"x000/a", 0},
      {"s-12/a", 0},     {"s2ab/a", 2},                {"sabc/a", 0},       {"/abc/a", 0},
      {"abcd", 0},       {"s999/a", 999},             {"", 0},
  };
  for (const auto& test : cases) {
    const std::string script = std::string("function node()\n    playClip(\"") + test.clip + "\")\nend\n";
    const NodeGraph graph = parseNodeGraph(script);
    ASSERT_EQ(graph.entries.size(), 1u) << test.clip;
    EXPECT_EQ(graph.entries[0].scene, test.scene) << test.clip;
  }
}

TEST(NodeGraphTest, LinesEndAtNewlineReturnOrBoth) {
  const NodeGraph graph = parseNodeGraph("function a()\r\n    playClip(\"s001/x\")\rend\nfunction b()\n\nend\n");
  EXPECT_EQ(graph.lines, (std::vector<std::string>{"function a()", "    playClip(\"s001/x\")", "end", "function b()", "",
                                                    "end"}));
  ASSERT_EQ(graph.entries.size(), 2u);
  EXPECT_EQ(graph.entries[0].endLine, 2);
  EXPECT_EQ(graph.entries[1].endLine, 5);
  EXPECT_TRUE(parseNodeGraph("").lines.empty());
}

// Lines the reader cannot make sense of are passed over without harm.
TEST(NodeGraphTest, MalformedLinesAreRefusedWithoutCrashing) {
  constexpr const char* kMalformed =
      "function no_paren\n"          // no "(": no entry
      "function ()\n"                // an empty name still makes an entry
      "    playClip(\"unterminated)\n"  // one quote only: no clip
      "    playClip()\n"             // no quote at all
      "    NEXT_FUNCTION = \n"       // strips to less than the prefix: no target
      "NEXT_FUNCTION =\n"
      "    NEXT_FUNCTION = node_x   \n"
      "end\n"
      "end\n"                        // a second end closes nothing
      "function dangling()\n"        // closed only by "endless" below
      "    playClip(\"s005/a\")\n"
      "    NEXT_FUNCTION = node_y\n"
      "function\n"
      "endless\n";
  const NodeGraph graph = parseNodeGraph(kMalformed);
  ASSERT_EQ(names(graph), (std::vector<std::string>{"", "dangling"}));
  EXPECT_TRUE(graph.entries[0].clips.empty());
  EXPECT_EQ(graph.entries[0].nextNodes, (std::vector<std::string>{"node_x"}));
  EXPECT_EQ(graph.entries[0].endLine, 7);
  EXPECT_EQ(graph.entries[0].scene, -1);
  // "endless" begins with "end" and closes the dangling function after all.
  EXPECT_EQ(graph.entries[1].endLine, 13);
  EXPECT_EQ(graph.entries[1].clips, (std::vector<std::string>{"s005/a"}));
  EXPECT_EQ(graph.sceneLists.size(), 6u);

  const NodeGraph unclosed = parseNodeGraph("function a()\n    playClip(\"s003/a\")\n    NEXT_FUNCTION = b\n");
  ASSERT_EQ(unclosed.entries.size(), 1u);
  EXPECT_TRUE(unclosed.entries[0].clips.empty());
  EXPECT_TRUE(unclosed.entries[0].nextNodes.empty());
  EXPECT_EQ(unclosed.entries[0].scene, -1);
  EXPECT_TRUE(unclosed.sceneLists.empty());

  // Bytes that are not text at all.
  const std::string noise("function \0(\n\xff\xfe\"\"\nend\"\n", 20);
  EXPECT_NO_THROW(parseNodeGraph(noise));
}

TEST(NodeGraphTest, LookupKeepsTheLastFoundEntryForUnknownNodes) {
  const NodeGraph graph = parseNodeGraph(kStory);
  NodeLookupCache cache;
  EXPECT_EQ(findNodeInGraph(graph, "nowhere", cache), -1);
  EXPECT_EQ(findNodeInGraph(graph, "node_a", cache), 1);
  EXPECT_EQ(cache.id, bm::hashId("node_a"));
  // A node without an entry answers with the one found before it.
  EXPECT_EQ(findNodeInGraph(graph, "node_missing", cache), 1);
  EXPECT_EQ(findNodeInGraph(graph, "node_menu", cache), 3);
  // The same name again is answered from the cache, without a search.
  const NodeGraph empty;
  EXPECT_EQ(findNodeInGraph(empty, "node_menu", cache), 3);
}

class NodeGraphFileTest : public ScriptingTest {
 protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    resetNodeGraphForTesting();
    setStoryFolderName("story");
  }
  void TearDown() override {
    resetNodeGraphForTesting();
    setStoryFolderName("");
    ScriptingTest::TearDown();
  }
};

TEST_F(NodeGraphFileTest, BuildsFromThePlainOrEncipheredGameScript) {
  EXPECT_EQ(gameScriptPath("story"), "data/story/lua/game.lua");
  ensureNodeGraph();
  EXPECT_TRUE(nodeGraph().empty());  // no script yet

  writeDataFile("data/story/lua/game.lua", encipher(kStory));
  ensureNodeGraph();
  EXPECT_EQ(names(nodeGraph()).size(), 4u);

  // Built once: a later change of the file is not picked up by ensureNodeGraph.
  writeDataFile("data/story/lua/game.lua", "function only()\nend\n");
  ensureNodeGraph();
  EXPECT_EQ(names(nodeGraph()).size(), 4u);
  buildNodeGraph();
  EXPECT_EQ(names(nodeGraph()), (std::vector<std::string>{"only"}));
}

TEST_F(NodeGraphFileTest, CurrentNodeLookupFollowsTheScriptManager) {
  writeDataFile("data/story/lua/game.lua", kStory);
  buildNodeGraph();
  EXPECT_EQ(findCurrentNodeInGraph(), -1);
  manager->setCurrentNode("node_menu");
  EXPECT_EQ(findCurrentNodeInGraph(), 3);
  manager->setCurrentNode("node_unlisted");
  EXPECT_EQ(findCurrentNodeInGraph(), 3);
}

// Every node of the sample film is described, so the walkers can reach it:
// each node file in "leaves" has an entry that plays a clip in a scene.
TEST_F(NodeGraphFileTest, SampleFilmDescribesEveryNodeOfTheStory) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  bm::setDataFolder(source);
  setScriptKey("");
  setStoryFolderName("maple_script");
  buildNodeGraph();
  const NodeGraph& graph = nodeGraph();
  ASSERT_FALSE(graph.empty());

  std::set<std::string> described;
  for (const NodeGraphEntry& entry : graph.entries) described.insert(entry.name);
  for (const char* node : {"node_intro", "node_shore", "node_lighthouse", "node_village", "node_cellar", "node_end"}) {
    EXPECT_EQ(described.count(node), 1u) << node;
  }
  const std::filesystem::path leaves = std::filesystem::path(source) / "data/maple_script/leaves";
  for (const auto& file : std::filesystem::directory_iterator(leaves)) {
    const std::string node = file.path().stem().string();
    const int32_t index = [&] {
      NodeLookupCache cache;
      return findNodeInGraph(graph, node, cache);
    }();
    ASSERT_GE(index, 0) << node;
    // The mechanics tour plays clips kept outside the scene folders.
    static const std::set<std::string> kOutsideScenes = {"node_scrub", "node_scrub_hover", "node_harbour_rope",
                                                         "node_harbour_pan", "node_fog_wipe",
                                                         "node_Passive_S20_f85332"};
    if (graph.entries[static_cast<size_t>(index)].clips.empty()) {
      EXPECT_EQ(graph.entries[static_cast<size_t>(index)].scene, -1) << node;  // node_end plays no clip
    } else if (kOutsideScenes.count(node) != 0) {
      EXPECT_EQ(graph.entries[static_cast<size_t>(index)].scene, 0) << node;
    } else {
      EXPECT_GE(graph.entries[static_cast<size_t>(index)].scene, 1) << node;
    }
  }
  // Each named next node is itself a node of the graph.
  for (const NodeGraphEntry& entry : graph.entries) {
    for (const std::string& next : entry.nextNodes) EXPECT_EQ(described.count(next), 1u) << entry.name << " -> " << next;
  }
}

}  // namespace
}  // namespace fv::test
