/*
 * Signs users up, keeps their refresh token across runs and supplies id tokens to database
 * requests. The App holds the live credentials; the credential file, when one is set, holds only
 * what is needed to obtain a new id token. Sign-up runs as a posted task, while validIdToken
 * blocks its caller and so is called from within such a task. Missing or malformed answers read as
 * empty strings, which the callers treat as failure.
 */
#include "platform/firebase/firebase_auth.h"

#include <unistd.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "framework/json_reader.h"
#include "platform/https_request.h"
#include "platform/replace_file.h"

namespace bm::firebase {
namespace {

using json = nlohmann::json;

// An id token is renewed this long before the service would refuse it.
constexpr int64_t kRefreshMarginMs = 60 * 1000;

// Returns an empty string when the object is not an object, the key is absent or its value is not
// a string, so callers need only one test.
std::string stringMember(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Reads a lifetime sent as a string of seconds: "3600" gives now + 3,600,000 ms. An absent value
// or one with a non-digit gives the current time, so the token counts as expired and is refreshed
// at its next use.
int64_t expiryFrom(const json& object, const char* key) {
  const std::string seconds = stringMember(object, key);
  long long value = 0;
  for (const char digit : seconds) {
    if (digit < '0' || digit > '9') return monotonicMs();
    value = value * 10 + (digit - '0');
  }
  return monotonicMs() + value * 1000;
}

HttpsRequest requestFor(const App& app, const std::string& address) {
  HttpsRequest request;
  request.method = "POST";
  request.url = address + "?key=" + encodeQueryValue(app.options().apiKey);
  request.trustAnchorFile = app.options().trustAnchorFile;
  request.totalTimeoutMs = app.options().timeoutMs;
  request.connectTimeoutMs = app.options().timeoutMs;
  return request;
}

// Only the user id and the refresh token are kept; the file is the owner's alone.
void keepCredentials(const App& app, const Credentials& credentials) {
  const std::string& file = app.options().credentialFile;
  if (file.empty()) return;
  const json kept = {{"uid", credentials.uid}, {"refresh_token", credentials.refreshToken}};
  replaceFileAtomically(file, kept.dump(), 0600);
}

std::optional<Credentials> readKeptCredentials(const App& app) {
  const std::string& file = app.options().credentialFile;
  if (file.empty()) return std::nullopt;
  FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) return std::nullopt;
  std::string text;
  char buffer[1024];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, count);
  std::fclose(stream);
  const json kept = bm::readJson(text);
  Credentials credentials;
  credentials.uid = stringMember(kept, "uid");
  credentials.refreshToken = stringMember(kept, "refresh_token");
  // Neither value is of use alone. The id token stays empty, so the first validIdToken call after
  // a restart goes to the token service.
  if (credentials.uid.empty() || credentials.refreshToken.empty()) return std::nullopt;
  return credentials;
}

}  // namespace

std::unique_ptr<Auth> Auth::getAuth(App& app) {
  if (std::optional<Credentials> kept = readKeptCredentials(app)) app.setCredentials(*kept);
  return std::unique_ptr<Auth>(new Auth(app));
}

std::optional<User> Auth::currentUser() const {
  Credentials credentials = m_app.credentials();
  if (credentials.uid.empty()) return std::nullopt;
  return User{credentials.uid};
}

// The task captures the App and not this Auth, so the Auth may be gone when it runs; the App
// finishes its queue before it is destroyed.
Future Auth::signInAnonymously(std::function<void(const User*)> onComplete) {
  Future future = Future::make();
  App* app = &m_app;
  m_app.post([app, future, onComplete = std::move(onComplete)](bool cancelled) {
    if (cancelled) {
      future.complete(false);
      if (onComplete) onComplete(nullptr);
      return;
    }
    HttpsRequest request = requestFor(*app, app->options().signUpAddress);
    request.body = json{{"returnSecureToken", true}}.dump();
    const HttpsResponse response = performHttpsRequest(request, &app->stopping());
    // A failed exchange leaves a null value, whose members read as empty, so it ends in the same
    // failure branch as an incomplete answer.
    const json answer = response.ok() ? bm::readJson(response.body) : json();
    Credentials credentials;
    credentials.uid = stringMember(answer, "localId");
    credentials.idToken = stringMember(answer, "idToken");
    credentials.refreshToken = stringMember(answer, "refreshToken");
    credentials.idTokenExpiresAtMs = expiryFrom(answer, "expiresIn");
    // The refresh token is not required here: without one the user stays signed in, but
    // validIdToken returns empty once the id token nears its expiry.
    if (credentials.uid.empty() || credentials.idToken.empty()) {
      future.complete(false);
      if (onComplete) onComplete(nullptr);
      return;
    }
    // Credentials are set before the future completes, so a caller who sees it complete can
    // already find the user through currentUser.
    app->setCredentials(credentials);
    keepCredentials(*app, credentials);
    future.complete(true);
    const User user{credentials.uid};
    if (onComplete) onComplete(&user);
  });
  return future;
}

void Auth::signOut() {
  // Once the uid is cleared, a refresh still under way fails the check in updateCredentials and
  // its token is dropped.
  m_app.setCredentials({});
  if (!m_app.options().credentialFile.empty()) unlink(m_app.options().credentialFile.c_str());
}

std::string validIdToken(App& app, const std::atomic<bool>& cancel) {
  // Works on a copy, so the App's lock is not held during the network exchange.
  Credentials credentials = app.credentials();
  if (credentials.uid.empty()) return {};
  // With expiry at 3,600,000 ms the token is used while the clock is below 3,540,000 and refreshed
  // from then on.
  if (!credentials.idToken.empty() && credentials.idTokenExpiresAtMs - kRefreshMarginMs > monotonicMs()) {
    return credentials.idToken;
  }
  if (credentials.refreshToken.empty()) return {};
  HttpsRequest request = requestFor(app, app.options().tokenAddress);
  // The token request carries a form, not JSON, so its value must be percent-encoded.
  request.contentType = "application/x-www-form-urlencoded";
  request.body = "grant_type=refresh_token&refresh_token=" + encodeQueryValue(credentials.refreshToken);
  const HttpsResponse response = performHttpsRequest(request, &cancel);
  const json answer = response.ok() ? bm::readJson(response.body) : json();
  const std::string idToken = stringMember(answer, "id_token");
  const std::string refreshToken = stringMember(answer, "refresh_token");
  const std::string uid = stringMember(answer, "user_id");
  // An answer for another user is not this user's token.
  if (idToken.empty() || (!uid.empty() && uid != credentials.uid)) return {};
  credentials.idToken = idToken;
  credentials.idTokenExpiresAtMs = expiryFrom(answer, "expires_in");
  // The service may replace the refresh token. Only a new, non-empty one is taken over, and only
  // then is the file rewritten.
  const bool renewed = !refreshToken.empty() && refreshToken != credentials.refreshToken;
  if (renewed) credentials.refreshToken = refreshToken;
  // The user may have changed during the exchange; the file is written only after this check, so a
  // stale user is not saved.
  if (!app.updateCredentials(credentials.uid, credentials)) return {};
  if (renewed) keepCredentials(app, credentials);
  return idToken;
}

}  // namespace bm::firebase
