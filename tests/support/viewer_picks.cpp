#include "support/viewer_picks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "support/test_notes.h"
#include "support/viewer_film_layout.h"
#include "support/viewer_save.h"

namespace fw::viewer {
namespace {

// The player's names in its events file.
constexpr const char* kEventsKey = "events";
constexpr const char* kSessionKey = "session-id";
constexpr const char* kCategoryKey = "category";
constexpr const char* kNameKey = "name";
constexpr const char* kDataKey = "data";
constexpr const char* kNodeEnteredCategory = "fv-activate-node";
constexpr const char* kNodeEnteredName = "enter-node";
constexpr const char* kNodeKey = "node";
constexpr const char* kChoiceMadeCategory = "fv-choice-made";
constexpr const char* kPickName = "choice";
constexpr const char* kChoiceKey = "choice";

std::string textOf(const nlohmann::json& element, const char* key) {
  const auto found = element.find(key);
  return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A click in messages: its choice, its node, and its place among the play's clicks (a node may be clicked in
// more than one visit).
std::string describe(const ChoiceClick& click, std::size_t number, std::size_t count) {
  return "'" + click.text + "' (choice " + std::to_string(click.choiceId) + ") of " + click.node + " (click " +
         std::to_string(number) + " of " + std::to_string(count) + ", in the player's run " +
         std::to_string(click.run) + ")";
}

std::string describe(const std::vector<RecordedPick>& picks) {
  if (picks.empty()) return "none";
  std::ostringstream text;
  for (std::size_t index = 0; index < picks.size(); ++index)
    text << (index > 0 ? ", " : "") << "choice " << picks[index].choiceId << " of "
         << (picks[index].node.empty() ? std::string("no node entered") : picks[index].node) << " in run "
         << picks[index].run;
  return text.str();
}

bool samePick(const ChoiceClick& click, const RecordedPick& pick) {
  return click.run == pick.run && click.node == pick.node && click.choiceId == pick.choiceId;
}

constexpr std::size_t kNoPick = static_cast<std::size_t>(-1);

// For each of the clicks, the index of its pick (kNoPick where it has none): the most clicks whose picks the
// record holds in the same order, the picks the play made no click for (a gesture's area) lying between them.
// A pick answers for one click at most, and never for clicks out of its order: a node clicked on in two games
// with one pick recorded has one click unanswered (the other clicks between them tell which).
std::vector<std::size_t> picksFound(const std::vector<const ChoiceClick*>& clicks,
                                    const std::vector<RecordedPick>& picks) {
  const std::size_t clickCount = clicks.size();
  const std::size_t pickCount = picks.size();
  // longest[i][j]: the most clicks from i on that have their picks among the picks from j on.
  std::vector<std::vector<std::size_t>> longest(clickCount + 1, std::vector<std::size_t>(pickCount + 1, 0));
  for (std::size_t i = clickCount; i-- > 0;)
    for (std::size_t j = pickCount; j-- > 0;)
      longest[i][j] = samePick(*clicks[i], picks[j]) ? longest[i + 1][j + 1] + 1
                                                     : std::max(longest[i + 1][j], longest[i][j + 1]);
  std::vector<std::size_t> found(clickCount, kNoPick);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < clickCount && j < pickCount) {
    if (samePick(*clicks[i], picks[j])) {
      found[i++] = j++;
    } else if (longest[i][j + 1] >= longest[i + 1][j]) {
      ++j;  // a pick of no click: kept out of the way while it costs no click its pick
    } else {
      ++i;
    }
  }
  return found;
}

// The picks of a click's node and run that no click was given, recorded in the click's place: after the pick of
// the last click before it that has one, and before the pick of the first click after it that has one.
std::vector<const RecordedPick*> picksInPlace(const std::vector<ChoiceClick>& clicks, std::size_t index,
                                              const std::vector<std::size_t>& pickOf,
                                              const std::vector<RecordedPick>& picks,
                                              const std::vector<bool>& pickGiven) {
  std::size_t from = 0;
  for (std::size_t earlier = index; earlier-- > 0;)
    if (pickOf[earlier] != kNoPick) {
      from = pickOf[earlier] + 1;
      break;
    }
  std::size_t to = picks.size();
  for (std::size_t later = index + 1; later < clicks.size(); ++later)
    if (pickOf[later] != kNoPick) {
      to = pickOf[later];
      break;
    }
  std::vector<const RecordedPick*> inPlace;
  for (std::size_t pick = from; pick < to; ++pick)
    if (!pickGiven[pick] && picks[pick].run == clicks[index].run && picks[pick].node == clicks[index].node)
      inPlace.push_back(&picks[pick]);
  return inPlace;
}

// The list of events of an events file (or of an earlier version's file, a bare list); nothing for a document
// that is no events file.
const nlohmann::json* eventsOf(const nlohmann::json& eventsFile) {
  const nlohmann::json* events = &eventsFile;
  if (eventsFile.is_object()) {
    const auto found = eventsFile.find(kEventsKey);
    if (found == eventsFile.end()) return nullptr;
    events = &*found;
  }
  return events->is_array() ? events : nullptr;
}

}  // namespace

std::vector<RecordedPick> recordedPicks(const nlohmann::json& eventsFile,
                                        const std::map<std::string, int>& runOfSession) {
  std::vector<RecordedPick> picks;
  const nlohmann::json* events = eventsOf(eventsFile);
  if (events == nullptr) return picks;
  // The node each run of the player (its session) entered last.
  std::map<std::string, std::string> nodeOfSession;
  for (const nlohmann::json& element : *events) {
    if (!element.is_object()) continue;
    const std::string session = textOf(element, kSessionKey);
    const std::string category = textOf(element, kCategoryKey);
    const std::string name = textOf(element, kNameKey);
    const auto data = element.find(kDataKey);
    if (data == element.end() || !data->is_object()) continue;
    if (category == kNodeEnteredCategory && name == kNodeEnteredName) {
      nodeOfSession[session] = textOf(*data, kNodeKey);
    } else if (category == kChoiceMadeCategory && name == kPickName) {
      const auto choice = data->find(kChoiceKey);
      if (choice == data->end() || !choice->is_number_integer()) continue;
      const auto run = runOfSession.find(session);
      picks.push_back({session, nodeOfSession[session], choice->get<int>(), run == runOfSession.end() ? 0 : run->second});
    }
  }
  return picks;
}

std::set<std::string> recordedSessions(const nlohmann::json& eventsFile) {
  std::set<std::string> sessions;
  const nlohmann::json* events = eventsOf(eventsFile);
  if (events == nullptr) return sessions;
  for (const nlohmann::json& element : *events)
    if (element.is_object() && element.contains(kSessionKey)) sessions.insert(textOf(element, kSessionKey));
  return sessions;
}

ClickJudgement judgeClicks(const std::vector<ChoiceClick>& clicks, const std::vector<RecordedPick>& picks,
                           const std::set<int>& runsCutShort) {
  ClickJudgement judgement;
  // The clicks the record answers for: made, in a run that wrote its events, and never one whose press went
  // unanswered, which fails whatever came after it.
  std::vector<const ChoiceClick*> answerable;
  std::vector<std::size_t> answerableIndex;
  for (std::size_t index = 0; index < clicks.size(); ++index) {
    const ChoiceClick& click = clicks[index];
    if (click.made && !runsCutShort.contains(click.run) && !click.pressUnanswered) {
      answerable.push_back(&click);
      answerableIndex.push_back(index);
    }
  }
  const std::vector<std::size_t> found = picksFound(answerable, picks);
  std::vector<std::size_t> pickOf(clicks.size(), kNoPick);
  std::vector<bool> pickGiven(picks.size(), false);
  for (std::size_t index = 0; index < answerable.size(); ++index) {
    pickOf[answerableIndex[index]] = found[index];
    if (found[index] != kNoPick) pickGiven[found[index]] = true;
  }

  bool timedMeant = false;
  bool timedKnownTaken = false;
  std::vector<std::string> timedFates;
  for (std::size_t index = 0; index < clicks.size(); ++index) {
    const ChoiceClick& click = clicks[index];
    const std::string named = describe(click, index + 1, clicks.size());
    const auto inPlace = [&] { return picksInPlace(clicks, index, pickOf, picks, pickGiven); };
    const auto otherChoice = [&]() -> const RecordedPick* {
      for (const RecordedPick* pick : inPlace())
        if (pick->choiceId != click.choiceId) return pick;
      return nullptr;
    };
    std::string fate;
    if (!click.made) {
      fate = "its node's own time ran out before the click could be made";
    } else if (runsCutShort.contains(click.run)) {
      fate = "made in a run of the player that was killed";
      judgement.notes.push_back("the click on " + named + " was made in a run of the player that was " +
                                "killed, whose unwritten events went with it: not judged");
    } else if (click.pressUnanswered) {
      fate = "a press unanswered";
      const std::vector<const RecordedPick*> recorded = inPlace();
      const bool laterTaken = std::any_of(recorded.begin(), recorded.end(),
                                          [&](const RecordedPick* pick) { return pick->choiceId == click.choiceId; });
      const RecordedPick* other = otherChoice();
      judgement.failures.push_back(
          "a press on " + named + " went unanswered: the player drew frames after it while the choice's formed " +
          "words stayed offered as before, " +
          (laterTaken ? std::string("though a later press took it")
           : other    ? "and it recorded a pick of choice " + std::to_string(other->choiceId) + " instead"
                      : std::string("and it recorded no pick of it")) +
          " (its recorded picks: " + describe(picks) + ")");
    } else if (pickOf[index] != kNoPick) {
      fate = "taken";
      if (click.timed) timedKnownTaken = true;
    } else if (const RecordedPick* other = otherChoice()) {
      fate = "another choice taken";
      judgement.failures.push_back("the click on " + named + " was taken as choice " +
                                   std::to_string(other->choiceId) + " of its node (its recorded picks: " +
                                   describe(picks) + ")");
    } else if (click.timed) {
      fate = "its node's own time ran out as it was clicked";
      judgement.notes.push_back(named + " left the picture as it was clicked, with no pick of its node " +
                                "recorded: its node's own time ran out as the click came");
    } else {
      fate = "not taken";
      judgement.failures.push_back("the choice " + named + " left the picture once clicked, but the " +
                                   "player recorded no pick of it (its recorded picks: " + describe(picks) + ")");
    }
    if (click.timed) {
      timedMeant = true;
      timedFates.push_back(named + ": " + fate);
    }
  }
  if (timedMeant && !timedKnownTaken) {
    std::string fates;
    for (const std::string& fate : timedFates) fates += (fates.empty() ? "" : "; ") + fate;
    judgement.failures.push_back("none of the play's clicks on a timed choice is known taken by the player (a " +
                                 std::string("slow machine may let one timed node run out, not every one): ") +
                                 fates);
  }
  return judgement;
}

std::filesystem::path eventsFile(const std::filesystem::path& userDataHome) {
  return playerFolder(userDataHome) / "analytics.json";
}

void checkClicksTaken(const std::vector<ChoiceClick>& clicks, const std::filesystem::path& userDataHome,
                      const std::set<int>& runsCutShort, const std::map<std::string, int>& runOfSession) {
  if (clicks.empty()) return;
  const std::filesystem::path file = eventsFile(userDataHome);
  const bool written = std::filesystem::exists(file);
  const std::vector<RecordedPick> picks =
      written ? recordedPicks(readJson(file), runOfSession) : std::vector<RecordedPick>();
  const ClickJudgement judgement = judgeClicks(clicks, picks, runsCutShort);
  for (const std::string& note : judgement.notes) bm::test::tellNote(note);
  for (const std::string& failure : judgement.failures)
    ADD_FAILURE() << failure << (written ? "" : " (the player wrote no events file, " + file.string() + ")");
}

}  // namespace fw::viewer
