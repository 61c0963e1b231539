// Enciphers a story script for the player, or makes an enciphered one plain
// again: RC4 is its own inverse, so one program does both.
//
//   encipher_script <runtime_config.json> <input.lua> <output.lua>
//
// The key is the "script_key" setting of the configuration's "win32" section
// (else "base"). A plain input is written as "bmen" followed by its cipher
// text; an input that begins with "bmen" is written deciphered, without it.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "scripting/script_files.h"

namespace {

std::optional<std::string> readWholeFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string scriptKeyFrom(const std::string& configText) {
  const nlohmann::json config = nlohmann::json::parse(configText, nullptr, false);
  if (!config.is_object()) return {};
  for (const char* section : {"win32", "base"}) {
    auto found = config.find(section);
    if (found == config.end() || !found->is_object()) continue;
    auto key = found->find(fv::kScriptKeySetting);
    if (key != found->end() && key->is_string()) return key->get<std::string>();
    return {};
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <runtime_config.json> <input.lua> <output.lua>\n", argv[0]);
    return 2;
  }
  const std::optional<std::string> configText = readWholeFile(argv[1]);
  if (!configText) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string key = scriptKeyFrom(*configText);
  if (key.empty()) {
    std::fprintf(stderr, "%s has no \"%s\" setting\n", argv[1], fv::kScriptKeySetting);
    return 1;
  }
  std::optional<std::string> text = readWholeFile(argv[2]);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }

  const bool enciphered = text->size() >= fv::kScriptTag.size() && text->starts_with(fv::kScriptTag);
  std::string output = enciphered ? text->substr(fv::kScriptTag.size()) : *text;
  fv::rc4Transform(std::span<uint8_t>(reinterpret_cast<uint8_t*>(output.data()), output.size()), key);
  if (!enciphered) output.insert(0, fv::kScriptTag);

  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file.write(output.data(), static_cast<std::streamsize>(output.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
