// Labels fading with the interface on the OpenGL device: a menu's title
// fades out with the rest of the menu after a click, and a coda's label
// fades away at its end, each by the fade the menu and coda code write into
// the "gui" view's parameter block.
#include <cstdlib>
#include <string>

#include "film_opengl_fixture.h"
#include "engine/engine_state_flags.h"
#include "framework/hash_id.h"
#include "story/choice_flags.h"

namespace fv::testing {
namespace {

constexpr const char* kMainMenuNode = "node_88f390_b5f42b";
constexpr const char* kCodaNode = "node_Interaction_S01_35b5b7";  // one label, no credits

// The story script stands on the node the test names.
class NodeEngine : public FrameWeave {
 public:
  std::string getLastFunction() override { return node; }
  std::string node = kMainMenuNode;
};

class LabelFadeOpenGLTest : public FilmOpenGLTest {
 protected:
  std::unique_ptr<FrameWeave> makeEngine() override { return std::make_unique<NodeEngine>(); }
  void standOn(const char* node) { static_cast<NodeEngine&>(engine()).node = node; }

  void TearDown() override {
    if (m_ready) {
      world().reset();
      engine().releaseMenuCache();
    }
    FilmOpenGLTest::TearDown();
  }

  // One update as the application runs it; nothing is drawn.
  void update(float dt) {
    bm::ResourceManager::instance()->update();
    engine().update(dt);
  }

  // The first shown label of the active range.
  uint64_t shownLabel() {
    for (uint64_t index = engine().firstActiveEntity(); index < world().highWater(); ++index)
      if (world().isAllocated(index) && (world().masks[index] & kCmpLabel) != 0 &&
          (world().states[index] & kEntityHidden) == 0)
        return index;
    return 0;
  }

  // How much the label changes the picture: the frame drawn with it against
  // the frame drawn without it, summed over every pixel and channel.
  uint64_t inkOf(uint64_t label) {
    engine().render();
    const std::vector<uint8_t> with = blitAndReadBack();
    world().states[label] |= kEntityHidden;
    engine().render();
    const std::vector<uint8_t> without = blitAndReadBack();
    world().states[label] &= ~uint64_t {kEntityHidden};
    uint64_t ink = 0;
    for (size_t i = 0; i < with.size(); i += 4)
      for (size_t c = 0; c < 3; ++c) ink += static_cast<uint64_t>(std::abs(int(with[i + c]) - int(without[i + c])));
    return ink;
  }
};

TEST_F(LabelFadeOpenGLTest, AMenuTitleFadesOutWithTheMenuAfterAClick) {
  engine().loadMenuWorlds({"main_menu.json"});
  engine().showMenus({bm::hashId("main_menu.json")});
  ASSERT_TRUE(engine().isCurrentNodeMenuNode());
  // Long enough for the fonts to bake and the menu to fade in.
  for (int i = 0; i < 90; ++i) update(kFrameStep);
  const uint64_t title = shownLabel();
  ASSERT_NE(title, 0u);
  const uint64_t full = inkOf(title);
  ASSERT_GT(full, 1000u) << "the title is not on the picture";

  // New Game clicked: its one-second fade-out runs; the menu's command
  // comes only after it, so the frames stop short of its end.
  uint64_t newGame = 0;
  for (uint64_t index = engine().firstActiveEntity(); index < world().highWater(); ++index)
    if (world().ownsChoice(index) && world().choices[index]->m_target == "node_intro") newGame = index;
  ASSERT_NE(newGame, 0u);
  world().choices[newGame]->m_flags |= vesk::kChoiceActivated;
  engine().setFlags(kEngineMenuClickPending);

  struct Moment {
    int updates;  // the last of them faded the labels to 1 - (updates - 1) / 60
    double lowest, highest;  // the title's ink against the shown menu's
  };
  const Moment moments[] = {{31, 0.1, 0.75}, {60, 0.0, 0.05}};
  int done = 0;
  for (const Moment& moment : moments) {
    for (; done < moment.updates; ++done) update(kFrameStep);
    ASSERT_TRUE(engine().hasFlags(kEngineMenuClickPending)) << "the fade-out ended early";
    const double share = static_cast<double>(inkOf(title)) / static_cast<double>(full);
    EXPECT_GE(share, moment.lowest) << moment.updates << " updates into the fade-out";
    EXPECT_LE(share, moment.highest) << moment.updates << " updates into the fade-out";
  }
}

TEST_F(LabelFadeOpenGLTest, ACodaLabelFadesAwayAtTheCodasEnd) {
  standOn(kCodaNode);
  engine().loadMenuWorlds({"coda_screen_0.json"});
  engine().setFlags(kEngineCodaToShow);
  // With one label the coda fades it in over its first 2 s, shows it until
  // 4 s, fades it out until 6 s and then hides it.
  struct Moment {
    float seconds;
    double lowest, highest;  // the label's ink against its ink at 3.5 s
  };
  const Moment moments[] = {{5.0f, 0.1, 0.75}, {5.9f, 0.0, 0.1}};
  float clock = 0.0f;
  const auto runUntil = [&](float seconds) {
    for (; clock < seconds - 1e-4f; clock += kFrameTime) update(kFrameTime);
  };
  runUntil(3.5f);
  ASSERT_TRUE(engine().hasFlags(kEngineCodaFade));
  const uint64_t label = shownLabel();
  ASSERT_NE(label, 0u);
  const uint64_t full = inkOf(label);
  ASSERT_GT(full, 1000u) << "the coda's label is not on the picture";

  for (const Moment& moment : moments) {
    runUntil(moment.seconds);
    ASSERT_EQ(shownLabel(), label) << "the label was hidden before " << moment.seconds << " s";
    const double share = static_cast<double>(inkOf(label)) / static_cast<double>(full);
    EXPECT_GE(share, moment.lowest) << moment.seconds << " s into the coda";
    EXPECT_LE(share, moment.highest) << moment.seconds << " s into the coda";
  }
}

}  // namespace
}  // namespace fv::testing
