/*
 * Tells which node's clip a screen picture shows by its distance to decoded clip looks. The
 * constructor fills a cache keyed by clip name and crop, and the comparisons read it through
 * clipLookOf, which decodes on the spot whatever is still absent. The node map is held by
 * reference, so it must outlive this object.
 */
#include "support/viewer_node_looks.h"

#include <future>
#include <utility>

namespace fw::viewer {

NodeLooks::NodeLooks(std::filesystem::path dataFolder, const std::map<std::string, ScriptNode>& nodes, int width,
                     int height)
    : m_data(std::move(dataFolder)), m_nodes(nodes), m_width(width), m_height(height) {
  std::map<std::string, std::future<ClipLook>> decoding;
  for (const auto& [name, script] : m_nodes) {
    if (script.clip.empty()) continue;
    const std::string crop = cropOf(script);
    const std::string key = script.clip + "#" + crop;
    // Nodes sharing a clip and crop share one decoding.
    if (decoding.count(key) != 0 || m_clipLooks.count(key) != 0) continue;
    decoding.emplace(key, std::async(std::launch::async, [file = clipFile(m_data, script.clip), crop] {
      return decodeClipLook(file, crop);
    }));
  }
  // The threads only return their looks; the cache is filled here alone, so it needs no lock.
  // get() waits for each and passes on an exception thrown while decoding.
  for (auto& [key, look] : decoding) m_clipLooks.emplace(key, look.get());
}

std::string NodeLooks::cropOf(const ScriptNode& script) const {
  // The cast keeps the fraction: 1920 by 1080 gives 1.78, where whole numbers would give 1.
  return script.panorama ? panoramaCrop(*script.panorama, static_cast<double>(m_width) / m_height) : "";
}

std::string NodeLooks::clipOf(const std::string& node) const {
  const auto found = m_nodes.find(node);
  return found == m_nodes.end() ? std::string() : found->second.clip;
}

const ClipLook& NodeLooks::clipLookOf(const std::string& node) {
  const auto script = m_nodes.find(node);
  const ScriptNode none;
  const ScriptNode& found = script == m_nodes.end() ? none : script->second;
  const std::string crop = cropOf(found);
  const std::string key = found.clip + "#" + crop;
  auto look = m_clipLooks.find(key);
  if (look == m_clipLooks.end())
    look = m_clipLooks.emplace(key, decodeClipLook(clipFile(m_data, found.clip), crop)).first;
  // The reference stays valid as later looks are added, since a std::map does not move its
  // elements.
  return look->second;
}

bool NodeLooks::sameClip(const std::string& node, const std::string& other) const {
  // Two clip names the registry sends to one file show the same picture.
  return clipFile(m_data, clipOf(node)) == clipFile(m_data, clipOf(other));
}

bool NodeLooks::showsNode(const bm::test::ScreenPicture& picture, const std::string& node, const std::string& other) {
  const Look look = lookOf(picture);
  // At 10 from the node's clip, the other's must be more than 16 away. Two nodes with one look are
  // equally far, so neither is ever told from the other here.
  return distanceToClip(look, clipLookOf(node)) + kClipMargin < distanceToClip(look, clipLookOf(other));
}

std::string NodeLooks::nearestNode(const bm::test::ScreenPicture& picture) {
  const Look look = lookOf(picture);
  std::string nearest;
  double nearestDistance = 0.0;
  for (const auto& [name, script] : m_nodes) {
    if (script.clip.empty()) continue;
    const double distance = distanceToClip(look, clipLookOf(name));
    // On a tie the first name in the map's order stays; with no clips at all the result is empty.
    if (nearest.empty() || distance < nearestDistance) {
      nearest = name;
      nearestDistance = distance;
    }
  }
  return nearest;
}

std::string NodeLooks::describeNearness(const bm::test::ScreenPicture& picture, const std::string& node,
                                        const std::string& other) {
  const Look look = lookOf(picture);
  return "the picture is " + std::to_string(distanceToClip(look, clipLookOf(node))) + " from " + node +
         "'s clip and " + std::to_string(distanceToClip(look, clipLookOf(other))) + " from " + other + "'s";
}

}  // namespace fw::viewer
