#pragma once

namespace bm {

// The application as the frame loop drives it.
class App {
 public:
  virtual ~App() = default;
  virtual bool init() = 0;
  virtual void tick() = 0;  // one frame
  virtual void shutdown() = 0;
  virtual void enterBackground() = 0;
  virtual void leaveBackground() = 0;
};

}  // namespace bm
