// Labels of a node (one entity each, its glyphs drawn as "swipe_char"
// instances) and the loading menu's animated icon.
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

namespace fv {
namespace {

constexpr uint64_t kLabelMask = kCmpText | kCmpTransform | kCmpInstanced;
constexpr uint64_t kLabelState = 0x2200;
constexpr uint32_t kLabelOffMenuNode = 0x1;  // LabelDesc flags: the node is not a menu node
constexpr float kLabelWrapFactor = 0.9f;
constexpr float kGlyphTint[4] = {1.0f, 0.6f, 0.6f, 0.9f};
constexpr uint32_t kNoGlyphs = 0xFFFFFFFFu;

constexpr const char* kLabelMatte = "data/textures/masks/choiceMatte.dds";
constexpr const char* kLoadingIcon = "data/textures/corvin_loading_icon.dds";
constexpr float kLoadingIconSecondsPerFrame = 1.0f / 24.0f;

// The label font of the text language, once it is ready; it stays resident.
bm::ResourceRef<bm::Font*> labelFontOf(bm::LanguageId language) {
  bm::ResourceManager* cache = bm::ResourceManager::instance();
  if (cache == nullptr) return {};
  return cache->findReadyFont(bm::resolveFontForTextLanguage("label_font", language));
}

// The label's glyph quads and the characters each draws.
void layOutLabel(const std::string& text, bm::Font* font, float maximumWidth, std::vector<bm::GlyphQuad>& quads,
                 std::vector<std::string>& quadTexts) {
  quads.clear();
  quadTexts.clear();
  // Without the font a label keeps its text but has no glyphs to draw.
  if (font == nullptr) return;
  bm::TextLayout layout;
  layout.font = font;
  layout.horizontalAlignment = bm::kAlignStart;
  layout.verticalAlignment = bm::kAlignBaseline;
  layout.maximumWidth = maximumWidth;
  bm::layoutGlyphs(layout, text, quads, quadTexts);
}

}  // namespace

void FrameWeave::buildLabelEntities(std::vector<LabelDesc> labels) {
  if (labels.empty()) return;
  auto* texts = bm::instanceOf<bm::LocalizationManagerImplementation>();
  bm::ResourceManager* cache = bm::ResourceManager::instance();
  const bm::LanguageId language = texts != nullptr ? texts->getTextLanguage() : bm::kDefaultLanguage;
  const bm::ResourceRef<bm::Font*> font = labelFontOf(language);
  bm::ResourceRef<bm::gfx::Texture_t*> matte;
  if (cache != nullptr) matte = cache->findResource<bm::gfx::Texture_t*>(bm::hashId(kLabelMatte));
  bm::gfx::Sampler_t* sampler = m_renderGraph.clampLinearSampler();

  World& world = m_storyWorld;
  const uint64_t first = world.allocateEntityBlock(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    const LabelDesc& label = labels[i];
    const uint64_t index = first + i;
    world.masks[index] |= kLabelMask | ((label.flags & kLabelOffMenuNode) != 0 ? uint64_t{kCmpOverlayHistory} : uint64_t{0});
    world.states[index] |= kLabelState;
    world.positions[index] = label.position;
    world.scales[index] = label.scale;
    world.rotations[index] = bm::Quat {};
    world.textIds[index] = label.textId;
    world.textKeys[index].assign(label.variable);
    auto text = EditableText::create();
    if (texts != nullptr) text->text = texts->getText(label.textId);
    world.texts[index] = std::move(text);
    world.drawIds[index] = bm::hashId("swipe_char");
    world.textureBindings[index].textures[1] = matte.payload();
    world.textureBindings[index].samplers[0] = sampler;
    world.textureBindings[index].samplers[1] = sampler;
    world.renderables[index] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    world.instancedDrawCalls[index] = CmpInstancedDrawCall {kNoGlyphs, 0};
    placeLabelGlyphs(index, font.payload());
  }
  m_flags |= kEnginePromptShown;
}

bool FrameWeave::isGlyphLabel(uint64_t index) const {
  const World& world = m_storyWorld;
  return (world.masks[index] & kLabelMask) == kLabelMask && world.drawIds[index] == bm::hashId("swipe_char");
}

void FrameWeave::relayGlyphLabel(uint64_t index) {
  auto* texts = bm::instanceOf<bm::LocalizationManagerImplementation>();
  const bm::LanguageId language = texts != nullptr ? texts->getTextLanguage() : bm::kDefaultLanguage;
  placeLabelGlyphs(index, labelFontOf(language).payload());
}

void FrameWeave::placeLabelGlyphs(uint64_t index, bm::Font* labelFont) {
  World& world = m_storyWorld;
  const std::string text = world.texts[index] ? world.texts[index]->text : std::string();
  std::vector<bm::GlyphQuad> quads;
  std::vector<std::string> quadTexts;
  layOutLabel(text, labelFont, kLabelWrapFactor * m_videoSize.x, quads, quadTexts);
  const uint32_t glyphCount = static_cast<uint32_t>(quads.size());

  // A text of another language (a language switch) may need more glyphs than
  // the label has entities for: those it had are cleared and a new block
  // taken; fewer reuse the block in place.
  const CmpInstancedDrawCall previous = world.instancedDrawCalls[index];
  const uint32_t previousCount = previous.firstInstanceEntity != kNoGlyphs ? previous.instanceCount : 0;
  uint64_t next = previous.firstInstanceEntity;
  if (glyphCount > previousCount) {
    for (uint32_t j = 0; j < previousCount; ++j) {
      world.masks[previous.firstInstanceEntity + j] = 0;
      world.states[previous.firstInstanceEntity + j] = 0;
    }
    next = world.allocateEntityBlock(glyphCount);
  } else {
    for (uint32_t j = glyphCount; j < previousCount; ++j) {
      world.masks[previous.firstInstanceEntity + j] = 0;
      world.states[previous.firstInstanceEntity + j] = 0;
    }
  }
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (glyphCount > previousCount || world.drawBuffers[index] == nullptr) {
    if (device != nullptr && world.drawBuffers[index] != nullptr) device->destroyBuffer(world.drawBuffers[index]);
    world.drawBuffers[index] = createInstanceBuffer(device, glyphCount);
  }
  world.textureBindings[index].textures[0] = labelFont != nullptr ? labelFont->getTexture() : nullptr;
  world.instancedDrawCalls[index] =
      CmpInstancedDrawCall {glyphCount != 0 ? static_cast<uint32_t>(next) : kNoGlyphs, glyphCount};

  // Each letter stands where the layout set it, as far from its neighbours
  // as the font advances it, so narrow letters do not open gaps around them.
  const std::vector<float> centres = glyphCentresAlongLine(quads);
  for (uint32_t j = 0; j < glyphCount; ++j) {
    const uint64_t glyph = next + j;
    // A space has no shape of its own: it stands where its neighbour does.
    uint32_t shaped = j;
    if (isSpaceGlyph(quadTexts[j])) shaped = j == 0 ? 1 : j - 1;
    if (shaped >= glyphCount) shaped = j;
    bm::TextPoint first, opposite;
    quads[shaped].getRect(first, opposite);
    const float width = opposite.x - first.x;
    const float height = opposite.y - first.y;
    const float centreY = opposite.y - 0.5f * height;

    world.masks[glyph] = kCmpTransform;
    world.states[glyph] |= kEntityChoiceBuilt;
    world.parents[glyph] = index;
    auto glyphText = EditableText::create();
    glyphText->text = quadTexts[j];
    world.texts[glyph] = std::move(glyphText);
    world.positions[glyph] = bm::Vec3 {centres[shaped], centreY, 0.0f};
    world.rotations[glyph] = bm::Quat {};
    world.scales[glyph] = bm::Vec3 {0.5f * width, 0.5f * height, 1.0f};
    setGlyphDrawData(world.drawCallData[glyph], first, width, height, quads[j], kGlyphTint);
    world.localBounds[glyph] = CmpAABB {};
  }
}

int64_t FrameWeave::setupLoadingIcon() {
  World& world = m_storyWorld;
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    if ((world.masks[index] & kCmpLoadingIcon) == 0) continue;
    world.masks[index] &= ~uint64_t {kCmpTexturedQuad | kCmpAreaRegion | kCmpRenderMain};
    world.masks[index] |= kCmpGuiOverlay | kCmpAnimatedTexture;
    bm::ResourceManager* cache = bm::ResourceManager::instance();
    world.textures[index] = cache != nullptr ? cache->loadTexture(kLoadingIcon, 0) : bm::ResourceRef<bm::gfx::Texture_t*> {};
    world.drawIds[index] = bm::hashId("animated_texture");
    uint32_t frameCount = 0;
    bm::gfx::Context* device = bm::gfx::getGraphicsContext();
    if (device != nullptr && world.textures[index].payload() != nullptr) {
      if (const bm::gfx::TextureDesc* desc = device->getTextureDesc(world.textures[index].payload())) {
        frameCount = static_cast<uint32_t>(desc->arraySize);
      }
    }
    world.animatedTextures[index] = CmpAnimatedTexture {0, frameCount, kLoadingIconSecondsPerFrame};
    world.times[index] = 0.0f;
    world.rotations[index] = bm::Quat {};
    // On a menu copy the cached menu's buffer stays with the menu; the new
    // one is the copy's own and goes when the menu closes.
    const bool ownsBuffer = !world.isBorrowed(index) || (world.borrowed[index] & World::kBorrowedOwnsDrawBuffer) != 0;
    if (device != nullptr && world.drawBuffers[index] != nullptr && ownsBuffer) {
      device->destroyBuffer(world.drawBuffers[index]);
    }
    world.drawBuffers[index] = createDrawConstantBuffer(device);
    world.markOwnDrawBuffer(index);
    world.renderables[index] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
    return static_cast<int64_t>(index);
  }
  return -1;
}

}  // namespace fv
