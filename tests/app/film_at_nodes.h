#pragma once
// The sample film brought to the pictures that cost the most to draw (the
// main menu, the pause menu, and story nodes reached through a save and
// "Continue", the save carrying the viewer's settings where a picture asks
// for them), and one frame of it drawn either as the player draws it or as
// the render graph's reference draws it: every switched-on pass in full
// (RenderGraph::setDrawEveryPass). Shared by the pixel-identity test and the
// frame benchmark (bench/bench_frame_passes.cpp).
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/playthrough_fixture.h"
#include "engine/render_graph.h"
#include "framework/language_table.h"

namespace bm::test {

struct FilmPicture {
  const char* name;
  const char* node;  // the story node a save continues at; null: the main menu
  int scene = 2;     // the scene the save stands in: its sound banks load with it
  bool pauseMenu = false;  // the pause menu opened over the node
  // Frames more before it is looked at: the fog's letters come out of smoke
  // that the render phase itself moves on, so two drawings of one state
  // match only once the smoke has cleared (the letters stand shown).
  int extraSettleFrames = 0;
  // Settings the save carries, restored before "Continue" as in a viewer's
  // next run: easier reading (two more choice layers, and the blurred video
  // behind the interface) and the text language (Arabic lays its lines
  // right to left).
  bool easierReading = false;
  LanguageId textLanguage = kDefaultLanguage;
  // The story choice (its index) the pointer is put on once the picture has
  // been looked at, for a second look while the choice grows under it; -1:
  // none.
  int hoveredChoice = -1;
};

// The busiest pictures first: those the benchmark times.
inline constexpr FilmPicture kBusiestPictures[] = {
    {"shore", "node_shore", 1},
    {"timed_choice", "node_hint_timed", 2},
    {"beam", "node_scrub_hover", 2},
    {"wipe", "node_fog_wipe", 2},
    {"main_menu", nullptr},
};
// The other places of the film, looked at the same way.
inline constexpr FilmPicture kOtherPictures[] = {
    {"lamp_scrub", "node_scrub", 2},
    {"village", "node_village", 3},
    {"piano", "node_Passive_S20_f85332", 2},
    {"fog_choice", "node_fog_choice", 2, false, 180},
    {"pause_menu", "node_shore", 1, true},
};
// Places whose passes the render phase cuts otherwise than at rest. The
// shore's choices in Arabic: a choice layer's combine is drawn only inside
// the box of a line laid right to left; then "To the lighthouse" grows under
// the pointer, and its box with it. The timed choice with easier reading:
// the second and fourth choice layers are drawn, and the blurred video
// behind the interface; then "Ring the bell" grows to easier reading's
// hovered size.
inline constexpr FilmPicture kChangedStatePictures[] = {
    {.name = "shore_arabic", .node = "node_shore", .scene = 1, .textLanguage = kRightToLeftLanguage,
     .hoveredChoice = 0},
    {.name = "timed_choice_easier_reading", .node = "node_hint_timed", .scene = 2, .easierReading = true,
     .hoveredChoice = 0},
};

// What a frame drawn one way left: the window's pixels and the average colour.
struct DrawnFrame {
  std::vector<uint8_t> pixels;
  std::array<float, 4> averageColour = {};
};

class FilmAtNodes : public Playthrough {
 public:
  // Frames stepped at the picture before it is looked at: the choices' fade
  // in (a second) is over by then.
  static constexpr int kSettleFrames = 45;

  // Starts the player and brings it to the picture; false when it never came.
  bool reach(const FilmPicture& picture) {
    if (picture.node != nullptr) writeSaveAt(picture);
    if (!start()) return false;
    if (!waitForNode(kMainMenuNode)) return false;
    // The start's deferred work is done a few frames after the menu shows.
    if (!stepUntil([&] { return !engine().startWork().hasWorkWaiting(); })) return false;
    if (picture.node != nullptr) {
      if (!waitForMenuChoice("continue-game")) return false;
      clickMenu("continue-game");
      if (!waitForNode(picture.node) || !waitForNodeReady()) return false;
    }
    for (int frame = 0; frame < kSettleFrames + picture.extraSettleFrames; ++frame) step();
    if (picture.pauseMenu) {
      if (!openPauseMenu() || !waitForMenuChoice("clear-menu")) return false;
      for (int frame = 0; frame < kSettleFrames; ++frame) step();
    }
    return true;
  }

  // The input and update phases of one frame, its picture not drawn.
  void update() {
    SystemManager* system = instanceOf<SystemManager>();
    system->handleInput(copyInputEvents());
    system->update(frameStep);
    endFrameInput();
    ++framesStepped;
  }

  // The render and back-buffer phases of the frame updated last, drawn as the
  // player draws it or as the reference draws it. The window is read back,
  // which also waits for the drawing to finish.
  DrawnFrame draw(bool everyPass) {
    drawOnly(everyPass);
    return {m_lastFrame, engine().renderGraph().averageColour()};
  }
  // Only the drawing, for the benchmark: the colour is left to whoever asks.
  void drawOnly(bool everyPass) {
    fv::RenderGraph& graph = engine().renderGraph();
    graph.setDrawEveryPass(everyPass);
    instanceOf<SystemManager>()->render();
    drawWindow();
    graph.setDrawEveryPass(false);
  }

  // Puts the pointer on the middle of the shown story choice with that
  // index, where it stays; false when no such choice is shown.
  bool pointAtStoryChoice(int32_t index) {
    const int64_t entity = storyChoice(index);
    if (entity < 0) return false;
    pointAt(entity);
    return true;
  }

  // A first play-through's save standing at the picture's node, in its scene,
  // with the settings the picture asks for.
  void writeSaveAt(const FilmPicture& picture) {
    nlohmann::json settings = nlohmann::json::object();
    if (picture.easierReading) settings["easier_reading"] = {{"value", "on"}};
    if (picture.textLanguage != kDefaultLanguage)
      settings["text_language"] = {{"value", settingValueOfLanguage(picture.textLanguage)}};
    writeFirstGameSaveAt(picture.node, picture.scene, 2, settings);
  }

  using Playthrough::stop;
  using Playthrough::screenshot;
};

}  // namespace bm::test
