// Text choices become entities: one block per choice group holding the four
// layer roots, the owners with their vesk::Choice, one choice string per
// style, and for per-character choices one entity per glyph and style drawn
// as instances by the style's layer root.
#include "story/choice_entities.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/draw_buffers.h"
#include "engine/frame_weave.h"
#include "story/hint_entities.h"
#include "framework/hash_id.h"
#include "framework/random.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "gfx/text_geometry.h"
#include "gfx/text_layout.h"
#include "story/choice_entries.h"

namespace fv {
namespace {

constexpr int32_t kChoiceStyleCount = 4;
constexpr int32_t kChoiceGroupCount = 3;  // story, menu and icon choices
constexpr uint64_t kChoicePerCharacter = 0x1;
constexpr uint64_t kChoiceOwnerFlagged = 0x4000;  // ChoiceFlags bit that marks the owner 0x100000

constexpr uint64_t kLayerRootMask = kCmpChoiceLayer | kCmpLayer;
constexpr uint64_t kOwnerMask = kCmpChoice | kCmpText | kCmpAreaRegion | kCmpTransform;
constexpr uint64_t kStringMask = kCmpHoverScaled | kCmpAreaRegion | kCmpTransform;
constexpr uint64_t kCharMask = kCmpChoiceChar | kCmpTransform;
constexpr uint64_t kOwnerState = 0x2200;
constexpr uint64_t kHiddenChoiceMask =
    kCmpChoice | kCmpChoiceLayer | kCmpHoverScaled | kCmpSwipeParent | kCmpChoiceOwner | kCmpChoiceChar | kCmpChoiceString;

// Every owner hovers and tightens the same way, whatever its file said.
constexpr float kOwnerHitboxExpand = 0.05f;
constexpr float kOwnerTightenDistance = 0.4f;

constexpr const char* kChoiceMatte = "data/textures/masks/choiceMatte.dds";

// The parts of a description the block needs after laying it out.
struct LaidOutChoice {
  TextChoiceDesc desc;
  bm::ResourceRef<bm::Font*> font;
  std::string text;
  bm::TextLayout layout;
  std::vector<bm::GlyphQuad> quads;
  bool perCharacter = false;
  uint64_t owner = 0;
  uint64_t choiceString = 0;  // of the style being built
};

// Slots 16 to 19 get the first corner's x and y, the width, and the height divided by the width. A
// glyph from (10, 20) to (14, 28) gives 10, 20, 4 and 2; a glyph of zero width gets 0 as its last
// value, which avoids the division.
void setGlyphRect(CmpDrawCallData& data, const bm::GlyphQuad& quad) {
  bm::TextPoint first, opposite;
  quad.getRect(first, opposite);
  const float width = opposite.x - first.x;
  data.values[16] = first.x;
  data.values[17] = first.y;
  data.values[18] = width;
  data.values[19] = width != 0.0f ? (opposite.y - first.y) / width : 0.0f;
}

// Slots 20 to 22 take the corner and the width only; the height is not stored, and slot 23 is left
// as it was.
void setUvRect(CmpDrawCallData& data, const bm::GlyphQuad& quad) {
  bm::TextPoint first, opposite;
  quad.getUvRect(first, opposite);
  data.values[20] = first.x;
  data.values[21] = first.y;
  data.values[22] = opposite.x - first.x;
}

}  // namespace

ChoiceCharValues drawChoiceCharValues(std::string_view glyphText, int32_t choiceIndex, uint32_t glyphIndex,
                                      float descTime, const ChoiceTextParams& params) {
  // The index is widened with its sign before the unsigned sum, so choice -1 with glyph 1 wraps to
  // 0. Choice 3 glyph 2 and choice 2 glyph 3 both give 5: with the same byte they draw the same
  // values.
  const uint64_t sequence = static_cast<uint64_t>(static_cast<int64_t>(choiceIndex)) + glyphIndex;
  bm::Pcg32 generator = bm::seedPcg32(bm::hashId(glyphText), sequence);
  // Scales a 32-bit number by 2^-32: 2147483648 gives 0.5, and the largest values round up to
  // exactly 1.
  auto draw = [&generator] { return static_cast<float>(generator.next()) * 2.3283064e-10f; };
  ChoiceCharValues values;
  // The draws are taken in a fixed order: time, alpha, blurriness, fade. A draw inserted among
  // them would change every later value. The last three go linearly from minimum to maximum: alpha
  // between 0.4 and 0.8 with a draw of 0.5 gives 0.6.
  values.time = descTime + 100.0f * draw();
  values.character.alpha = params.charMinAlpha + (params.charMaxAlpha - params.charMinAlpha) * draw();
  values.character.blurriness =
      params.charMinBlurriness + (params.charMaxBlurriness - params.charMinBlurriness) * draw();
  values.character.fadeDurationMult =
      params.charMinFadeDurationMult + (params.charMaxFadeDurationMult - params.charMinFadeDurationMult) * draw();
  return values;
}

// Writes the owner in the form collectChoiceEntries reads back. The mask is replaced, while state
// bits are added to what the entity already has.
void World::makeChoiceOwner(uint64_t index, const TextChoiceDesc& desc, bm::Vec2 videoSize) {
  masks[index] = kOwnerMask | (desc.hasAlignment ? uint64_t {kCmpAlignment} : 0);
  states[index] |= kOwnerState;
  // getSelectedArea treats an owner with this state as a plain choice even while a panning view is
  // active.
  if ((desc.choice.m_flags & kChoiceOwnerFlagged) != 0) states[index] |= kEntityAreaAsPlainChoice;
  if (desc.ownerStateFlag) states[index] |= kEntityCopiedIntoChoices;
  parents[index] = 0;
  // x and y come as fractions of the video size and are stored in its units: 0.5 of a width of
  // 1920 becomes 960. z is kept unscaled.
  positions[index] = bm::Vec3 {desc.position.x * videoSize.x, desc.position.y * videoSize.y, desc.position.z};
  rotations[index] = desc.rotation;
  scales[index] = bm::Vec3 {1.0f, 1.0f, 1.0f};
  if (desc.hasAlignment) alignments[index] = desc.alignment;
  if (!desc.textKey.empty()) textKeys[index].assign(desc.textKey);
  ids[index] = desc.choiceIndex;
  textIds[index] = desc.textId;
  times[index] = desc.time;
  auto choice = makeOwned<vesk::Choice>(desc.choice);
  choice->m_hitboxExpand = kOwnerHitboxExpand;
  choice->m_tightenDist = kOwnerTightenDistance;
  choices[index] = std::move(choice);
}

// Each group with members gets its own block, with the members in the order they had in descs. A
// group without members gets no block, not even roots, and a description whose m_group is outside
// 0 to 2 is not built.
void FrameWeave::buildChoiceEntities(World& world, std::vector<TextChoiceDesc> descs) {
  for (int32_t group = 0; group < kChoiceGroupCount; ++group) {
    std::vector<TextChoiceDesc> members;
    for (const TextChoiceDesc& desc : descs) {
      if (desc.choice.m_group == group) members.push_back(desc);
    }
    if (!members.empty()) buildChoiceLayerEntities(world, std::move(members));
  }
}

// Fills one block in a fixed order: the layer roots, one owner per choice, then for each style its
// choice strings followed by its glyphs. All descriptions must share one group, because only the
// first one's is read and stored in the roots.
void FrameWeave::buildChoiceLayerEntities(World& world, std::vector<TextChoiceDesc> descs) {
  if (descs.empty()) return;
  // Whole-text choices come first and per-character ones last, each in their old order, so that
  // choices.back() is a per-character choice whenever there is one. lastFont relies on this: its
  // texture is the one bound for the glyph draws.
  std::stable_partition(descs.begin(), descs.end(), [](const TextChoiceDesc& desc) {
    return (desc.choice.m_flags & kChoicePerCharacter) == 0;
  });
  const int32_t group = descs.front().choice.m_group;

  std::vector<LaidOutChoice> choices(descs.size());
  uint64_t glyphTotal = 0;
  for (size_t i = 0; i < descs.size(); ++i) {
    LaidOutChoice& choice = choices[i];
    choice.desc = std::move(descs[i]);
    choice.perCharacter = (choice.desc.choice.m_flags & kChoicePerCharacter) != 0;
    // The font must be found before the text: getChoiceText may set textId to 0, and choiceFontId
    // picks the language from textId.
    choice.font = getChoiceFont(choice.desc);
    choice.text = getChoiceText(choice.desc);
    choice.layout.font = choice.font.payload();
    choice.layout.horizontalAlignment = bm::kAlignCentre;
    choice.layout.verticalAlignment = bm::kAlignBaseline;
    choice.layout.maximumWidth = choice.desc.getWrapWidth() * m_videoSize.x;
    // Without a font there are no quads, so a per-character choice then adds nothing to glyphTotal
    // but still gets its owner and strings.
    if (choice.layout.font != nullptr) bm::layoutGlyphs(choice.layout, choice.text, choice.quads);
    if (choice.perCharacter) glyphTotal += choice.quads.size();
  }

  // Five per choice are the owner and its string in each of the four styles; glyphs are repeated
  // per style. Two choices, one of them per-character with 6 glyphs, need 4 + 10 + 24 = 38. The
  // loops below must advance next exactly this far, or entities fall outside the block.
  const uint64_t count = kChoiceStyleCount + 5 * choices.size() + kChoiceStyleCount * glyphTotal;
  uint64_t next = world.allocateEntityBlock(count);
  const uint64_t firstRoot = next;
  next += kChoiceStyleCount;

  bm::ResourceManager* cache = bm::ResourceManager::instance();
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  bm::gfx::Sampler_t* sampler = m_renderGraph.clampLinearSampler();
  bm::ResourceRef<bm::gfx::Texture_t*> matte;
  if (cache != nullptr) matte = cache->findResource<bm::gfx::Texture_t*>(bm::hashId(kChoiceMatte));
  bm::Font* lastFont = choices.back().font.payload();

  for (int32_t style = 0; style < kChoiceStyleCount; ++style) {
    const uint64_t root = firstRoot + style;
    world.masks[root] = kLayerRootMask;
    world.states[root] |= kEntityChoiceBuilt;
    world.parents[root] = 0;
    world.layers[root] = static_cast<uint32_t>(style);
    world.ids[root] = group;
    world.renderables[root] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
  }

  for (LaidOutChoice& choice : choices) {
    choice.owner = next++;
    world.makeChoiceOwner(choice.owner, choice.desc, m_videoSize);
    auto text = EditableText::create();
    text->text = choice.text;
    // The unprocessed wrapWidth is stored, not getWrapWidth(), since collectChoiceEntries copies
    // it back into a description.
    text->wrapPercent = choice.desc.wrapWidth;
    world.texts[choice.owner] = std::move(text);
  }

  const bool easyReading = isEasyReadingEnabled();
  for (int32_t style = 0; style < kChoiceStyleCount; ++style) {
    const float scale = m_engineConfig.getChoiceLayerStyle(style, easyReading).scale;
    for (LaidOutChoice& choice : choices) {
      const uint64_t index = next++;
      // Overwritten for each style: the glyph loop below uses it as the parent, so that loop must
      // run within the same style pass.
      choice.choiceString = index;
      // A per-character string has no geometry of its own; it serves as the scaled parent of its
      // glyphs, so it gets no renderable component.
      world.masks[index] = kStringMask | (choice.perCharacter ? 0 : (kCmpChoiceString | kCmpOwnsRenderable));
      world.states[index] |= kEntityChoiceBuilt;
      world.parents[index] = choice.owner;
      world.positions[index] = bm::Vec3 {};
      world.rotations[index] = bm::Quat {};
      world.scales[index] = bm::Vec3 {scale, scale, 1.0f};
      world.layers[index] = static_cast<uint32_t>(style);
      auto text = EditableText::create();
      *text = *world.texts[choice.owner];
      world.texts[index] = std::move(text);
      bm::Font* font = choice.font.payload();
      world.textureBindings[index].textures[0] = font != nullptr ? font->getTexture() : nullptr;
      world.textureBindings[index].samplers[0] = sampler;
      if (!choice.perCharacter && device != nullptr && font != nullptr) {
        const bm::TextGeometry geometry = bm::buildTextGeometry(*device, choice.layout, choice.text);
        world.renderables[index] =
            bm::hlg::Renderable {geometry.vertexBuffer, geometry.indexBuffer, geometry.firstIndex, geometry.indexCount, 0,
                                 geometry.indexFormat};
        world.localBounds[index] = CmpAABB {{geometry.boundsMin.x, geometry.boundsMin.y},
                                            {geometry.boundsMax.x, geometry.boundsMax.y}};
        world.drawBuffers[index] = createDrawConstantBuffer(device);
        world.drawIds[index] = bm::hashId("sdf_tint_font");
      } else if (!choice.perCharacter) {
        world.drawIds[index] = bm::hashId("sdf_tint_font");
      }
    }

    // All strings of the style exist by now, so its glyphs take consecutive indices, which the
    // first-and-count pair of the instanced draw call depends on.
    const uint64_t firstChar = next;
    for (LaidOutChoice& choice : choices) {
      if (!choice.perCharacter) continue;
      bm::Font* font = choice.font.payload();
      const float capHeight = font != nullptr ? font->getReferenceExtent() : 0.0f;
      for (uint32_t j = 0; j < choice.quads.size(); ++j) {
        const uint64_t index = next++;
        const bm::GlyphQuad& quad = choice.quads[j];
        world.masks[index] = kCharMask;
        world.states[index] |= kEntityChoiceBuilt;
        world.parents[index] = choice.choiceString;
        world.ids[index] = choice.desc.choiceIndex;
        world.positions[index] = bm::Vec3 {};
        world.rotations[index] = bm::Quat {};
        world.scales[index] = bm::Vec3 {1.0f, 1.0f, 1.0f};
        world.layers[index] = static_cast<uint32_t>(style);
        // The glyph's byte, not its character: multi-byte text keeps one byte a glyph.
        const std::string glyphText = j < choice.text.size() ? std::string(1, choice.text[j]) : std::string();
        auto text = EditableText::create();
        text->text = glyphText;
        world.texts[index] = std::move(text);
        setGlyphRect(world.drawCallData[index], quad);
        setUvRect(world.drawCallData[index], quad);
        bm::TextPoint first, opposite;
        quad.getRect(first, opposite);
        const float y = choice.desc.position.y;
        world.localBounds[index] = CmpAABB {{first.x, y - capHeight}, {opposite.x, y}};
        const ChoiceCharValues values =
            drawChoiceCharValues(glyphText, choice.desc.choiceIndex, j, choice.desc.time, m_engineConfig.choices);
        world.times[index] = values.time;
        world.choiceChars[index] = values.character;
      }
    }

    const uint64_t root = firstRoot + style;
    const uint64_t charCount = next - firstChar;
    // A style without glyphs keeps its root, as the block was sized for it, but the root is marked
    // not drawn and no instance buffer of length 0 is made.
    if (charCount == 0) {
      world.states[root] |= kEntityNotDrawn;
      continue;
    }
    world.masks[root] |= kCmpInstanced;
    world.drawIds[root] = bm::hashId("blurry_char");
    world.textureBindings[root].textures[0] = lastFont != nullptr ? lastFont->getTexture() : nullptr;
    world.textureBindings[root].textures[1] = matte.payload();
    world.textureBindings[root].samplers[0] = sampler;
    world.textureBindings[root].samplers[1] = bm::gfx::findSampler(bm::hashId("clampLinear"));
    world.drawBuffers[root] = createInstanceBuffer(device, static_cast<uint32_t>(charCount));
    world.instancedDrawCalls[root] =
        CmpInstancedDrawCall {static_cast<uint32_t>(firstChar), static_cast<uint32_t>(charCount)};
  }
}

// Switches off choice entities from first on by clearing kEntityActive; the entities, their masks
// and their records stay in place.
void FrameWeave::hideChoices(World& world, uint64_t first) {
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = first; index < end; ++index) {
    const uint64_t mask = world.masks[index];
    if ((mask & kHiddenChoiceMask) != 0) world.states[index] &= ~uint64_t {kEntityActive};
    // An overlay is hidden when its direct parent is a choice owner, even without a choice bit of
    // its own. Parent 0, the value given to roots and owners, is not looked up.
    const uint64_t parent = world.parents[index];
    if ((mask & kCmpGuiOverlay) != 0 && parent != 0 && parent < world.capacity() &&
        (world.masks[parent] & kCmpChoiceOwner) != 0) {
      world.states[index] &= ~uint64_t {kEntityActive};
    }
  }
}

}  // namespace fv
