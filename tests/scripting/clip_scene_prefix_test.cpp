/*
 * Checks by a table of paths that the prefix is the file name without folders and extension, up to
 * its first underscore. Both kinds of slash end a folder, and a leading dot starts no extension.
 */
#include "framework/clip_scene_prefix.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(ClipScenePrefixTest, CutsTheBaseNameBeforeItsFirstUnderscore) {
  struct Case {
    const char* path;
    const char* prefix;
  };
  const Case cases[] = {
      {"s021_0355_a.mp4", "s021"},
      {"data/videos/s021/s021_0355_a.mp4", "s021"},
      {"data\\videos\\s003_0010.mp4", "s003"},
      {"intro.mp4", "intro"},
      {"intro", "intro"},
      {"dir/x.y_z", "x"},
      {"dir/.hidden_clip", ".hidden"},
      {"_lead.mp4", ""},
      {"folder_name/clip.mp4", "clip"},
      {"", ""},
  };
  for (const Case& testCase : cases) EXPECT_EQ(clipScenePrefix(testCase.path), testCase.prefix) << testCase.path;
}

}  // namespace
}  // namespace bm
