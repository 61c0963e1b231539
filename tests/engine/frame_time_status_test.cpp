#include "engine/frame_time_status.h"

#include <gtest/gtest.h>

namespace fv {
namespace {

TEST(FrameTimeStatus, SummarisesOnEvery2048thSampleOnly) {
  FrameTimeStatus status;
  uint64_t now = 5'000'000;
  // The first sample is 0 ms; then 16 ms frames with one 40 ms stall.
  for (uint32_t call = 1; call < FrameTimeStatus::kSampleCount; ++call) {
    ASSERT_FALSE(status.addSample(now).has_value()) << "call " << call;
    now += call == 100 ? 40'000 : 16'000;
  }
  const std::optional<FrameTimeSummary> summary = status.addSample(now);
  ASSERT_TRUE(summary.has_value());
  EXPECT_FLOAT_EQ(summary->minimum, 0.0f);
  EXPECT_FLOAT_EQ(summary->maximum, 40.0f);
  EXPECT_NEAR(summary->average, (16.0f * 2046 + 40.0f) / 2048, 1e-3f);

  // The next summary comes 2048 samples later, from the new samples.
  for (uint32_t call = 1; call < FrameTimeStatus::kSampleCount; ++call) {
    now += 10'000;
    ASSERT_FALSE(status.addSample(now).has_value());
  }
  now += 10'000;
  const std::optional<FrameTimeSummary> second = status.addSample(now);
  ASSERT_TRUE(second.has_value());
  EXPECT_FLOAT_EQ(second->minimum, 10.0f);
  EXPECT_FLOAT_EQ(second->maximum, 10.0f);
  EXPECT_NEAR(second->average, 10.0f, 1e-4f);
}

}  // namespace
}  // namespace fv
