// Subtitle lines drawn as one label entity each. The entities live for one
// frame: every update destroys the previous frame's lines and makes the lines
// due now, so a pause hides them at once.
#include "engine/subtitle_labels.h"

#include <algorithm>
#include <string>

#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "scripting/script_timers.h"

namespace fv {
namespace {

constexpr const char* kSubtitleFont = "subtitle_font";
// Also the signature by which findSubtitleLine recognises a subtitle entity; a component bit added
// to these entities elsewhere would stop them being found.
constexpr uint64_t kSubtitleMask = kCmpLabel | kCmpAreaRegion | kCmpTransform;
constexpr float kSubtitleWrapFactor = 0.9f;
constexpr float kSubtitleBlockCentre = 0.85f;  // of the video height
// The subtitle technique's outline and shadow parameters.
constexpr float kSubtitleStyle[4] = {0.6f, 0.8f, 0.7f, 0.3f};
constexpr float kSubtitleShadow[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// Zero is a valid entity index, so all bits set stands for "not found".
constexpr uint64_t kNoSubtitleLine = ~uint64_t {0};

class EngineScriptTimers : public bm::ScriptTimerSource {
 public:
  bool hasTimer(const std::string& name) const override { return hasScriptTimer(name.c_str()); }
  float getTimerValue(const std::string& name) const override { return getScriptTimerValue(name.c_str()); }
};

}  // namespace

// Centres the block of lines on its height: at video height 1000, font size 40 and two lines, top
// is 850 - 40 = 810, giving y 810 and 850.
bm::Vec3 subtitleLinePosition(bm::Vec2 videoSize, float fontSize, size_t count, size_t line) {
  const float top = videoSize.y * kSubtitleBlockCentre - fontSize * static_cast<float>(count) * 0.5f;
  return bm::Vec3 {videoSize.x * 0.5f, top + fontSize * static_cast<float>(line), 0.0f};
}

// Compares the pointer without dereferencing it, so a line whose entity is already gone is
// harmless. The slot must own its text and carry the subtitle mask; kCmpOwnsRenderable may be set
// or not.
uint64_t FrameWeave::findSubtitleLine(const EditableText* line) const {
  const World& world = m_storyWorld;
  for (uint64_t index = 0; index < world.highWater(); ++index) {
    if (world.texts[index].get() != line || !world.texts[index].owns()) continue;
    if ((world.masks[index] & ~uint64_t {kCmpOwnsRenderable}) == kSubtitleMask) return index;
  }
  return kNoSubtitleLine;
}

void FrameWeave::updateSubtitles(float dt) {
  World& world = m_storyWorld;
  SubtitleState& state = m_overlay.subtitles;
  std::vector<uint64_t> previous;
  for (const EditableText* line : state.shownLines) previous.push_back(findSubtitleLine(line));

  std::vector<std::string> lines;
  bm::Font* font = nullptr;
  auto* texts = bm::instanceOf<bm::LocalizationManagerImplementation>();
  // While paused the tracks stand still and no line is shown.
  if ((m_flags & kEnginePaused) == 0 && texts != nullptr) {
    // Timer-driven tracks are synchronised before the update, so the lines read below reflect this
    // frame's timers. Tracks also advance while subtitles are switched off.
    bm::syncTimerDrivenTracks(texts->getSubtitleTracks(), EngineScriptTimers {});
    texts->updateSubtitles(dt);
    if (texts->areSubtitlesEnabled()) lines = texts->getShownSubtitles();
  }
  // Declared outside the block because font is a raw pointer taken from it and is used until the
  // last label is built.
  bm::ResourceRef<bm::Font*> fontReference;
  if (!lines.empty()) {
    if (bm::ResourceManager* cache = bm::ResourceManager::instance()) {
      fontReference =
          cache->findReadyFont(bm::resolveFontForTextLanguage(kSubtitleFont, texts->getTextLanguage()));
    }
    font = fontReference.payload();
  }
  // Without a ready font the size is 0 and all lines share one height; once the font arrives, its
  // pointer differs from state.font and the lines are rebuilt.
  const float fontSize = font != nullptr ? font->getSize() : 0.0f;
  // Another line count or font moves every line: all are made again.
  const bool sameLayout = lines.size() == previous.size() && font == state.font;

  std::vector<const EditableText*> shown(lines.size(), nullptr);
  for (size_t line = 0; line < previous.size(); ++line) {
    const uint64_t index = previous[line];
    if (index == kNoSubtitleLine) continue;
    // An unchanged line keeps its entity and geometry. sameLayout is tested first because it
    // guarantees that lines has an element at this index.
    if (sameLayout && world.texts[index]->text == lines[line]) {
      shown[line] = world.texts[index].get();
      continue;
    }
    world.destroyEntity(index);
  }

  const uint32_t fontId = bm::hashId(kSubtitleFont);
  for (size_t line = 0; line < lines.size(); ++line) {
    // Null here means a new or changed line, or one whose entity had disappeared.
    if (shown[line] != nullptr) continue;
    const uint64_t index = world.createEntity();
    world.masks[index] = kSubtitleMask;
    world.positions[index] = subtitleLinePosition(m_videoSize, fontSize, lines.size(), line);
    world.scales[index] = bm::Vec3 {1.0f, 1.0f, 1.0f};
    world.rotations[index] = bm::Quat {};
    world.textIds[index] = 0;
    auto text = EditableText::create();
    text->text = lines[line];
    // The pointer is taken before the move below empties text.
    shown[line] = text.get();
    world.texts[index] = std::move(text);
    CmpDrawCallData& data = world.drawCallData[index];
    // Values 16 to 19 hold the style, 20 to 23 are ones, and 24 to 27 hold the shadow.
    std::copy(std::begin(kSubtitleStyle), std::end(kSubtitleStyle), data.values.begin() + 16);
    std::fill(data.values.begin() + 20, data.values.begin() + 24, 1.0f);
    std::copy(std::begin(kSubtitleShadow), std::end(kSubtitleShadow), data.values.begin() + 24);
    buildLabelGeometry(index, font, fontId, kSubtitleWrapFactor);
  }
  // These pointers own nothing; the next update uses them to find the entities again.
  state.shownLines = std::move(shown);
  state.font = font;
}

}  // namespace fv
