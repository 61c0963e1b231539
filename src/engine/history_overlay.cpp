// The history overlay: the trace a scrub curve leaves on the picture (the
// path, an indicator at its start, particles streaming from its ends and
// short labels beside them). Three full-video quads made at start fade,
// animate and blend it; the rebuild places the rest whenever 0x800 is set.
#include "engine/history_overlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/draw_buffers.h"
#include "engine/frame_weave.h"
#include "engine/glyph_line_placement.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "gfx/text_layout.h"
#include "mechanics/particle_emitter.h"
#include "mechanics/scrub_curve.h"
#include "story/hint_entities.h"

namespace fv {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegrees = kPi / 180.0f;
// Serves both as the state the quads are created with and as the test in isHistoryOverlayQuad, so
// a quad that loses one of these bits is no longer recognised as part of the overlay.
constexpr uint64_t kFullVideoQuadState = kEntityAllocated | kEntityActive | kEntityChoiceBuilt;
// The three full-video quads' techniques: fade, curve animation, blend.
constexpr const char* kQuadTechniques[3] = {"history_fade", "scrub_curve_animate", "history_blend"};
constexpr uint64_t kIndicatorMask = kCmpTransform | kCmpLayer | kCmpScrubIndicator | kCmpOverlayHistory;
constexpr uint64_t kLabelBuiltMask = kCmpText | kCmpTransform;
constexpr float kIndicatorScale = 100.0f;
constexpr float kOffsetScale = 300.0f;  // label offsets are given in units of 300 pixels
// Share of the video width a label's line may fill: on a 1920 pixel video the limit is 1728.
constexpr float kLabelWrapFactor = 0.9f;
constexpr float kArabicLabelScale = 1.0f;
constexpr float kLabelScale = 0.5f;
constexpr const char* kLabelFont = "label_font";
constexpr const char* kChoiceMatte = "data/textures/masks/choiceMatte.dds";
constexpr const char* kHistoryTarget = "overlay_history";
constexpr const char* kCurvesTarget = "scrub_curves";

// An end of a curve streams particles out along its direction.
ParticleEmitterDescEx endEmitterDesc(bm::Vec2 point, bm::Vec2 direction) {
  ParticleEmitterDescEx desc;
  desc.m_type = vesk::kParticleGeneric;
  desc.m_flags = 0xAE;  // timed spawn, initial velocity, maximum age, textured, wobble
  desc.m_reservedRange = 200;
  desc.m_pos = bm::Vec3 {point.x, point.y, 0.0f};
  vesk::ParticleGenericParams& generic = desc.m_generic;
  generic.m_spawnTime = 0.25f;
  generic.m_minSpawnScale = 2.0f;
  generic.m_maxSpawnScale = 10.0f;
  generic.m_spawnRegionRadius = 200.0f;
  generic.m_spawnRegionNormal = bm::Vec3 {direction.x, direction.y, 0.0f};
  generic.m_maxParticleTime = 10.0f;
  generic.m_wobbleSpeed = 2.0f;
  generic.m_wobbleStrength = 4.0f;
  // Both bounds are multiples of the same direction, so speeds differ but the heading does not:
  // for a direction of (0, -1) they are (0, -15, 0) and (0, -40, 0).
  generic.m_minInitialVelocity = bm::Vec3 {15.0f * direction.x, 15.0f * direction.y, 0.0f};
  generic.m_maxInitialVelocity = bm::Vec3 {40.0f * direction.x, 40.0f * direction.y, 0.0f};
  desc.m_smoke = vesk::ParticleSmokeParams {};
  desc.geometryNameId = bm::hashId("particle_triangle");
  return desc;
}

float length(bm::Vec2 v) { return std::hypot(v.x, v.y); }

// The code points of a UTF-8 text, each as its own string; a byte that
// starts no valid sequence stands alone.
std::vector<std::string> splitCharacters(const std::string& text) {
  std::vector<std::string> characters;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone decides the length; the bytes after it are not checked. 0xC3 >> 5 is 6,
    // so it takes two bytes, while 0xA9 matches no pattern and takes one.
    size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is split into single bytes, so a piece never
    // reaches past the end.
    if (i + size > text.size()) size = 1;
    characters.push_back(text.substr(i, size));
    i += size;
  }
  return characters;
}

}  // namespace

// The result, in radians, lies between 0 and 90 degrees or between 270 and 360, so the label's
// line never points left. Direction (0.6, -0.8) keeps its own angle, 306.87 degrees; (-0.6, 0.8)
// is turned half round and gives 306.87 too; (0.6, 0.8) takes the last branch and gives 53.13.
float historyLabelAngle(bm::Vec2 direction) {
  const float x = direction.x;
  const float y = direction.y;
  float f = 0.0f;
  float g = 0.0f;
  if (x > 0.2f && y < 0.0f) {
    f = x;
    g = -y;
  } else if (x < 0.0f && y > 0.2f && y < 0.95f) {
    f = -x;
    g = y;
  } else {
    f = std::fabs(x);
    // The minus matters even when y is 0: it makes a negative zero, for which atan2 returns -pi,
    // so a horizontal direction ends at 0 and not at a full turn.
    g = -std::fabs(y);
  }
  return std::atan2(g, -f) + kPi;
}

// Only an angle from 60 to 120 degrees gets a quarter turn, and right-to-left text never does. 75
// degrees gives -90; 53.13 is too flat and gives 0; 306.87 is not folded to its negative
// equivalent, so it exceeds 120 and gives 0 as well.
float historyGlyphAngle(float a, bool rightToLeft) {
  const float turned = std::fabs(a - kPi);
  const float plain = std::fabs(a);
  if (rightToLeft || plain < 60.0f * kDegrees || turned < 60.0f * kDegrees || plain > 120.0f * kDegrees ||
      turned > 120.0f * kDegrees)
    return 0.0f;
  return plain < 90.0f * kDegrees ? -90.0f * kDegrees : 90.0f * kDegrees;
}

// Knows the quads by their state bits and technique id, not by remembered indices. The ids are
// hashed once, on the first call.
bool isHistoryOverlayQuad(const World& world, uint64_t index) {
  static const uint64_t quadDrawIds[3] = {bm::hashId(kQuadTechniques[0]), bm::hashId(kQuadTechniques[1]),
                                          bm::hashId(kQuadTechniques[2])};
  if ((world.states[index] & kFullVideoQuadState) != kFullVideoQuadState) return false;
  return std::find(std::begin(quadDrawIds), std::end(quadDrawIds), world.drawIds[index]) != std::end(quadDrawIds);
}

void FrameWeave::setupHistoryOverlay() {
  World& world = m_storyWorld;
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  const uint64_t first = world.allocateEntityBlock(3);
  bm::gfx::Texture_t* curves = bm::gfx::findRenderTarget(bm::hashId(kCurvesTarget));
  bm::gfx::Texture_t* history = bm::gfx::findRenderTarget(bm::hashId(kHistoryTarget));
  bm::gfx::Sampler_t* sampler = m_renderGraph.clampLinearSampler();

  // The order must match kQuadTechniques, since the loop uses one index for both. The code after
  // the loop relies on it too: the block is consecutive, with the animation at first + 1 and the
  // blend at first + 2.
  const uint64_t masks[3] = {kCmpTexturedQuad | kCmpTransform | kCmpOverlayHistory,
                             kCmpTexturedQuad | kCmpTransform | kCmpPulse | kCmpOverlayHistory,
                             kCmpTexturedQuad | kCmpTransform | kCmpGuiOverlay | kCmpHistoryBlend};
  for (uint64_t i = 0; i < 3; ++i) {
    const uint64_t index = first + i;
    world.states[index] = kFullVideoQuadState;
    world.masks[index] = masks[i];
    world.drawIds[index] = bm::hashId(kQuadTechniques[i]);
    world.renderables[index] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    world.drawBuffers[index] = createDrawConstantBuffer(device);
    // Centre and half size are the same numbers: on a 1920 by 1080 video both are (960, 540), so a
    // quad reaching one unit each way from its centre covers the whole picture.
    world.positions[index] = bm::Vec3 {m_videoSize.x * 0.5f, m_videoSize.y * 0.5f, 0.0f};
    world.scales[index] = bm::Vec3 {m_videoSize.x * 0.5f, m_videoSize.y * 0.5f, 1.0f};
    world.rotations[index] = bm::Quat {};
  }
  const uint64_t animation = first + 1;
  world.textureBindings[animation].textures[0] = curves;
  world.textureBindings[animation].samplers[0] = sampler;
  // The stroke's glow runs along the curve and back every 4.5 s.
  world.pulses[animation] = makeOwned<vesk::Pulse>(
      vesk::Pulse {bm::Vec2 {1.0f, 1.0f}, 4.5f, 0.9259259f, 0.1388889f, 0.0f, 1.0f, 0.6f});
  const uint64_t blend = first + 2;
  world.textureBindings[blend].textures[0] = history;
  world.textureBindings[blend].textures[1] = curves;
  world.textureBindings[blend].samplers[0] = sampler;
  world.textureBindings[blend].samplers[1] = sampler;
}

// Works in one pass: find the scrubbing layer, collect the live curves, then for each curve
// rebuild its geometry, emitters, indicator, bounds and labels. The history dirty flag is cleared
// only on the last lines, so both early returns leave it set.
void FrameWeave::rebuildHistoryOverlay() {
  World& world = m_storyWorld;
  NodeConstants& constants = world.nodeConstants;
  const uint64_t end = world.highWater();

  bool haveScrubbingLayer = false;
  uint32_t scrubbingLayer = 0;
  bool haveSwipeParent = false;
  // If several entities match, the one with the highest index gives the layer. An allocated entity
  // counts here even when it is inactive.
  for (uint64_t index = 0; index < end; ++index) {
    if ((world.states[index] & kEntityAllocated) == 0) continue;
    const uint64_t mask = world.masks[index];
    if ((mask & kCmpScrubbing) != 0 && (mask & kCmpGuiOverlay) == 0) {
      haveScrubbingLayer = true;
      scrubbingLayer = world.layers[index];
    }
    haveSwipeParent |= (mask & kCmpSwipeParent) != 0;
  }
  // Without a scrubbing layer the pass goes on only when the scrub gui is forced. With no swipe
  // parent either, it is forced here; with one, it must have been forced before. An indicator
  // created on this path gets layer 0.
  if (!haveScrubbingLayer) {
    if (!haveSwipeParent) {
      constants.m_forceScrubGui = true;
      constants.m_scrubProgressForFadeOut = 1.0f;
    }
    if (!constants.m_forceScrubGui) return;
  }

  auto* texts = bm::instanceOf<bm::LocalizationManagerImplementation>();
  const bm::LanguageId language = texts != nullptr ? texts->getTextLanguage() : bm::kDefaultLanguage;
  const bool rightToLeft = language == bm::kRightToLeftLanguage;
  const float labelScale = rightToLeft ? kArabicLabelScale : kLabelScale;

  // Only live curves and labels are laid out: a label whose glyph count
  // changes sweeps the inactive entities (curves and labels that "clearGui"
  // switched off among them), and nothing swept may be walked afterwards.
  const auto live = [&world](uint64_t index) {
    return (world.states[index] & (kEntityAllocated | kEntityActive)) == (kEntityAllocated | kEntityActive);
  };
  std::vector<uint64_t> curves;
  for (uint64_t index = 0; index < end; ++index) {
    if (live(index) && (world.masks[index] & kCmpScrubCurve) != 0 && world.scrubCurves[index]) curves.push_back(index);
  }

  // Slot 0 goes to the first label built in the whole pass and slot 1 to those after it, across
  // curves. Two single-ended curves with a label each therefore use slots 0 and 1, just as the two
  // labels of one double-ended curve do.
  int slot = 0;
  for (const uint64_t curveEntity : curves) {
    if (!live(curveEntity) || !world.scrubCurves[curveEntity]) continue;
    ScrubCurve* curve = world.scrubCurves[curveEntity].get();
    // Must come first in the loop: the anchors, directions, path and start position read below
    // belong to this build.
    ScrubCurve::buildFromTimeline(curve, static_cast<int32_t>(world.layers[curveEntity]),
                                  world.ids[curveEntity], m_videoSize);
    if (constants.m_forceScrubGui) world.states[curveEntity] &= ~uint64_t {kEntityHidden};
    const uint64_t parent = world.parents[curveEntity];

    // 4.2 The curve's siblings: the indicator, the second end and the labels.
    uint64_t indicator = 0;
    uint64_t secondEnd = 0;
    std::vector<uint64_t> labels;
    for (const uint64_t child : World::getChildren(world, parent)) {
      const uint64_t mask = world.masks[child];
      // This test has to stay ahead of the emitter test. The curve entity is given
      // kCmpHistoryEmitter below, so if it also carried kCmpOverlayHistory it would be taken for
      // the second end on the next rebuild.
      if ((mask & kCmpScrubCurve) != 0) continue;  // the curves themselves
      if ((mask & kCmpScrubIndicator) != 0) {
        indicator = child;
      } else if ((mask & kCmpHistoryEmitter) != 0 && (mask & kCmpOverlayHistory) != 0) {
        secondEnd = child;
      } else if ((mask & kCmpText) != 0 && live(child)) {
        labels.push_back(child);
      }
    }

    // 4.3
    world.particleEmitters[curveEntity].reset();
    world.masks[curveEntity] |= kCmpHistoryEmitter;
    attachEndEmitter(curveEntity, curve->anchorA, curve->directionA);

    // 4.4
    if (indicator == 0) {
      indicator = world.createEntity();
      world.masks[indicator] = kIndicatorMask;
      world.parents[indicator] = parent;
      world.ids[indicator] = world.ids[curveEntity];
      world.layers[indicator] = scrubbingLayer;
      world.scales[indicator] = bm::Vec3 {kIndicatorScale, kIndicatorScale, kIndicatorScale};
      world.rotations[indicator] = bm::Quat {};
      world.drawIds[indicator] = bm::hashId("scrub_indicator");
      world.renderables[indicator] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
      world.drawBuffers[indicator] = createDrawConstantBuffer(bm::gfx::getGraphicsContext());
    }
    world.positions[indicator] = bm::Vec3 {curve->startPosition.x, curve->startPosition.y, 0.0f};

    // 4.5
    if (curve->twoRanges) {
      // An entity has one emitter slot, and the curve's own holds the emitter of end A, so end B
      // needs an entity to itself. The two mask bits it gets here are those the sibling search
      // looks for next time.
      if (secondEnd == 0) {
        secondEnd = world.createEntity();
        world.masks[secondEnd] = kCmpOverlayHistory;
        world.states[secondEnd] |= kEntityHidden;
        world.parents[secondEnd] = parent;
      }
      world.particleEmitters[secondEnd].reset();
      attachEndEmitter(secondEnd, curve->anchorB, curve->directionB);
      world.masks[secondEnd] |= kCmpHistoryEmitter;
    }

    // 4.6
    bm::Vec2 low = curve->startPosition;
    bm::Vec2 high = curve->startPosition;
    for (const CurvePoint& point : curve->path) {
      low = bm::Vec2 {std::min(low.x, point.x), std::min(low.y, point.y)};
      high = bm::Vec2 {std::max(high.x, point.x), std::max(high.y, point.y)};
    }
    world.localBounds[parent] = CmpAABB {low, high};

    // 4.7
    if (labels.empty()) continue;
    // A double-ended curve is labelled only when it has exactly two labels. Its emitters,
    // indicator and bounds are already up to date by now.
    if (curve->twoRanges && labels.size() != 2) continue;
    if (!curve->twoRanges && labels.size() >= 2) {
      // A single-ended curve keeps its last label and hands the others, last
      // first, to the other curves; the next rebuild labels them there.
      size_t next = labels.size() - 1;
      size_t moved = 0;
      for (const uint64_t other : curves) {
        if (next == 0) break;
        if (other == curveEntity) continue;
        const uint64_t label = labels[--next];
        if (world.parents[label] != world.parents[other]) ++moved;
        world.parents[label] = world.parents[other];
      }
      // The new parents make the sibling lists out of date, so the pass stops here. The curves
      // built so far are uploaded first, and the history dirty flag stays set for another rebuild.
      if (moved > 0) {
        ScrubCurve::uploadSharedBuffers();
        m_flags |= kEngineScrubCurvesDirty;
        return;
      }
      // Nothing could be handed over: the others stay where they are and the
      // rebuild goes on with the label the curve keeps, so that it ends.
      labels = {labels.back()};
    }

    // 4.8
    constants.m_delay = 0.0f;
    // A longer delay that is already set is kept; a shorter one is raised to 1.
    constants.m_scrubSecondDelay = std::max(constants.m_scrubSecondDelay, 1.0f);
    bm::ResourceRef<bm::Font*> fontReference;
    if (bm::ResourceManager* cache = bm::ResourceManager::instance())
      fontReference = cache->findReadyFont(bm::resolveFontForTextLanguage(kLabelFont, language));
    for (size_t i = 0; i < labels.size(); ++i) {
      buildHistoryLabel(labels[i], *curve, static_cast<int>(i), slot, fontReference.payload(), labelScale, rightToLeft);
      slot = 1;
      // The build may have swept entities; the curve is read again only while it lives.
      if (world.scrubCurves[curveEntity].get() != curve) break;
    }
  }

  ScrubCurve::uploadSharedBuffers();
  // Reached only when no label changed parent during the pass.
  m_flags &= ~uint64_t {kEngineHistoryOverlayDirty};
  m_flags |= kEngineScrubCurvesDirty;
}

// Both callers reset the entity's slot before this, so when no emitter can be created the entity
// is left without one rather than with the old one. The stored deleter hands the emitter back to
// ParticleEmitter::destroy.
void FrameWeave::attachEndEmitter(uint64_t entity, bm::Vec2 point, bm::Vec2 direction) {
  ParticleEmitter* emitter = ParticleEmitter::create(endEmitterDesc(point, direction), &m_particleWorld, entity);
  if (emitter == nullptr) return;
  emitter->pipelineId = bm::hashId("generic_particle_masked");
  emitter->texture = bm::gfx::findRenderTarget(bm::hashId(kHistoryTarget));
  m_storyWorld.particleEmitters[entity] = Owned<ParticleEmitter>(emitter, &ParticleEmitter::destroy);
}

// Two numbers steer a label: index picks the end of the curve it stands at, and slot picks which
// pair of offsets and which anchor switch apply. They differ when the second curve's first label
// is built: index 0, slot 1.
void FrameWeave::buildHistoryLabel(uint64_t label, const ScrubCurve& curve, int index, int slot, bm::Font* font,
                                   float scale, bool rightToLeft) {
  World& world = m_storyWorld;
  const NodeConstants& constants = world.nodeConstants;
  world.masks[label] |= kLabelBuiltMask;

  // 2.-3.
  bm::Vec2 anchor = curve.anchorA;
  bm::Vec2 direction = curve.directionA;
  // Without m_switchPositions the order is crossed: label 0 goes to end B and label 1 to end A.
  // With it, label 0 takes A and label 1 takes B. A single-ended curve stays at A.
  if (curve.twoRanges && (constants.m_switchPositions ? index : 1 - index) == 1) {
    anchor = curve.anchorB;
    direction = curve.directionB;
  }
  // The normal is the direction turned a quarter: (1, 0) gives (0, -1). With anchor (500, 400),
  // that direction, along 0.1 and across 0.2, the label lands at (530, 340).
  const bm::Vec2 normal {direction.y, -direction.x};
  const float along = slot == 0 ? constants.m_parallelOffsets.x : constants.m_parallelOffsets.y;
  const float across = slot == 0 ? constants.m_perpendicularOffsets.x : constants.m_perpendicularOffsets.y;
  bm::Vec2 position {anchor.x + (direction.x * along + normal.x * across) * kOffsetScale,
                     anchor.y + (direction.y * along + normal.y * across) * kOffsetScale};
  world.scales[label] = bm::Vec3 {scale, scale, 1.0f};

  // 4.-6.
  const float angle = historyLabelAngle(direction);
  world.rotations[label] = rotationAboutZ(angle);
  const std::string text = world.texts[label] ? world.texts[label]->text : std::string();
  bm::TextLayout layout;
  layout.font = font;
  // The alignment moves the quads' own rectangles, which go into the draw data. The glyph offsets
  // below are differences between centres, so a shift shared by the whole line drops out of them.
  layout.horizontalAlignment = direction.x <= 0.0f && direction.y >= 0.0f ? bm::kAlignEnd : bm::kAlignStart;
  layout.verticalAlignment = 3;
  layout.maximumWidth = kLabelWrapFactor * m_videoSize.x;
  std::vector<bm::GlyphQuad> quads;
  // With no font there are no quads and the count is 0: any earlier glyphs are removed and the
  // label draws no instances.
  if (font != nullptr) bm::layoutGlyphs(layout, text, quads);
  const float glyphAngle = historyGlyphAngle(angle, rightToLeft);
  const uint32_t count = static_cast<uint32_t>(quads.size());

  // The glyph entities.
  std::vector<uint64_t> glyphs = World::getChildren(world, label);
  // Glyph entities are reused while the count stays the same. Otherwise the old ones are switched
  // off and swept, and a new consecutive block is taken, because the instanced draw at the end
  // names its glyphs by lowest index and count alone.
  if (glyphs.size() != count) {
    if (!glyphs.empty()) {
      for (const uint64_t glyph : glyphs) world.states[glyph] &= ~uint64_t {kEntityActive};
      destroyInactiveEntities(world, m_firstActiveEntity);
    }
    glyphs.clear();
    const uint64_t first = world.allocateEntityBlock(count);
    for (uint32_t j = 0; j < count; ++j) glyphs.push_back(first + j);
  }

  const bool switched = slot == 0 ? constants.m_switchAnchorPosition0 : constants.m_switchAnchorPosition1;
  const std::vector<std::string> characters = splitCharacters(text);
  const float extent = font != nullptr ? font->getReferenceExtent() : 0.0f;
  const std::vector<float> centres = glyphCentresAlongLine(quads);
  const float firstCentre = count > 0 ? centres[0] : 0.0f;
  // Glyphs that lie along the label keep the places the layout gives them,
  // measured from the glyph nearest the anchor: the font's own advances and
  // kerning, not a fixed step per glyph that leaves wide gaps after narrow
  // letters. Glyphs stood upright on a steep label are stacked instead.
  const bool stacked = glyphAngle != 0.0f;
  // For centres 10, 30 and 55 the offsets are 0, 20 and 45. Switched, the walk starts at the last
  // glyph and they become 0, -25 and -45, so the text runs back from the anchor.
  const float anchorCentre = count > 0 ? centres[switched ? count - 1 : 0] : 0.0f;
  float running = 0.0f;
  std::vector<float> offsets;
  for (uint32_t j = 0; j < count; ++j) {
    const uint64_t glyph = glyphs[j];
    const uint32_t source = switched ? count - 1 - j : j;
    // Pairs quads with code points by position. If the layout yields more quads than the text has
    // code points, the surplus glyphs get an empty string instead of a read past the end.
    const std::string character = source < characters.size() ? characters[source] : std::string();
    // A space has no shape of its own: it borrows its neighbour's size, so
    // the running offset leaves a letter's room between the words, but it is
    // drawn transparent, or the neighbour's letter would show twice. A label
    // of one glyph has no neighbour and keeps its own.
    const bool space = character == " ";
    uint32_t quadIndex = source;
    if (space && count > 1) quadIndex = source == 0 ? 1 : source - 1;
    bm::TextPoint first, opposite;
    quads[quadIndex].getRect(first, opposite);
    bm::TextPoint uvFirst, uvOpposite;
    quads[quadIndex].getUvRect(uvFirst, uvOpposite);
    const float width = opposite.x - first.x;
    const float height = opposite.y - first.y;

    world.masks[glyph] = kCmpTransform;
    world.parents[glyph] = label;
    if (!world.texts[glyph]) world.texts[glyph] = EditableText::create();
    world.texts[glyph]->text = character;
    // Takes the offset before this glyph's step is added, so the first stacked glyph stands at 0.
    // Glyphs of 20 by 30 then follow at 36 and 72, or at -36 and -72 when switched.
    float x = running;
    if (rightToLeft) {
      // Right-to-left text is measured from quad 0 whether switched or not. It never meets the
      // stacked case, as historyGlyphAngle returns 0 for it.
      x = centres[quadIndex] - firstCentre;
    } else if (!stacked) {
      x = centres[source] - anchorCentre;
    } else {
      const float step = stackedGlyphStep(width, height);
      running += switched ? -step : step;
    }
    offsets.push_back(x);
    // The y is the middle of the quad, 25 for one from 10 to 40, which keeps the letters' heights
    // relative to each other. The scale below is half the size to match.
    world.positions[glyph] = bm::Vec3 {x, opposite.y - 0.5f * height, 0.0f};
    world.rotations[glyph] = rotationAboutZ(glyphAngle);
    world.scales[glyph] = bm::Vec3 {0.5f * width, 0.5f * height, 1.0f};
    world.localBounds[glyph] = CmpAABB {{first.x, position.y - extent}, {opposite.x, position.y}};
    CmpDrawCallData& data = world.drawCallData[glyph];
    // A reused glyph still holds its old values, so they are cleared first. The indices follow the
    // same layout as setGlyphDrawData; a change to one has to be made in the other.
    data.values.fill(0.0f);
    data.values[16] = first.x;
    data.values[17] = first.y;
    data.values[18] = width;
    data.values[19] = width != 0.0f ? height / width : 0.0f;
    data.values[20] = uvFirst.x;
    data.values[21] = uvFirst.y;
    data.values[22] = uvOpposite.x - uvFirst.x;
    data.values[24] = 1.0f;
    data.values[25] = 0.6f;
    data.values[26] = 0.6f;
    data.values[27] = space ? 0.0f : 0.9f;
  }

  // Keeping clear of the anchor.
  const bm::Vec2 away {position.x - anchor.x, position.y - anchor.y};
  const float reach = length(away);
  // A glyph comes nearer the anchor than the label only if its offset is negative. With the label
  // 60 away and offsets 0 and -20, the nearest is 40 away, so the label is pushed out by 20. The
  // test on reach also avoids dividing by zero when the label sits on its anchor.
  if (reach > 0.0f && !offsets.empty() && !switched) {
    const bm::Vec2 unit {away.x / reach, away.y / reach};
    float nearest = reach;
    for (const float offset : offsets)
      nearest = std::min(nearest, length(bm::Vec2 {away.x + unit.x * offset, away.y + unit.y * offset}));
    const float gap = reach - nearest;
    if (gap > 0.0f) position = bm::Vec2 {position.x + unit.x * gap, position.y + unit.y * gap};
  }
  world.positions[label] = bm::Vec3 {position.x, position.y, 0.0f};

  // One instanced draw of the glyphs.
  world.masks[label] |= kCmpInstanced | kCmpOverlayHistory;
  world.drawIds[label] = bm::hashId("swipe_char");
  bm::ResourceRef<bm::gfx::Texture_t*> matte;
  if (bm::ResourceManager* cache = bm::ResourceManager::instance())
    matte = cache->findResource<bm::gfx::Texture_t*>(bm::hashId(kChoiceMatte));
  CmpTexture& binding = world.textureBindings[label];
  binding.textures[0] = font != nullptr ? font->getTexture() : nullptr;
  binding.textures[1] = matte.payload();
  binding.samplers[0] = binding.samplers[1] = m_renderGraph.clampLinearSampler();
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  // A borrowed label's draw buffer may belong to the lender, so it is destroyed only if the label
  // is not borrowed or is marked as owning it. Marking the new buffer as owned below lets the next
  // rebuild free it.
  const bool ownsBuffer = !world.isBorrowed(label) || (world.borrowed[label] & World::kBorrowedOwnsDrawBuffer) != 0;
  if (device != nullptr && world.drawBuffers[label] != nullptr && ownsBuffer) device->destroyBuffer(world.drawBuffers[label]);
  world.drawBuffers[label] = createInstanceBuffer(device, count);
  world.markOwnDrawBuffer(label);
  // min_element on an empty list would give an end iterator that must not be read, so a label
  // without glyphs uses 0, with a count of 0.
  const uint64_t lowest = glyphs.empty() ? 0 : *std::min_element(glyphs.begin(), glyphs.end());
  world.instancedDrawCalls[label] = CmpInstancedDrawCall {static_cast<uint32_t>(lowest), count};
  world.renderables[label] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
}

}  // namespace fv
