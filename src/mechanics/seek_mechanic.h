#pragma once
// The piano: one video holding the press of each of 13 keys in turn. While
// the left button holds a key region the video steps through that key's
// frames at 60 a second; on release it steps back and returns to frame 0.
// Presses play the key's sound, tell the script, and follow the melody.
#include <cstdint>
#include <string_view>
#include <vector>

#include "story/mechanic_descs.h"

namespace fv {

class World;

inline constexpr std::string_view kPlayedSingleNote = "played_single_note";
inline constexpr std::string_view kPlayedNotes = "played_notes";
inline constexpr std::string_view kPlayedRightNotes = "played_right_notes";

// The key index a key region's id names (ids 1 to 13), or -1.
int32_t pianoKeyOfId(int32_t id);

class SeekMechanic : public vesk::SeekMechanicDesc {
 public:
  virtual ~SeekMechanic() = default;

  // Always a piano, whatever the description.
  static SeekMechanic* create(const vesk::SeekMechanicDesc& desc);
  static void destroy(SeekMechanic* mechanic);

  virtual void init() = 0;
  // owner: the clip entity of world that holds the piano video.
  virtual void update(float dt, uint64_t owner, World& world) = 0;
};

class PianoSeekMechanic : public SeekMechanic {
 public:
  void init() override;
  void update(float dt, uint64_t owner, World& world) override;

  int32_t targetFrame = 0;
  int32_t startFrame = 0;
  int32_t currentFrame = 0;
  int32_t step = 1;  // +1 while a key is held, -1 after release
  float frameTimer = 0.0f;
  float completionTimer = 0.0f;
  bool complete = false;
  bool rightNotes = false;
  std::vector<int32_t> remainingKeys;
  // The key last pressed was a tap (the button went down and up within one
  // frame): its press is shown to its last frame before the key returns.
  bool tapped = false;

 private:
  // The id of the region the button picks while held, or in the frame it
  // went down (a tap released in that same frame still plays its key), or 0.
  static int32_t findHeldKeyId(World& world);
  void press(int32_t key);
  void showNextKeyHint(World& world, bool pressed);
};

}  // namespace fv
