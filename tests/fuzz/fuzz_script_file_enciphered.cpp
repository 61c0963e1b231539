// Story script files enciphered under the film's script key: each input is
// enciphered, tagged and read back, and must come back as it was (less a
// leading byte-order mark).
// SEEDS: data/maple_script/*.lua
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "scripting/script_files.h"

namespace {
constexpr std::string_view kKey = "fuzzing key";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(fv::kScriptTag);
  file.append(reinterpret_cast<const char*>(data), size);
  fv::rc4Transform(std::span<uint8_t>(reinterpret_cast<uint8_t*>(file.data()) + fv::kScriptTag.size(), size), kKey);
  bm::fuzz::writeScratchFile("data/fuzz.lua", file);
  fv::setScriptKey(std::string(kKey));
  const std::optional<fv::ScriptText> script = fv::readScriptFile("data/fuzz.lua");
  if (!script) __builtin_trap();
  std::string_view plain = bm::fuzz::asText(data, size);
  const std::string_view text = script->text();
  if (text.size() > plain.size() || !plain.ends_with(text)) __builtin_trap();
  if (script->c_str()[text.size()] != '\0') __builtin_trap();
  return 0;
}
