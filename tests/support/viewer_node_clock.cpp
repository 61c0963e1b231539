/*
 * Reckons from a play's events the earliest moment each node can have begun, and holds a node's
 * length against its own wait. Sightings and saves fill one pending slot, m_seenNode with
 * m_seenAt, which enterNode consumes to close the previous node's times and open the new node's.
 * Acts are booked on the node entered last, so enterNode has to come before them, and a node's
 * length is known only once the next one is entered.
 */
#include "support/viewer_node_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/viewer_shots.h"

namespace fw::viewer {

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::optional<double> NodeClock::waitOf(const std::string& node) const {
  const auto found = m_nodes.find(node);
  return found == m_nodes.end() ? std::nullopt : found->second.timeoutSeconds;
}

void NodeClock::noteSeen(const std::string& node, Clock::time_point when) {
  if (node.empty() || m_seenNode == node) return;
  m_seenNode = node;
  m_seenAt = when;
}

void NodeClock::noteSaved(const std::string& node, Clock::time_point when) {
  if (node.empty() || m_timedNode.empty() || m_timedNode == node) return;
  const NodeTimes& previous = m_nodeTimes[m_timedNode];
  if (when <= (previous.firstAct ? *previous.firstAct : previous.earliestStart)) return;
  if (m_seenNode != node) {
    m_seenNode = node;
    m_seenAt = when;
  } else {
    // A save can name the node before its picture is noticed, so the earlier moment wins: seen at
    // 15.0 s but saved at 14.6 s gives 14.6 s.
    m_seenAt = std::min(m_seenAt, when);
  }
}

void NodeClock::enterNode(const std::string& node) {
  // With no sighting pending for this node, the present moment stands in for it.
  const Clock::time_point seen = m_seenNode == node ? m_seenAt : Clock::now();
  m_seenNode.clear();
  Clock::time_point start = seen;
  if (!m_timedNode.empty()) {
    NodeTimes& previous = m_nodeTimes[m_timedNode];
    previous.nextSeen = seen;
    start = previous.earliestStart;
    std::optional<Clock::time_point> earliestEnd = previous.couldComplete ? previous.couldComplete : previous.firstAct;
    if (const std::optional<double> wait = waitOf(m_timedNode)) {
      const Clock::time_point runOut =
          previous.earliestStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*wait));
      earliestEnd = earliestEnd ? std::min(*earliestEnd, runOut) : runOut;
    }
    if (earliestEnd) start = std::max(start, *earliestEnd);
    // Previous node begun at 10 s with a wait of 8 s, acted on at 13 s, this one seen at 15 s: the
    // start is min(13, 18) = 13 s. With no act it would be 18 s, which the sighting cuts to 15 s.
    start = std::min(start, seen);
  }
  // A sign of the node's own beginning, seen before its picture, bounds it too.
  const auto notBefore = m_notBefore.find(node);
  if (notBefore != m_notBefore.end()) {
    start = std::max(start, std::min(notBefore->second, seen));
    m_notBefore.erase(notBefore);
  }
  // Entering a node again overwrites the times of its earlier visit, so that visit has to be
  // checked first.
  m_nodeTimes[node] = NodeTimes{start, std::nullopt, std::nullopt, std::nullopt};
  m_timedNode = node;
}

void NodeClock::leaveNodes() {
  m_timedNode.clear();
  m_seenNode.clear();
}

void NodeClock::noteAct() {
  if (m_timedNode.empty()) return;
  NodeTimes& times = m_nodeTimes[m_timedNode];
  if (!times.firstAct) times.firstAct = Clock::now();
}

void NodeClock::noteGestureCouldComplete() {
  if (m_timedNode.empty()) return;
  NodeTimes& times = m_nodeTimes[m_timedNode];
  if (!times.couldComplete) times.couldComplete = Clock::now();
}

void NodeClock::checkEndedByViewer(const std::string& step, const std::string& node, const std::string& shot) {
  const std::optional<double> wait = waitOf(node);
  ASSERT_TRUE(wait.has_value()) << "the film's script gives " << node << " no wait to measure against"
                                << m_shots.where(step, shot);
  const auto found = m_nodeTimes.find(node);
  ASSERT_NE(found, m_nodeTimes.end()) << node << " was never reached" << m_shots.where(step, shot);
  const NodeTimes& times = found->second;
  if (!times.nextSeen) return;  // the next node never came: its own step reports that
  const double lasted = secondsBetween(times.earliestStart, *times.nextSeen);
  if (!times.firstAct) {
    ADD_FAILURE() << node << " moved on " << lasted << " s after it began, before the viewer acted on it"
                  << m_shots.where(step, shot);
    return;
  }
  // The length is an upper bound, so a pass is certain while a failure means only that the timer
  // cannot be ruled out. With a wait of 8 s and an earliest start at 13 s, a next node seen at 19
  // s passes (6 s) and one at 21.5 s fails (8.5 s).
  EXPECT_LT(lasted, *wait) << "the viewer's gesture did not end " << node << ": the next node showed " << lasted
                           << " s after " << node << " began at the earliest (the gesture began "
                           << secondsBetween(times.earliestStart, *times.firstAct)
                           << " s in), and by then its own wait of " << *wait
                           << " s may have run out: it ended by its timer" << m_shots.where(step, shot);
}

}  // namespace fw::viewer
