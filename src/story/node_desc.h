#pragma once
// The complete description of one story node before it is shown. The story
// script fills one pending description through its node functions and
// commits it; node entry builds the node's entities from it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/owned.h"
#include "framework/clip_desc.h"
#include "framework/math_types.h"
#include "story/entity_records.h"
#include "story/mechanic_descs.h"

namespace vesk {
struct SeekMechanicDesc;
}
struct WipingMechanicDesc;

// The prompt icon of a node.
enum PromptIconKind : int32_t {
  kPromptExitIcon = 0,  // the icon entity is a choice with index 1
  kPromptHandIcon = 1,
};

struct TextChoiceDesc {
  int32_t choiceIndex = 0;  // what the script reads back as the selected choice
  uint32_t textId = 0;      // hashId of the localisation key
  std::string text;
  float wrapWidth = 0.0f;  // fraction of the video width; 0 selects the default
  bm::Vec3 position;       // x, y fractions of the video size; z world units
  bm::Quat rotation;
  vesk::Choice choice;
  float time = 0.0f;
  bool ownerStateFlag = false;  // puts entity state 0x100 on the choice owner
  vesk::Alignment alignment;    // used only with hasAlignment
  bool hasAlignment = false;
  std::string textKey;  // at most 63 characters are used

  // The maximum line width as a fraction of the video width.
  float getWrapWidth() const { return wrapWidth > 0.0f ? wrapWidth : 0.9f; }
};

struct AreaChoiceDesc {
  int32_t choiceIndex = 0;
  std::vector<bm::Vec2> points;  // fractions of the video size, in order
  uint32_t flags = 0;  // into the area choice's m_flags: 0x2 animated, 0x8 selectable, 0x80 hint, 0x100 visible
};

// A swipe from the script, or a drag from the node file.
struct SwipeEntry {
  std::string text;
  bm::Vec2 pos;
  bm::Vec2 dir;
  float minSpeed = 0.0f;
  float minDist = 0.0f;
  float duration = 0.0f;
  float fadeInDuration = 1.0f;
  bool visible = true;
  bool isDrag = false;
  int32_t timelineOwner = -2;     // -2: no timeline
  int32_t timelineProperty = -1;  // -1: none
  std::string kind = "swipe";     // "swipe" or "drag"
};

// An interface timeline the node takes over from the previous node.
struct InheritedGui {
  int32_t timelineProperty = 0;
  int32_t owner = -1;  // a layer 0 to 15, or -1 for the node's global timelines
};

struct ScrubTextDesc {
  std::string text;
  float spacing = -1.0f;  // -1 when the script gives none
  float offset = 0.0f;
  int32_t rotation = 0;  // character rotation
};

struct LabelDesc {
  uint32_t textId = 0;  // hashId of the node-file text's idstring
  std::string variable;
  bm::Vec3 position;  // video pixels
  bm::Vec3 scale;
  uint32_t flags = 0;  // 0x1: the node is not a menu node
};

struct NodeDesc {
  NodeDesc() = default;
  ~NodeDesc() = default;
  NodeDesc(NodeDesc&&) = default;
  NodeDesc& operator=(NodeDesc&&) = default;
  NodeDesc(const NodeDesc&) = delete;
  NodeDesc& operator=(const NodeDesc&) = delete;

  std::optional<PromptIconKind> promptKind;
  std::vector<TextChoiceDesc> textChoices;
  std::vector<AreaChoiceDesc> areaChoices;
  std::vector<fv::ClipDesc> clips;
  std::vector<SwipeEntry> swipes;
  std::vector<InheritedGui> inheritedGui;
  std::vector<ScrubCurveDesc> scrubCurves;
  std::vector<ScrubTextDesc> scrubTexts;
  std::vector<vesk::ParticleEmitterDesc> particleEmitters;
  // The seek and wipe descriptors belong to their mechanics' code; the
  // handles delete them without this header knowing their layout.
  fv::Owned<vesk::SeekMechanicDesc> seek;
  std::unique_ptr<vesk::ScrubbingMechanicDesc> scrubbing;
  std::unique_ptr<PanningMechanicDesc> panning;
  fv::Owned<WipingMechanicDesc> wiping;
  std::unique_ptr<vesk::DepthMechanicDesc> depth;
  std::vector<uint32_t> menuFiles;  // hashId of each menu file name
  std::string sceneFile;
  std::string nodeName;  // its descriptor file is the name followed by ".json"
  int32_t timeout = -1;  // only a value above 0 makes a timeout bar
  std::vector<LabelDesc> labels;
  bool scrubOnHover = false;

  // Empties the description after its node was entered: every list but the
  // scrub texts, the node name, the prompt kind and the five descriptors;
  // timeout -1. Scrub texts, scrubOnHover and sceneFile stay.
  void clearAfterCommit();
};

// The one pending description the story script fills (main thread).
NodeDesc& pendingNodeDesc();
