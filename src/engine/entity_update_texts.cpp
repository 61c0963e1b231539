// The text system (run last but one each update): resolves each text entity's
// text, rebuilds geometry when it changed, binds textures, advances animated
// textures and pulses, applies alignments, performs the pointer hover of
// choices and area polygons and uploads every entity's draw constants.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "gfx/graphics_context.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "story/geometry_helpers.h"

namespace fv {
namespace {

constexpr uint64_t kChoiceOwnLanguage = 0x40000;
constexpr int32_t kChoiceChosen = 2;
constexpr const char* kTextPlaceholder = "<text>";
constexpr float kDefaultWrapFactor = 0.9f;
// While the loading menu is up animated textures step by a fixed 0.1 s.
constexpr float kLoadingMenuStep = 0.1f;
// A wipe prompt without its prompt rests on frame 0 for three frame periods.
constexpr uint32_t kWipePromptRestFrames = 2;
constexpr float kHoverStartRadius = 20.0f;  // pixels
constexpr float kHoverFilter = 0.8f;
constexpr uint64_t kDrawConstantBytes = 128;

bm::LocalizationManager* localization() { return bm::instanceOf<bm::LocalizationManagerImplementation>(); }

// A setting shows its value's localised string; "on" and "off" have capitalised keys.
std::string settingTextKey(std::string value) {
  if (value == "on" || value == "off") value += "-capitalised";
  return value;
}

float distanceToRect(bm::Vec2 point, const CmpAABB& rect) {
  const float dx = std::max({rect.min.x - point.x, 0.0f, point.x - rect.max.x});
  const float dy = std::max({rect.min.y - point.y, 0.0f, point.y - rect.max.y});
  return std::sqrt(dx * dx + dy * dy);
}

// The mouse, with no button held, is the pointer that hovers.
constexpr int32_t kHoverPointer = 1;

// The hovering mouse takes the focus whenever no other pointer holds it and
// leads it from then on; a mouse that leaves the window gives it back.
void feedDepthHover(DepthMechanic& depth, TouchEvent hover, bool absent) {
  const bool held = depth.capturedPointer == kHoverPointer;
  if (absent) {
    if (!held) return;
    hover.type = kTouchUp;
  } else {
    hover.type = held ? kTouchMove : kTouchDown;
  }
  depth.handleTouch(hover);
}

// On a scrub-on-hover node the mouse drags the scrub without a button: its
// moves carry the touch that entry placed on the handle (a move from a new
// pointer becomes a down once no finger is held), and a mouse that leaves
// the window lets go.
void feedScrubHover(ScrubbingMechanic& scrubbing, TouchEvent hover, bool absent, int32_t layer) {
  if (absent) {
    const bool held = scrubbing.fingers[0].pointerId == kHoverPointer || scrubbing.fingers[1].pointerId == kHoverPointer;
    if (!held) return;
    hover.type = kTouchUp;
  }
  scrubbing.handleTouch(hover, layer);
}

}  // namespace

void FrameWeave::updateEntityTextStep() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  bm::LocalizationManager* texts = localization();
  const bm::AppConfig* config = bm::instanceOf<bm::AppConfig>();
  bm::ResourceManager* cache = bm::ResourceManager::instance();
  const bm::LanguageId language = texts != nullptr ? texts->getTextLanguage() : bm::kDefaultLanguage;

  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpText) == 0) continue;
    const vesk::Choice* choice = World::getChoice(world, index);
    std::string text;
    const std::string_view key = world.textKeys[index].view();
    if (!key.empty() && config != nullptr) {
      const nlohmann::json& document = config->document();
      const std::string keyText(key);
      if (document.is_object() && document.contains("settings") && document["settings"].is_object() &&
          document["settings"].contains(keyText)) {
        world.textIds[index] = bm::hashId(settingTextKey(config->getSettingString("settings/" + keyText, "")));
      } else if (document.is_object() && document.contains("variables") && document["variables"].is_object() &&
                 document["variables"].contains(keyText)) {
        const nlohmann::json& value = document["variables"][keyText];
        text = value.is_string() ? value.get<std::string>() : std::string();
        world.textIds[index] = 0;
      }
    }
    const uint32_t textId = world.textIds[index];
    if (textId != 0 && texts != nullptr) {
      text = (choice != nullptr && (choice->m_flags & kChoiceOwnLanguage) != 0)
                 ? texts->getText(textId, texts->languageFromSettingKey(textId))
                 : texts->getText(textId);
    }
    EditableText* editable = world.texts[index].get();
    if (text.empty() && textId == 0 && editable != nullptr) text = editable->text;
    if (text.empty()) text = kTextPlaceholder;

    const uint64_t parent = world.parents[index] < world.capacity() ? world.parents[index] : 0;
    const bool ownsChoice = (world.masks[index] & kCmpChoice) != 0;
    const bool underDrag = parent != index && (world.masks[parent] & kCmpDrag) != 0;
    const bool underSwipe = parent != index && (world.masks[parent] & kCmpSwipeParent) != 0;
    const bool drawnAsLabel = !ownsChoice && !underDrag && !underSwipe;

    bm::ResourceRef<bm::Font*> font;
    if (drawnAsLabel && cache != nullptr) {
      const uint32_t fontNameId = world.fonts[index].fontId;
      if (fontNameId != 0) {
        font = cache->findReadyFont(bm::resolveFontIdForTextLanguage(fontNameId, language));
      } else if (!world.fonts[index].font) {
        font = cache->findReadyFont(bm::hashId("default_font"));
      }
    }
    // Only a named font can change under the entity (a language switch);
    // the default font stands in for a missing one without forcing geometry.
    const bool fontChanged = world.fonts[index].fontId != 0 && font && font.get() != world.fonts[index].font.get();
    const bool chosen = choice != nullptr && choice->m_state == kChoiceChosen;
    const bool textChanged = editable == nullptr || editable->text != text ||
                             ((world.masks[index] & kCmpLabel) != 0 && world.drawIds[index] == 0);
    if (chosen || !(textChanged || fontChanged)) continue;

    if (editable == nullptr) {
      world.texts[index] = EditableText::create();
      editable = world.texts[index].get();
    }
    editable->text = text;
    if (ownsChoice) {
      m_flags |= kEngineWorldDirty;
    } else if (underDrag) {
      m_flags |= kEngineHistoryOverlayDirty;
    } else if (underSwipe) {
      m_flags |= kEngineTextLanguageChanged;
    } else if (isGlyphLabel(index)) {
      // A node label keeps its glyph instances: whole-text geometry would be
      // drawn once per glyph instance.
      relayGlyphLabel(index);
    } else {
      if (font) world.fonts[index].font = std::move(font);
      const uint32_t drawId = world.drawIds[index];
      const float wrap = editable->wrapPercent > 0.0f ? editable->wrapPercent : kDefaultWrapFactor;
      buildLabelGeometry(index, world.fonts[index].font.payload(), drawId != 0 ? drawId : bm::hashId("alpha_font"), wrap);
      world.masks[index] |= kCmpRenderMain;
    }
  }
}

void FrameWeave::updateEntityAnimations(float dt) {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  bm::gfx::Sampler_t* sampler = m_renderGraph.clampLinearSampler();
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if (world.textures[index]) {
      world.textureBindings[index].textures[0] = world.textures[index].payload();
      world.textureBindings[index].samplers[0] = sampler;
    }
  }

  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpAnimatedTexture) == 0) continue;
    CmpAnimatedTexture& animation = world.animatedTextures[index];
    float& time = world.times[index];
    time += (m_flags & kEngineLoadingMenuShown) != 0 ? kLoadingMenuStep : dt;
    if (time > animation.secondsPerFrame) {
      if (animation.frameCount != 0) animation.frame = (animation.frame + 1) % animation.frameCount;
      time = 0.0f;
      if ((world.masks[index] & kCmpWipePrompt) != 0 && (m_flags & kEnginePromptShown) == 0 &&
          m_wipePromptFrameCounter <= kWipePromptRestFrames) {
        animation.frame = 0;
        ++m_wipePromptFrameCounter;
      } else {
        m_wipePromptFrameCounter = 0;
      }
    }
    world.drawCallData[index].values[16] = static_cast<float>(animation.frame);
  }

  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpPulse) == 0 || !world.pulses[index]) continue;
    const vesk::Pulse& pulse = *world.pulses[index];
    float phase = 0.0f;
    if (pulse.m_period != 0.0f) {
      if ((world.masks[index] & kCmpPulsePhaseFromTime) != 0) {
        phase = std::fmod(world.times[index], pulse.m_period) / pulse.m_period;
      } else {
        world.times[index] = std::fmod(pulse.m_period * world.times[index] + dt, pulse.m_period) / pulse.m_period;
        phase = world.times[index];
      }
    }
    const float values[8] = {pulse.m_centre.x, pulse.m_centre.y, phase,       pulse.m_range,
                             pulse.m_width,    pulse.m_lower,    pulse.m_upper, pulse.m_alpha};
    std::copy_n(values, 8, world.drawCallData[index].values.begin() + 24);
  }
}

void FrameWeave::applyAlignments() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpAlignment) == 0) continue;
    const CmpAABB& box = world.childBounds[index];
    const vesk::Alignment& alignment = world.alignments[index];
    const float anchorX = box.min.x + (box.max.x - box.min.x) * alignment.m_align.x;
    const float anchorY = box.min.y + (box.max.y - box.min.y) * alignment.m_align.y;
    world.positions[index].x -= anchorX - alignment.m_pos.x;
    world.positions[index].y -= anchorY - alignment.m_pos.y;
  }
}

FrameWeave::HoverPoint FrameWeave::hoverPoint() {
  const bm::InputState& input = bm::inputState();
  HoverPoint point;
  point.absent = input.pointerX == FLT_MAX && input.pointerY == FLT_MAX;
  const bm::Vec4 mapped = transformPoint(m_windowToVideo, {input.pointerX, input.pointerY, 0.0f, 1.0f});
  // Under a panning view the areas lie on the panorama, so the pointer is
  // taken through the view; choices placed on the screen keep the plain point.
  point.unpanned = {mapped.x, mapped.y};
  const PanningMechanic* panning = findActivePanning();
  point.onPanorama =
      panning != nullptr && !point.absent ? panning->screenToVideo(point.unpanned, m_videoSize) : point.unpanned;
  return point;
}

float FrameWeave::choiceHoverDistance(uint64_t index, const HoverPoint& point) {
  const World& world = m_storyWorld;
  if (point.absent) return FLT_MAX;
  const vesk::Choice& choice = *world.choices[index];
  const bool picked = (world.states[index] & kEntityPicked) != 0;
  const float radius = picked ? choice.m_hitboxExpand * m_videoSize.y : kHoverStartRadius;
  const bm::Vec2 at = (world.states[index] & kEntityAreaAsPlainChoice) != 0 ? point.unpanned : point.onPanorama;
  const float distance = distanceToRect(at, world.screenBounds[index]);
  return distance <= radius ? distance : FLT_MAX;
}

// A choice is hovered when the pointer is within its reach and no other
// choice within reach is nearer: menu entries stand closer together than a
// hovered entry's reach, and the pointer between two of them hovers the one
// it is nearer, not both.
uint64_t FrameWeave::nearestChoiceUnderPointer(const HoverPoint& point) {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  uint64_t nearest = kNoChoiceUnderPointer;
  float nearestDistance = FLT_MAX;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpAreaRegion) == 0 || (mask & kCmpSpanOwner) != 0 || (mask & kCmpChoice) == 0 ||
        !world.choices[index])
      continue;
    const float distance = choiceHoverDistance(index, point);
    if (distance < nearestDistance) {
      nearest = index;
      nearestDistance = distance;
    }
  }
  return nearest;
}

uint64_t FrameWeave::polygonChoiceUnderPointer(uint64_t owner, uint64_t end, const HoverPoint& point) {
  World& world = m_storyWorld;
  if (point.absent || owner + 1 >= end) return kNoPolygonChoice;
  // A polygon without points selects nothing (an area owner with no
  // points after it would otherwise be hovered everywhere).
  const std::vector<bm::Vec2> polygon = world.collectPolygonPoints(owner + 1);
  if (polygon.empty() || !pointInConvexPolygon(point.onPanorama, polygon)) return kNoPolygonChoice;
  const uint64_t target = world.parents[owner + 1];
  return target < world.capacity() ? target : kNoPolygonChoice;
}

void FrameWeave::pickChoicesUnderPointer() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  const HoverPoint point = hoverPoint();
  const uint64_t nearest = nearestChoiceUnderPointer(point);
  // The tap goes to the one plain choice under it: another still picked by an
  // earlier hover lets go.
  if (nearest != kNoChoiceUnderPointer) {
    for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
      const uint64_t mask = world.masks[index];
      if ((mask & kCmpAreaRegion) == 0 || (mask & kCmpSpanOwner) != 0 || (mask & kCmpChoice) == 0 ||
          !world.choices[index])
        continue;
      if (index == nearest) {
        if ((world.states[index] & kEntityPicked) == 0) setEntityStateWithHaptic(index, kEntityPicked, true);
      } else {
        world.states[index] &= ~uint64_t {kEntityPicked};
      }
    }
  }
  // Then the polygon areas, which the plain choices' pass leaves alone: the
  // one under the tap is picked, and one an earlier hover picked where the
  // pointer was before this frame's move lets go (a press that comes with its
  // move would otherwise reach the area the pointer came from).
  std::vector<uint64_t> underTap;
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpAreaRegion) == 0 || (mask & kCmpSpanOwner) == 0) continue;
    const uint64_t target = polygonChoiceUnderPointer(index, end, point);
    if (target != kNoPolygonChoice) underTap.push_back(target);
  }
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpAreaRegion) == 0 || (mask & kCmpSpanOwner) == 0) continue;
    const bool ownerUnderTap = std::find(underTap.begin(), underTap.end(), index) != underTap.end();
    if (!ownerUnderTap) world.states[index] &= ~uint64_t {kEntityPicked};
    // The area's choice is its points' parent (the owner itself in the
    // piano's layout), as the pick above reads it.
    const bool hasPoints = index + 1 < end && (world.masks[index + 1] & kCmpPolygonStart) != 0;
    const uint64_t areaChoice = hasPoints ? world.parents[index + 1] : kNoPolygonChoice;
    if (areaChoice < world.capacity() && std::find(underTap.begin(), underTap.end(), areaChoice) == underTap.end())
      world.states[areaChoice] &= ~uint64_t {kEntityPicked};
  }
  for (const uint64_t target : underTap) {
    if ((world.states[target] & kEntityPicked) == 0) setEntityStateWithHaptic(target, kEntityPicked, true);
  }
}

void FrameWeave::updatePointerHover() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  const bm::InputState& input = bm::inputState();
  const HoverPoint point = hoverPoint();
  // Decided before any picked bit changes, since a picked choice reaches
  // further.
  const uint64_t hovered = nearestChoiceUnderPointer(point);
  const bool absent = point.absent;
  TouchEvent hover;
  hover.type = kTouchMove;
  hover.x = input.pointerX;
  hover.y = input.pointerY;
  hover.pointerId = kHoverPointer;

  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpDepthOfField) != 0 && world.depths[index] && (world.states[index] & kEntityActive) != 0)
      feedDepthHover(*world.depths[index], hover, absent);
    if ((mask & kCmpScrubbing) != 0 && m_scrubOnHover && world.scrubbings[index]) {
      feedScrubHover(*world.scrubbings[index], hover, absent, static_cast<int32_t>(world.layers[index]));
    }
    if ((mask & kCmpAreaRegion) == 0) continue;
    uint64_t& state = world.states[index];
    if ((mask & kCmpSpanOwner) != 0) {
      state &= ~uint64_t {kEntityPicked};
      const uint64_t target = polygonChoiceUnderPointer(index, end, point);
      // The hover's pulse comes when it starts, not in every frame it lasts.
      if (target != kNoPolygonChoice)
        setEntityStateWithHaptic(target, kEntityPicked, (world.states[target] & kEntityPicked) == 0);
    } else if ((mask & kCmpChoice) != 0 && world.choices[index]) {
      vesk::Choice& choice = *world.choices[index];
      const bool picked = (state & kEntityPicked) != 0;
      if (index == hovered) {
        choice.m_tightenAmount = choice.m_tightenAmount * kHoverFilter + (1.0f - kHoverFilter);
        setEntityStateWithHaptic(index, kEntityPicked, !picked);
      } else {
        state &= ~uint64_t {kEntityPicked};
        choice.m_tightenAmount *= kHoverFilter;
      }
    }
  }
}

void FrameWeave::uploadDrawConstants() {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return;
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    // Menu copies upload too: the cached menu world lends them its buffers
    // but never draws, so the copy on screen is the only writer.
    bm::gfx::Buffer_t* buffer = world.drawBuffers[index];
    if (buffer == nullptr) continue;
    if ((world.masks[index] & kCmpInstanced) != 0) {
      const CmpInstancedDrawCall& call = world.instancedDrawCalls[index];
      if (call.instanceCount == 0 || call.firstInstanceEntity + uint64_t {call.instanceCount} > world.capacity()) continue;
      device->updateBuffer(buffer, {&world.drawCallData[call.firstInstanceEntity], kDrawConstantBytes * call.instanceCount},
                           0, true);
    } else {
      device->updateBuffer(buffer, {&world.drawCallData[index], kDrawConstantBytes}, 0, true);
    }
  }
}

void FrameWeave::updateTexts(float dt) {
  updateEntityTextStep();
  updateEntityAnimations(dt);
  updateTransforms();
  applyAlignments();
  updateTransforms();
  updatePointerHover();
  uploadDrawConstants();
}

}  // namespace fv
