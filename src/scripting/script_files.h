#pragma once
// Story script files on disk: plain Lua text, or the tag "bmen" followed by
// the RC4 cipher text of the script under the film's script key.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fv {

inline constexpr std::string_view kScriptTag = "bmen";
// The setting of the runtime configuration that holds the film's script key.
inline constexpr const char* kScriptKeySetting = "script_key";

// A script file made plain. The bytes keep the whole file (deciphered in
// place, with the NUL std::string keeps after it); the text is the part after
// the tag and the byte-order mark.
struct ScriptText {
  std::string bytes;
  size_t start = 0;
  size_t length = 0;

  std::string_view text() const { return std::string_view(bytes).substr(start, length); }
  const char* c_str() const { return bytes.c_str() + start; }
};

// Reads a file resolved against the data folder and makes it plain text.
// Empty when the file cannot be read, or when it is enciphered and no script
// key is set.
std::optional<ScriptText> readScriptFile(const std::string& path);

// RC4 as published (no key-stream bytes dropped), in place. Enciphering and
// deciphering are the same operation. An empty key leaves the bytes as they are.
void rc4Transform(std::span<uint8_t> bytes, std::string_view key);

// Deciphers with the film's script key; false (bytes untouched) without one.
bool decipherScript(uint8_t* bytes, size_t length);

// The key comes from the runtime configuration. It is read on the main thread
// before a load starts, so the loader thread only reads the stored copy;
// without a published configuration the stored key stays as it is.
void loadScriptKeySetting();
void setScriptKey(std::string key);

}  // namespace fv
