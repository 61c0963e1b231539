// Every drawing pipeline of the sample film's render configuration is made
// on the OpenGL device: its technique's shaders compile and link.
#include <fstream>

#include <nlohmann/json.hpp>

#include "film_opengl_fixture.h"

namespace fv::testing {
namespace {

class FilmPipelinesOpenGLTest : public FilmOpenGLTest {};

TEST_F(FilmPipelinesOpenGLTest, EveryDrawingPipelineCompilesAndLinks) {
  std::ifstream file(std::string(FW_BIN_DIR) + "/data/hlg/frame_weave.json");
  ASSERT_TRUE(file.good());
  const nlohmann::json config = nlohmann::json::parse(file);
  const uint32_t setId = bm::hashId("backbuffer");
  bm::gfx::RenderTargetSet_t* set = bm::gfx::findRenderTargetSet(setId);
  ASSERT_NE(set, nullptr);
  int drawing = 0;
  for (const auto& [name, pipeline] : config.at("pipelines").items()) {
    // Compute pipelines name only their technique.
    if (!pipeline.contains("raster_state")) continue;
    ++drawing;
    EXPECT_NE(bm::gfx::getPipeline(&device(), bm::hashId(name), set, setId), nullptr) << name;
  }
  EXPECT_GT(drawing, 30);
}

}  // namespace
}  // namespace fv::testing
