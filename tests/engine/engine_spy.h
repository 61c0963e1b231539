/*
 * Overrides the engine's virtual steps with ones that append their names to a list, while the
 * inherited update, event handling and flags run as they are. A test can then read which steps
 * were reached and in what order. Some overrides also change a flag or store an argument, where
 * the name alone would not be enough. A new virtual step in the base class runs for real here
 * until it gets an override.
 */
#pragma once
// An engine whose update steps record their calls instead of running their
// systems (but the countdown bar's), for tests of the update's order and gates.
#include <string>
#include <vector>

#include "engine/frame_weave.h"

namespace fv::test {

class EngineSpy : public FrameWeave {
 public:
  // Grows for as long as the spy lives; a test that looks at one update clears it or takes a new
  // spy.
  std::vector<std::string> calls;
  std::vector<float> timelineSteps;
  // Tests change this to place the engine on another node; the default counts as a story node.
  std::string currentNode = "node_intro";

  using FrameWeave::handleEscape;

  std::string getLastFunction() override { return currentNode; }

 protected:
  // The comma records the call and then yields false, the method's result.
  bool processPendingRequests() override { return record("processPendingRequests"), false; }
  void setPauseMenu(bool open) override {
    record(open ? "setPauseMenu(open)" : "setPauseMenu(close)");
    // The flag follows the request, so later checks of it see the menu as open or closed.
    if (open) {
      setFlags(kEnginePauseMenuOpen);
    } else {
      clearFlags(kEnginePauseMenuOpen);
    }
  }
  void updateNodeReadiness(float, bool) override { record("updateNodeReadiness"); }
  void updateMenuFade(float) override { record("updateMenuFade"); }
  void updateChoiceInput() override { record("updateChoiceInput"); }
  void updateCoda(float) override { record("updateCoda"); }
  void pollSaveLoad() override { record("pollSaveLoad"); }
  void applySavedSettings() override { record("applySavedSettings"); }
  void stepSmoothedValues(float) override { record("stepSmoothedValues"); }
  void updateTimelineClock(float dt) override {
    record("updateTimelineClock");
    timelineSteps.push_back(dt);
  }
  void rebuildWorld() override {
    record("rebuildWorld");
    // No real rebuild runs, so the flag is cleared here; otherwise the world would stay marked for
    // rebuilding.
    clearFlags(kEngineWorldDirty);
  }
  void rebuildSwipesForTextLanguage() override { record("rebuildSwipesForTextLanguage"); }
  void applySavedScene() override { record("applySavedScene"); }
  void notifyGameCenterMenuState(bool) override { record("notifyGameCenterMenuState"); }
  void updateMonitorLabel() override { record("updateMonitorLabel"); }
  void updatePauseIcon(float) override { record("updatePauseIcon"); }
  void updateVideoLayers(float) override { record("updateVideoLayers"); }
  void stepLayerTimelines() override { record("stepLayerTimelines"); }
  void updateScrubbing(float) override { record("updateScrubbing"); }
  void updateWiping(float, float) override { record("updateWiping"); }
  void updateSwipes(float) override { record("updateSwipes"); }
  void updatePanning(float) override { record("updatePanning"); }
  void updatePrompts(float) override { record("updatePrompts"); }
  void updateDragTargets(float) override { record("updateDragTargets"); }
  // The countdown bar's own system runs: a test reads how far the bar drained.
  void updateTimeoutBar(float dt) override {
    record("updateTimeoutBar");
    FrameWeave::updateTimeoutBar(dt);
  }
  void updateChoices(float) override { record("updateChoices"); }
  void updateSeekMechanics(float) override { record("updateSeekMechanics"); }
  void updateDepthOfField(float) override { record("updateDepthOfField"); }
  void updateSubtitles(float) override { record("updateSubtitles"); }
  void updateParticles(float) override { record("updateParticles"); }
  void updateTexts(float) override { record("updateTexts"); }
  void updateCursor(float) override { record("updateCursor"); }
  // The argument is part of the name, so a test can tell a pause from a resume.
  void setClipsPaused(bool paused) override { record(paused ? "setClipsPaused(true)" : "setClipsPaused(false)"); }
  void idleUnderOverlay() override { record("idleUnderOverlay"); }

 private:
  void record(const char* name) { calls.emplace_back(name); }
};

}  // namespace fv::test
