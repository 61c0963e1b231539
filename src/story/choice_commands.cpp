// The choice command dispatch: a clicked choice's flag word picks exactly one
// action, m_target carries its argument; two follow-ups (closing the menus, a
// new playthrough) may come after it, and the activation is reported to
// analytics as "fv-choice-made".
#include "story/choice_commands.h"

#include <array>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>
#include <pystring/pystring.h>

#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/localization_manager.h"
#include "platform/device.h"
#include "platform/quit.h"
#include "platform/sdl_window.h"
#include "scripting/lua_manager.h"
#include "services/analytics_manager.h"
#include "services/game_center_manager.h"
#include "story/choice_flags.h"

namespace fv {

namespace {

using namespace vesk;

constexpr bm::EventId kProgressActionEvent = bm::hashId("progressAction");
constexpr bm::EventId kAttemptedCloseEvent = bm::hashId("attemptedClose");
constexpr bm::EventId kAnalyticsEvent = bm::hashId("analyticsEvent");
constexpr const char* kChoiceMadeCategory = "fv-choice-made";
constexpr const char* kMenuFileSuffix = ".json";

constexpr const char* kMobileDataSetting = "settings/cellular-data";
constexpr const char* kSubtitlesSetting = "settings/subtitles";
constexpr const char* kEasyReadingSetting = "settings/easier_reading";

// The action bits in the order the dispatch tests them.
constexpr std::array<std::pair<uint64_t, ChoiceAction>, 11> kActionOrder = {{
    {kChoiceInputAction, ChoiceAction::kInputAction},
    {kChoiceGotoNode, ChoiceAction::kGotoNode},
    {kChoiceLoadMenu, ChoiceAction::kLoadMenu},
    {kChoiceSwitchMenu, ChoiceAction::kSwitchMenu},
    {kChoiceAudioLanguage, ChoiceAction::kAudioLanguage},
    {kChoiceTextLanguage, ChoiceAction::kTextLanguage},
    {kChoiceNextLanguagePage, ChoiceAction::kNextLanguagePage},
    {kChoicePreviousLanguagePage, ChoiceAction::kPreviousLanguagePage},
    {kChoiceRefreshMenu, ChoiceAction::kRefreshMenu},
    {kChoiceOpenAddress, ChoiceAction::kOpenAddress},
    {kChoiceNamedCommand, ChoiceAction::kNamedCommand},
}};

// actionName must not be null, since activateChoice assigns it to a std::string.
struct NamedCommandRow {
  const char* target;
  NamedCommand command;
  const char* actionName;  // empty: nothing is reported
};

// Searched in both directions: namedCommandOf goes from target to command, namedCommandActionName
// from command to report name. A new row needs a larger count; a larger count without a row would
// leave a null target that namedCommandOf still hashes.
constexpr std::array<NamedCommandRow, 11> kNamedCommands = {{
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
}};

bm::AppConfig* config() { return bm::instanceOf<bm::AppConfig>(); }

// Only the exact text "on" counts as on. Any other text, and no AppConfig at all, reads as off.
bool settingIsOn(const char* key) {
  const bm::AppConfig* settings = config();
  return settings != nullptr && settings->getSettingString(key, "") == "on";
}

bm::LocalizationManager* localization() { return bm::instanceOf<bm::LocalizationManagerImplementation>(); }

}  // namespace

// The first match in kActionOrder wins, whatever the numeric value of the bits: flags with both
// kChoiceGotoNode and kChoiceLoadMenu give kGotoNode. Follow-up flags such as kChoiceCloseMenus
// are not in the table, so a choice that carries only those is still a story choice.
ChoiceAction choiceActionOf(uint64_t flags) {
  for (const auto& [bit, action] : kActionOrder) {
    if ((flags & bit) != 0) return action;
  }
  return ChoiceAction::kStoryChoice;
}

// Compares hashes, not characters, so two targets are the same when hashId gives them one id. A
// target that matches no row gives kUnknown, for which activateChoice runs no command but still
// reports the name "unknown".
NamedCommand namedCommandOf(std::string_view target) {
  const uint32_t id = bm::hashId(target);
  for (const NamedCommandRow& row : kNamedCommands) {
    if (bm::hashId(row.target) == id) return row.command;
  }
  return NamedCommand::kUnknown;
}

// kEndContinue yields an empty name, which makes activateChoice skip the report; kUnknown has no
// row and falls through to "unknown".
const char* namedCommandActionName(NamedCommand command) {
  for (const NamedCommandRow& row : kNamedCommands) {
    if (row.command == command) return row.actionName;
  }
  return "unknown";
}

// The test is case-sensitive: "main" becomes "main.json" and "main.json" stays, but "main.JSON"
// becomes "main.JSON.json".
std::string menuFileName(std::string_view target) {
  std::string name(target);
  if (!pystring::endswith(name, kMenuFileSuffix)) name += kMenuFileSuffix;
  return name;
}

// White space must go before the suffix is added: "main, extras.json" gives the ids of "main.json"
// and "extras.json", while an unstripped "main " would hash as "main .json". Repeated names give
// repeated ids.
std::vector<uint32_t> switchMenuIds(std::string_view target) {
  std::vector<std::string> pieces;
  pystring::split(std::string(target), pieces, ",");
  std::vector<uint32_t> ids;
  for (const std::string& piece : pieces) ids.push_back(bm::hashId(menuFileName(pystring::strip(piece))));
  return ids;
}

std::string inputActionText(int32_t id) {
  // The longest result fits: 12 characters before the number, at most 11 for -2147483648 and 9
  // after it make 32, plus the terminating null.
  char text[64];
  std::snprintf(text, sizeof(text), "inputaction_%i_complete", id);
  return text;
}

// Runs in four steps: copy what is needed from the record, perform the one action that
// choiceActionOf picks, run the follow-ups, then post at most one analytics event. The branches
// leave their report in action and payload; an empty action means no event. An entity without a
// choice record is ignored.
void FrameWeave::activateChoice(uint64_t entity) {
  vesk::Choice* record = World::getChoice(m_storyWorld, entity);
  if (record == nullptr) return;
  vesk::Choice& choice = *record;
  // The follow-ups test this copy, whatever the action does to the record.
  const uint64_t flags = choice.m_flags;
  const std::string target = choice.m_target;
  const int32_t id = m_storyWorld.ids[entity];
  std::string action;
  nlohmann::json payload;
  bool closeMenusAfter = (flags & kChoiceCloseMenus) != 0;

  const auto clearActivated = [&choice] { choice.m_flags &= ~uint64_t {kChoiceActivated}; };
  // The report is filled in before the code is looked up, so an unknown code is still reported.
  // The early return leaves only this lambda: the follow-ups and the analytics event still run.
  const auto setLanguage = [&](bool audio) {
    clearActivated();
    action = audio ? "set-audio-language" : "set-text-language";
    payload = {{"lang", target}};
    bm::LocalizationManager* texts = localization();
    const bm::LanguageId language = texts != nullptr ? texts->languageFromCode(target.c_str()) : bm::kInvalidLanguage;
    // A code the language table does not know changes nothing.
    if (language == bm::kInvalidLanguage) return;
    if (audio) {
      texts->setAudioLanguage(language);
    } else {
      texts->setTextLanguage(language);
    }
    m_saveGame.saveSettings();
    refreshOpenMenu();
  };

  switch (choiceActionOf(flags)) {
    case ChoiceAction::kInputAction: {
      const std::string text = inputActionText(id);
      bm::postEvent(kProgressActionEvent, {text.c_str()});
      action = "input-action";
      payload = {{"input", text}};
      // Handled: the choice no longer holds every other activation back;
      // the credits' exit prompt stays marked until the credits read it.
      if (target != kCreditsExitTarget) clearActivated();
      break;
    }
    case ChoiceAction::kGotoNode:
      clearActivated();
      action = "goto-node";
      payload = {{"node", target}};
      requestGotoNode(target);
      break;
    case ChoiceAction::kLoadMenu:
      clearActivated();
      action = "load-menu";
      payload = {{"menu", target}};
      // Menus are closed first only when the engine is paused. The order matters, since closeMenus
      // after showMenu would act on the new menu too.
      if ((m_flags & kEnginePaused) != 0) closeMenus();
      showMenu(bm::hashId(menuFileName(target)));
      break;
    case ChoiceAction::kSwitchMenu:
      clearActivated();
      action = "switch-menu";
      payload = {{"menu", target}};
      switchToMenus(switchMenuIds(target));
      break;
    case ChoiceAction::kAudioLanguage: setLanguage(true); break;
    case ChoiceAction::kTextLanguage: setLanguage(false); break;
    // This branch, the next and kRefreshMenu leave action empty, so they report nothing unless the
    // new-game follow-up puts its own name there.
    case ChoiceAction::kNextLanguagePage:
      clearActivated();
      nextLanguagePage();
      break;
    case ChoiceAction::kPreviousLanguagePage:
      clearActivated();
      previousLanguagePage();
      break;
    case ChoiceAction::kRefreshMenu:
      clearActivated();
      refreshOpenMenu();
      break;
    case ChoiceAction::kOpenAddress:
      clearActivated();
      action = "open-url";
      payload = {{"url", target}};
      // Only http:// and https:// addresses open; the shell gets nothing else.
      bm::openUrl(target);
      break;
    case ChoiceAction::kNamedCommand: {
      clearActivated();
      const NamedCommand command = namedCommandOf(target);
      // Named before the command runs, so the name does not depend on the outcome: continue-game
      // is reported even with nothing to continue.
      action = namedCommandActionName(command);
      switch (command) {
        case NamedCommand::kMobileData:
          // Whatever is not "on" becomes "on". Without an AppConfig nothing is written, but the
          // save and the report still follow.
          if (bm::AppConfig* settings = config())
            settings->setSettingString(kMobileDataSetting, settingIsOn(kMobileDataSetting) ? "off" : "on");
          m_saveGame.saveSettings();
          payload = {{"mobile-data", settingIsOn(kMobileDataSetting)}};
          break;
        case NamedCommand::kContinueGame:
          // Nothing to continue: the menu stays as it is.
          if (m_saveGame.continueGame()) {
            m_flags |= kEngineContinueGame;
          } else {
            closeMenusAfter = false;
          }
          break;
        case NamedCommand::kExitGame: {
          // With a listener for the close attempt, quitting is left to it. Without one, or without
          // an event manager, nobody would act on the event, so the quit is requested directly.
          const auto* events = bm::instanceOf<bm::EventManager>();
          if (events != nullptr && events->hasListeners(kAttemptedCloseEvent)) {
            bm::postEvent(kAttemptedCloseEvent);
          } else {
            bm::requestQuit();
          }
          break;
        }
        case NamedCommand::kClearMenu: pauseGame(false); break;
        case NamedCommand::kShowAchievements:
          if (auto* gameCenter = bm::instanceOf<bm::GameCenterManagerSteam>()) gameCenter->showAchievements();
          break;
        case NamedCommand::kContinueOnDemand: m_flags |= kEngineContinueFromLoading; break;
        case NamedCommand::kToggleSubtitles:
          if (bm::LocalizationManager* texts = localization()) texts->toggleSubtitles();
          m_saveGame.saveSettings();
          payload = {{"subtitles", settingIsOn(kSubtitlesSetting)}};
          break;
        case NamedCommand::kToggleEasyReading:
          toggleEasyReading();
          m_saveGame.saveSettings();
          payload = {{"easy-reading", settingIsOn(kEasyReadingSetting)}};
          break;
        case NamedCommand::kToggleFullscreen:
          toggleFullscreen();
          m_saveGame.saveSettings();
          payload = {{"fullscreen", bm::isWindowFullscreen()}};
          break;
        case NamedCommand::kSetMonitor: {
          const uint32_t monitor = setMonitor();
          m_saveGame.saveSettings();
          payload = {{"set-monitor", monitor}};
          break;
        }
        case NamedCommand::kEndContinue:
          // Closes the menus itself, so it works without kChoiceCloseMenus.
          m_flags |= kEngineCreditsShown;
          closeMenus();
          break;
        case NamedCommand::kUnknown: break;
      }
      break;
    }
    case ChoiceAction::kStoryChoice:
      if (auto* scripts = bm::instanceOf<LuaManager>()) scripts->setSelectedChoice(id);
      action = "choice";
      payload = {{"choice", id}};
      clearActivated();
      break;
  }

  if (closeMenusAfter) {
    // Needed although every other branch has already cleared the mark: an input action aimed at
    // kCreditsExitTarget leaves it set, and closing the menus ends that exception.
    clearActivated();
    closeMenus();
  }
  // Replaces the report of the action above, so one activation still posts a single event: a story
  // choice with this flag is reported as "new-game" without a payload, not as "choice". Until the
  // save is loaded, the follow-up is skipped and the first report stands.
  if ((flags & kChoiceNewGame) != 0 && m_saveGame.isLoadComplete()) {
    action = "new-game";
    payload = nullptr;
    // Incremented before it is copied to analytics, and both before the event below, so that event
    // already belongs to the new playthrough.
    m_saveGame.incrementPlaythrough();
    if (bm::AnalyticsManager* analytics = bm::analyticsManager()) analytics->playthrough = m_saveGame.getPlaythrough();
  }
  if (action.empty()) return;
  if (payload.is_null() || payload.empty()) {
    bm::postEvent(kAnalyticsEvent, {kChoiceMadeCategory, action.c_str()});
  } else {
    // The event carries a pointer to this local object, which is gone once the function returns; a
    // receiver that needs the payload later must copy it.
    bm::postEvent(kAnalyticsEvent, {kChoiceMadeCategory, action.c_str(), &payload});
  }
}

}  // namespace fv
