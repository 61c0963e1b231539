#pragma once
// The outcome of one asynchronous call of the database client, shared between
// the caller, who polls it, and the client's thread, which completes it.
#include <atomic>
#include <memory>

namespace bm::firebase {

enum class FutureStatus : int { Pending, Complete, Failed };

class Future {
 public:
  Future() = default;
  static Future make() { return Future(std::make_shared<std::atomic<int>>(static_cast<int>(FutureStatus::Pending))); }

  // A default-made future has no call behind it.
  bool valid() const { return m_state != nullptr; }
  FutureStatus status() const {
    return m_state ? static_cast<FutureStatus>(m_state->load()) : FutureStatus::Failed;
  }
  bool finished() const { return status() != FutureStatus::Pending; }

  void complete(bool succeeded) const {
    if (m_state) m_state->store(static_cast<int>(succeeded ? FutureStatus::Complete : FutureStatus::Failed));
  }

 private:
  explicit Future(std::shared_ptr<std::atomic<int>> state) : m_state(std::move(state)) {}
  std::shared_ptr<std::atomic<int>> m_state;
};

}  // namespace bm::firebase
