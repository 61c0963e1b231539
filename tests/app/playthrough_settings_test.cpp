// The sample film's settings page opened from its main menu: each toggle
// shows its state beside it, subtitles start off on an English system (its
// language has a voice track), and a click on a toggle changes the state
// shown. On OpenGL the state texts are read back from the window and the page
// is written as a picture.
#include "playthrough_fixture.h"
#include "story/choice_flags.h"
#include "support/scoped_variable.h"

namespace bm::test {
namespace {

class PlaythroughSettings : public Playthrough {
 protected:
  // The active text entity that shows the named setting.
  int64_t settingLabel(const std::string& setting) {
    fv::World& world = engine().storyWorld();
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) == 0 || (world.masks[index] & fv::kCmpText) == 0) continue;
      if (world.textKeys[index].view() == setting) return static_cast<int64_t>(index);
    }
    return -1;
  }
  // The shown menu entry whose text is the localised string of the id.
  int64_t entryShowing(const char* textId) {
    fv::World& world = engine().storyWorld();
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.states[index] & fv::kEntityActive) == 0 || (world.masks[index] & fv::kCmpChoice) == 0) continue;
      if (world.textIds[index] == bm::hashId(textId) && world.screenBounds[index].max.x > world.screenBounds[index].min.x)
        return static_cast<int64_t>(index);
    }
    return -1;
  }
  std::string shownState(const std::string& setting) {
    const int64_t label = settingLabel(setting);
    if (label < 0 || !engine().storyWorld().texts[static_cast<uint64_t>(label)]) return "(no label)";
    return engine().storyWorld().texts[static_cast<uint64_t>(label)]->text;
  }
};

TEST_P(PlaythroughSettings, EachToggleShowsItsStateAndAClickChangesIt) {
  const ScopedVariable english("LC_ALL", "en_GB.UTF-8");
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu(kSettingsNode);
  ASSERT_TRUE(waitForNode(kSettingsNode));
  ASSERT_TRUE(waitForMenuChoice("toggle-subtitles"));
  for (int frame = 0; frame < 30; ++frame) step();  // the page fades in

  struct Case {
    const char* setting;
    const char* toggle;
    const char* before;
    const char* after;
  };
  // English has a voice track, so subtitles start off; the film declares the
  // other two off.
  const Case cases[] = {
      {"subtitles", "toggle-subtitles", "Off", "On"},
      {"easier_reading", "toggle-easy-reading", "Off", "On"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shownState(c.setting), c.before) << c.setting;
    if (openGL()) {
      EXPECT_GT(lightPixelsIn(settingLabel(c.setting)), 30) << "no state drawn for " << c.setting;
    }
  }
  EXPECT_EQ(shownState("fullscreen"), "Off");
  EXPECT_TRUE(screenshot("settings_toggles"));

  for (const Case& c : cases) {
    clickMenu(c.toggle);
    // The page's texts are laid out again with the new state, which on a busy
    // machine may take more than a frame or two (a font to bake).
    stepUntil([&] { return shownState(c.setting) == c.after; });
    EXPECT_EQ(shownState(c.setting), c.after) << c.setting;
    if (openGL()) {
      EXPECT_GT(lightPixelsIn(settingLabel(c.setting)), 30) << "no state drawn for " << c.setting;
    }
  }
}

// The text-language entry of the settings page opens the first language
// page; its arrow turns to the second page and that page's arrow back, and a
// language chosen there brings the settings page back.
TEST_P(PlaythroughSettings, TheLanguagePageArrowsTurnThePageAndALanguageReturnsToSettings) {
  const ScopedVariable english("LC_ALL", "en_GB.UTF-8");
  if (!start()) SKIP_UNLESS_REQUIRED() << "no OpenGL context";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu(kSettingsNode);
  ASSERT_TRUE(waitForNode(kSettingsNode));
  // The entry is found by its text, whatever it does when chosen.
  ASSERT_TRUE(stepUntil([&] { return entryShowing("text_language") >= 0; }));
  click(entryShowing("text_language"));
  ASSERT_TRUE(waitForMenuChoice("fr")) << "the first language page";

  auto arrow = [&](uint64_t flag) {
    return findChoice([&](const vesk::Choice& choice, int32_t) { return (choice.m_flags & flag) != 0; });
  };
  ASSERT_TRUE(stepUntil([&] { return arrow(vesk::kChoiceNextLanguagePage) >= 0; }));
  click(arrow(vesk::kChoiceNextLanguagePage));
  ASSERT_TRUE(waitForMenuChoice("Arab")) << "the next arrow left the first page up";
  EXPECT_LT(menuChoice("fr"), 0) << "both pages shown";

  ASSERT_TRUE(stepUntil([&] { return arrow(vesk::kChoicePreviousLanguagePage) >= 0; }));
  click(arrow(vesk::kChoicePreviousLanguagePage));
  ASSERT_TRUE(waitForMenuChoice("fr")) << "the previous arrow left the second page up";
  EXPECT_LT(menuChoice("Arab"), 0) << "both pages shown";

  clickMenu("en");
  EXPECT_TRUE(waitForNode(kSettingsNode));
  EXPECT_TRUE(waitForMenuChoice("toggle-subtitles"));
}

INSTANTIATE_TEST_SUITE_P(Renderers, PlaythroughSettings, ::testing::Values(kRendererNone, kRendererOpenGL),
                         [](const ::testing::TestParamInfo<RendererId>& info) {
                           return info.param == kRendererOpenGL ? std::string("OpenGL") : std::string("NullDevice");
                         });

}  // namespace
}  // namespace bm::test
