#pragma once

// Test clips the video benchmarks decode, made with the ffmpeg tool from its
// synthetic test pattern and kept beside the benchmark programs
// (build/bench/clips/), so a rerun decodes the same files without making
// them again. A clip's name holds every setting it was made with: a clip
// made differently is a different file.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

struct ClipRecipe {
  int width = 1920;
  int height = 1080;
  int framesPerSecond = 30;
  int seconds = 40;
  int keyInterval = 30;  // frames from one key frame to the next

  int frameCount() const { return framesPerSecond * seconds; }
};

inline std::filesystem::path clipFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path base = error ? std::filesystem::current_path() : program.parent_path();
  return base / "clips";
}

// The path of the clip, made first when it is not there yet; empty when the
// ffmpeg tool could not make it.
inline std::string benchClip(const ClipRecipe& recipe) {
  const std::string name = "testsrc2_" + std::to_string(recipe.width) + "x" + std::to_string(recipe.height) +
                           "_" + std::to_string(recipe.framesPerSecond) + "fps_" +
                           std::to_string(recipe.seconds) + "s_g" + std::to_string(recipe.keyInterval) +
                           "_x264veryfast_crf23.mp4";
  const std::filesystem::path folder = clipFolder();
  const std::filesystem::path clip = folder / name;
  if (std::filesystem::exists(clip)) {
    return clip.string();
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Written under another name first: a run stopped while encoding leaves no
  // half clip behind under the name that is looked for.
  const std::filesystem::path partial = folder / ("partial_" + std::to_string(getpid()) + "_" + name);
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=" +
                              std::to_string(recipe.width) + "x" + std::to_string(recipe.height) +
                              ":r=" + std::to_string(recipe.framesPerSecond) +
                              ":d=" + std::to_string(recipe.seconds) +
                              " -c:v libx264 -preset veryfast -crf 23 -g " + std::to_string(recipe.keyInterval) +
                              " -pix_fmt yuv420p \"" + partial.string() + "\"";
  if (std::system(command.c_str()) != 0) {
    std::filesystem::remove(partial, error);
    return std::string();
  }
  std::filesystem::rename(partial, clip, error);
  return error ? std::string() : clip.string();
}

}  // namespace bench
