#pragma once
// Which node's clip the screen shows: the play tells one place of the story
// from another by the picture, as a viewer does, against the looks of every
// node's clip decoded from the film's own files before the play.
#include <filesystem>
#include <map>
#include <string>

#include "support/screen_picture.h"
#include "support/viewer_clip_looks.h"
#include "support/viewer_film_layout.h"

namespace fw::viewer {

// How much nearer (mean per channel, 0-255) the picture must be to a node's clip than to the
// previous node's to count as that node: overlays and mechanics move a picture off its clip.
constexpr double kClipMargin = 6.0;

class NodeLooks {
 public:
  // Decodes the look of every node's clip, all at once, before the play: one
  // decoded while a node's timer runs would spend the viewer's time.
  NodeLooks(std::filesystem::path dataFolder, const std::map<std::string, ScriptNode>& nodes, int width, int height);

  const ClipLook& clipLookOf(const std::string& node);
  bool sameClip(const std::string& node, const std::string& other) const;
  // The picture shows the node's clip rather than the other node's: nearer it by a margin.
  bool showsNode(const bm::test::ScreenPicture& picture, const std::string& node, const std::string& other);
  // The node whose clip the picture is nearest to, of all the film's nodes.
  std::string nearestNode(const bm::test::ScreenPicture& picture);
  std::string describeNearness(const bm::test::ScreenPicture& picture, const std::string& node,
                               const std::string& other);

 private:
  // A clip seen through the panning camera is judged by the part its opening view shows.
  std::string cropOf(const ScriptNode& script) const;
  std::string clipOf(const std::string& node) const;

  std::filesystem::path m_data;
  const std::map<std::string, ScriptNode>& m_nodes;
  int m_width;
  int m_height;
  std::map<std::string, ClipLook> m_clipLooks;  // by the script's clip name and crop
};

}  // namespace fw::viewer
