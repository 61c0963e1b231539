#pragma once
// Each node's own clock, as a viewer can reckon it from outside.
//
// A node that waits for a gesture moves on by itself when its script's
// timer runs out. That timer starts when the node begins, which is never
// before the node ahead of it ended: at the earliest when the viewer began
// acting on that node, or when its own wait ran out. The time from that
// earliest start to the first sight of the next node's picture is then at
// least as long as the node lasted: when it is shorter than the node's wait,
// the viewer's gesture, not the timer, ended the node. No machine's speed
// enters the reckoning, only the order of events.
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "support/viewer_film_layout.h"

namespace fw::viewer {

class ViewerShots;

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to);

class NodeClock {
 public:
  NodeClock(const std::map<std::string, ScriptNode>& nodes, const ViewerShots& shots)
      : m_nodes(nodes), m_shots(shots) {}

  // The awaited node's picture has just been seen (the first sight counts).
  void noteSeen(const std::string& node, Clock::time_point when);
  // The story has reached the node (its picture is seen): the node before it has ended.
  void enterNode(const std::string& node);
  // The story has left for the menus: no node's clock runs on into the next game.
  void leaveNodes();
  // The viewer begins an act meant for the node that shows.
  void noteAct();
  // The gesture under way has gone far enough that it may complete the node now.
  void noteGestureCouldComplete();
  // The player wrote its save naming the node at this moment: the node had begun by then, and the node
  // before it ended (taken only when written after the viewer began acting on that node, so that a save
  // left from before, naming the same node, counts for nothing).
  void noteSaved(const std::string& node, Clock::time_point when);
  // A sign of the node's own beginning was seen after this moment, before its picture.
  void noteNotBefore(const std::string& node, Clock::time_point moment) { m_notBefore[node] = moment; }

  // Fails when the node may have ended by its own timer rather than the viewer's gesture.
  void checkEndedByViewer(const std::string& step, const std::string& node, const std::string& shot);

 private:
  struct NodeTimes {
    Clock::time_point earliestStart;
    std::optional<Clock::time_point> firstAct;   // the viewer's first act on the node
    // The first moment the viewer's gesture had gone far enough to complete
    // the node, for gestures that complete only near their end.
    std::optional<Clock::time_point> couldComplete;
    std::optional<Clock::time_point> nextSeen;   // the first sight of the node after it
  };

  std::optional<double> waitOf(const std::string& node) const;

  const std::map<std::string, ScriptNode>& m_nodes;
  const ViewerShots& m_shots;
  std::map<std::string, NodeTimes> m_nodeTimes;
  std::map<std::string, Clock::time_point> m_notBefore;  // a node seen to begin after this
  std::string m_timedNode;  // the node whose clock runs
  std::string m_seenNode;   // the node a wait last saw, and when it first saw it
  Clock::time_point m_seenAt;
};

}  // namespace fw::viewer
