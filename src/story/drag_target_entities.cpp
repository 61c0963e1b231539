// Drag targets (a drag entity per interface timeline of the node, with a
// child that draws the path to drag along), the node's scrub texts, the
// smoke behind choices that ask for it, and the hiding of interface
// overlays, drag targets and depth-of-field entities.
#include <string>
#include <utility>
#include <vector>

#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "mechanics/particle_emitter.h"
#include "mechanics/scrub_curve.h"
#include "mechanics/timeline_manager.h"

namespace fv {
namespace {

// The interface timelines "GuiPos", "GuiPos2" and "GuiPos3".
constexpr int32_t kFirstGuiProperty = 39;
constexpr int32_t kLastGuiProperty = 41;
constexpr uint64_t kScrubTextState = 0x2200;
// A choice whose characters reveal through smoke.
constexpr uint64_t kChoiceSmokeFlag = 0x400;
// What hideGui leaves alone: every choice entity.
constexpr uint64_t kChoiceEntityMask =
    kCmpChoice | kCmpChoiceLayer | kCmpHoverScaled | kCmpSwipeParent | kCmpChoiceOwner | kCmpChoiceChar | kCmpChoiceString;

// Clears the one state bit; masks, parents and records stay, so the entity is hidden without being
// freed.
void deactivate(World& world, uint64_t index) { world.states[index] &= ~uint64_t {kEntityActive}; }

}  // namespace

// Pairs the interface timelines that are not inherited with the node's scrub curves, in the order
// found, and gives each pair a drag entity with a curve child. The scrub texts are then hung under
// the last drag entity.
void FrameWeave::buildDragTargets(NodeDesc& node) {
  if (node.scrubCurves.empty()) return;
  World& world = m_storyWorld;
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();

  std::vector<std::pair<int32_t, int32_t>> pairs;  // (owner, property)
  // Owners run from -1 to the slot count minus 2: three slots give -1, 0 and 1. The order, owner
  // first and then property, decides which curve description a pair gets, since both lists are
  // walked with the same index.
  for (int32_t owner = -1; owner < TimelineManager::getOwnerSlotCount() - 1; ++owner) {
    for (int32_t property = kFirstGuiProperty; property <= kLastGuiProperty; ++property) {
      if (timelines == nullptr || !timelines->hasTimeline(property, owner)) continue;
      bool inherited = false;
      for (const InheritedGui& gui : node.inheritedGui) {
        if (gui.timelineProperty == property && gui.owner == owner) inherited = true;
      }
      if (!inherited) pairs.emplace_back(owner, property);
    }
  }

  uint64_t lastDrag = 0;
  // Pairs beyond the node's curve descriptions have no curve to draw.
  for (size_t c = 0; c < pairs.size() && c < node.scrubCurves.size(); ++c) {
    const auto [owner, property] = pairs[c];
    const uint64_t drag = world.createEntity();
    world.masks[drag] |= kCmpDrag;
    world.ids[drag] = property;
    world.worldMatrices[drag] = {};
    const uint64_t curve = world.createEntity();
    world.masks[curve] |= kCmpLayer | kCmpScrubCurve;
    world.parents[curve] = drag;
    world.scrubCurves[curve] = Owned<ScrubCurve>(ScrubCurve::create(node.scrubCurves[c]), &ScrubCurve::destroy);
    world.ids[curve] = property;
    // Owner -1 becomes 0xFFFFFFFF in the cast.
    world.layers[curve] = static_cast<uint32_t>(owner);
    world.times[curve] = 0.0f;
    lastDrag = drag;
  }
  m_flags |= kEngineHistoryOverlayDirty;

  if (node.scrubTexts.empty()) return;
  auto* texts = bm::instanceOf<bm::LocalizationManagerImplementation>();
  // One slot per text, so text k sits at first + k. An empty text leaves its slot without a
  // component: with first at 100 and text 1 empty, entities 100 and 102 are filled.
  const uint64_t first = world.allocateEntityBlock(node.scrubTexts.size());
  for (size_t k = 0; k < node.scrubTexts.size(); ++k) {
    if (node.scrubTexts[k].text.empty()) continue;
    const uint64_t index = first + k;
    const std::string key = texts != nullptr ? texts->makeUniqueKey("drag", static_cast<int>(k)) : std::string();
    world.masks[index] |= kCmpText;
    // Stays 0 when no drag entity was made, which hideGui reads as no parent.
    world.parents[index] = lastDrag;
    world.states[index] |= kScrubTextState;
    world.textIds[index] = bm::hashId(key);
    auto text = EditableText::create();
    // What is shown comes from the localisation by this id; the description's own text merely
    // decides above whether the slot is used.
    if (texts != nullptr) text->text = texts->getText(world.textIds[index]);
    world.texts[index] = std::move(text);
  }
}

// Makes one smoke emitter for the whole node, however many choices ask for it.
void FrameWeave::buildChoiceSmoke(const NodeDesc& node) {
  bool wanted = false;
  for (const TextChoiceDesc& choice : node.textChoices) {
    if ((choice.choice.m_flags & kChoiceSmokeFlag) != 0) wanted = true;
  }
  if (!wanted) return;

  ParticleEmitterDescEx desc;
  for (const vesk::ParticleEmitterDesc& tuned : node.particleEmitters) {
    if (tuned.m_type == vesk::kParticleSmoke) {
      // Copies the tuned base part alone, so the fields that the extended description adds keep
      // their defaults. The first smoke entry wins.
      static_cast<vesk::ParticleEmitterDesc&>(desc) = tuned;
      break;
    }
  }
  // Set here as well for a node that tunes no smoke.
  desc.m_type = vesk::kParticleSmoke;
  desc.geometryNameId = bm::hashId("particle_triangle");

  World& world = m_storyWorld;
  const uint64_t index = world.createEntity();
  world.masks[index] |= kCmpHistoryEmitter;
  world.particleEmitters[index] =
      Owned<ParticleEmitter>(ParticleEmitter::create(desc, &m_particleWorld, index), &ParticleEmitter::destroy);
  m_flags |= kEngineSmokeClear;
}

void FrameWeave::hideGui() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kChoiceEntityMask) != 0) continue;
    const uint64_t parent = world.parents[index];
    // Children of a choice owner stay too, even without a choice component of their own. Parent 0
    // counts as none, and the range test keeps the mask lookup inside the columns.
    if (parent != 0 && parent < world.capacity() && (world.masks[parent] & kCmpChoiceOwner) != 0) continue;

    if ((mask & kCmpGuiOverlay) != 0 && (mask & kCmpHistoryBlend) == 0) {
      deactivate(world, index);
      if ((mask & kCmpInstanced) != 0) {
        // Goes up from the overlay's own slot, so a child in a lower slot is not looked at. Each
        // child found takes its descendants with it.
        for (uint64_t child = index; child < end; ++child) {
          if (!world.isAllocated(child) || world.parents[child] != index || child == index) continue;
          std::vector<uint64_t> descendants;
          World::collectDescendants(world, child, descendants);
          deactivate(world, child);
          for (uint64_t descendant : descendants) deactivate(world, descendant);
        }
      }
    }
    // Direct children are enough for what buildDragTargets makes: the curve and the scrub texts
    // hang straight under a drag entity.
    if ((mask & kCmpDrag) != 0) {
      deactivate(world, index);
      for (uint64_t child : World::getChildren(world, index)) deactivate(world, child);
    }
  }
}

void FrameWeave::hideDepthOfField() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpDepthOfField) != 0) deactivate(world, index);
  }
}

}  // namespace fv
