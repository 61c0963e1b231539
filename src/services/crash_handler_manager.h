#pragma once
// Crash reports: at start-up the manager opens the report folder "crashpad/"
// in the per-user folder and starts the handler program that lives beside
// the player; from then on a crash leaves a report there.
#include "framework/manager.h"

namespace bm {

inline constexpr const char* kCrashDatabaseFolder = "crashpad/";
inline constexpr const char* kCrashHandlerProgram = "crash_handler";
inline constexpr const char* kCrashHandlerArgument = "--no-rate-limit";

class CrashHandlerManager : public Manager {
 public:
  virtual void crashNow() = 0;
};

class CrashHandlerManagerCrashpad : public CrashHandlerManager {
 public:
  bool init() override;
  void shutdown() override {}
  // Makes the process fail with a segmentation fault, for tests of the handler.
  void crashNow() override;
};

CrashHandlerManagerCrashpad* createCrashHandlerManager();
void deleteCrashHandlerManager();

}  // namespace bm
