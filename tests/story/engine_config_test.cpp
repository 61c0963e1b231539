/*
 * Checks that settings read from JSON change only what the document names, and that the lookup of
 * a layer's style copes with short or empty lists. Reading is applied on top of an existing
 * config, so the tests start from defaults or from values they set and look at changed and
 * untouched fields alike. The file tests point the global data folder at a temporary one and must
 * put it back. The last test reads the project's own config file, found through FW_SOURCE_DIR.
 */
#include "story/engine_config.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/temp_folder.h"

namespace {

using nlohmann::json;

TEST(EngineConfigReader, OneKeyChangesOneField) {
  EngineConfig config;
  readEngineConfig(config, json::parse(R"({"scrubGuiFadeTime": 1})"));
  EXPECT_EQ(config.scrubGuiFadeTime, 1.0f);
  EXPECT_TRUE(config.choiceLayers.empty());
  EXPECT_TRUE(config.easyReadingLayers.empty());
  EXPECT_FLOAT_EQ(config.choices.charMinAlpha, 0.7f);
  EXPECT_FLOAT_EQ(config.loadingIconOverlayIntensity.w, 0.6f);
}

TEST(EngineConfigReader, StyleArraysTakeTheirLength) {
  EngineConfig config;
  readEngineConfig(config, json::parse(R"({"choiceLayers": [{}, {"alpha": 0.5}]})"));
  ASSERT_EQ(config.choiceLayers.size(), 2u);
  EXPECT_EQ(config.choiceLayers[0].alpha, 1.0f);
  EXPECT_FLOAT_EQ(config.choiceLayers[0].hoveredScale, 1.2f);
  EXPECT_EQ(config.choiceLayers[0].wobbliness.y, 5.0f);
  EXPECT_EQ(config.choiceLayers[1].alpha, 0.5f);
}

TEST(EngineConfigReader, ShrinkingArraysKeepTheFirstStyles) {
  EngineConfig config;
  config.choiceLayers = ChoiceLayerStyle::constructDefaults(4);
  // Gives the styles scales 2, 3, 4 and 5, so the one left after shrinking can be recognised as
  // the first, and the empty object is seen to keep the old scale.
  for (size_t i = 0; i < 4; ++i) config.choiceLayers[i].scale = float(i + 2);
  readEngineConfig(config, json::parse(R"({"choiceLayers": [{}]})"));
  ASSERT_EQ(config.choiceLayers.size(), 1u);
  EXPECT_EQ(config.choiceLayers[0].scale, 2.0f);
  // Null empties an array; a value of another type leaves it as it was.
  config.easyReadingLayers = ChoiceLayerStyle::constructDefaults(2);
  readEngineConfig(config, json::parse(R"({"choiceLayers": 3, "easyReadingLayers": null})"));
  EXPECT_EQ(config.choiceLayers.size(), 1u);
  EXPECT_TRUE(config.easyReadingLayers.empty());
}

TEST(EngineConfigReader, NestedObjectsChangeOnlyTheirKeys) {
  EngineConfig config;
  // The string for charMaxAlpha has the wrong type: it must leave the default of 1 in place
  // without stopping the other keys from being read.
  readEngineConfig(config, json::parse(R"({"targetSelectedLayer": {"hoveredScale": 1.5},
      "overlay": {"intensity": 0.25, "overlayBoost": {"x": 1, "y": 2, "z": 3, "w": 4}},
      "choices": {"maskMaxPosition": 0.9, "charMaxAlpha": "bright"}})"));
  EXPECT_EQ(config.targetSelectedLayer.hoveredScale, 1.5f);
  EXPECT_EQ(config.targetSelectedLayer.alpha, 1.0f);
  EXPECT_EQ(config.overlay.intensity, 0.25f);
  EXPECT_EQ(config.overlay.overlayBoost.w, 4.0f);
  EXPECT_FLOAT_EQ(config.choices.maskMaxPosition, 0.9f);
  EXPECT_EQ(config.choices.charMaxAlpha, 1.0f);
  EXPECT_NO_THROW(readEngineConfig(config, json::parse("[1, 2]")));
}

TEST(ChoiceLayerStyleLookup, EasierReadingDefaultsAndFallbacks) {
  EngineConfig config;
  config.choiceLayers = ChoiceLayerStyle::constructDefaults(4);
  for (size_t i = 0; i < 4; ++i) config.choiceLayers[i].alpha = 0.1f * float(i + 1);
  const ChoiceLayerStyle defaults;
  // No easier-reading styles: the choice-layer style serves.
  EXPECT_EQ(&config.getChoiceLayerStyle(2, true), &config.choiceLayers[2]);
  // One style fewer than the choice layers. Once this list has an entry, the fallback to
  // choiceLayers ends: layer 3 with easier reading gets the plain defaults, not the 0.4 alpha of
  // choiceLayers[3].
  config.easyReadingLayers = ChoiceLayerStyle::constructDefaults(3);
  config.easyReadingLayers[2].alpha = 0.9f;
  struct Case {
    int32_t layer;
    bool easyReading;
    float alpha;
  };
  const Case cases[] = {
      {2, true, 0.9f}, {2, false, 0.3f}, {3, true, defaults.alpha}, {4, false, defaults.alpha},
      {-1, false, defaults.alpha}, {0, false, 0.1f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(config.getChoiceLayerStyle(c.layer, c.easyReading).alpha, c.alpha)
        << c.layer << (c.easyReading ? " easy" : "");
  }
  const EngineConfig empty;
  EXPECT_EQ(empty.getChoiceLayerStyle(0, true).hoveredScale, defaults.hoveredScale);
}

class EngineConfigFileTest : public ::testing::Test {
 protected:
  // The data folder is global to the process, so the old path is saved first. The config folder
  // must exist before write() is called, since an ofstream creates a file but not its folders.
  void SetUp() override {
    m_previousDataFolder = bm::getDataFolder();
    bm::setDataFolder(folder.path());
    std::filesystem::create_directories(folder / "data/config");
  }
  // Runs before the folder member is destroyed, so the global path is not left pointing at a
  // deleted folder.
  void TearDown() override { bm::setDataFolder(m_previousDataFolder); }
  void write(const std::string& text) { std::ofstream(folder / std::string(kEngineConfigPath)) << text; }

  bm::test::TempFolder folder;

 private:
  std::string m_previousDataFolder;
};

TEST_F(EngineConfigFileTest, MissingOrBrokenFilesKeepTheDefaults) {
  EngineConfig config;
  EXPECT_FALSE(loadEngineConfigFile(config));
  // The text breaks off after a valid key. The load fails as a whole, so the field stays at 0.5
  // and does not become 2.
  write(R"({"scrubGuiFadeTime": 2, )");
  EXPECT_FALSE(loadEngineConfigFile(config));
  EXPECT_EQ(config.scrubGuiFadeTime, 0.5f);
  write(R"({"scrubGuiFadeTime": 2})");
  EXPECT_TRUE(loadEngineConfigFile(config));
  EXPECT_EQ(config.scrubGuiFadeTime, 2.0f);
}

TEST(EngineConfigSample, TheFilmsFileGivesFourStylesOfEachKind) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/" + std::string(kEngineConfigPath));
  ASSERT_TRUE(file.good());
  // With exceptions turned off, a syntax error gives a discarded value, which has to be ruled out
  // before the document is used.
  const json document = json::parse(file, nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  EngineConfig config;
  readEngineConfig(config, document);
  EXPECT_EQ(config.choiceLayers.size(), 4u);
  EXPECT_EQ(config.easyReadingLayers.size(), 4u);
  // Easier reading draws every layer sharp and opaque.
  for (int32_t layer = 0; layer < 4; ++layer) {
    EXPECT_EQ(config.getChoiceLayerStyle(layer, true).blurriness, 0.0f) << layer;
    EXPECT_EQ(config.getChoiceLayerStyle(layer, true).alpha, 1.0f) << layer;
  }
}

}  // namespace
