/*
 * Checks how a story choice's flags and target become one action, and what activating that choice
 * does to the engine. The first tests call the pure lookups: flags to action, target to command,
 * menu names to file names and ids. The fixture then builds choice entities in the story world,
 * passes them to activateChoice and compares the posted events, the activation mark, the pending
 * jump, the shown menus and the stored settings. The tests share one EventRecord that is
 * subscribed once and emptied between activations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "engine/menu_test_support.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "platform/paths.h"
#include "platform/sdl_window.h"
#include "scripting/lua_manager.h"
#include "story/choice_commands.h"
#include "story/choice_flags.h"

namespace fv::testing {
namespace {

using namespace vesk;

// The action rows form a chain: each pairs a bit with one that ranks after it, so swapping two
// neighbours in the dispatch order fails a row. With kChoiceGotoNode | kChoiceLoadMenu, for
// example, the jump is taken. The first two rows hold bits that select no action of their own,
// which leaves the plain story choice.
TEST(ChoiceActions, FirstSetBitInDispatchOrderDecides) {
  struct Case {
    uint64_t flags;
    ChoiceAction action;
  };
  const Case cases[] = {
      {kChoiceSelectable | kChoiceActivated, ChoiceAction::kStoryChoice},
      {kChoiceCloseMenus | kChoiceNewGame, ChoiceAction::kStoryChoice},
      {kChoiceInputAction | kChoiceGotoNode | kChoiceNamedCommand, ChoiceAction::kInputAction},
      {kChoiceGotoNode | kChoiceLoadMenu, ChoiceAction::kGotoNode},
      {kChoiceLoadMenu | kChoiceSwitchMenu, ChoiceAction::kLoadMenu},
      {kChoiceSwitchMenu | kChoiceAudioLanguage, ChoiceAction::kSwitchMenu},
      {kChoiceAudioLanguage | kChoiceTextLanguage, ChoiceAction::kAudioLanguage},
      {kChoiceTextLanguage | kChoiceNextLanguagePage, ChoiceAction::kTextLanguage},
      {kChoiceNextLanguagePage | kChoicePreviousLanguagePage, ChoiceAction::kNextLanguagePage},
      {kChoicePreviousLanguagePage | kChoiceRefreshMenu, ChoiceAction::kPreviousLanguagePage},
      {kChoiceRefreshMenu | kChoiceOpenAddress, ChoiceAction::kRefreshMenu},
      {kChoiceOpenAddress | kChoiceNamedCommand, ChoiceAction::kOpenAddress},
      {kChoiceNamedCommand, ChoiceAction::kNamedCommand},
  };
  // The flags are printed in hex so that a failing row shows which bits were set.
  for (const Case& c : cases) EXPECT_EQ(choiceActionOf(c.flags), c.action) << std::hex << c.flags;
}

// The target written in a choice and the name reported for it are separate: "continue-odr" is
// reported as "odr-continue" and "show_achievements" as "view-achievements". Matching is case
// sensitive, so "Exit-Game" is unknown. An unknown command still has a name to report, while
// end-continue has an empty one.
TEST(ChoiceActions, NamedCommandsAndTheirReportedNames) {
  struct Case {
    const char* target;
    NamedCommand command;
    std::string name;
  };
  const Case cases[] = {
      {"mobile-data", NamedCommand::kMobileData, "toggle-mobile-data-usage"},
      {"continue-game", NamedCommand::kContinueGame, "continue-game"},
      {"exit-game", NamedCommand::kExitGame, "exit-game"},
      {"clear-menu", NamedCommand::kClearMenu, "clear-menu"},
      {"show_achievements", NamedCommand::kShowAchievements, "view-achievements"},
      {"continue-odr", NamedCommand::kContinueOnDemand, "odr-continue"},
      {"toggle-subtitles", NamedCommand::kToggleSubtitles, "toggle-subtitles"},
      {"toggle-easy-reading", NamedCommand::kToggleEasyReading, "toggle-easy-reading"},
      {"toggle-fullscreen", NamedCommand::kToggleFullscreen, "toggle-fullscreen"},
      {"set-monitor", NamedCommand::kSetMonitor, "set-monitor"},
      {"end-continue", NamedCommand::kEndContinue, ""},
      {"Exit-Game", NamedCommand::kUnknown, "unknown"},
      {"", NamedCommand::kUnknown, "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namedCommandOf(c.target), c.command) << c.target;
    EXPECT_EQ(namedCommandActionName(c.command), c.name) << c.target;
  }
}

TEST(ChoiceActions, MenuNamesGetTheirSuffixOnceAndSwitchListsKeepEmptyPieces) {
  EXPECT_EQ(menuFileName("main_menu"), "main_menu.json");
  EXPECT_EQ(menuFileName("main_menu.json"), "main_menu.json");
  EXPECT_EQ(menuFileName(""), ".json");
  // The list is cut at the commas, spaces and tabs around a piece are dropped, the suffix is added
  // where it is lacking, and the result is hashed. Both spellings of a menu therefore give the
  // same id.
  EXPECT_EQ(switchMenuIds(" v2_settings_base ,\tv2_settings_options.json "),
            (std::vector<uint32_t> {bm::hashId("v2_settings_base.json"), bm::hashId("v2_settings_options.json")}));
  // The empty piece between the commas is not skipped: it becomes ".json", so three ids come back
  // and the later ones keep their position.
  EXPECT_EQ(switchMenuIds("a,,b"),
            (std::vector<uint32_t> {bm::hashId("a.json"), bm::hashId(".json"), bm::hashId("b.json")}));
  EXPECT_EQ(switchMenuIds(""), (std::vector<uint32_t> {bm::hashId(".json")}));
  EXPECT_EQ(inputActionText(-3), "inputaction_-3_complete");
}

// --- Activation on the engine ---

class EventRecord : public bm::EventResponder {
 public:
  // One event as it arrived. For an analytics event, first is the category, second the action's
  // name and data its payload.
  struct Post {
    std::string first;
    std::string second;
    nlohmann::json data;  // null when no data came with it
  };
  void onEvent(bm::EventId id, const bm::EventArgs& args) override {
    Post post {args.textAt(0), args.textAt(1), nullptr};
    // jsonAt gives a pointer that is null when the event has no such argument. In that case data
    // stays JSON null, which is what the tables expect for an action without a payload.
    if (const nlohmann::json* data = args.jsonAt(2)) post.data = *data;
    if (id == bm::hashId("analyticsEvent")) analytics.push_back(post);
    if (id == bm::hashId("progressAction")) progress.push_back(post.first);
    if (id == bm::hashId("attemptedClose")) ++closeAttempts;
  }
  std::vector<Post> analytics;
  std::vector<std::string> progress;
  int closeAttempts = 0;
};

// The engine of MenuTest together with the event, script and config managers that an activation
// reaches. SetUp starts the base first and TearDown ends it last, so the managers live within the
// engine's lifetime. The event manager holds a plain pointer to record, which stays valid because
// record is a member and the manager is destroyed in TearDown, before the fixture itself.
class ChoiceCommandTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    events = bm::createEventManager();
    for (const char* name : {"analyticsEvent", "progressAction", "attemptedClose"})
      events->subscribe(bm::hashId(name), &record);
    scripts = createLuaManager();
    // The monitor choice writes the user's "settings.json".
    bm::setUserFolder(m_folder.path());
    config = bm::createManagerInstance<bm::AppConfig>();
    // Starting from an empty document means a setting reads as the caller's default until an
    // activation writes it. The tests rely on this to tell a written value from an untouched one.
    config->document() = nlohmann::json::object();
    for (const char* name : {"main_menu.json", "v2_settings_base.json", "v2_settings_options.json"})
      cacheMenu(name, 2);
  }
  void TearDown() override {
    // Easy reading is switched through a free function and not through the fixture's objects, so a
    // test that leaves it on would pass it to the next one.
    setEasyReadingEnabled(false);
    bm::destroyManagerInstance<bm::AppConfig>();
    bm::setUserFolder("");
    destroyLuaManager();
    bm::destroyEventManager();
    MenuTest::TearDown();
  }
  // Makes a story entity with a choice on it, ready to be activated, and returns its index.
  // kChoiceSelectable and kChoiceActivated are added to whatever flags the caller gives, so a test
  // can see whether the activation took the second one away again.
  uint64_t choice(int32_t id, uint64_t flags, std::string target = {}) {
    const uint64_t index = storyEntity(kCmpChoice | kCmpText | kCmpAreaRegion | kCmpTransform);
    engine.storyWorld().ids[index] = id;
    auto record = makeOwned<vesk::Choice>();
    record->m_flags = flags | kChoiceSelectable | kChoiceActivated;
    record->m_target = std::move(target);
    engine.storyWorld().choices[index] = std::move(record);
    return index;
  }
  // The index must belong to an entity that still has its choice, as the record is read without a
  // check.
  uint64_t flagsOf(uint64_t index) { return engine.storyWorld().choices[index]->m_flags; }
  // Shown menus are known by their World pointer alone, so each is looked up in the cache by
  // address and its id turned into a name. The result follows the order in which the menus are
  // shown; a shown world that is not in the cache adds no name.
  std::vector<std::string> shownMenuNames() {
    std::vector<std::string> names;
    for (const World* shown : engine.shownMenus()) {
      for (const auto& [id, menu] : engine.menuCache())
        if (menu.get() == shown) names.push_back(engine.menuNames()[id]);
    }
    return names;
  }

  bm::EventManager* events = nullptr;
  LuaManager* scripts = nullptr;
  bm::AppConfig* config = nullptr;
  EventRecord record;
};

// Runs one table row after another on the same engine, resetting what a row may have left. A row
// checks the report, the activation mark, the jump, the menus and the selected choice together, so
// it also shows what the action leaves alone.
TEST_F(ChoiceCommandTest, EachActionReportsItsNameAndPayloadAndDoesItsWork) {
  struct Case {
    const char* name;
    uint64_t flags;
    const char* target;
    std::string action;       // empty: nothing reported
    nlohmann::json payload;   // null: no data
    bool stillActivated;
    std::string pendingNode;
    std::vector<std::string> shownMenus;
    // The loop sets this to -1 before each activation, so -1 means the action did not touch it.
    // The rows that end as a story choice expect 7, the id of the choice.
    int32_t selectedChoice;
  };
  const Case cases[] = {
      {"story choice", 0, "", "choice", {{"choice", 7}}, false, "", {}, 7},
      {"input action", kChoiceInputAction, "", "input-action",
       {{"input", "inputaction_7_complete"}}, false, "", {}, -1},
      {"goto wins over a menu", kChoiceGotoNode | kChoiceLoadMenu, "node_intro", "goto-node",
       {{"node", "node_intro"}}, false, "node_intro", {}, -1},
      {"load menu without its suffix", kChoiceLoadMenu, "main_menu", "load-menu", {{"menu", "main_menu"}}, false, "",
       {"main_menu.json"}, -1},
      {"load menu with its suffix", kChoiceLoadMenu, "main_menu.json", "load-menu", {{"menu", "main_menu.json"}},
       false, "", {"main_menu.json"}, -1},
      {"switch menus in the order written", kChoiceSwitchMenu, " v2_settings_base , v2_settings_options.json",
       "switch-menu", {{"menu", " v2_settings_base , v2_settings_options.json"}}, false, "",
       {"v2_settings_base.json", "v2_settings_options.json"}, -1},
      {"open a web address", kChoiceOpenAddress, "ftp://example.invalid/", "open-url",
       {{"url", "ftp://example.invalid/"}}, false, "", {}, -1},
      {"refresh reports nothing", kChoiceRefreshMenu, "", "", nullptr, false, "node_88f390_b5f42b_ae2947", {}, -1},
      {"unknown command", kChoiceNamedCommand, "dance", "unknown", nullptr, false, "", {}, -1},
      {"end-continue reports nothing", kChoiceNamedCommand, "end-continue", "", nullptr, false, "", {}, -1},
      {"continue-odr", kChoiceNamedCommand, "continue-odr", "odr-continue", nullptr, false, "", {}, -1},
      {"exit with a listener asks first", kChoiceNamedCommand, "exit-game", "exit-game", nullptr, false, "", {}, -1},
      {"close menus after a story choice", kChoiceCloseMenus, "", "choice", {{"choice", 7}}, false, "", {}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.closeMenus();
    engine.shownMenus().clear();
    // A second request cancels a pending one along with its name, so the empty request is made
    // just when a jump waits. This has to come before clearFlags: with the pending flag already
    // gone, the check would fail and the request would be skipped.
    if (engine.hasFlags(kEngineJumpPending)) engine.requestGotoNode({});
    engine.clearFlags(~uint64_t {0});
    scripts->setSelectedChoice(-1);
    // Emptied in place: the object keeps its address, so the subscriptions made in SetUp go on
    // working.
    record = {};
    // The id 7 is what the rows expect to see again, as {"choice", 7} and in
    // "inputaction_7_complete".
    const uint64_t index = choice(7, c.flags, c.target);

    engine.activateChoice(index);
    if (c.action.empty()) {
      EXPECT_TRUE(record.analytics.empty());
    } else {
      // Exactly one report is expected per activation. The assertion also guards the index below
      // it, and a failure ends the whole test, not just this row.
      ASSERT_EQ(record.analytics.size(), 1u);
      EXPECT_EQ(record.analytics[0].first, "fv-choice-made");
      EXPECT_EQ(record.analytics[0].second, c.action);
      EXPECT_EQ(record.analytics[0].data, c.payload);
    }
    EXPECT_EQ((flagsOf(index) & kChoiceActivated) != 0, c.stillActivated);
    EXPECT_EQ(engine.pendingGotoNode(), c.pendingNode);
    EXPECT_EQ(shownMenuNames(), c.shownMenus);
    EXPECT_EQ(scripts->getSelectedChoice(), c.selectedChoice);
    engine.storyWorld().destroyEntity(index);
  }
}

TEST_F(ChoiceCommandTest, InputActionRaisesItsSignalAndNoLongerHoldsOtherChoices) {
  // Both bits are set, but the input action ranks first: its signal is posted and the jump to
  // node_intro is not requested.
  const uint64_t index = choice(3, kChoiceInputAction | kChoiceGotoNode, "node_intro");
  engine.activateChoice(index);
  EXPECT_EQ(record.progress, (std::vector<std::string> {"inputaction_3_complete"}));
  EXPECT_FALSE(engine.hasFlags(kEngineJumpPending));
  EXPECT_EQ(flagsOf(index) & kChoiceActivated, 0u);
  // A later activation works again.
  engine.storyWorld().choices[index]->m_flags |= kChoiceActivated;
  engine.activateChoice(index);
  EXPECT_EQ(record.progress.size(), 2u);
}

// The credits' exit prompt is an input action whose click the credits read
// after the activation: it stays marked for them.
TEST_F(ChoiceCommandTest, CreditsExitPromptStaysMarkedForTheCredits) {
  const uint64_t index = choice(1, kChoiceInputAction, kCreditsExitTarget);
  engine.activateChoice(index);
  EXPECT_EQ(record.progress, (std::vector<std::string> {"inputaction_1_complete"}));
  EXPECT_NE(flagsOf(index) & kChoiceActivated, 0u);
}

TEST_F(ChoiceCommandTest, NewGameFollowUpWaitsForTheSaveLoad) {
  // Before the save load is answered the jump is all there is.
  ASSERT_FALSE(engine.saveGame().isLoadComplete());
  // kChoiceNewGame does not choose the action; kChoiceGotoNode does. The new game is a follow-up
  // to the jump, and it takes place only when the save load has been answered.
  const uint64_t early = choice(0, kChoiceGotoNode | kChoiceNewGame, "node_intro");
  engine.activateChoice(early);
  ASSERT_EQ(record.analytics.size(), 1u);
  EXPECT_EQ(record.analytics[0].second, "goto-node");
  EXPECT_EQ(engine.pendingGotoNode(), "node_intro");
  // Cancels the jump left by the first activation. Without this the second activation's request
  // would meet a pending one, the two would cancel out, and no node would be pending at the end.
  engine.requestGotoNode({});

  // Without a save manager the load answers "nothing saved".
  engine.saveGame().ensureParsed();
  ASSERT_TRUE(engine.saveGame().isLoadComplete());
  const uint32_t before = engine.saveGame().getPlaythrough();
  record = {};
  const uint64_t index = choice(0, kChoiceGotoNode | kChoiceNewGame, "node_intro");
  engine.activateChoice(index);
  ASSERT_EQ(record.analytics.size(), 1u);
  // The follow-up changes the report rather than adding one: there is still a single event, now
  // named "new-game" and without the node. The jump itself is requested as before.
  EXPECT_EQ(record.analytics[0].second, "new-game");
  EXPECT_TRUE(record.analytics[0].data.is_null());
  EXPECT_EQ(engine.saveGame().getPlaythrough(), before + 1);
  EXPECT_EQ(engine.pendingGotoNode(), "node_intro");
}

// Requests work in pairs: the second one withdraws the first, even when it names another node, and
// does not take its place. Other tests here use this to cancel a jump with an empty request.
TEST_F(ChoiceCommandTest, TwoJumpRequestsBeforeTheUpdateLeaveNoneAndNoName) {
  engine.requestGotoNode("node_intro");
  EXPECT_TRUE(engine.hasFlags(kEngineJumpPending));
  engine.requestGotoNode("node_shore");
  EXPECT_FALSE(engine.hasFlags(kEngineJumpPending));
  EXPECT_EQ(engine.pendingGotoNode(), "");
}

TEST_F(ChoiceCommandTest, SettingTogglesReportTheStateReached) {
  const uint64_t easy = choice(0, kChoiceNamedCommand, "toggle-easy-reading");
  engine.activateChoice(easy);
  // The first activation took the mark away, so it is set again by hand before the same choice is
  // activated a second time.
  engine.storyWorld().choices[easy]->m_flags |= kChoiceActivated;
  engine.activateChoice(easy);
  ASSERT_EQ(record.analytics.size(), 2u);
  EXPECT_EQ(record.analytics[0].data, (nlohmann::json {{"easy-reading", true}}));
  EXPECT_EQ(record.analytics[1].data, (nlohmann::json {{"easy-reading", false}}));
  // After on and then off, the stored setting holds the last state reached.
  EXPECT_EQ(config->getSettingString("settings/easier_reading", ""), "off");

  record = {};
  const uint64_t data = choice(1, kChoiceNamedCommand, "mobile-data");
  engine.activateChoice(data);
  // Nothing was stored for this setting before, and the first toggle turns it on.
  EXPECT_EQ(record.analytics[0].data, (nlohmann::json {{"mobile-data", true}}));
  EXPECT_EQ(config->getSettingString("settings/cellular-data", ""), "on");

  // The setting and the report follow what the window layer reports.
  record = {};
  const uint64_t fullscreen = choice(2, kChoiceNamedCommand, "toggle-fullscreen");
  engine.activateChoice(fullscreen);
  EXPECT_EQ(record.analytics[0].data, (nlohmann::json {{"fullscreen", bm::isWindowFullscreen()}}));
  EXPECT_EQ(config->getSettingString("settings/fullscreen", ""), bm::isWindowFullscreen() ? "on" : "off");
  // The window's state lies outside the fixture, so it is put back here for the tests that follow.
  bm::setWindowFullscreen(false);

  record = {};
  const uint64_t monitor = choice(3, kChoiceNamedCommand, "set-monitor");
  engine.activateChoice(monitor);
  EXPECT_EQ(record.analytics[0].data, (nlohmann::json {{"set-monitor", 0u}}));
  // The default 9 differs from the expected 0, so the check passes only if the activation stored
  // the value.
  EXPECT_EQ(config->getSettingUInt("editor_settings/window/screen", 9), 0u);
}

// The report is sent with the code as written in the target, even though the code is not known.
// The setting stays unwritten, so the read gives back its default "unset", and no jump is
// requested.
TEST_F(ChoiceCommandTest, UnknownLanguageCodeChangesNoSetting) {
  const uint64_t index = choice(0, kChoiceTextLanguage, "xx");
  engine.activateChoice(index);
  ASSERT_EQ(record.analytics.size(), 1u);
  EXPECT_EQ(record.analytics[0].second, "set-text-language");
  EXPECT_EQ(record.analytics[0].data, (nlohmann::json {{"lang", "xx"}}));
  EXPECT_EQ(config->getSettingString("settings/text_language", "unset"), "unset");
  EXPECT_FALSE(engine.hasFlags(kEngineJumpPending));
}

}  // namespace
}  // namespace fv::testing
