// Readers of entity descriptions; the rules are those of json_fields.h.
#include <nlohmann/json.hpp>

#include "story/entity_desc.h"
#include "story/json_fields.h"

using fv::json_fields::member;
using fv::json_fields::read;
using fv::json_fields::readNested;

namespace vesk {

void from_json(const nlohmann::json& json, Alignment& alignment) {
  read(json, "m_pos", alignment.m_pos);
  read(json, "m_align", alignment.m_align);
}

void from_json(const nlohmann::json& json, Keyframe& keyframe) {
  read(json, "m_xpos", keyframe.m_xpos);
  read(json, "m_ypos", keyframe.m_ypos);
  read(json, "m_zpos", keyframe.m_zpos);
  read(json, "m_pitch", keyframe.m_pitch);
  read(json, "m_yaw", keyframe.m_yaw);
  read(json, "m_roll", keyframe.m_roll);
}

void from_json(const nlohmann::json& json, Choice& choice) {
  read(json, "m_state", choice.m_state);
  read(json, "m_group", choice.m_group);
  read(json, "m_flags", choice.m_flags);
  read(json, "m_hitboxExpand", choice.m_hitboxExpand);
  read(json, "m_tightenDist", choice.m_tightenDist);
  read(json, "m_tightenAmount", choice.m_tightenAmount);
  read(json, "m_fadeInOutAmount", choice.m_fadeInOutAmount);
  read(json, "m_fadeInStart", choice.m_fadeInStart);
  read(json, "m_fadeInEnd", choice.m_fadeInEnd);
  read(json, "m_fadeOutStart", choice.m_fadeOutStart);
  read(json, "m_fadeOutEnd", choice.m_fadeOutEnd);
  read(json, "m_target", choice.m_target);
  // The previous keyframe is a nested object, so it is given its own reader, which changes just
  // the keyframe fields present.
  readNested(json, "m_prevKeyframe", choice.m_prevKeyframe,
             [](const nlohmann::json& value, Keyframe& keyframe) { from_json(value, keyframe); });
}

void from_json(const nlohmann::json& json, Pulse& pulse) {
  read(json, "m_centre", pulse.m_centre);
  read(json, "m_period", pulse.m_period);
  read(json, "m_range", pulse.m_range);
  read(json, "m_width", pulse.m_width);
  read(json, "m_lower", pulse.m_lower);
  read(json, "m_upper", pulse.m_upper);
  read(json, "m_alpha", pulse.m_alpha);
}

}  // namespace vesk

namespace {

// An owned record: made with its defaults on the first sight of its key,
// then read from the key's value.
template <class Record>
void readOwned(const nlohmann::json& json, std::string_view key, std::unique_ptr<Record>& record) {
  // A missing key leaves the pointer as it was, so for a fresh description a null pointer after
  // reading tells the consumer that there was no such record.
  const nlohmann::json* value = member(json, key);
  if (value == nullptr) return;
  // A record made by an earlier read is kept and written over field by field, so reading a second
  // document into the same description merges the two.
  if (!record) record = std::make_unique<Record>();
  // Overload lookup includes the namespace of the record's type, which is how vesk::from_json is
  // found from here for a Choice or a Pulse.
  from_json(*value, *record);
}

}  // namespace

// The path sits one level down, in the filepath key of the m_file object; the texture reference is
// left alone.
void from_json(const nlohmann::json& json, TextureFileDesc& desc) {
  if (const nlohmann::json* file = member(json, "m_file")) read(*file, "filepath", desc.filePath);
}

void from_json(const nlohmann::json& json, TextDesc& desc) {
  read(json, "idstring", desc.idstring);
  // A value read here lasts until EntityDesc::finalize, which replaces it with the hash of
  // idstring.
  read(json, "id", desc.id);
  read(json, "selectedIndex", desc.selectedIndex);
  read(json, "variable", desc.variable);
  read(json, "fontIndex", desc.fontIndex);
  read(json, "font", desc.font);
  read(json, "text", desc.text);
  read(json, "wrapPercent", desc.wrapPercent);
}

void from_json(const nlohmann::json& json, EntityDesc& desc) {
  if (const nlohmann::json* entity = member(json, "m_entity")) {
    // The inner m_entity is the state flag word, inside the group of the same name.
    read(*entity, "m_entity", desc.stateFlags);
    read(*entity, "m_components", desc.componentMask);
    read(*entity, "m_parent", desc.parent);
    read(*entity, "m_layer", desc.layer);
    read(*entity, "m_id", desc.id);
    read(*entity, "m_time", desc.time);
  }
  if (const nlohmann::json* transform = member(json, "m_transform")) {
    // Stored in design space: an x of 640 stays 640 here and becomes 960 when finalize is given a
    // video 1920 wide.
    read(*transform, "m_pos", desc.position);
    read(*transform, "m_scale", desc.scale);
    read(*transform, "m_rot", desc.rotation);
  }
  if (const nlohmann::json* texture = member(json, "m_texture")) from_json(*texture, desc.texture);
  if (const nlohmann::json* text = member(json, "m_text")) from_json(*text, desc.text);
  if (const nlohmann::json* alignment = member(json, "m_alignment")) vesk::from_json(*alignment, desc.alignment);
  // The component mask read above plays no part here: the presence of a key alone decides whether
  // its record is made.
  readOwned(json, "m_choice", desc.choice);
  readOwned(json, "m_scrubbing", desc.scrubbing);
  readOwned(json, "m_pulse", desc.pulse);
  readOwned(json, "m_scrubCurve", desc.scrubCurve);
  readOwned(json, "m_particleEmitter", desc.particleEmitter);
  readOwned(json, "m_depth", desc.depth);
  readOwned(json, "m_swiping", desc.swipe);
  readOwned(json, "m_panning", desc.panning);
}
