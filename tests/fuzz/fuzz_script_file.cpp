// Story script files read as plain text (no script key set).
// SEEDS: data/maple_script/*.lua
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "scripting/script_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bm::fuzz::writeScratchFile("data/fuzz.lua", bm::fuzz::asText(data, size));
  fv::setScriptKey("");
  const std::optional<fv::ScriptText> script = fv::readScriptFile("data/fuzz.lua");
  if (!script) return 0;
  // The text must lie inside the bytes, NUL-terminated as Lua's loader expects.
  const std::string_view text = script->text();
  if (script->c_str()[text.size()] != '\0') __builtin_trap();
  return 0;
}
