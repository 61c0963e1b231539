#pragma once
// Signals: how the engine tells the story script what happened. Each is
// handed to the script's global function signal(name, value); most are queued
// and delivered once per frame, the "GOTO:" jump at once.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fv {

struct ScriptSignal {
  std::string name;
  int32_t value = 0;  // every producer passes 0
};

inline constexpr const char* kFrameSignal = "frame";
inline constexpr const char* kGotoSignalPrefix = "GOTO:";

void queueSignal(const char* name, int32_t value);
// Delivers the queue, including what the handler queues meanwhile, then takes
// one garbage-collector step. Called only by the script manager's update.
void pumpSignals();
// Calls signal(name, value) at once, whatever the running flag or the lock.
void sendSignal(const char* name, int32_t value);
// The script-side jump: hides clips (unless keepClips) and choices, clears the
// selected and pressed choice, empties the queue, then sends "GOTO:" + name.
void sendGotoSignal(std::string nodeName, bool keepClips);
void dropQueuedSignals();

// The lock and unlock events switch queued delivery off and on.
void setSignalDelivery(bool on);

size_t queuedSignalCount();
int32_t getSignalsSent();
void resetSignalsSent();

}  // namespace fv
