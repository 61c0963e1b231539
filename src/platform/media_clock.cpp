#include "platform/media_clock.h"

#include <cstdint>
#include <thread>

namespace bm {

void MediaClock::waitUntil(double reading, std::chrono::microseconds limit) const {
  if (seconds() < reading) {
    std::this_thread::sleep_for(limit);
  }
}

double SteadyMediaClock::seconds() const {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SteadyMediaClock::waitUntil(double reading, std::chrono::microseconds limit) const {
  const double left = reading - seconds();
  if (!(left > 0.0)) {
    return;  // there already (or no reading at all)
  }
  const double limitSeconds = std::chrono::duration<double>(limit).count();
  if (left >= limitSeconds) {
    std::this_thread::sleep_for(limit);
    return;
  }
  // Rounded up: waking a little early would only wait again.
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(left * 1e6) + 1));
}

}  // namespace bm
