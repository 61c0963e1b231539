/*
 * Turns tables of script keys into the descriptors a node carries. The FromTable functions each
 * build a fresh descriptor through TableFields and give a fallback for the keys they read, so an
 * absent or mistyped field does not stop the set-up. The node-level functions store the results in
 * the NodeDesc they are given, replacing what was there. The two timeline functions touch no node
 * and pass their arguments to the timeline manager.
 */
#include "scripting/mechanic_setup_functions.h"

#include <memory>

#include "framework/manager.h"
#include "mechanics/timeline_manager.h"

namespace fv {
namespace {

// Script defaults that differ from the record's.
constexpr float kScriptFocusSpeed = 0.3f;
constexpr float kScriptDefaultFocusDepth = 0.9f;
// A pitch of 180 in the script means looking straight ahead.
constexpr float kPitchMeaningLevel = 180.0f;
constexpr int32_t kScriptSwipeScrubType = 4;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as find would then keep matching and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

vesk::DepthMechanicDesc depthOfFieldFromTable(const TableFields& table) {
  vesk::DepthMechanicDesc desc;
  const std::string depthMap = table.text("depthMap");
  // A nonzero source wins over the map's name: source 1 with depthMap "none" is still generated
  // depth.
  if (table.integer("source", 0) != 0) {
    desc.m_type = vesk::kDepthSourceGenerated;
  } else if (depthMap == "none") {
    desc.m_type = vesk::kDepthSourceClip;
  } else {
    // Only the exact text "none" selects the clip, so a missing depthMap, which reads as empty,
    // also ends up here.
    desc.m_type = vesk::kDepthSourceTexture;
  }
  // "room.exr" becomes "data/textures/depth_maps/room.dds". The path is filled in for every source
  // type, so m_type has to be consulted before the file name means anything.
  desc.m_depthMapFile = replaceAll(kDepthMapFolder + depthMap, ".exr", ".dds");
  desc.m_minDistance = table.number("minDistance", 0.0f);
  desc.m_maxDistance = table.number("maxDistance", 0.0f);
  desc.m_focusWidth = table.number("focusWidth", 0.0f);
  desc.m_focusSharpness = table.number("focusSharpness", 0.0f);
  desc.m_bluriness = table.number("bluriness", 0.0f);
  desc.m_focusSpeed = table.number("focusSpeed", kScriptFocusSpeed);
  desc.m_initialFocusDepth = table.number("initialFocusDepth", 0.0f);
  desc.m_initialFocusType = table.integer("initialFocusType", 0);
  desc.m_defaultFocusDepth = table.number("defaultFocusDepth", kScriptDefaultFocusDepth);
  desc.m_defaultFocusType = table.integer("defaultFocusType", 0);
  desc.m_depthMapBlur = table.number("depthMapBlur", 0.0f);
  desc.m_layerDepth = table.number("layerDepth", 0.0f);
  desc.m_sampleType = table.integer("sampleType", 0);
  desc.m_samplePoint = {table.number("sampleX", 0.0f), table.number("sampleY", 0.0f)};
  return desc;
}

PanningMechanicDesc panningFromTable(const TableFields& table, int32_t layer) {
  PanningMechanicDesc desc;
  // The layer comes from the caller, not from the table. It should not be negative, since the cast
  // would wrap it to a very large number.
  desc.m_layer = static_cast<uint32_t>(layer);
  // Cleared first, so that the loop over kFlagKeys alone decides which bits are set.
  desc.m_flags = 0;
  desc.m_fov = table.number("fov", 0.0f);
  desc.m_lensDistortion = table.number("lensDistortion", 0.0f);
  desc.m_latitudeRange = table.number("latitudeRange", 0.0f);
  desc.m_longitudeRange = table.number("longitudeRange", 0.0f);
  desc.m_longitudeOffset = table.number("longitudeOffset", 0.0f);
  desc.m_startYaw = table.number("yaw", 0.0f);
  desc.m_startPitch = table.number("pitch", 0.0f);
  desc.m_extents.m_yawMin = table.number("yawMin", 0.0f);
  desc.m_extents.m_yawMax = table.number("yawMax", 0.0f);
  desc.m_extents.m_pitchMin = table.number("pitchMin", 0.0f);
  desc.m_extents.m_pitchMax = table.number("pitchMax", 0.0f);
  desc.m_fgParallaxExtents.m_xMin = table.number("fgParallaxXMin", 0.0f);
  desc.m_fgParallaxExtents.m_xMax = table.number("fgParallaxXMax", 0.0f);
  desc.m_fgParallaxExtents.m_yMin = table.number("fgParallaxYMin", 0.0f);
  desc.m_fgParallaxExtents.m_yMax = table.number("fgParallaxYMax", 0.0f);
  desc.m_fgScrubRange = {table.number("fgScrubMin", 0.0f), table.number("fgScrubMax", 0.0f)};
  // An exact comparison, so 180 becomes 0 but 179.5 stays as it is. Only the start pitch is
  // changed; pitchMin and pitchMax keep the script's values.
  if (desc.m_startPitch == kPitchMeaningLevel) desc.m_startPitch = 0.0f;
  const struct {
    const char* key;
    uint32_t bit;
  } kFlagKeys[] = {{"useGyroscope", 0x2},
                   {"fgZoom", 0x4},
                   {"fgScrubEnabled", 0x10},
                   {"fgPanEnabled", 0x20},
                   {"fgPanFadeInEnabled", 0x40}};
  // The bits add up: useGyroscope and fgZoom both true give 0x2 | 0x4 = 0x6. A number such as 1 is
  // no boolean and leaves its bit clear.
  for (const auto& flag : kFlagKeys) {
    if (table.boolean(flag.key, false)) desc.m_flags |= flag.bit;
  }
  return desc;
}

WipingMechanicDesc wipeLayerFromTable(const TableFields& table) {
  WipingMechanicDesc desc;
  desc.m_mask = table.text("mask");
  desc.m_pointer = table.text("pointer");
  desc.m_x = table.number("x", 0.0f);
  desc.m_y = table.number("y", 0.0f);
  // Width, height and layer fall back to 1, unlike the other numbers here, which fall back to 0.
  desc.m_w = table.number("w", 1.0f);
  desc.m_h = table.number("h", 1.0f);
  desc.m_layer = table.integer("layer", 1);
  desc.m_brushDistance = table.number("brushDistance", 0.0f);
  desc.m_opacity = table.number("opacity", 0.0f);
  desc.m_size = table.number("size", 0.0f);
  desc.m_minSize = table.number("minSize", 0.0f);
  desc.m_maxSpeedSize = table.number("maxSpeedSize", 0.0f);
  desc.m_bleed = table.number("bleed", 0.0f);
  desc.m_strength = table.number("strength", 0.0f);
  desc.m_rotation = table.number("rotation", 0.0f);
  desc.m_trackingEnabled = table.boolean("trackingEnabled", false);
  // The script gives this one as a number, unlike trackingEnabled. A boolean true is the wrong
  // kind, reads as 0 and leaves it off, and so does 0.5, which truncates to 0.
  desc.m_touchOutside = table.integer("touchOutside", 0) != 0;
  return desc;
}

ScrubTextDesc scrubTextFromTable(const TableFields& table) {
  ScrubTextDesc desc;
  desc.text = table.text("text");
  desc.spacing = table.number("spacing", -1.0f);
  desc.offset = table.number("offset", 0.0f);
  // The script's key is spelt this way.
  desc.rotation = table.integer("charcterRotation", 0);
  return desc;
}

ScrubbingSettings scrubbingFromTable(const TableFields& table) {
  ScrubbingSettings settings;
  // A reference into settings, so the fields written below are part of what is returned.
  vesk::ScrubbingMechanicDesc& desc = settings.desc;
  desc.m_invertInput = table.boolean("invertInput", false);
  // Loop frames are read as whole numbers before they become floats: 12.7 is stored as 12.0.
  desc.m_startLoopStartFrame = static_cast<float>(table.integer("loopStart", 0));
  desc.m_startLoopEndFrame = static_cast<float>(table.integer("loopEnd", 0));
  desc.m_startLoopPeriod = table.number("loopPeriod", 1.0f);
  desc.m_startLoopSharpness = table.number("loopSharpness", 0.0f);
  // Only type 4 means swipe; a missing type or any other number gives relative scrubbing.
  desc.m_scrubType = table.integer("scrubType", 0) == kScriptSwipeScrubType ? vesk::kScrubSwipe : vesk::kScrubRelative;
  // Only the value 1 switches this on; 2 or a boolean true leaves it off.
  settings.scrubOnHover = table.integer("scrubOnHover", 0) == 1;
  return settings;
}

void enableDepthOfField(NodeDesc& node, const TableFields& table) {
  // The new descriptor is complete before the assignment frees the old one, so references to the
  // earlier descriptor end here.
  node.depth = std::make_unique<vesk::DepthMechanicDesc>(depthOfFieldFromTable(table));
}

void readPanningArgs(NodeDesc& node, int32_t layer, const TableFields& table) {
  node.panning = std::make_unique<PanningMechanicDesc>(panningFromTable(table, layer));
}

void enableWipeLayer(NodeDesc& node, const TableFields& table) {
  node.wiping = makeOwned<WipingMechanicDesc>(wipeLayerFromTable(table));
}

void setScrubbing(NodeDesc& node, const std::vector<ScrubTextDesc>& texts, const TableFields& settings) {
  // One read supplies both the descriptor and the hover switch, which the node keeps as separate
  // members.
  ScrubbingSettings read = scrubbingFromTable(settings);
  node.scrubbing = std::make_unique<vesk::ScrubbingMechanicDesc>(read.desc);
  node.scrubOnHover = read.scrubOnHover;
  // Replaces the whole list instead of adding to it, so an empty list removes the texts of an
  // earlier call.
  node.scrubTexts = texts;
}

void loadTimelines(const std::string& setName, const std::vector<std::string>& keep) {
  // The world is taken from the same manager that does the loading, so callers need not know it.
  if (auto* timelines = bm::instanceOf<TimelineManager>()) timelines->loadTimelines(setName, keep, timelines->world());
}

void clearTimelines(const std::vector<std::string>& keep) {
  if (auto* timelines = bm::instanceOf<TimelineManager>()) timelines->clearTimelines(keep, timelines->world());
}

}  // namespace fv
