/*
 * Broadcasts each framework phase to a list of registered managers, in registration order except
 * for shutdown, which runs backwards. Input, update, render and backbuffer calls reach only
 * managers whose flag word has the matching bit; init, shutdown, reset and the background calls
 * ignore the flags.
 */
#include "framework/system_manager.h"

#include "framework/app_config.h"

namespace bm {

Manager* SystemManager::addManager(Manager* manager) {
  m_managers.push_back(manager);
  return manager;
}

bool SystemManager::init() {
  bool allSucceeded = true;
  // The init call stands left of the && so that short-circuiting cannot skip it once allSucceeded
  // is false.
  for (Manager* manager : m_managers) allSucceeded = manager->init() && allSucceeded;
  return allSucceeded;
}

void SystemManager::shutdown() {
  for (auto it = m_managers.rbegin(); it != m_managers.rend(); ++it) (*it)->shutdown();
}

void SystemManager::reset() {
  for (Manager* manager : m_managers) manager->reset();
}

// Each gate reads the flag word at the moment of the broadcast, so a manager
// that changes its flags takes part from the next broadcast on.
void SystemManager::handleInput(const std::vector<InputEvent>& events) {
  for (Manager* manager : m_managers)
    if (manager->phaseFlags & kPhaseInput) manager->handleInput(events);
}

void SystemManager::update(float dt) {
  for (Manager* manager : m_managers)
    if (manager->phaseFlags & kPhaseUpdate) manager->update(dt);
  // Runs once after the loop, whatever flags the managers carry.
  trackEditorWindow(dt);
}

void SystemManager::render() {
  for (Manager* manager : m_managers)
    if (manager->phaseFlags & kPhaseRender) manager->render();
}

void SystemManager::renderToBackbuffer() {
  for (Manager* manager : m_managers)
    if (manager->phaseFlags & kPhaseBackbuffer) manager->renderToBackbuffer();
}

void SystemManager::enterBackground() {
  for (Manager* manager : m_managers) manager->enterBackground();
}

void SystemManager::leaveBackground() {
  for (Manager* manager : m_managers) manager->leaveBackground();
}

}  // namespace bm
