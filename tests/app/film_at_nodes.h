#pragma once
// The sample film brought to the pictures that cost the most to draw (the
// main menu, the pause menu, and story nodes reached through a save and
// "Continue"), and one frame of it drawn either as the player draws it or as
// the render graph's reference draws it: every switched-on pass in full
// (RenderGraph::setDrawEveryPass). Shared by the pixel-identity test and the
// frame benchmark (bench/bench_frame_passes.cpp).
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/playthrough_fixture.h"
#include "engine/render_graph.h"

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

  // A first play-through's save standing at the picture's node, in its scene.
  void writeSaveAt(const FilmPicture& picture) {
    std::ofstream(std::filesystem::path(userFolder.path()) / kSaveFileName)
        << R"({"playthrough":1,"luaFunction":")" << picture.node << R"(","scene":)" << picture.scene
        << R"(,"vars":{"trust":2,"lighthouseVisited":1,"villageVisited":0,"ach_keeper_T01":0,"CodaToShow":0}})";
  }

  using Playthrough::stop;
  using Playthrough::screenshot;
};

}  // namespace bm::test
