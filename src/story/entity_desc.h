#pragma once
// The description of one entity of a scene, menu or node file: one element
// of the file's "entities" array. The first six fields are the entity's
// values for the world columns of the same meaning; the owned records are
// made on the first sight of their key, and whoever consumes the description
// moves them into the world or lets them die with it.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "framework/math_types.h"
#include "framework/resource.h"
#include "gfx/context.h"
#include "story/entity_records.h"
#include "story/mechanic_descs.h"

namespace fv {
class World;
}

// "m_texture": the image of a textured quad or full-screen still.
struct TextureFileDesc {
  std::string filePath;  // "m_file" / "filepath"
  bm::ResourceRef<bm::gfx::Texture_t*> texture;  // no key fills it

  // For an entity whose mask has 0x2 or 0x4: binds a textured quad of the
  // file when the entity's bound texture is not that file. A full-screen
  // still (0x2) also gets a still-image clip description, owned by the entity.
  void apply(fv::World& world, uint64_t index) const;
};

// The clip name of a still image: "e<..>_s<..>_<rest>" files live under the
// folders of their first two fields ("e01/s02/e01_s02_x.dds"); any other name
// is used as it is.
std::string stillClipName(const std::string& filePath);

// "m_text".
struct TextDesc {
  std::string idstring;
  int32_t id = 0;  // replaced by hashId(idstring) when the description is finalised
  int32_t selectedIndex = -1;
  std::string variable;  // the text key (at most 63 characters reach the world)
  int32_t fontIndex = -1;
  std::string font;
  std::string text;
  float wrapPercent = 0.0f;

  // Text id, text key and font id into the world; a text object with the
  // text and wrap width when the text is not empty or the mask has 0x10000000.
  void apply(fv::World& world, uint64_t index) const;
};

struct EntityDesc {
  uint64_t stateFlags = 0;     // "m_entity" / "m_entity"
  uint64_t componentMask = 0;  // "m_entity" / "m_components"
  uint64_t parent = 0;         // "m_entity" / "m_parent"
  int32_t layer = 0;           // "m_entity" / "m_layer"
  int32_t id = 0;              // "m_entity" / "m_id"
  float time = 0.0f;           // "m_entity" / "m_time"
  bm::Vec3 position;           // "m_transform" / "m_pos", design space until finalised
  bm::Vec3 scale;              // "m_transform" / "m_scale"; (0, 0, 0), not (1, 1, 1)
  bm::Quat rotation;           // "m_transform" / "m_rot"
  TextureFileDesc texture;     // "m_texture"
  TextDesc text;               // "m_text"
  vesk::Alignment alignment;   // "m_alignment"
  std::unique_ptr<vesk::Choice> choice;                        // "m_choice"
  std::unique_ptr<vesk::ScrubbingMechanicDesc> scrubbing;      // "m_scrubbing"
  std::unique_ptr<vesk::Pulse> pulse;                          // "m_pulse"
  std::unique_ptr<ScrubCurveDesc> scrubCurve;                  // "m_scrubCurve"
  std::unique_ptr<vesk::ParticleEmitterDesc> particleEmitter;  // "m_particleEmitter"
  std::unique_ptr<vesk::DepthMechanicDesc> depth;              // "m_depth"
  std::unique_ptr<SwipeDesc> swipe;                            // "m_swiping"
  std::unique_ptr<PanningMechanicDesc> panning;                // "m_panning"

  // Text id = hashId(idstring); position and alignment position scaled from
  // the 1280 x 720 design space to a video of videoSize pixels (z unchanged).
  void finalize(bm::Vec2 videoSize);
};

// Readers: keys present change their fields, nothing else does; never throw.
void from_json(const nlohmann::json& json, EntityDesc& desc);
void from_json(const nlohmann::json& json, TextureFileDesc& desc);
void from_json(const nlohmann::json& json, TextDesc& desc);

namespace vesk {
void from_json(const nlohmann::json& json, Alignment& alignment);
void from_json(const nlohmann::json& json, Keyframe& keyframe);
void from_json(const nlohmann::json& json, Choice& choice);
void from_json(const nlohmann::json& json, Pulse& pulse);
}  // namespace vesk
