#pragma once
// What the interaction-hint systems (prompts, swipes, drag targets, timeout
// bar) keep from one frame to the next. One record per engine; the systems
// reset their parts on a node change.
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace fv {

// A remembered timeline progress not taken yet.
inline constexpr float kProgressUnknown = 3.4028235e38f;

struct PromptHintState {
  // The block uploaded into the prompt constant buffer: fade amount, fade
  // rate, then two unused words.
  std::array<float, 4> fadeBlock {};
  float fadeInRate = 0.0f;
  float fadeOutRate = 0.0f;
  float idleTimer = 0.0f;
  float scrubDelayTimer = 0.0f;
  float fadeRamp = 0.0f;
  float swipeFadeOutTimer = 0.0f;
  float swipeFadeOutReset = 0.0f;
  bool shownBefore = false;      // the prompt flag in the previous call
  bool secondDelayMode = false;  // the viewer scrubbed: the shorter second delay
  bool severalSwipes = false;
  bool swipeFadeOutRunning = false;
  bool skipFrame = false;        // while the prompt is off, every other call stops early
  // Prompt animation entity -> the progress of its timeline when it appeared.
  std::map<uint64_t, float> progressSeen;
  std::string nodeName;
};

struct InteractionHintState {
  PromptHintState prompt;
  // Drag indicator entity -> the progress of its timeline when it appeared.
  std::map<uint64_t, float> dragProgressSeen;
  std::string dragNodeName;
  float timeoutClock = 0.0f;  // seconds the node's timeout bar has run
};

}  // namespace fv
