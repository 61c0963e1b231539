// Enciphers a story script for the player, or makes an enciphered one plain
// again: RC4 is its own inverse, so one program does both.
//
//   encipher_script <runtime_config.json> <input.lua> <output.lua>
//
// The key is the "script_key" setting, read from the configuration the way
// the player reads it. A plain input is written as "bmen" followed by its cipher
// text; an input that begins with "bmen" is written deciphered, without it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "framework/app_config.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "scripting/script_files.h"

namespace {

std::string scriptKeyFrom(const char* configPath) {
  bm::AppConfig config;
  if (!config.loadRuntimeConfig(std::filesystem::absolute(configPath).string())) return {};
  return config.getString(fv::kScriptKeySetting, "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <runtime_config.json> <input.lua> <output.lua>\n", argv[0]);
    return 2;
  }
  const std::string key = scriptKeyFrom(argv[1]);
  if (key.empty()) {
    std::fprintf(stderr, "%s cannot be read or has no \"%s\" setting\n", argv[1], fv::kScriptKeySetting);
    return 1;
  }
  std::optional<std::string> text = bm::readFile(argv[2], bm::kPathUnchanged);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }

  const bool enciphered = text->size() >= fv::kScriptTag.size() && text->starts_with(fv::kScriptTag);
  std::string output = enciphered ? text->substr(fv::kScriptTag.size()) : *text;
  fv::rc4Transform(std::span<uint8_t>(reinterpret_cast<uint8_t*>(output.data()), output.size()), key);
  if (!enciphered) output.insert(0, fv::kScriptTag);

  if (!bm::writeFile(argv[3], output.data(), output.size(), bm::kPathUnchanged)) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
