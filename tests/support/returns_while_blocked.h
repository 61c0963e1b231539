#pragma once
// For waits that must have a bound: runs a call that waits on something the
// test holds on a thread of its own, and tells whether it returned while the
// test still held it. A call that does not return by the limit is given what
// it waits for (unblock), so it can end and its thread be joined; the answer
// is then false. The limit only keeps a wait without a bound from hanging
// the suite: the call is expected to return long before it.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace bm::test {

inline bool returnsWhileBlocked(const std::function<void()>& call, const std::function<void()>& unblock,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  std::atomic<bool> returned {false};
  std::thread caller([&] {
    call();
    returned = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!returned && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool onItsOwn = returned.load();
  if (!onItsOwn) unblock();
  caller.join();
  return onItsOwn;
}

}  // namespace bm::test
