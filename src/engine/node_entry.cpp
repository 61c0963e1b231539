// Node entry: a story node's description becomes the scene on screen.
// Reuse over rebuild: clips still on their layers keep their resources
// through the keep-alive stamps, a layer's camera and a panning mechanic
// outlive their entities through holders.
#include "engine/node_entry.h"

#include <algorithm>

#include "engine/clip_layers.h"
#include "engine/draw_buffers.h"
#include "engine/engine_events.h"
#include "engine/frame_weave.h"
#include "engine/menu_lifecycle.h"
#include "engine/zoom_component.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/wiping_mechanic.h"
#include "media/sound_manager.h"
#include "platform/timer.h"
#include "scripting/lua_manager.h"
#include "services/analytics_manager.h"
#include "story/area_choices.h"
#include "story/node_files.h"

namespace fv {
namespace {

const bm::EventId kActivateNode = bm::hashId("activateNode");

constexpr float kEntryRebuildStep = 1.0f / 60.0f;

void stamp(bm::GenericResource* resource, uint64_t frame) {
  if (resource != nullptr) resource->lastUse = frame;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The scene name: the base name up to its first "." (the whole base name
// when it has none).
std::string sceneNameOf(const std::string& path) {
  const std::string base = baseName(path);
  return base.substr(0, base.find('.'));
}

}  // namespace

std::optional<CmpPackedClip> findPackedClip(const nlohmann::json& registry, const std::string& clipName) {
  const std::optional<bm::PackedVideoFrames> packed = bm::findPackedVideoFrames(registry, clipName);
  if (!packed) return std::nullopt;
  return CmpPackedClip {packed->startFrame, packed->endFrame};
}

std::string& lastSoundState() {
  static std::string state;
  return state;
}

SoundStateStep nextSoundState(std::string& last, const std::string& audioEvent) {
  SoundStateStep step;
  if (last == "MainMenu" && audioEvent != "OptionsMenu" && audioEvent != "PauseMenu") {
    step.posted = {"LoadingMenu", "ResumeFromLoading"};
    step.startGlobalLoops = true;
    // The node's own sound is the film's too: a new game's first node and
    // every continued one would otherwise never sound it.
    step.postedWhenReady = audioEvent;
    last = "ResumeFromLoading";
  } else if (!audioEvent.empty()) {
    step.posted = {audioEvent};
    last = audioEvent;
  }
  return step;
}

float foregroundScrubStart(const PanningMechanicDesc& panning) {
  const float range = panning.m_extents.m_yawMax - panning.m_extents.m_yawMin;
  const float t = range != 0.0f ? (panning.m_startYaw - panning.m_extents.m_yawMin) / range : 0.0f;
  return (1.0f - t) * panning.m_fgScrubRange.x + t * panning.m_fgScrubRange.y;
}

void FrameWeave::hideClips() { fv::hideClips(m_storyWorld); }

void FrameWeave::deactivateNode() {
  m_flags &= ~uint64_t {kEngineNodeRunning};
  m_nodeSwitchFrame = bm::getFrameNumber();
  m_nodeSwitchMs = bm::getElapsedMs();
}

void FrameWeave::makeClipEntity(const ClipDesc& desc, uint64_t entity) {
  World& world = m_storyWorld;
  const bool still = (desc.flags & kClipStillImage) != 0;
  world.masks[entity] = kCmpTransform | kCmpZoom | kCmpLayer | (still ? kCmpFullscreenTexture : kCmpClip);
  if (!still) world.states[entity] |= kEntityClipStartPending;
  world.positions[entity] = {m_videoSize.x / 2.0f, m_videoSize.y / 2.0f, 0.0f};
  world.rotations[entity] = {};
  world.scales[entity] = {m_videoSize.x / 2.0f, m_videoSize.y / 2.0f, 1.0f};
  world.layers[entity] = static_cast<uint32_t>(desc.layer);
  world.drawIds[entity] = still ? bm::hashId("video_mvp") : clipDrawId(desc.flags);
  world.drawBuffers[entity] = createDrawConstantBuffer(bm::gfx::getGraphicsContext());
  world.drawCallData[entity].values.fill(0.0f);
  // White tint: the colour multiplier (floats 20-23); floats 0-15 are the
  // world matrix the transforms overwrite every frame.
  std::fill_n(world.drawCallData[entity].values.begin() + 20, 4, 1.0f);
  world.renderables[entity] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));

  bm::ResourceManager* resources = bm::ResourceManager::instance();
  if (resources != nullptr && !still) {
    if (const std::optional<CmpPackedClip> packed = findPackedClip(resources->registry(), desc.name)) {
      world.masks[entity] |= kCmpPackedVideo;
      world.packedClips[entity] = *packed;
    }
  }
  if (resources != nullptr) {
    if (still) {
      world.textures[entity] = resources->loadTexture(desc.name);
    } else {
      // A packed clip's player opens the packed file on the clip's own
      // frames; the cache maps them, as it did for the script's preload.
      world.clips[entity] = resources->loadClip(desc);
    }
  }
  world.zooms[entity] = makeOwned<ZoomComponent>(cameraSettingsOf(desc));

  if (still) return;
  int32_t scene = m_sceneNumber;
  if (auto* scripts = bm::instanceOf<LuaManager>()) scene = scripts->getSceneNumber();
  m_nodeSceneSet.insert(scene);
  if (scene != m_sceneNumber) m_flags |= kEngineClipMade;
  m_sceneNumber = scene;
}

void FrameWeave::makeClipEntities(const std::vector<ClipDesc>& clips) {
  m_flags &= ~uint64_t {kEngineNodeReady};
  m_nodeSceneSet.clear();
  for (const ClipDesc& clip : clips) makeClipEntity(clip, m_storyWorld.createEntity());
  sortEntitiesByLayer(m_storyWorld);
}

void FrameWeave::enterNode(NodeDesc& node) {
  // The first story node takes what the start left (start_work.h, rule 4).
  if (!isCurrentNodeMenuNode() && !isMenuNode(bm::hashId(node.nodeName))) warmUpForFirstStoryNode();
  World& world = m_storyWorld;
  const uint64_t frame = bm::getFrameNumber();

  // The previous node's own menus go; their indexes return to the free
  // list once each. The copies borrow the cached menus' objects, but the
  // buffers a copy built for itself (label text geometry, draw constants)
  // are its own and go with it.
  if (!m_shownMenus.empty() && m_firstActiveEntity == 0) {
    world.recomputeHighWater();
    for (uint64_t index = m_menuRangeStart; index < m_menuRangeEnd && index < world.capacity(); ++index) {
      world.destroyEntity(index);
    }
    world.rebuildFreeList();
    m_flags &= ~uint64_t {kEngineStoryHeldUnderMenus};
    m_shownMenus.clear();
    m_shownMenuStarts.clear();
    m_menuRangeStart = m_menuRangeEnd = 0;
    world.recomputeHighWater();
  }

  // The overlays of the wait for this node go; the loading menu closes its
  // menus and lets the clips play again, as its own hiding does.
  if ((m_flags & kEngineMenuOverlay) != 0) setMenuOverlay(false);
  if ((m_flags & kEngineLoadingMenuShown) != 0) showLoadingMenu(false);

  bm::postEvent(kActivateNode, {node.nodeName.c_str()});
  world.nodeConstants = NodeConstants {};
  const bool swipeScrubbing = node.scrubbing && node.scrubbing->m_scrubType == vesk::kScrubSwipe;

  // A malformed node file counts as absent, so the entry completes.
  const nlohmann::json document = readNodeDocument(m_leavesFolder.empty() ? kNodeDataFolder : m_leavesFolder,
                                                   node.nodeName);
  mergeNodeFile(document, node, world.nodeConstants, m_videoSize, isMenuNode(bm::hashId(node.nodeName)));

  if (swipeScrubbing && !world.nodeConstants.m_forceScrubGui) {
    node.scrubCurves.clear();
  } else {
    const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
    completeScrubCurves(node.scrubCurves, node.inheritedGui, [timelines](int32_t property, int32_t owner) {
      return timelines != nullptr && timelines->hasTimeline(property, owner);
    });
  }

  for (const ClipDesc& clip : node.clips) clearVideoLayer(world, clip.layer);

  for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) {
    const uint64_t mask = world.masks[index];
    bool off = false;
    if ((mask & kCmpText) != 0 && (mask & kCmpChoice) == 0) {
      off = true;
      for (uint64_t child : World::getChildren(world, index)) world.states[child] &= ~uint64_t {kEntityActive};
    }
    if (!node.scrubbing && (mask & (kCmpClip | kCmpScrubbing | kCmpGuiOverlay)) == kCmpScrubbing) off = true;
    if ((mask & kCmpHistoryEmitter) != 0) off = true;
    // A swipe's root holds its gesture record: left active after its
    // indicator goes, it would go on firing its swipe in the nodes that follow.
    if ((mask & kCmpSwipeParent) != 0) off = true;
    if (!node.depth && (mask & kCmpDepthOfField) != 0) off = true;
    if (off) world.states[index] &= ~uint64_t {kEntityActive};
  }

  // Keep-alive stamps before the sweep: what the entities that stay still
  // use, the wipes' brushes and masks and the depth sources among it.
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if ((world.states[index] & kEntityActive) == 0) continue;
    stamp(world.textures[index].get(), frame);
    stamp(world.clips[index].get(), frame);
    if ((world.masks[index] & kCmpWiping) != 0 && world.wipings[index]) world.wipings[index]->touchResources();
    if ((world.masks[index] & kCmpDepthOfField) != 0 && world.depths[index]) world.depths[index]->touchResources();
  }

  node.inheritedGui.clear();

  // Hold the cameras (and panning mechanics) of entities about to go.
  std::vector<uint64_t> zoomHolders;
  std::vector<uint64_t> panningHolders;
  const uint64_t top = world.highWater();
  for (uint64_t index = 0; index < top; ++index) {
    if ((world.states[index] & kEntityAllocated) == 0 || (world.states[index] & kEntityActive) != 0) continue;
    if (node.panning && (world.masks[index] & kCmpPanning) != 0 && world.pannings[index]) {
      const uint64_t holder = world.createEntity();
      world.masks[holder] = kCmpPanning | kCmpLayer;
      world.layers[holder] = world.layers[index];
      world.pannings[holder] = std::move(world.pannings[index]);
      world.masks[index] &= ~uint64_t {kCmpPanning};
      panningHolders.push_back(holder);
    }
    if ((world.masks[index] & kCmpZoom) != 0 && world.zooms[index] && world.zooms[index]->holdsAcrossNodes() &&
        world.borrowed[index] == 0) {
      const uint64_t holder = world.createEntity();
      world.masks[holder] = kCmpZoom | kCmpLayer;
      world.layers[holder] = world.layers[index];
      world.zooms[holder] = std::move(world.zooms[index]);
      world.masks[index] &= ~uint64_t {kCmpZoom};
      zoomHolders.push_back(holder);
    }
  }

  destroyInactiveEntities(world, m_firstActiveEntity);
  if (bm::ResourceManager* resources = bm::ResourceManager::instance()) resources->releaseUnusedSince(m_nodeSwitchFrame);

  if (node.panning && (node.panning->m_flags & kPanningForegroundScrub) != 0) {
    const float start = foregroundScrubStart(*node.panning);
    for (ClipDesc& clip : node.clips) {
      if (clip.layer != 0) clip.scrubStartFrame = start;
    }
  }

  makeClipEntities(node.clips);
  // The clips this node plays get retries of their own, however the story
  // came here: the clips an earlier node gave up on no longer speak for them.
  m_readiness.failedClipsGivenUp = false;
  m_flags &= ~uint64_t {kEngineClipMade};
  m_saveGame.saveProgress(m_sceneNumber);

  // A layer's camera keeps its zoom, pan and smoothing across nodes and
  // takes the new clip's parallax and shake settings.
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if (std::find(zoomHolders.begin(), zoomHolders.end(), index) != zoomHolders.end()) continue;
    if ((world.masks[index] & kCmpZoom) == 0 || !world.zooms[index] || !world.zooms[index]->holdsAcrossNodes()) continue;
    for (uint64_t holder : zoomHolders) {
      if (!world.zooms[holder] || world.layers[holder] != world.layers[index]) continue;
      world.zooms[holder]->settings = world.zooms[index]->settings;
      world.zooms[index] = std::move(world.zooms[holder]);
      world.masks[holder] &= ~uint64_t {kCmpZoom};
      break;
    }
  }

  // The builders, in their fixed order.
  if (node.promptKind) makePromptIcon(node);
  if (node.wiping) attachWiping(node);
  if (node.scrubbing) attachScrubbing(node);
  if (node.panning) attachPanning(node);
  if (node.depth) attachDepthOfField(node);
  if (node.seek) attachSeek(node);
  placeScrubCursor(node.scrubOnHover);
  m_flags &= ~uint64_t {kEnginePromptShown};
  buildDragTargets(node);
  buildChoiceEntities(node.textChoices);
  buildChoiceSmoke(node);
  buildSwipeEntities(node);
  buildTimeoutBar(node.timeout);
  buildLabelEntities(node.labels);
  for (const AreaChoiceDesc& area : node.areaChoices) {
    buildAreaChoice(world, area, m_videoSize, bm::gfx::getGraphicsContext());
  }

  // Holders nobody adopted die with what they still hold.
  for (uint64_t holder : zoomHolders) world.destroyEntity(holder);
  for (uint64_t holder : panningHolders) world.destroyEntity(holder);

  // The node's own menus, copied after the story's entities.
  if (!node.menuFiles.empty()) {
    loadMissingMenus(node.menuFiles);
    world.recomputeHighWater();
    bool first = true;
    for (uint32_t file : node.menuFiles) {
      const auto cached = m_menuCache.find(file);
      if (cached == m_menuCache.end() || !cached->second) continue;
      World& menu = *cached->second;
      bool bringsPictures = false;
      for (uint64_t index = 0; index < menu.highWater(); ++index) {
        if ((menu.masks[index] & (kCmpClip | kCmpFullscreenTexture)) != 0) bringsPictures = true;
      }
      if (bringsPictures) {
        fv::hideClips(world);
        destroyInactiveEntities(world, 0);
        world.recomputeHighWater();
      }
      const uint64_t start = world.highWater();
      const uint64_t count = menu.highWater();
      world.reserve(start + count);
      for (uint64_t index = 1; index < count; ++index) {
        const uint64_t target = start + index - 1;
        world.copyEntityFrom(menu, index, target);
        uint64_t& parent = world.parents[target];
        if (parent >= 1 && parent < count) parent += start - 1;
      }
      NodeConstants copy = menu.nodeConstants;
      NodeConstants::moveAssign(world.nodeConstants, copy);
      m_shownMenus.push_back(&menu);
      m_shownMenuStarts.push_back(start);
      if (first) m_menuRangeStart = start;
      first = false;
      world.recomputeHighWater();
    }
    // The copies are in use: none of their indexes may be handed out.
    world.rebuildFreeList();
    m_menuRangeEnd = world.highWater();
    m_flags |= kEngineStoryHeldUnderMenus;
  } else {
    m_flags &= ~uint64_t {kEngineStoryHeldUnderMenus};
    if (bm::AnalyticsManager* analytics = bm::analyticsManager()) analytics->setScreen("game");
    m_shownMenus.clear();
    m_shownMenuStarts.clear();
  }

  // The scene file stays inside the node data folder.
  if (!node.sceneFile.empty()) {
    const nlohmann::json scene = readJsonFileUnder(m_leavesFolder.empty() ? kNodeDataFolder : m_leavesFolder,
                                                   node.sceneFile);
    if (!scene.is_null()) loadSceneIntoWorld(scene, sceneNameOf(node.sceneFile));
  }

  // Menus shown with a node start from their first frame.
  if (!m_shownMenus.empty()) {
    for (uint64_t index = m_firstActiveEntity; index < world.highWater(); ++index) restartChoiceFade(world, index);
  }

  buildViewList(world);
  updateTransforms();
  updateTexts(kEntryRebuildStep);

  m_flags |= kEngineNodeRunning;
  m_routeClock = 0.0f;
  m_latestSubtitleStart = -1;
  const nlohmann::json data = {{"node", node.nodeName}};
  bm::postEvent(kAnalyticsEvent, {"fv-activate-node", "enter-node", &data});

  const SoundStateStep sound = nextSoundState(lastSoundState(), world.nodeConstants.m_audioEvent);
  for (const std::string& name : sound.posted) bm::postEvent(kWwiseEvent, {name.c_str()});
  if (sound.startGlobalLoops) {
    if (auto* manager = bm::instanceOf<WwiseSoundManager>()) manager->startGlobalLoops();
  }
  m_nodeSoundWhenReady = sound.postedWhenReady;

  // A node that ends the story marks its closing screen for the coda system.
  if ((m_flags & kEngineCodaChecks) != 0 && findCoda(bm::hashId(node.nodeName))) m_flags |= kEngineCodaToShow;

  m_flags &= ~uint64_t {kEngineCreditsShown};
}

}  // namespace fv
