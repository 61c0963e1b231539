#pragma once
// The recording device installed as the process's render device, over a
// scratch data folder the test writes its configuration and shader files
// into. Tear-down destroys the render configuration and the device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/app_desc.h"
#include "framework/input_state.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "framework/resource_manager.h"
#include "platform/paths.h"
#include "support/recording_context.h"

namespace bm::gfx::testing {

class RecordingDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousDataFolder = getDataFolder();
    m_folder = std::filesystem::temp_directory_path() /
               ("render_config_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    setDataFolder(m_folder.string());
    inputState().frameNumber = 0;

    m_device = installRecordingContext();
    ASSERT_NE(m_device, nullptr);
    createResourceManager();
  }

  void TearDown() override {
    destroyRenderConfig();
    destroyResourceManager();
    removeRecordingContext();
    setDataFolder(m_previousDataFolder);
    std::filesystem::remove_all(m_folder);
  }

  RecordingContext& device() { return *m_device; }

  void writeDataFile(std::string_view path, std::string_view text) {
    const std::filesystem::path file = m_folder / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  void writeDataJson(std::string_view path, const nlohmann::json& document) {
    writeDataFile(path, document.dump());
  }

  // Writes the document as "data/hlg/test.json" and loads it.
  bool loadConfig(const nlohmann::json& document) {
    writeDataJson("data/hlg/test.json", document);
    return loadRenderConfig("data/hlg/test.json");
  }

  // A library folder under data/shaders with the given techniques and a
  // source file for every file they name.
  void writeLibrary(std::string_view folder, const nlohmann::json& techniques) {
    const std::string base = "data/shaders/" + std::string(folder) + "/";
    writeDataJson(base + "info.json", nlohmann::json{{"techniques", techniques}});
    const auto writeSources = [&](const nlohmann::json& technique) {
      for (const char* key : {"vs_file", "ps_file", "cs_file"})
        if (technique.contains(key)) writeDataFile(base + technique[key].get<std::string>(), "source");
    };
    for (const nlohmann::json& technique : techniques) writeSources(technique);
  }

  static nlohmann::json technique(std::string_view name, int permutation = 0) {
    return {{"name", name},
            {"permutation_id", permutation},
            {"permutation_option_mask", 0},
            {"vs_file", std::string(name) + ".vs"},
            {"ps_file", std::string(name) + ".ps"}};
  }

  std::filesystem::path m_folder;

 private:
  std::string m_previousDataFolder;
  RecordingContext* m_device = nullptr;
};

}  // namespace bm::gfx::testing
