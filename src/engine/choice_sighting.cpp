#include "engine/choice_sighting.h"

namespace fv {

namespace {

bool hasRun(const vesk::Choice& choice) { return choice.m_inViewFromFrame <= choice.m_inViewUntilFrame; }

// The run reaches this frame or the one before it: nothing drawn between
// broke it.
bool runReaches(const vesk::Choice& choice, uint64_t frame) {
  return hasRun(choice) && choice.m_inViewUntilFrame + 1 >= frame;
}

}  // namespace

void noteChoiceDrawn(vesk::Choice& choice, float alpha, uint64_t frame) {
  const bool continuing = runReaches(choice, frame);
  if (alpha >= kReadableChoiceAlpha || (continuing && alpha > 0.0f)) {
    if (!continuing) choice.m_inViewFromFrame = frame;
    choice.m_inViewUntilFrame = frame;
  }
  // Otherwise the run, if any, ends with the frame before: the record keeps
  // it for a press made while it was on screen and handled only now.
}

bool isChoiceInViewAt(const vesk::Choice& choice, uint64_t frame) {
  return hasRun(choice) && choice.m_inViewFromFrame <= frame && frame <= choice.m_inViewUntilFrame;
}

bool comesInWhole(const vesk::Choice& choice) {
  constexpr int32_t kWaitingState = 0;
  return choice.m_state == kWaitingState && choice.m_fadeInEnd <= 0.0f;
}

bool isChoiceInViewNow(const vesk::Choice& choice, uint64_t frame) {
  return (runReaches(choice, frame) && choice.m_inViewFromFrame <= frame) || comesInWhole(choice);
}

}  // namespace fv
