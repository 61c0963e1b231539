#pragma once
#include <vector>

#include "framework/manager.h"

namespace bm {

// The manager of managers: keeps the registered managers in registration order
// and broadcasts each phase to those whose flag word enables it. It does not
// own them; the application deletes them.
class SystemManager : public Manager {
 public:
  Manager* addManager(Manager* manager);

  // Every manager's init runs, even after one has failed; the result is the AND.
  bool init() override;
  void shutdown() override;  // last registered first
  void reset() override;
  void handleInput(const std::vector<InputEvent>& events) override;
  void update(float dt) override;  // then trackEditorWindow(dt)
  void render() override;
  void renderToBackbuffer() override;
  void enterBackground() override;
  void leaveBackground() override;

  const std::vector<Manager*>& managers() const { return m_managers; }

 private:
  std::vector<Manager*> m_managers;
};

}  // namespace bm
