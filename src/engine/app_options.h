#pragma once
#include <cstdint>
#include <string>

namespace fv {

// Bits of AppOptions::optionBits read by the engine's start.
enum AppOptionBits : uint32_t {
  kOptionEasierReading = 0x1,
  kOptionCodaChecks = 0x2,
  kOptionOnDemandContent = 0x4,
  kOptionHidePointer = 0x8,
};

// What the application hands the engine's start.
struct AppOptions {
  std::string productName = "Tavro";
  std::string scriptFolder = "maple_script";
  std::string leavesFolder = "data/maple_script/leaves";
  int32_t modeWord = 0;  // 1: no back-buffer phase, close requests do not quit
  uint32_t optionBits = 8;
};

}  // namespace fv
