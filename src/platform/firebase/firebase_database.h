#pragma once
// The realtime database over its public REST protocol: references under the
// root, children with generated keys, and writes of JSON values.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/firebase/firebase_app.h"
#include "platform/firebase/future.h"

namespace bm::firebase {

class DatabaseReference {
 public:
  DatabaseReference(App& app, std::string path) : m_app(&app), m_path(std::move(path)) {}

  const std::string& path() const { return m_path; }  // "" for the root

  // A child whose key is made here: the time in milliseconds then random
  // characters, so children pushed later sort later.
  DatabaseReference pushChild() const;

  // Writes the value at this reference on the client's thread; the future
  // completes once the database acknowledged the write.
  Future setValue(nlohmann::json value) const;

 private:
  App* m_app;
  std::string m_path;
};

class Database {
 public:
  static std::unique_ptr<Database> getInstance(App& app);
  DatabaseReference getReference() const { return DatabaseReference(m_app, ""); }

 private:
  explicit Database(App& app) : m_app(app) {}
  App& m_app;
};

// The 20-character key of a pushed child at the given time in milliseconds.
std::string makePushKey(int64_t timeMs);

}  // namespace bm::firebase
