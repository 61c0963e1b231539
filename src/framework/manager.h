#pragma once
// The manager model: every service is a bm::Manager with one published
// instance, driven through per-frame phases by bm::SystemManager.
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/input_event.h"

namespace bm {

// Bits of Manager::phaseFlags: which broadcasts a manager takes part in.
enum ManagerPhaseFlags : uint64_t {
  kPhaseUpdate = 0x1,
  kPhaseRender = 0x2,
  kPhaseInitialised = 0x4,  // set by most inits; no broadcast tests it
  kPhaseInput = 0x40,
  kPhaseEngine = 0x80,  // set by the engine; no broadcast tests it
  kPhaseBackbuffer = 0x100,
};

constexpr int32_t kDefaultManagerTag = 108;

class Manager {
 public:
  virtual ~Manager() = default;

  virtual bool init() = 0;
  virtual void shutdown() = 0;
  virtual void reset() {}
  virtual void handleInput(const std::vector<InputEvent>& events) {}
  virtual void update(float dt) {}
  virtual void render() {}
  virtual void renderToBackbuffer() {}
  virtual void pause() {}
  virtual void resume() {}
  virtual void enterBackground() {}
  virtual void leaveBackground() {}
  // Draws the manager's developer window with the GUI library, between the
  // GUI frame's begin and end; open is the window's open flag. Only a
  // developer host calls it.
  virtual void drawDebugWindow(bool* open) {}

  uint64_t phaseFlags = 0;
  int32_t tag = kDefaultManagerTag;  // no operation reads it
  const char* name = "";
};

// Singleton holder: constructing it publishes the one instance of T, and its
// destructor clears the published pointer before T's destructor runs.
template <class T>
class ManagerInstance final : public T {
 public:
  template <class... Args>
  explicit ManagerInstance(Args&&... args) : T(std::forward<Args>(args)...) {
    s_instance = this;
  }
  ~ManagerInstance() override { s_instance = nullptr; }

  ManagerInstance(const ManagerInstance&) = delete;
  ManagerInstance& operator=(const ManagerInstance&) = delete;

  static T* get() { return s_instance; }

 private:
  static inline T* s_instance = nullptr;
};

// Published instance of a manager class (null before creation, after deletion).
template <class T>
T* instanceOf() {
  return ManagerInstance<T>::get();
}

// Allocates, constructs and publishes a manager; the create functions of the
// managers are thin wrappers over this.
template <class T, class... Args>
T* createManagerInstance(Args&&... args) {
  return new ManagerInstance<T>(std::forward<Args>(args)...);
}

// Deletes the published instance of T through its destructor when it exists.
template <class T>
void destroyManagerInstance() {
  delete instanceOf<T>();
}

}  // namespace bm
