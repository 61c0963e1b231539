#pragma once
// The fixed steps the engine tests advance their frames by.

namespace fv::testing {

// One frame at 60 frames a second.
constexpr float kFrameStep = 1.0f / 60.0f;
// A coarser step, 30 frames a second, for tests that play long stretches of
// the story.
constexpr float kFrameTime = 1.0f / 30.0f;

}  // namespace fv::testing
