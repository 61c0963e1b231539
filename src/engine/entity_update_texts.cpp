// The text system (run last but one each update): resolves each text entity's
// text, rebuilds geometry when it changed, binds textures, advances animated
// textures and pulses, applies alignments, hands the hovering pointer to the
// depth of field, the scrub and the choices (which of them it is on is
// choice_picking.cpp's) and uploads every entity's draw constants.
#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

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
#include "mechanics/scrubbing_mechanic.h"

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
constexpr uint64_t kDrawConstantBytes = 128;

bm::LocalizationManager* localization() { return bm::instanceOf<bm::LocalizationManagerImplementation>(); }

// A setting shows its value's localised string; "on" and "off" have capitalised keys.
std::string settingTextKey(std::string value) {
  if (value == "on" || value == "off") value += "-capitalised";
  return value;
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

void FrameWeave::updatePointerHover() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  const bm::InputState& input = bm::inputState();
  const HoverPoint point = hoverPoint();
  TouchEvent hover;
  hover.type = kTouchMove;
  hover.x = input.pointerX;
  hover.y = input.pointerY;
  hover.pointerId = kHoverPointer;

  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpDepthOfField) != 0 && world.depths[index] && (world.states[index] & kEntityActive) != 0)
      feedDepthHover(*world.depths[index], hover, point.absent);
    if ((mask & kCmpScrubbing) != 0 && m_scrubOnHover && world.scrubbings[index]) {
      feedScrubHover(*world.scrubbings[index], hover, point.absent, static_cast<int32_t>(world.layers[index]));
    }
  }
  hoverChoicesUnderPointer(point);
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
