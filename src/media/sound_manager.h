#pragma once
// The sound manager. For now it takes its place in the frame with its name and
// flags; banks, events and clip sounds arrive with the sound work.
#include "framework/manager.h"

namespace bm {
class SoundManager : public Manager {};
}  // namespace bm

class WwiseSoundManager : public bm::SoundManager {
 public:
  bool init() override;
  void shutdown() override {}
};

WwiseSoundManager* createSoundManager();
void destroySoundManager();
