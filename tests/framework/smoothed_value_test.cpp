/*
 * Checks a number that moves in a straight line toward its target, by speed times elapsed time,
 * and stops exactly there. A value joins one of two sets when it is constructed, and a free step
 * function advances every live value of its set in one call. The sets outlive a single test, so
 * each value has to leave its set when it is destroyed.
 */
#include "framework/smoothed_value.h"

#include <memory>
#include <type_traits>

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(SmoothedValue, StartsAtZeroWithUnitSpeed) {
  SmoothedValue value;
  EXPECT_EQ(value.current, 0.0f);
  EXPECT_EQ(value.target, 0.0f);
  EXPECT_EQ(value.speed, 1.0f);
  EXPECT_FALSE(value.secondary());
  EXPECT_TRUE(SmoothedValue(true).secondary());
}

TEST(SmoothedValue, CannotBeCopiedBecauseItIsRegisteredByAddress) {
  EXPECT_FALSE(std::is_copy_constructible_v<SmoothedValue>);
  EXPECT_FALSE(std::is_copy_assignable_v<SmoothedValue>);
}

// The speed comes from distance over duration: 1.0 over 2 seconds is 0.5, so each half-second step
// covers 0.25 and the fourth one arrives.
TEST(SmoothedValue, MoveToArrivesAfterTheDurationInEvenSteps) {
  SmoothedValue value;
  value.snapTo(1.0f);
  value.moveTo(0.0f, 2.0f);
  EXPECT_EQ(value.speed, 0.5f);
  const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (float current : expected) {
    stepSmoothedValues(0.5f);
    EXPECT_FLOAT_EQ(value.current, current);
  }
  stepSmoothedValues(0.5f);
  EXPECT_EQ(value.current, 0.0f);  // never overshoots
}

// A zero or negative duration gives no usable speed, so current and target are both set without
// waiting for a step.
TEST(SmoothedValue, MoveToWithNoDurationJumpsAtOnce) {
  SmoothedValue value;
  value.moveTo(1.0f, 0.0f);
  EXPECT_EQ(value.current, 1.0f);
  EXPECT_EQ(value.target, 1.0f);
  value.moveTo(-3.0f, -1.0f);
  EXPECT_EQ(value.current, -3.0f);
  EXPECT_EQ(value.target, -3.0f);
}

// The gap of 0.00005 is closed even with zero speed or zero time. In the last case speed times
// time is only 0.000001, so the landing cannot come from ordinary movement.
TEST(SmoothedValue, WithinTheArrivalDistanceLandsOnTheTargetWhateverTheSpeed) {
  struct Case {
    float speed, dt;
  } cases[] = {{0.0f, 0.5f}, {1.0f, 0.0f}, {1e6f, 1.0f}, {0.001f, 0.001f}};
  for (const Case& test : cases) {
    SmoothedValue value;
    value.snapTo(1.0f);
    value.setTarget(1.00005f);
    value.setSpeed(test.speed);
    stepSmoothedValues(test.dt);
    EXPECT_EQ(value.current, 1.00005f) << "speed " << test.speed << " dt " << test.dt;
  }
}

// The counterpart of the arrival rule: a gap of 0.5 is too wide to be closed without speed.
TEST(SmoothedValue, ZeroSpeedNeverMovesTowardAFarTarget) {
  SmoothedValue value;
  value.setSpeed(0.0f);
  value.setTarget(0.5f);
  for (int step = 0; step < 100; ++step) {
    stepSmoothedValues(1.0f / 30.0f);
  }
  EXPECT_EQ(value.current, 0.0f);
}

TEST(SmoothedValue, StepMovesBySpeedTimesDtInEitherDirectionAndClampsAtTarget) {
  struct Case {
    float current, target, speed, dt, expected;
  } cases[] = {
      {0.0f, 1.0f, 2.0f, 0.25f, 0.5f},
      {1.0f, -1.0f, 2.0f, 0.25f, 0.5f},
      {0.0f, 0.3f, 2.0f, 0.25f, 0.3f},
      {0.0f, -0.3f, 2.0f, 0.25f, -0.3f},
  };
  for (const Case& test : cases) {
    SmoothedValue value;
    value.snapTo(test.current);
    value.setTarget(test.target);
    value.setSpeed(test.speed);
    value.step(test.dt);
    EXPECT_FLOAT_EQ(value.current, test.expected) << test.current << " -> " << test.target;
  }
}

TEST(SmoothedValue, EachStepFunctionMovesOnlyItsOwnSet) {
  SmoothedValue primary(false);
  SmoothedValue secondary(true);
  primary.setTarget(1.0f);
  secondary.setTarget(1.0f);

  stepSmoothedValues(0.25f);
  EXPECT_EQ(primary.current, 0.25f);
  EXPECT_EQ(secondary.current, 0.0f);

  stepSecondarySmoothedValues(0.5f);
  EXPECT_EQ(primary.current, 0.25f);
  EXPECT_EQ(secondary.current, 0.5f);
}

TEST(SmoothedValue, DestroyedValueLeavesItsSet) {
  SmoothedValue survivor;
  survivor.setTarget(1.0f);
  {
    // Held by pointer so that it is destroyed at the end of the block while the survivor stays
    // registered.
    auto shortLived = std::make_unique<SmoothedValue>();
    shortLived->setTarget(1.0f);
    stepSmoothedValues(0.25f);
    EXPECT_EQ(shortLived->current, 0.25f);
  }
  // Stepping after the destruction touches only live values.
  stepSmoothedValues(0.25f);
  // Two steps of 0.25: removing the other value neither skipped the survivor nor moved it twice.
  EXPECT_EQ(survivor.current, 0.5f);
}

}  // namespace
}  // namespace bm
