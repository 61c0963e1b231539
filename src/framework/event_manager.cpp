/*
 * Delivers events synchronously: a post looks up the id's responders in a map and calls them in
 * turn on the caller's stack. The arguments travel as a view over the poster's values, and the
 * typed readers turn a missing or mismatched one into an empty value. Responders are held as raw
 * pointers and nothing here removes them, so each must outlive the last post of its id.
 */
#include "framework/event_manager.h"

namespace bm {

// Either signedness is accepted with its bits kept, so a posted uint32_t 0xFFFFFFFF reads as -1; a
// double is not converted and gives 0.
int32_t EventArgs::intAt(size_t index) const {
  if (const int32_t* value = get<int32_t>(index)) return *value;
  if (const uint32_t* value = get<uint32_t>(index)) return static_cast<int32_t>(*value);
  return 0;
}

uint32_t EventArgs::uintAt(size_t index) const {
  if (const uint32_t* value = get<uint32_t>(index)) return *value;
  if (const int32_t* value = get<int32_t>(index)) return static_cast<uint32_t>(*value);
  return 0;
}

double EventArgs::doubleAt(size_t index) const {
  if (const double* value = get<double>(index)) return *value;
  return 0.0;
}

const char* EventArgs::textAt(size_t index) const {
  const char* const* value = get<const char*>(index);
  return value && *value ? *value : "";
}

const nlohmann::json* EventArgs::jsonAt(size_t index) const {
  const nlohmann::json* const* value = get<const nlohmann::json*>(index);
  return value ? *value : nullptr;
}

bool EventManager::init() {
  phaseFlags = kPhaseInitialised;
  name = "Event Manager";
  return true;
}

void EventManager::subscribe(EventId id, EventResponder* responder) {
  m_listeners[id].push_back(responder);
}

void EventManager::post(EventId id, std::initializer_list<EventValue> args) {
  post(id, std::span<const EventValue>(args.begin(), args.size()));
}

void EventManager::post(EventId id, std::span<const EventValue> args) {
  // A std::map node does not move when other ids are added, so found stays valid while handlers
  // subscribe.
  auto found = m_listeners.find(id);
  if (found == m_listeners.end()) return;
  const EventArgs eventArgs(args);
  // Walk by index: a handler that subscribes to this id must not invalidate the walk.
  // Responders added during the post are not called until the next post.
  std::vector<EventResponder*>& responders = found->second;
  const size_t count = responders.size();
  for (size_t i = 0; i < count; ++i) responders[i]->onEvent(id, eventArgs);
}

bool EventManager::hasListeners(EventId id) const { return m_listeners.count(id) != 0; }

EventManager* createEventManager() { return createManagerInstance<EventManager>(); }

void destroyEventManager() { destroyManagerInstance<EventManager>(); }

void postEvent(EventId id, std::initializer_list<EventValue> args) {
  if (EventManager* events = instanceOf<EventManager>()) events->post(id, args);
}

}  // namespace bm
