// The sound parameters the scrubbing and panning mechanics post, as the
// sound manager hands them to a recording sound kit.
#include <gtest/gtest.h>

#include <memory>

#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "media/sound_manager_fixture.h"

namespace fv {
namespace {

class MechanicSoundTest : public bm::SoundManagerFixture {};

// The update supplies the step and the new progress, and the drive is written by hand, so the test
// covers what sendAudioParameters reads from the mechanic as well as the order it posts in.
TEST_F(MechanicSoundTest, ScrubbingPostsItsFiveParametersInOrder) {
  initManager();
  vesk::ScrubbingMechanicDesc desc;
  desc.m_scrubType = vesk::kScrubAbsolute;
  std::unique_ptr<ScrubbingMechanic> scrub(ScrubbingMechanic::create(desc));
  scrub->inStartLoop = false;
  scrub->progress = 0.5f;
  scrub->previousProgress = 0.6f;
  // The last step was 0.5 - 0.6 = -0.1. The update carries it on at nine tenths, -0.09, so
  // progress ends at 0.5 - 0.09 = 0.41. The 3 passed here comes back as the first posted value.
  scrub->update(3, 1.0f / 60.0f);  // coasts back by 0.09
  scrub->drive = 0.25f;
  scrub->sendAudioParameters();

  const auto calls = kit->calls("setRtpcValueById");
  ASSERT_EQ(calls.size(), 5u);
  // Speed and direction are posted apart: the second value is the size of the step, 0.09, and the
  // fifth is its sign, -1.
  const struct {
    uint32_t id;
    float value;
  } expected[] = {{0x973f6006u, 3.0f}, {0xbe2d285cu, 0.09f}, {0x5742422bu, 0.25f}, {0x8df6cc0au, 0.41f},
                  {0xb0bde4fau, -1.0f}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(calls[i].id, expected[i].id) << i;
    EXPECT_NEAR(calls[i].value, expected[i].value, 1e-5f) << i;
    EXPECT_EQ(calls[i].gameObject, kListener) << i;
  }

  // At rest the direction of motion is 0.
  kit->clearCalls();
  scrub->velocity = 0.0f;
  scrub->sendAudioParameters();
  EXPECT_EQ(kit->calls("setRtpcValueById").back().value, 0.0f);
}

TEST_F(MechanicSoundTest, OneShotAudioProgressNeverFalls) {
  initManager();
  vesk::ScrubbingMechanicDesc desc;
  desc.m_oneShotAudio = true;
  std::unique_ptr<ScrubbingMechanic> scrub(ScrubbingMechanic::create(desc));
  const float progresses[] = {0.2f, 0.6f, 0.3f, 0.0f, 0.7f};
  // The highest progress so far is what counts: 0.3 and 0.0 after 0.6 still report 0.6, and 0.7
  // raises it again.
  const float reported[] = {0.2f, 0.6f, 0.6f, 0.6f, 0.7f};
  for (size_t i = 0; i < 5; ++i) {
    scrub->setProgress(progresses[i]);
    // Leaves only this pass's five calls in the record, so index 3 below is its progress.
    kit->clearCalls();
    scrub->sendAudioParameters();
    const auto calls = kit->calls("setRtpcValueById");
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3].value, reported[i]) << i;
  }
  // Even a reset with 0.1 does not lower the 0.7 reached in the last pass.
  scrub->resetForClip(0.1f, 0, 10, 0);
  scrub->sendAudioParameters();
  EXPECT_EQ(scrub->audioProgress, 0.7f);
}

TEST_F(MechanicSoundTest, PanningPostsYawThenPitchByName) {
  initManager();
  PanningMechanicDesc desc;
  desc.m_startYaw = 150.0f;
  desc.m_startPitch = -4.5f;
  std::unique_ptr<PanningMechanic> panning(PanningMechanic::create(desc));
  // No update runs between create and this call, so the start angles are posted unchanged.
  panning->sendAudioParameters();
  const auto calls = kit->calls("setRtpcValue");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "panning_x");
  EXPECT_EQ(calls[0].value, 150.0f);
  EXPECT_EQ(calls[1].name, "panning_y");
  EXPECT_EQ(calls[1].value, -4.5f);
}

}  // namespace
}  // namespace fv
