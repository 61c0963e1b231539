#pragma once
// What the player was doing when it crashed, for the crash report: the frame
// of its loop and the step of its start's deferred work. The main thread
// notes them as it goes, cheaply and without a lock; the crash signal's
// handler, on whichever thread faulted, copies the last notes into its crash
// message without allocating or waiting.
#include <cstdint>
#include <string_view>

#include "platform/crash/crash_protocol.h"

namespace bm::crash {

// Main thread: the frame the loop is drawing, counted from 1.
void noteFrame(uint64_t frame);

// Main thread: what the start's deferred work is at ("step 3 of 31,
// \"interface textures\", running"); "" for nothing. Text past the crash
// message's field is cut.
void noteStartWork(std::string_view note);

// Async-signal-safe, any thread: the last notes into the message's fields.
void copyCrashContext(CrashMessage& message);

}  // namespace bm::crash
