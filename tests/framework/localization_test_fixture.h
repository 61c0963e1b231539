#pragma once
// The managers the localisation manager talks to, created fresh for each test:
// the event bus (with a recorder of the language events), the configuration
// store, and a temporary data folder for the localisation files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/localization_manager.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace bm::test {

struct EventRecorder : EventResponder {
  void onEvent(EventId id, const EventArgs&) override { ids.push_back(id); }
  size_t count(std::string_view name) const {
    size_t total = 0;
    for (EventId id : ids) total += id == hashId(name);
    return total;
  }
  std::vector<EventId> ids;
};

class LocalizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    setDataFolder(m_temp.path());
    m_events = createEventManager();
    m_events->subscribe(hashId("textLanguageChanged"), &m_recorder);
    m_events->subscribe(hashId("audioLanguageChanged"), &m_recorder);
    m_config = createManagerInstance<AppConfig>();
    m_localization = createLocalizationManager();
  }
  void TearDown() override {
    // The bus keeps raw responder pointers, so it goes first.
    destroyEventManager();
    destroyLocalizationManager();
    destroyManagerInstance<AppConfig>();
    setDataFolder("");
  }

  void writeDataFile(const std::string& path, const std::string& text) {
    std::ofstream(m_temp / path, std::ios::binary) << text;
  }
  std::string readDataFile(const std::string& path) {
    std::ifstream file(m_temp / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // Finishes a load of files that do not exist, so text lookups stop waiting.
  void loadNothing() {
    m_localization->load("absent/loc_strings");
    m_localization->shutdown();
  }
  std::string setting(std::string_view key) { return m_config->getSettingString(key, "<unset>"); }

  TempFolder m_temp;
  EventRecorder m_recorder;
  EventManager* m_events = nullptr;
  AppConfig* m_config = nullptr;
  LocalizationManagerImplementation* m_localization = nullptr;
};

// A file of the source tree's test fixtures.
inline std::string fixtureText(const std::string& name) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  std::ifstream file(std::string(source ? source : ".") + "/tests/framework/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace bm::test
