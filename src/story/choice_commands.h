#pragma once
// What activating a choice does: the one action its flag word selects (the
// first set bit in the dispatch's order), the named commands of m_target,
// and the menu-file names the menu commands show. The engine carries the
// decision out in FrameWeave::activateChoice.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fv {

enum class ChoiceAction {
  kInputAction,
  kGotoNode,
  kLoadMenu,
  kSwitchMenu,
  kAudioLanguage,
  kTextLanguage,
  kNextLanguagePage,
  kPreviousLanguagePage,
  kRefreshMenu,
  kOpenAddress,
  kNamedCommand,
  kStoryChoice,
};

enum class NamedCommand {
  kMobileData,
  kContinueGame,
  kExitGame,
  kClearMenu,
  kShowAchievements,
  kContinueOnDemand,
  kToggleSubtitles,
  kToggleEasyReading,
  kToggleFullscreen,
  kSetMonitor,
  kEndContinue,
  kUnknown,
};

ChoiceAction choiceActionOf(uint64_t flags);
NamedCommand namedCommandOf(std::string_view target);

// The analytics name of a named command; empty for one that reports nothing.
const char* namedCommandActionName(NamedCommand command);

// target with ".json" appended unless it already ends so.
std::string menuFileName(std::string_view target);
// The ids of the comma-separated menu files of target, in the order
// written: pieces stripped of white space, empty pieces kept (".json").
std::vector<uint32_t> switchMenuIds(std::string_view target);

// "inputaction_<id>_complete", the progress text of an input action.
std::string inputActionText(int32_t id);

}  // namespace fv
