/*
 * Reads a node's JSON file and folds its entities into a description that may already hold
 * choices, areas and swipes. The document's constants are applied before its entities, because
 * merging a scrubbing entity consults m_forceScrubGui. Entities are then merged one by one in file
 * order, with a MergeState carrying the open polygon and the swipe count from one to the next, so
 * their order in the file affects the result. Completing the scrub curves is a separate step that
 * compares numbers of timelines and curves and does not pair them up.
 */
#include "story/node_files.h"

#include <algorithm>

#include "framework/hash_id.h"
#include "framework/json_reader.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/relative_paths.h"
#include "story/entity_desc.h"

namespace fv {
namespace {

// Interface-position timeline properties a drag target follows.
constexpr int32_t kGuiPosProperties[] = {39, 40, 41};
constexpr int32_t kDragTimelineProperty = 39;
// The timeline manager's owner slots run from -1 (the node's own timelines)
// to 14 here; the last slot is not looked at.
constexpr int32_t kFirstOwner = -1;
constexpr int32_t kLastOwner = 14;

constexpr uint64_t kMaskAreaOwner = 0x40;
// The 64-bit literal is needed here: shifting a plain int by 35 would be undefined.
constexpr uint64_t kMaskPolygonStart = 1ull << 35;
constexpr uint64_t kMaskPolygonEnd = 1ull << 36;

// The elements of "entities" in order, whatever its JSON shape.
std::vector<const nlohmann::json*> entityElements(const nlohmann::json& entities) {
  // The pointers refer into the document, which must outlive this list. An object yields its
  // member values without their keys, and a lone scalar yields itself.
  std::vector<const nlohmann::json*> elements;
  if (entities.is_null()) return elements;
  if (entities.is_array() || entities.is_object()) {
    for (const auto& element : entities) elements.push_back(&element);
  } else {
    elements.push_back(&entities);
  }
  return elements;
}

// Progress through one document; mergeNodeFile starts a new one on each call. area indexes
// node.areaChoices and is -1 while no area is selected.
struct MergeState {
  int64_t area = -1;
  bool collecting = false;
  size_t swipeCount = 0;
};

// Scrubbing, depth and panning are moved out of the entity, and a later one replaces an earlier
// one. Curves, emitters and labels accumulate.
void mergeEntity(EntityDesc& entity, NodeDesc& node, const NodeConstants& constants, bm::Vec2 videoSize,
                 bool nodeIsMenu, MergeState& state) {
  if (entity.scrubbing) {
    // Tests the scrubbing the node had before this entity, so it must run before the move below
    // replaces it.
    if (node.scrubbing && node.scrubbing->m_scrubType == vesk::kScrubSwipe && !constants.m_forceScrubGui) {
      SwipeEntry drag;
      drag.text = node.scrubTexts.empty() ? std::string() : node.scrubTexts.front().text;
      drag.fadeInDuration = 1.0f;
      drag.visible = true;
      drag.isDrag = true;
      drag.timelineOwner = entity.layer;
      drag.timelineProperty = kDragTimelineProperty;
      drag.kind = "drag";
      node.swipes.push_back(std::move(drag));
    }
    node.scrubbing = std::move(entity.scrubbing);
  }
  if (entity.scrubCurve) node.scrubCurves.push_back(*entity.scrubCurve);
  if (entity.particleEmitter) node.particleEmitters.push_back(*entity.particleEmitter);

  if (!node.areaChoices.empty()) {
    if ((entity.componentMask & kMaskAreaOwner) != 0) {
      // An owner entity selects its area by id; an id without a match leaves the selection as it
      // was.
      const auto match = std::find_if(node.areaChoices.begin(), node.areaChoices.end(),
                                      [&](const AreaChoiceDesc& area) { return area.choiceIndex == entity.id; });
      if (match != node.areaChoices.end()) state.area = match - node.areaChoices.begin();
    }
    // Pixels become fractions: (960, 270) in a 1920 by 1080 video gives (0.5, 0.25).
    const bm::Vec2 point {entity.position.x / videoSize.x, entity.position.y / videoSize.y};
    // The start entity discards the area's earlier points and adds its own. Each later entity then
    // adds a point, whatever else it describes, up to and including the one with the end bit:
    // start A, then B, then end C gives A, B, C.
    if (state.area >= 0 && (entity.componentMask & kMaskPolygonStart) != 0) {
      state.collecting = true;
      node.areaChoices[state.area].points.clear();
      node.areaChoices[state.area].points.push_back(point);
    } else if (state.collecting && state.area >= 0) {
      node.areaChoices[state.area].points.push_back(point);
    }
    if ((entity.componentMask & kMaskPolygonEnd) != 0) {
      // The selection is dropped too, so the next polygon needs an owner entity again.
      state.area = -1;
      state.collecting = false;
    }
  }

  if (entity.choice) {
    const uint32_t textId = static_cast<uint32_t>(entity.text.id);
    for (TextChoiceDesc& choice : node.textChoices) {
      // Only the first choice with this text id is placed; later duplicates keep their position.
      if (choice.textId != textId) continue;
      choice.position = {entity.position.x / videoSize.x, entity.position.y / videoSize.y, entity.position.z};
      choice.rotation = entity.rotation;
      break;
    }
  }
  if (entity.depth) node.depth = std::move(entity.depth);
  if (entity.swipe) {
    // File descriptions beyond the script's swipes have no entry to update.
    if (state.swipeCount < node.swipes.size()) {
      // Swipes pair up by order: the third swipe entity updates swipes[2]. The entry's text, kind
      // and timeline fields stay as they were.
      SwipeEntry& entry = node.swipes[state.swipeCount];
      entry.pos = entity.swipe->m_pos;
      entry.dir = entity.swipe->m_dir;
      entry.minSpeed = entity.swipe->m_minSpeed;
      entry.minDist = entity.swipe->m_minDist;
      entry.duration = entity.swipe->m_duration;
      entry.fadeInDuration = entity.swipe->m_fadeInDuration;
      entry.visible = entity.swipe->m_visible;
    }
    ++state.swipeCount;
  }
  if (entity.panning) node.panning = std::move(entity.panning);
  if (entity.text.id != 0 && entity.text.font == "label_font" && !entity.text.idstring.empty()) {
    LabelDesc label;
    label.textId = static_cast<uint32_t>(entity.text.id);
    label.variable = entity.text.variable;
    label.position = entity.position;
    label.scale = entity.scale;
    label.flags = nodeIsMenu ? 0u : 1u;
    node.labels.push_back(std::move(label));
  }
}

}  // namespace

nlohmann::json readJsonFileUnder(std::string_view folder, std::string_view relative, bool* found) {
  if (found != nullptr) *found = false;
  if (!bm::staysInsideFolder(relative)) return nullptr;
  const std::string path = std::string(folder) + "/" + std::string(relative);
  const bool exists = bm::fileExists(path, bm::kPathData);
  if (found != nullptr) *found = exists;
  if (!exists) return nullptr;
  const std::optional<std::string> bytes = bm::readFile(path, bm::kPathData);
  if (!bytes || bytes->empty()) return nullptr;
  nlohmann::json document = bm::readJson(*bytes);
  // A discarded value is the parser's mark for invalid JSON; turning it into null leaves callers
  // one failure value to test.
  if (document.is_discarded()) return nullptr;
  return document;
}

nlohmann::json readNodeDocument(std::string_view folder, std::string_view nodeName, bool* found) {
  return readJsonFileUnder(folder, std::string(nodeName) + ".json", found);
}

void mergeNodeFile(const nlohmann::json& document, NodeDesc& node, NodeConstants& constants, bm::Vec2 videoSize,
                   bool nodeIsMenu) {
  // A null document from a failed read ends here, leaving node and constants untouched.
  if (!document.is_object()) return;
  if (const auto found = document.find("constants"); found != document.end()) from_json(*found, constants);
  const auto entities = document.find("entities");
  if (entities == document.end()) return;
  MergeState state;
  for (const nlohmann::json* element : entityElements(*entities)) {
    EntityDesc entity;
    from_json(*element, entity);
    entity.finalize(videoSize);
    mergeEntity(entity, node, constants, videoSize, nodeIsMenu, state);
  }
}

void completeScrubCurves(std::vector<ScrubCurveDesc>& curves, std::vector<InheritedGui> inherited,
                         const TimelineQuery& hasTimeline) {
  int64_t needed = 0;
  for (int32_t owner = kFirstOwner; owner <= kLastOwner; ++owner) {
    for (const int32_t property : kGuiPosProperties) {
      if (!hasTimeline(property, owner)) continue;
      const bool isInherited = std::any_of(inherited.begin(), inherited.end(), [&](const InheritedGui& gui) {
        return gui.timelineProperty == property && gui.owner == owner;
      });
      if (!isInherited) ++needed;
    }
  }
  // With three timelines, one of them inherited, and one curve present, 3 - 1 - 1 appends one
  // curve. The count is signed, so surplus curves make it negative and the loop does not run.
  needed -= static_cast<int64_t>(curves.size());
  for (int64_t i = 0; i < needed; ++i) curves.emplace_back();
}

}  // namespace fv
