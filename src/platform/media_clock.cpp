#include "platform/media_clock.h"

#include <chrono>

namespace bm {

double SteadyMediaClock::seconds() const {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace bm
