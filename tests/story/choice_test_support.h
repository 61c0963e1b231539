#pragma once
// An engine with a recording render device, a resource cache holding one
// ready DejaVu Sans font as "choice_font" (and "label_font"), and a
// localisation manager whose tables are loaded, for the choice and label
// builders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/require.h"
#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "framework/resource_manager.h"
#include "gfx/font.h"
#include "gfx/font_desc.h"
#include "gfx/graphics_context.h"
#include "platform/paths.h"
#include "support/recording_context.h"
#include "support/temp_folder.h"

namespace fv::test {

inline const std::string kTestFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Printable ASCII, the accented Latin letters and Arabic with its joining forms.
inline const std::vector<bm::CodepointRange> kLatinAndArabicCodepoints = {
    {0x20, 0x7E}, {0xA0, 0x17F}, {0x600, 0x6FF}, {0xFE70, 0xFEFF}};

class ChoiceBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTestFontFile)) SKIP_UNLESS_REQUIRED() << "fonts-dejavu-core is not installed";
    bm::setDataFolder(m_temp.path());
    m_events = bm::createEventManager();
    m_config = bm::createManagerInstance<bm::AppConfig>();
    m_texts = bm::createLocalizationManager();
    m_texts->load("absent/loc_strings");  // no files: the tables are empty but loaded
    m_texts->shutdown();
    m_device = bm::gfx::installRecordingContext();
    m_cache = bm::createResourceManager();
    bm::clearFontDefinitions();
    const nlohmann::json fonts = {
        {"choice_font", {{"filepath", kTestFontFile}, {"size", 24}, {"type", "atlas"}}},
        {"label_font", {{"filepath", kTestFontFile}, {"size", 24}, {"type", "atlas"}}},
        {"menu_choice_font", {{"filepath", kTestFontFile}, {"size", 24}, {"type", "atlas"}}},
    };
    for (bm::FontDesc desc : bm::readFonts(fonts)) {
      desc.codepointRanges = fontCodepoints();
      m_fonts.push_back(m_cache->loadFont(desc));
    }
    m_engine = std::make_unique<FrameWeave>();
    m_engine->setVideoSizeForTests(1280.0f, 720.0f);
    m_engine->storyWorld().init(64);
    m_setUp = true;
  }

  // Keyed on the set-up, not on the engine, which a derived fixture may have
  // let go of first.
  void TearDown() override {
    if (!m_setUp) return;
    m_setUp = false;
    m_engine.reset();
    m_fonts.clear();
    m_cache->shutdown();
    bm::destroyResourceManager();
    bm::gfx::removeRecordingContext();
    bm::clearFontDefinitions();
    bm::destroyEventManager();
    bm::destroyLocalizationManager();
    bm::destroyManagerInstance<bm::AppConfig>();
    bm::setDataFolder("");
  }

  static TextChoiceDesc choice(int32_t index, std::string text, uint64_t flags = 0, int32_t group = 0) {
    TextChoiceDesc desc;
    desc.choiceIndex = index;
    desc.text = std::move(text);
    desc.choice.m_group = group;
    desc.choice.m_flags = flags;
    desc.position = bm::Vec3 {0.5f, 0.75f, 0.0f};
    desc.time = 2.0f;
    return desc;
  }

  World& world() { return m_engine->storyWorld(); }

  // The characters the fonts hold: printable ASCII, quick to bake. A test
  // of other scripts asks for more.
  virtual std::vector<bm::CodepointRange> fontCodepoints() const { return {{0x20, 0x7E}}; }

  bm::test::TempFolder m_temp;
  bm::EventManager* m_events = nullptr;
  bm::AppConfig* m_config = nullptr;
  bm::LocalizationManagerImplementation* m_texts = nullptr;
  bm::gfx::RecordingContext* m_device = nullptr;
  bm::ResourceManager* m_cache = nullptr;
  std::vector<bm::ResourceRef<bm::Font*>> m_fonts;
  std::unique_ptr<FrameWeave> m_engine;
  bool m_setUp = false;  // SetUp got past its skip: TearDown has managers to free
};

}  // namespace fv::test
