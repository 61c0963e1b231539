#pragma once
// The events the engine's files send or listen for, named once.
#include "framework/hash_id.h"
#include "framework/event_manager.h"

namespace fv {

inline constexpr bm::EventId kAnalyticsEvent = bm::hashId("analyticsEvent");
inline constexpr bm::EventId kWwiseEvent = bm::hashId("wwiseEvent");
inline constexpr bm::EventId kClipPlayed = bm::hashId("clipPlayed");
inline constexpr bm::EventId kProgressAction = bm::hashId("progressAction");

}  // namespace fv
