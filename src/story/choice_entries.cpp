// Choice descriptions taken back from a world's choice entities, the font and
// text of one description, the selected area and the active panning.
#include "story/choice_entries.h"

#include <algorithm>
#include <vector>

#include "engine/frame_weave.h"
#include "story/hint_entities.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "mechanics/panning_mechanic.h"
#include "story/geometry_helpers.h"

namespace fv {
namespace {

// ChoiceFlags: the choice was activated; the text is shown in the language its key names.
constexpr uint64_t kChoiceActivated = 0x10;
constexpr uint64_t kChoiceOwnLanguage = 0x40000;
constexpr int32_t kIconGroup = 2;
constexpr int32_t kMenuGroup = 1;
constexpr uint64_t kOwnsChoice = kCmpChoice | kCmpChoiceOwner;
// Both bits are required for an area owner, while either bit of kOwnsChoice is enough.
constexpr uint64_t kAreaOwner = kCmpAreaRegion | kCmpSpanOwner;

bm::LocalizationManager* entryLocalization() { return bm::instanceOf<bm::LocalizationManagerImplementation>(); }

// The choice record that governs a collected entity: its own, its parent's
// (a choice string), its grandparent's (a choice character).
const vesk::Choice* governingChoice(const World& world, uint64_t index) {
  const uint64_t mask = world.masks[index];
  if ((mask & kOwnsChoice) != 0 && world.choices[index]) return world.choices[index].get();
  const uint64_t parent = world.parents[index];
  if ((mask & (kCmpChoiceString | kCmpHoverScaled)) != 0 && parent < world.capacity() && world.choices[parent]) {
    return world.choices[parent].get();
  }
  // Two steps up, glyph to choice string to owner, as buildChoiceLayerEntities sets the parents.
  // Each index is checked against the capacity before use.
  if ((mask & kCmpChoiceChar) != 0 && parent < world.capacity()) {
    const uint64_t grandparent = world.parents[parent];
    if (grandparent < world.capacity() && world.choices[grandparent]) return world.choices[grandparent].get();
  }
  return nullptr;
}

}  // namespace

uint32_t choiceFontId(const TextChoiceDesc& desc) {
  // Icons use the same font in every language, so textId is not consulted.
  if (desc.choice.m_group == kIconGroup) return bm::hashId("font_awesome");
  bm::LocalizationManager* texts = entryLocalization();
  const bm::LanguageId language = texts != nullptr ? texts->languageFromSettingKey(desc.textId) : bm::kDefaultLanguage;
  return bm::resolveFontByName(desc.choice.m_group == kMenuGroup ? "menu_choice_font" : "choice_font", language);
}

bm::ResourceRef<bm::Font*> getChoiceFont(const TextChoiceDesc& desc) {
  bm::ResourceManager* cache = bm::ResourceManager::instance();
  if (cache == nullptr) return {};
  return cache->findReadyFont(choiceFontId(desc));
}

// Tries the localized text, then the description's own text, then kMissingLocText. Falling back to
// its own text also sets textId to 0, so a later call returns that text at once; that is why desc
// is not const.
std::string getChoiceText(TextChoiceDesc& desc) {
  if (desc.choice.m_group == kIconGroup || desc.textId == 0) return desc.text;
  std::string text;
  if (bm::LocalizationManager* texts = entryLocalization()) {
    if ((desc.choice.m_flags & kChoiceOwnLanguage) != 0) {
      text = texts->getText(desc.textId, texts->languageFromSettingKey(desc.textId));
    } else {
      text = texts->getText(desc.textId);
    }
  }
  if (!text.empty()) return text;
  if (desc.text.empty()) return kMissingLocText;
  desc.textId = 0;
  return desc.text;
}

float noiseGradient(uint32_t hash, float x) {
  // The low three bits give a size of 1 to 8 and the fourth the sign: hash 11 is 1011 in binary,
  // so 3 + 1 = 4 with a minus, and x = 0.5 gives -2.
  float gradient = static_cast<float>((hash & 7u) + 1u);
  if ((hash & 8u) != 0) gradient = -gradient;
  return gradient * x;
}

// The reverse of makeChoiceOwner for the owners from first up to but not including end; prompt
// icons are left out. The descriptions hold their own copies of text and record, so a new block
// can be built from them.
std::vector<TextChoiceDesc> FrameWeave::collectChoiceEntries(const World& world, uint64_t first, uint64_t end) const {
  std::vector<TextChoiceDesc> descs;
  end = std::min(end, world.capacity());
  for (uint64_t index = first; index < end; ++index) {
    if ((world.masks[index] & kCmpChoice) == 0 || isPromptIcon(world, index)) continue;
    TextChoiceDesc desc;
    desc.choiceIndex = world.ids[index];
    desc.textId = world.textIds[index];
    if (const EditableText* text = world.texts[index].get()) {
      desc.text = text->text;
      desc.wrapWidth = text->wrapPercent;
    }
    const bm::Vec3& position = world.positions[index];
    // Undoes the scaling by the video size: 960 of 1920 becomes 0.5 again. Both sizes must be
    // nonzero.
    desc.position = bm::Vec3 {position.x / m_videoSize.x, position.y / m_videoSize.y, position.z};
    desc.rotation = world.rotations[index];
    if (const vesk::Choice* choice = governingChoice(world, index)) desc.choice = *choice;
    // Otherwise a choice rebuilt from this description would start out already activated.
    desc.choice.m_flags &= ~kChoiceActivated;
    desc.time = world.times[index];
    desc.ownerStateFlag = (world.states[index] & kEntityCopiedIntoChoices) != 0;
    if ((world.masks[index] & kCmpAlignment) != 0) {
      desc.alignment = world.alignments[index];
      desc.hasAlignment = true;
    }
    desc.textKey = std::string(world.textKeys[index].view());
    descs.push_back(std::move(desc));
  }
  return descs;
}

// The lowest active index wins. The mechanic stays owned by the world, and callers must be ready
// for null.
PanningMechanic* FrameWeave::findActivePanning() {
  for (uint64_t index = m_firstActiveEntity; index < m_storyWorld.highWater(); ++index) {
    if ((m_storyWorld.masks[index] & kCmpPanning) != 0 && (m_storyWorld.states[index] & kEntityActive) != 0) {
      return m_storyWorld.pannings[index].get();
    }
  }
  return nullptr;
}

// Under a panning view the area looked at is the one under the centre of the
// screen; otherwise the picked choice entity decides.
int32_t FrameWeave::getSelectedArea() {
  World& world = m_storyWorld;
  PanningMechanic* panning = findActivePanning();
  const uint64_t end = std::min(world.highWater(), world.capacity());
  for (uint64_t index = m_firstActiveEntity; index < end; ++index) {
    // Decided per entity: without a panning, or for an owner marked as a plain choice, picking
    // counts; the other owners are tested against the screen centre. The first match in index
    // order is returned.
    if (panning == nullptr || (world.states[index] & kEntityAreaAsPlainChoice) != 0) {
      if ((world.masks[index] & kOwnsChoice) != 0 && (world.states[index] & kEntityPicked) != 0) {
        return world.ids[index];
      }
      continue;
    }
    // Corner entities start right after the owner, so an owner in the last slot has none to test.
    if ((world.masks[index] & kAreaOwner) != kAreaOwner || index + 1 >= end) continue;
    const bm::Vec2 centre = panning->screenToVideo({m_videoSize.x * 0.5f, m_videoSize.y * 0.5f}, m_videoSize);
    // As with the pointer, an owner whose points are missing holds no area:
    // it would otherwise be looked at from everywhere.
    const std::vector<bm::Vec2> polygon = world.collectPolygonPoints(index + 1);
    if (polygon.empty() || !pointInConvexPolygon(centre, polygon)) continue;
    // The id comes from the parent of the entity after the owner, not from index directly; a
    // parent outside the capacity lets the search go on.
    const uint64_t target = world.parents[index + 1];
    if (target < world.capacity()) return world.ids[target];
  }
  return -1;
}

}  // namespace fv
