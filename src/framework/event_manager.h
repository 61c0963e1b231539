#pragma once
// The synchronous event bus. A poster names an event id and a short argument
// list; every responder subscribed to the id receives them at once, in
// subscription order, before the post returns.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "framework/hash_id.h"
#include "framework/manager.h"

namespace bm {

// One posted argument. Texts are owned by the poster for the duration of the post.
using EventValue = std::variant<std::monostate, int32_t, uint32_t, double, const char*, const nlohmann::json*>;

// The argument list as a responder sees it. Reading an argument as the wrong
// type, or past the end, gives that type's empty value rather than garbage.
class EventArgs {
 public:
  EventArgs() = default;
  explicit EventArgs(std::span<const EventValue> values) : m_values(values) {}

  size_t size() const { return m_values.size(); }
  int32_t intAt(size_t index) const;
  uint32_t uintAt(size_t index) const;
  double doubleAt(size_t index) const;
  const char* textAt(size_t index) const;  // "" when absent
  const nlohmann::json* jsonAt(size_t index) const;  // null when absent

 private:
  template <class T>
  const T* get(size_t index) const {
    return index < m_values.size() ? std::get_if<T>(&m_values[index]) : nullptr;
  }
  std::span<const EventValue> m_values;
};

class EventResponder {
 public:
  virtual ~EventResponder() = default;
  virtual void onEvent(EventId id, const EventArgs& args) = 0;
};

class EventManager : public Manager {
 public:
  bool init() override;
  void shutdown() override {}

  // Appends the responder to the id's list; no duplicate check, no unsubscribe.
  void subscribe(EventId id, EventResponder* responder);
  void post(EventId id, std::initializer_list<EventValue> args = {});
  void post(EventId id, std::span<const EventValue> args);
  bool hasListeners(EventId id) const;

 private:
  std::map<EventId, std::vector<EventResponder*>> m_listeners;
};

EventManager* createEventManager();
void destroyEventManager();

// Posts through the published event manager; does nothing before it exists.
void postEvent(EventId id, std::initializer_list<EventValue> args = {});

}  // namespace bm
