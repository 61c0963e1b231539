/*
 * Turns a script file on disk into plain Lua text held in memory. readScriptFile loads the bytes,
 * has decipherScript decode whatever follows the tag, then steps over leading byte-order-mark
 * bytes. The stored key links the two halves: loadScriptKeySetting or setScriptKey must have
 * filled it before a tagged file is read, while untagged files need no key.
 */
#include "scripting/script_files.h"

#include <array>
#include <utility>

#include "framework/app_config.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fv {
namespace {

std::string g_scriptKey;

bool isByteOrderMarkByte(unsigned char byte) { return byte == 0xEF || byte == 0xBB || byte == 0xBF; }

}  // namespace

void rc4Transform(std::span<uint8_t> bytes, std::string_view key) {
  if (key.empty()) return;
  std::array<uint8_t, 256> state;
  for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0; i < state.size(); ++i) {
    // The key repeats to cover all 256 steps: with a 3-byte key, step 4 uses key[1]. The uint8_t
    // cast wraps j at 256, so it stays a valid index.
    j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(state[i], state[j]);
  }
  uint8_t i = 0;
  j = 0;
  for (uint8_t& byte : bytes) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + state[i]);
    std::swap(state[i], state[j]);
    byte ^= state[static_cast<uint8_t>(state[i] + state[j])];
  }
}

bool decipherScript(uint8_t* bytes, size_t length) {
  if (g_scriptKey.empty()) return false;
  rc4Transform(std::span<uint8_t>(bytes, length), g_scriptKey);
  return true;
}

std::optional<ScriptText> readScriptFile(const std::string& path) {
  std::optional<std::string> contents = bm::readFile(path, bm::kPathData);
  if (!contents) return std::nullopt;

  ScriptText script;
  script.bytes = std::move(*contents);
  script.length = script.bytes.size();
  // Only a file of at least four bytes can carry the tag; shorter ones are plain.
  if (script.length >= kScriptTag.size() && std::string_view(script.bytes).starts_with(kScriptTag)) {
    // start and length move by the same amount, so their sum stays the end of the file: 10 tagged
    // bytes give start 4, length 6.
    script.start = kScriptTag.size();
    script.length -= kScriptTag.size();
    auto* cipherText = reinterpret_cast<uint8_t*>(script.bytes.data() + script.start);
    if (!decipherScript(cipherText, script.length)) return std::nullopt;
  }
  // Runs after deciphering, so a mark inside the cipher text is dropped too.
  while (script.length > 0 && isByteOrderMarkByte(static_cast<unsigned char>(script.bytes[script.start]))) {
    ++script.start;
    --script.length;
  }
  return script;
}

void loadScriptKeySetting() {
  if (const bm::AppConfig* config = bm::instanceOf<bm::AppConfig>()) g_scriptKey = config->getString(kScriptKeySetting, "");
}

void setScriptKey(std::string key) { g_scriptKey = std::move(key); }

}  // namespace fv
