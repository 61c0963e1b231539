// What a scene descriptor sets on the world entity made from it.
#include "story/entity_desc.h"

#include <vector>

#include "engine/world.h"
#include "framework/hash_id.h"

namespace {

// The scene files place entities in a 1280 x 720 design space.
constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;

std::vector<std::string> splitKeepingEmpty(const std::string& text, char separator) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == separator) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

}  // namespace

std::string stillClipName(const std::string& filePath) {
  const std::vector<std::string> fields = splitKeepingEmpty(filePath, '_');
  if (fields.size() < 3 || fields[0].empty() || fields[0][0] != 'e' || fields[1].empty() || fields[1][0] != 's') {
    return filePath;
  }
  // An absolute path stays what it is, as a path join would leave it.
  if (!filePath.empty() && filePath[0] == '/') return filePath;
  return fields[0] + "/" + fields[1] + "/" + filePath;
}

void EntityDesc::finalize(bm::Vec2 videoSize) {
  text.id = static_cast<int32_t>(bm::hashId(text.idstring));
  position.x = position.x / kDesignWidth * videoSize.x;
  position.y = position.y / kDesignHeight * videoSize.y;
  alignment.m_pos.x = alignment.m_pos.x / kDesignWidth * videoSize.x;
  alignment.m_pos.y = alignment.m_pos.y / kDesignHeight * videoSize.y;
}

void TextDesc::apply(fv::World& world, uint64_t index) const {
  if (index >= world.capacity()) return;
  world.textIds[index] = static_cast<uint32_t>(id);
  world.textKeys[index].assign(variable);
  world.fonts[index].fontId = bm::hashId(font);
  if (text.empty() && (world.masks[index] & fv::kCmpText) == 0) return;
  if (!world.texts[index]) world.texts[index] = fv::EditableText::create();
  world.texts[index]->text = text;
  world.texts[index]->wrapPercent = wrapPercent;
}

void TextureFileDesc::apply(fv::World& world, uint64_t index) const {
  if (index >= world.capacity()) return;
  const uint64_t mask = world.masks[index];
  if ((mask & (fv::kCmpFullscreenTexture | fv::kCmpTexturedQuad)) == 0) return;
  const auto& bound = world.textures[index];
  if (bound ? bound->name != filePath : !filePath.empty()) world.makeTexturedQuad(index, filePath);
  if ((mask & fv::kCmpFullscreenTexture) == 0) return;
  // The entity owns its still's description; one made before is deleted.
  fv::Owned<fv::ClipDesc> still = fv::makeOwned<fv::ClipDesc>();
  still->flags = fv::kClipStillImage;
  still->name = stillClipName(filePath);
  world.stillClips[index] = std::move(still);
}
