#pragma once
// An engine with a story world, the full view list and menu files written
// into a temporary data folder, for the tests of scene files and menus.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "framework/hash_id.h"
#include "platform/paths.h"
#include "render_graph_fixture.h"
#include "support/temp_folder.h"

namespace fv::testing {

class MenuEngine : public FrameWeave {
 public:
  using FrameWeave::preloadMenus;
  using FrameWeave::rebuildWorld;
  using FrameWeave::setMenuOverlay;
  using FrameWeave::setPauseMenu;
  using FrameWeave::updateChoiceInput;
  using FrameWeave::updateChoices;
  using FrameWeave::updateMenuFade;
  std::string currentNode = "node_story";
  std::string getLastFunction() override { return currentNode; }
  // Runs after every choice rebuild into a world, when set (a test grows the
  // rebuilt world as a longer text would).
  std::function<void(World& target)> afterChoiceRebuild;
  void rebuildChoiceEntities(World& target, uint64_t targetFirst, std::vector<TextChoiceDesc> entries) override {
    FrameWeave::rebuildChoiceEntities(target, targetFirst, std::move(entries));
    if (afterChoiceRebuild) afterChoiceRebuild(target);
  }
};

class MenuTest : public RenderGraphTest {
 protected:
  void SetUp() override {
    RenderGraphTest::SetUp();
    nlohmann::json document = configDocument();
    nlohmann::json views = nlohmann::json::object();
    for (const char* name : {"clips", "panning_clips", "downsampled_output_blit", "depth_of_field", "blur_copy",
                             "choice_layer_spawn_smoke", "labels", "composite_overlay", "gui"})
      views[name] = view("scratch");
    for (const char* name : extraViews()) views[name] = view("scratch");
    document["views"] = views;
    ASSERT_TRUE(loadConfig(document));
    m_oldData = bm::getDataFolder();
    bm::setDataFolder(m_folder.path());
    std::filesystem::create_directories(m_folder / "data/menus");
    engine.storyWorld().init(64);
    engine.setVideoSizeForTests(1280.0f, 720.0f);
  }
  void TearDown() override {
    engine.storyWorld().reset();
    engine.releaseMenuCache();
    engine.renderGraph().rebuildViews({});
    bm::setDataFolder(m_oldData);
    RenderGraphTest::TearDown();
  }

  // Further views the configuration holds for a fixture's own view lists.
  virtual std::vector<const char*> extraViews() const { return {}; }

  // One element of "entities": state flags, mask and parent.
  static nlohmann::json entity(uint64_t mask, uint64_t parent, uint64_t state = 0x3) {
    return {{"m_entity", {{"m_entity", state}, {"m_components", mask}, {"m_parent", parent}}}};
  }
  void writeMenu(const std::string& name, const nlohmann::json& document) {
    std::ofstream(m_folder / ("data/menus/" + name)) << document.dump();
  }
  void writeRaw(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(m_folder / relative).parent_path());
    std::ofstream(m_folder / relative) << text;
  }
  // A menu of a root child and n - 1 grandchildren, cached under its name.
  void cacheMenu(const std::string& name, int entities, nlohmann::json constants = nullptr) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < entities; ++i) list.push_back(entity(0x8, i == 0 ? 0 : 1));
    nlohmann::json document = {{"entities", list}};
    if (!constants.is_null()) document["constants"] = constants;
    writeMenu(name, document);
    engine.loadMenuWorlds({name});
  }
  // Story entities made one at a time, as builders do.
  uint64_t storyEntity(uint64_t mask) {
    const uint64_t index = engine.storyWorld().createEntity();
    engine.storyWorld().masks[index] = mask;
    return index;
  }
  const View* findView(const char* name) { return engine.renderGraph().findView(bm::hashId(name), -1); }

  bm::test::TempFolder m_folder;
  std::string m_oldData;
  MenuEngine engine;
};

}  // namespace fv::testing
