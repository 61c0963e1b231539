// How the real-window play-throughs tell a click on a story choice taken:
// by the pick the player recorded among its events, at the node the click was
// made on and in the order of the clicks, never by the picture that followed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "support/viewer_picks.h"

namespace {

using fw::viewer::ChoiceClick;
using fw::viewer::ClickJudgement;
using fw::viewer::RecordedPick;
using nlohmann::json;

json nodeEntered(const std::string& session, const std::string& node) {
  return {{"session-id", session}, {"category", "fv-activate-node"}, {"name", "enter-node"}, {"data", {{"node", node}}}};
}

json picked(const std::string& session, int choice) {
  return {{"session-id", session}, {"category", "fv-choice-made"}, {"name", "choice"}, {"data", {{"choice", choice}}}};
}

json menuCommand(const std::string& session, const std::string& name, const json& data) {
  json element = {{"session-id", session}, {"category", "fv-choice-made"}, {"name", name}};
  if (!data.is_null()) element["data"] = data;
  return element;
}

TEST(ViewerPicks, APickIsTheChoiceMadeAtTheNodeItsRunEnteredLast) {
  const json file = {
      {"dropped-events", 0},
      {"events",
       {nodeEntered("run1", "node_shore"), picked("run1", 0), nodeEntered("run1", "node_lighthouse"),
        menuCommand("run1", "load-menu", {{"menu", "pause_menu"}}), menuCommand("run1", "set-text-language", {{"lang", "fr"}}),
        menuCommand("run1", "new-game", nullptr), nodeEntered("run2", "node_hint_timed"),
        // The first run's events written after the second began: each run's picks are its own nodes'.
        picked("run1", 1), picked("run2", 0),
        {{"session-id", "run2"}, {"category", "fv-status"}, {"name", "time"}, {"data", {{"game-time", 3.5}}}}}}};
  const std::vector<RecordedPick> picks = fw::viewer::recordedPicks(file, {{"run1", 1}, {"run2", 2}});
  ASSERT_EQ(picks.size(), 3u);
  EXPECT_EQ(picks[0].node, "node_shore");
  EXPECT_EQ(picks[0].choiceId, 0);
  EXPECT_EQ(picks[1].node, "node_lighthouse");
  EXPECT_EQ(picks[1].choiceId, 1);
  EXPECT_EQ(picks[2].node, "node_hint_timed");
  EXPECT_EQ(picks[2].session, "run2");
  EXPECT_EQ(picks[1].run, 1);
  EXPECT_EQ(picks[2].run, 2);
  EXPECT_EQ(fw::viewer::recordedSessions(file), (std::set<std::string>{"run1", "run2"}));

  // An earlier version's file, a bare list of events, records the same; a file of no events, none.
  EXPECT_EQ(fw::viewer::recordedPicks(file["events"]).size(), 3u);
  EXPECT_EQ(fw::viewer::recordedPicks(file["events"]).front().run, 0) << "a session of no known run";
  EXPECT_TRUE(fw::viewer::recordedPicks(json::object()).empty());
  EXPECT_TRUE(fw::viewer::recordedPicks(json("analytics")).empty());
}

struct JudgementCase {
  std::string name;
  std::vector<ChoiceClick> clicks;
  std::vector<RecordedPick> picks;
  std::set<int> runsCutShort;
  std::vector<std::string> failures;  // a word each failure must hold, in order
  std::size_t notes = 0;
};

ChoiceClick clickOn(const std::string& node, int choice, bool timed, int run = 1) {
  return {node, "choice " + std::to_string(choice), choice, timed, run, true, false};
}

ChoiceClick unanswered(ChoiceClick click) {
  click.pressUnanswered = true;
  return click;
}

ChoiceClick ranOutFirst(ChoiceClick click) {
  click.made = false;
  return click;
}

TEST(ViewerPicks, ClicksAreJudgedByTheRecordedPicks) {
  const ChoiceClick shore = clickOn("node_shore", 0, false);
  const ChoiceClick bell = clickOn("node_hint_timed", 0, true);
  const ChoiceClick wait = clickOn("node_fog_choice", 0, true);
  const RecordedPick shorePick{"a", "node_shore", 0, 1};
  const RecordedPick bellPick{"a", "node_hint_timed", 0, 1};
  const RecordedPick waitPick{"a", "node_fog_choice", 0, 1};
  const RecordedPick boatPick{"a", "node_harbour_pan", 1, 1};  // a gesture's area: no click of the play's
  const std::vector<JudgementCase> cases{
      {"every click with its pick, a gesture's pick between", {shore, bell, wait},
       {shorePick, bellPick, boatPick, waitPick}, {}, {}, 0},
      {"a timed click whose press went unanswered and no pick", {shore, unanswered(bell), wait},
       {shorePick, boatPick, waitPick}, {}, {"click 2 of 3"}, 0},
      {"the other choice of the node recorded", {shore, unanswered(bell), wait},
       {shorePick, {"a", "node_hint_timed", 1, 1}, waitPick}, {}, {"click 2 of 3"}, 0},
      {"the pick recorded at another node", {shore, unanswered(bell), wait},
       {shorePick, {"a", "node_scrub", 0, 1}, waitPick}, {}, {"click 2 of 3"}, 0},
      {"a timed node that ran out as its click came, the other taken", {shore, bell, wait},
       {shorePick, waitPick}, {}, {}, 1},
      {"a timed node that ran out before its click, the other taken", {shore, ranOutFirst(bell), wait},
       {shorePick, waitPick}, {}, {}, 0},
      {"every timed node ran out before its click", {shore, ranOutFirst(bell), ranOutFirst(wait)}, {shorePick},
       {}, {"none of the play's clicks on a timed choice"}, 0},
      {"every timed node ran out as its click came", {shore, bell, wait}, {shorePick}, {},
       {"none of the play's clicks on a timed choice"}, 2},
      {"every timed click dropped", {shore, unanswered(bell), unanswered(wait)}, {shorePick}, {},
       {"click 2 of 3", "click 3 of 3", "none of the play's clicks on a timed choice"}, 0},
      {"a choice without a timer gone with no pick", {shore, bell}, {bellPick}, {}, {"click 1 of 2"}, 0},
      {"no events file: nothing recorded", {shore}, {}, {}, {"click 1 of 1"}, 0},
      // The second game's first timed pick is missing: the first game's pick answers for no later click.
      {"a node clicked in two games, one pick missing",
       {shore, unanswered(bell), wait, clickOn("node_shore", 1, false), bell, wait},
       {shorePick, waitPick, {"a", "node_shore", 1, 1}, bellPick, waitPick}, {}, {"click 2 of 6"}, 0},
      {"the same choice clicked in two runs, one pick recorded: it answers for the first",
       {shore, unanswered(clickOn("node_shore", 0, false, 2))}, {shorePick}, {}, {"click 2 of 2"}, 0},
      {"picks recorded out of the clicks' order answer for one of the two", {shore, bell, wait},
       {shorePick, waitPick, bellPick}, {}, {}, 1},
      {"a click of a killed run is not judged", {shore, clickOn("node_hint_timed", 0, true, 2),
                                                 clickOn("node_fog_choice", 0, true, 3)},
       {shorePick, {"c", "node_fog_choice", 0, 3}}, {2}, {}, 1},
      // A press the player left unanswered fails however the click ended.
      {"an unanswered press, then a later press taken", {shore, unanswered(bell), wait},
       {shorePick, bellPick, waitPick}, {}, {"click 2 of 3"}, 0},
      {"an unanswered press on a choice without a timer, then a later press taken", {unanswered(shore)},
       {shorePick}, {}, {"a later press took it"}, 0},
      // Both choices of a timed node lead on to the same node: only the record tells which was taken.
      {"a timed click recorded as the node's other choice", {shore, bell, wait},
       {shorePick, {"a", "node_hint_timed", 1, 1}, waitPick}, {}, {"taken as choice 1"}, 0},
      {"a timed click recorded as the other choice in the last place", {shore, bell, wait},
       {shorePick, bellPick, {"a", "node_fog_choice", 1, 1}}, {}, {"click 3 of 3"}, 0},
      // The first run's click left no pick; the second run's pick answers for the second run's click only.
      {"a pick answers only a click of its own run",
       {clickOn("node_shore", 0, false, 1), clickOn("node_shore", 0, false, 2)}, {{"b", "node_shore", 0, 2}}, {},
       {"click 1 of 2"}, 0},
      {"a pick of a run the play does not know answers no click", {shore}, {{"x", "node_shore", 0, 0}}, {},
       {"click 1 of 1"}, 0},
      // With nothing between two clicks of one node to tell them apart, the unanswered one never takes the pick.
      {"a node clicked twice, the first press unanswered, one pick", {unanswered(bell), bell}, {bellPick}, {},
       {"click 1 of 2"}, 0},
      {"the only timed click in a killed run", {shore, clickOn("node_hint_timed", 0, true, 2)}, {shorePick}, {2},
       {"none of the play's clicks on a timed choice"}, 1},
  };
  for (const JudgementCase& test : cases) {
    SCOPED_TRACE(test.name);
    const ClickJudgement judgement = fw::viewer::judgeClicks(test.clicks, test.picks, test.runsCutShort);
    EXPECT_EQ(judgement.notes.size(), test.notes) << ::testing::PrintToString(judgement.notes);
    EXPECT_EQ(judgement.failures.size(), test.failures.size()) << ::testing::PrintToString(judgement.failures);
    if (judgement.failures.size() != test.failures.size()) continue;
    for (std::size_t index = 0; index < test.failures.size(); ++index)
      EXPECT_NE(judgement.failures[index].find(test.failures[index]), std::string::npos) << judgement.failures[index];
  }
}

}  // namespace
