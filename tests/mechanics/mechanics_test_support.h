#pragma once
// A published timeline manager and event bus for the mechanic tests. No
// engine is published: the video is 1280 x 720 and window pixels are video
// pixels.
#include <gtest/gtest.h>

#include <vector>

#include "framework/event_manager.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_test_support.h"

namespace fv::test {

// The film's picture in video pixels, and one frame at 60 frames a second.
constexpr bm::Vec2 kVideo{1280.0f, 720.0f};
constexpr float kDt = 1.0f / 60.0f;

class MechanicsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    events = bm::createEventManager();
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
  }
  void TearDown() override {
    timelines->shutdown();
    bm::destroyManagerInstance<TimelineManager>();
    bm::destroyEventManager();
  }

  // A layer timeline whose control points have the given times and rows; the
  // graph value of each is its row's f0 unless given.
  void addLayerTimeline(int64_t id, int32_t layer, const std::vector<float>& times, const std::vector<AnimFloats>& rows,
                        std::vector<float> graph = {}, vesk::TimelineProps props = {}) {
    std::vector<bm::Vec2> points;
    for (size_t i = 0; i < times.size(); ++i) points.push_back({times[i], graph.empty() ? rows[i][0] : graph[i]});
    addTimeline(*timelines, id, layer, points, props, rows);
  }
  // A timeline holding one value throughout.
  void addConstant(int64_t id, int32_t layer, float value) {
    AnimFloats row;
    row[0] = value;
    addLayerTimeline(id, layer, {0.0f, 1.0f}, {row, row});
  }

  static AnimFloats row(std::initializer_list<float> values) {
    AnimFloats out;
    int slot = 0;
    for (float value : values) out[slot++] = value;
    return out;
  }

  bm::EventManager* events = nullptr;
  TimelineManager* timelines = nullptr;
};

}  // namespace fv::test
