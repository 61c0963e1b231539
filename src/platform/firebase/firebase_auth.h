#pragma once
// Anonymous users of the database client: sign-up, the current user, token
// refresh and sign-out, over the sign-in service's public REST protocol.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/firebase/firebase_app.h"
#include "platform/firebase/future.h"

namespace bm::firebase {

struct User {
  std::string uid;
};

class Auth {
 public:
  // Picks up the user kept in the credential file by an earlier run, if any.
  static std::unique_ptr<Auth> getAuth(App& app);

  std::optional<User> currentUser() const;

  // Signs up a new anonymous user on the client's thread; onComplete runs
  // there too, with the user, or null when the sign-up failed.
  Future signInAnonymously(std::function<void(const User*)> onComplete);

  // Forgets the user here and in the credential file.
  void signOut();

 private:
  explicit Auth(App& app) : m_app(app) {}
  App& m_app;
};

// On the client's thread: a fresh id token for the current user, refreshed
// when it is missing or about to expire. Empty when none can be had.
std::string validIdToken(App& app, const std::atomic<bool>& cancel);

}  // namespace bm::firebase
