#pragma once
// The start's deferred work: what the engine's start leaves for the frames
// after its first, and which views those frames draw. The rule, whole:
//
//   1. The first frame draws only what the main menu needs. The start loads
//      the sound banks and starts the loops (the menu posts its sound as it
//      shows), but leaves for later: showing the history overlay's quads,
//      the interface textures, the other menus' worlds and every view that
//      draws the story (the views are "held": they draw nothing, whatever
//      the view list says). Until that frame is drawn the frame's average
//      colour is not read either (it is nobody's picture yet).
//   2. Once a frame showing a menu has been drawn, one piece a frame: a held
//      view released "warms up" (it draws once in the next frame, unseen
//      under the menu), a menu world loads, and so on in the queued order.
//   3. A menu shown before its turn loads when it is shown.
//   4. The first story node entered takes whatever is left at once, and every
//      view warms up in the frame after, with the frame target's mip chain:
//      the node stays unready for that frame, so its loading overlay covers
//      it, and the story's first visible frame makes no pipeline.
//   5. A menu world loading into the cache never rebuilds the view list: it
//      loads between frames while another world is on screen.
//
// So a view is drawn when the view list enables it and it is not held; a
// skipped view (a menu overlay hides the story) is drawn all the same, with
// every entity of the world, in the frame it warms up. The engine keeps one
// StartWork; a reset ends what it has waiting. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fv {

class StartWork {
 public:
  // One piece of the deferred work. Its name tells a crash report which
  // step the start was at (platform/crash/crash_context.h).
  struct Step {
    std::string name;
    std::function<void()> run;
  };

  // Queues the steps (rule 1, done in order by rule 2) and holds the views.
  void begin(std::deque<Step> steps, const std::vector<uint32_t>& heldViews);
  // Ends the hold of every view and drops every step without doing it.
  void reset();

  bool hasWorkWaiting() const { return !m_steps.empty(); }
  // Rule 2: one step, in the update, once a menu frame has been drawn.
  void doOneStepAfterMenuFrame();
  // Rules 3 and 4: every step left, now.
  void finish();

  // Rule 1: the render phase holds the average colour until the first menu
  // frame; it then reports whether the frame it drew showed a menu.
  bool holdsAverageColour() const { return !m_menuFrameDrawn && hasWorkWaiting(); }
  void frameDrawn(bool menuShown);

  // Rule 4, at the entry of the first story node: true when this entry is
  // the first (the caller then finishes the work and warms every view up).
  bool beginStoryWarmUp();
  // Rule 4, in node readiness: true once, for the frame that warms up.
  bool takeWarmUpFrame();

  // --- the views (read by the render graph)
  bool holdsView(uint32_t viewId) const { return m_heldViews.contains(viewId); }
  bool holdsViews() const { return !m_heldViews.empty(); }
  // Ends the hold of one view; it warms up in the next frame.
  void releaseView(uint32_t viewId);
  // Every view of the list warms up in the next frame, and so does the frame
  // target's mip chain, even where that frame holds the average colour.
  void warmUpAllViews(const std::vector<uint32_t>& viewIds);
  bool warmsUpView(uint32_t viewId) const { return m_warmUpViews.contains(viewId); }
  bool warmsUpMips() const { return m_warmUpMips; }
  // The render phase has drawn a frame: the warm-up is over.
  void endWarmUp();

  // Rule 5: while true, view-list rebuilds are left out.
  bool loadingMenuWorlds() const { return m_loadingMenuWorlds; }
  void setLoadingMenuWorlds(bool loading) { m_loadingMenuWorlds = loading; }

 private:
  // Takes the next step off the queue and runs it, noting for a crash report
  // that it runs, then that it is done.
  void runNextStep();

  std::deque<Step> m_steps;
  size_t m_stepCount = 0;          // queued by the last begin
  size_t m_stepsRun = 0;           // of those, begun so far
  bool m_menuFrameDrawn = false;   // a frame showing a menu has been drawn
  bool m_storyWarmedUp = false;    // the first story node has been entered
  bool m_warmUpFrameOwed = false;  // that node stays unready for the warm-up frame
  std::set<uint32_t> m_heldViews;
  std::set<uint32_t> m_warmUpViews;  // released since the last frame
  bool m_warmUpMips = false;
  bool m_loadingMenuWorlds = false;
};

}  // namespace fv
