// Swipe entities: per swipe a root (owning the gesture record for script
// swipes), a pulsing indicator that points along the swipe and trails
// particles, and a localised caption drawn glyph by glyph. Also their
// rebuild after a text-language change and their hiding.
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "engine/draw_buffers.h"
#include "engine/frame_weave.h"
#include "engine/glyph_line_placement.h"
#include "engine/swipe.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "gfx/text_analysis.h"
#include "gfx/text_layout.h"
#include "mechanics/timeline_manager.h"
#include "story/geometry_helpers.h"
#include "story/hint_entities.h"

namespace fv {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// kCmpSwipe goes on the indicator alone, not on the root or the caption. The reuse, rebuild and
// hiding scans search for that bit and then step to the root through the indicator's parent.
constexpr uint64_t kIndicatorMask =
    kCmpTransform | kCmpTexturedQuad | kCmpPulse | kCmpHistoryEmitter | kCmpOverlayHistory | kCmpSwipe;
constexpr uint64_t kCaptionMask = kCmpText | kCmpTransform | kCmpInstanced | kCmpOverlayHistory;
constexpr uint64_t kCaptionState = 0x2200;
// Text language 5 reads right to left.
constexpr int32_t kRightToLeftLanguage = 5;
constexpr float kCaptionScale = 0.5f;
constexpr float kRightToLeftCaptionScale = 0.75f;
constexpr float kIndicatorSize = 0.05f;  // of the video width
// In the caption's own units, before its scale: at a caption scale of 0.5 the gap is 20 in the
// picture.
constexpr float kSpaceAdvance = 40.0f;
constexpr float kWrapFactor = 0.9f;
constexpr float kSwipeGlyphTint[4] = {1.0f, 0.6f, 0.6f, 0.9f};

// A zero vector comes back unchanged, which avoids a division by zero; callers may therefore get a
// direction of length 0.
bm::Vec2 normalised(bm::Vec2 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  return length > 0.0f ? bm::Vec2 {v.x / length, v.y / length} : v;
}

// Frees what the entity owns in its draw buffer, when it owns it.
void releaseDrawBuffer(World& world, uint64_t index) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  bm::gfx::Buffer_t*& buffer = world.drawBuffers[index];
  // A zero borrowed mask means the entity owns everything it holds; with any other mask the buffer
  // is its own only if the ownership bit is set. A borrowed buffer must not be destroyed here, as
  // another holder still uses it.
  if (buffer != nullptr && device != nullptr && (world.borrowed[index] == 0 || (world.borrowed[index] & World::kBorrowedOwnsDrawBuffer) != 0))
    device->destroyBuffer(buffer);
  // The reference clears the entity's own slot, so a second call finds null and destroys nothing.
  buffer = nullptr;
}

vesk::Pulse indicatorPulse() {
  vesk::Pulse pulse;
  pulse.m_centre = {1.5f, 0.5f};
  pulse.m_period = 3.0f;
  pulse.m_range = 2.0f;
  pulse.m_width = 0.25f;
  pulse.m_lower = 0.25f;
  pulse.m_upper = 0.95f;
  pulse.m_alpha = 1.0f;
  return pulse;
}

// Both bits are needed: a hidden swipe is still allocated but no longer active.
bool isLive(const World& world, uint64_t index) {
  return (world.states[index] & (kEntityAllocated | kEntityActive)) == (kEntityAllocated | kEntityActive);
}

// Only the active bit goes, so the slot stays allocated until destroyInactiveEntities runs.
// Widening to 64 bits before the complement keeps the upper state bits from being cleared.
void deactivateSwipe(World& world, uint64_t index) { world.states[index] &= ~uint64_t {kEntityActive}; }

}  // namespace

// Width over height, so 256 by 128 gives 2. Without a device, a texture, a description or a height
// it falls back to 1, which makes a square indicator.
float textureAspect(const bm::gfx::Texture_t* texture) {
  const bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr || texture == nullptr) return 1.0f;
  const bm::gfx::TextureDesc* desc = device->getTextureDesc(texture);
  if (desc == nullptr || desc->height == 0) return 1.0f;
  return static_cast<float>(desc->width) / static_cast<float>(desc->height);
}

// A quaternion holds half the angle: a half turn gives z = 1 and w = 0, up to rounding. The
// division only removes rounding error; the length is close to 1 and cannot be zero.
bm::Quat rotationAboutZ(float angle) {
  bm::Quat q {0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f)};
  const float length = std::sqrt(q.z * q.z + q.w * q.w);
  q.z /= length;
  q.w /= length;
  return q;
}

// The direction sets both the facing of the spawn region and the velocity, and its length scales
// the speed: (1, 0) gives 30 to 80 along x, a zero direction leaves the particles without initial
// velocity.
ParticleEmitterDescEx hintTrailEmitterDesc(bm::Vec3 spawnPoint, bm::Vec2 direction) {
  ParticleEmitterDescEx desc;
  desc.m_type = vesk::kParticleGeneric;
  // Timed spawn, initial velocity, maximum age, textured, wobble.
  desc.m_flags = 0xae;
  desc.m_reservedRange = 200;
  desc.m_pos = spawnPoint;
  desc.m_generic.m_spawnTime = 0.25f;
  desc.m_generic.m_minSpawnScale = 1.0f;
  desc.m_generic.m_maxSpawnScale = 5.0f;
  desc.m_generic.m_spawnRegionRadius = 25.0f;
  desc.m_generic.m_spawnRegionNormal = {direction.x, direction.y, 0.0f};
  desc.m_generic.m_maxParticleTime = 7.5f;
  desc.m_generic.m_wobbleSpeed = 2.0f;
  desc.m_generic.m_wobbleStrength = 4.0f;
  desc.m_generic.m_minInitialVelocity = {30.0f * direction.x, 30.0f * direction.y, 0.0f};
  desc.m_generic.m_maxInitialVelocity = {80.0f * direction.x, 80.0f * direction.y, 0.0f};
  desc.geometryNameId = bm::hashId("particle_triangle");
  return desc;
}

// The caller owns the result and must release it with ParticleEmitter::destroy. It is null when
// the emitter cannot be created.
ParticleEmitter* createHintTrailEmitter(const ParticleEmitterDescEx& desc, ParticleWorld* world, uint64_t identity) {
  ParticleEmitter* emitter = ParticleEmitter::create(desc, world, identity);
  if (emitter == nullptr) return nullptr;
  emitter->pipelineId = bm::hashId("generic_particle_masked");
  emitter->texture = bm::gfx::findRenderTarget(bm::hashId("overlay"));
  return emitter;
}

void FrameWeave::buildSwipeEntities(NodeDesc& node) { buildSwipeEntities(node.swipes); }

// Each entry gets three neighbouring entities: root, indicator and caption. The glyphs lie in a
// block of their own as children of the caption. The order of the entries matters: it decides
// which shown swipe is reused and which number a caption gets.
void FrameWeave::buildSwipeEntities(const std::vector<SwipeEntry>& entries) {
  if (entries.empty()) return;
  World& world = m_storyWorld;

  // Roots of the swipes already shown, in index order: entry p reuses the p-th.
  std::vector<uint64_t> reuse;
  for (uint64_t index = 0; index < std::min(world.highWater(), world.capacity()); ++index) {
    // Hidden swipes wait for their destruction and are not reused.
    if ((world.masks[index] & kCmpSwipe) != 0 && isLive(world, index)) reuse.push_back(world.parents[index]);
  }

  auto* texts = bm::instanceOf<bm::LocalizationManagerImplementation>();
  const bm::LanguageId language = texts != nullptr ? texts->getTextLanguage() : bm::kDefaultLanguage;
  const bool rightToLeft = language == kRightToLeftLanguage;
  const float captionScale = rightToLeft ? kRightToLeftCaptionScale : kCaptionScale;
  // Each kind counts for itself and from 0 on every call: drag, swipe, drag take the numbers 0, 0
  // and 1. The number is part of the text key, so a rebuild must pass the entries in the same
  // order to find the same captions.
  std::map<uint32_t, int32_t> captionCounters {{bm::hashId("drag"), 0}, {bm::hashId("swipe"), 0}};

  bm::ResourceManager* cache = bm::ResourceManager::instance();
  // Looked up, not loaded: the label font and the indicator stay resident.
  bm::ResourceRef<bm::Font*> font;
  bm::ResourceRef<bm::gfx::Texture_t*> matte;
  if (cache != nullptr) {
    font = cache->findReadyFont(bm::resolveFontForTextLanguage("label_font", language));
    matte = cache->findResource<bm::gfx::Texture_t*>(bm::hashId(kChoiceMatteTexture));
  }
  const TimelineManager* timelines = bm::instanceOf<TimelineManager>();
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  bm::gfx::Sampler_t* sampler = m_renderGraph.clampLinearSampler();
  const float width = m_videoSize.x;
  const float height = m_videoSize.y;

  for (size_t p = 0; p < entries.size(); ++p) {
    SwipeEntry entry = entries[p];
    // From -1 upwards the position and direction come from a timeline; -2, which the rebuild
    // passes, keeps those already in the entry.
    if (entry.timelineOwner >= -1) {
      const std::vector<AnimFloats> points = timelines != nullptr
                                                 ? timelines->getControlPointValues(entry.timelineProperty, entry.timelineOwner)
                                                 : std::vector<AnimFloats> {};
      // A direction needs two points. The check comes before any allocation, so a skipped entry
      // leaves no half-built swipe and takes no caption number.
      if (points.size() < 2) continue;
      entry.pos = {points.front()[0], points.front()[1]};
      // Only the ends count, not the points between: from (0.2, 0.5) to (0.8, 0.5) gives the
      // position (0.2, 0.5) and the direction (1, 0).
      entry.dir = normalised({points.back()[0] - points.front()[0], points.back()[1] - points.front()[1]});
    }

    bool fresh = true;
    uint64_t root = 0;
    // The indicator and the caption are addressed as root + 1 and root + 2, so all three must lie
    // within the capacity.
    if (p < reuse.size() && reuse[p] + 2 < world.capacity()) {
      root = reuse[p];
      fresh = false;
    } else {
      root = world.allocateEntityBlock(3);
    }
    const uint64_t indicator = root + 1;
    const uint64_t caption = root + 2;

    // Root.
    world.masks[root] |= kCmpTransform;
    world.positions[root] = {};
    world.rotations[root] = {};
    world.scales[root] = {1.0f, 1.0f, 1.0f};
    world.ids[root] = static_cast<int32_t>(p);
    // A drag gets no record. The rebuild tells the two kinds apart by this and recovers a drag
    // from its entities instead.
    if (!entry.isDrag) {
      if ((world.masks[root] & kCmpSwipeParent) == 0 || !world.swipes[root]) {
        world.masks[root] |= kCmpSwipeParent;
        world.swipes[root] = makeOwned<Swipe>();
      }
      Swipe& swipe = *world.swipes[root];
      swipe.text = entry.text;
      swipe.position = entry.pos;
      swipe.direction = entry.dir;
      swipe.minSpeed = entry.minSpeed;
      swipe.minDistance = entry.minDist;
      swipe.duration = entry.duration;
      swipe.fadeInDuration = entry.fadeInDuration;
      swipe.visible = entry.visible;
    }

    // Indicator.
    world.parents[indicator] = root;
    world.masks[indicator] |= kIndicatorMask;
    // A reused indicator keeps its texture and pulse; everything below is set again for both.
    if (fresh) {
      if (cache != nullptr) world.textures[indicator] = cache->findResource<bm::gfx::Texture_t*>(bm::hashId(kSwipeShapeTexture));
      world.pulses[indicator] = makeOwned<vesk::Pulse>(indicatorPulse());
    }
    const float aspect = textureAspect(world.textures[indicator].payload());
    // Both sides derive from the video width: 1920 and an aspect of 2 give 192 by -96. The
    // negative height turns the quad over, and the caption offsets below have to reckon with that
    // sign.
    world.scales[indicator] = {kIndicatorSize * width * aspect, -kIndicatorSize * width, 1.0f};
    // Entry positions are fractions of the video: 0.5 of 1920 becomes 960. The rebuild divides by
    // the same size to get them back.
    world.positions[indicator] = {entry.pos.x * width, entry.pos.y * height, 0.0f};
    world.layers[indicator] = static_cast<uint32_t>(entry.timelineOwner + 1);
    world.ids[indicator] = static_cast<int32_t>(p);
    // Half a turn is added to the swipe's angle, so (1, 0) gives pi. The rebuild reverses this by
    // negating the cosine and sine; change both together.
    const float angle = std::atan2(entry.dir.y, entry.dir.x) + kPi;
    world.rotations[indicator] = rotationAboutZ(angle);
    world.drawIds[indicator] = bm::hashId("swipe_indicator");
    world.renderables[indicator] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    // A reused indicator gets a new buffer: the one it held goes first.
    releaseDrawBuffer(world, indicator);
    world.drawBuffers[indicator] = createDrawConstantBuffer(device);
    world.markOwnDrawBuffer(indicator);
    world.times[indicator] = 0.0f;
    std::fill_n(world.drawCallData[indicator].values.begin() + 20, 4, 1.0f);
    // The old emitter goes before the new one is made, since both carry the indicator's index as
    // their identity.
    world.particleEmitters[indicator].reset();
    const bm::Vec3 indicatorPosition = world.positions[indicator];
    const bm::Vec3 indicatorScale = world.scales[indicator];
    // The angle points against the swipe, so the trail starts one indicator width behind it: at
    // (960, 540) with a width of 192 and direction (1, 0), that is (768, 540).
    const bm::Vec3 trailStart {indicatorScale.x * std::cos(angle) + indicatorPosition.x,
                               indicatorScale.x * std::sin(angle) + indicatorPosition.y, 0.0f};
    world.particleEmitters[indicator] = Owned<ParticleEmitter>(
        createHintTrailEmitter(hintTrailEmitterDesc(trailStart, entry.dir), &m_particleWorld, indicator),
        &ParticleEmitter::destroy);

    // Caption.
    world.parents[caption] = root;
    // The entry's text only decides whether there is a caption; the words drawn are looked up
    // below. An entry without text uses up no number.
    if (entry.text.empty()) continue;

    const uint32_t kindId = bm::hashId(entry.kind);
    const int32_t number = captionCounters[kindId]++;
    std::string text;
    if (texts != nullptr) text = texts->getText(bm::hashId(texts->makeUniqueKey(entry.kind.c_str(), number)));

    const float px = indicatorPosition.x, py = indicatorPosition.y;
    const float sx = indicatorScale.x, sy = indicatorScale.y;
    const float dx = entry.dir.x, dy = entry.dir.y;
    const float absX = std::fabs(dx), absY = std::fabs(dy);
    // The absolute values fold every direction into a slant from 0 to a quarter turn: (-0.6, -0.8)
    // and (0.6, 0.8) both give about 0.93. This keeps the caption from ever being turned upside
    // down.
    const float b = std::atan2(-absY, -absX) + kPi;
    // For a direction of length 1 this means within about 6 degrees of level.
    const bool horizontal = absY < 0.1f && absX > 0.1f;
    float captionX = 0.0f, captionY = 0.0f;
    if (horizontal) {
      // For (1, 0) with an indicator of 192 by -96 at (960, 540), c is pi and the caption lands at
      // (1084.8, 602.4): 0.65 of the width along and 0.65 of the height across.
      const float c = angle - absY * kPi / 2.0f;
      captionX = -0.8f * sx * std::cos(c) - 0.5f * sy * std::sin(c) + px;
      captionY = 0.5f * sy * std::cos(c) - 0.8f * sx * std::sin(c) + py;
      captionX += 0.2f * sx;
      captionY -= 0.15f * sy;
      if (dx > 0.0f) captionX -= 0.35f * sx;
    } else if (dy < 0.0f) {
      // The height sy is negative, so subtracting it moves the caption towards greater x: with -96
      // by 48.
      captionX = px - 0.5f * sy;
      captionY = py - 0.8f * sx;
    } else {
      captionX = px + 0.7f * sy;
      captionY = py - 0.2f * sx;
    }

    std::vector<bm::GlyphQuad> quads;
    std::vector<std::string> quadTexts;
    bm::Font* labelFont = font.payload();
    // Without a font there are no quads, and the caption is set up with zero glyphs.
    if (labelFont != nullptr) {
      bm::TextLayout layout;
      layout.font = labelFont;
      // The caption of a swipe to the right and down ends at the indicator,
      // any other begins there, seen from the left. The layout aligns by the
      // text's reading direction, so right-to-left text takes the other end,
      // or it would run away from the indicator and out of the picture.
      const bool endsAtIndicator = dx >= 0.0f && dy >= 0.0f;
      const bool textRightToLeft = bm::detectReadingDirection(bm::decodeUtf8(text)) == bm::kReadingRightToLeft;
      layout.horizontalAlignment = endsAtIndicator != textRightToLeft ? bm::kAlignEnd : bm::kAlignStart;
      layout.verticalAlignment = bm::kAlignBaseline;
      layout.maximumWidth = kWrapFactor * width;
      bm::layoutGlyphs(layout, text, quads, quadTexts);
    }
    const uint32_t glyphCount = static_cast<uint32_t>(quads.size());
    // The glyphs must be contiguous, because the caption's instanced draw names them by first
    // index and count.
    const uint64_t firstGlyph = glyphCount != 0 ? world.allocateEntityBlock(glyphCount) : 0;
    // Cancels the caption's own turn by b, so that the letters stand upright. In the right-to-left
    // language they keep the caption's slant.
    const bm::Quat upright = rightToLeft ? bm::Quat {} : rotationAboutZ(-b);
    const std::vector<float> centres = glyphCentresAlongLine(quads);
    // The letters of a caption that is not level stay upright and are
    // stacked along it: each stands the larger side of the one before, and a
    // fifth more, beyond it, with a word gap after a space.
    float previousX = 0.0f, previousStep = 0.0f;
    for (uint32_t j = 0; j < glyphCount; ++j) {
      const uint64_t glyph = firstGlyph + j;
      // The word gap of a stacked caption opens before the glyph after a space.
      const bool followsSpace = j > 0 && isSpaceGlyph(quadTexts[j - 1]);
      auto glyphText = EditableText::create();
      glyphText->text = quadTexts[j];
      world.texts[glyph] = std::move(glyphText);

      bm::TextPoint first, opposite;
      quads[j].getRect(first, opposite);
      const float w = opposite.x - first.x;
      const float h = opposite.y - first.y;
      // Glyphs are placed by their centre: this is the middle between the two corners.
      const float cy = opposite.y - 0.5f * h;
      float x = 0.0f;
      if (horizontal) {
        x = centres[j];
      } else {
        if (rightToLeft) {
          // Measured from the first glyph, which therefore sits at the caption's origin.
          x = centres[j] - centres[0];
        } else {
          // With a step of 36 the second glyph stands at 36, or at 76 if the first was a space.
          x = previousX + previousStep + (followsSpace ? kSpaceAdvance : 0.0f);
          previousX = x;
          previousStep = stackedGlyphStep(w, h);
        }
        // Checked at the last glyph, once the full length is known. The shift moves the caption's
        // origin, so the glyphs already placed follow without being touched.
        if (j + 1 == glyphCount && dy > 0.0f) {
          // A long caption of a downward swipe would run past the indicator:
          // it moves back along its own slant.
          const float sb = std::sin(b);
          if (sb * x + captionY > sb * 2.0f * sx + py) {
            // Half of what exceeds two indicator widths. Straight down, with a width of 192 and x
            // = 600, back is 108 and the caption moves up by that much.
            const float back = (x - 2.0f * sx) * 0.5f;
            captionY -= back * sb;
            captionX -= back * std::cos(b);
          }
        }
      }

      // Only a transform: the glyphs are drawn through the caption's instanced call, not one by
      // one.
      world.masks[glyph] = kCmpTransform;
      world.parents[glyph] = caption;
      world.positions[glyph] = {x, cy, 0.0f};
      world.rotations[glyph] = upright;
      world.scales[glyph] = {0.5f * w, 0.5f * h, 1.0f};
      setGlyphDrawData(world.drawCallData[glyph], first, w, h, quads[j], kSwipeGlyphTint);
      world.localBounds[glyph] = CmpAABB {};
    }

    world.masks[caption] |= kCaptionMask;
    world.states[caption] |= kCaptionState;
    // Written after the loop, which may still have moved the caption.
    world.positions[caption] = {captionX, captionY, 0.0f};
    world.scales[caption] = {captionScale, captionScale, 1.0f};
    world.rotations[caption] = bm::quatFromEuler(b, 0.0f, 0.0f);
    auto captionText = EditableText::create();
    // The whole text stays on the caption, where the rebuild reads it for a drag.
    captionText->text = text;
    world.texts[caption] = std::move(captionText);
    world.drawIds[caption] = bm::hashId("swipe_char");
    CmpTexture& bindings = world.textureBindings[caption];
    bindings.textures[0] = labelFont != nullptr ? labelFont->getTexture() : nullptr;
    bindings.textures[1] = matte.payload();
    bindings.samplers[0] = sampler;
    bindings.samplers[1] = sampler;
    // The instance buffer is sized by the glyph count, so a reused caption cannot keep its old
    // one.
    releaseDrawBuffer(world, caption);
    world.drawBuffers[caption] = createInstanceBuffer(device, glyphCount);
    world.markOwnDrawBuffer(caption);
    world.instancedDrawCalls[caption] = CmpInstancedDrawCall {static_cast<uint32_t>(firstGlyph), glyphCount};
    world.renderables[caption] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
  }
}

void FrameWeave::rebuildSwipesForTextLanguage() {
  // While the story is held under menus the flag stays set, so the rebuild is put off, not lost.
  if ((m_flags & kEngineTextLanguageChanged) == 0 || (m_flags & kEngineStoryHeldUnderMenus) != 0) return;
  World& world = m_storyWorld;
  std::vector<SwipeEntry> entries;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpSwipe) == 0 || !isLive(world, index)) continue;
    const uint64_t root = world.parents[index];
    if (root >= world.capacity()) continue;
    SwipeEntry entry;
    if ((world.masks[root] & kCmpSwipeParent) != 0 && world.swipes[root]) {
      const Swipe& swipe = *world.swipes[root];
      entry.text = swipe.text;
      entry.pos = swipe.position;
      entry.dir = swipe.direction;
      entry.minSpeed = swipe.minSpeed;
      entry.minDist = swipe.minDistance;
      entry.duration = swipe.duration;
      entry.fadeInDuration = swipe.fadeInDuration;
      entry.visible = swipe.visible;
      entry.isDrag = false;
      entry.timelineOwner = -2;
      entry.kind = "swipe";
      // The descendants include the glyphs below the caption, so the whole swipe goes at once.
      std::vector<uint64_t> doomed;
      World::collectDescendants(world, root, doomed);
      deactivateSwipe(world, root);
      for (uint64_t descendant : doomed) deactivateSwipe(world, descendant);
    } else {
      // No record means a drag: its text comes from the caption, its position and direction from
      // the indicator.
      const std::vector<uint64_t> children = World::getChildren(world, root);
      for (uint64_t child : children) {
        if ((world.masks[child] & kCmpText) != 0 && world.texts[child]) entry.text = world.texts[child]->text;
      }
      entry.pos = {world.positions[index].x / m_videoSize.x, world.positions[index].y / m_videoSize.y};
      // The indicator is turned by half a turn past the swipe's own angle.
      const float yaw = quatToEuler(world.rotations[index]).z;
      entry.dir = {-std::cos(yaw), -std::sin(yaw)};
      entry.minSpeed = 0.0f;
      entry.minDist = 0.0f;
      entry.duration = 0.0f;
      entry.fadeInDuration = 1.0f;
      entry.visible = true;
      entry.isDrag = true;
      entry.timelineOwner = -2;
      entry.timelineProperty = -1;
      entry.kind = "drag";
      deactivateSwipe(world, root);
      for (uint64_t child : children) {
        deactivateSwipe(world, child);
        // Glyphs hang two levels below the root, under the caption.
        for (uint64_t grandchild : World::getChildren(world, child)) deactivateSwipe(world, grandchild);
      }
    }
    entries.push_back(std::move(entry));
  }
  if (!entries.empty()) {
    // Destroyed before the build. The old swipes are inactive by now, so the build does not reuse
    // them and makes each one afresh in the new language.
    destroyInactiveEntities(world, m_firstActiveEntity);
    buildSwipeEntities(entries);
  }
  // Cleared even when no swipe was shown, so the scan does not repeat for the same change.
  m_flags &= ~uint64_t {kEngineTextLanguageChanged};
}

// Hiding only clears the active bit across each swipe's tree. Entities already hidden are passed
// over again without effect.
void FrameWeave::hideSwipes() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpSwipe) == 0) continue;
    const uint64_t root = world.parents[index];
    if (root >= world.capacity()) continue;
    deactivateSwipe(world, root);
    for (uint64_t descendant : world.getFollowingDescendants(root)) deactivateSwipe(world, descendant);
  }
}

}  // namespace fv
