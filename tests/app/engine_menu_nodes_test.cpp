/*
 * Runs a table of node names, hashed as the engine takes them, through FrameWeave's menu check and
 * compares each answer with the expected one.
 */
#include <gtest/gtest.h>

#include "engine/frame_weave.h"
#include "framework/hash_id.h"

namespace fv {
namespace {

TEST(EngineMenuNodesTest, TheNineMenuNodesAreMenusAndStoryNodesAreNot) {
  struct Case {
    const char* node;
    bool menu;
  };
  // "node_lang_text_2" differs from two menu nodes only in its last digit, so matching by prefix
  // would fail here.
  const Case cases[] = {
      {"notStarted", true},          {"node_88f390", true},        {"node_88f390_749827", true},
      {"node_88f390_014335", true},  {"node_88f390_b5f42b", true}, {"node_88f390_b5f42b_ae2947", true},
      {"node_lang_audio_0", true},   {"node_lang_text_0", true},   {"node_lang_text_1", true},
      {"node_intro", false},         {"node_a24c3e", false},       {"node_lang_text_2", false},
      {"", false},
  };
  FrameWeave engine;
  for (const Case& testCase : cases) {
    // A mismatch doesn't end the loop; the streamed name tells which row failed.
    EXPECT_EQ(engine.isMenuNode(bm::hashId(testCase.node)), testCase.menu) << testCase.node;
  }
}

}  // namespace
}  // namespace fv
