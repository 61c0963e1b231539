#include "mechanics/seek_mechanic.h"

#include <array>
#include <string>

#include "engine/component_mask.h"
#include "engine/world.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "media/video_player.h"
#include "scripting/lua_manager.h"

namespace fv {

namespace {

constexpr bm::EventId kProgressAction = bm::hashId("progressAction");
constexpr bm::EventId kPlayAudioClip = bm::hashId("playAudioClip");

// One frame step of the piano video, 1/60 s.
constexpr float kFrameStepTime = 0.016666668f;
// Seconds after completion before the script is told on every update.
constexpr float kCompletionDelay = 1.0f;
constexpr uint64_t kChoiceActivated = 0x10;
// Ids of hint overlays' key regions stay below this.
constexpr int32_t kKeyIdLimit = 14;
// Index of the hint overlay's fade in its draw data: the second float after
// the 16 of the world matrix.
constexpr size_t kHintFadeSlot = 17;

const std::array<vesk::SeekKey, 13> kPianoKeys = {{
    {"s020_1037_d_l0_press_top_c", 2, 6},
    {"s020_1004_d_l0_press_b", 14, 17},
    {"s020_1007_d_l0_press_a_sharp", 25, 28},
    {"s020_1010_d_l0_press_a", 34, 37},
    {"s020_1013_d_l0_press_g_sharp", 43, 49},
    {"s020_1016_d_l0_press_g", 55, 59},
    {"s020_1019_d_l0_press_f_sharp", 66, 68},
    {"s020_1022_d_l0_press_f", 75, 78},
    {"s020_1025_d_l0_press_e", 84, 86},
    {"s020_1028_d_l0_press_d_sharp", 93, 97},
    {"s020_1031_d_l0_press_d", 101, 104},
    {"s020_1034_d_l0_press_c_sharp", 111, 115},
    {"s020_1001_d_l0_press_bottom_c", 122, 124},
}};

// Region ids 1 to 13 to key indexes: ids 2 to 9 are the white keys from the
// bottom C up, 1 and 10 to 13 the black keys.
constexpr std::array<int32_t, 13> kKeyOfId = {2, 12, 10, 8, 7, 5, 3, 1, 0, 4, 6, 9, 11};

void postProgressAction(std::string_view action) {
  const std::string text(action);
  bm::postEvent(kProgressAction, {text.c_str()});
}

}  // namespace

int32_t pianoKeyOfId(int32_t id) {
  if (id < 1 || id > static_cast<int32_t>(kKeyOfId.size())) return -1;
  return kKeyOfId[static_cast<size_t>(id - 1)];
}

SeekMechanic* SeekMechanic::create(const vesk::SeekMechanicDesc& desc) {
  auto* mechanic = new PianoSeekMechanic();
  static_cast<vesk::SeekMechanicDesc&>(*mechanic) = desc;
  mechanic->init();
  return mechanic;
}

void SeekMechanic::destroy(SeekMechanic* mechanic) { delete mechanic; }

void PianoSeekMechanic::init() {
  keys.assign(kPianoKeys.begin(), kPianoKeys.end());
  remainingKeys = expectedKeys;
  complete = false;
  rightNotes = false;
}

int32_t PianoSeekMechanic::findHeldKeyId(World& world) {
  for (uint64_t i = 0; i < world.highWater(); ++i) {
    const uint64_t mask = world.masks[i];
    if ((mask & kCmpSpanOwner) == 0 || (mask & kCmpHoverScaled) == 0) continue;
    if ((world.states[i] & kEntityPicked) == 0) continue;
    if (bm::getMouseButtonState(bm::kMouseRowHeld + bm::kButtonLeft) != 0 ||
        bm::getMouseButtonState(bm::kMouseRowPressed + bm::kButtonLeft) != 0)
      return world.ids[i];
    world.states[i] &= ~uint64_t{kEntityPicked};
  }
  return 0;
}

void PianoSeekMechanic::press(int32_t key) {
  const vesk::SeekKey& pressed = keys[static_cast<size_t>(key)];
  targetFrame = pressed.lastFrame;
  startFrame = currentFrame = pressed.firstFrame;
  if (!remainingKeys.empty()) {
    if (remainingKeys.front() != key) remainingKeys = expectedKeys;
    if (!remainingKeys.empty() && remainingKeys.front() == key) remainingKeys.erase(remainingKeys.begin());
    if (remainingKeys.empty()) complete = rightNotes = true;
  }
  postProgressAction(kPlayedSingleNote);
  // The second argument is the sound's start position in milliseconds.
  bm::postEvent(kPlayAudioClip, {pressed.name.c_str(), int32_t{0}});
  step = 1;
}

void PianoSeekMechanic::showNextKeyHint(World& world, bool pressed) {
  for (uint64_t i = 0; i < world.highWater(); ++i) {
    if ((world.masks[i] & kCmpGuiOverlay) == 0) continue;
    const uint64_t parent = world.parents[i];
    if ((world.masks[parent] & kCmpChoiceOwner) == 0 || world.ids[parent] >= kKeyIdLimit) continue;
    // A key region never counts as an activated choice.
    if (vesk::Choice* choice = world.choices[parent].get()) choice->m_flags &= ~kChoiceActivated;
    if (auto* scripts = bm::instanceOf<LuaManager>()) scripts->setSelectedChoice(-1);
    if (pressed) world.drawCallData[i].values[kHintFadeSlot] = 0.0f;
    if (pianoKeyOfId(world.ids[parent]) == remainingKeys.front()) {
      world.states[i] &= ~uint64_t{kEntityHidden};
    } else {
      world.states[i] |= kEntityHidden;
    }
  }
}

void PianoSeekMechanic::update(float dt, uint64_t owner, World& world) {
  bm::VideoPlayer* player = nullptr;
  if (owner < world.capacity()) {
    if (const Clip_t* clip = world.clips[owner].payload()) player = clip->player;
  }

  const int32_t key = pianoKeyOfId(findHeldKeyId(world));
  // A button that went down in this frame always starts a new press, also of
  // the key whose tapped press is still being shown.
  const bool wentDown = bm::getMouseButtonState(bm::kMouseRowPressed + bm::kButtonLeft) != 0;
  bool pressed = false;
  if (key >= 0) {
    if (keys[static_cast<size_t>(key)].lastFrame != targetFrame || wentDown) {
      press(key);
      pressed = true;
      tapped = bm::getMouseButtonState(bm::kMouseRowHeld + bm::kButtonLeft) == 0;
    }
  } else if (tapped && step == 1 && currentFrame != targetFrame) {
    // A tapped key goes down all the way before it comes back up.
  } else {
    tapped = false;
    step = -1;
    targetFrame = startFrame;
  }

  if (!remainingKeys.empty()) showNextKeyHint(world, pressed);

  // Still loading: the seek waits for a player.
  if (player != nullptr) {
    player->setPaused(true);
    player->seekToFrame(currentFrame);
  }

  if (frameTimer >= kFrameStepTime) {
    if (currentFrame != targetFrame) {
      currentFrame += step;
    } else if (step == -1) {
      targetFrame = startFrame = currentFrame = 0;
    }
    frameTimer = 0.0f;
  }

  if (complete) {
    if (completionTimer > kCompletionDelay) {
      postProgressAction(kPlayedNotes);
      if (rightNotes) postProgressAction(kPlayedRightNotes);
    }
    completionTimer += dt;
  }
  frameTimer += dt;
}

}  // namespace fv
