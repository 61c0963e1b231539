// Scene and menu files into worlds: the scene loader, the menu cache and the
// coda lookup of the engine.
#include <algorithm>
#include <array>
#include <optional>

#include "engine/clip_layers.h"
#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "framework/json_reader.h"
#include "framework/resource_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "scripting/game_vars.h"
#include "story/entity_desc.h"
#include "story/scene_files.h"

namespace fv {

namespace {

// The values the subtitle builder draws with, which labels share.
constexpr std::array<float, 12> kLabelDrawValues = {0.6f, 0.8f, 0.7f, 0.3f, 1.0f, 1.0f,
                                                    1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

const nlohmann::json* entitiesOf(const nlohmann::json& document) {
  if (!document.is_object()) return nullptr;
  const auto found = document.find("entities");
  if (found == document.end() || !found->is_array()) return nullptr;
  return &*found;
}

}  // namespace

void FrameWeave::loadSceneIntoWorld(const nlohmann::json& document, const std::string& sceneName) {
  loadSceneIntoWorld(m_storyWorld, document, sceneName);
}

uint64_t FrameWeave::loadSceneIntoWorld(World& world, const nlohmann::json& document, const std::string& textKey) {
  const nlohmann::json* entities = entitiesOf(document);
  const uint64_t sweepFrom = &world == &m_storyWorld ? m_firstActiveEntity : 0;

  // The new scene's clips replace the shown ones: the first clip or still
  // found hides them before anything is inserted.
  bool replacesClips = false;
  if (entities != nullptr) {
    for (const nlohmann::json& element : *entities) {
      EntityDesc probe;
      from_json(element, probe);
      if ((probe.componentMask & (kCmpClip | kCmpFullscreenTexture)) != 0) {
        replacesClips = true;
        break;
      }
    }
  }
  if (replacesClips) {
    fv::hideClips(world);
    destroyInactiveEntities(world, sweepFrom);
  }

  const uint64_t start = world.highWater();
  const uint64_t count = entities != nullptr ? entities->size() : 0;
  world.insertEntities(start, count);
  for (uint64_t k = 0; k < count; ++k) {
    EntityDesc desc;
    from_json((*entities)[k], desc);
    desc.finalize(m_videoSize);
    const uint64_t index = start + k;
    world.states[index] = desc.stateFlags;
    world.masks[index] = desc.componentMask;
    world.parents[index] = desc.parent;
    world.layers[index] = static_cast<uint32_t>(desc.layer);
    world.ids[index] = desc.id;
    world.times[index] = desc.time;
    world.positions[index] = desc.position;
    world.scales[index] = desc.scale;
    world.rotations[index] = desc.rotation;
    desc.texture.apply(world, index);
    desc.text.apply(world, index);
    world.alignments[index] = desc.alignment;
    if (desc.choice) world.choices[index] = adoptOwned(desc.choice.release());
    if (desc.pulse) world.pulses[index] = adoptOwned(desc.pulse.release());
    // Mechanic descriptors are dropped: their mechanics come from the
    // factories node entry uses, never from the bare descriptor.
  }

  if (document.is_object()) {
    if (const auto found = document.find("constants"); found != document.end()) {
      world.nodeConstants = NodeConstants {};
      from_json(*found, world.nodeConstants);
    }
  }

  if (replacesClips) {
    for (uint64_t index = start; index < start + count; ++index) {
      if ((world.masks[index] & kCmpFullscreenTexture) == 0 || !world.stillClips[index]) continue;
      int32_t layer = 0;
      if (!parseStillLayer(world.stillClips[index]->name, layer)) continue;
      world.stillClips[index]->layer = layer;
      world.layers[index] = static_cast<uint32_t>(layer);
    }
    sortEntitiesByLayer(world);
  }

  // The choice texts are built afresh from the file's choices; the choice
  // owners the file describes stay, and everything else left inactive goes.
  world.recomputeHighWater();
  std::vector<TextChoiceDesc> entries = collectChoiceEntries(world, start, world.highWater());
  hideChoices(world, start);
  for (uint64_t index = start; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpChoiceOwner) != 0 && (world.states[index] & kEntityAllocated) != 0)
      world.states[index] |= kEntityActive;
  }
  destroyInactiveEntities(world, start);
  // The owners kept hold the records the choices were built from; the built
  // owners are the choices from now on. An owner that stayed a choice entity
  // would be collected beside the choice built from it by every later
  // rebuild (a language change), and each of its entries would come back
  // twice, drawn over each other.
  for (uint64_t index = start; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpChoiceOwner) != 0) world.masks[index] &= ~uint64_t {kCmpChoice};
  }
  buildChoiceEntities(world, std::move(entries));
  world.recomputeHighWater();

  buildViewList(world);

  const nlohmann::json* labelText = nullptr;
  if (!textKey.empty() && m_textDocument->is_object()) {
    const auto found = m_textDocument->find(textKey);
    if (found != m_textDocument->end() && found->is_string()) labelText = &*found;
  }
  for (uint64_t index = start; index < world.highWater(); ++index) {
    if ((world.masks[index] & kCmpLabel) == 0) continue;
    world.drawIds[index] = bm::hashId("subtitle_font");
    // After the world matrix (floats 0-15), where the subtitle builder puts
    // them: written over the matrix they would be lost to the first
    // transform update, and the label would draw with no colour.
    std::copy(kLabelDrawValues.begin(), kLabelDrawValues.end(), world.drawCallData[index].values.begin() + 16);
    if (labelText != nullptr) {
      if (!world.texts[index]) world.texts[index] = EditableText::create();
      world.texts[index]->text = labelText->get<std::string>();
    }
  }
  return start;
}

void FrameWeave::loadMenuWorlds(const std::vector<std::string>& names) {
  m_startWork.setLoadingMenuWorlds(true);
  for (const std::string& name : names) {
    const uint32_t key = bm::hashId(name);
    if (m_menuCache.contains(key)) continue;
    const std::string path = menuFilePath(name);
    if (path.empty()) continue;
    const std::optional<std::string> text = bm::readFile(path, bm::kPathData);
    if (!text) continue;
    const nlohmann::json document = bm::readJson(*text);
    if (document.is_discarded()) continue;
    auto menu = std::make_unique<World>();
    menu->init(kMenuWorldCapacity);
    // The cached world keeps the text geometry its choices were built with
    // (mask bit 31): shown copies only borrow it (World::copyEntityFrom), so
    // the cache frees it once when it is released. Clearing the bit here
    // would leave nothing that frees it.
    loadSceneIntoWorld(*menu, document, std::string());
    m_menuCache[key] = std::move(menu);
    m_menuNames[key] = name;
  }
  m_startWork.setLoadingMenuWorlds(false);
}

void FrameWeave::readMenuList() {
  if (!m_menuList.empty()) return;
  if (const bm::ResourceManager* resources = bm::ResourceManager::instance())
    m_menuList = menuNamesFromRegistry(resources->registry());
}

void FrameWeave::preloadMenus() {
  readMenuList();
  loadMenuWorlds(m_menuList);
}

std::optional<CodaEntry> FrameWeave::findCoda(uint32_t nodeId) {
  return fv::findCoda(nodeId, [this] {
    nlohmann::json vars = nlohmann::json::object();
    exportGameVars({"CodaToShow"}, vars);
    return vars.is_object() && vars.contains("CodaToShow") ? vars["CodaToShow"] : nlohmann::json();
  });
}

}  // namespace fv
